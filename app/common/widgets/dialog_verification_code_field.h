#pragma once

#include "dialog_text_field.h"
#include "observable.h"

#include <QWidget>

#include <functional>
#include <optional>

class WindowUi;

// The field's own error: one optional text that the change handler sets or clears.
using ErrorHolder = Observable<std::optional<QString>>;

// A code field that calls its change handler when the trimmed text really changes (cursor moves
// and blanks at either end are ignored). A caller's error text hides the field's own error.
class DialogVerificationCodeField : public QWidget {
    Q_OBJECT
public:
    // Given the field's rebuild function and its error holder.
    using ChangeHandler = std::function<void(const std::function<void()>& rebuild, ErrorHolder& error)>;

    struct Options {
        QString title;
        std::optional<QString> helperText;
        std::optional<QString> errorText;
        KeyboardType keyboardType = KeyboardType::text;
        QList<InputFormatter> inputFormatters;
    };
    DialogVerificationCodeField(Observable<QString>& controller, Options options, ChangeHandler onChanged,
                                QWidget* parent = nullptr);

    // The caller's error; while present it is shown instead of the field's own.
    void setErrorText(std::optional<QString> errorText);
    ErrorHolder& errorHolder() { return _errorHolder; }
    DialogTextField* field() const { return _field; }
    Observable<QString>& controller() const { return _controller; }

private:
    void onControllerChanged(const QString& text);
    void rebuild();

    Observable<QString>& _controller;
    std::optional<QString> _callerError;
    ChangeHandler _onChanged;
    ErrorHolder _errorHolder;
    QString _lastTrimmed;
    DialogTextField* _field;
};

// Six digits of a two-factor code; anything but digits is dropped as typed or pasted.
class Dialog2FaField : public DialogVerificationCodeField {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    Dialog2FaField(WindowUi* ui, Observable<QString>& controller, std::function<void()> onChanged,
                   std::optional<QString> title = std::nullopt,
                   std::optional<QString> errorText = std::nullopt, std::function<void()> readyCallback = {},
                   QWidget* parent = nullptr);

    QString text() const { return controller().value(); }
    bool isAllDigits() const { return isAllDigits(text()); }
    bool isReady() const { return isReady(text()); }
    static bool isAllDigits(const QString& text);
    static bool isReady(const QString& text);

private:
    void handleChange(const std::function<void()>& rebuild, ErrorHolder& error);

    std::function<void()> _onChanged;
    std::function<void()> _readyCallback;
    QString _message;
};

// Six characters of an e-mail verification code (any characters).
class DialogEmailCodeField : public DialogVerificationCodeField {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    DialogEmailCodeField(WindowUi* ui, Observable<QString>& controller, std::function<void()> onChanged,
                         std::function<void()> readyCallback, std::optional<QString> errorText = std::nullopt,
                         QWidget* parent = nullptr);

private:
    void handleChange(const std::function<void()>& rebuild, ErrorHolder& error);

    std::function<void()> _onChanged;
    std::function<void()> _readyCallback;
    QString _message;
};
