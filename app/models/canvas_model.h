#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

class FFI;
class PeerInfo;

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

// The bounding rectangle of the displays the session shows now (remote pixels); none without any.
std::optional<QRectF> displaysRect(const PeerInfo& peerInfo);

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
    void resetOffset();
    // Moves the image so that the point under the pointer keeps its fraction of the view.
    void moveDesktopMouse(double x, double y);
    void clear();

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
    ScrollStyle _scrollStyle = ScrollStyle::scrollauto;
    double _scrollX = 0;
    double _scrollY = 0;
};
