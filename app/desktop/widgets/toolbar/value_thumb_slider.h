#pragma once

#include <QSlider>

#include <functional>

// Sizes of the toolbar's sliders.
struct ValueThumbStyle {
    static constexpr int kThumbWidth = 52;
    static constexpr int kThumbHeight = 24;
    static constexpr int kThumbRadius = 4;
    static constexpr int kTextWidth = 48;
    static constexpr int kFontPixelSize = 12;
    static constexpr int kTrackHeight = 4;
    static constexpr double kInactiveTrackOpacity = 0.1;
};

// A horizontal slider whose thumb is a small rounded rectangle carrying the value and its unit
// ("100%", "20px"), in the theme's primary colour. The shown number is the formatter's answer for the
// slider's position (0..1), or without one the value between `minimum` and `maximum` at that position.
class ValueThumbSlider : public QSlider {
    Q_OBJECT
public:
    ValueThumbSlider(double minimum, double maximum, int divisions, QString unit, QWidget* parent = nullptr);

    // The position-to-number mapping of the thumb's text.
    void setFormatter(std::function<int(double position)> formatter) { _formatter = std::move(formatter); }
    double position() const;
    void setPosition(double position);
    QString thumbText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void moveTo(double x);

    double _minimum;
    double _maximum;
    QString _unit;
    std::function<int(double)> _formatter;
};
