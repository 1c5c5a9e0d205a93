#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A divider one device pixel thick at every scale. A 1-px widget filled by a style sheet covers 1.5
// device pixels at 150 %, which rounds to one or two by position: lines of one list look uneven.
class HairLine : public QWidget {
public:
    // `color` is asked at each paint, so the line follows the window's theme.
    HairLine(Qt::Orientation orientation, std::function<QColor(const QWidget*)> color, QWidget* parent = nullptr);

    // A line in the theme's window-border colour.
    static HairLine* border(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return _orientation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation _orientation;
    std::function<QColor(const QWidget*)> _color;
};
