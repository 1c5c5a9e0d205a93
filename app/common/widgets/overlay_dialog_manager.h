#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class WindowUi;
enum class Brightness;

// Where a manager draws: the overlay widget a page built, else the window's root.
class OverlayKeyState {
public:
    OverlayKeyState() = default;
    explicit OverlayKeyState(QWidget* overlay) : _overlay(overlay) {}
    // The overlay while it lives; otherwise the root of `window`'s UI; nullptr when neither exists.
    QWidget* state(const WindowUi* window) const;

private:
    QPointer<QWidget> _overlay;
};

// The one-shot result a caller of show() awaits. It outlives its dialog, and resumes the waiting
// caller on a later turn of the event loop, never inside the close that completed it.
class DialogCompletion {
public:
    bool isCompleted() const { return _completed; }
    const QVariant& result() const { return _result; }
    // Only the first completion counts; returns whether this one did.
    bool complete(const QVariant& result);

    // Awaits a completion through a plain pointer: the compiler at hand mishandles awaiters with
    // non-trivial members or awaited lvalues, so the owner keeps the completion in a named local.
    struct Awaiter {
        DialogCompletion* completion;
        bool await_ready() const noexcept { return completion->_completed; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->_waiter = waiter; }
        QVariant await_resume() const { return completion->_result; }
    };

private:
    QVariant _result;
    bool _completed = false;
    std::coroutine_handle<> _waiter;
};

// One shown dialog: completes once with its close value (an invalid QVariant for "nothing") and
// removes its overlay entry whenever it is completed again.
class Dialog : public QObject {
    Q_OBJECT
public:
    explicit Dialog(QString tag, QObject* parent = nullptr);
    ~Dialog() override;

    const QString& tag() const { return _tag; }
    bool isCompleted() const { return _completion->isCompleted(); }
    const QVariant& result() const { return _completion->result(); }
    std::shared_ptr<DialogCompletion> completion() const { return _completion; }
    QWidget* entry() const { return _entry; }
    void setEntry(QWidget* entry) { _entry = entry; }

    void complete(const QVariant& result = {});

signals:
    void completed(const QVariant& result);

private:
    QString _tag;
    QPointer<QWidget> _entry;
    std::shared_ptr<DialogCompletion> _completion = std::make_shared<DialogCompletion>();
};

// The mask that holds a dialog over its overlay: it fills the overlay, tints it and centres the
// dialog; a release on the mask outside the dialog runs `onMaskRelease`.
class DialogMask : public QWidget {
    Q_OBJECT
public:
    explicit DialogMask(QWidget* overlay);
    // Black at alpha 0x1F over a light theme, 0x73 over a dark one.
    static QColor tint(Brightness brightness);
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }
    std::function<void()> onMaskRelease;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> _content;
};

struct DialogOptions {
    QString tag;                   // empty: the next number of the manager's counter
    bool backDismiss = false;      // back navigation closes it (it is always consumed)
    bool clickMaskDismiss = false; // a release on the mask outside the dialog closes it
};

// Closes the dialog it was made for, with a result or (invalid QVariant) nothing.
using DialogClose = std::function<void(const QVariant& result)>;
// Builds a dialog's widget; `overlay` is the widget it is drawn over.
using DialogBuilder = std::function<QWidget*(DialogClose close, QWidget* overlay)>;

// The overlay dialogs of a window or a session page, keyed by tag. Shown dialogs are child widgets
// of the overlay; their results are awaited, never run in a nested loop.
class OverlayDialogManager : public QObject {
    Q_OBJECT
public:
    explicit OverlayDialogManager(WindowUi* ui, QObject* parent = nullptr);
    ~OverlayDialogManager() override;

    WindowUi* ui() const { return _ui; }

    // Shows a modal dialog and completes with its close value (invalid when closed without one).
    // Fails with a std::runtime_error when there is no overlay to draw into.
    QCoro::Task<QVariant> show(DialogBuilder builder, DialogOptions options = {});
    // show() for callers that do not wait for the result; a failure to show is logged.
    void showDetached(DialogBuilder builder, DialogOptions options = {});
    // A loading box with a Cancel button; returns its tag. Cancel dismisses all, then runs onCancel.
    QString showLoading(const QString& text, std::function<void()> onCancel = {});
    void dismissByTag(const QString& tag);
    void dismissAll();
    bool existing(const QString& tag) const;
    void setOverlayState(OverlayKeyState state) { _overlayState = std::move(state); }
    const OverlayKeyState& overlayState() const { return _overlayState; }

    // The floating mobile-action bar's visibility (the bar itself lives in the session pages).
    bool mobileActionsOverlayVisible() const { return _mobileActionsVisible; }
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void loadMobileActionsOverlayVisible();
    void hideMobileActionsOverlay(bool store = true);

    // The dialogs shown and not yet closed, in show order (a tag may appear twice; see show()).
    QStringList tags() const;

signals:
    void mobileActionsOverlayVisibleChanged(bool visible);

private:
    Dialog* open(QWidget* overlay, const DialogBuilder& builder, const DialogOptions& options);
    void forget(Dialog* dialog);
    QString nextTag() { return QString::number(_tagCounter++); }

    WindowUi* _ui;
    // Dialogs in show order. A second dialog under a tag that is already shown does not replace
    // the first: both stay until each is closed, and dismissing the tag closes both.
    std::vector<QPointer<Dialog>> _dialogs;
    int _tagCounter = 0;
    OverlayKeyState _overlayState;
    bool _mobileActionsVisible = true;
};

inline constexpr const char* kShowMobileActionsOption = "showMobileActions";
