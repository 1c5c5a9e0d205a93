#include "linux_runner_native.h"

#include "font_configuration.h"
#include "host_window.h"
#include "log_redaction.h"
#include "pending_work.h"
#include "qv_log.h"
#include "session_bus_ahead.h"
#include "single_instance.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <dlfcn.h>
#include <limits>

namespace {
QString fromUtf16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList toQStringList(const Arguments& arguments) {
    QStringList list;
    for (const auto& argument : arguments)
        list.append(QString::fromStdString(argument));
    return list;
}

int64_t squaredDistance(const QRect& screen, const QRect& rectangle) {
    const auto dx = std::max<int64_t>(
        {0, int64_t(screen.left()) - rectangle.right(), int64_t(rectangle.left()) - screen.right()});
    const auto dy = std::max<int64_t>(
        {0, int64_t(screen.top()) - rectangle.bottom(), int64_t(rectangle.top()) - screen.bottom()});
    return dx * dx + dy * dy;
}

int clampToInt(uint32_t value) {
    return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}
} // namespace

LinuxRunnerNative::LinuxRunnerNative(int& argc, char** argv) : _argc(argc), _argv(argv) {
    giveUpAbsentSessionBus(); // no thread runs yet
}

LinuxRunnerNative::~LinuxRunnerNative() {
    _window.reset();
    _singleInstance.reset();
    _runningInstance.close();
    finishPendingWork(); // before the application object goes
}

std::filesystem::path LinuxRunnerNative::programFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

bool LinuxRunnerNative::loadCoreLibrary(const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    // Lazy and local: binding every import of the core and its libraries up front, and adding them
    // to the global scope every later lookup walks, costs the start-up more than it buys. The exports
    // are taken by dlsym from this handle.
    _core = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    return _core != nullptr;
}

void* LinuxRunnerNative::findCoreExport(const char* name) {
    return _core ? dlsym(_core, name) : nullptr;
}

Arguments LinuxRunnerNative::collectArguments() {
    Arguments arguments;
    for (int i = 1; i < _argc; ++i) {
        std::string_view argument = _argv[i] ? _argv[i] : "";
        arguments.emplace_back(isValidUtf8(argument) ? argument : std::string_view());
    }
    return arguments;
}

void LinuxRunnerNative::writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void LinuxRunnerNative::ensureApplication() {
    if (_application) return;
    _application = std::make_unique<QApplication>(_argc, _argv);
    // While the host window, the engine and the home page's logic are made, which need no font; the
    // page's first text waits for it. Beside Qt's own start both would map and fault pages under the
    // one address-space lock, and the display's connection would come later by what the read saves.
    readFontConfigurationAhead();
    connectSessionBusAhead();
    // The host window ends the program when it is destroyed; hiding it does not.
    QApplication::setQuitOnLastWindowClosed(false);
}

bool LinuxRunnerNative::findRunningInstance(const std::u16string& appName) {
    ensureApplication();
    _runningInstance = SingleInstance::connectTo(fromUtf16(appName));
    return bool(_runningInstance);
}

void LinuxRunnerNative::showRunningInstance() {
    if (_runningInstance) SingleInstance::sendShow(_runningInstance);
}

void LinuxRunnerNative::handOffToRunningInstance(const Arguments& commandLine) {
    if (_runningInstance) SingleInstance::sendCommandLine(_runningInstance, toQStringList(commandLine));
}

std::optional<WorkArea> LinuxRunnerNative::monitorWorkAreaNear(const Placement& rectangle) {
    ensureApplication();
    const QRect wanted(clampToInt(rectangle.x), clampToInt(rectangle.y), clampToInt(rectangle.width),
                       clampToInt(rectangle.height));
    QScreen* nearest = QGuiApplication::primaryScreen();
    int64_t best = std::numeric_limits<int64_t>::max();
    for (auto screen : QGuiApplication::screens()) {
        if (const auto distance = squaredDistance(screen->geometry(), wanted); distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    if (!nearest) return std::nullopt;
    const auto area = nearest->availableGeometry();
    return WorkArea{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

bool LinuxRunnerNative::createHostWindow(const EngineProject& project, const std::u16string& title,
                                         const Placement& placement, bool showOnTaskbar) {
    ensureApplication();
    _window = std::make_unique<HostWindow>(project);
    if (!_window->createNativeWindow(fromUtf16(title), placement, showOnTaskbar)) return false;
    _singleInstance = std::make_unique<SingleInstance>();
    auto window = _window.get();
    QObject::connect(_singleInstance.get(), &SingleInstance::showRequested, window,
                     &HostWindow::showFromOtherInstance);
    QObject::connect(_singleInstance.get(), &SingleInstance::linkReceived, window,
                     [window](const QString& link, const QStringList& commandLine) {
                         qvLog(u"Command line from another start: "_qs + argumentsForLog(commandLine));
                         emit window->linkReceived(link, commandLine);
                     });
    _singleInstance->listen(fromUtf16(title));
    return true;
}

void LinuxRunnerNative::runMessageLoop() {
    _window->setExitOnClose(true);
    QApplication::exec();
}
