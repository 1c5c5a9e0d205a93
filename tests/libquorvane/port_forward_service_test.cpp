/*
 * Checks TCP tunnels end to end: a session is added for a peer, a rule ties a local port to a host
 * and port, and bytes sent to the local port must come back from an echo server in the same
 * process. Rules are stored with the peer rather than with the session, so a later session to that
 * peer listens on them again. Closing a session must end its listeners and carried connections.
 * The two descriptor limit tests run in child processes, since the limit holds for a whole
 * process; their bodies report by exit code and error output instead of by assertions.
 */
#include "peers_store.h"
#include "port_forward_service.h"
#include "standin_test_support.h"
#include "unique_fd.h"

#include "loopback_echo.h"
#include "test_wait.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

using namespace standin;
using namespace standin::testing;
using namespace loopback;

namespace {

// Gives each test its own echo server as the tunnels' target, with short forms for adding a
// session and reading a peer's stored rules.
class PortForwardTest : public ::testing::Test {
protected:
    void addSession(const std::string& sessionId, const std::string& peer, bool isRdp = false) {
        call("session_add_sync",
             {sessionId, peer, false, false, true, isRdp, false, "", false, "", false, nullptr});
    }
    // Reads the rules from the peer's record in the store, not from the running session. Each rule
    // is an array of local port, host and target port.
    Json storedRules(const std::string& peer) {
        return Json::parse(peersStore().peerRecord(peer))["port_forwards"];
    }

    EchoServer echo;
};

// The addresses (as /proc/net writes them) of every listening TCP socket of this machine on `port`.
std::vector<std::string> listeningAddresses(int port) {
    std::vector<std::string> out;
    char portHex[8];
    // The kernel's tables write ports as four upper-case hex digits, so 8080 is searched for as
    // "1F90".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::FILE* file = std::fopen(table, "r");
        // A missing table is skipped, for example the second one on a system without IPv6.
        if (!file) continue;
        char line[512];
        std::fgets(line, sizeof line, file); // the heading
        while (std::fgets(line, sizeof line, file)) {
            char local[64] = {}, remote[64] = {}, state[8] = {};
            int slot = 0;
            // The fields are slot, local address, remote address and state. The widths leave room
            // for the terminating zero in each buffer, and lines of another shape are skipped.
            if (std::sscanf(line, "%d: %63s %63s %7s", &slot, local, remote, state) != 4) continue;
            const std::string address(local);
            const auto colon = address.rfind(':');
            // State 0A is a listening socket. The local field reads like "0100007F:1F90": the part
            // after the last colon is compared with the port and the part before it is kept.
            if (std::string(state) == "0A" && colon != std::string::npos && address.substr(colon + 1) == portHex)
                out.push_back(address.substr(0, colon));
        }
        std::fclose(file);
    }
    return out;
}

// The process's descriptors as a child lowers them: what a test at a low limit starts from.
struct LowDescriptorLimit {
    // Lowers the soft limit only. The current values are read first so that the hard limit is
    // passed back unchanged.
    explicit LowDescriptorLimit(rlim_t soft) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = soft;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("cannot lower the descriptor limit");
    }
    // The child reports what went wrong on its error output and ends with a failure.
    static void fail(const std::string& what) {
        std::cerr << "CHECK FAILED: " << what << std::endl;
        // Ends the process at once without running destructors, so nothing waits for tunnel or
        // server threads that are still running.
        std::_Exit(1);
    }
    static void check(bool condition, const std::string& what) {
        if (!condition) fail(what);
    }
};

// Does the same as the fixture's addSession for a session without RDP, but as a free function,
// because the bodies run in child processes have no fixture object.
void addPortForwardSession(const std::string& sessionId, const std::string& peer) {
    call("session_add_sync", {sessionId, peer, false, false, true, false, false, "", false, "", false, nullptr});
}

// Whether a connection through the tunnel is carried ("echo") or was refused (the end at once).
std::string probe(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    // The result of send is left unchecked because a refused connection may already be closed;
    // MSG_NOSIGNAL keeps that from killing the process with SIGPIPE. Refusal then shows as an
    // empty answer.
    return receive(fd);
}

// At 256 descriptors the process carries 64 connections and one rule 32 of them.
void busyRuleLeavesRoomForOthers() {
    // Comes first, so that the server, the session and its rules all start under the low limit.
    const LowDescriptorLimit low(256);
    EchoServer echo;
    const std::string session = "7c2d0000-0000-4000-8000-000000000020";
    addPortForwardSession(session, "400000020");
    const int busy = freePort(), other = freePort();
    call("session_add_port_forward", {session, busy, "localhost", echo.port()});
    call("session_add_port_forward", {session, other, "localhost", echo.port()});

    std::vector<UniqueFd> clients;
    // 36 clients are 4 more than the 32 that one rule may carry. All stay open in the vector, so
    // no place is freed while they are counted.
    for (int i = 0; i < 36; ++i)
        clients.push_back(connectTo(busy));
    int carried = 0, refused = 0;
    for (auto& client : clients) {
        const auto answer = probe(client.get(), "x");
        carried += answer == "x";
        refused += answer.empty();
    }
    // Both counts are checked, since a connection that gave a wrong answer would be in neither of
    // them.
    LowDescriptorLimit::check(carried == 32 && refused == 4,
                              "carried " + std::to_string(carried) + ", refused " + std::to_string(refused));
    // The busy rule's 32 connections are still open here, so this shows that the limit belongs to
    // the rule and leaves part of the process's 64 free.
    auto through = connectTo(other);
    LowDescriptorLimit::check(probe(through.get(), "other") == "other", "the other rule carries nothing");
    // Code 0 is what the parent test expects; a failed check has already ended the process with 1.
    std::_Exit(0);
}

// With every descriptor taken, waiting connections are refused at once and the tunnel sleeps;
// what it already carries goes on, and it accepts again once descriptors are free.
void outOfDescriptorsRefusesWithoutSpinning() {
    const LowDescriptorLimit low(1024); // the usual soft limit of a desktop session
    EchoServer echo;
    const std::string session = "7c2d0000-0000-4000-8000-000000000021";
    addPortForwardSession(session, "400000021");
    const int local = freePort();
    call("session_add_port_forward", {session, local, "localhost", echo.port()});
    // Set up while descriptors are still free, to be probed again once they have run out.
    auto carried = connectTo(local);
    LowDescriptorLimit::check(probe(carried.get(), "before") == "before", "no echo before");

    std::vector<UniqueFd> waiting;
    // These sockets are created ahead of time because creating one takes a descriptor, while
    // connecting an existing one does not.
    for (int i = 0; i < 3; ++i)
        waiting.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    std::vector<UniqueFd> filler;
    // Opens /dev/null until it fails, keeping each descriptor in the vector so that it stays
    // taken.
    for (UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd; fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC)))
        filler.push_back(std::move(fd));
    // Tells running out of descriptors from any other reason for the failed open. It has to follow
    // the loop directly, before another call can change errno.
    LowDescriptorLimit::check(errno == EMFILE, "the descriptors did not run out");

    for (auto& fd : waiting) {
        const auto address = loopbackAddress(local);
        // Connecting works although the tunnel has no descriptor to accept with: the kernel
        // completes the connection and queues it on the listening socket.
        LowDescriptorLimit::check(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
                                  "cannot connect while out of descriptors");
    }
    const auto cpuSeconds = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Adds user and system time over all threads of the process, in seconds, so a spinning
        // tunnel thread counts even though this thread sleeps.
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double spent = cpuSeconds() - cpuBefore;
    // A loop around a failing accept burns a whole core: about a second of processor time here.
    LowDescriptorLimit::check(spent < 0.3, "the process was busy for " + std::to_string(spent) + " s while idle");
    // The clients have sent nothing, so an empty result means that the other end closed the
    // connection.
    for (auto& fd : waiting)
        LowDescriptorLimit::check(receive(fd.get()).empty(), "a connection was not refused");
    LowDescriptorLimit::check(probe(carried.get(), "during") == "during", "the carried connection stopped");

    // Closes the fillers, which frees descriptors for the new client and for the tunnel's side of
    // it.
    filler.clear();
    auto later = connectTo(local);
    LowDescriptorLimit::check(probe(later.get(), "after") == "after", "no connection once descriptors were free");
    std::_Exit(0);
}

// A child process of its own: its descriptor limit is lowered for the whole run.
TEST(TunnelLimitsTest, BusyRuleLeavesRoomForTheOthersAtALowDescriptorLimit) {
    // In this style the test program is started afresh for the child instead of going on from a
    // fork, so no threads of the parent's earlier tests are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code and error output must both match. The text is a regular expression, hence the
    // escaped brackets around the limit of 32.
    EXPECT_EXIT(busyRuleLeavesRoomForOthers(), ::testing::ExitedWithCode(0),
                "too many connections through this rule \\(32\\); connection refused");
}

TEST(TunnelLimitsTest, OutOfDescriptorsRefusesNewConnectionsWithAReasonAndStaysIdle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The middle of the expected text is the system's own message for EMFILE, so the log has to
    // give the actual reason for the refusal.
    EXPECT_EXIT(outOfDescriptorsRefusesWithoutSpinning(), ::testing::ExitedWithCode(0),
                "cannot accept: Too many open files; connection refused");
}

TEST_F(PortForwardTest, HundredParallelConnectionsAndHalfClosesCarryEveryByteAndLeaveNothingBehind) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000010", peer = "400000010";
    // Counted after the fixture's echo server has started and before the session exists, so the
    // comparison at the end covers what the session and its connections added.
    const std::size_t descriptors = openDescriptors(), threads = liveThreads();
    addPortForwardSession(session, peer);
    const int local = freePort();
    call("session_add_port_forward", {session, local, "localhost", echo.port()});

    // Each client sends its own bytes, ends its sending side and reads until the other end closes.
    constexpr int kClients = 100;
    // Sized before the threads start and never resized: each thread holds references to both
    // vectors and writes only its own element, so no lock is needed.
    std::vector<std::string> sent(kClients), back(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // Lengths differ per client, from 65536 bytes for the first to 65536 + 99 * 997 = 164239
        // for the last, and so do the seeds; bytes delivered to the wrong client or cut short
        // cannot pass as equal.
        sent[std::size_t(i)] = randomBytes(std::size_t(64 * 1024 + i * 997), unsigned(i));
        clients.emplace_back([i, local, &sent, &back] {
            // A failed connection leaves the client's result empty, which the comparison below
            // reports as 0 bytes.
            auto client = connectTo(local);
            if (client) back[std::size_t(i)] = roundTrip(client.get(), sent[std::size_t(i)]);
        });
    }
    for (auto& client : clients)
        client.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_TRUE(back[std::size_t(i)] == sent[std::size_t(i)])
            << "client " << i << ": " << back[std::size_t(i)].size() << " of " << sent[std::size_t(i)].size();

    call("session_close", {session});
    // Polled rather than checked once, since descriptors and threads may take a moment to go after
    // the close call returns.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == descriptors && liveThreads() == threads; }))
        << openDescriptors() << " descriptors (" << descriptors << " before), " << liveThreads() << " threads ("
        << threads << " before)";
}

TEST_F(PortForwardTest, RulesLeadingBackIntoATunnelAreRefused) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000011", peer = "400000011";
    addPortForwardSession(session, peer);
    const int forwarded = freePort();
    call("session_add_port_forward", {session, forwarded, "localhost", echo.port()});
    const int next = freePort();
    // Covers a rule that points at its own port and one that points at the port of another tunnel,
    // each with the host as a name and as a number.
    for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
             {"localhost", next}, {"127.0.0.1", next}, {"localhost", forwarded}, {"127.0.0.1", forwarded}})
        EXPECT_CORE_FAILURE(call("session_add_port_forward", {session, next, host, port})) << host << ":" << port;
    // Only the first, valid rule is stored; the four refused ones left no trace.
    EXPECT_EQ(storedRules(peer).size(), 1u);

    // A loop already in the stored rules: its connections are refused, not carried round.
    const std::string later = "7c2d0000-0000-4000-8000-000000000012";
    call("session_close", {session});
    // Writes to the store directly, because the call would refuse this rule. The earlier session
    // is closed before, so the new one below is what starts the rule.
    peersStore().updatePortForwards(peer, [next](Json& stored) { stored.push_back(Json::array({next, "localhost", next})); });
    addPortForwardSession(later, peer);
    // The port does listen, so connecting works; the refusal shows as an immediate end of the
    // stream.
    auto looped = connectTo(next);
    ASSERT_TRUE(looped);
    EXPECT_EQ(receive(looped.get()), "");
    // The looping rule must not take down the valid one stored beside it.
    auto fine = connectTo(forwarded);
    EXPECT_EQ(roundTrip(fine.get(), "still"), "still");
    call("session_close", {later});
}

TEST_F(PortForwardTest, MegabyteRoundTripsByteIdenticalAndCloseRemovesListenerAndConnections) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000001", peer = "400000001";
    addSession(session, peer);
    const int local = freePort();
    call("session_add_port_forward", {session, local, "localhost", echo.port()});
    EXPECT_EQ(storedRules(peer), Json::parse("[[" + std::to_string(local) + ", \"localhost\", " +
                                             std::to_string(echo.port()) + "]]"));

    const std::string data = randomBytes(1024 * 1024, 7);
    auto client = connectTo(local);
    ASSERT_TRUE(client);
    // The round trip ends the sending side after the data, so it also depends on the tunnel
    // passing that end on while bytes still flow back.
    const std::string back = roundTrip(client.get(), data);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);

    // Left open across the close call, and used once first to make sure that the tunnel really
    // carries it.
    auto open = connectTo(local);
    ASSERT_TRUE(open);
    ::send(open.get(), "ping", 4, MSG_NOSIGNAL);
    EXPECT_EQ(receive(open.get()), "ping");
    call("session_close", {session});
    EXPECT_EQ(receive(open.get()), ""); // the carried connection ended with the session
    EXPECT_FALSE(connectTo(local));     // and nothing listens any more
    EXPECT_TRUE(sessionTunnelPorts(session).empty());
}

TEST_F(PortForwardTest, StoredRulesListenFromSessionStartAndRemoveEndsOne) {
    const std::string peer = "400000002";
    const int first = freePort(), second = freePort();
    const std::string setup = "7c2d0000-0000-4000-8000-000000000002";
    addSession(setup, peer);
    call("session_add_port_forward", {setup, first, "127.0.0.1", echo.port()});
    // The mixed case is deliberate: the host name has to be recognised as this computer whatever
    // its case.
    call("session_add_port_forward", {setup, second, "LocalHost", echo.port()});
    call("session_close", {setup});
    // Closing the session stops its listeners but leaves the rules with the peer, which the second
    // session depends on.
    EXPECT_FALSE(connectTo(first));

    const std::string session = "7c2d0000-0000-4000-8000-000000000003";
    addSession(session, peer);
    // No rule was added to this session: both ports come from the store, in the order in which
    // they were added.
    EXPECT_EQ(sessionTunnelPorts(session), (std::vector<int>{first, second}));
    for (int port : {first, second}) {
        auto client = connectTo(port);
        EXPECT_EQ(roundTrip(client.get(), "hello"), "hello") << port;
    }
    call("session_remove_port_forward", {session, first});
    EXPECT_FALSE(connectTo(first));
    EXPECT_TRUE(connectTo(second));
    EXPECT_EQ(storedRules(peer).size(), 1u);
    // Element 0 of a stored rule is its local port, so the rule that remains is the second one.
    EXPECT_EQ(storedRules(peer)[0][0], second);
    call("session_close", {session});
}

TEST_F(PortForwardTest, OnlyThisComputerIsReached) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000004";
    addSession(session, "400000004");
    // The list includes a name that merely starts with "localhost" and an IPv4 address in IPv6
    // form, which a check by prefix or by plain text could let through.
    for (const char* host :
         {"example.com", "10.0.0.1", "0.0.0.0", "localhost.example.com", "::ffff:10.0.0.1"}) {
        const int local = freePort();
        // Adding such a rule succeeds and its port listens; the host is refused for each
        // connection, not when the rule is added.
        call("session_add_port_forward", {session, local, host, echo.port()});
        auto client = connectTo(local);
        ASSERT_TRUE(client) << host;
        EXPECT_EQ(receive(client.get()), "") << host; // accepted, then closed at once
    }
    call("session_close", {session});
}

TEST_F(PortForwardTest, BadRulesAreRefusedAndNotStored) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000005", peer = "400000005";
    addSession(session, peer);
    int taken = 0;
    // Port 0 lets the system choose, and the chosen number comes back in "taken". The socket stays
    // open to the end of the test, so a rule for that port cannot listen.
    const auto occupied = listenOn(0, taken);
    // In order: local ports outside 1 to 65535, target port 0, an empty host, a host with a line
    // break, a local port in use, and a session that does not exist.
    const std::vector<Args> bad = {{session, 0, "localhost", 80},
                                   {session, 70000, "localhost", 80},
                                   {session, freePort(), "localhost", 0},
                                   {session, freePort(), "", 80},
                                   {session, freePort(), "local\nhost", 80},
                                   {session, taken, "localhost", 80},
                                   {"7c2d0000-0000-4000-8000-0000000000ff", freePort(), "localhost", 80}};
    for (const auto& args : bad)
        EXPECT_CORE_FAILURE(call("session_add_port_forward", args)) << Json(args).dump();
    // The rule with the occupied port is the telling case: its values are valid and only listening
    // fails, yet it must not be stored either.
    EXPECT_TRUE(storedRules(peer).empty());
    EXPECT_TRUE(sessionTunnelPorts(session).empty());
    call("session_close", {session});
}

TEST_F(PortForwardTest, RuleAndRdpListenersTakeOnlyTheLoopbackAddress) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000020", rdp = "7c2d0000-0000-4000-8000-000000000021";
    addSession(session, "400000020");
    const int local = freePort();
    call("session_add_port_forward", {session, local, "localhost", echo.port()});
    addSession(rdp, "400000021", true);
    // Stops the test here if there is no tunnel, because the loop below takes the first element.
    ASSERT_EQ(sessionTunnelPorts(rdp).size(), 1u);
    // The whole list is compared, so a second listener on all addresses or in the IPv6 table would
    // fail the test as well.
    for (const int port : {local, sessionTunnelPorts(rdp)[0]})
        EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"0100007F"}) << port; // 127.0.0.1 alone
    call("session_close", {session});
    call("session_close", {rdp});
}

TEST_F(PortForwardTest, RdpSessionTunnelsToThePeersRdpPort) {
    const std::string session = "7c2d0000-0000-4000-8000-000000000006", peer = "400000006";
    // Set before the session is added, because the RDP tunnel is opened with the session; it
    // points at the echo server in place of a real RDP service.
    peersStore().setOption(peer, "rdp_port", std::to_string(echo.port()));
    addSession(session, peer, true);
    // The local port is not given by the test, so it has to be asked for.
    const auto ports = sessionTunnelPorts(session);
    ASSERT_EQ(ports.size(), 1u);
    auto client = connectTo(ports[0]);
    EXPECT_EQ(roundTrip(client.get(), "rdp bytes"), "rdp bytes");
    EXPECT_NO_THROW(call("session_new_rdp", {session}));
    EXPECT_TRUE(storedRules(peer).empty()); // the RDP tunnel is no stored rule
    call("session_close", {session});
    EXPECT_FALSE(connectTo(ports[0]));
}

} // namespace
