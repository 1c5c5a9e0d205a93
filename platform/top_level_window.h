#pragma once

#include "platform_export.h"
#include "screens.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QWidget;

// What happens to a top-level window, as its listeners see it.
enum class WindowEvent {
    minimized,
    maximized,
    unmaximized,
    restored, // back from minimised
    enteredFullscreen,
    leftFullscreen,
    focused,
    blurred,
    moved,
    resized,
    closeRequested, // closing was intercepted (prevent-close on)
    closed,
};

// Control of one top-level window: frame, visibility, states, chrome and close interception. Both
// the main-window manager and the multi-window layer drive their windows through it. Frames are in
// logical pixels of the virtual desktop.
class KESTRUNE_PLATFORM_EXPORT TopLevelWindow : public QObject {
    Q_OBJECT
public:
    TopLevelWindow(QWidget* window, std::shared_ptr<const Screens> screens, QObject* parent = nullptr);
    ~TopLevelWindow() override;

    QWidget* widget() const;
    const Screens& screens() const { return *_screens; }

    QRect frame() const;
    void setFrame(const QRect& frame);

    void show();
    void hide();
    void focus();
    bool isVisible() const;
    // Asks the window to close; with prevent-close on the request is reported instead. Returns
    // whether the window closed.
    bool close();

    void minimize();
    bool isMinimized() const;
    void maximize();
    void unmaximize();
    bool isMaximized() const;
    // Back to the normal state from minimised (maximised stays maximised).
    void restore();
    // Lets the window system move the window with the pointer (its own move, so it works under every
    // window manager); false when the platform cannot. Reported by `draggingStarted` either way.
    bool startDragging();

    void setFullscreen(bool fullscreen);
    bool isFullscreen() const;

    // Centres the window on the visible frame of its screen.
    void center();
    // Resizes the window to `size` and puts it at `alignment` of its screen's visible frame.
    void setSizeAndAlignment(const QSize& size, Qt::Alignment alignment);

    void setTitle(const QString& title);
    QString title() const;
    void setTitleBarVisible(bool visible);
    bool isTitleBarVisible() const;
    void setAlwaysOnTop(bool onTop);
    bool isAlwaysOnTop() const;
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return _backgroundColor; }
    void setOpacity(double opacity);
    double opacity() const;
    void setResizable(bool resizable);
    bool isResizable() const { return _resizable; }

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    bool isPreventClose() const { return _preventClose; }

signals:
    void windowEvent(WindowEvent event);
    // A move with the pointer was asked for; `accepted`: the window system took it.
    void draggingStarted(bool accepted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFlag(Qt::WindowType flag, bool on);
    void onStateChange(Qt::WindowStates previous);

    QPointer<QWidget> _window;
    std::shared_ptr<const Screens> _screens;
    QColor _backgroundColor;
    bool _preventClose = false;
    bool _resizable = true;
};
