/*
 * Shows short messages as labels laid over the window's root widget. The helper functions create a
 * Toast, whose constructor styles, places and shows it at once, and a single-shot timer deletes it
 * later. While it lives, the toast watches the root's resize events to keep its relative position.
 */
#include "toast.h"

#include "window_ui.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kToastFontPx = 18;
constexpr int kToastRadius = 20;
constexpr QRgb kErrorToastBackground = 0xFFE04F5F;
} // namespace

void showToast(WindowUi* ui, const QString& text, QPointF alignment) {
    QWidget* root = ui ? ui->root() : nullptr;
    if (!root) return;
    auto toast = new Toast(text, alignment, root);
    // The root owns the toast and may destroy it earlier; the timer has the toast as its context,
    // so it then does not fire.
    QTimer::singleShot(ui->timings.toastDuration, toast, &QObject::deleteLater);
}

void showErrorToast(WindowUi* ui, const QString& text) {
    QWidget* root = ui ? ui->root() : nullptr;
    if (!root) return;
    auto toast = new Toast(text, {0.0, 0.8}, root);
    toast->setProperty("error", true);
    toast->setBackground(QColor::fromRgba(kErrorToastBackground));
    QTimer::singleShot(ui->timings.toastDuration, toast, &QObject::deleteLater);
}

// An empty fingerprint leaves the clipboard untouched.
void onCopyFingerprint(WindowUi* ui, const QString& fingerprint) {
    if (fingerprint.isEmpty()) {
        showToast(ui, ui->tr(u"no fingerprints"_qs));
        return;
    }
    QGuiApplication::clipboard()->setText(fingerprint);
    showToast(ui, fingerprint + u'\n' + ui->tr(u"Copied"_qs));
}

void copyWithToast(WindowUi* ui, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    showToast(ui, ui->tr(u"Copied"_qs));
}

Toast::Toast(const QString& text, QPointF alignment, QWidget* root) : QLabel(root), _alignment(alignment) {
    setObjectName(u"toast"_qs);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    const auto& colors = MyTheme::color(root);
    QFont font = this->font();
    font.setPixelSize(kToastFontPx);
    font.setWeight(QFont::Light);
    setFont(font);
    // The box is painted here: a style-sheet radius larger than half the height is drawn square.
    _background = colors.toastBackground;
    setStyleSheet(u"QLabel#toast { background: transparent; color: %1; padding: 5px 20px; }"_qs.arg(
        cssColor(colors.toastText)));
    // A parent's resize is not delivered to its children, so the toast has to listen on the root
    // itself.
    root->installEventFilter(this);
    place();
    raise();
    show();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void Toast::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_background);
    // Half the height caps the radius: a toast 30 high gets 15 instead of 20.
    const qreal radius = std::min<qreal>(kToastRadius, height() / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // The label opens a painter of its own on this widget, so this one must have ended first.
    painter.end();
    QLabel::paintEvent(event);
}

void Toast::setBackground(QColor background) {
    _background = background;
    update();
}

void Toast::setClosesOnClick(bool closes) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !closes);
}

void Toast::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Deferred, because the toast is still inside its own event handler.
    deleteLater();
}

void Toast::place() {
    const QWidget* root = parentWidget();
    QSize size = sizeHint().boundedTo(root->size());
    resize(size);
    // Spreads -1..1 over the free space: with a root 600 high, a toast 40 high and y = 0.8, the
    // top lands at 560 * 1.8 / 2 = 504.
    const double x = (root->width() - size.width()) * (1 + _alignment.x()) / 2;
    const double y = (root->height() - size.height()) * (1 + _alignment.y()) / 2;
    move(qRound(x), qRound(y));
}
