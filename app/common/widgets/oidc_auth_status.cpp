/*
 * Shows the state of a sign-in and, when there is an address, a fallback text with a box holding
 * that address. The status widget passes its parameters down to the fallback widget, which keeps
 * them. The box starts as a one-line button with a shortened address; a click turns it into
 * selectable text and runs the copy callback. Texts come in through setParams(), while
 * updateLook() derives colours, shortened text and box height from the stored state and can be
 * repeated at will.
 */
#include "oidc_auth_status.h"

#include "common/my_theme.h"
#include "window_ui.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

struct OidcStatusStyle {
    static constexpr int kSmallFontPx = 12;
    static constexpr int kUrlBoxMinHeight = 28;
    static constexpr int kUrlPadding = 6;
    static constexpr int kSpacing = 4;
};

// Light blue on dark, dark blue on light.
QColor linkColor(const WindowUi* ui) {
    return ui->isDark() ? QColor(0x90, 0xCA, 0xF9) : QColor(0x0D, 0x47, 0xA1);
}

QFont smallFont(QFont font) {
    font.setPixelSize(OidcStatusStyle::kSmallFontPx);
    return font;
}

// Plain format shows incoming text literally, without treating it as markup, and the text can be
// selected with mouse or keyboard.
QLabel* smallSelectableLabel() {
    auto label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(smallFont(label->font()));
    label->setWordWrap(true);
    return label;
}

} // namespace

OidcAuthFallback::OidcAuthFallback(WindowUi* ui, QWidget* parent) : QWidget(parent), _ui(ui) {
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(OidcStatusStyle::kSpacing);
    _fallback = new QLabel;
    _fallback->setObjectName(u"oidcFallbackText"_qs);
    _fallback->setTextFormat(Qt::PlainText);
    _fallback->setWordWrap(true);
    _fallback->setAlignment(Qt::AlignCenter);
    _fallback->setFont(smallFont(_fallback->font()));
    column->addWidget(_fallback);

    _box = new QStackedWidget;
    _box->setObjectName(u"oidcUrlBox"_qs);
    _box->setMinimumHeight(OidcStatusStyle::kUrlBoxMinHeight);
    _urlButton = new QPushButton;
    _urlButton->setObjectName(u"oidcUrlButton"_qs);
    _urlButton->setFlat(true);
    _urlButton->setCursor(Qt::PointingHandCursor);
    _urlButton->setFont(smallFont(_urlButton->font()));
    connect(_urlButton, &QPushButton::clicked, this, &OidcAuthFallback::_copyAndExpand);
    _urlText = smallSelectableLabel();
    _urlText->setObjectName(u"oidcUrlText"_qs);
    _box->addWidget(_urlButton);
    _box->addWidget(_urlText);
    column->addWidget(_box);
    updateLook();
}

void OidcAuthFallback::setParams(Params params) {
    // Has to compare before the move below overwrites the old address. Setting the same address
    // again leaves an expanded box open.
    if (params.url != _params.url) _expanded = false; // a new address starts collapsed
    _params = std::move(params);
    _fallback->setText(_params.fallbackText);
    _urlText->setText(_params.url);
    _urlButton->setToolTip(_params.onCopy ? _params.copyTooltip : QString());
    updateLook();
}

// Expands first and independently of the callback, so the whole address can be selected by hand
// even when no onCopy was given.
void OidcAuthFallback::_copyAndExpand() {
    _expanded = true;
    updateLook();
    if (_params.onCopy) _params.onCopy();
}

void OidcAuthFallback::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The shortened address depends on the box's width, so it is cut anew after a resize.
    updateLook();
}

void OidcAuthFallback::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The stylesheets hold fixed colour values that do not follow the palette, so they are written
    // again.
    if (event->type() == QEvent::PaletteChange) updateLook();
}

void OidcAuthFallback::updateLook() {
    const auto& theme = MyTheme::theme(_ui->brightness());
    const QString link = linkColor(_ui).name();
    QColor muted = theme.text;
    muted.setAlphaF(0.65f);
    _fallback->setStyleSheet(u"color: %1;"_qs.arg(muted.name(QColor::HexArgb)));
    // The selector names the box, which keeps the border off the button and the label inside it.
    _box->setStyleSheet(u"QStackedWidget#oidcUrlBox { border: 1px solid %1; border-radius: 4px; }"_qs.arg(
        (_ui->isDark() ? ColorThemeExtension::dark : ColorThemeExtension::light).controlBorder.name(QColor::HexArgb)));
    const int pad = OidcStatusStyle::kUrlPadding;
    _urlButton->setStyleSheet(u"QPushButton { color: %1; text-decoration: underline; text-align: left; border: none;"
                              " padding: 0 %2px; background: transparent; }"_qs.arg(link).arg(pad));
    _urlText->setStyleSheet(u"color: %1; padding: 4px %2px;"_qs.arg(link).arg(pad));
    // Width left for the text after the padding on both sides and 4 more pixels: a box of 200
    // gives 200 - 12 - 4 = 184. A box not yet laid out or very narrow gives 0 instead of a
    // negative width.
    const int room = qMax(0, _box->width() - 2 * pad - 4);
    _urlButton->setText(_urlButton->fontMetrics().elidedText(_params.url, Qt::ElideRight, room));
    _box->setCurrentWidget(_expanded ? static_cast<QWidget*>(_urlText) : _urlButton);
    // One line while collapsed; the whole address once expanded.
    if (_expanded) {
        // The collapsed state fixes both minimum and maximum height, so expanding must lift the
        // maximum again or the wrapped address would stay cut to one line.
        _box->setMinimumHeight(OidcStatusStyle::kUrlBoxMinHeight);
        _box->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        _box->setFixedHeight(OidcStatusStyle::kUrlBoxMinHeight);
    }
}

OidcAuthStatus::OidcAuthStatus(WindowUi* ui, QWidget* parent) : QWidget(parent) {
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(OidcStatusStyle::kSpacing);
    _state = smallSelectableLabel();
    _state->setObjectName(u"oidcStateMessage"_qs);
    _state->setAlignment(Qt::AlignCenter);
    column->addWidget(_state);
    _fallback = new OidcAuthFallback(ui);
    column->addWidget(_fallback);
}

void OidcAuthStatus::setParams(Params params) {
    _state->setText(params.stateMessage);
    // Reads the address before the next statement moves it away. Without an address the whole
    // fallback is hidden, its text included.
    _fallback->setVisible(!params.url.isEmpty());
    // The braces fill the fallback's Params by position, so this order must match the order in
    // which its fields are declared.
    _fallback->setParams(
        {std::move(params.fallbackText), std::move(params.url), std::move(params.copyTooltip), std::move(params.onCopy)});
}
