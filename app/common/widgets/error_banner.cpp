/*
 * Shows an error in a coloured box with an icon and a close button. The setters only store their
 * value and call refresh(), which derives visibility, text and colours from the stored state. The
 * close button does not hide the banner itself: it calls `onClose`, and the owner of the error has
 * to clear it.
 */
#include "error_banner.h"

#include "elided_label.h"
#include "icons/icon_provider.h"
#include "images.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
constexpr QRgb kInfoRed = 0xFFF95151;
constexpr int kIconSize = 20;
// More than a screen's width of text serves no one, and measuring it costs at every layout.
constexpr qsizetype kMaxShownChars = 1000;
} // namespace

ErrorBanner::ErrorBanner(WindowUi* ui, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _ui(ui), _box(new QWidget(this)), _text(new ElidedLabel(QString(), _box)) {
    setObjectName(u"errorBanner"_qs);
    auto outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    outer->addWidget(_box, 0, Qt::AlignCenter);

    _box->setObjectName(u"errorBannerBox"_qs);
    _box->setAttribute(Qt::WA_StyledBackground);
    auto row = new QHBoxLayout(_box);
    row->setContentsMargins(4, 2, 4, 2);
    auto info = new QLabel(_box);
    info->setFixedSize(kIconSize + 8, kIconSize + 8);
    info->setAlignment(Qt::AlignCenter);
    info->setPixmap(
        svgPixmap(u":/assets/icons/info.svg"_qs, QSize(kIconSize, kIconSize), QColor::fromRgba(kInfoRed)));
    row->addWidget(info);
    // The banner is as wide as its text where there is room, and cuts the text where there is not.
    _text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _text->setContentsMargins(0, 2, 0, 2);
    row->addWidget(_text, 1);
    auto close = _close = new QToolButton(_box);
    close->setObjectName(u"errorBannerClose"_qs);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIconSize(QSize(16, 16));
    close->setAccessibleName(ui->tr(u"Close"_qs));
    row->addWidget(close);
    connect(close, &QToolButton::clicked, this, [onClose] {
        if (onClose) onClose();
    });
    connect(ui, &WindowUi::brightnessChanged, this, &ErrorBanner::refresh);
    // Has to come last, as refresh() uses `_close`, which is null until the button is made.
    refresh();
}

void ErrorBanner::setError(const QString& error) {
    _error = error;
    refresh();
}

void ErrorBanner::setLoading(bool loading) {
    _loading = loading;
    refresh();
}

QString ErrorBanner::shownText() const {
    // isHidden() looks at the banner's own flag, so the text is also returned while only a parent
    // is not visible.
    return isHidden() ? QString() : _text->fullText();
}

void ErrorBanner::refresh() {
    // An error set during loading is kept and appears once loading ends.
    setVisible(!_loading && !_error.isEmpty());
    QString text = _ui->tr(_error);
    // Limits the translated text: 1200 characters become the first 1000 plus "…". The label gets
    // this cut text, so its tooltip is limited as well.
    if (text.size() > kMaxShownChars) text = text.left(kMaxShownChars) + u'…';
    _text->setFullText(text);
    // In the text colour: a black cross vanishes on the dark theme's banner.
    _close->setIcon(IconProvider::icon(u"close"_qs, MyTheme::theme(_ui->brightness()).text));
    _box->setStyleSheet(u"QWidget#errorBannerBox { background: %1; border-radius: 4px; }"_qs.arg(
        cssColor(MyTheme::theme(_ui->brightness()).color.errorBannerBackground)));
}

// The banner has no parent until a layout takes it. An error set before that would open it as a
// window of its own.
ErrorBanner* buildErrorBanner(WindowUi* ui, std::function<void()> onClose) {
    return new ErrorBanner(ui, std::move(onClose));
}
