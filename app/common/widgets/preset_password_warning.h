#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class WindowUi;
class QVBoxLayout;

// The home page's warning that the password is a preset one: a spinner while the core is asked,
// "Error: …" when it fails, the yellow warning when it is preset and the build does not remove it.
class PresetPasswordWarning : public QWidget {
    Q_OBJECT
public:
    explicit PresetPasswordWarning(WindowUi* ui, QWidget* parent = nullptr);

    enum class State { waiting, failed, warning, none };
    State state() const { return _state; }

signals:
    void stateChanged(State state);

private:
    QCoro::Task<> load();
    void showContent(State state, QWidget* content);

    WindowUi* _ui;
    QVBoxLayout* _layout;
    QWidget* _content = nullptr;
    State _state = State::waiting;
};

QWidget* buildPresetPasswordWarning(WindowUi* ui, QWidget* parent = nullptr);
