/*
 * Keeps a text field and a chat model in step. Edits and controller changes pass through two
 * connections, each comparing texts first so that a change does not echo back and forth. Showing
 * and hiding attach and detach the field at the model's input node, and focus events report to
 * that node as well. Enter is offered to the model before the field acts on it. Without a model it
 * still works as a plain, self-sizing field.
 */
#include "common/widgets/chat_input.h"

#include "common/widgets/translated_text.h"
#include "desktop/app.h"
#include "models/chat_model.h"
#include "window_context.h"
#include "window_ui.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>
#include <cmath>

namespace {
constexpr int kInputFontPx = 14;
constexpr int kMaxVisibleLines = 4;
constexpr int kMinHeight = 32; // the send button's height
constexpr QStringView kHint = u"Write a message";
} // namespace

ChatInput::ChatInput(ChatModel* chatModel, QWidget* parent) : QPlainTextEdit(parent), _chatModel(chatModel) {
    setObjectName(u"chatInput"_qs);
    setLayoutDirection(Qt::LeftToRight);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = this->font();
    font.setPixelSize(kInputFontPx);
    setFont(font);
    setPlaceholderText(kHint.toString());
    // Connected before the controller's text is loaded, so that text is measured too; the direct
    // call covers a field that stays empty.
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInput::fitHeight);
    fitHeight();
    if (!_chatModel) return;
    auto& controller = _chatModel->inputController();
    // Loaded before the connection below exists, so taking the text over does not write it back.
    setPlainText(controller.text());
    connect(this, &QPlainTextEdit::textChanged, &controller, [this] {
        if (_chatModel && _chatModel->inputController().text() != toPlainText())
            _chatModel->inputController().setText(toPlainText());
    });
    connect(&controller, &TextEditingController::textChanged, this, [this](const QString& text) {
        // Setting equal text again would also throw away the cursor position and the undo history.
        if (toPlainText() != text) setPlainText(text);
    });
    auto& node = _chatModel->inputNode();
    connect(&node, &ChatInputFocus::focusRequested, this, [this] {
        if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
    });
}

ChatInput::~ChatInput() {
    detach();
}

// The shown input is the one the model's focus requests reach: a hidden page's (a read-only one, a
// closed side page) gives way to it.
void ChatInput::detach() {
    // The flag is cleared as it is read, so a hide followed by the destructor detaches once.
    if (!_chatModel || !std::exchange(_attached, false)) return;
    _chatModel->inputNode().detach();
    _chatModel->inputNode().setHasFocus(false);
}

void ChatInput::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    detach();
}

// With a line spacing of 17, a document margin of 4 and contents margins of 3 above and below, two
// lines give 34 + 8 + 6 = 48. One line gives 31, raised to 32; six lines count as four, 82, and
// may scroll.
void ChatInput::fitHeight() {
    // The plain-text layout counts its height in lines.
    const int textLines = int(std::ceil(document()->documentLayout()->documentSize().height()));
    const int lines = std::clamp(textLines, 1, kMaxVisibleLines);
    ensurePolished(); // the style sheet's border and padding are the contents margins
    const QMargins margins = contentsMargins();
    const int height = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) +
                       margins.top() + margins.bottom();
    setFixedHeight(std::max(kMinHeight, height));
    // A scroll bar only once the text is taller than the field may grow.
    setVerticalScrollBarPolicy(textLines <= kMaxVisibleLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void ChatInput::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift && isLeftShift(event)) _leftShiftDown = true;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && _chatModel) {
        // The modifier tells only that some Shift is down, the flag that it was the left one;
        // requiring both also overrules a flag left over from a missed release.
        const bool leftShift = _leftShiftDown && event->modifiers().testFlag(Qt::ShiftModifier);
        if (_chatModel->handleInputKey(true, leftShift)) return event->accept();
        // Reached only when the model did not take the key; Enter without the left Shift falls
        // through to the base class.
        if (leftShift) {
            textCursor().insertText(u"\n"_qs);
            return event->accept();
        }
    }
    if (_scrolled && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        auto* bar = _scrolled->verticalScrollBar();
        bar->triggerAction(event->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                          : QAbstractSlider::SliderPageStepAdd);
        return event->accept();
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInput::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (_chatModel && !std::exchange(_attached, true)) _chatModel->inputNode().attach();
    // The window's language is known once the page is in its window.
    if (_translated) return;
    if (auto* context = WindowContext::of(this)) {
        // Set only once a context is found: a show without one tries again next time, and later
        // shows do not bind twice.
        _translated = true;
        bindTranslated(this, context->ui(), kHint.toString(), [this](const QString& text) { setPlaceholderText(text); });
    }
}

void ChatInput::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift && isLeftShift(event)) _leftShiftDown = false;
    QPlainTextEdit::keyReleaseEvent(event);
}

void ChatInput::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (_chatModel) _chatModel->inputNode().setHasFocus(true);
}

void ChatInput::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    _leftShiftDown = false; // its release may go to another window
    if (_chatModel) _chatModel->inputNode().setHasFocus(false);
}
