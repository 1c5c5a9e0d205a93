#pragma once

#include <QTextEdit>

#include <array>
#include <optional>

class QTextDocument;

// A chat message's text in its bubble: plain text, selectable by mouse and keyboard (after a click),
// wrapped at word boundaries and, where one word is wider than the bubble (a long link), anywhere
// in it. It is as high as its text at the width it gets and never scrolls itself: the wheel goes on
// to the message list.
class ChatBubbleText : public QTextEdit {
    Q_OBJECT
public:
    explicit ChatBubbleText(const QString& text, QWidget* parent = nullptr);

    // The text as given (the document would turn no-break spaces into spaces).
    QString text() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The width of the text on one line, measured when first asked: by then the widget is
    // polished, and a style that changes its font does not cost a measure at the old one.
    int unwrappedWidth() const;
    void forgetMeasures();

    QString _text;
    // A copy of the document to measure with, so that the shown one keeps its own layout.
    QTextDocument* _measure;
    mutable std::optional<int> _unwrappedWidth;
    // Heights measured lately, by width: layouts ask for the same few widths again and again, and
    // each measure lays the whole text out anew.
    struct MeasuredHeight {
        int width = -1;
        int height = 0;
    };
    mutable std::array<MeasuredHeight, 3> _heights;
    mutable std::size_t _nextHeight = 0;
};
