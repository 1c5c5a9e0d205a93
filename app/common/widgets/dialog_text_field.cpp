/*
 * Keeps a line edit and the caller's observable string in step, and lays out the title, helper,
 * counter and error labels around the edit. What the user types goes through onEdited(), which
 * filters it and writes it to the controller; changes made to the controller come back through
 * showControllerText(). The _syncing flag marks the first direction, so that a notice arriving
 * meanwhile does not write to the edit again. Focus is taken at the first show, and colours are
 * renewed when the palette or parent changes.
 */
#include "dialog_text_field.h"

#include "common/my_theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/svg_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

InputFormatter digitsOnlyFormatter() {
    return [](const QString& text) {
        // Compared by character code, not with isDigit(), which also accepts the digits of other
        // scripts: "12 3-4a" becomes "1234".
        QString digits;
        for (QChar c : text)
            if (c >= u'0' && c <= u'9') digits += c;
        return digits;
    };
}

namespace {

// These only advise an input method, such as which on-screen keyboard to offer; it is the input
// formatters that drop characters.
Qt::InputMethodHints hintsFor(KeyboardType type) {
    switch (type) {
    case KeyboardType::number:
        return Qt::ImhDigitsOnly;
    case KeyboardType::visiblePassword:
        return Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    case KeyboardType::text:
        break;
    }
    return Qt::ImhNone;
}

// Each formatter gets the result of the one before, so their order in the list can matter; an
// empty list returns the text unchanged.
QString applyFormatters(const QList<InputFormatter>& formatters, QString text) {
    for (const auto& format : formatters)
        text = format(text);
    return text;
}

} // namespace

// Members are initialised in the order of their declaration, so _options must stay declared before
// _title, which reads its title from it. The widgets start without a parent and get this one when
// their layout is added.
DialogTextField::DialogTextField(Observable<QString>& controller, DialogTextFieldOptions options,
                                 QWidget* parent)
    : QWidget(parent), _controller(controller), _options(std::move(options)), _edit(new QLineEdit),
      _title(new QLabel(_options.title)), _helper(new QLabel), _counter(new QLabel), _error(new QLabel) {
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, DialogFieldStyle::kVerticalPadding, 0, DialogFieldStyle::kVerticalPadding);
    layout->setSpacing(2);

    _title->setTextFormat(Qt::PlainText);
    _title->setBuddy(_edit);
    if (_options.titleTip) {
        auto titleRow = new QHBoxLayout;
        titleRow->setSpacing(4);
        titleRow->addWidget(_title);
        _tipMark = new SvgIcon(u":/assets/icons/help.svg"_qs, DialogFieldStyle::kTitleTipSize);
        _tipMark->setObjectName(u"titleTipMark"_qs);
        _tipMark->setToolTip(*_options.titleTip);
        _tipMark->setAccessibleName(*_options.titleTip);
        titleRow->addWidget(_tipMark);
        titleRow->addStretch(1);
        layout->addLayout(titleRow);
    } else {
        layout->addWidget(_title);
    }

    auto row = new QHBoxLayout;
    row->setSpacing(4);
    if (_options.prefixIcon) row->addWidget(_options.prefixIcon);
    // The style property takes the character as its code number, 8226 for U+2022.
    _edit->setStyleSheet(
        u"lineedit-password-character: %1;"_qs.arg(DialogFieldStyle::kObscuringCharacter.unicode()));
    _edit->setPlaceholderText(_options.hintText.value_or(QString()));
    _edit->setInputMethodHints(hintsFor(_options.keyboardType));
    if (_options.maxLength) _edit->setMaxLength(*_options.maxLength);
    row->addWidget(_edit, 1);
    if (_options.suffixIcon) row->addWidget(_options.suffixIcon);
    layout->addLayout(row);

    _helper->setTextFormat(Qt::PlainText);
    _helper->setWordWrap(true);
    _helper->setText(_options.helperText.value_or(QString()));
    // A longer helper text is cut: at a line spacing of 16 pixels the limit is 8 * 16 = 128.
    _helper->setMaximumHeight(_helper->fontMetrics().lineSpacing() * DialogFieldStyle::kHelperMaxLines);
    _helper->setVisible(_options.helperText.has_value());
    layout->addWidget(_helper);

    _counter->setAlignment(Qt::AlignRight);
    _counter->setVisible(_options.maxLength.has_value());
    layout->addWidget(_counter);

    _error->setTextFormat(Qt::PlainText);
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _error->setWordWrap(true);
    _error->setContentsMargins(DialogFieldStyle::kErrorLeft, DialogFieldStyle::kErrorTop, 0, 0);
    _edit->installEventFilter(this); // its place decides the error's indent
    QFont errorFont = _error->font();
    errorFont.setPixelSize(DialogFieldStyle::kErrorFontPx);
    _error->setFont(errorFont);
    layout->addWidget(_error);
    setErrorText(_options.errorText);
    setObscureText(_options.obscureText);
    updateColors();

    // textEdited fires for user input but not for setText(), so text put in by code never enters
    // onEdited() and is not run through the formatters.
    connect(_edit, &QLineEdit::textEdited, this, &DialogTextField::onEdited);
    observe(_controller, this, [this](const QString& text) { showControllerText(text); });
}

// A move event arrives after the geometry has changed, so alignError() already reads the new x.
// The event is passed on, not swallowed.
bool DialogTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit && event->type() == QEvent::Move) alignError();
    return QWidget::eventFilter(watched, event);
}

void DialogTextField::alignError() {
    // Indented from the box, not from an icon before it: under the typed text, as without an icon.
    const int left = _edit->x() + DialogFieldStyle::kErrorLeft;
    // With the edit at x = 24 behind an icon the indent is 24 + 12 = 36, without one 0 + 12 = 12.
    // Setting the margins only when they differ avoids needless new layouts.
    if (_error->contentsMargins().left() != left)
        _error->setContentsMargins(left, DialogFieldStyle::kErrorTop, 0, 0);
}

// Visibility follows whether a value is present, not whether it is empty; without one the hidden
// line takes up no room in the layout.
void DialogTextField::setErrorText(std::optional<QString> errorText) {
    _options.errorText = std::move(errorText);
    _error->setText(_options.errorText.value_or(QString()));
    _error->setVisible(_options.errorText.has_value());
}

void DialogTextField::setObscureText(bool obscure) {
    _options.obscureText = obscure;
    _edit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void DialogTextField::onEdited(const QString& text) {
    const QString kept = applyFormatters(_options.inputFormatters, text);
    if (kept != text) {
        // Keep the cursor after what stays of the text before it.
        const int cursor =
            int(applyFormatters(_options.inputFormatters, text.left(_edit->cursorPosition())).size());
        // The old value is saved and put back, rather than set to false, so that a nested call
        // does not end the guard of an outer one.
        const bool wasSyncing = std::exchange(_syncing, true);
        _edit->setText(kept);
        // With digits only, typing "a" into "123" after the 2 gives "12a3" with the cursor at 3;
        // the part before it, "12a", filters to "12", so the cursor lands at 2. setText() alone
        // would leave it at the end.
        _edit->setCursorPosition(cursor);
        _syncing = wasSyncing;
    }
    const bool wasSyncing = std::exchange(_syncing, true);
    // Observers may run during this call; showControllerText() then leaves the edit and its cursor
    // alone.
    _controller.set(kept);
    _syncing = wasSyncing;
    if (_options.maxLength) _counter->setText(u"%1/%2"_qs.arg(kept.size()).arg(*_options.maxLength));
}

// Equal text is not set again, because setText() would move the cursor to the end. The counter
// measures the edit's text, which setMaxLength() may have shortened: 8 characters with a limit of
// 6 show as "6/6".
void DialogTextField::showControllerText(const QString& text) {
    if (!_syncing && _edit->text() != text) _edit->setText(text);
    if (_options.maxLength) _counter->setText(u"%1/%2"_qs.arg(_edit->text().size()).arg(*_options.maxLength));
}

void DialogTextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show asks for focus; hiding the field and showing it again leaves the focus
    // where it is.
    if (std::exchange(_focusedOnce, true)) return;
    // The first field of a dialog keeps the focus: a later one does not take it from where the
    // user is typing.
    QWidget* box = this;
    while (box->parentWidget() && !qobject_cast<CustomAlertDialog*>(box)) box = box->parentWidget();
    // The window's focus widget is known even while the window is inactive. Only another text
    // input inside the same box keeps the focus: a focused button, or an input outside the box,
    // gives way.
    const QWidget* focused = window()->focusWidget();
    const bool typingElsewhere = focused && focused != _edit && box->isAncestorOf(focused) &&
                                 (qobject_cast<const QLineEdit*>(focused) || qobject_cast<const QPlainTextEdit*>(focused));
    if (!typingElsewhere) _edit->setFocus(Qt::OtherFocusReason);
}

void DialogTextField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The brightness is looked up through this widget, so a new parent can mean another theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) updateColors();
}

void DialogTextField::updateColors() {
    // A style sheet: the window's own sheet would override a palette colour.
    const auto& theme = MyTheme::theme(MyTheme::brightnessOf(this));
    _error->setStyleSheet(u"color: %1;"_qs.arg(cssColor(theme.error)));
    if (_tipMark) _tipMark->setColor(theme.text);
}
