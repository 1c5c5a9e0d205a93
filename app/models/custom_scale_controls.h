#pragma once

#include "debouncer.h"
#include "models/toolbar_constants.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class FFI;

// The custom scale of a session between 5 and 1000 %, and the position of its slider: 5 to 100 % take
// the first third of the slider, 100 to 1000 % the rest, and positions near 100 % snap to it. A value
// reaches the session once the slider has rested for the debounce delay. The controls that show it
// (the display menu's row) redraw on `changed`.
class CustomScaleControls : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinPercent = 5;
    static constexpr int kMaxPercent = 1000;

    explicit CustomScaleControls(FFI* ffi, std::chrono::milliseconds debounce = kCustomScaleDebounce,
                                 QObject* parent = nullptr);
    ~CustomScaleControls() override;

    int scaleValue() const { return _scaleValue; }
    double sliderPos() const { return _sliderPos; }
    // Called with every new percentage (after each change and after each apply).
    std::function<void(int percent)> onChanged;

    // Reads the session's stored percentage.
    QCoro::Task<> load();
    void onSliderChanged(double position);
    void nudgeScale(int delta);

    static double mapPercentToPos(int percent);
    static int mapPosToPercent(double position);
    static double snapNormalizedPos(double position);

signals:
    void changed();
    // A value was written to the session (tests, and the menu's own refresh).
    void applied(int percent);

private:
    void redraw(int percent, double position);
    void debounce(int percent);
    QCoro::Task<> applyScale(int percent);

    QPointer<FFI> _ffi;
    int _scaleValue = 100;
    double _sliderPos = 1.0 / 3.0; // 100 % until the session's value is read
    int _lastDebounced = 100;
    Debouncer _debouncer;
};
