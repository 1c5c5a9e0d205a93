// Shows the common overlays side by side in light and dark theme, to look at them (and screenshot
// them under Xvfb): a message box with a toast, and a loading box, per theme. With --switch every
// window changes to the other theme after a second, to look at a live theme change. With --controls it
// shows the shared controls instead: a menu panel, a combo box, the password field with its strength
// bar and a menu button, per theme.
#include "common/widgets/custom_password.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "common/widgets/window_ui.h"
#include "desktop/widgets/combo_box.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/menu_button.h"
#include "desktop/widgets/popup_menu.h"
#include "detach.h"
#include "engine.h"
#include "window_context.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Size of each gallery window, and the step of the grid that main lays them out on: columns start
// at x 10 and 800, and the lower row starts at y 20 + 470 + 30 = 520, which leaves 40 pixels below
// an upper window that ends at y 480.
constexpr int kWidth = 780;
constexpr int kHeight = 470;

// A window with some page content under its overlays.
WindowUi* makeWindow(std::vector<std::unique_ptr<Engine>>& engines, const QString& title,
                     Brightness brightness, QPoint at) {
    // The engine is held here while the page is built and handed to engines at the end. The
    // caller's vector must outlive the event loop, as the view belongs to the engine.
    auto engine = std::make_unique<Engine>(QStringList{});
    auto context = new WindowContext(engine.get());
    auto ui = context->ui();
    ui->timings.toastDuration = std::chrono::hours(1); // stays for the screenshot
    // The theme is set before the page's widgets are created, so that they are built in it from
    // the start.
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    QWidget* view = engine->view();
    view->setWindowTitle(title);
    auto layout = new QVBoxLayout(view);
    auto heading = new QLabel(title);
    QFont font = heading->font();
    font.setPixelSize(19);
    heading->setFont(font);
    layout->addWidget(heading);
    auto list = new QListWidget;
    // Gives 40 distinct nine-digit rows, from 100007919 for i = 1 to 100316760 for i = 40.
    for (int i = 1; i <= 40; ++i)
        list->addItem(u"Peer %1"_qs.arg(100000000 + i * 7919));
    layout->addWidget(list);
    auto badge = unreadMessageCountBuilder(12);
    layout->addWidget(badge);
    view->setGeometry(QRect(at, QSize(kWidth, kHeight)));
    view->show();
    // Moves only the pointer: the Engine keeps its address even when the vector grows, so context,
    // view and the returned ui still refer to the same window.
    engines.push_back(std::move(engine));
    return ui;
}

// A page of the shared controls in one theme.
void makeControlsWindow(std::vector<std::unique_ptr<Engine>>& engines, Brightness brightness, QPoint at) {
    auto engine = std::make_unique<Engine>(QStringList{});
    auto context = new WindowContext(engine.get());
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    QWidget* view = engine->view();
    view->setWindowTitle(brightness == Brightness::dark ? u"Dark · controls"_qs : u"Light · controls"_qs);
    auto columns = new QHBoxLayout(view);

    MenuConfig config;
    config.dividerHeight = 12;
    // Turns a text into a builder that makes a new QLabel for the style it is given. The inner
    // lambda copies the text, since it runs after this call has returned and a reference would
    // dangle.
    auto label = [](const QString& text) {
        return [text](const MenuTextStyle& style) {
            auto l = new QLabel(text);
            style.applyTo(l);
            return l;
        };
    };
    auto showCursor = std::make_shared<Observable<bool>>(true);
    const QList<std::shared_ptr<MenuEntryBase>> entries = {
        std::make_shared<MenuEntryButton>(label(u"Copy"_qs), [] {}),
        std::make_shared<MenuEntryButton>(label(u"Insert Ctrl + Alt + Del"_qs), [] {}),
        std::make_shared<MenuEntryButton>(
            label(u"Disabled entry"_qs), [] {},
            MenuEntryBase::Options{false, {}, std::make_shared<Observable<bool>>(false)}),
        std::make_shared<MenuEntryDivider>(),
        std::make_shared<MenuEntrySwitchSync>(u"Show remote cursor"_qs, showCursor,
                                              [](bool) -> QCoro::Task<> { co_return; }),
    };
    auto menu = new PopupMenu(buildMenuRows(entries, view, config));
    // Pins the menu to its natural size once its rows exist; without this the row layout could
    // stretch it.
    menu->setFixedSize(menu->sizeHint());
    columns->addWidget(menu, 0, Qt::AlignTop);

    auto form = new QVBoxLayout;
    form->addWidget(
        new ComboBox({u"en"_qs, u"de"_qs}, {u"English"_qs, u"Deutsch"_qs}, u"en"_qs, [](const QString&) {}));
    form->addWidget(new ComboBox(
        {u"a"_qs}, {u"Disabled choice"_qs}, u"a"_qs, [](const QString&) {}, false));
    // One Observable feeds both the password field and the strength bar below, so the two work on
    // the same value.
    auto password = new Observable<QString>(u"Vq7#mZ2!rT"_qs, view);
    PasswordWidget::Options options;
    options.errorText = u"The password is too short."_qs;
    form->addWidget(new PasswordWidget(context->ui(), *password, options));
    form->addWidget(new PasswordStrengthIndicator(context->ui(), *password));
    const ThemeData& theme = MyTheme::theme(brightness);
    auto buttonLabel = new QLabel(u"+"_qs);
    form->addWidget(
        new MenuButton(buttonLabel, theme.card, theme.hover, u"New folder"_qs, {}, QMargins(2, 2, 2, 2)), 0,
        Qt::AlignLeft);
    // Takes up the spare height, which keeps the controls together at the top.
    form->addStretch(1);
    // The form has stretch 1 and the menu 0, so extra width goes to the form.
    columns->addLayout(form, 1);

    view->setGeometry(QRect(at, QSize(kWidth, kHeight)));
    view->show();
    engines.push_back(std::move(engine));
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Declared after application, so the engines and their widgets are destroyed before it, as Qt
    // requires of widgets.
    std::vector<std::unique_ptr<Engine>> engines;
    // This branch runs its own event loop and returns, so --switch has no effect together with
    // --controls.
    if (application.arguments().contains(u"--controls"_qs)) {
        makeControlsWindow(engines, Brightness::light, {10, 10});
        makeControlsWindow(engines, Brightness::dark, {20 + kWidth, 10});
        return application.exec();
    }
    // Both message boxes get this same id, each through the dialog manager of its own window.
    const QUuid session = QUuid::createUuid();
    int column = 0;
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        const QString theme = brightness == Brightness::light ? u"Light"_qs : u"Dark"_qs;
        // Light is column 0 at x 10, dark is column 1 at x 800.
        const int x = 10 + column * (kWidth + 10);
        auto boxWindow = makeWindow(engines, theme + u" · message box"_qs, brightness, {x, 10});
        MsgBoxOptions options;
        // Does nothing, as the gallery has no connection to restore.
        options.reconnect = [](OverlayDialogManager*, const QUuid&, bool) {};
        options.reconnectTimeout = 30;
        msgBox(
            session, u"error"_qs, u"Connection Error"_qs,
            u"Failed to connect via relay server: connection refused. See https://kestrune.example/help."_qs,
            u"https://kestrune.example/help"_qs, boxWindow->dialogManager(), options);
        showToast(boxWindow, u"Copied to the clipboard"_qs);

        auto loadingWindow =
            makeWindow(engines, theme + u" · loading"_qs, brightness, {x, 20 + kHeight + 30});
        // Nothing here dismisses the loading box, so it stays up to be looked at.
        loadingWindow->dialogManager()->showLoading(u"Connecting..."_qs);
        ++column;
    }
    if (application.arguments().contains(u"--switch"_qs)) {
        // Capturing engines by reference is sound because the timer fires inside exec below, while
        // main still holds the vector.
        QTimer::singleShot(1000, &application, [&engines] {
            for (const auto& engine : engines) {
                auto context = WindowContext::of(engine.get());
                // Each window picks the opposite of its own current theme, so light and dark trade
                // places. The task is not awaited here, so the loop goes on to the next window
                // without waiting for this one's change to finish.
                detach(MyTheme::changeDarkMode(context,
                                               context->ui()->isDark() ? ThemeMode::light : ThemeMode::dark),
                       u"changeDarkMode: "_qs);
            }
        });
    }
    return application.exec();
}
