/*
 * Wraps a DialogTextField with a lock icon and a button that switches between obscured and
 * readable text. The constructor builds both icons, hands them and the caller's observable to the
 * field, and then sets the hidden state through setTextVisible(), which the button also uses.
 * Icons are redrawn on that switch and on palette or parent changes.
 */
#include "password_widget.h"

#include "dialog_text_field.h"
#include "field_focus.h"
#include "images.h"
#include "window_ui.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The theme's text colour is baked into the pixmap, so it must be rendered again when the theme
// changes. The device pixel ratio is passed to the renderer for scaled screens.
QPixmap fieldIcon(const QWidget* widget, const QString& name) {
    const QColor tint = MyTheme::theme(MyTheme::brightnessOf(widget)).text;
    return svgPixmap(QString::fromLatin1(kAssetRoot) + u"icons/"_qs + name,
                     QSize(DialogFieldStyle::kIconSize, DialogFieldStyle::kIconSize), tint,
                     widget->devicePixelRatioF());
}

} // namespace

PasswordWidget::PasswordWidget(WindowUi* ui, Observable<QString>& controller, Options options,
                               QWidget* parent)
    : QWidget(parent), _toggle(new QToolButton) {
    _lock = new QLabel;
    _lock->setObjectName(u"passwordLock"_qs);
    _toggle->setObjectName(u"passwordVisibility"_qs);
    _toggle->setAccessibleName(ui->tr(u"Show password"_qs));
    _toggle->setAutoRaise(true);
    // Without focus of its own, the button leaves the cursor in the text field when clicked.
    _toggle->setFocusPolicy(Qt::NoFocus);

    DialogTextFieldOptions fieldOptions;
    fieldOptions.title = ui->tr(options.title.value_or(u"Password"_qs));
    fieldOptions.hintText = ui->tr(options.hintText.value_or(u"Enter your password"_qs));
    fieldOptions.errorText = options.errorText;
    fieldOptions.prefixIcon = _lock;
    fieldOptions.suffixIcon = _toggle;
    fieldOptions.obscureText = true;
    _field = new DialogTextField(controller, std::move(fieldOptions));

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
    // Must follow the creation of the field, the lock and the button, because it touches all
    // three.
    setTextVisible(false);
    connect(_toggle, &QToolButton::clicked, this, [this] { setTextVisible(!_visible); });
    if (options.autoFocus) requestFocusSoon(this, _field->lineEdit());
}

void PasswordWidget::setErrorText(std::optional<QString> errorText) {
    _field->setErrorText(std::move(errorText));
}

void PasswordWidget::setTextVisible(bool visible) {
    _visible = visible;
    _field->setObscureText(!visible);
    updateIcons();
}

void PasswordWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent matters too, since the brightness is looked up from this widget.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) updateIcons();
}

void PasswordWidget::updateIcons() {
    _lock->setPixmap(fieldIcon(this, u"lock_outline.svg"_qs));
    _toggle->setIcon(fieldIcon(this, _visible ? u"visibility.svg"_qs : u"visibility_off.svg"_qs));
}
