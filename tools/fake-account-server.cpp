// An account server to try login, groups, providers and address books against by hand:
//   fake-account-server 21114 --user ann:<password> --admin ann --devices 50 --book-peers 5
// then set the API server in Settings -> Network to http://127.0.0.1:21114.
#include "fake_account_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The signal handlers below are lambdas turned into plain function pointers, which cannot capture,
// so they reach the server through this global. main() sets it before it installs them.
FakeAccountServer* running = nullptr;

void usage() {
    std::fprintf(stderr,
                 "usage: fake-account-server PORT [--user NAME:PASSWORD]... [--admin NAME]...\n"
                 "       [--email-code NAME:CODE]... [--tfa-code NAME:CODE]... [--provider NAME]...\n"
                 "       [--devices COUNT] [--book-peers COUNT]\n");
}

// "a:b" split at the first colon; false without one.
bool split(const std::string& text, std::string& first, std::string& second) {
    // Only the first colon counts, so a password may hold more of them: "ann:a:b" gives "ann" and
    // "a:b". An empty name is refused, while an empty second part, as in "ann:", is accepted.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    first = text.substr(0, colon);
    second = text.substr(colon + 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    // atoi gives 0 for text that does not start with a number, so the range check below turns down
    // such words as well as 0 and negative ports.
    const int port = std::atoi(argv[1]);
    if (port <= 0 || port > 65535) {
        usage();
        return 2;
    }
    // Made before the flags are read because --provider is passed straight to it. Users, codes and
    // admins are gathered in lists first and joined after the loop, so --admin ann may stand
    // before --user ann:secret.
    FakeAccountServer server(port);
    std::vector<FakeAccountServer::User> users;
    std::vector<std::pair<std::string, std::string>> emailCodes, tfaCodes;
    std::vector<std::string> admins;
    int devices = 0;
    int bookPeers = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        // Each flag takes one value, which the ++i below consumes. A flag at the very end has none
        // and stops the program with the usage text.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        std::string a, b;
        // The split is part of the condition: a value without a usable colon makes this test fail,
        // matches no later flag either, and so ends in the usage text.
        if (flag == "--user" && split(value, a, b)) {
            users.push_back({.name = a, .password = b, .displayName = a});
        } else if (flag == "--email-code" && split(value, a, b)) {
            emailCodes.emplace_back(a, b);
        } else if (flag == "--tfa-code" && split(value, a, b)) {
            tfaCodes.emplace_back(a, b);
        } else if (flag == "--admin") {
            admins.push_back(value);
        } else if (flag == "--provider") {
            server.addProvider(value);
        } else if (flag == "--devices") {
            devices = std::atoi(value.c_str());
        } else if (flag == "--book-peers") {
            bookPeers = std::atoi(value.c_str());
        } else {
            usage();
            return 2;
        }
    }
    // Joins the gathered lists to the users by name. An entry that names no known user has no
    // effect, and of two codes for the same name the later one wins. The user is handed to the
    // server last, once complete.
    for (auto& user : users) {
        for (const auto& [name, code] : emailCodes)
            if (name == user.name) user.emailCheck = true, user.emailCode = code;
        for (const auto& [name, code] : tfaCodes)
            if (name == user.name) user.tfaCode = code;
        for (const auto& name : admins)
            if (name == user.name) user.admin = true;
        server.addUser(user);
    }
    const char* groups[] = {"Office", "Servers", "Support"};
    for (const char* group : groups) server.addDeviceGroup(group);
    const char* systems[] = {"windows / Windows 11", "linux / Ubuntu 24.04", "macos / 14.5"};
    // Without a user there is nobody to own a device, and the modulo would divide by zero. Owners,
    // groups and systems go round in turn: with two users, device 4 gets id 200000004, the first
    // user, "Servers" and Ubuntu.
    for (int i = 0; i < devices && !users.empty(); ++i)
        server.addDevice({.id = std::to_string(200000000 + i),
                          .userName = users[i % users.size()].name,
                          .deviceGroupName = groups[i % 3],
                          .os = systems[i % 3],
                          .username = "user" + std::to_string(i),
                          .hostname = "host-" + std::to_string(i)});

    // Each user's personal book, with tags, and a book the first user shares read/write with the others.
    auto& books = server.addressBooks();
    const char* tags[] = {"Home", "Work", "Lab"};
    const std::uint32_t colors[] = {0xFF2E7D32u, 0xFF1565C0u, 0xFFEF6C00u};
    // With no book peers asked for, the personal books get no tags either.
    for (std::size_t u = 0; u < users.size() && bookPeers > 0; ++u) {
        const std::string guid = books.personalBook(users[u].name);
        for (int t = 0; t < 3; ++t) books.addTag(guid, tags[t], colors[t]);
        for (int i = 0; i < bookPeers; ++i) {
            // Each user has a block of 1000 ids, so books of up to 1000 peers share none: peer 4
            // of the second user is 300001004, with alias "Desk 4", platform Linux and tag "Work".
            // Peers with an odd number have an empty alias.
            FakeAddressBooks::Json peer{{"id", std::to_string(300000000 + int(u) * 1000 + i)},
                                        {"alias", i % 2 == 0 ? "Desk " + std::to_string(i) : ""},
                                        {"hostname", "book-host-" + std::to_string(i)},
                                        {"username", "user" + std::to_string(i)},
                                        {"platform", i % 3 == 0 ? "Windows" : i % 3 == 1 ? "Linux" : "Mac OS"},
                                        {"tags", FakeAddressBooks::Json::array({tags[i % 3]})}};
            books.addPeer(guid, peer);
        }
    }
    if (bookPeers > 0 && !users.empty()) {
        const std::string shared = books.addSharedBook(users[0].name, "Team");
        // Starts at 1 because the first user owns the book. With a single user the book is still
        // made, but shared with nobody.
        for (std::size_t u = 1; u < users.size(); ++u) books.share(shared, users[u].name, 2);
        books.addPeer(shared, {{"id", "310000000"}, {"alias", "Team server"}, {"hostname", "team-host"}});
    }

    running = &server;
    // Stopping the server lets listen() below return, so that main ends in the normal way and its
    // objects are destroyed.
    std::signal(SIGINT, [](int) { running->http().stop(); });
    std::signal(SIGTERM, [](int) { running->http().stop(); });
    std::printf("account server on %s\n", server.base().c_str());
    // Output to a pipe or file is buffered in blocks; without the flush, a script waiting for the
    // address would not see it while listen() holds the program.
    std::fflush(stdout);
    server.listen();
    return 0;
}
