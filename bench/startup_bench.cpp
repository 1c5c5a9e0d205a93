// Start-up: the time from starting the program to its main window being viewable on the X server
// and to its first picture in it, the processor time it used until each (all its threads, those
// that ended before included; on a shared machine this moves less than the wall time), and its
// resident memory once shown, against a bare Qt window built in the same tree and against a
// comparable one (comparable_window.cpp: what the home page shows, without logic or core). Each is
// started several times, alternating; the medians are printed, with the least and greatest sample. Needs an
// X server (DISPLAY) with the DAMAGE extension, e.g. Xvfb. Usage: startup_bench [runs] [program…]
// (runs: default 5; more on a loaded machine). The support edition (build/bundle-support) joins the
// same rotation and is also printed against the full edition. Each further program (the kestrune of
// a copy of build/bundle holding another build) joins the rotation too and is printed against the
// same baselines, so that two builds are compared in one run.
// "Viewable" is the map of the window with the expected title: any other window the program maps
// first (a stray widget shown before it has a parent) must not count as its main window. "Painted" is
// the first drawing into that window the server reports (Qt windows have no background the server
// would paint on its own).
#include "program_runs.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(20);
// Start-up work that follows the first map (first paint, the core's first answers) before memory is read.
constexpr auto kSettle = std::chrono::milliseconds(1500);

struct Sample {
    double milliseconds = 0;
    double cpuMilliseconds = 0;
    double paintedMilliseconds = 0;
    double paintedCpuMilliseconds = 0;
    double residentMegabytes = 0;
};

// The DAMAGE extension, spoken directly (its client library is not installed everywhere xcb is).
xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr std::uint8_t kDamageQueryVersion = 0;
constexpr std::uint8_t kDamageCreate = 1;
constexpr std::uint8_t kDamageReportNonEmpty = 3;

// Sends a request of the DAMAGE extension whose body after the 4-byte header is `words`.
unsigned sendDamageRequest(xcb_connection_t* connection, std::uint8_t minor, std::vector<std::uint32_t> words,
                           bool hasReply) {
    std::vector<std::uint32_t> body(words.size() + 1);
    std::copy(words.begin(), words.end(), body.begin() + 1);
    iovec parts[3];
    parts[2].iov_base = body.data();
    parts[2].iov_len = body.size() * sizeof(std::uint32_t);
    xcb_protocol_request_t request{1, &damageExtension, minor, std::uint8_t(hasReply ? 0 : 1)};
    return xcb_send_request(connection, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &request);
}

// Watches the root window for top-level windows being mapped.
class MapWatcher {
public:
    MapWatcher() : _connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(_connection)) throw std::runtime_error("no X server (DISPLAY)");
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(_connection, _root, XCB_CW_EVENT_MASK, &mask);
        _pidAtom = atom("_NET_WM_PID");
        _nameAtom = atom("_NET_WM_NAME");
        _utf8Atom = atom("UTF8_STRING");
        const auto* damage = xcb_get_extension_data(_connection, &damageExtension);
        if (!damage || !damage->present) throw std::runtime_error("the X server has no DAMAGE extension");
        _damageNotify = damage->first_event;
        free(xcb_wait_for_reply(_connection,
                                sendDamageRequest(_connection, kDamageQueryVersion, {1, 1}, true), nullptr));
    }
    ~MapWatcher() { xcb_disconnect(_connection); }

    // Waits until a window of `pid` titled `title` is mapped (then calls `onMapped`), then until it is
    // first drawn into; the time of each, none on timeout.
    std::optional<std::pair<Clock::time_point, Clock::time_point>>
    waitForWindowOf(pid_t pid, const std::string& title, Clock::time_point deadline,
                    const std::function<void()>& onMapped) {
        std::optional<xcb_window_t> shown;
        Clock::time_point mapped;
        std::set<xcb_window_t> drawn;
        while (Clock::now() < deadline) {
            while (auto* event = xcb_poll_for_event(_connection)) {
                const auto type = event->response_type & 0x7f;
                std::optional<xcb_window_t> created, map, damaged;
                if (type == XCB_CREATE_NOTIFY)
                    created = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
                else if (type == XCB_MAP_NOTIFY)
                    map = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                else if (type == _damageNotify)
                    std::memcpy(&damaged.emplace(), reinterpret_cast<const char*>(event) + 4, sizeof(xcb_window_t));
                free(event);
                // Every new top-level window reports its first drawing from then on.
                if (created) {
                    sendDamageRequest(_connection, kDamageCreate,
                                      {xcb_generate_id(_connection), *created, kDamageReportNonEmpty}, false);
                    xcb_flush(_connection);
                }
                if (damaged) drawn.insert(*damaged);
                if (map && !shown && pidOf(*map) == pid && titleOf(*map) == title) {
                    shown = *map;
                    mapped = Clock::now();
                    onMapped();
                }
                if (shown && drawn.contains(*shown)) return std::pair{mapped, Clock::now()};
            }
            pollfd descriptor{xcb_get_file_descriptor(_connection), POLLIN, 0};
            poll(&descriptor, 1, 5);
        }
        return std::nullopt;
    }

private:
    std::string titleOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            _connection, xcb_get_property(_connection, 0, window, _nameAtom, _utf8Atom, 0, 256), nullptr);
        std::string title;
        if (reply)
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        free(reply);
        return title;
    }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            _connection, xcb_intern_atom(_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const auto result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    std::optional<pid_t> pidOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            _connection, xcb_get_property(_connection, 0, window, _pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<pid_t> pid;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    xcb_connection_t* _connection;
    xcb_window_t _root = 0;
    xcb_atom_t _pidAtom = XCB_NONE;
    xcb_atom_t _nameAtom = XCB_NONE;
    xcb_atom_t _utf8Atom = XCB_NONE;
    std::uint8_t _damageNotify = 0;
};

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The processor time all threads of `pid` have run so far, those that already ended included: a
// thread that did its work and ended before the window was painted still counts.
double cpuMilliseconds(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        throw std::runtime_error("cannot read the processor time of process " + std::to_string(pid));
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

struct Program {
    std::string path;
    std::string title; // of its main window
};

Sample startOnce(MapWatcher& watcher, const Program& program) {
    char* arguments[] = {const_cast<char*>(program.path.c_str()), nullptr};
    // The program's log stays out of the figures this benchmark prints.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const auto started = Clock::now();
    const int failed = posix_spawn(&pid, program.path.c_str(), &quiet, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) throw std::runtime_error("cannot start " + program.path);
    Sample sample;
    const auto shown = watcher.waitForWindowOf(pid, program.title, started + kTimeout,
                                               [&sample, pid] { sample.cpuMilliseconds = cpuMilliseconds(pid); });
    if (shown) {
        const auto [viewable, painted] = *shown;
        sample.milliseconds = std::chrono::duration<double, std::milli>(viewable - started).count();
        sample.paintedMilliseconds = std::chrono::duration<double, std::milli>(painted - started).count();
        sample.paintedCpuMilliseconds = cpuMilliseconds(pid);
        std::this_thread::sleep_for(kSettle);
        sample.residentMegabytes = residentMegabytes(pid);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!shown) throw std::runtime_error(program.path + " showed no window titled " + program.title);
    return sample;
}

} // namespace

namespace {

struct Figures {
    std::string name;
    std::vector<Sample> samples;

    program_runs::Spread of(double Sample::* field) const {
        std::vector<double> values;
        for (const auto& sample : samples) values.push_back(sample.*field);
        return program_runs::spread(std::move(values));
    }
};

// "<median> <unit> (<least>-<greatest>)".
std::string shown(const program_runs::Spread& spread, const char* unit, const char* format) {
    char text[96];
    const std::string pattern = std::string(format) + " %s (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, pattern.c_str(), spread.median, unit, spread.least, spread.greatest);
    return text;
}

// Each figure of `program` against the bare window and against the comparable one.
void printAgainstBaselines(const Figures& program, const Figures& bare, const Figures& comparable, int runs) {
    const auto line = [&](const char* what, double Sample::* field, const char* unit, const char* format) {
        const auto figure = program.of(field);
        const auto baseline = bare.of(field);
        const auto like = comparable.of(field);
        std::printf("%s: %s, a bare Qt window %s: %.2fx, a comparable window %s: %.2fx\n", what,
                    shown(figure, unit, format).c_str(), shown(baseline, unit, format).c_str(),
                    figure.median / baseline.median, shown(like, unit, format).c_str(), figure.median / like.median);
    };
    std::printf("%s, median of %d (least-greatest):\n", program.name.c_str(), runs);
    line("main window viewable", &Sample::milliseconds, "ms", "%.0f");
    line("processor time until viewable", &Sample::cpuMilliseconds, "ms", "%.0f");
    line("main window painted", &Sample::paintedMilliseconds, "ms", "%.0f");
    line("processor time until painted", &Sample::paintedCpuMilliseconds, "ms", "%.0f");
    line("resident memory once shown", &Sample::residentMegabytes, "MB", "%.1f");
}

// The support edition's figures against the full edition's, measured in the same rotation.
void printAgainstFullEdition(const Figures& support, const Figures& full) {
    const auto ratio = [&](double Sample::*field) {
        return support.of(field).median / full.of(field).median;
    };
    std::printf("support edition against the full edition: processor time until painted %.2fx, main window "
                "painted %.2fx, resident memory %.2fx\n",
                ratio(&Sample::paintedCpuMilliseconds), ratio(&Sample::paintedMilliseconds),
                ratio(&Sample::residentMegabytes));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = program_runs::runsArgument(argc, argv, "startup_bench");
    if (runs == 0) return 2;
    const program_runs::ProgramHome home;
    const Program bare{KESTRUNE_BINARY_DIR "/bench/bare_window", "Bare window"};
    const Program comparable{KESTRUNE_BINARY_DIR "/bench/comparable_window", "Comparable window"};
    std::vector<Program> programs{{KESTRUNE_BINARY_DIR "/bundle/kestrune", "Kestrune"},
                                  {KESTRUNE_BINARY_DIR "/bundle-support/kestrune", "Kestrune"}};
    for (int i = 2; i < argc; ++i) programs.push_back({argv[i], "Kestrune"});
    try {
        MapWatcher watcher;
        startOnce(watcher, bare); // warm the file cache for all
        startOnce(watcher, comparable);
        for (const auto& program : programs) startOnce(watcher, program);
        Figures bareFigures{bare.path, {}};
        Figures comparableFigures{comparable.path, {}};
        std::vector<Figures> figures;
        for (const auto& program : programs) figures.push_back({program.path, {}});
        for (int run = 0; run < runs; ++run) {
            bareFigures.samples.push_back(startOnce(watcher, bare));
            comparableFigures.samples.push_back(startOnce(watcher, comparable));
            for (std::size_t i = 0; i < programs.size(); ++i)
                figures[i].samples.push_back(startOnce(watcher, programs[i]));
        }
        for (const auto& program : figures) printAgainstBaselines(program, bareFigures, comparableFigures, runs);
        printAgainstFullEdition(figures[1], figures[0]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "startup_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
