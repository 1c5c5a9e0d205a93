#pragma once
// What the offscreen shot tools share: running a step to its end, a window context on the
// build's stand-in core in the theme being shot, saving a shot, and the main that shoots both themes.
#include "engine.h"
#include "models/platform_model.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace shots {

template <typename T> void run(QCoro::Task<T> task) {
    bool done = false;
    auto runner = [](QCoro::Task<T> t, bool& finished) -> QCoro::Task<> {
        co_await std::move(t);
        finished = true;
    }(std::move(task), done);
    if (!QTest::qWaitFor([&done] { return done; }, 10000)) std::fprintf(stderr, "a step did not finish\n");
}

// A window context of `engine`, its core initialised as the window `appType`.
inline WindowContext* startWindow(Engine& engine, Brightness brightness, const QString& appType) {
    auto context = new WindowContext(&engine);
    context->themeMode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    PlatformFFI::Services services;
    services.coreLibraryPath = QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so");
    services.documentsDir = [] { return QDir::tempPath(); };
    services.deviceName = [] { return u"DESK-1"_qs; };
    context->platformFFI().setServices(services);
    run(context->platformFFI().init(appType));
    return context;
}

inline QString themeName(Brightness brightness) {
    return brightness == Brightness::dark ? u"dark"_qs : u"light"_qs;
}

// Lets `widget` settle for `settleMs`, writes it as `<out>/<name>-<theme>.png` and prints the path.
inline void saveShot(QWidget* widget, const QDir& out, const QString& name, const QString& theme, int settleMs) {
    QTest::qWait(settleMs);
    const QString path = out.filePath(name + u'-' + theme + u".png"_qs);
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// `window` with the popups open over it (menus are windows of their own), as the screen shows them:
// the offscreen screen grabs one window at a time, so the picture is put together here.
inline QPixmap grabWithPopups(QWidget* window) {
    QRect area = window->frameGeometry();
    QList<QWidget*> popups;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && top->windowType() == Qt::Popup) {
            popups << top;
            area |= top->geometry();
        }
    const qreal dpr = window->devicePixelRatioF();
    QPixmap canvas(area.size() * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    for (QWidget* popup : popups)
        painter.drawPixmap(popup->geometry().topLeft() - area.topLeft(), popup->grab());
    return canvas;
}

// Saves `window` with its open popups as `<out>/<name>-<theme>.png` after `settleMs`.
inline void saveWithPopups(QWidget* window, const QDir& out, const QString& name, const QString& theme,
                           int settleMs = 400) {
    QTest::qWait(settleMs);
    const QString path = out.filePath(name + u'-' + theme + u".png"_qs);
    grabWithPopups(window).save(path);
    std::printf("%s\n", qPrintable(path));
}

// A tool's main: offscreen, on a stand-in home of its own, `shoot` in the light and then the dark
// theme into the folder given as the first argument (else the working one).
template <typename Shoot>
int shootBothThemes(int argc, char** argv, Shoot shoot) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    for (auto brightness : {Brightness::light, Brightness::dark})
        shoot(brightness, out);
    return 0;
}

} // namespace shots
