// Renders every window, page, menu and dialog of the product offscreen to PNG, in both themes at
// 100 % and 150 %, into <folder>/100/<section> and <folder>/150/<section>, with <folder>/index.html to look at them side
// by side. Runs on the stand-in core of the build. Each section runs in a process of its own (its own
// stand-in home, its own scale). Usage: all-shots <folder> [section…]
//
// Sections: "app" (home, every settings page, the title bars, a session with each toolbar menu and
// submenu open), "cm" (the connection manager with clients), "overlays" (the shared dialogs and
// controls), and the other shot tools (address book, file transfer, install and update, login, peer
// tabs, tunnels, session dialogs, settings dialogs, terminal).
#include "common/my_theme.h"
#include "common/widgets/chat_input.h"
#include "common/widgets/chat_page.h"
#include "common/widgets/custom_password.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/svg_icon.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "desktop/pages/desktop_server_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/combo_box.h"
#include "desktop/widgets/desktop_tab_bar.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/menu_button.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_drop_down.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/chat_model.h"
#include "models/desktop_tab_controller.h"
#include "models/model.h"
#include "models/server_model.h"
#include "multi_window.h"
#include "shot_sections.h"
#include "shot_support.h"
#include "utils/multi_window_manager.h"
#include "window_ui.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The entry point of the application module. AppWindow calls it for the main window and hands it
// to the host for the session windows.
extern "C" int kestrune_app_main(Engine* engine);

namespace {

// Keeps the event loop running while it waits, so the awaited thing can happen. On a timeout it
// names what is missing and returns false; the caller decides whether that ends the section or
// only skips a picture.
bool waitFor(const std::function<bool()>& done, const char* what, int ms = 20000) {
    if (QTest::qWaitFor(done, ms)) return true;
    std::fprintf(stderr, "no %s\n", what);
    return false;
}

// The part of the file name that stands for a settings page, as in "settings-security-…" for
// SettingsTabKey::safety. A key without a case of its own becomes "other", so two such keys would
// write the same file.
QString settingsName(SettingsTabKey key) {
    switch (key) {
    case SettingsTabKey::general: return u"general"_qs;
    case SettingsTabKey::safety: return u"security"_qs;
    case SettingsTabKey::network: return u"network"_qs;
    case SettingsTabKey::display: return u"display"_qs;
    case SettingsTabKey::account: return u"account"_qs;
    case SettingsTabKey::printer: return u"printer"_qs;
    case SettingsTabKey::about: return u"about"_qs;
    }
    return u"other"_qs;
}

// Popups can lie on top of each other and Qt names only the uppermost, so this closes one after
// another until none is left. The short wait lets the closing take effect before the next picture.
void closePopups() {
    while (auto* popup = QApplication::activePopupWidget())
        popup->close();
    QTest::qWait(100);
}

// The application module in a main window of its own (with `arguments`: "--cm" for the connection
// manager), with the multi-window layer that opens session windows.
struct AppWindow {
    // Members are built in the order they are declared, not in the order of this list: the screens
    // first, then the widget and the engine, then the manager and the host that need them.
    explicit AppWindow(const QStringList& arguments)
        : screens(std::make_shared<SystemScreens>()), engine(arguments), manager(new MainWindowManager(&widget, screens)),
          host(screens) {
        // The plugin, the host and the view are in place before the application starts, so it
        // finds them when it builds its window. That is why kestrune_app_main() is the last call.
        engine.registerPlugin(QString::fromLatin1(MainWindowManager::kPluginName), manager);
        host.registerMainWindow(&engine, manager);
        host.setAppMain(kestrune_app_main);
        (new QVBoxLayout(&widget))->addWidget(engine.view());
        kestrune_app_main(&engine);
    }
    WindowContext* context() { return WindowContext::of(&engine); }

    // The order of these members counts. On destruction the host goes first, then the engine, and
    // the widget and the screens they work with last.
    std::shared_ptr<SystemScreens> screens;
    QWidget widget;
    Engine engine;
    MainWindowManager* manager;
    MultiWindowHost host;
};

// --- app: home, settings, title bars, a session with its toolbar menus ---

void shootToolbarMenus(QWidget* window, RemotePage* page, const QDir& out, const QString& theme) {
    auto* toolbar = page->findChild<RemoteToolbar*>();
    // A session without a toolbar only costs its menu pictures: the function returns without an
    // error and appShots() goes on with the tabs.
    if (!toolbar || !waitFor([toolbar] { return toolbar->isShown(); }, "session toolbar")) return;
    shots::saveWithPopups(window, out, u"session-toolbar"_qs, theme, 800);
    const std::pair<ToolbarMenu, QString> menus[] = {{ToolbarMenu::control, u"control"_qs},
                                                     {ToolbarMenu::display, u"display"_qs},
                                                     {ToolbarMenu::keyboard, u"keyboard"_qs},
                                                     {ToolbarMenu::chat, u"chat"_qs}};
    for (const auto& [menu, name] : menus) {
        auto* button = qobject_cast<QAbstractButton*>(toolbar->menuButton(menu));
        // A menu the session does not offer has no visible button and is passed over.
        if (!button || !button->isVisible()) continue;
        button->click();
        // Guarded, because each shot runs the event loop, in which the drop-down may be deleted.
        // The pointer is then null instead of dangling.
        QPointer<ToolbarDropDown> dropDown;
        if (!waitFor([button, &dropDown] {
                // Only direct children count, so a drop-down nested deeper is not taken for the
                // menu itself. Closed ones may still hang on the button, hence the checks for open
                // and visible.
                for (auto* found : button->findChildren<ToolbarDropDown*>(Qt::FindDirectChildrenOnly))
                    if (found->isOpen() && found->route()->isVisible()) dropDown = found;
                return bool(dropDown);
            }, "toolbar menu"))
            continue;
        shots::saveWithPopups(window, out, u"session-menu-"_qs + name, theme);
        // Counts the submenus alone, not the rows: if the second and fourth rows open submenus,
        // the files end in "sub1" and "sub2".
        int submenu = 0;
        for (auto* row : dropDown->route()->findChildren<ToolbarMenuRow*>()) {
            // The drop-down is tested before the row is touched, since the row was found under its
            // route and the last shot may have ended both.
            if (!dropDown || row->item().kind != ToolbarMenuItem::Kind::submenu) continue;
            dropDown->openSubmenu(row->item(), row);
            // Opening the submenu from code moves no pointer, so the row is marked by hand as it
            // would be under the mouse.
            row->setHighlighted(true);
            shots::saveWithPopups(window, out, u"session-menu-%1-sub%2"_qs.arg(name).arg(++submenu), theme);
        }
        if (dropDown) dropDown->close();
        closePopups();
    }
}

// Goes from the main window to its settings and then to eight sessions in one window. Only a
// missing main or session window makes it fail; a missing page, tab or menu is reported and its
// pictures are left out.
int appShots(Brightness brightness, const QDir& out) {
    const QString theme = shots::themeName(brightness);
    AppWindow main({});
    auto* context = main.context();
    // The page can exist before the window is shown, so both are waited for.
    if (!waitFor([&main] { return main.engine.view()->findChild<DesktopTabPage*>() && main.manager->isVisible(); },
                 "main window"))
        return 1;
    shots::run(MyTheme::changeDarkMode(context, brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
    // Set before a session opens, so the session pages start with it.
    shots::run(context->core().mainSetLocalOption(u"use-texture-render"_qs, u"N"_qs));
    main.manager->setFrame(QRect(40, 40, 960, 640));
    shots::saveShot(&main.widget, out, u"home"_qs, theme, 1500);

    // The connection-kinds menu of the ▾ beside Connect.
    for (auto* icon : main.engine.view()->findChildren<SvgIcon*>())
        if (auto* more = qobject_cast<QAbstractButton*>(icon->parentWidget());
            more && icon->path().endsWith(u"expand_more.svg"_qs) && more->isVisible()) {
            // The button has no other mark here than its icon, so it is found as the parent of a
            // visible expand_more.svg. The loop ends at the first one, as other buttons may use
            // the same icon.
            more->click();
            shots::saveWithPopups(&main.widget, out, u"home-connect-menu"_qs, theme);
            closePopups();
            break;
        }

    // The pages come from the application's own list, so a page it does not offer in this run gets
    // no picture.
    for (const auto key : DesktopSettingPage::tabKeys(context)) {
        DesktopSettingPage::switch2page(context, key);
        shots::saveShot(&main.widget, out, u"settings-"_qs + settingsName(key), theme, 900);
    }

    // Eight, so that the tab bar of a window 900 wide is crowded. The first id is also the one
    // whose page is looked for below.
    const QStringList peers{u"100000001"_qs, u"222222222"_qs, u"333333333"_qs, u"444444444"_qs,
                            u"555555555"_qs, u"666666666"_qs, u"777777777"_qs, u"888888888"_qs};
    // One at a time: each later peer joins the window of the first as a tab.
    const auto tabsOf = [&main](int windowId) -> DesktopTabController* {
        // Null as long as the window has no context or no tab controller yet. The wait below
        // simply asks again.
        const auto window = WindowContext::of(main.host.engine(windowId));
        return window ? window->registry().findOrNull<DesktopTabController>() : nullptr;
    };
    int id = -1;
    for (const auto& peer : peers) {
        shots::run(context->multiWindowManager().newRemoteDesktop(peer, {}, {}));
        // The id is read anew at each try. At first there is no session window and value(0, -1)
        // gives -1; once there is one, the wait goes on until its controller knows the peer. The
        // later peers find the same window, so the id stays.
        waitFor([&] {
            id = main.host.subWindowIds().value(0, -1);
            return id >= 0 && tabsOf(id) && tabsOf(id)->indexOf(peer) >= 0;
        }, "session tab");
    }
    auto* window = main.host.window(id);
    if (!window) return 1;
    // Out of the way, so the remaining pictures are of the session window alone.
    main.manager->hide();
    window->setFrame(QRect(40, 40, 900, 560));
    auto& tabs = WindowContext::of(main.host.engine(id))->registry().find<DesktopTabController>();
    auto* bar = main.host.engine(id)->view()->findChild<DesktopTabBar*>();
    QWidget* sessionWindow = window->widget();

    // Brings the first peer's page to the front, because the search below accepts a visible page
    // only. The pages of the other tabs exist too, but hidden.
    tabs.jumpTo(0);
    RemotePage* first = nullptr;
    if (waitFor([&main, id, &first] {
            for (auto* page : main.host.engine(id)->view()->findChildren<RemotePage*>())
                if (page->peerId() == u"100000001"_qs && page->isVisible()) first = page;
            return first != nullptr;
        }, "session page"))
        shootToolbarMenus(sessionWindow, first, out, theme);

    // A tab with neighbors on both sides. The tab menu below is opened on the same index.
    tabs.jumpTo(2);
    shots::saveShot(sessionWindow, out, u"session-tabs"_qs, theme, 600);
    bar->showHiddenTabsMenu();
    shots::saveWithPopups(sessionWindow, out, u"session-hidden-tabs"_qs, theme);
    closePopups();
    QWidget* tab = bar->items().value(2);
    const QPoint at = tab->rect().center();
    // A press of the right button is enough to open the menu, so no release is sent. It goes to
    // the tab widget directly, with both the local and the global position.
    QMouseEvent press(QEvent::MouseButtonPress, at, tab->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &press);
    shots::saveWithPopups(sessionWindow, out, u"session-tab-menu"_qs, theme, 600);
    closePopups();
    return 0;
}

// --- cm: the connection manager with a waiting, an accepted and a departed client ---

// The chat side page with messages of both sides (a long one, one with a line break, a word wider
// than a bubble), then with text being typed in the focused input.
bool shootCmChat(AppWindow& cm, QLibrary& core, int client, const QDir& out, const QString& theme) {
    // The function is looked up by name in the core library. A missing symbol gives null, which
    // makes this return false and the section fail.
    auto inject = reinterpret_cast<int (*)(const char*, const char*)>(core.resolve("quorvane_standin_inject_event"));
    auto* server = cm.engine.view()->findChild<DesktopServerPage*>();
    if (!inject || !server || !server->connectionManager()) return false;
    auto* page = server->connectionManager();
    auto& chat = cm.context()->registry().find<FFI>().chatModel();
    // Plays a message from the client into the core as an event for the "cm" window. The client's
    // id travels as text: client 2 becomes "id": "2".
    const auto fromPeer = [inject, client](const QString& text) {
        const nlohmann::ordered_json event{
            {"name", "chat_server_mode"}, {"id", std::to_string(client)}, {"text", text.toStdString()}};
        inject("cm", event.dump().c_str());
    };
    // The local side's messages go through the chat model, with the local user as the sender, so
    // they are told apart from the peer's.
    const auto own = [&chat](const QString& text) {
        chat.send(ChatLine{text, chat.localUser(), QDateTime::currentDateTime()});
    };
    fromPeer(u"Hi, the printer in room 4 stopped working after the update. Can you have a look?"_qs);
    // The first message is awaited alone: until it arrives there may be no chat page to show.
    if (!waitFor([page] { return page->chatPage() && page->chatPage()->shownTexts().size() == 1; }, "chat message"))
        return false;
    // The call toggles, so without the check it would close a page that has opened by itself.
    if (!chat.isShowCMSidePage()) shots::run(chat.toggleCMChatPage(chat.currentKey()));
    own(u"Sure, I am connected now."_qs);
    fromPeer(u"Thanks!\nIt says the driver is missing."_qs);
    // The 300 letters without a blank make the word that cannot fit a bubble's width.
    own(u"I found it here: https://downloads.example.com/"_qs + QString(300, u'x'));
    fromPeer(u"ok"_qs);
    // Five in all: the first message, two more from the peer and two of our own. The picture waits
    // until the page shows each of them.
    if (!waitFor([page] { return page->chatPage() && page->chatPage()->shownTexts().size() == 5; }, "chat messages"))
        return false;
    auto* chatPage = page->chatPage();
    shots::saveShot(&cm.widget, out, u"cm-chat"_qs, theme, 1200);
    QApplication::setActiveWindow(chatPage->window()); // offscreen windows are not activated otherwise
    // Focus given as if by the Tab key, so the input shows its keyboard focus. It needs the active
    // window set just before.
    chatPage->input()->setFocus(Qt::TabFocusReason);
    chatPage->input()->setPlainText(u"Installing it now, this takes a minute.\nPlease do not restart."_qs);
    shots::saveShot(&cm.widget, out, u"cm-chat-typing"_qs, theme, 600);
    return true;
}

// Builds up one window step by step: a client asking, a second one accepted, the first one gone,
// then a chat with the second. Each picture keeps the clients of the one before, so the order is
// part of the result.
int cmShots(Brightness brightness, const QDir& out) {
    const QString theme = shots::themeName(brightness);
    AppWindow cm({u"--cm"_qs});
    auto* context = cm.context();
    if (!waitFor([&cm] { return cm.engine.view()->findChild<DesktopServerPage*>() != nullptr; }, "cm window"))
        return 1;
    shots::run(MyTheme::changeDarkMode(context, brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
    cm.manager->setFrame(QRect(40, 40, 300, 490));
    // The wait above asks only for the page, not for a visible window, so the window is shown
    // here.
    cm.manager->show();
    // The functions that add and remove clients are not part of the normal interface, so they are
    // resolved by name. Without the one that adds clients there is nothing to shoot, and the
    // section fails.
    QLibrary core(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    auto add = reinterpret_cast<int (*)(const char*)>(core.resolve("quorvane_standin_add_client"));
    if (!add) return 1;
    // Not authorized, so the window shows a request to answer. The id returned is kept for the
    // removal below.
    const int asking = add(R"({"name": "Alice", "peer_id": "100000021", "authorized": false})");
    shots::saveShot(&cm.widget, out, u"cm-request"_qs, theme, 1200);
    const int bob = add(R"({"name": "Bob", "peer_id": "100000022", "authorized": true, "in_voice_call": true})");
    shots::saveShot(&cm.widget, out, u"cm-accepted"_qs, theme, 1200);
    // Optional: a core without this function loses only the "cm-left" picture.
    if (auto remove = reinterpret_cast<int (*)(int, int)>(core.resolve("quorvane_standin_remove_client"))) {
        // Bob came later and may be the one in front. Without the jump the picture could show him
        // and not the client who left.
        context->registry().find<FFI>().serverModel().jumpTo(asking);
        remove(asking, 0);
        shots::saveShot(&cm.widget, out, u"cm-left"_qs, theme, 1200);
    }
    // The chat is with Bob, the client who is still connected.
    if (!shootCmChat(cm, core, bob, out, theme)) return 1;
    return 0;
}

// --- overlays: the shared dialogs and controls ---

constexpr int kGalleryWidth = 780;
// Together with the width, the size of each overlay window, so the pictures of this section match.
constexpr int kGalleryHeight = 470;

// A window with some page content under its overlays.
QWidget* galleryWindow(std::vector<std::unique_ptr<Engine>>& engines, const QString& title, Brightness brightness) {
    // The engine owns the view that is returned, so it is handed to the caller's list at the end
    // and has to stay there until the picture is taken.
    auto engine = std::make_unique<Engine>(QStringList{});
    // With the core: its translations, as in the program ("JumpLink" is a key, not a label).
    auto context = shots::startWindow(*engine, brightness, u"main"_qs);
    context->ui()->timings.toastDuration = std::chrono::hours(1); // stays for the screenshot
    QWidget* view = engine->view();
    auto layout = new QVBoxLayout(view);
    auto heading = new QLabel(title);
    QFont font = heading->font();
    font.setPixelSize(19);
    heading->setFont(font);
    layout->addWidget(heading);
    auto list = new QListWidget;
    // The step of 7919 only makes the ids look different: the first is 100007919, the last
    // 100316760. Forty rows are more than the window can show, so the list scrolls behind the
    // overlays.
    for (int i = 1; i <= 40; ++i)
        list->addItem(u"Peer %1"_qs.arg(100000000 + i * 7919));
    layout->addWidget(list);
    layout->addWidget(unreadMessageCountBuilder(12));
    view->resize(kGalleryWidth, kGalleryHeight);
    view->show();
    // Moves the pointer, not the engine itself, so `view` stays valid.
    engines.push_back(std::move(engine));
    return view;
}

// The shared controls in one window: a menu panel, combo boxes, the password field with its
// strength bar and a menu button.
QWidget* controlsWindow(std::vector<std::unique_ptr<Engine>>& engines, Brightness brightness) {
    // Unlike galleryWindow() this starts no core: a bare context with the theme is enough for
    // controls on their own. The engine goes to the caller's list in the same way.
    auto engine = std::make_unique<Engine>(QStringList{});
    auto context = new WindowContext(engine.get());
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    QWidget* view = engine->view();
    auto columns = new QHBoxLayout(view);
    MenuConfig config;
    config.dividerHeight = 12;
    // Gives back a builder, not a label: the menu calls it with the text style it wants when it
    // makes the row. The text is captured by value, as the call comes later.
    auto label = [](const QString& text) {
        return [text](const MenuTextStyle& style) {
            auto l = new QLabel(text);
            style.applyTo(l);
            return l;
        };
    };
    auto showCursor = std::make_shared<Observable<bool>>(true);
    // One row for each look: two plain buttons, one disabled through an observable that holds
    // false, a divider and a switch that is on. The callbacks do nothing, since no row is clicked.
    const QList<std::shared_ptr<MenuEntryBase>> entries = {
        std::make_shared<MenuEntryButton>(label(u"Copy"_qs), [] {}),
        std::make_shared<MenuEntryButton>(label(u"Insert Ctrl + Alt + Del"_qs), [] {}),
        std::make_shared<MenuEntryButton>(label(u"Disabled entry"_qs), [] {},
                                          MenuEntryBase::Options{false, {}, std::make_shared<Observable<bool>>(false)}),
        std::make_shared<MenuEntryDivider>(),
        std::make_shared<MenuEntrySwitchSync>(u"Show remote cursor"_qs, showCursor,
                                              [](bool) -> QCoro::Task<> { co_return; }),
    };
    auto menu = new PopupMenu(buildMenuRows(entries, view, config));
    // Fixed at its natural size, or the column layout would stretch the panel.
    menu->setFixedSize(menu->sizeHint());
    columns->addWidget(menu, 0, Qt::AlignTop);
    auto form = new QVBoxLayout;
    form->addWidget(new ComboBox({u"en"_qs, u"de"_qs}, {u"English"_qs, u"Deutsch"_qs}, u"en"_qs, [](const QString&) {}));
    // The last argument disables the box; the one above leaves it at its default.
    form->addWidget(new ComboBox({u"a"_qs}, {u"Disabled choice"_qs}, u"a"_qs, [](const QString&) {}, false));
    // A child of the view, because the two password widgets below refer to it and it must live as
    // long as they do. Both use this one value, so the strength bar rates the text in the field.
    auto password = new Observable<QString>(u"Vq7#mZ2!rT"_qs, view);
    PasswordWidget::Options options;
    options.errorText = u"The password is too short."_qs;
    form->addWidget(new PasswordWidget(context->ui(), *password, options));
    form->addWidget(new PasswordStrengthIndicator(context->ui(), *password));
    const ThemeData& theme = MyTheme::theme(brightness);
    form->addWidget(new MenuButton(new QLabel(u"+"_qs), theme.card, theme.hover, u"New folder"_qs, {}, QMargins(2, 2, 2, 2)),
                    0, Qt::AlignLeft);
    form->addStretch(1);
    columns->addLayout(form, 1);
    view->resize(kGalleryWidth, kGalleryHeight);
    view->show();
    engines.push_back(std::move(engine));
    return view;
}

// Leaves the arguments and the application object to shootBothThemes(), which calls the function
// once for each theme.
int overlayShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, [](Brightness brightness, const QDir& out) {
        const QString theme = shots::themeName(brightness);
        // Keeps the engines of this theme alive until its last picture is taken; they all go when
        // the function returns.
        std::vector<std::unique_ptr<Engine>> engines;
        QWidget* boxWindow = galleryWindow(engines, u"Message box"_qs, brightness);
        auto* ui = WindowContext::of(boxWindow)->ui();
        MsgBoxOptions options;
        // Given so the box has something to call for a reconnect, but empty, since there is no
        // connection behind it.
        options.reconnect = [](OverlayDialogManager*, const QUuid&, bool) {};
        options.reconnectTimeout = 30;
        msgBox(QUuid::createUuid(), u"error"_qs, u"Connection Error"_qs,
               u"Failed to connect via relay server: connection refused. See https://kestrune.example/help."_qs,
               u"https://kestrune.example/help"_qs, ui->dialogManager(), options);
        // Shown over the message box, so one picture covers both.
        showToast(ui, u"Copied to the clipboard"_qs);
        shots::saveShot(boxWindow, out, u"overlay-message-box"_qs, theme, 600);
        QWidget* loadingWindow = galleryWindow(engines, u"Loading"_qs, brightness);
        // The manager comes from this window's own context, so the dialog opens over this window
        // and not over the first.
        WindowContext::of(loadingWindow)->ui()->dialogManager()->showLoading(u"Connecting..."_qs);
        shots::saveShot(loadingWindow, out, u"overlay-loading"_qs, theme, 600);
        shots::saveShot(controlsWindow(engines, brightness), out, u"overlay-controls"_qs, theme, 400);
    });
}

// --- the sections and the runner ---

// Runs `section` in this process (called in a child): `argc`/`argv` are the section's own.
struct Section {
    // Serves three purposes: the word on the command line, the folder under each scale and the
    // heading in the index.
    QString name;
    bool perTheme; // the section shoots one theme, named by its first argument
    // Its result becomes the exit code of the child process, and runAll() counts anything but 0 as
    // a failure.
    std::function<int(int, char**)> main;
};

// Adapts a function for one theme to the form of Section::main. The arguments are the theme and
// the folder, as in "app dark out/100/app". Anything but "dark" means light, and without a folder
// the pictures go to the current one.
int perTheme(int argc, char** argv, int (*shoot)(Brightness, const QDir&)) {
    // Must exist before the first widget, and so before `shoot` is called.
    QApplication application(argc, argv);
    const bool dark = argc > 1 && QString::fromLocal8Bit(argv[1]) == u"dark"_qs;
    const QDir out(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    return shoot(dark ? Brightness::dark : Brightness::light, out);
}

// Parent and child both read this list: the parent to plan the runs, the child to find its
// function. The flag has to fit the function, as it decides whether the first argument is a theme
// or already the folder. The order is that of the runs.
const std::vector<Section>& sections() {
    static const std::vector<Section> all = {
        {u"app"_qs, true, [](int argc, char** argv) { return perTheme(argc, argv, appShots); }},
        {u"cm"_qs, true, [](int argc, char** argv) { return perTheme(argc, argv, cmShots); }},
        {u"overlays"_qs, false, overlayShots},
        {u"address-book"_qs, false, addressBookShots},
        {u"file-transfer"_qs, false, fileTransferShots},
        {u"install-update"_qs, true, installUpdateShots},
        {u"login"_qs, false, loginShots},
        {u"peer-tabs"_qs, false, peerTabsShots},
        {u"tunnels"_qs, false, portForwardShots},
        {u"session-dialogs"_qs, false, sessionDialogsShots},
        {u"settings-dialogs"_qs, false, settingsDialogsShots},
        {u"terminal"_qs, false, terminalShots},
    };
    return all;
}

// The index page: each picture at 100 % beside the same at 150 %, grouped by section.
void writeIndex(const QDir& out, const std::map<QString, QStringList>& shotsBySection) {
    QFile file(out.filePath(u"index.html"_qs));
    // Without a writable file there is no index, but the pictures themselves are kept.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QString html = u"<!doctype html><meta charset=utf-8><title>Kestrune screenshots</title>"
                   "<style>body{font-family:sans-serif;background:#888}figure{display:inline-block;margin:8px;"
                   "vertical-align:top}img{border:1px solid #444;max-width:900px}h2{margin-top:32px}</style>"
                   "<h1>Kestrune screenshots</h1>"_qs;
    // A map is sorted by key, so the index lists the sections by name and not in the order they
    // ran.
    for (const auto& [section, names] : shotsBySection) {
        html += u"<h2>"_qs + section.toHtmlEscaped() + u"</h2>"_qs;
        for (const QString& name : names) {
            html += u"<div><h3>"_qs + name.toHtmlEscaped() + u"</h3>"_qs;
            // The names come from the 100 % run, so a picture missing at 150 % is left out instead
            // of shown broken. Both values go into one arg() call, which replaces them in a single
            // pass: a "%1" in a file name would stay as it is.
            for (const QString& scale : {u"100"_qs, u"150"_qs})
                if (QFile::exists(out.filePath(scale + u'/' + name)))
                    html += u"<figure><img src=\"%1/%2\" loading=lazy><figcaption>%1 %</figcaption></figure>"_qs.arg(
                        scale, name.toHtmlEscaped());
            html += u"</div>"_qs;
        }
    }
    file.write(html.toUtf8());
}

// The parent process: it checks the arguments, clears the old folders, starts one child after
// another and writes the index from what they left. It returns 2 for wrong arguments and 1 if a
// child failed or the screen file could not be written.
int runAll(int argc, char** argv) {
    // The parent makes no widgets, so it needs no platform plugin and no display.
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: all-shots <folder> [section…]\n");
        return 2;
    }
    const QDir out(arguments.takeFirst());
    // All names are checked before anything is deleted or started, so a typing error costs no
    // pictures.
    for (const QString& asked : arguments)
        if (std::none_of(sections().begin(), sections().end(), [&](const Section& s) { return s.name == asked; })) {
            std::fprintf(stderr, "no section %s\n", qPrintable(asked));
            return 2;
        }
    // A screen large enough that menus open where they would on a desktop, not squeezed to its edges.
    QTemporaryDir config;
    QFile screen(config.filePath(u"offscreen.json"_qs));
    if (!screen.open(QIODevice::WriteOnly)) return 1;
    // The screen itself has a ratio of 1; the 150 % comes from the scale factor each child gets.
    screen.write(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 2400, "height": 1500, "logicalDpi": 96,
                     "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closed so that the text is on disk before the first child reads it. The temporary folder
    // lasts until this function returns, after the last child.
    screen.close();
    std::map<QString, QStringList> shotsBySection;
    int failures = 0;
    // No picture of an earlier run stays behind in a section's folders.
    for (const auto& section : sections())
        if (arguments.isEmpty() || arguments.contains(section.name))
            for (const QString& scale : {u"100"_qs, u"150"_qs})
                QDir(out.filePath(scale + u'/' + section.name)).removeRecursively();
    for (const auto& section : sections()) {
        if (!arguments.isEmpty() && !arguments.contains(section.name)) continue;
        // The folder name and the factor Qt expects for it: "150" goes with "1.5".
        for (const auto& [scale, factor] : {std::pair(u"100"_qs, u"1"_qs), std::pair(u"150"_qs, u"1.5"_qs)}) {
            const QString folder = out.filePath(scale + u'/' + section.name);
            QDir().mkpath(folder);
            // A section with a process for each theme runs four times in all, two themes at two
            // scales. For the others the list holds one empty text, so they run once per scale and
            // shoot both themes themselves.
            for (const QString& theme : section.perTheme ? QStringList{u"light"_qs, u"dark"_qs} : QStringList{QString()}) {
                QProcess child;
                auto environment = QProcessEnvironment::systemEnvironment();
                // Qt reads the scale and the platform when the application starts, which is why
                // they are set for a new process and not changed in a running one.
                environment.insert(u"QT_SCALE_FACTOR"_qs, factor);
                environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen:configfile="_qs + screen.fileName());
                child.setProcessEnvironment(environment);
                // Only the error messages of a child are passed on, so the parent's own output is
                // just the path of the index.
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                QStringList childArguments{u"--section"_qs, section.name};
                // Puts the theme before the folder, where perTheme() looks for it: "--section app
                // light out/100/app", but "--section login out/100/login".
                if (!theme.isEmpty()) childArguments << theme;
                childArguments << folder;
                child.start(application.applicationFilePath(), childArguments);
                // Each child has five minutes. One that fails or takes longer is counted and the
                // next one starts; a child still running is killed when its QProcess is destroyed.
                if (!child.waitForFinished(300'000) || child.exitCode() != 0) {
                    std::fprintf(stderr, "section %s (%s %%, %s) failed\n", qPrintable(section.name), qPrintable(scale),
                                 qPrintable(theme));
                    ++failures;
                }
            }
            // Listed once, at the first scale; writeIndex() looks for the 150 % partner by the
            // same name. A section that failed halfway is listed with the pictures it made.
            if (scale == u"100"_qs)
                for (const QString& name : QDir(folder).entryList({u"*.png"_qs}))
                    shotsBySection[section.name] << section.name + u'/' + name;
        }
    }
    // Covers the sections of this run only: after "all-shots out cm" the index shows "cm" alone,
    // even if other folders hold pictures.
    writeIndex(out, shotsBySection);
    std::printf("%s\n", qPrintable(out.filePath(u"index.html"_qs)));
    return failures == 0 ? 0 : 1;
}

} // namespace

// One program in two roles: with "--section" it is the child that shoots, otherwise the parent
// that starts the children.
int main(int argc, char** argv) {
    if (argc > 2 && QString::fromLocal8Bit(argv[1]) == u"--section"_qs) {
        // Each section on a stand-in home of its own (a section may set its own in place of it).
        QTemporaryDir home;
        // Set before the section starts a core, which would otherwise use another home. The folder
        // is removed when main() returns.
        qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
        // A platform already set is kept: the parent passes one with its screen file. The plain
        // value serves a section started by hand.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString name = QString::fromLocal8Bit(argv[2]);
        // The section gets its arguments without the first two: from "all-shots --section app dark
        // out" it sees "app dark out" with a count of 3, the form it would have as a program of
        // its own.
        for (const auto& section : sections())
            if (section.name == name) return section.main(argc - 2, argv + 2); // argv[2] stands as the program name
        std::fprintf(stderr, "no section %s\n", argv[2]);
        return 2;
    }
    return runAll(argc, argv);
}
