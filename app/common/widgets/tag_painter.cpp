#include "tag_painter.h"

#include "common/my_theme.h"
#include "models/ab_model.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

std::function<QColor(const QString&)> currentAbTagColors(AbModel& ab) {
    return [model = QPointer<AbModel>(&ab)](const QString& tag) {
        return model ? QColor::fromRgba(model->getCurrentAbTagColor(tag)) : str2color2(tag);
    };
}

TagPainter::TagPainter(const QList<QColor>& colors, qreal radius) : _colors(colors), _radius(radius) {
    std::reverse(_colors.begin(), _colors.end());
}

qreal TagPainter::width() const {
    return _colors.isEmpty() ? 0 : qreal(_colors.size()) * (_radius + 1) + _radius;
}

QPainterPath TagPainter::dotPath(qsizetype k) const {
    const qreal r = _radius;
    const QPointF centre(-qreal(k) * (r + 1), r);
    const QRectF own(centre.x() - r, 0, 2 * r, 2 * r);
    QPainterPath path;
    if (k == _colors.size()) {
        path.addEllipse(own);
        return path;
    }
    // The disc less the disc r to its left: from the upper crossing of the two outlines round the
    // right of its own circle to the lower one, then back along the right of the other circle.
    // Qt's angles turn counter-clockwise on screen, hence the signs.
    path.setFillRule(Qt::OddEvenFill);
    path.arcMoveTo(own, -240);
    path.arcTo(own, -240, -240);
    path.arcTo(own.translated(-r, 0), -300, -120);
    path.closeSubpath();
    return path;
}

void TagPainter::paint(QPainter& painter, QPointF topRight) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(topRight);
    for (qsizetype k = 1; k <= _colors.size(); ++k)
        painter.fillPath(dotPath(k), _colors[k - 1]);
    painter.restore();
}
