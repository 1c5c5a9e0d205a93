/*
 * Paints one SVG as a fixed square widget, tinted and optionally rotated. The setters only store
 * state and request a repaint; paintEvent does the rendering and keeps the pixmap for later
 * paints.
 */
#include "common/widgets/svg_icon.h"

#include "common/widgets/images.h"

#include <QPainter>

SvgIcon::SvgIcon(QString path, int size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), _path(std::move(path)), _size(size), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SvgIcon::setColor(std::optional<QColor> color) {
    _color = color;
    update();
}

void SvgIcon::setTurns(double turns) {
    _turns = turns;
    update();
}

void SvgIcon::setFlipped(bool flipped) {
    if (_flipped == flipped) return;
    _flipped = flipped;
    update();
}

void SvgIcon::paintEvent(QPaintEvent*) {
    // Without a colour of its own the icon takes the palette's text colour, looked up at each
    // paint so a palette change shows.
    const QColor color = _color.value_or(palette().color(QPalette::WindowText));
    const qreal dpr = devicePixelRatioF();
    // Drawn once per colour and pixel ratio: an icon over a live picture is repainted with each frame.
    if (color != _drawnColor || dpr != _drawnRatio) {
        _pixmap = svgPixmap(_path, QSize(_size, _size), color, dpr);
        _drawnColor = color;
        _drawnRatio = dpr;
    }
    const QPixmap& pixmap = _pixmap;
    if (pixmap.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    // The flip is a half turn, not a mirror image: 0.25 turns while flipped gives 90 + 180 = 270
    // degrees about the centre.
    painter.rotate(360.0 * _turns + (_flipped ? 180.0 : 0.0));
    painter.translate(-_size / 2.0, -_size / 2.0);
    painter.drawPixmap(QPointF(0, 0), pixmap); // the pixmap carries its device-pixel ratio
}
