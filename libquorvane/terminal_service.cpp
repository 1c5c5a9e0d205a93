#include "terminal_service.h"

#include "crypto.h"
#include "file_service.h"
#include "peers_store.h"
#include "service_support.h"
#include "session_service.h"
#include "standin_log.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kInputLimit = 1024 * 1024; // typed input the shell has not read yet
constexpr auto kHangupGrace = std::chrono::seconds(2);
constexpr auto kExitPoll = std::chrono::milliseconds(100);  // only without a process descriptor
constexpr auto kDrainTime = std::chrono::milliseconds(500); // for output after the shell ended
constexpr auto kPausePoll = std::chrono::milliseconds(2); // the backlog is looked at again after it
constexpr unsigned kDefaultRows = 24;
constexpr unsigned kDefaultColumns = 80;
constexpr std::int64_t kMaxSize = 0xffff; // the kernel keeps sizes in 16 bits
constexpr const char* kPersistentOption = "terminal-persistent";
constexpr const char* kFallbackShell = "/bin/sh";

std::string errnoText(int error = errno) {
    return std::strerror(error);
}

struct Account {
    std::string shell = kFallbackShell;
    std::string user;
};

// The account's login shell (the fallback when that is not an absolute path to a program) and name.
Account account() {
    Account found;
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return found;
    if (result->pw_shell) {
        const std::string shell = result->pw_shell;
        if (shell.starts_with('/') && ::access(shell.c_str(), X_OK) == 0) found.shell = shell;
    }
    if (result->pw_name) found.user = result->pw_name;
    return found;
}

// A login shell's environment and nothing of ours: the process may hold secrets (the peer
// password among them) in its own variables. The simulated peer's user lives in its sandbox
// folder, so the shell reads no start-up files of the account running the stand-in.
std::vector<std::string> shellEnvironment(const Account& user, const std::filesystem::path& home) {
    const auto inherited = [](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        return std::string(name) + "=" + (value && *value ? value : fallback);
    };
    std::vector<std::string> env{"HOME=" + home.string(), "USER=" + user.user, "LOGNAME=" + user.user,
                                 "SHELL=" + user.shell, "TERM=xterm-256color"};
    env.push_back(inherited("PATH", "/usr/local/bin:/usr/bin:/bin"));
    env.push_back(inherited("LANG", "C.UTF-8"));
    return env;
}

// Length of `bytes` without an incomplete UTF-8 sequence at its end: the application decodes
// every chunk on its own, so a character must never be cut between two chunks.
std::size_t completeUtf8Length(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: its lead comes earlier
        const std::size_t length = (byte & 0xE0) == 0xC0   ? 2
                                   : (byte & 0xF0) == 0xE0 ? 3
                                   : (byte & 0xF8) == 0xF0 ? 4
                                                           : 1;
        return length > back ? size - back : size;
    }
    return size;
}

Json terminalEvent(const char* type, int id) {
    return Json{{"name", "terminal_response"}, {"type", type}, {"terminal_id", id}};
}

Json dataEvent(int id, std::string_view bytes) {
    auto event = terminalEvent("data", id);
    event["data"] = crypto::base64Encode(bytes);
    return event;
}

unsigned short terminalSize(std::int64_t value, unsigned fallback) {
    if (value < 0 || value > kMaxSize) throw CoreFailure("invalid_argument", "Invalid terminal size");
    return static_cast<unsigned short>(value == 0 ? fallback : value);
}

// Runs `done` when the process exits normally (static destruction) or the library is unloaded.
struct AtExit {
    std::function<void()> done;
    ~AtExit() { done(); }
};

// One shell on a pseudo-terminal. Its I/O thread reads the output, writes queued input and waits
// for the shell to end; output goes to the attached session, or is kept while none is attached.
class PeerTerminal {
public:
    PeerTerminal(std::string peerId, int id) : _peerId(std::move(peerId)), _id(id) {}
    ~PeerTerminal() { stop(); }
    PeerTerminal(const PeerTerminal&) = delete;
    PeerTerminal& operator=(const PeerTerminal&) = delete;

    const std::string& peerId() const { return _peerId; }
    int id() const { return _id; }

    // Starts the shell in `folder`, sends `opened` to the session, then starts reading; throws CoreFailure.
    void start(const std::filesystem::path& folder, unsigned short rows, unsigned short columns,
               const std::string& sessionId, Json opened);
    // Routes the terminal to another session: "opened", then the output kept meanwhile (flagged as replay).
    void reattach(const std::string& sessionId, Json opened);
    void detach() {
        std::lock_guard lock(_mutex);
        _sessionId.clear();
    }
    bool isAttachedTo(const std::string& sessionId) const {
        std::lock_guard lock(_mutex);
        return _sessionId == sessionId;
    }
    bool hasEnded() const {
        std::lock_guard lock(_mutex);
        return _ended;
    }
    void write(std::string_view data);
    void resize(unsigned short rows, unsigned short columns);
    // Hangs up the shell (killed when it does not go within kHangupGrace) and waits for it.
    void stop();

private:
    enum class Read { Data, Nothing, Closed };
    void run();
    Read readOutput();
    // True while the attached session's events wait in the application beyond kOutputHighWater.
    bool outputPaused() const;
    void writeInput();
    void output(std::string_view bytes);
    void send(const Json& event); // under _mutex

    const std::string _peerId;
    const int _id;
    UniqueFd _master;
    UniqueFd _processFd;
    pid_t _pid = -1;
    Wakeup _wake;
    std::thread _thread;
    std::mutex _stopMutex; // one stop at a time

    mutable std::mutex _mutex;
    std::string _sessionId; // "" while detached
    std::string _kept;      // output while detached, at most kReplayLimit bytes
    std::string _input;
    bool _stopRequested = false;
    bool _ended = false;

    std::string _partial; // the I/O thread's: an incomplete UTF-8 sequence held for the next chunk
};

void PeerTerminal::start(const std::filesystem::path& folder, unsigned short rows, unsigned short columns,
                         const std::string& sessionId, Json opened) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char slave[128] = {};
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), slave, sizeof slave) != 0)
        throw CoreFailure("terminal_failed", "Cannot create a pseudo-terminal: " + errnoText());
    const winsize size{rows, columns, 0, 0};
    ::ioctl(master.get(), TIOCSWINSZ, &size);
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);

    const Account user = account();
    const std::string& shell = user.shell;
    std::string name = shell.substr(shell.rfind('/') + 1);
    char* argv[] = {name.data(), nullptr};
    auto env = shellEnvironment(user, folder);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // A session of its own with the terminal as its controlling terminal (opening it after setsid
    // makes it so), default signal handling, and no descriptor of ours but the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults, none;
    ::sigemptyset(&defaults);
    for (int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
        ::sigaddset(&defaults, signal);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) throw CoreFailure("terminal_failed", "Cannot start " + shell + ": " + errnoText(error));

    _master = std::move(master);
    _pid = pid;
    _processFd.reset(int(::syscall(SYS_pidfd_open, pid, 0))); // without it the thread polls for the exit
    opened["service_id"] = std::to_string(pid);
    std::lock_guard lock(_mutex);
    _sessionId = sessionId;
    send(opened);
    _thread = std::thread([this] { run(); });
}

void PeerTerminal::reattach(const std::string& sessionId, Json opened) {
    std::lock_guard lock(_mutex);
    _sessionId = sessionId;
    opened["service_id"] = std::to_string(_pid);
    const bool replay = !_kept.empty();
    if (replay) {
        opened["replay_terminal_output"] = true;
        opened["message"] = "Reconnected to existing terminal with pending output";
    }
    send(opened);
    if (replay) send(dataEvent(_id, _kept));
    _kept.clear();
}

void PeerTerminal::write(std::string_view data) {
    {
        std::lock_guard lock(_mutex);
        if (_ended) throw CoreFailure("terminal_closed", "Terminal " + std::to_string(_id) + " has ended");
        if (_input.size() + data.size() > kInputLimit)
            throw CoreFailure("terminal_busy",
                              "Terminal " + std::to_string(_id) + " is not reading its input");
        // With nothing queued before it, the input goes to the terminal at once: a key waits for no
        // other thread to wake (the I/O thread writes only while the queue holds something).
        if (_input.empty() && _master) {
            const ssize_t written = ::write(_master.get(), data.data(), data.size());
            if (written > 0) data.remove_prefix(std::size_t(written));
            if (data.empty()) return;
        }
        _input.append(data);
    }
    _wake.signal();
}

void PeerTerminal::resize(unsigned short rows, unsigned short columns) {
    std::lock_guard lock(_mutex);
    if (_ended || !_master) return;
    const winsize size{rows, columns, 0, 0};
    if (::ioctl(_master.get(), TIOCSWINSZ, &size) != 0)
        log("terminal " + std::to_string(_id) + " cannot be resized: " + errnoText());
}

void PeerTerminal::stop() {
    std::lock_guard stopping(_stopMutex);
    {
        std::lock_guard lock(_mutex);
        _stopRequested = true;
    }
    _wake.signal();
    if (_thread.joinable()) _thread.join();
    std::lock_guard lock(_mutex);
    _ended = true;
    _master.reset();
    _processFd.reset();
}

void PeerTerminal::send(const Json& event) {
    if (!_sessionId.empty()) sendSessionEvent(_sessionId, event);
}

void PeerTerminal::output(std::string_view bytes) {
    std::string text = std::move(_partial);
    text.append(bytes);
    const std::size_t complete = completeUtf8Length(text);
    _partial = text.substr(complete);
    text.resize(complete);
    if (text.empty()) return;
    std::lock_guard lock(_mutex);
    if (!_sessionId.empty()) {
        send(dataEvent(_id, text));
        return;
    }
    _kept += text;
    if (_kept.size() > kReplayLimit) {
        std::size_t cut = _kept.size() - kReplayLimit;
        while (cut < _kept.size() && (static_cast<unsigned char>(_kept[cut]) & 0xC0) == 0x80)
            ++cut; // start at a whole character
        _kept.erase(0, cut);
    }
}

bool PeerTerminal::outputPaused() const {
    std::string sessionId;
    {
        std::lock_guard lock(_mutex);
        sessionId = _sessionId;
    }
    if (sessionId.empty()) return false; // kept output is bounded on its own
    const auto session = sessions().find(sessionId);
    return session && session->eventBacklog() > kOutputHighWater;
}

PeerTerminal::Read PeerTerminal::readOutput() {
    char buffer[kOutputChunk];
    const ssize_t count = ::read(_master.get(), buffer, kOutputChunk - _partial.size());
    if (count > 0) {
        output(std::string_view(buffer, std::size_t(count)));
        return Read::Data;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return Read::Nothing;
    return Read::Closed; // EIO: no process holds the terminal any more
}

void PeerTerminal::writeInput() {
    std::string pending;
    {
        std::lock_guard lock(_mutex);
        pending = _input.substr(0, kOutputChunk);
    }
    const ssize_t written = ::write(_master.get(), pending.data(), pending.size());
    if (written > 0) {
        std::lock_guard lock(_mutex);
        _input.erase(0, std::size_t(written));
    }
}

void PeerTerminal::run() {
    bool masterOpen = true;
    bool exited = false;
    int status = 0;
    std::optional<Clock::time_point> killAt;
    while (!exited) {
        bool wantsWrite = false, stopRequested = false;
        {
            std::lock_guard lock(_mutex);
            wantsWrite = !_input.empty();
            stopRequested = _stopRequested;
        }
        if (stopRequested && !killAt) {
            ::kill(-_pid, SIGHUP);
            ::kill(_pid, SIGHUP);
            killAt = Clock::now() + kHangupGrace;
        } else if (killAt && *killAt != Clock::time_point::max() && Clock::now() >= *killAt) {
            ::kill(-_pid, SIGKILL);
            ::kill(_pid, SIGKILL);
            killAt = Clock::time_point::max();
        }
        // Paused, the terminal is only written to; its output stays in the kernel meanwhile.
        const bool paused = masterOpen && outputPaused();
        const bool watchMaster = masterOpen && (!paused || wantsWrite);
        pollfd fds[3] = {{_wake.fd(), POLLIN, 0},
                         {watchMaster ? _master.get() : -1,
                          short((paused ? 0 : POLLIN) | (wantsWrite ? POLLOUT : 0)), 0},
                         {_processFd ? _processFd.get() : -1, POLLIN, 0}};
        int timeout = _processFd ? -1 : int(kExitPoll.count());
        if (paused) timeout = timeout < 0 ? int(kPausePoll.count()) : std::min(timeout, int(kPausePoll.count()));
        if (killAt && *killAt != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*killAt - Clock::now()).count();
            timeout =
                timeout < 0 ? int(std::max<long>(left, 0)) : std::min(timeout, int(std::max<long>(left, 0)));
        }
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
            log("terminal " + std::to_string(_id) + " stops waiting: " + errnoText());
            ::kill(-_pid, SIGKILL);
            ::waitpid(_pid, &status, 0);
            break;
        }
        if (fds[0].revents) _wake.drain();
        if (masterOpen && !paused && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            masterOpen = readOutput() != Read::Closed;
        if (masterOpen && (fds[1].revents & POLLOUT)) writeInput();
        if (!_processFd || fds[2].revents) {
            const pid_t reaped = ::waitpid(_pid, &status, WNOHANG);
            exited = reaped == _pid || (reaped < 0 && errno == ECHILD);
        }
    }
    // What the shell wrote just before it ended: the terminal reports the end (EIO) only after its
    // last bytes were read, unless a process the shell left behind still holds it.
    // Time spent paused does not count: the application is still taking what came before.
    auto drainEnd = Clock::now() + kDrainTime;
    while (masterOpen && Clock::now() < drainEnd) {
        if (outputPaused()) {
            std::this_thread::sleep_for(kPausePoll);
            drainEnd += kPausePoll;
            continue;
        }
        const Read read = readOutput();
        if (read == Read::Closed) break;
        if (read == Read::Nothing) {
            pollfd fd{_master.get(), POLLIN, 0};
            ::poll(&fd, 1,
                   int(std::chrono::ceil<std::chrono::milliseconds>(drainEnd - Clock::now()).count()));
        }
    }
    if (!_partial.empty()) { // nothing completes it any more: send it as it is
        std::string rest = std::exchange(_partial, {});
        std::lock_guard lock(_mutex);
        send(dataEvent(_id, rest));
    }
    const int exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : 0;
    log("terminal " + std::to_string(_id) + " of " + _peerId + " ended with exit code " +
        std::to_string(exitCode));
    auto closed = terminalEvent("closed", _id);
    closed["exit_code"] = exitCode;
    std::lock_guard lock(_mutex);
    _ended = true;
    send(closed);
}

// The terminals of every peer, by peer id and terminal id: a kept terminal outlives its session.
class TerminalRegistry {
public:
    void open(const std::string& sessionId, const std::string& peerId, int id, unsigned short rows,
              unsigned short columns);
    std::shared_ptr<PeerTerminal> attached(const std::string& sessionId, int id);
    void close(const std::string& sessionId, int id);
    void closeSession(const std::string& sessionId);
    void shutDown();

private:
    using Key = std::pair<std::string, int>;
    // Takes the terminals that ended out of the map (under _mutex); the caller stops them unlocked.
    std::vector<std::shared_ptr<PeerTerminal>> takeEnded();
    std::vector<int> aliveIds(const std::string& peerId); // under _mutex

    std::mutex _mutex;
    std::map<Key, std::shared_ptr<PeerTerminal>> _terminals;
    bool _shutDown = false;
};

std::vector<std::shared_ptr<PeerTerminal>> TerminalRegistry::takeEnded() {
    std::vector<std::shared_ptr<PeerTerminal>> ended;
    for (auto it = _terminals.begin(); it != _terminals.end();) {
        if (it->second->hasEnded()) {
            ended.push_back(std::move(it->second));
            it = _terminals.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

std::vector<int> TerminalRegistry::aliveIds(const std::string& peerId) {
    std::vector<int> ids;
    for (const auto& [key, terminal] : _terminals)
        if (key.first == peerId) ids.push_back(key.second);
    return ids;
}

void TerminalRegistry::open(const std::string& sessionId, const std::string& peerId, int id,
                            unsigned short rows, unsigned short columns) {
    std::vector<std::shared_ptr<PeerTerminal>> ended;
    std::lock_guard lock(_mutex);
    ended = takeEnded();
    if (_shutDown) throw CoreFailure("terminal_failed", "The core is shutting down");
    auto opened = terminalEvent("opened", id);
    opened["success"] = true;
    if (const auto it = _terminals.find({peerId, id}); it != _terminals.end()) {
        opened["message"] = "Reconnected to existing terminal";
        opened["persistent_sessions"] = aliveIds(peerId);
        it->second->resize(rows, columns);
        it->second->reattach(sessionId, opened);
        log("terminal " + std::to_string(id) + " of " + peerId + " reattached");
        return;
    }
    auto terminal = std::make_shared<PeerTerminal>(peerId, id);
    auto alive = aliveIds(peerId);
    alive.insert(std::upper_bound(alive.begin(), alive.end(), id), id);
    opened["message"] = "Terminal opened";
    opened["persistent_sessions"] = alive;
    try {
        terminal->start(peerSandbox(peerId), rows, columns, sessionId, opened);
    } catch (const CoreFailure& failure) {
        log("terminal " + std::to_string(id) + " of " + peerId + " failed to open: " + failure.message);
        auto refused = terminalEvent("opened", id);
        refused["success"] = false;
        refused["message"] = failure.message;
        sendSessionEvent(sessionId, refused);
        return;
    }
    _terminals[{peerId, id}] = std::move(terminal);
    log("terminal " + std::to_string(id) + " of " + peerId + " opened");
}

std::shared_ptr<PeerTerminal> TerminalRegistry::attached(const std::string& sessionId, int id) {
    std::lock_guard lock(_mutex);
    for (const auto& [key, terminal] : _terminals)
        if (key.second == id && terminal->isAttachedTo(sessionId)) return terminal;
    throw CoreFailure("terminal_not_found", "No open terminal " + std::to_string(id));
}

void TerminalRegistry::close(const std::string& sessionId, int id) {
    std::vector<std::shared_ptr<PeerTerminal>> done;
    {
        std::lock_guard lock(_mutex);
        done = takeEnded();
        for (auto it = _terminals.begin(); it != _terminals.end(); ++it) {
            if (it->first.second == id && it->second->isAttachedTo(sessionId)) {
                done.push_back(std::move(it->second));
                _terminals.erase(it);
                break;
            }
        }
    }
    for (auto& terminal : done)
        terminal->stop(); // the shell's "closed" still reaches the session
}

void TerminalRegistry::closeSession(const std::string& sessionId) {
    std::vector<std::shared_ptr<PeerTerminal>> attached;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [key, terminal] : _terminals)
            if (terminal->isAttachedTo(sessionId)) attached.push_back(terminal);
    }
    std::map<std::string, bool> keeps; // by peer
    std::vector<std::shared_ptr<PeerTerminal>> done;
    for (auto& terminal : attached) {
        terminal->detach(); // the session is gone: no event for it any more
        auto [it, isNew] = keeps.try_emplace(terminal->peerId(), false);
        if (isNew) it->second = peersStore().option(terminal->peerId(), kPersistentOption) == "Y";
        if (it->second) {
            log("terminal " + std::to_string(terminal->id()) + " of " + terminal->peerId() + " kept running");
            continue;
        }
        std::lock_guard lock(_mutex);
        if (const auto found = _terminals.find({terminal->peerId(), terminal->id()});
            found != _terminals.end() && found->second == terminal)
            _terminals.erase(found);
        done.push_back(std::move(terminal));
    }
    for (auto& terminal : done)
        terminal->stop();
}

void TerminalRegistry::shutDown() {
    std::map<Key, std::shared_ptr<PeerTerminal>> all;
    {
        std::lock_guard lock(_mutex);
        _shutDown = true;
        all.swap(_terminals);
    }
    for (auto& [key, terminal] : all) {
        terminal->detach(); // nobody may be listening any more
        terminal->stop();
    }
}

TerminalRegistry& terminals() {
    // Never destroyed: a late call may still reach it. The terminals end with the process.
    static auto* instance = new TerminalRegistry;
    static AtExit ending{[] { instance->shutDown(); }};
    return *instance;
}

std::string livePeer(const std::string& sessionId) {
    const auto session = sessions().find(sessionId);
    if (!session || session->isClosed()) throw CoreFailure("session_not_found", "No session " + sessionId);
    return session->peer().id();
}

int terminalIdArg(const Args& args) {
    const auto id = argInt(args, 1);
    if (id < INT32_MIN || id > INT32_MAX) throw CoreFailure("invalid_argument", "Invalid terminal id");
    return int(id);
}

} // namespace

void registerTerminalOperations() {
    serveCall("session_open_terminal", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        const auto peerId = livePeer(sessionId);
        terminals().open(sessionId, peerId, terminalIdArg(args), terminalSize(argInt(args, 2), kDefaultRows),
                         terminalSize(argInt(args, 3), kDefaultColumns));
        return Json();
    });
    serveCall("session_send_terminal_input", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        livePeer(sessionId);
        terminals().attached(sessionId, terminalIdArg(args))->write(argText(args, 2));
        return Json();
    });
    serveCall("session_resize_terminal", [](const Args& args) {
        const auto sessionId = argText(args, 0);
        livePeer(sessionId);
        const auto rows = argInt(args, 2), columns = argInt(args, 3);
        if (rows < 1 || columns < 1) throw CoreFailure("invalid_argument", "Invalid terminal size");
        terminals()
            .attached(sessionId, terminalIdArg(args))
            ->resize(terminalSize(rows, kDefaultRows), terminalSize(columns, kDefaultColumns));
        return Json();
    });
    serveCall("session_close_terminal", [](const Args& args) {
        terminals().close(argText(args, 0), terminalIdArg(args));
        return Json();
    });
}

void closeSessionTerminals(const std::string& sessionId) {
    terminals().closeSession(sessionId);
}

} // namespace standin
