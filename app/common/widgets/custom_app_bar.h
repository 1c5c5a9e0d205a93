#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// A draggable title bar: pointer moves with the left button held go to `onPanUpdate` as deltas.
// As wide as its place allows, 56 high.
class CustomAppBar : public QWidget {
public:
    static constexpr int kHeight = 56;

    CustomAppBar(std::function<void(QPointF delta)> onPanUpdate, QWidget* child, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {QWidget::sizeHint().width(), kHeight}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QPointF)> _onPanUpdate;
    std::optional<QPointF> _last;
};
