// Session start-up beside a desktop client people use today: the time from starting
// `kestrune --connect <peer>` to the peer's picture on the X server, against KRDC connecting over VNC
// to a local server on 127.0.0.1 that shows a desktop of its own. Started alternately, several times;
// the medians are printed. Needs an X server (DISPLAY), e.g. Xvfb, with nothing else on it. KRDC and
// the VNC server (Xvnc, else x11vnc with Xvfb) are looked up on PATH; where one is missing only
// Kestrune's time is printed.
// Usage: first_picture_bench [runs] (default 5)
//
// "The picture" is the first moment the screen holds a block of pure magenta: the stand-in's simulated
// peer paints colour bars with a magenta bar, and the VNC server's desktop is painted magenta whole.
// Both are read from the root window, so what counts is what the X server shows, whichever process
// or window maps it.
#include "own_x_server.h"
#include "program_runs.h"
#include <QFile>

#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(30);
constexpr const char* kPeer = "123456789"; // the stand-in's plain one-display peer
// Samples every 4th pixel of every 4th row: 1,250 samples are 20,000 pixels, a 1/8 bar of 640 x 250.
constexpr int kStep = 4;
constexpr int kEnoughSamples = 1250;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const auto candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// A child process in a process group of its own, so that whatever it starts goes with it.
class Child {
public:
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int failed = posix_spawn(&_pid, argv[0], &quiet, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&quiet);
        if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());
    }
    ~Child() {
        kill(-_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(-_pid, SIGKILL); // what did not end on TERM
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t _pid = 0;
};

class Display {
public:
    explicit Display(const std::string& name)
        : _connection(xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr)) {
        if (xcb_connection_has_error(_connection)) throw std::runtime_error("no X server " + name);
        _screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
    }
    ~Display() { xcb_disconnect(_connection); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    void paintRootMagenta() {
        const std::uint32_t pixel = 0xff00ff;
        xcb_change_window_attributes(_connection, _screen->root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(_connection, 0, _screen->root, 0, 0, 0, 0);
        xcb_flush(_connection);
    }

    // Whether the screen holds enough pure magenta to be the peer's picture.
    bool showsPicture() {
        auto* reply =
            xcb_get_image_reply(_connection,
                                xcb_get_image(_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, _screen->root, 0, 0,
                                              _screen->width_in_pixels, _screen->height_in_pixels, ~0u),
                                nullptr);
        if (!reply) return false;
        const auto* pixels = xcb_get_image_data(reply);
        const int width = _screen->width_in_pixels, height = _screen->height_in_pixels;
        const bool fourBytes = xcb_get_image_data_length(reply) >= width * height * 4;
        int samples = 0;
        for (int y = 0; fourBytes && y < height && samples < kEnoughSamples; y += kStep)
            for (int x = 0; x < width; x += kStep) {
                const auto* pixel =
                    pixels + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; // BGRX
                if (pixel[0] > 240 && pixel[1] < 16 && pixel[2] > 240) ++samples;
            }
        free(reply);
        return samples >= kEnoughSamples;
    }

private:
    xcb_connection_t* _connection;
    xcb_screen_t* _screen = nullptr;
};

// Milliseconds from starting `arguments` to its picture on the screen.
double firstPicture(Display& screen, const std::vector<std::string>& arguments) {
    if (screen.showsPicture())
        throw std::runtime_error("the screen already shows magenta before " + arguments.front());
    const auto started = Clock::now();
    Child child(arguments);
    while (Clock::now() - started < kTimeout) {
        if (screen.showsPicture()) return millisecondsSince(started);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error(arguments.front() + " showed no picture in 30 s");
}

bool portOpen(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(socket);
    return open;
}

// A port on 127.0.0.1 that nothing listens on now, as the system hands one out.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(socket);
    if (!bound) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// A VNC server on 127.0.0.1 showing a magenta desktop of its own X server: Xvnc, which is both,
// where it is installed (it answers a new client at once), else x11vnc reading an Xvfb (it polls
// the screen, and a client waits longer for its first picture there).
struct VncServer {
    struct Programs {
        std::string xvnc, xvfb, x11vnc;
        bool any() const { return !xvnc.empty() || (!xvfb.empty() && !x11vnc.empty()); }
    };

    explicit VncServer(const Programs& programs)
        : port(freePort()), name(programs.xvnc.empty() ? "x11vnc on Xvfb" : "Xvnc") {
        const auto text = [](const std::string& value) { return QString::fromStdString(value); };
        const bool started =
            programs.xvnc.empty()
                ? xserver.start(text(programs.xvfb), {u"-screen"_qs, u"0"_qs, u"1920x1080x24"_qs, u"-nolisten"_qs,
                                                      u"tcp"_qs, u"-noreset"_qs})
                : xserver.start(text(programs.xvnc),
                                {u"-geometry"_qs, u"1920x1080"_qs, u"-depth"_qs, u"24"_qs, u"-SecurityTypes"_qs,
                                 u"None"_qs, u"-localhost"_qs, u"-rfbport"_qs, QString::number(port),
                                 u"-nolisten"_qs, u"tcp"_qs, u"-noreset"_qs});
        if (!started) throw std::runtime_error("the VNC server's X server did not start");
        display = xserver.display().toStdString();
        for (auto waited = Clock::now(); !desktop;
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            try {
                desktop = std::make_unique<Display>(display);
            } catch (const std::runtime_error&) {
                if (Clock::now() - waited > kTimeout) throw;
            }
        }
        desktop->paintRootMagenta();
        if (programs.xvnc.empty())
            server = std::make_unique<Child>(std::vector<std::string>{
                programs.x11vnc, "-display", display, "-localhost", "-rfbport", std::to_string(port), "-nopw",
                "-forever", "-shared", "-quiet"});
        const auto waited = Clock::now();
        while (!portOpen(port)) {
            if (Clock::now() - waited > kTimeout) throw std::runtime_error("the VNC server did not listen");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int port;
    std::string name;
    OwnXServer xserver;
    std::string display;
    std::unique_ptr<Display> desktop; // keeps the painted root
    std::unique_ptr<Child> server;    // x11vnc only
};

} // namespace

int main(int argc, char** argv) {
    using program_runs::median;
    const int runs = program_runs::runsArgument(argc, argv, "first_picture_bench");
    if (runs == 0) return 2;
    const program_runs::ProgramHome home;
    QTemporaryDir config;
    // KRDC asks for each new host's settings unless told not to: the question is not part of its start-up.
    if (QFile settings(config.filePath(QStringLiteral("krdcrc"))); settings.open(QIODevice::WriteOnly))
        settings.write("[General]\nShowPreferencesForNewConnections=false\n");
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    const std::vector<std::string> kestrune{KESTRUNE_BINARY_DIR "/bundle/kestrune", "--connect", kPeer};
    const auto krdc = onPath("krdc");
    const VncServer::Programs servers{onPath("Xvnc"), onPath("Xvfb"), onPath("x11vnc")};
    try {
        Display screen("");
        std::unique_ptr<VncServer> vnc;
        if (!krdc.empty() && servers.any()) vnc = std::make_unique<VncServer>(servers);
        const std::vector<std::string> client{krdc, "vnc://127.0.0.1:" + std::to_string(vnc ? vnc->port : 0)};
        firstPicture(screen, kestrune); // warm the file cache for both
        if (vnc) firstPicture(screen, client);
        std::vector<double> ours, theirs;
        double worst = 0; // the greatest ratio of one round's two starts
        for (int run = 0; run < runs; ++run) {
            ours.push_back(firstPicture(screen, kestrune));
            if (vnc) {
                theirs.push_back(firstPicture(screen, client));
                worst = std::max(worst, ours.back() / theirs.back());
            }
            // Each round on the error stream: a worst round tells whose start was slow.
            std::fprintf(stderr, "round %d: %.0f ms%s\n", run + 1, ours.back(),
                         vnc ? (", KRDC " + std::to_string(int(theirs.back() + 0.5)) + " ms").c_str() : "");

        }
        if (vnc)
            std::printf("session start: first picture in %.0f ms, KRDC over VNC (%s) in %.0f ms: %.2fx "
                        "(median of %d; worst round %.2fx)\n",
                        median(ours), vnc->name.c_str(), median(theirs), median(ours) / median(theirs), runs, worst);
        else
            std::printf(
                "session start: first picture in %.0f ms (median of %d; KRDC, or Xvnc and x11vnc with Xvfb, not "
                "installed: no comparison)\n",
                median(ours), runs);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "first_picture_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
