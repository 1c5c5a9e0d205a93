#include "file_service.h"
#include "peers_store.h"
#include "standin_test_support.h"
#include "terminal_service.h"
#include "wire_runtime.h"

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <functional>

using namespace standin;
using namespace standin::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 20s; // generous: the machine may be loaded; a pass never waits this long

std::string base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        buffer = (buffer << 6) | std::uint32_t(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// True when `bytes` starts and ends on whole UTF-8 characters.
bool wholeCharacters(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A session stream that keeps its "terminal_response" events and lets the test wait for them.
class TerminalEvents : public StreamSink {
public:
    bool add(const Json& item) override {
        if (!item.is_array() || item.size() != 2 || item[0] != 0 || !item[1].is_string()) return true;
        const Json event = Json::parse(item[1].get<std::string>(), nullptr, false); // "close" is no JSON
        if (!event.is_object() || event.value("name", "") != "terminal_response") return true;
        std::lock_guard lock(_mutex);
        _events.push_back(event);
        _changed.notify_all();
        return true;
    }
    void fail(const CoreFailure&) override {}
    void close() override {}
    bool isClosed() const override { return false; }

    std::vector<Json> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    // The first event (from `from` on) that satisfies `match`; fails the test when none comes.
    Json waitFor(const std::function<bool(const Json&)>& match, std::size_t from = 0) {
        std::unique_lock lock(_mutex);
        Json found;
        const bool arrived = _changed.wait_for(lock, kWait, [this, &match, &found, from] {
            for (std::size_t i = from; i < _events.size(); ++i)
                if (match(_events[i])) {
                    found = _events[i];
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(arrived) << "no such terminal event; got " << Json(_events).dump();
        return found;
    }
    Json waitType(const std::string& type, int id) {
        return waitFor([&type, id](const Json& e) { return e["type"] == type && e["terminal_id"] == id; });
    }
    // Everything terminal `id` printed so far.
    std::string output(int id) const {
        std::string all;
        for (const auto& event : events())
            if (event["type"] == "data" && event["terminal_id"] == id) all += base64Decode(event["data"]);
        return all;
    }
    void waitOutput(int id, const std::string& needle) {
        std::unique_lock lock(_mutex);
        const bool arrived = _changed.wait_for(lock, kWait, [this, id, &needle] {
            std::string all;
            for (const auto& event : _events)
                if (event["type"] == "data" && event["terminal_id"] == id) all += base64Decode(event["data"]);
            return all.find(needle) != std::string::npos;
        });
        EXPECT_TRUE(arrived) << "terminal " << id << " never printed " << needle;
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Json> _events;
};

class TerminalTest : public ::testing::Test {
protected:
    // A terminal session to `peer` with its stream attached.
    std::shared_ptr<TerminalEvents> connect(const std::string& sessionId,
                                            const std::string& peer = "300000001") {
        call("session_add_sync",
             {sessionId, peer, false, false, false, false, true, "", false, "", false, nullptr});
        auto events = std::make_shared<TerminalEvents>();
        (*findStream("session_start"))({sessionId, peer}, events);
        return events;
    }
    void type(const std::string& sessionId, int id, const std::string& text) {
        call("session_send_terminal_input", {sessionId, id, text});
    }
};

int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

TEST_F(TerminalTest, EchoComesBackAndExitCodeIsReported) {
    const std::string session = "6b1c0c1e-0000-4000-8000-000000000001";
    auto events = connect(session);
    call("session_open_terminal", {session, 1, 24, 80});
    const Json opened = events->waitType("opened", 1);
    EXPECT_EQ(opened["success"], true);
    EXPECT_EQ(opened["persistent_sessions"], Json::array({1}));

    type(session, 1, "echo MARK$((6*7))\n"); // the marker only exists once the shell ran it
    events->waitOutput(1, "MARK42");
    type(session, 1, "exit 3\n");
    EXPECT_EQ(events->waitType("closed", 1)["exit_code"], 3);
    EXPECT_CORE_FAILURE(type(session, 1, "echo too late\n"));
    call("session_close", {session});
}

// Each key travels as a call of its own, answered on the core's threads: they must still reach
// the shell in the order they were typed.
TEST_F(TerminalTest, KeysSentOneByOneArriveInOrder) {
    const std::string session = "6b1c0c1e-0000-4000-8000-00000000000a";
    auto events = connect(session);
    call("session_open_terminal", {session, 1, 24, 200});
    events->waitType("opened", 1);
    std::string digits;
    for (int i = 0; i < 150; ++i)
        digits += char('0' + i % 10);
    const std::string line = "echo X" + digits + "Y\n";
    for (char key : line)
        wire::runAsync("session_send_terminal_input", 0, {session, 1, std::string(1, key)});
    events->waitOutput(1, "X" + digits + "Y\r\n");
    call("session_close", {session});
}

// The shell gets a login environment only: none of the process's own variables (secrets among
// them) reach the peer's user.
TEST_F(TerminalTest, ShellStartsWithACleanEnvironment) {
    ::setenv("QUORVANE_STANDIN_PEER_PASSWORD", "secret-of-the-core", 1);
    ::setenv("KESTRUNE_TEST_MARKER", "ours", 1);
    const std::string session = "6b1c0c1e-0000-4000-8000-00000000000e";
    auto events = connect(session);
    call("session_open_terminal", {session, 1, 24, 200});
    ::unsetenv("QUORVANE_STANDIN_PEER_PASSWORD");
    ::unsetenv("KESTRUNE_TEST_MARKER");
    type(session, 1, "env | sort | tr '\\n' ' '; echo ENV-DONE$((1))\n");
    events->waitOutput(1, "ENV-DONE1");
    const std::string out = events->output(1);
    const auto start = out.rfind("env | sort");
    const std::string listing = out.substr(start == std::string::npos ? 0 : start);
    EXPECT_EQ(listing.find("secret-of-the-core"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("KESTRUNE_TEST_MARKER"), std::string::npos) << listing;
    EXPECT_NE(listing.find("HOME=" + peerSandbox("300000001").string()), std::string::npos) << listing;
    for (const char* name : {"USER=", "SHELL=/", "PATH=", "TERM=xterm-256color", "LANG="})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " missing in " << listing;
    call("session_close", {session});
}

TEST_F(TerminalTest, ResizeIsSeenByStty) {
    const std::string session = "6b1c0c1e-0000-4000-8000-000000000002";
    auto events = connect(session);
    call("session_open_terminal", {session, 4, 30, 100});
    type(session, 4, "stty size; echo SIZE-DONE$((1))\n");
    events->waitOutput(4, "SIZE-DONE1");
    EXPECT_NE(events->output(4).find("30 100"), std::string::npos);

    call("session_resize_terminal", {session, 4, 40, 120});
    type(session, 4, "stty size; echo SIZE-DONE$((2))\n");
    events->waitOutput(4, "SIZE-DONE2");
    EXPECT_NE(events->output(4).find("40 120"), std::string::npos);

    EXPECT_CORE_FAILURE(call("session_resize_terminal", {session, 4, 0, 120}));
    EXPECT_CORE_FAILURE(call("session_resize_terminal", {session, 4, 40, 70000}));
    call("session_close", {session});
}

TEST_F(TerminalTest, OutputComesInBoundedChunksOfWholeCharacters) {
    const std::string session = "6b1c0c1e-0000-4000-8000-000000000003";
    auto events = connect(session);
    call("session_open_terminal", {session, 1, 24, 80});
    // One byte, 5000 two-byte characters and a three-byte one in one write: far more than one
    // chunk, with the characters at odd offsets, so a plain cut would fall inside a character.
    type(session, 1,
         "printf \"x$(printf '\\303\\251%.0s' $(seq 5000))\\342\\202\\254\\n\"; echo END$((1))\n");
    events->waitOutput(1, "END1");
    std::size_t chunks = 0;
    for (const auto& event : events->events()) {
        if (event["type"] != "data") continue;
        const std::string bytes = base64Decode(event["data"]);
        ++chunks;
        EXPECT_LE(bytes.size(), kOutputChunk);
        EXPECT_TRUE(wholeCharacters(bytes)) << "chunk " << chunks;
    }
    EXPECT_GE(chunks, 3u);
    const std::string all = events->output(1);
    std::size_t count = 0;
    for (auto at = all.find("\xc3\xa9"); at != std::string::npos; at = all.find("\xc3\xa9", at + 2))
        ++count;
    EXPECT_EQ(count, 5000u);
    EXPECT_NE(all.find("\xe2\x82\xac"), std::string::npos);
    call("session_close", {session});
}

TEST_F(TerminalTest, KeptTerminalSurvivesReconnectAndOthersEnd) {
    const std::string peer = "300000007";
    peersStore().setOption(peer, "terminal-persistent", "Y");
    const std::string first = "6b1c0c1e-0000-4000-8000-000000000004";
    auto events = connect(first, peer);
    call("session_open_terminal", {first, 1, 24, 80});
    call("session_open_terminal", {first, 2, 24, 80});
    events->waitType("opened", 2);
    type(first, 1, "KEPT=still$((1+1)); echo SET$((1))\n");
    events->waitOutput(1, "SET1");
    // Output made while no session is attached is kept for the next one: the shell prints once
    // the test lets it, after the session closed.
    type(first, 1, "while [ ! -e go ]; do sleep 0.02; done; echo AWAY$((2+2))\n");
    events->waitOutput(1, "AWAY$((2+2))\r\n"); // the typed line's echo is no output kept for later
    call("session_close", {first});
    writeFile(peerSandbox(peer) / "go", "");

    const std::string second = "6b1c0c1e-0000-4000-8000-000000000005";
    auto again = connect(second, peer);
    call("session_open_terminal", {second, 1, 24, 80});
    const Json opened = again->waitType("opened", 1);
    EXPECT_EQ(opened["success"], true);
    EXPECT_TRUE(opened["message"].get<std::string>().starts_with("Reconnected to existing terminal"));
    EXPECT_EQ(opened["persistent_sessions"], Json::array({1, 2}));
    if (opened.value("replay_terminal_output", false)) { // unless the output came after the reconnect
        // The kept output comes first; the shell may still be writing the rest of its line.
        const Json replay = again->waitType("data", 1);
        EXPECT_FALSE(base64Decode(replay["data"]).empty());
    }
    again->waitOutput(1, "AWAY4"); // kept or live, the line reaches the new session
    type(second, 1, "echo $KEPT\n"); // the same shell as before
    again->waitOutput(1, "still2");

    // Without the option, closing the session ends its terminals.
    peersStore().setOption(peer, "terminal-persistent", "");
    call("session_close", {second});
    const std::string third = "6b1c0c1e-0000-4000-8000-000000000006";
    auto fresh = connect(third, peer);
    call("session_open_terminal", {third, 1, 24, 80});
    EXPECT_EQ(fresh->waitType("opened", 1)["message"], "Terminal opened");
    type(third, 1, "echo \"[${KEPT:-unset}]\"\n");
    fresh->waitOutput(1, "[unset]");
    call("session_close", {third});
}

TEST_F(TerminalTest, ClosingEndsTheShellAndLeavesNoDescriptorBehind) {
    const auto cycle = [this](const std::string& session) {
        auto events = connect(session);
        call("session_open_terminal", {session, 1, 24, 80});
        call("session_open_terminal", {session, 2, 24, 80});
        events->waitType("opened", 2);
        call("session_close_terminal", {session, 1});
        events->waitType("closed", 1); // still reported to the session that closed it
        EXPECT_CORE_FAILURE(type(session, 1, "echo gone\n"));
        call("session_close", {session}); // ends terminal 2 with it
    };
    cycle("6b1c0c1e-0000-4000-8000-000000000007"); // first use sets up what stays for the process
    const int before = openDescriptors();
    cycle("6b1c0c1e-0000-4000-8000-000000000008");
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(TerminalTest, CallsForUnknownSessionsOrTerminalsFail) {
    EXPECT_CORE_FAILURE(call("session_open_terminal", {"6b1c0c1e-0000-4000-8000-0000000000ff", 1, 24, 80}));
    const std::string session = "6b1c0c1e-0000-4000-8000-000000000009";
    connect(session);
    EXPECT_CORE_FAILURE(type(session, 9, "echo nobody\n"));
    EXPECT_CORE_FAILURE(call("session_resize_terminal", {session, 9, 24, 80}));
    EXPECT_NO_THROW(call("session_close_terminal", {session, 9})); // closing what is gone is no error
    call("session_close", {session});
}

} // namespace
