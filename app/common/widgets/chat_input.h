#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class ChatModel;

// The chat page's input: a field of one to a few lines that grows with its text. Its text mirrors
// the model's input controller and its focus the model's input node. Enter goes to the model's key
// handler (Enter alone sends, Enter with the left Shift key starts a new line); Tab leaves the field;
// Page Up and Page Down scroll `scrolled` (the message list).
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    ChatInput(ChatModel* chatModel, QWidget* parent = nullptr);
    ~ChatInput() override;

    void setScrolled(QAbstractScrollArea* scrolled) { _scrolled = scrolled; }
    QString text() const { return toPlainText(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void fitHeight();
    void detach();

    QPointer<ChatModel> _chatModel;
    QPointer<QAbstractScrollArea> _scrolled;
    bool _leftShiftDown = false;
    bool _translated = false;
    bool _attached = false; // whether this input told the model it is there
};
