#pragma once

#include <QFrame>
#include <QIcon>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>

class WindowUi;
class QVBoxLayout;

// The common dialog frame: optional title, content within a maximum width, a row of actions.
// Escape runs onCancel; Enter runs onSubmit from any field. Once Tab moved the focus onto a button,
// Enter presses that button instead, until the content next changes (an edit, a toggle, a choice),
// which counts as a rebuild. When shown, the focus goes to its first field (else the frame)
// unless a control inside already has it.
class CustomAlertDialog : public QFrame {
    Q_OBJECT
public:
    struct Params {
        QWidget* title = nullptr;
        std::optional<QMargins> titlePadding; // default MyTheme::dialogTitlePadding()
        QWidget* content = nullptr;
        QList<QWidget*> actions;
        int maxWidth = 500; // the content constraints callers give
        std::function<void()> onSubmit;
        std::function<void()> onCancel;
    };

    explicit CustomAlertDialog(Params params, QWidget* parent = nullptr);

    const QList<QWidget*>& actions() const { return _params.actions; }
    bool isTabPressed() const { return _tabPressed; }
    // What a rebuild does to the keys: Enter submits again until the next Tab. The frame calls it
    // itself whenever a control inside it changes value.
    void markRebuilt() { _tabPressed = false; }

signals:
    // Enter ran onSubmit.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Backdrop;
    void limitWidth();
    void watchControls();
    QWidget* firstField() const;
    Params _params;
    Backdrop* _backdrop;
    bool _tabPressed = false;
};

struct DialogButtonOptions {
    QIcon icon;
    bool isOutline = false;
    QString buttonStyle; // extra style sheet of a filled button
    std::optional<QFont> style;
};

// The dialog button: the translated label, filled or outlined; disabled without onPressed.
QPushButton* dialogButton(const WindowUi* ui, const QString& label, std::function<void()> onPressed,
                          const DialogButtonOptions& options = {});

// An outlined button labelled "text (Ns)" counting N down once per tick; at the end of the count it
// presses itself when asked to. Without onPressed it is disabled, and the count goes on.
class CountDownButton : public QPushButton {
    Q_OBJECT
public:
    CountDownButton(const WindowUi* ui, QString text, std::function<void()> onPressed, int second,
                    bool submitOnTimeout, QWidget* parent = nullptr);

    int remainingSeconds() const { return _countdownSeconds; }
    // Changes what a press does, keeping the running count.
    void setOnPressed(std::function<void()> onPressed);

private:
    void tick();
    void updateLabel();

    QString _label;
    std::function<void()> _onPressed;
    int _countdownSeconds;
    bool _submitOnTimeout;
    QTimer _timer;
};

// A circular progress indicator that spins while visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};
