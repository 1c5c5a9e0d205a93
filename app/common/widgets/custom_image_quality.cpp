/*
 * Builds the quality and frame-rate sliders and replaces starting values outside their limits.
 * Slider positions count steps, not units: a move is multiplied by the step and given to its row,
 * which updates the text at once and hands the value to a debouncer for the later report. The
 * "More" box and the quality slider share one flag that picks both range and step, so the two must
 * change together. Rows belong to the returned widget, while their debouncers belong to the
 * application and can outlive it.
 */
#include "custom_image_quality.h"

#include "debouncer.h"
#include "window_ui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;

constexpr auto kReportDelay = 1s;
constexpr int kQualityStep = 5;
constexpr int kMoreQualityStep = 10;
constexpr int kFpsStep = 5;
constexpr int kValueLabelWidth = 56;

// One slider row: the slider, its value text and a label; reports a changed value after the delay.
class SliderRow : public QObject {
public:
    SliderRow(QGridLayout* grid, int row, const QString& label, const QString& suffix,
              std::function<void(double)> report, QObject* parent)
        : QObject(parent), _suffix(suffix), _report(std::move(report)),
          _debouncer(new Debouncer(kReportDelay, QCoreApplication::instance())) {
        slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(label);
        slider->setEnabled(bool(_report));
        _value = new QLabel;
        _value->setMinimumWidth(kValueLabelWidth);
        grid->addWidget(slider, row, 0);
        grid->addWidget(_value, row, 1);
        grid->addWidget(new QLabel(label), row, 2);
    }

    // A change still waiting is handed on after the row is gone (a page rebuilt meanwhile).
    ~SliderRow() override {
        // An idle debouncer can go at once. A running one is kept for twice its delay, two seconds
        // here, so that its report runs before the deletion.
        if (!_debouncer->isRunning()) {
            _debouncer->deleteLater();
            return;
        }
        Debouncer* debouncer = _debouncer;
        QTimer::singleShot(debouncer->delay() * 2, debouncer, [debouncer] { debouncer->deleteLater(); });
    }

    double value() const { return _current; }

    // Shows `value` and reports it later unless it is the last one reported or pending.
    void set(double value, bool report = true) {
        const bool changed = value != _current;
        _current = value;
        _value->setText(QString::number(std::lround(value)) + _suffix);
        // The value and text are already updated here, so a starting value set with `report` false
        // is remembered, and setting it again reports nothing.
        if (!report || !changed || !_report) return;
        // The lambda holds copies of the callback and the value instead of the row, because it may
        // run after the row is destroyed.
        _debouncer->run([report = _report, value] { report(value); });
    }

    QSlider* slider = nullptr;

private:
    QString _suffix;
    std::function<void(double)> _report;
    Debouncer* _debouncer;
    QLabel* _value = nullptr;
    double _current = -1;
};

void setRange(QSlider* slider, double minimum, double maximum, int step, double value) {
    // With signals blocked, moving the slider doesn't reach set(), which would round the row's
    // value to a step. A quality of 57 with step 5 gives position 11, yet the text stays at 57%
    // and not 55%.
    const QSignalBlocker block(slider);
    slider->setRange(int(minimum) / step, int(maximum) / step);
    slider->setValue(int(std::lround(value)) / step);
}

} // namespace

double checkedCustomQuality(double quality, bool allowMoreQuality) {
    const double maximum = allowMoreQuality ? kMaxMoreCustomQuality : kMaxCustomQuality;
    // Both limits are themselves accepted. For example, 150 is kept when more quality is allowed
    // and otherwise becomes 50.
    return quality < kMinCustomQuality || quality > maximum ? kDefaultCustomQuality : quality;
}

double checkedCustomFps(double fps) {
    return fps < kMinCustomFps || fps > kMaxCustomFps ? kDefaultCustomFps : fps;
}

QWidget* customImageQualityWidget(const WindowUi* ui, CustomImageQualityEditor editor) {
    auto widget = new QWidget;
    widget->setObjectName(u"customImageQuality"_qs);
    auto grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(0, 1);

    const double startQuality = checkedCustomQuality(editor.quality, editor.allowMoreQuality);
    auto quality = new SliderRow(grid, 0, ui->tr(u"Bitrate"_qs), u"%"_qs, editor.setQuality, widget);
    quality->set(startQuality, false);
    // Starts switched on when the starting quality is above 100. It is shared because the slider
    // and check box handlers use it after this function has returned.
    auto more = std::make_shared<bool>(startQuality > kMaxCustomQuality);
    const auto rangeQuality = [quality, more] {
        if (*more)
            setRange(quality->slider, kMinCustomQuality, kMaxMoreCustomQuality, kMoreQualityStep, quality->value());
        else
            setRange(quality->slider, kMinCustomQuality, kMaxCustomQuality, kQualityStep, quality->value());
    };
    rangeQuality();
    QObject::connect(quality->slider, &QSlider::valueChanged, widget, [quality, more](int position) {
        quality->set(position * (*more ? kMoreQualityStep : kQualityStep));
    });
    if (editor.allowMoreQuality) {
        auto box = new QCheckBox(ui->tr(u"More"_qs));
        box->setChecked(*more);
        grid->addWidget(box, 0, 3);
        QObject::connect(box, &QCheckBox::toggled, widget, [quality, more, rangeQuality](bool on) {
            *more = on;
            // Lowering the value comes before the new range, which places the slider from it: 250
            // becomes 100, is reported, and then gives position 20 of step 5. A value of 100 or
            // less is kept and not reported.
            if (!on && quality->value() > kMaxCustomQuality) quality->set(kMaxCustomQuality);
            rangeQuality();
        });
    }

    if (editor.showFps) {
        auto fps = new SliderRow(grid, 1, ui->tr(u"FPS"_qs), QString(), editor.setFps, widget);
        fps->set(checkedCustomFps(editor.fps), false);
        setRange(fps->slider, kMinCustomFps, kMaxCustomFps, kFpsStep, fps->value());
        QObject::connect(fps->slider, &QSlider::valueChanged, widget,
                         [fps](int position) { fps->set(position * kFpsStep); });
    }
    return widget;
}
