#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class FFI;
class LentFrame;
class PixelBufferTexture;
class QPainter;
class QRegion;
class QScrollBar;

// Draws `frame` into `surface` at `target` (both in the surface's pixels), only within `clip` when
// one is given. A frame at its own size is one plain copy of its rows; any other size is filtered.
void paintFrameInto(QImage& surface, const QRectF& target, const QImage& frame, const QRect& clip = {});
// Draws `frame` at `target` within `region` (both in the painter's coordinates) as paintFrameInto
// does, straight into the image the painter paints (a raster backing store) where it can, so that a
// frame is scaled once into the pixels that are shown; through the painter otherwise.
void drawFrame(QPainter& painter, const QRegion& region, const QRectF& target, const QImage& frame);

// Where the `changed` part of a frame of size `frame` shows when the frame is drawn at `shown`,
// with the pixels the filter blends it into.
QRegion viewRegionOf(const QRegion& changed, const QSize& frame, const QRectF& shown);

// What the scale of the local mouse cursor over the remote image depends on.
struct CursorScaleInputs {
    bool zoomCursor = false;
    QString platform;
    QString viewStyle;
    double canvasScale = 1;
    double devicePixelRatio = 1;
    int currentDisplay = 0; // -1: all displays
    std::optional<double> firstDisplayScale; // none: no display shown
    double cursorDisplayScale = 1;           // the display the pointer was last over
};
// The scale at which the peer's cursor shape is shown as the local cursor.
double desktopCursorScale(const CursorScaleInputs& in);

// Sizes of the remote image's view.
struct ImagePaintStyle {
    int scrollBarThickness = 12;
    QColor background = Qt::black;
};

// Paints the remote displays of a session where its canvas says: each lent frame (or texture frame
// of several displays shown at once) is drawn straight into a view-sized surface as it arrives and
// the loan ends right after, so no frame is copied besides that paint; the texture of the only
// display shown is drawn by the paint event into the backing store. The widget shows the surface (or
// that texture) and the remote cursor, lays the
// image into scroll bars when it is larger than the view and the scroll style asks for them, and
// reports its size and pixel ratio to the canvas (at most once per event-loop turn).
class ImagePaint : public QWidget {
    Q_OBJECT
public:
    explicit ImagePaint(FFI* ffi, QWidget* parent = nullptr);
    ~ImagePaint() override;

    // Paints one frame into the surface. The frame's image is only read during the call.
    void paintFrame(int display, const QImage& frame);
    const QImage& surface() const { return _surface; }
    // Where display `display` lies in the view (logical pixels); none when it is not shown.
    std::optional<QRectF> displayRect(int display) const;
    // The image's top-left corner in the view, from the canvas or the scroll bars.
    QPointF imageOffset() const;
    // The scale of the local cursor over the image (the peer's cursor shape at the display's scale).
    double cursorScale() const;
    // The peer's cursor image is drawn: "Show remote cursor" is on and the peer moved its cursor last.
    bool showsRemoteCursor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void attachPainter();
    void onCanvasChanged();
    void layoutScrollBars();
    void scheduleViewUpdate();
    void onTextureFrame(std::int64_t textureId);
    // Shows the latest frame of pixel-buffer texture `textureId` (of each, without one) where its
    // display is shown.
    void showTextures(std::optional<std::int64_t> textureId);
    void showTextureFrame(int display, const std::shared_ptr<PixelBufferTexture>& texture);
    // Where display `display` lies in the view when it is the only one shown.
    std::optional<QRectF> singleDisplayRect(int display) const;
    // A GPU texture took a frame: read back and painted where the display shows its GPU texture.
    void onGpuTextureFrame(std::int64_t textureId);
    void updateCursorShape();
    void updateRemoteCursor();
    void trackCursorDisplay(QPointF position);
    QRectF cursorRect() const;
    bool isShown(int display) const;

    QPointer<FFI> _ffi;
    ImagePaintStyle _style;
    QImage _surface;
    bool _surfaceStale = true; // geometry changed: the surface is cleared before the next paint
    // A texture shown as the only display is drawn (scaled or 1:1) from the texture by the paint
    // event straight into the backing store, with no surface in between.
    std::shared_ptr<PixelBufferTexture> _shownTexture;
    int _shownDisplay = 0;
    QScrollBar* _horizontal;
    QScrollBar* _vertical;
    bool _viewUpdatePending = false;
    QSizeF _reportedSize;
    double _reportedRatio = 0;
    QRectF _paintedCursor;
    QString _cursorShapeKey;
    double _cursorDisplayScale = 1; // the display the pointer was last over, for a Linux peer
};
