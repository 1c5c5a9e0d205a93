#pragma once

#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class FFI;
class MainMonitorSwitchButton;
class MinimizedMonitorSwitchButton;
class MonitorMenu;
class QBoxLayout;
class QLabel;
class ToolbarHandleBar;
class ToolbarState;
class WindowContext;

// The menu slots of the toolbar's button strip, in their order on it.
enum class ToolbarMenu { control, display, keyboard, chat, voiceCall, record };

// The countdown after which an expanded, unpinned toolbar collapses; `restart` begins it again.
// Tests hand the toolbar one they expire by hand.
class ToolbarCountdown {
public:
    virtual ~ToolbarCountdown() = default;
    virtual void restart() = 0;
    std::function<void()> onExpired;
};

// The floating toolbar of one session tab, placed over the session page (its parent): the button
// strip and the handle bar, docked to an edge of the page at a fraction along it. The page keeps
// it above the view and tells it when the pointer enters or leaves the remote image.
//
// Menus: the strip's control, display, keyboard and chat buttons open their drop-downs through an
// opener the page sets (`setMenuOpener`); without one a press shows nothing. The voice-call and
// record slots are empty until the page puts a widget there (`setMenuWidget`), since those
// buttons change with the session's state.
class RemoteToolbar : public QWidget {
    Q_OBJECT
public:
    RemoteToolbar(WindowContext* context, QString peerId, FFI* ffi, ToolbarState* state, QWidget* page);
    ~RemoteToolbar() override;

    void setMenuOpener(ToolbarMenu menu, MenuOpener opener);
    // Puts `widget` in the slot in place of its default button (the toolbar takes it).
    void setMenuWidget(ToolbarMenu menu, QWidget* widget);
    QWidget* menuButton(ToolbarMenu menu) const;

    ToolbarDocking& docking() const { return *_docking; }
    ToolbarState* state() const { return _state; }
    ToolbarHandleBar* handleBar() const { return _handle; }
    QWidget* strip() const { return _strip; }
    // The outline shown where a dragged toolbar will land.
    QWidget* dragPreview() const { return _preview; }

    // From the page: the pointer entered (true) or left (false) the remote image.
    void onImageHover(bool entered);
    // Restarts the auto-collapse countdown.
    void triggerAutoHide();
    void setCountdown(std::unique_ptr<ToolbarCountdown> countdown);
    bool isPointerOverImage() const { return _pointerOverImage; }
    // Whether the toolbar shows at all now (initialised, placed, not hidden).
    bool isShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildStrip();
    void addMenuSlot(ToolbarMenu menu, const QString& svg, const QString& tooltip);
    void onCountdownExpired();
    void setFullscreen(bool fullscreen);
    void minimize();
    void refreshMonitorControls();
    void updateVisibility();
    void relayout();
    void placePreview();
    void measure();
    QSizeF viewSize() const;
    QPointF pagePosition(const QPointF& global) const;
    void beginDrag(QPointF pagePos);
    void updateDrag(QPointF pagePos);
    void endDrag();
    QCoro::Task<> firstSync();

    QPointer<WindowContext> _context;
    QString _peerId;
    QPointer<FFI> _ffi;
    QPointer<ToolbarState> _state;
    QPointer<QWidget> _page;
    ToolbarDocking* _docking;
    std::unique_ptr<ToolbarCountdown> _countdown;
    bool _pointerOverImage = false;

    QBoxLayout* _layout;
    QWidget* _strip;
    QBoxLayout* _stripLayout;
    ToolbarHandleBar* _handle;
    QPointer<QWidget> _preview;
    MainMonitorSwitchButton* _mainMonitorSwitch = nullptr;
    MonitorMenu* _monitorMenu = nullptr;
    MinimizedMonitorSwitchButton* _minimizedMonitorSwitch = nullptr;
    std::map<ToolbarMenu, QWidget*> _menuSlots;

    // A grip press not yet a drag, and the drag's floating copy of the handle bar.
    std::optional<QPointF> _pressPagePos;
    QPointer<QLabel> _dragImage;
    QPointF _dragImageGrab;
    double _dragImageY = 0;
};
