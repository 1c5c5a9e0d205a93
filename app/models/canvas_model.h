#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <QElapsedTimer>
#include <QTimer>
#include <QVector2D>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class FFI;
class PeerInfo;
struct RemoteDisplay;

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };
QString scrollStyleText(ScrollStyle style);
// Throws std::invalid_argument for any text but the three member names.
ScrollStyle scrollStyleFromString(const QString& text);

// The style and sizes a scale is computed for.
struct ViewStyle {
    QString style; // "original", "adaptive" or "custom"; any other counts as scale 1
    double width = 1080.0;
    double height = 720.0;
    int displayWidth = 1080;
    int displayHeight = 720;

    static ViewStyle defaultViewStyle() { return {}; }
    double scale() const;
    // Sizes compare to a hundredth.
    friend bool operator==(const ViewStyle& a, const ViewStyle& b);
};

// The size `display` takes in the peer's coordinates. A Linux peer lays its displays out in scaled
// coordinates, so there a display of scale 2 takes half its pixel size.
QSize displayExtent(const PeerInfo& peerInfo, const RemoteDisplay& display);
// The bounding rectangle of the displays the session shows now, in the peer's coordinates (the ones
// the click area maps to); none without any.
std::optional<QRect> displaysRect(const PeerInfo& peerInfo);

// One of the page's two scroll views as the canvas moves it, in logical pixels.
struct ScrollAxis {
    std::function<double()> pixels;
    std::function<double()> maxScrollExtent;
    std::function<void(double)> jumpTo;
};

enum class EdgeScrollState { inactive, armed, active };

class CanvasModel;

// Keeps scrolling, once per frame, while the pointer rests in the edge band and the desktop cannot
// push it back out. Lives as long as the page that created it.
class EdgeScrollFallbackState : public QObject {
public:
    EdgeScrollFallbackState(CanvasModel* canvas, QObject* page);

    void setEncroachment(QVector2D depth) { _encroachment = depth; }
    void start();
    void stop();
    bool isRunning() const { return _ticker.isActive(); }
    // One frame, `elapsed` since the start: scrolls a tenth of the depth per 1/60 s.
    void emitTick(std::chrono::milliseconds elapsed);

private:
    QPointer<CanvasModel> _canvas;
    QTimer _ticker;
    QElapsedTimer _clock;
    std::chrono::milliseconds _lastElapsed{0};
    bool _firstTick = true;
    QVector2D _encroachment;
};

// Where and how large the remote screen is drawn in the session view: the image's offset, its scale
// (logical pixels per remote pixel), the view and scroll styles and the scroll fractions. The page
// reports the view's size and pixel ratio; `changed` follows every move or resize of the image.
class CanvasModel : public QObject {
    Q_OBJECT
public:
    explicit CanvasModel(FFI* parent);

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    QString peerId() const { return _peerId; }

    double x() const { return _x; }
    double y() const { return _y; }
    double scale() const { return _scale; }
    double devicePixelRatio() const { return _devicePixelRatio; }
    QSizeF size() const { return _size; }
    QString viewStyle() const { return _lastViewStyle.style; }
    ScrollStyle scrollStyle() const { return _scrollStyle; }
    double scrollX() const { return _scrollX; }
    double scrollY() const { return _scrollY; }
    Observable<bool> imageOverflow{false};

    int getDisplayWidth() const;
    int getDisplayHeight() const;
    bool cursorEmbedded() const;
    // True when the page must lay the image into scroll bars instead of placing it by the offset.
    bool usesScrollBars() const { return imageOverflow.value() && _scrollStyle != ScrollStyle::scrollauto; }

    // The page's view (logical pixels) and its device pixel ratio; read by the next view-style update.
    void setViewSize(QSizeF size, double devicePixelRatio);
    QCoro::Task<> updateViewStyle(bool refreshMousePos = true);
    QCoro::Task<> updateScrollStyle();
    void setScrollPercent(double x, double y);
    // Reads the view's scroll fractions (0 for an axis without a scroll position); set by the page.
    void setScrollPercentReader(std::function<QPointF()> reader) { _scrollPercentReader = std::move(reader); }
    // Takes the fractions from the view's scroll positions.
    void updateScrollPercent();
    // In the scroll-bar styles, for "original" and "custom": the fractions restart at 0 and are read
    // again from the view once `delay` has passed and the view has laid itself out.
    void tryUpdateScrollStyle(std::chrono::milliseconds delay, const QString& style);
    void resetOffset();
    // Moves the image so that the point under the pointer keeps its fraction of the view.
    void moveDesktopMouse(double x, double y);
    void clear();

    // Edge scrolling: pushing the pointer into the band along the view's edges scrolls the image.
    int edgeScrollEdgeThickness = 100;
    EdgeScrollState edgeScrollState() const { return _edgeScrollState; }
    bool canBumpMouse() const { return _canBumpMouse; }
    // The page's scroll views; none while the page shows no scroll bars.
    void setScrollAxes(std::optional<ScrollAxis> horizontal, std::optional<ScrollAxis> vertical);
    void initializeEdgeScrollFallback(QObject* page);
    EdgeScrollFallbackState* edgeScrollFallback() const { return _edgeScrollFallbackState; }
    // Moves the desktop pointer by (dx, dy); false when it cannot. Defaults to the main window's
    // "bump_mouse".
    std::function<QCoro::Task<bool>(int dx, int dy)> bumpMouse;
    void rearmEdgeScroll() { _edgeScrollState = EdgeScrollState::armed; }
    void disableEdgeScroll();
    void cancelEdgeScroll();
    // One pointer move in view coordinates while the scroll style is "scrolledge".
    QCoro::Task<> edgeScrollMouse(double x, double y);
    void performEdgeScroll(QVector2D delta);
    std::pair<QVector2D, QVector2D> getScrollInfo() const; // current and maximum positions
    void pushScrollPositionToUI(double x, double y);
    QCoro::Task<> initializeEdgeScrollEdgeThickness();
    void updateEdgeScrollEdgeThickness(int value);

signals:
    void changed();

private:
    void resetCanvasOffset(int displayWidth, int displayHeight);

    QPointer<FFI> _parent;
    const QUuid _sessionId;
    QString _peerId;
    double _x = 0;
    double _y = 0;
    double _scale = 1;
    double _devicePixelRatio = 1;
    double _viewDevicePixelRatio = 1; // as reported by the page, applied by the next update
    QSizeF _size{0, 0}; // nothing reported yet: no view to follow the pointer in
    ViewStyle _lastViewStyle = ViewStyle::defaultViewStyle();
    std::uint64_t _viewStyleUpdates = 0; // a view-style update applies only if none started after it
    ScrollStyle _scrollStyle = ScrollStyle::scrollauto;
    std::function<QPointF()> _scrollPercentReader;
    double _scrollX = 0;
    double _scrollY = 0;
    EdgeScrollState _edgeScrollState = EdgeScrollState::inactive;
    QPointer<EdgeScrollFallbackState> _edgeScrollFallbackState;
    bool _canBumpMouse = true;
    std::optional<ScrollAxis> _horizontal;
    std::optional<ScrollAxis> _vertical;
};
