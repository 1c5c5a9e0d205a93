#pragma once

#include "keyboard/key_input.h"
#include "observable.h"
#include "utils/relative_mouse_accumulator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// Relative (pointer-locked) mouse mode of a session: the local cursor is confined to the remote
// image and moved back to a fixed point near the edges, and the peer receives only how far the
// mouse moved, batched per flush interval.
class RelativeMouseModel : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // The window's first view: its device pixel ratio and its size in physical pixels.
    struct ViewMetrics {
        double devicePixelRatio = 1.0;
        QSizeF physicalSize;
    };

    // What the mode asks of its session, window and core, answered at the moment of the call.
    struct Host {
        QUuid sessionId;
        std::function<bool()> keyboardPerm;
        std::function<bool()> isViewCamera;
        std::function<QString()> peerVersion;
        std::function<QString()> peerPlatform;
        std::function<bool()> pointerInView;
        std::function<void(bool)> setPointerInView;
        std::function<void(Json&)> modify;
        // Negative, zero or positive as version a is older, equal or newer than b.
        std::function<qint64(const QString&, const QString&)> versionCmp;
        std::function<QCoro::Task<>(QString message)> sendMouse;
        std::function<bool(int left, int top, int right, int bottom, bool enable)> clipCursor;
        std::function<bool(int x, int y)> setCursorPosition;
        // None for the main window (no window id); otherwise this window's frame in physical pixels.
        std::function<QCoro::Task<std::optional<QRectF>>()> windowFrame;
        std::function<std::optional<ViewMetrics>()> firstView;
        // A translated tip as a toast; `centred` for the exit hint.
        std::function<void(const QString& tipName, bool centred)> toast;
    };

    RelativeMouseModel(Observable<bool>& mode, Host host, QObject* parent = nullptr);
    ~RelativeMouseModel() override;

    bool isOn() const { return _mode.value(); }
    bool isSupported() const;
    // Whether the request was accepted; the toolbar puts its toggle back otherwise.
    bool setRelativeMouseMode(bool on);
    void updateImageWidgetSize(QSizeF size);
    // The image view's top-left in the window: the event's window position less its local one.
    void updatePointerRegionTopLeftGlobal(QPointF windowPosition, QPointF localPosition);
    QCoro::Task<> updatePointerLockCenter();
    // True when the move was taken (the caller sends nothing else for it).
    bool handleRelativeMouseMove(QPointF localPosition);
    void sendRelativeMouseMove(double dx, double dy);
    // `event` is the mouse map the input model built ("type" "mousedown"/"mouseup", integer "buttons").
    QCoro::Task<> sendRelativeMouseButton(Json event);
    // True when the exit shortcut (Ctrl+Alt) took the key event.
    bool handleKeyEvent(const KeyInput& event, bool alt, bool command, bool ctrl);
    void onEnterOrLeaveImage(bool enter);
    void onWindowFocus();
    void onWindowBlur();
    void dispose();
    void setOnDisable(std::function<void()> hook) { _onDisable = std::move(hook); }

    // How near the image view's edge (logical pixels) a pointer is moved back to the centre.
    static double edgeThreshold(QSizeF imageSize);

    // For views and tests.
    std::optional<QPointF> localLockCenter() const { return _localCenter; }
    std::optional<QPointF> screenLockCenter() const { return _screenCenter; }
    bool isCursorClipped() const { return _cursorClipped; }

private:
    QCoro::Task<bool> sendMessage(Json map, bool bypassKeyboardPerm = false, bool disableOnError = true);
    void sendMarker(bool on);
    void sendPendingNow();
    QCoro::Task<> enableChain(int generation);
    void completeEnabling();
    void disableWithCleanup();
    void resetState();
    void releaseCursor();
    void clipCursorFor(const QRectF& frame);
    QCoro::Task<> recenterMouse();
    QCoro::Task<> lockCenterThenRecenter();
    void ensurePointerLockEngaged();
    void flushPendingDelta();
    QCoro::Task<> flushAndRecenter(int dx, int dy);
    void recenterIfNearEdge();
    // Side border and title height of the frame around the view.
    static QPointF frameInsets(const QRectF& frame, const ViewMetrics& view);

    Observable<bool>& _mode;
    Host _host;
    RelativeMouseAccumulator _accumulator;
    std::optional<QPointF> _localCenter;
    std::optional<QPointF> _screenCenter;
    std::optional<QPointF> _regionTopLeft;
    std::optional<QPointF> _lastPosition;
    std::optional<QSizeF> _imageSize;
    bool _cursorClipped = false;
    bool _recentering = false;
    int _enableGeneration = 0;
    int _pendingX = 0;
    int _pendingY = 0;
    QTimer _flushTimer;
    bool _skipNextMove = false;
    bool _disposed = false;
    std::function<void()> _onDisable;
};
