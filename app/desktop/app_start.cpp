/*
 * Starts the program inside one window's engine. kestrune::main picks the session window,
 * connection manager, install page or main window from the launch arguments and detaches that
 * start's coroutine. Each coroutine awaits initEnv first, which brings up the platform layer, the
 * shared FFI model and the event handlers, then builds its content under a RefreshWrapper and
 * settles how its window appears. Where a start sets currentDesktopType, it does so before
 * initEnv, which reads it. The context or window may be destroyed during an await, so QPointer
 * guards are tested before they are used again.
 */
#include "desktop/app_start.h"

#include "common/screen_placement.h"
#include "common/widgets/window_border.h"

#include "common/connect_action.h"
#include "common/links.h"
#include "common/my_theme.h"
#include "desktop/app.h"
#include "desktop/cm_window.h"
#include "desktop/main_window_root.h"
#include "desktop/pages/desktop_server_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/session_screen.h"
#include "desktop/start_steps.h"
#include "desktop/uni_links.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "deep_links.h"
#include "detach.h"
#include "engine.h"
#include "font_configuration.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "multi_window.h"
#include "native/platform_brightness.h"
#include "qv_log.h"
#include "utils/main_window_call_handler.h"
#include "utils/multi_window_manager.h"
#include "window_context.h"
#include "window_ui.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The root goes into the window before `makeContent` builds in it: a widget made inside the styled
// window is styled once, while one moved into it later is styled again with all its children.
void setRoot(WindowContext* context, const HomeBuilder& makeContent) {
    awaitFontConfiguration(); // the content's first text lays out with it
    auto view = context->engine()->view();
    auto layout = qobject_cast<QVBoxLayout*>(view->layout());
    if (!layout) {
        // A widget holds one layout at a time and would not take the new one while another is
        // installed, so the old one goes first; deleting null does nothing.
        delete view->layout();
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto root = new RefreshWrapper(context, view);
    layout->addWidget(root);
    root->setChild(keepScale(makeContent(root)));
    // A root built while the window is on screen shows with it, not a turn later.
    if (view->isVisible()) root->show();
}

struct SessionKind {
    WindowType type;
    DesktopType desktopType;
    const char16_t* appType;
};
// Main and Unknown have no row, so a session start with either kind ends without building
// anything. A new session kind needs a row here as well as its enum member.
constexpr SessionKind kSessionKinds[] = {
    {WindowType::RemoteDesktop, DesktopType::remote, u"remote"},
    {WindowType::FileTransfer, DesktopType::fileTransfer, u"file transfer"},
    {WindowType::ViewCamera, DesktopType::viewCamera, u"view camera"},
    {WindowType::PortForward, DesktopType::portForward, u"port forward"},
    {WindowType::Terminal, DesktopType::terminal, u"terminal"},
};

// Session windows: "multi_window", the window id and the JSON argument map.
void startSessionWindow(WindowContext* context, const QStringList& arguments) {
    bool ok = false;
    // A missing id reads as an empty text, which fails the conversion like any other non-number.
    const int windowId = arguments.value(1).toInt(&ok);
    if (!ok) {
        qvLogError(u"Invalid window id: "_qs + logText(arguments.value(1)));
        return;
    }
    context->currentWindowId = windowId;
    context->stateGlobal().windowId = windowId;
    // Hidden early, before the content exists; runMultiWindow shows the bar again in compatible UI
    // mode.
    if (const auto controller = MultiWindowController::of(context->engine());
        controller && controller->window())
        controller->window()->setTitleBarVisible(false);

    const auto text = arguments.value(2);
    // Parsing without exceptions turns malformed text into a discarded value, which is no object,
    // so bad syntax and a wrong kind such as "[1]" share the error below. An empty text becomes an
    // empty object and passes that test.
    auto argument = text.isEmpty() ? nlohmann::ordered_json::object()
                                   : nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!argument.is_object()) {
        qvLogError(u"Invalid window arguments of window "_qs + QString::number(windowId));
        return;
    }
    const auto type = argument.value("type", nlohmann::ordered_json(-1));
    // Overwrites an id already in the map, so the screen sees the one from the command line.
    argument["windowId"] = windowId;
    // A "type" of 2 gives FileTransfer and the app type "file transfer". An absent or non-integer
    // type becomes -1, which maps to Unknown and matches no row.
    const auto windowType = windowTypeFromIndex(type.is_number_integer() ? type.get<int>() : -1);
    context->currentWindowType = windowType;
    for (const auto& kind : kSessionKinds) {
        if (kind.type != windowType) continue;
        context->currentDesktopType = kind.desktopType;
        // The map is moved into a by-value parameter, so the coroutine owns it after this function
        // returns.
        detach(runMultiWindow(context, std::move(argument), QString::fromUtf16(kind.appType)),
               u"runMultiWindow: "_qs);
        return;
    }
}

// A step whose failure must not keep the window from starting: logged, then the start goes on.
QCoro::Task<> logFailure(QCoro::Task<> step, QString prefix) {
    // Taking the task by value keeps it alive in this frame until it ends. Callers must still test
    // their guards afterwards, since the await may outlast the context.
    try {
        co_await std::move(step);
    } catch (...) {
        qvLogError(prefix + currentExceptionLogText());
    }
}

void setMainRoot(WindowContext* context) {
    setRoot(context, [context](QWidget* root) {
        return workaroundWindowBorder(context, root, [context](QWidget* parent) { return new App(context, parent); });
    });
}

bool hasInitialLink(WindowContext* context) {
    const auto links = DeepLinks::of(context->engine());
    return links && !links->initialLink().isEmpty();
}

// What the session windows and later starts ask of the main window: answered from the start, also
// while its home page is not built yet.
void installMainWindowServices(WindowContext* context) {
    // These callbacks capture the raw context, so they must not be called after it is gone.
    context->multiWindowManager().registerActiveWindowListener(
        [context] { return context->multiWindowManager().onActiveWindowChanged(); });
    MainWindowCallServices services;
    services.connect = [context](nlohmann::ordered_json arguments) {
        return connectMainDesktopFromCall(context, std::move(arguments));
    };
    services.refreshCurrentUser = [context] { start_steps::refreshCurrentUser(context); };
    installMainWindowCallHandler(context, std::move(services));
    context->registry().put(listenUniLinks(context, true), u"main_uni_links"_qs, true);
}

void onSoftwareUpdateFinished(WindowContext* context, const GlobalEvent& event) {
    // An event without a text "url" leaves the known update address as it was.
    if (const auto url = event.find("url"); url != event.end() && url->is_string())
        context->stateGlobal().updateUrl.set(QString::fromStdString(url->get<std::string>()));
}

} // namespace

QWidget* keepScale(QWidget* root) {
    // A builder may return null; an empty widget then stands in, so setRoot has a child to place.
    if (!root) root = new QWidget;
    // Point sizes follow the system's text scaling; pixel sizes do not.
    QFont font = root->font();
    font.setPixelSize(MyTheme::lightTheme().textTheme.bodyMedium.pixelSize);
    root->setFont(font);
    return root;
}

QStringList supportedLocales() {
    return {u"en-US"_qs, u"zh-CN"_qs, u"zh-TW"_qs, u"zh-SG"_qs, u"fr"_qs, u"de"_qs, u"it"_qs, u"ja"_qs,
            u"cs"_qs,    u"pl"_qs,    u"ko"_qs,    u"hu"_qs,    u"pt"_qs, u"ru"_qs, u"sk"_qs, u"id"_qs,
            u"da"_qs,    u"eo"_qs,    u"tr"_qs,    u"kz"_qs,    u"es"_qs, u"nl"_qs, u"nb"_qs, u"et"_qs,
            u"eu"_qs,    u"bg"_qs,    u"be"_qs,    u"vn"_qs,    u"uk"_qs, u"fa"_qs, u"ca"_qs, u"el"_qs,
            u"sv"_qs,    u"sq"_qs,    u"sr"_qs,    u"th"_qs,    u"sl"_qs, u"ro"_qs, u"lt"_qs, u"lv"_qs,
            u"ar"_qs,    u"he"_qs,    u"hr"_qs};
}

QString launchArgsForLog(const QStringList& arguments) {
    QStringList shown;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        shown.append(linkForLog(arguments[i]));
        // Skips the value after the flag so that it never reaches the log: "--password abc --cm"
        // is shown as "[--password, --cm]". A trailing flag without a value simply ends the loop.
        if (arguments[i] == u"--password") ++i;
    }
    return u"["_qs + shown.join(u", "_qs) + u"]"_qs;
}

void kestrune::main(WindowContext* context) {
    const auto arguments = context->engine()->entryArguments();
    qvLog(u"launch args: "_qs + launchArgsForLog(arguments));
    context->kBootArgs = arguments;

    // value(0) is empty when there are no arguments, so a plain launch falls through to the main
    // window. The session and connection-manager words count only in first place, whereas
    // "--install" is found at any position.
    if (arguments.value(0) == u"multi_window") {
        startSessionWindow(context, arguments);
    } else if (arguments.value(0) == u"--cm") {
        qvLog(u"--cm started"_qs);
        context->currentDesktopType = DesktopType::cm;
        detach(runConnectionManagerScreen(context), u"runConnectionManagerScreen: "_qs);
    } else if (arguments.contains(u"--install"_qs)) {
        detach(runInstallPage(context), u"runInstallPage: "_qs);
    } else {
        // Must be set before runMainApp, because registerEventHandler skips its handlers for this
        // type.
        context->currentDesktopType = DesktopType::main;
        // The tab host decides what closing the main window means.
        if (auto window = MainWindowManager::of(context->engine())) window->setPreventClose(true);
        detach(runMainApp(context), u"runMainApp: "_qs);
    }
}

QCoro::Task<> initEnv(WindowContext* context, QString appType) {
    QPointer<WindowContext> guard = context;
    co_await context->platformFFI().init(appType);
    if (!guard) co_return;
    // initGlobalFFI awaits nothing itself, so the guard test above still covers it and the handler
    // registration after it.
    co_await initGlobalFFI(context);
    registerEventHandler(context);
    co_await start_steps::updateSystemWindowTheme(context);
}

QCoro::Task<> initGlobalFFI(WindowContext* context) {
    qvLog(u"_globalFFI init"_qs);
    auto ffi = std::make_unique<FFI>(context);
    qvLog(u"_globalFFI init end"_qs);
    context->registry().put(std::move(ffi), {}, true);
    co_return;
}

void registerEventHandler(WindowContext* context) {
    // The main window takes no theme or language events here; runMainApp connects it to the
    // system's brightness instead.
    if (context->currentDesktopType == DesktopType::main) return;
    auto& ffi = context->platformFFI();
    ffi.registerEventHandler(u"theme"_qs, u"theme"_qs, [context](GlobalEvent event) {
        return MyTheme::onThemeEvent(context, std::move(event));
    });
    ffi.registerEventHandler(u"language"_qs, u"language"_qs,
                             [context](GlobalEvent) { return reloadAllWindows(context); });
}

void runApp(WindowContext* context, const QString& title, const HomeBuilder& makeHome, ThemeMode themeMode) {
    // Set before the content is built, so widgets that read the mode during construction already
    // find the right one.
    context->themeMode().set(themeMode);
    setRoot(context, makeHome);
    // The application's own title, as the task switcher would show it; the window keeps the title
    // its host or the window manager gave it.
    context->globalKey()->setWindowTitle(title);
}

WindowOptions getHiddenTitleBarWindowOptions(WindowContext* context, std::optional<QSize> size, bool center,
                                             std::optional<bool> alwaysOnTop) {
    WindowOptions options;
    options.size = size;
    options.center = center;
    options.alwaysOnTop = alwaysOnTop;
    options.backgroundColor = Qt::transparent;
    // Compatible UI mode keeps the normal title bar; otherwise the content has to supply its own.
    options.titleBarStyle = context->kUseCompatibleUiMode() ? TitleBarStyle::normal : TitleBarStyle::hidden;
    return options;
}

void checkUpdate(WindowContext* context) {
    auto& ffi = context->platformFFI();
    // Custom clients leave before the handler and the timer, so they neither ask for an update nor
    // listen for one.
    if (ffi.bind().isCustomClient()) return;
    const auto name = u"check_software_update_finish"_qs;
    // Registered before the request is scheduled, so the finish event cannot arrive without a
    // listener.
    ffi.registerEventHandler(name, name,
                             [context](const GlobalEvent& event) { onSoftwareUpdateFinished(context, event); });
    // With `context` as the receiver, the timer is dropped if the context is destroyed during the
    // delay.
    QTimer::singleShot(kCheckUpdateDelay, context, [context] {
        detach(context->core().mainGetSoftwareUpdateUrl(), u"checkUpdate: "_qs);
    });
}

QCoro::Task<> runMainApp(WindowContext* context) {
    QPointer<WindowContext> guard = context;
    co_await initEnv(context, u"main"_qs);
    if (!guard) co_return;
    // The main window follows the system's brightness and tells the other windows.
    QObject::connect(&context->ui()->platformBrightness(), &PlatformBrightness::changed, context, [context] {
        detach(MyTheme::onPlatformBrightnessChanged(context), u"onPlatformBrightnessChanged: "_qs);
    });
    // A failed update check is logged and must not stop the main window from starting.
    try {
        checkUpdate(context);
    } catch (...) {
        qvLogError(u"checkUpdate: "_qs + currentExceptionLogText());
    }
    co_await logFailure(context->core().mainCheckConnectStatus(),
                        u"main_check_connect_status: "_qs);
    if (!guard) co_return;
    start_steps::startService(context);
    co_await logFailure(start_steps::loadAddressBookCaches(context), u"loadCache: "_qs);
    if (!guard) co_return;
    start_steps::refreshCurrentUser(context);

    context->themeMode().set(start_steps::currentThemeMode(context));
    // Installed before the root is created and before the first window await, so calls from
    // session windows find their handlers however late the home page is built.
    installMainWindowServices(context);
    QPointer<MainWindowManager> window = MainWindowManager::of(context->engine());
    auto* root = new MainWindowRoot(window ? window->widget() : nullptr, [context] { setMainRoot(context); }, context);
    // A start that may hand over to a session window decides once it knows whether it did.
    if (!window || (context->kBootArgs.isEmpty() && !hasInitialLink(context))) root->buildNow();
    // Without a window manager there is nothing to place or show; the root was already built
    // above.
    if (!window) co_return;
    bool alwaysOnTop = false;
    try {
        alwaysOnTop =
            context->core().mainGetBuildinOption(u"main-window-always-on-top"_qs) == u"Y";
    } catch (...) {
        qvLogError(u"main-window-always-on-top: "_qs + currentExceptionLogText());
    }
    // Size stays unset and centring off, since the saved frame is restored next.
    co_await window->waitUntilReadyToShow(getHiddenTitleBarWindowOptions(context, {}, false, alwaysOnTop));
    if (!guard || !window) co_return;

    // The frame is restored while the start has not yet shown the window, so it appears in its
    // place rather than jumping there.
    co_await logFailure(start_steps::restoreWindowPosition(context, WindowType::Main, std::nullopt),
                        u"restoreWindowPosition: "_qs);
    if (!guard || !window) co_return;
    bool handled = co_await initUniLinks(context);
    if (!guard || !window) co_return;
    qvLog(u"handled by uni links: "_qs + (handled ? u"true"_qs : u"false"_qs));
    // The boot arguments are tried only if initUniLinks handled nothing. A throw here leaves
    // `handled` false, so the main window is shown as in a plain start.
    if (!handled) {
        try {
            UriLinkSource source;
            source.cmdArgs = context->kBootArgs;
            handled = handleUriLink(context, source);
        } catch (...) {
            qvLogError(u"handleUriLink: "_qs + currentExceptionLogText());
        }
    }
    // When a link was handled, the main window stays hidden and its home page is put off, leaving
    // the first moments to the session window.
    if (handled) {
        root->buildLater(kHomePageAfterSessionDelay);
        window->hide();
    } else {
        root->buildNow();
        window->show();
        window->focus();
        // The main window is registered under id 0.
        detach(context->multiWindowManager().registerActiveWindow(0), u"registerActiveWindow: "_qs);
    }
    // Runs for the hidden window too, so it is opaque and titled when something shows it later.
    window->setOpacity(1.0);
    window->setTitle(getWindowName(context));
    try {
        // If the edition query throws, the window keeps its current resizability.
        setResizable(context, !context->core().isIncomingOnly());
    } catch (...) {
        qvLogError(u"is_incoming_only: "_qs + currentExceptionLogText());
    }
}

QCoro::Task<> runMultiWindow(WindowContext* context, nlohmann::ordered_json argument, QString appType) {
    QPointer<WindowContext> guard = context;
    co_await initEnv(context, appType);
    if (!guard) co_return;
    const auto controller = MultiWindowController::of(context->engine());
    QPointer<TopLevelWindow> window = controller ? controller->window() : nullptr;
    if (!window) co_return;
    const auto title = getWindowName(context);
    window->setPreventClose(true);

    // Both optionals are dereferenced unchecked; startSessionWindow fills them before it calls
    // this.
    const auto windowId = *context->currentWindowId;
    const auto type = *context->currentWindowType;
    // A remote-desktop or camera window that comes with "screen_rect" skips the saved frame, which
    // would otherwise override the requested place. For a file-transfer window the key has no
    // effect and the frame is restored.
    const bool restoresFrame = !((type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) &&
                                 argument.contains("screen_rect"));
    QString peerId;
    std::optional<int> display;
    if (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) {
        start_steps::loadDraggablePositions(context);
        // The peer id and display must be read here, because the builder below moves `argument`
        // away. Values of another kind are ignored, leaving the restore without a peer or display.
        if (const auto id = argument.find("id"); id != argument.end() && id->is_string())
            peerId = QString::fromStdString(id->get<std::string>());
        if (const auto d = argument.find("display"); d != argument.end() && d->is_number_integer())
            display = d->get<int>();
    }
    QWidget* screen = nullptr;
    // The builder runs before runApp returns, so capturing the locals by reference is valid and
    // `screen` is set by the next line.
    runApp(
        context, title,
        [context, type, &argument, &screen](QWidget* parent) {
            return screen = createSessionScreen(context, type, std::move(argument), parent);
        },
        start_steps::currentThemeMode(context));
    // When no screen was created, the start ends here without showing the window.
    if (!screen) co_return;
    if (context->kUseCompatibleUiMode()) window->setTitleBarVisible(true);
    // Restored before show, so the window does not appear at its default place first. A failure is
    // logged and the window still opens.
    if (restoresFrame) {
        co_await logFailure(start_steps::restoreWindowPosition(context, type, windowId, peerId, display),
                            u"restoreWindowPosition: "_qs);
        if (!guard || !window) co_return;
    }
    window->show();
    // Without a window manager nothing else gives a new window the keyboard.
    window->focus();
}

QCoro::Task<> runConnectionManagerScreen(WindowContext* context) {
    QPointer<WindowContext> guard = context;
    co_await initEnv(context, u"cm"_qs);
    if (!guard) co_return;
    runApp(
        context, QString(), [context](QWidget* parent) { return new DesktopServerPage(context, parent); },
        start_steps::currentThemeMode(context));
    // The content is already built at this point; the answer only decides between hiding and
    // showing it.
    const auto hideCm = co_await context->core().cmGetConfig(u"hide_cm"_qs);
    // Anything but the exact text "true", including an empty answer, shows the window.
    const bool hide = hideCm == u"true";
    if (!guard) co_return;
    // Recorded before the window is hidden or shown, so code that reads the setting during that
    // step finds the new value.
    start_steps::setCmHideWindow(context, hide);
    if (hide)
        co_await hideCmWindow(context, true);
    else
        co_await showCmWindow(context, true);
    if (!guard) co_return;
    setResizable(context, false);
    context->registry().put(listenUniLinks(context, false), u"cm_uni_links"_qs, true);
}

QCoro::Task<> runInstallPage(WindowContext* context) {
    QPointer<WindowContext> guard = context;
    co_await initEnv(context, u"main"_qs);
    if (!guard) co_return;
    // One tab; its title bar moves, minimises and closes the window.
    auto& tabs = registerDesktopTabController(context, DesktopTabType::install);
    tabs.add(TabInfo{.key = u"install"_qs, .label = u"install"_qs, .closable = false, .page = new InstallPage(context)});
    runApp(
        context, QString(), [context, &tabs](QWidget* parent) { return new DesktopTab(context, &tabs, {}, parent); },
        start_steps::currentThemeMode(context));
    QPointer<MainWindowManager> window = MainWindowManager::of(context->engine());
    if (!window) co_return;
    // Unlike the main window, this one has a fixed starting size of 800 by 600 and is centred,
    // with no saved frame.
    co_await window->waitUntilReadyToShow(getHiddenTitleBarWindowOptions(context, QSize(800, 600), true));
    // Testing the window alone is enough, as the context is not used after this point.
    if (!window) co_return;
    window->show();
    window->focus();
    window->setOpacity(1.0);
    window->center();
}
