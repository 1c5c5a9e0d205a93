#include "port_forward_service.h"

#include "json_document.h"
#include "peers_store.h"
#include "service_support.h"
#include "session_service.h"
#include "standin_log.h"
#include "unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPipeBuffer = 64 * 1024; // per direction of one connection
constexpr std::size_t kMaxProcessConnections = 1024;
// A burst of connections (a browser opens many at once) waits its turn instead of being dropped;
// one dropped at a full queue after the handshake is reset once it sends.
constexpr int kListenBacklog = SOMAXCONN;
// After the process ran out of descriptors, the listener rests before it accepts again, so that a
// waiting connection does not wake the thread in a loop.
constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(100);
constexpr auto kAcceptPauseLongest = std::chrono::milliseconds(2000);
// Refusals under a flood are logged at most this often, with the count of those left out.
constexpr auto kRefusalLogInterval = std::chrono::seconds(1);
constexpr int kDefaultRdpPort = 3389;
constexpr std::size_t kMaxHostLength = 253;

std::string portText(int port) {
    return std::to_string(port);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Where a host and port lead from the simulated peer: nowhere unless it is this computer.
std::optional<Target> loopbackTarget(const std::string& host, int port) {
    std::string name = lowerCase(host);
    if (name == "localhost") name = "127.0.0.1";
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    Target target;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target.address);
    if (::inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
        if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return std::nullopt;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
        target.length = sizeof(sockaddr_in);
        return target;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target.address);
    if (::inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
        target.length = sizeof(sockaddr_in6);
        return target;
    }
    return std::nullopt;
}

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Tunnels take at most half of the process's descriptors, two per connection; one rule at most half
// of that, so that a busy rule leaves room for the others.
std::size_t processConnectionLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxProcessConnections;
    return std::clamp<std::size_t>(std::size_t(limit.rlim_cur) / 4, 2, kMaxProcessConnections);
}

std::size_t ruleConnectionLimit() {
    return processConnectionLimit() / 2;
}

std::atomic<std::size_t> processConnections{0};

// One carried connection counted against the process-wide limit while it lives.
class ConnectionSlot {
public:
    static std::optional<ConnectionSlot> take() {
        const std::size_t limit = processConnectionLimit();
        for (std::size_t open = processConnections; open < limit;)
            if (processConnections.compare_exchange_weak(open, open + 1)) return ConnectionSlot();
        return std::nullopt;
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept : _held(std::exchange(other._held, false)) {}
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot() {
        if (_held) --processConnections;
    }

private:
    ConnectionSlot() = default;
    bool _held = true;
};

// The local ports the tunnels of this process listen on (all on 127.0.0.1).
class ListeningPorts {
public:
    void add(int port) {
        std::lock_guard lock(_mutex);
        _ports.insert(port);
    }
    void remove(int port) {
        std::lock_guard lock(_mutex);
        if (const auto it = _ports.find(port); it != _ports.end()) _ports.erase(it);
    }
    bool contains(int port) {
        std::lock_guard lock(_mutex);
        return _ports.contains(port);
    }

private:
    std::mutex _mutex;
    std::multiset<int> _ports;
};

ListeningPorts& listeningPorts() {
    static auto* instance = new ListeningPorts; // never destroyed: tunnels may close during exit
    return *instance;
}

// Whether a target reaches one of our own listeners: a connection would come back into a tunnel,
// which opens the next one, and so on until the descriptors run out.
bool leadsToOwnListener(const Target& target, int ownPort = 0) {
    if (target.address.ss_family != AF_INET) return false;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&target.address);
    if (ntohl(v4->sin_addr.s_addr) != INADDR_LOOPBACK) return false;
    const int port = ntohs(v4->sin_port);
    return port == ownPort || listeningPorts().contains(port);
}

// Logs a refusal at once, and under a flood one line a second with the count of those left out.
class RefusalLog {
public:
    void refused(const std::string& line) {
        const auto now = Clock::now();
        if (_last && now - *_last < kRefusalLogInterval) {
            ++_skipped;
            return;
        }
        log(_skipped ? line + " (" + std::to_string(_skipped) + " more refused before)" : line);
        _last = now;
        _skipped = 0;
    }

private:
    std::optional<Clock::time_point> _last;
    std::size_t _skipped = 0;
};

// One rule: a listener on 127.0.0.1 and the connections it accepted, driven by a thread of its own.
class Tunnel {
public:
    // Listens at once (port 0: a free port); throws CoreFailure when it cannot.
    Tunnel(int localPort, std::string host, int remotePort);
    ~Tunnel() { stop(); }
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    int localPort() const { return _localPort; }
    // Closes the listener and every connection; returns once the thread ended.
    void stop();

private:
    // One accepted connection and its way to the target; the buffers hold what the other side
    // has not taken yet.
    struct Pipe {
        ConnectionSlot slot;
        UniqueFd client;
        UniqueFd upstream;
        bool connecting = true;
        std::string toUpstream, toClient;
        bool clientEnded = false, upstreamEnded = false; // their sending side reached its end
        bool upstreamShut = false, clientShut = false;   // we passed that end on
    };
    void run();
    void acceptAll();
    // The process is out of descriptors: refuses one waiting connection with the spare descriptor,
    // else pauses accepting; false when nothing more can be accepted now.
    bool refuseForLackOfDescriptors(int error);
    void refuse(const std::string& reason) { _refusals.refused(describe() + ": " + reason + "; connection refused"); }
    bool pump(Pipe& pipe, short clientEvents, short upstreamEvents); // false: the pipe is over
    std::string describe() const {
        return "port forward 127.0.0.1:" + portText(_localPort) + " -> " + _host + ":" +
               portText(_remotePort);
    }

    UniqueFd _listener;
    int _localPort = 0;
    const std::string _host;
    const int _remotePort;
    const std::optional<Target> _target;
    Wakeup _wake;
    UniqueFd _spare; // given up for a moment to accept a connection and close it when out of descriptors
    std::optional<Clock::time_point> _acceptPausedUntil;
    Clock::duration _acceptPause = kAcceptPauseFirst;
    RefusalLog _refusals;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    std::mutex _stopMutex;
    std::list<Pipe> _pipes; // the thread's
};

Tunnel::Tunnel(int localPort, std::string host, int remotePort)
    : _host(std::move(host)), _remotePort(remotePort), _target(loopbackTarget(_host, remotePort)) {
    _listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(localPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!_listener || ::setsockopt(_listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener.get(), kListenBacklog) != 0 ||
        ::getsockname(_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw CoreFailure("port_unavailable",
                          "Cannot listen on 127.0.0.1:" + portText(localPort) + ": " + std::strerror(errno));
    _localPort = ntohs(address.sin_port);
    _spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    listeningPorts().add(_localPort);
    _thread = std::thread([this] { run(); });
    log(describe() + " listening");
}

void Tunnel::stop() {
    std::lock_guard stopping(_stopMutex);
    _stopping = true;
    _wake.signal();
    if (_thread.joinable()) {
        _thread.join();
        log(describe() + " closed");
    }
    if (_listener) listeningPorts().remove(_localPort);
    _listener.reset();
}

void Tunnel::run() {
    std::vector<pollfd> fds;
    while (!_stopping) {
        int timeout = -1;
        if (_acceptPausedUntil) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*_acceptPausedUntil - Clock::now());
            if (left.count() > 0)
                timeout = int(left.count());
            else
                _acceptPausedUntil.reset();
        }
        fds.assign({{_wake.fd(), POLLIN, 0}, {_acceptPausedUntil ? -1 : _listener.get(), POLLIN, 0}});
        for (const auto& pipe : _pipes) {
            const short client =
                short((!pipe.clientEnded && pipe.toUpstream.size() < kPipeBuffer ? POLLIN : 0) |
                      (!pipe.toClient.empty() ? POLLOUT : 0));
            const short upstream =
                pipe.connecting
                    ? short(POLLOUT)
                    : short((!pipe.upstreamEnded && pipe.toClient.size() < kPipeBuffer ? POLLIN : 0) |
                            (!pipe.toUpstream.empty() ? POLLOUT : 0));
            // A side we wait nothing from is left out, so that its hang-up does not wake us in a loop.
            fds.push_back({client ? pipe.client.get() : -1, client, 0});
            fds.push_back({upstream ? pipe.upstream.get() : -1, upstream, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            log(describe() + " stops: " + std::strerror(errno));
            break;
        }
        if (fds[0].revents) _wake.drain();
        if (_stopping) break;
        std::size_t index = 2;
        for (auto it = _pipes.begin(); it != _pipes.end(); index += 2) {
            if (pump(*it, fds[index].revents, fds[index + 1].revents))
                ++it;
            else
                it = _pipes.erase(it);
        }
        if (fds[1].revents & POLLIN) acceptAll();
    }
    _pipes.clear();
}

void Tunnel::acceptAll() {
    for (;;) {
        UniqueFd client(::accept4(_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) {
            if ((errno == EMFILE || errno == ENFILE) && refuseForLackOfDescriptors(errno)) continue;
            return; // nothing more waiting (or a failed accept, which the client sees)
        }
        _acceptPause = kAcceptPauseFirst;
        if (!_target) {
            log(describe() + ": the peer reaches only this computer; connection closed");
            continue;
        }
        if (leadsToOwnListener(*_target, _localPort)) {
            refuse("the rule leads back into a forwarded port");
            continue;
        }
        if (_pipes.size() >= ruleConnectionLimit()) {
            refuse("too many connections through this rule (" + std::to_string(_pipes.size()) + ")");
            continue;
        }
        auto slot = ConnectionSlot::take();
        if (!slot) {
            refuse("too many forwarded connections in this process (" + std::to_string(processConnectionLimit()) + ")");
            continue;
        }
        UniqueFd upstream(
            ::socket(_target->address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int result =
            upstream ? ::connect(upstream.get(), reinterpret_cast<const sockaddr*>(&_target->address),
                                 _target->length)
                     : -1;
        if (result != 0 && errno != EINPROGRESS) {
            refuse(std::string("cannot connect: ") + std::strerror(errno));
            continue;
        }
        noDelay(client.get());
        noDelay(upstream.get());
        _pipes.push_back(Pipe{std::move(*slot), std::move(client), std::move(upstream), result != 0});
    }
}

bool Tunnel::refuseForLackOfDescriptors(int error) {
    if (_spare) {
        _spare.reset();
        UniqueFd refused(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        _spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (refused) {
            refuse(std::string("cannot accept: ") + std::strerror(error));
            return true;
        }
    }
    // Not even room for one: the waiting connections stay queued until the pause ends.
    refuse(std::string("cannot accept: ") + std::strerror(error) + "; accepting again in " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(_acceptPause).count()) + " ms");
    _acceptPausedUntil = Clock::now() + _acceptPause;
    _acceptPause = std::min<Clock::duration>(_acceptPause * 2, kAcceptPauseLongest);
    return false;
}

// Moves what can move without blocking: false when the connection broke or both ways are done.
bool Tunnel::pump(Pipe& pipe, short clientEvents, short upstreamEvents) {
    const auto readInto = [](int fd, std::string& buffer, bool& ended) {
        const std::size_t room = kPipeBuffer - std::min(buffer.size(), kPipeBuffer);
        if (room == 0) return true;
        char chunk[16 * 1024];
        const ssize_t count = ::recv(fd, chunk, std::min(room, sizeof chunk), 0);
        if (count > 0) buffer.append(chunk, std::size_t(count));
        if (count == 0) ended = true;
        return count >= 0 || errno == EAGAIN || errno == EINTR;
    };
    const auto writeFrom = [](int fd, std::string& buffer) {
        const ssize_t count = ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        if (count > 0) buffer.erase(0, std::size_t(count));
        return count >= 0 || errno == EAGAIN || errno == EINTR;
    };
    if (pipe.connecting && upstreamEvents) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(pipe.upstream.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            log(describe() + ": cannot connect: " + std::strerror(error));
            return false;
        }
        pipe.connecting = false;
        upstreamEvents = 0; // the next round asks for data
    }
    if ((clientEvents | upstreamEvents) & POLLERR) return false;
    if ((clientEvents & (POLLIN | POLLHUP)) &&
        !readInto(pipe.client.get(), pipe.toUpstream, pipe.clientEnded))
        return false;
    if ((upstreamEvents & (POLLIN | POLLHUP)) &&
        !readInto(pipe.upstream.get(), pipe.toClient, pipe.upstreamEnded))
        return false;
    if ((clientEvents & POLLOUT) && !writeFrom(pipe.client.get(), pipe.toClient)) return false;
    if ((upstreamEvents & POLLOUT) && !writeFrom(pipe.upstream.get(), pipe.toUpstream)) return false;
    // An end of sending passes on once everything before it went through (half-close).
    if (!pipe.connecting && pipe.clientEnded && pipe.toUpstream.empty() && !pipe.upstreamShut) {
        ::shutdown(pipe.upstream.get(), SHUT_WR);
        pipe.upstreamShut = true;
    }
    if (pipe.upstreamEnded && pipe.toClient.empty() && !pipe.clientShut) {
        ::shutdown(pipe.client.get(), SHUT_WR);
        pipe.clientShut = true;
    }
    return !(pipe.upstreamShut && pipe.clientShut);
}

// Runs `done` when the process exits normally (static destruction) or the library is unloaded.
struct AtExit {
    std::function<void()> done;
    ~AtExit() { done(); }
};

struct Rule {
    int localPort = 0;
    std::string host;
    int remotePort = 0;
};

std::optional<Rule> ruleFrom(const Json& stored) {
    if (!stored.is_array() || stored.size() < 3 || !stored[0].is_number_integer() || !stored[1].is_string() ||
        !stored[2].is_number_integer())
        return std::nullopt;
    return Rule{stored[0].get<int>(), stored[1].get<std::string>(), stored[2].get<int>()};
}

int rdpPortOf(const std::string& peerId) {
    const std::string text = peersStore().option(peerId, "rdp_port");
    try {
        const int port = std::stoi(text);
        if (port > 0 && port <= 0xffff && std::to_string(port) == text) return port;
    } catch (const std::exception&) {
    }
    return kDefaultRdpPort;
}

// The tunnels of every session by session id, in rule order.
class TunnelRegistry {
public:
    void start(const std::string& sessionId, const std::string& peerId, bool isRdp);
    void add(const std::string& sessionId, const std::string& peerId, const Rule& rule);
    void remove(const std::string& sessionId, const std::string& peerId, int localPort);
    void close(const std::string& sessionId);
    std::vector<int> ports(const std::string& sessionId);
    // Why stored rules did not listen at the session's start, once; "" when all did.
    std::string takeFailures(const std::string& sessionId);
    void shutDown();

private:
    using Tunnels = std::vector<std::unique_ptr<Tunnel>>;
    std::mutex _mutex;
    std::map<std::string, Tunnels, std::less<>> _sessions;
    std::map<std::string, std::string, std::less<>> _failures;
    bool _shutDown = false;
};

void TunnelRegistry::start(const std::string& sessionId, const std::string& peerId, bool isRdp) {
    std::vector<Rule> rules;
    if (isRdp) {
        rules.push_back({0, "localhost", rdpPortOf(peerId)});
    } else {
        for (const auto& stored : peersStore().portForwards(peerId))
            if (const auto rule = ruleFrom(stored)) rules.push_back(*rule);
    }
    Tunnels previous, tunnels;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _sessions.find(sessionId); it != _sessions.end())
            previous = std::move(it->second);
    }
    previous.clear(); // a session added again under its id frees its ports first
    std::string failures;
    for (const auto& rule : rules) {
        try {
            tunnels.push_back(std::make_unique<Tunnel>(rule.localPort, rule.host, rule.remotePort));
        } catch (const CoreFailure& failure) {
            log("port forward of " + peerId + " not started: " + failure.message);
            failures += (failures.empty() ? "" : "\n") + failure.message;
        }
    }
    std::lock_guard lock(_mutex);
    if (_shutDown) return; // the tunnels close on leaving
    previous = std::exchange(_sessions[sessionId], std::move(tunnels));
    if (failures.empty())
        _failures.erase(sessionId);
    else
        _failures[sessionId] = failures;
}

std::string TunnelRegistry::takeFailures(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    const auto it = _failures.find(sessionId);
    if (it == _failures.end()) return {};
    auto failures = std::move(it->second);
    _failures.erase(it);
    return failures;
}

void TunnelRegistry::add(const std::string& sessionId, const std::string& peerId, const Rule& rule) {
    std::lock_guard lock(_mutex);
    if (_shutDown) throw CoreFailure("port_unavailable", "The core is shutting down");
    if (const auto target = loopbackTarget(rule.host, rule.remotePort);
        target && leadsToOwnListener(*target, rule.localPort))
        throw CoreFailure("invalid_argument", "The rule leads back into a forwarded port");
    auto& tunnels = _sessions[sessionId];
    // The rule's port is free again before it listens anew.
    std::erase_if(tunnels, [&rule](const auto& tunnel) { return tunnel->localPort() == rule.localPort; });
    tunnels.push_back(std::make_unique<Tunnel>(rule.localPort, rule.host, rule.remotePort));
    peersStore().updatePortForwards(peerId, [&rule](Json& stored) {
        const Json entry = Json::array({rule.localPort, rule.host, rule.remotePort});
        for (auto& existing : stored) {
            if (const auto old = ruleFrom(existing); old && old->localPort == rule.localPort) {
                existing = entry;
                return;
            }
        }
        stored.push_back(entry);
    });
}

void TunnelRegistry::remove(const std::string& sessionId, const std::string& peerId, int localPort) {
    std::unique_ptr<Tunnel> removed;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _sessions.find(sessionId); it != _sessions.end()) {
            auto& tunnels = it->second;
            const auto found = std::find_if(tunnels.begin(), tunnels.end(), [localPort](const auto& tunnel) {
                return tunnel->localPort() == localPort;
            });
            if (found != tunnels.end()) {
                removed = std::move(*found);
                tunnels.erase(found);
            }
        }
        peersStore().updatePortForwards(peerId, [localPort](Json& stored) {
            Json kept = Json::array();
            for (const auto& existing : stored) {
                const auto rule = ruleFrom(existing);
                if (!rule || rule->localPort != localPort) kept.push_back(existing);
            }
            stored = std::move(kept);
        });
    }
    // `removed` closes here, outside the lock.
}

void TunnelRegistry::close(const std::string& sessionId) {
    Tunnels closing;
    {
        std::lock_guard lock(_mutex);
        _failures.erase(sessionId);
        if (const auto it = _sessions.find(sessionId); it != _sessions.end()) {
            closing = std::move(it->second);
            _sessions.erase(it);
        }
    }
}

std::vector<int> TunnelRegistry::ports(const std::string& sessionId) {
    std::lock_guard lock(_mutex);
    std::vector<int> ports;
    if (const auto it = _sessions.find(sessionId); it != _sessions.end())
        for (const auto& tunnel : it->second)
            ports.push_back(tunnel->localPort());
    return ports;
}

void TunnelRegistry::shutDown() {
    std::map<std::string, Tunnels, std::less<>> all;
    std::lock_guard lock(_mutex);
    _shutDown = true;
    all.swap(_sessions);
    // Declared before the lock, `all` closes every tunnel after it was released.
}

TunnelRegistry& tunnels() {
    // Never destroyed: a late call may still reach it. The tunnels close with the process.
    static auto* instance = new TunnelRegistry;
    static AtExit closing{[] { instance->shutDown(); }};
    return *instance;
}

std::string livePeer(const std::string& sessionId) {
    const auto session = sessions().find(sessionId);
    if (!session || session->isClosed()) throw CoreFailure("session_not_found", "No session " + sessionId);
    return session->peer().id();
}

int portArg(const Args& args, std::size_t index) {
    const auto port = argInt(args, index);
    if (port < 1 || port > 0xffff)
        throw CoreFailure("invalid_argument", "Invalid port " + std::to_string(port));
    return int(port);
}

std::string hostArg(const Args& args, std::size_t index) {
    const auto host = argText(args, index);
    requireUtf8(host, "The host");
    const bool control =
        std::any_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (host.empty() || host.size() > kMaxHostLength || control)
        throw CoreFailure("invalid_argument", "Invalid host name");
    return host;
}

} // namespace

void registerPortForwardOperations() {
    serveCall("session_add_port_forward", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto peerId = livePeer(sessionId);
        tunnels().add(sessionId, peerId, Rule{portArg(args, 1), hostArg(args, 2), portArg(args, 3)});
        return Json();
    });
    serveCall("session_remove_port_forward", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        tunnels().remove(sessionId, livePeer(sessionId), portArg(args, 1));
        return Json();
    });
    serveCall("session_new_rdp", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto peerId = livePeer(sessionId);
        const auto ports = tunnels().ports(sessionId);
        if (ports.empty()) throw CoreFailure("not_listening", "The session has no RDP tunnel");
        // Starting a remote-desktop client is left to the real core; the tunnel is there for one,
        // and the user is told where to point it.
        log("RDP to " + peerId + " through 127.0.0.1:" + portText(ports.front()) + "; no client is started");
        if (const auto session = sessions().find(sessionId))
            session->sendEvent(Json{{"name", "toast"},
                                    {"type", "info"},
                                    {"text", "No RDP client is started here: connect one to 127.0.0.1:" +
                                                 portText(ports.front())},
                                    {"dur_msec", 8000}});
        return Json();
    });
}

void startSessionTunnels(const std::string& sessionId, const std::string& peerId, bool isPortForward,
                         bool isRdp) {
    if (isPortForward || isRdp) tunnels().start(sessionId, peerId, isRdp);
}

std::string takeSessionTunnelFailures(const std::string& sessionId) {
    return tunnels().takeFailures(sessionId);
}

void closeSessionTunnels(const std::string& sessionId) {
    tunnels().close(sessionId);
}

std::vector<int> sessionTunnelPorts(const std::string& sessionId) {
    return tunnels().ports(sessionId);
}

} // namespace standin
