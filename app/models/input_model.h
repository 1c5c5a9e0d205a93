#pragma once

#include "keyboard/key_input.h"
#include "models/input_geometry.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class FFI;
class RelativeMouseModel;
class QuorvaneImpl;

// Pointer buttons as the mouse messages name them.
enum class MouseButtons { left, right, wheel, back, forward };
QString mouseButtonName(MouseButtons button);

enum class PointerDeviceKind { mouse, touch, stylus, invertedStylus, trackpad, unknown };

// A pointer event of the remote view: device, held buttons (1 left, 2 right, 4 middle, 8 back,
// 16 forward), position in the view and in the image.
struct PointerInput {
    PointerDeviceKind kind = PointerDeviceKind::mouse;
    int buttons = 0;
    QPointF position;
    QPointF localPosition;
};

// The pointer message for the core: {"k": kind, "v": {"t": type, "v": value}}.
struct PointerEventToCore {
    QString kind;
    QString type;
    nlohmann::ordered_json value;
    nlohmann::ordered_json toJson() const;
};

// The session's input translator: keys, mouse, wheel, trackpad, touch and the mobile actions become
// core calls, behind the gates of view-only mode, camera view, permissions and the input source.
// Positions are mapped onto the peer's screen through the session's canvas geometry.
class InputModel : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // The window around the view: its frame on the screen and its first view, in physical pixels.
    struct WindowView {
        QRectF frame;
        double devicePixelRatio = 1.0;
        QSizeF physicalSize;
    };

    // Local facts the paths read; tests replace them.
    struct Services {
        std::function<LockKeys()> lockKeys = currentLockKeys;
        std::function<qint64()> clockMicros; // monotonic; a steady clock by default
    };

    explicit InputModel(FFI* parent);
    InputModel(FFI* parent, Services services);
    ~InputModel() override;

    const QUuid& sessionId() const { return _sessionId; }
    void setGeometry(std::shared_ptr<InputGeometry> geometry);
    InputGeometry& geometry() const { return *_geometry; }

    // Keyboard.
    // Always handled: the event never travels further while the view has the focus.
    bool handleKeyEvent(const KeyInput& event);
    void enterOrLeave(bool enter);
    void resetModifiers();
    Json& modify(Json& map) const;
    void newKeyboardMode(const QString& character, int usbHid, bool downOrUp);
    void inputKey(const QString& name, bool down = false, bool press = true);
    QCoro::Task<> updateKeyboardMode();
    QString keyboardMode() const { return _keyboardMode; }
    bool isShift() const { return _shift; }
    bool isCtrl() const { return _ctrl; }
    bool isAlt() const { return _alt; }
    bool isCommand() const { return _command; }
    bool inView() const { return _inView; }
    bool softKeyboardEnabled = true;

    bool keyboardPerm() const;
    bool isViewOnly() const;
    bool showMyCursor() const;
    bool isViewCamera() const;
    std::optional<QString> peerPlatform() const;
    QString peerVersion() const;
    double devicePixelRatio() const { return _geometry->devicePixelRatio(); }

    // Mouse and wheel.
    enum class MouseEventType { down, up, move };
    void onPointDownImage(const PointerInput& event);
    void onPointUpImage(const PointerInput& event);
    void onPointMoveImage(const PointerInput& event);
    void onPointHoverImage(const PointerInput& event);
    // A scroll signal with its delta in logical pixels.
    void onPointerSignalImage(QPointF scrollDelta);
    std::optional<Json> handleMouse(Json event, QPointF position, bool edgeScroll = false, bool onExit = false);
    std::optional<Json> processEventToPeer(Json event, QPointF position, bool edgeScroll = false,
                                           bool onExit = false);
    void refreshMousePos();
    // Where the local pointer was last seen, in window coordinates; `refreshMousePos` sends it.
    void setLastMousePos(QPointF position) { _lastMousePos = position; }
    QPointF lastMousePos() const { return _lastMousePos.value_or(QPointF()); }
    void tryMoveEdgeOnExit(QPointF position);
    QCoro::Task<> sendMouse(QString type, MouseButtons button);
    QCoro::Task<> tap(MouseButtons button);
    QCoro::Task<> tapDown(MouseButtons button) { return sendMouse(u"down"_qs, button); }
    QCoro::Task<> tapUp(MouseButtons button) { return sendMouse(u"up"_qs, button); }
    QCoro::Task<> moveMouse(double x, double y);
    QCoro::Task<> scroll(int steps);

    // Trackpad, touch and mobile actions.
    void onPointerPanZoomStart(QPointF position);
    // `scale` is the gesture's total scale, `panDelta` the pan since the previous update.
    void onPointerPanZoomUpdate(double scale, QPointF panDelta);
    void onPointerPanZoomEnd(QPointF position);
    QCoro::Task<> updateTrackpadSpeed();
    int trackpadSpeed() const { return _trackpadSpeed; }
    void waitLastFlingDone();
    bool isFlingActive() const { return _flingActive; }
    void handlePointerEvent(const QString& type, QPointF position);
    QCoro::Task<> onMobileHome();
    QCoro::Task<> onMobileApps();
    QCoro::Task<> onMobileBack();
    QCoro::Task<> onMobilePower();
    QCoro::Task<> onMobileVolumeUp();
    QCoro::Task<> onMobileVolumeDown();
    QCoro::Task<> tapHidKey(int usage);

    // Pointer position mapping.
    std::optional<QPointF> handlePointerDevicePos(const QString& kind, bool move, const QString& type, double x,
                                                  double y, int buttons = 1, bool edgeScroll = false,
                                                  bool onExit = false);
    static std::optional<QPointF> getPointInRemoteRect(bool strict, const std::optional<QString>& peerPlatform,
                                                       const QString& kind, const QString& type,
                                                       const QRectF& rect, int buttons, double x, double y);
    static QPointF setNearestEdge(const QRectF& rect, double x, double y);
    // The remote point under view position (x, y) for a canvas and remote rectangle, before edge rules.
    static std::optional<QPointF> toRemotePoint(const CanvasCoords& canvas, const std::optional<QRectF>& rect,
                                                double x, double y);
    // The other remote-desktop windows of the peer, their frame offsets from this window's filled
    // in, and this window's frame; none when this window's frame cannot be read.
    QCoro::Task<std::optional<InputGeometry::WindowLayout>> fillRemoteCoordsAndGetCurFrame();
    static std::optional<RemoteWindowCoords> findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                                              double y, double ratio);

    // Relative mouse mode.
    Observable<bool> relativeMouseMode{false};
    RelativeMouseModel& relativeMouse() const { return *_relativeMouse; }
    bool setRelativeMouseMode(bool on);
    bool isRelativeMouseModeSupported() const;
    void exitRelativeMouseMode() { setRelativeMouseMode(false); }
    void exitRelativeMouseModeWithKeyRelease();
    void disposeRelativeMouseMode();
    QCoro::Task<> sendMobileRelativeMouseMove(double dx, double dy);
    void updateImageWidgetSize(QSizeF size);
    void updatePointerLockCenter();
    void onWindowBlur();
    void onWindowFocus();
    void setPointerLockCenterHook(std::function<void()> hook) { _pointerLockCenterHook = std::move(hook); }
    // The page tells where its window is; without it relative mouse mode cannot lock the pointer.
    void setWindowViewSource(std::function<std::optional<WindowView>()> source) { _windowView = std::move(source); }

private:
    enum Slot { shiftLeft, shiftRight, ctrlLeft, ctrlRight, altLeft, altRight, commandLeft, commandRight, superSlot };
    static constexpr int kSlots = 9;

    QuorvaneImpl& core() const;
    bool isInputSourceFrontend() const;
    qint64 nowMicros() const;
    void trackModifiers(const KeyInput& event);
    void releaseOwedKeys();
    void sendCoreMouse(const Json& map);
    void sendCorePointer(const Json& message);
    void sendTrackpad(int x, int y);
    // What a pointer event asks of the peer before the mapping: the kind of event and the buttons.
    struct MouseEventFields {
        MouseEventType type;
        int buttons;
    };
    // A mouse message as it goes to the peer: its "type" and "buttons" texts and the mapped point
    // ("0", "0" unless it moves).
    struct MouseToPeer {
        const char* type = "";
        const char* buttons = "";
        qint64 x = 0;
        qint64 y = 0;
    };
    MouseEventFields mouseEventFields(const PointerInput& event, MouseEventType type);
    Json mouseEvent(const PointerInput& event, MouseEventType type);
    // The decisions of processEventToPeer (gates, mapping, texts); none for an unknown type.
    std::optional<MouseToPeer> mouseToPeer(std::optional<MouseEventType> type, std::optional<qint64> buttons,
                                           QPointF position, bool edgeScroll, bool onExit);
    // The held modifiers as the mouse messages name them, in the order they are added.
    std::array<std::pair<const char*, bool>, 4> modifierFlags() const;
    bool checkPeerControlProtected(double x, double y);
    void notePointerRegion(const PointerInput& event);
    void hoverOrMove(const PointerInput& event);
    QCoro::Task<> fetchRemoteWindows();
    bool isInCurrentWindow(double x, double y) const;
    QPointF filterTrackpadDeltaAxis(QPointF delta) const;
    void scheduleFling(double x, double y);
    void flingTick(double x, double y);
    QCoro::Task<> waitFor(std::chrono::milliseconds duration);
    void setupRelativeMouse();

    QPointer<FFI> _parent;
    QUuid _sessionId;
    Services _services;
    std::shared_ptr<InputGeometry> _geometry;
    QString _keyboardMode;
    bool _shift = false;
    bool _ctrl = false;
    bool _alt = false;
    bool _command = false;
    std::array<std::optional<KeyInput>, kSlots> _toReleaseKeys;
    bool _inView = false;

    // Mouse and wheel.
    QString _mouseText; // the text of the last pointer move; its buffer is reused
    int _lastButtons = 0;
    std::optional<QPointF> _lastMousePos; // none until the pointer was over the view
    bool _movedSinceEntry = false;
    bool _lastPointerWasMouse = false;
    qint64 _lastWheelMicros = 0;

    // Trackpad.
    int _trackpadSpeed = 100;
    double _speedRatio = 1.0;
    double _lastScale = 1.0;
    QPointF _lastPanDelta;
    QPointF _linuxRemainder;
    bool _stopFling = true;
    bool _flingActive = false;
    QTimer _flingTimer;
    QPointF _flingDelta;

    // Pointer mapping across windows.
    QList<RemoteWindowCoords> _remoteWindowCoords;
    bool _remoteWindowFetchPending = false;
    std::optional<QRectF> _windowFrame;

    // Relative mouse mode.
    std::unique_ptr<RelativeMouseModel> _relativeMouse;
    std::function<void()> _pointerLockCenterHook;
    std::function<std::optional<WindowView>()> _windowView;
    QMetaObject::Connection _relativeModeWatcher;
    QPointF _mobileRelativeRemainder;
};
