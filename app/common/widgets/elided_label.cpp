/*
 * Keeps the whole text apart from the shown one and cuts it again whenever the text, the width or
 * the font changes.
 */
#include "elided_label.h"

#include "utils/text_formats.h"

#include <QEvent>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    _fullText = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(u"…"_qs) + contentsMargins().left() + contentsMargins().right(),
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    const auto margins = contentsMargins();
    // Measured from the whole text. A hint taken from the cut text would keep the label from
    // asking for its full width again.
    return {fontMetrics().horizontalAdvance(_fullText) + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width();
    // Without any width, as before the first layout, the whole text is set, and the next resize
    // cuts it.
    setText(room > 0 ? fontMetrics().elidedText(_fullText, Qt::ElideRight, room) : _fullText);
}
