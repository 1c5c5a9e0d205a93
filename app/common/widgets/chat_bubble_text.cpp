#include "common/widgets/chat_bubble_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr QTextOption::WrapMode kWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
constexpr int kMinimumChars = 4; // the narrowest a bubble's text is laid out
} // namespace

ChatBubbleText::ChatBubbleText(const QString& text, QWidget* parent)
    : QTextEdit(parent), _text(text), _measure(new QTextDocument(this)) {
    setObjectName(u"chatText"_qs);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(kWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable after a click, but not a stop of Tab: a long conversation would stand between the
    // user and the input.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    document()->setDocumentMargin(0);
    setPlainText(text);

    _measure->setDocumentMargin(0);
    QTextOption option = _measure->defaultTextOption();
    option.setWrapMode(kWrap);
    _measure->setDefaultTextOption(option);
    _measure->setDefaultFont(font());
    _measure->setPlainText(text);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatBubbleText::forgetMeasures() {
    _measure->setDefaultFont(font());
    _unwrappedWidth.reset();
    _heights.fill({});
    updateGeometry();
}

int ChatBubbleText::unwrappedWidth() const {
    if (!_unwrappedWidth) {
        _measure->setTextWidth(-1);
        _unwrappedWidth = int(std::ceil(_measure->idealWidth()));
    }
    return *_unwrappedWidth;
}

int ChatBubbleText::heightForWidth(int width) const {
    width = std::max(width, 1);
    for (const auto& measured : _heights)
        if (measured.width == width) return measured.height;
    _measure->setTextWidth(width);
    const int height = int(std::ceil(_measure->size().height()));
    _heights[_nextHeight] = {width, height};
    _nextHeight = (_nextHeight + 1) % _heights.size();
    return height;
}

QSize ChatBubbleText::sizeHint() const {
    // One pixel more than the text needs: the edit wraps a line that fills its width exactly.
    const int width = unwrappedWidth() + 1;
    return {width, heightForWidth(width)};
}

QSize ChatBubbleText::minimumSizeHint() const {
    const int width = std::min(unwrappedWidth() + 1, fontMetrics().averageCharWidth() * kMinimumChars);
    return {width, fontMetrics().lineSpacing()};
}

void ChatBubbleText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) forgetMeasures();
}

void ChatBubbleText::wheelEvent(QWheelEvent* event) {
    event->ignore(); // no zoom and no scrolling of its own
}
