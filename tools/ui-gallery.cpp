// Shows the common overlays side by side in light and dark theme, to look at them (and screenshot
// them under Xvfb): a message box with a toast, and a loading box, per theme. With --switch every
// window changes to the other theme after a second, to look at a live theme change.
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "common/widgets/window_ui.h"
#include "detach.h"
#include "engine.h"
#include "window_context.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 780;
constexpr int kHeight = 470;

// A window with some page content under its overlays.
WindowUi* makeWindow(std::vector<std::unique_ptr<Engine>>& engines, const QString& title,
                     Brightness brightness, QPoint at) {
    auto engine = std::make_unique<Engine>(QStringList{});
    auto context = new WindowContext(engine.get());
    auto ui = context->ui();
    ui->timings.toastDuration = std::chrono::hours(1); // stays for the screenshot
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
    for (int i = 1; i <= 40; ++i)
        list->addItem(u"Peer %1"_qs.arg(100000000 + i * 7919));
    layout->addWidget(list);
    auto badge = unreadMessageCountBuilder(12);
    layout->addWidget(badge);
    view->setGeometry(QRect(at, QSize(kWidth, kHeight)));
    view->show();
    engines.push_back(std::move(engine));
    return ui;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::unique_ptr<Engine>> engines;
    const QUuid session = QUuid::createUuid();
    int column = 0;
    for (auto brightness : {Brightness::light, Brightness::dark}) {
        const QString theme = brightness == Brightness::light ? u"Light"_qs : u"Dark"_qs;
        const int x = 10 + column * (kWidth + 10);
        auto boxWindow = makeWindow(engines, theme + u" · message box"_qs, brightness, {x, 10});
        MsgBoxOptions options;
        options.reconnect = [](OverlayDialogManager*, const QUuid&, bool) {};
        options.reconnectTimeout = 30;
        msgBox(
            session, u"error"_qs, u"Connection Error"_qs,
            u"Failed to connect via relay server: connection refused. See https://kestrune.example/help."_qs,
            u"https://kestrune.example/help"_qs, boxWindow->dialogManager(), options);
        showToast(boxWindow, u"Copied to the clipboard"_qs);

        auto loadingWindow =
            makeWindow(engines, theme + u" · loading"_qs, brightness, {x, 20 + kHeight + 30});
        loadingWindow->dialogManager()->showLoading(u"Connecting..."_qs);
        ++column;
    }
    if (application.arguments().contains(u"--switch"_qs)) {
        QTimer::singleShot(1000, &application, [&engines] {
            for (const auto& engine : engines) {
                auto context = WindowContext::of(engine.get());
                detach(MyTheme::changeDarkMode(context,
                                               context->ui()->isDark() ? ThemeMode::light : ThemeMode::dark),
                       u"changeDarkMode: "_qs);
            }
        });
    }
    return application.exec();
}
