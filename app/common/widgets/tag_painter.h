#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>

class QPainter;

// A row of tag-colour dots drawn leftwards from a top-right origin, in the order given from left to
// right: the leftmost dot whole, each further one a crescent cut along the outline of the dot to
// its left, so that a gap of 1 separates them.
class TagPainter {
public:
    TagPainter(const QList<QColor>& colors, qreal radius);

    qsizetype count() const { return _colors.size(); }
    qreal radius() const { return _radius; }
    // How far the dots reach left of the origin.
    qreal width() const;
    // The `k`th dot from the right (1 to count()), relative to the origin.
    QPainterPath dotPath(qsizetype k) const;
    void paint(QPainter& painter, QPointF topRight) const;

private:
    QList<QColor> _colors; // the reverse of the given order: the rightmost dot first
    qreal _radius;
};
