#pragma once

#include <QAbstractButton>

#include <functional>

struct FixedWidthButtonStyle {
    static constexpr int kWidth = 150;
    static constexpr int kPadding = 8;
    static constexpr int kRadius = 10;
    static constexpr int kLabelMargin = 12;
    static constexpr int kMaxFontPx = 20;
    static constexpr int kMinFontPx = 12;
    static constexpr int kFocusRingWidth = 3; // the outline while the keyboard focus is on it
};

// The call-to-action button of the home page's cards: 150 wide, white outline and label on the card's
// colour, filled blue while pressed, its outline thicker while it has the keyboard focus. A label that does not fit shrinks down to 12 pixels.
class FixedWidthButton : public QAbstractButton {
    Q_OBJECT
public:
    FixedWidthButton(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    // The label's pixel size after shrinking to fit.
    int labelPixelSize() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hovered = false;
};
