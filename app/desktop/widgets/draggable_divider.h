#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

// A vertical column divider: a thin line across the full height with the left-right resize
// cursor. A drag that began on it reports each horizontal movement to `onPointerMove`, also once the
// pointer has left the line; moving without a held button does nothing.
class DraggableDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 1;
    static constexpr QRgb kColor = 0xC8B1AFAF;

    DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins insets = {},
                     QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(double)> _onPointerMove;
    QMargins _insets;
    std::optional<double> _lastX; // global, while a drag runs
};
