/*
 * Edits one speed through a slider and a text field that share the owner's wrapped value. Slider
 * moves go through updateValue, which clamps, rewrites the field and notifies the owner. Typing
 * goes through updateTextValue, which leaves the text alone and moves only the slider. Enter goes
 * to the owner's submit callback or, failing that, may end in updateValue. Slider moves made by
 * the code are marked with _syncing, so that they do not come back as user input.
 */
#include "common/widgets/trackpad_speed_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace {
struct TrackpadSpeedStyle {
    static constexpr int kStep = 10;
    static constexpr int kFieldWidth = 56;
    static constexpr int kFieldFontPx = 13;
    static constexpr int kPercentFontPx = 15;
    static constexpr QMargins kFieldPadding{4, 8, 4, 8};
    static constexpr int kFieldFrame = 2 * (8 + 1); // the window sheet's padding and border of a field
    static constexpr int kFieldRightMargin = 8;
};
} // namespace

TrackpadSpeedWidget::TrackpadSpeedWidget(SharedWrapper<int> value, Callbacks callbacks,
                                         std::chrono::milliseconds debounce, QWidget* parent)
    : QWidget(parent), _value(std::move(value)), _callbacks(std::move(callbacks)), _slider(new QSlider(Qt::Horizontal)),
      _field(new QLineEdit), _debouncer(new Debouncer(debounce, QCoreApplication::instance())), _lastDebounced(_value->value) {
    // A running wait outlives the widget: the owner gets the last value even after the dialog closed.
    // Under the application, so that it goes at exit at the latest.
    connect(this, &QObject::destroyed, _debouncer, [debouncer = _debouncer] {
        if (!debouncer->isRunning()) {
            debouncer->deleteLater();
            return;
        }
        // Twice the delay leaves the pending call time to run before the debouncer goes.
        QTimer::singleShot(debouncer->delay() * 2, debouncer, [debouncer] { debouncer->deleteLater(); });
    });
    // The slider counts in steps of 10, so it runs from 1 to 100.
    _slider->setRange(kMinSpeed / TrackpadSpeedStyle::kStep, kMaxSpeed / TrackpadSpeedStyle::kStep);
    _slider->setAccessibleName(u"Trackpad speed"_qs);
    _field->setAccessibleName(u"Trackpad speed"_qs);
    _field->setAccessibleDescription(u"Percent"_qs);
    _field->setAlignment(Qt::AlignCenter);
    _field->setTextMargins(TrackpadSpeedStyle::kFieldPadding);
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont fieldFont = _field->font();
    fieldFont.setPixelSize(TrackpadSpeedStyle::kFieldFontPx);
    _field->setFont(fieldFont);
    // Room for the longest value, whatever the font.
    const int textWidth = QFontMetrics(fieldFont).horizontalAdvance(QString::number(kMaxSpeed)) + 4;
    // A number 30 wide gives 34 + 4 + 4 + 18 = 60, which beats the minimum of 56.
    _field->setFixedWidth(std::max(TrackpadSpeedStyle::kFieldWidth,
                                   textWidth + TrackpadSpeedStyle::kFieldPadding.left() +
                                       TrackpadSpeedStyle::kFieldPadding.right() + TrackpadSpeedStyle::kFieldFrame));
    auto percent = new QLabel(u"%"_qs);
    QFont percentFont = percent->font();
    percentFont.setPixelSize(TrackpadSpeedStyle::kPercentFontPx);
    percent->setFont(percentFont);

    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_slider, 3);
    auto end = new QHBoxLayout;
    end->setSpacing(0);
    end->addStretch(1);
    end->addWidget(_field);
    end->addSpacing(TrackpadSpeedStyle::kFieldRightMargin);
    end->addWidget(percent);
    row->addLayout(end, 1);

    if (_field->text().isEmpty()) _field->setText(QString::number(_value->value));
    syncSlider();
    connect(_slider, &QSlider::valueChanged, this, [this](int step) {
        if (!_syncing) updateValue(step * TrackpadSpeedStyle::kStep);
    });
    connect(_field, &QLineEdit::textEdited, this, &TrackpadSpeedWidget::updateTextValue);
    connect(_field, &QLineEdit::returnPressed, this, [this] { submitTextValue(_field->text()); });
}

// The division rounds down: a speed of 57 puts the slider at 5. Without _syncing, the slider's
// signal would then write 50 over the 57.
void TrackpadSpeedWidget::syncSlider() {
    _syncing = true;
    _slider->setValue(std::clamp(_value->value, kMinSpeed, kMaxSpeed) / TrackpadSpeedStyle::kStep);
    _syncing = false;
}

void TrackpadSpeedWidget::debounce(int speed) {
    // The comparison starts from the initial value; a repeated speed neither restarts the wait nor
    // reaches the owner again.
    if (speed == _lastDebounced) return;
    _lastDebounced = speed;
    // Copied out of the widget, since the delayed call may run after the widget is gone.
    auto onDebouncer = _callbacks.onDebouncer;
    _debouncer->run([onDebouncer, speed] {
        if (onDebouncer) onDebouncer(speed);
    });
}

void TrackpadSpeedWidget::updateValue(int speed) {
    _value->value = std::clamp(speed, kMinSpeed, kMaxSpeed);
    // setText does not emit textEdited, so this does not run updateTextValue.
    _field->setText(QString::number(_value->value));
    syncSlider();
    if (_callbacks.onDebouncer) debounce(_value->value);
    if (_callbacks.onTextChanged) _callbacks.onTextChanged(_field->text());
}

void TrackpadSpeedWidget::updateTextValue(const QString& text) {
    // The owner hears of each edit before it is checked, so it also sees text that is not a valid
    // speed.
    if (_callbacks.onTextChanged) _callbacks.onTextChanged(text);
    bool ok = false;
    const int speed = text.toInt(&ok);
    // Half-typed input, such as "5" on the way to "50", keeps the last valid speed.
    if (!ok || speed < kMinSpeed || speed > kMaxSpeed) return;
    _value->value = speed;
    syncSlider();
}

// An onSubmitted callback takes over entirely. Without one, a number is committed only if there is
// no onTextChanged either; 5000 then becomes 1000 through the clamp in updateValue.
void TrackpadSpeedWidget::submitTextValue(const QString& text) {
    if (_callbacks.onSubmitted) {
        _callbacks.onSubmitted(text);
        return;
    }
    bool ok = false;
    const int speed = text.toInt(&ok);
    if (!_callbacks.onTextChanged && ok) updateValue(speed);
}
