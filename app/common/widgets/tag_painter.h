#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <functional>

class AbModel;
class QPainter;

// The colour of a tag's dot wherever a peer's tags show: the current book's colour of the tag, as
// the book's tags panel shows it (a colour of the name alone once the model is gone).
std::function<QColor(const QString&)> currentAbTagColors(AbModel& ab);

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
