/*
 * Wraps a DialogTextField for codes and turns controller changes into calls of a change handler,
 * which the two derived fields supply. Such a change passes onControllerChanged(), which drops it
 * if only outer blanks differ, then the derived handleChange(), which tells the caller, judges the
 * text and sets or clears the field's own error. rebuild() then chooses which error the inner
 * field shows. Setting an error holder alone displays nothing: rebuild() has to follow.
 */
#include "dialog_verification_code_field.h"

#include "field_focus.h"
#include "window_ui.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows `message` as the field's own error, or clears it.
void putError(ErrorHolder& error, const std::function<void()>& rebuild, std::optional<QString> message) {
    error.set(std::move(message));
    rebuild();
}

} // namespace

// The caller's error is kept here rather than passed to the inner field, so rebuild() stays the
// one place that chooses between the two errors. It needs _field, hence its place after the
// field's creation. Text already in the controller does not call the handler; later changes do.
DialogVerificationCodeField::DialogVerificationCodeField(Observable<QString>& controller, Options options,
                                                         ChangeHandler onChanged, QWidget* parent)
    : QWidget(parent), _controller(controller), _callerError(options.errorText),
      _onChanged(std::move(onChanged)), _lastTrimmed(u""_qs) {
    DialogTextFieldOptions fieldOptions;
    fieldOptions.title = options.title;
    fieldOptions.helperText = options.helperText;
    fieldOptions.keyboardType = options.keyboardType;
    fieldOptions.inputFormatters = options.inputFormatters;
    _field = new DialogTextField(controller, std::move(fieldOptions));
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
    rebuild();
    connect(&_controller, &ObservableBase::changed, this,
            [this] { onControllerChanged(_controller.value()); });
    requestFocusSoon(this, _field->lineEdit());
}

void DialogVerificationCodeField::setErrorText(std::optional<QString> errorText) {
    _callerError = std::move(errorText);
    rebuild();
}

// Going from "123" to "123 " trims to the same text and calls nothing. The rebuild function given
// to the handler captures this field, so it must not be kept beyond the field's life.
void DialogVerificationCodeField::onControllerChanged(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == _lastTrimmed) return;
    if (_onChanged) _onChanged([this] { rebuild(); }, _errorHolder);
    _lastTrimmed = trimmed;
}

void DialogVerificationCodeField::rebuild() {
    // Presence decides, not content: even an empty caller's error hides the own one. Once it is
    // cleared, an own error still held shows again.
    _field->setErrorText(_callerError ? _callerError : _errorHolder.value());
}

// The handler captures this before the members of this class exist. That works because the base
// constructor only stores it; calling it there would read _onChanged, _readyCallback and _message
// before their initialisation.
Dialog2FaField::Dialog2FaField(WindowUi* ui, Observable<QString>& controller, std::function<void()> onChanged,
                               std::optional<QString> title, std::optional<QString> errorText,
                               std::function<void()> readyCallback, QWidget* parent)
    : DialogVerificationCodeField(
          controller,
          Options{title.value_or(ui->tr(u"2FA code"_qs)),
                  std::nullopt,
                  std::move(errorText),
                  KeyboardType::number,
                  {digitsOnlyFormatter()}},
          [this](const std::function<void()>& rebuild, ErrorHolder& error) { handleChange(rebuild, error); },
          parent),
      _onChanged(std::move(onChanged)), _readyCallback(std::move(readyCallback)),
      _message(ui->tr(u"2FA code must be 6 digits."_qs)) {}

// True for an empty text as well; isReady() rules that out through the length.
bool Dialog2FaField::isAllDigits(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool Dialog2FaField::isReady(const QString& text) {
    return text.size() == kCodeLength && isAllDigits(text);
}

// The caller is told first and the text read afterwards, so a change the callback makes to it is
// judged too. "1234567" sets the error, "123456" calls the ready callback, and "12345" clears the
// error. The digit test still matters with the formatter in place, since text set in the
// controller by code does not pass it.
void Dialog2FaField::handleChange(const std::function<void()>& rebuild, ErrorHolder& error) {
    if (_onChanged) _onChanged();
    if (text().size() > kCodeLength || !isAllDigits()) {
        putError(error, rebuild, _message);
        return;
    }
    if (isReady()) {
        if (_readyCallback) _readyCallback();
        return; // the error, if any, stays
    }
    if (error.value()) putError(error, rebuild, std::nullopt);
}

DialogEmailCodeField::DialogEmailCodeField(WindowUi* ui, Observable<QString>& controller,
                                           std::function<void()> onChanged,
                                           std::function<void()> readyCallback,
                                           std::optional<QString> errorText, QWidget* parent)
    : DialogVerificationCodeField(
          controller,
          Options{ui->tr(u"Verification code"_qs),
                  ui->tr(u"verification_tip"_qs),
                  std::move(errorText),
                  KeyboardType::visiblePassword,
                  {}},
          [this](const std::function<void()>& rebuild, ErrorHolder& error) { handleChange(rebuild, error); },
          parent),
      _onChanged(std::move(onChanged)), _readyCallback(std::move(readyCallback)),
      _message(ui->tr(u"Email verification code must be 6 characters."_qs)) {}

void DialogEmailCodeField::handleChange(const std::function<void()>& rebuild, ErrorHolder& error) {
    if (_onChanged) _onChanged();
    const qsizetype length = controller().value().size();
    if (length > kCodeLength) {
        putError(error, rebuild, _message);
        return;
    }
    if (length == kCodeLength) {
        if (_readyCallback) _readyCallback();
        return;
    }
    if (error.value()) putError(error, rebuild, std::nullopt);
}
