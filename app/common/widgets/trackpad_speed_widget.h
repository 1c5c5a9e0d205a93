#pragma once

#include "common/simple_wrapper.h"
#include "debouncer.h"
#include "models/toolbar_constants.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLineEdit;
class QSlider;

// The editor of a trackpad speed, a whole percentage from 10 to 1000: a slider in steps of 10 beside
// a numeric field with "%". It does not store anything: the owner's wrapper holds the speed, and the
// owner's callbacks decide what a value means (debounced for a setting, or the field's text for a
// dialog that validates it).
class TrackpadSpeedWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinSpeed = 10;
    static constexpr int kMaxSpeed = 1000;

    struct Callbacks {
        std::function<void(int speed)> onDebouncer;       // once the speed rested for the delay
        std::function<void(const QString&)> onTextChanged; // every edit, and after slider and submit
        std::function<void(const QString&)> onSubmitted;   // Enter in the field
    };

    TrackpadSpeedWidget(SharedWrapper<int> value, Callbacks callbacks,
                        std::chrono::milliseconds debounce = kTrackpadSpeedDebounce, QWidget* parent = nullptr);

    int value() const { return _value->value; }
    void setValue(int speed) { _value->value = speed; }

    // The slider path: clamps, rewrites the field, feeds the debouncer.
    void updateValue(int speed);
    // The field's change handler: a valid number moves the slider; the text stays as typed.
    void updateTextValue(const QString& text);
    // The field's submit handler.
    void submitTextValue(const QString& text);

    QSlider* slider() const { return _slider; }
    QLineEdit* field() const { return _field; }

private:
    void syncSlider();
    void debounce(int speed);

    SharedWrapper<int> _value;
    Callbacks _callbacks;
    QSlider* _slider;
    QLineEdit* _field;
    // Owned by this widget but not stopped with it: a pending value still reaches the owner.
    Debouncer* _debouncer;
    int _lastDebounced;
    bool _syncing = false;
};
