#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>

// The text of a dialog as a label that lays its text out once per width and font and draws it once
// into an image, so that a repaint of the window under an open box (a live session's frames) only
// copies the exposed part of that image: a long text costs a frame no more than a short one. The text wraps (inside a long word too), can be selected
// with the mouse and copied from the context menu; with a valid `linkColor` its http(s) links are
// underlined in it and clicking one emits linkActivated with the link as written. text() is the
// plain text.
class DialogText : public QLabel {
    Q_OBJECT
public:
    explicit DialogText(const QString& text, QColor linkColor, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QString selectedText() const;
    // The link under `position` (widget coordinates), or "".
    QString linkAt(QPoint position) const;
    // Bumped at each layout of the text: a paint or a repeated size question lays nothing out.
    int layoutCount() const { return _layouts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out for `width` when the width, the font or the text changed since the last time.
    void layOut(int width) const;
    // Draws the laid-out text (and the selection) into `painter`, only within `clip` when it is valid.
    void drawDocument(QPainter& painter, const QRectF& clip) const;
    // The text drawn into _drawn, when it is missing or stale; false when it would be too large to keep.
    bool ensureDrawn();
    void selectionChanged();
    int positionAt(QPoint position) const;
    QPoint documentOrigin() const;

    QColor _linkColor;
    mutable QTextDocument _document;
    mutable QString _laidOutText;
    mutable QFont _laidOutFont;
    mutable int _laidOutWidth = -1;
    mutable int _layouts = 0;
    QImage _drawn; // the whole text as shown, transparent around the glyphs
    mutable bool _drawnStale = true;
    QTextCursor _selection;
    QString _pressedLink;
    bool _selecting = false;
};
