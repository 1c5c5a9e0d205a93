/*
 * Wraps a frameless QComboBox in a widget that paints its own border and chevron and maps display
 * texts back to keys. The shown text is the shared state: a user's pick passes through choose,
 * which updates it and reports the key, and an observer moves the drop-down to match. Keys and
 * values are paired by position, so the lists must have the same order. Colours depend on the
 * enabled state and palette, and a change of either rebuilds the style sheet.
 */
#include "combo_box.h"

#include "common/my_theme.h"
#include "common/widgets/icons/icon_provider.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

const QColor ComboBoxStyle::disabledBorder{0xFFCCCCCC};

ComboBox::ComboBox(QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString&)> onChanged, bool enabled, QWidget* parent)
    : QWidget(parent), _keys(std::move(keys)), _values(std::move(values)), _onChanged(std::move(onChanged)),
      _dropDown(new QComboBox) {
    // An unknown key gives -1, which is raised to 0, so the first entry is shown; with empty lists
    // the text is empty.
    const qsizetype initial = std::max<qsizetype>(0, _keys.indexOf(initialKey));
    _shown.set(_values.value(initial));
    setFixedHeight(ComboBoxStyle::kHeight + ComboBoxStyle::kBottomMargin);
    auto layout = new QVBoxLayout(this);
    // One pixel on each side keeps the drop-down off the painted border, and the bottom also
    // leaves out the margin below the frame.
    layout->setContentsMargins(1, 1, 1, 1 + ComboBoxStyle::kBottomMargin);
    _dropDown->addItems(_values);
    _dropDown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the policy above, this keeps long entries from forcing the widget wide.
    _dropDown->setMinimumContentsLength(1);
    _dropDown->setFrame(false);
    _dropDown->setFocusPolicy(Qt::StrongFocus); // not by the wheel
    _dropDown->installEventFilter(this);
    layout->addWidget(_dropDown);
    setEnabled(enabled);
    observe(_shown, this, [this](const QString& text) {
        const qsizetype at = _values.indexOf(text);
        if (at >= 0 && _dropDown->currentIndex() != at) _dropDown->setCurrentIndex(int(at));
    });
    // textActivated comes only from the user, so the setCurrentIndex above does not report a
    // choice.
    connect(_dropDown, &QComboBox::textActivated, this, [this](const QString& text) { choose(text); });
    updateLook();
}

// Picking the current entry again stops here, since the signal fires for that too. The shown text
// is set before the callback, so the callback already reads the new one.
void ComboBox::choose(const std::optional<QString>& value) {
    if (!value || !isEnabled() || *value == _shown.value()) return;
    _shown.set(*value);
    const qsizetype at = _values.indexOf(*value);
    if (at >= 0 && _onChanged) _onChanged(_keys.value(at));
}

QColor ComboBox::borderColor() const {
    return isEnabled() ? MyTheme::color(this).controlBorder : ComboBoxStyle::disabledBorder;
}

QColor ComboBox::textColor() const {
    return disabledTextColor(this, isEnabled()).value_or(MyTheme::theme(MyTheme::brightnessOf(this)).text);
}

void ComboBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(borderColor(), 1));
    // The half pixel centres the 1 px pen on whole pixels. At the fixed height of 47 the frame
    // runs from 0.5 to 41.5, leaving the bottom 5 pixels empty.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - ComboBoxStyle::kBottomMargin);
    painter.drawRoundedRect(frame, ComboBoxStyle::kRadius, ComboBoxStyle::kRadius);
    // Painted here in the text colour: the style sheet's arrow image cannot follow the theme.
    const int size = ComboBoxStyle::kChevronSize;
    const QRect chevron = chevronRect();
    painter.drawPixmap(chevron, IconProvider::pixmap(u"expand_more"_qs, size, textColor(), devicePixelRatioF()));
}

QRect ComboBox::chevronRect() const {
    const int size = ComboBoxStyle::kChevronSize;
    const int frameHeight = height() - ComboBoxStyle::kBottomMargin;
    // At width 200 and height 47, x is 200 - 1 - 15 - 20 = 164 and y is (42 - 20) / 2 = 11.
    return {width() - 1 - ComboBoxStyle::kChevronRight - size, (frameHeight - size) / 2, size, size};
}

// The wheel over a closed drop-down scrolls what holds it (a settings page) and never changes the
// choice; an open list takes the wheel in its own popup.
bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _dropDown && event->type() == QEvent::Wheel) {
        // Both steps are needed: returning true keeps the event from the drop-down, and ignoring
        // it lets it travel on to the parent.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ComboBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) updateLook();
}

// The sheet holds the text colour as plain text, so it has to be rebuilt when that colour changes.
// The background must stay transparent and the arrow absent, because the chevron is painted by
// this widget, underneath the drop-down.
void ComboBox::updateLook() {
    _dropDown->setStyleSheet(u"QComboBox { border: none; background: transparent; color: %1; font-size: "
                             u"%2px; padding-left: %3px; }"
                             "QComboBox::drop-down { border: none; width: %4px; margin-right: %5px; }"
                             "QComboBox::down-arrow { image: none; width: %4px; height: %4px; }"
                             "QComboBox QAbstractItemView { font-size: %2px; }"_qs.arg(cssColor(textColor()))
                                 .arg(ComboBoxStyle::kTextPx)
                                 .arg(ComboBoxStyle::kTextLeft)
                                 .arg(ComboBoxStyle::kChevronSize)
                                 .arg(ComboBoxStyle::kChevronRight));
    update();
}
