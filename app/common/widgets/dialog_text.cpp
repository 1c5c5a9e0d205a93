/*
 * Shows plain text through a QTextDocument kept beside the QLabel's own text, and answers height
 * questions, painting, hit tests and selection from that one document. layOut() is the gate before
 * them: it refills or reflows the document only when the text, font or width differs from the last
 * call. A new layout, a changed selection or a palette change marks the image stale; the next
 * paint redraws it through ensureDrawn() and copies the exposed part, or draws straight to the
 * widget when the image would be too large. The mouse handlers move a QTextCursor over the same
 * document.
 */
#include "dialog_text.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextOption>

#include <cmath>

namespace {

// Beyond this many device pixels the text is drawn at each paint (within the exposed region) rather
// than kept as an image.
constexpr qint64 kMaxDrawnPixels = 4'000'000;
// The text wraps inside a word too: a longer word does not make the label ask for more width.
constexpr int kMinimumWidthInChars = 20;

// A link runs up to the next whitespace, so a full stop or bracket that directly follows it counts
// as part of it.
const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(u"(https?://[^\\s]+)"_qs);
    return pattern;
}

// The text as the document's blocks, each link (with a valid `linkColor`) a run of its own that
// carries it as its anchor: no markup is read from the (outside) text.
void fillDocument(QTextDocument& document, const QString& text, const QColor& linkColor) {
    document.clear();
    QTextCursor cursor(&document);
    // Passed explicitly at each plain insertion: without a format, insertText() takes over that of
    // the character before the cursor, and the text after a link would become link too.
    const QTextCharFormat plain;
    if (!linkColor.isValid()) return cursor.insertText(text, plain);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setForeground(linkColor);
    link.setFontUnderline(true);
    // The end of the last link handled. With one link at 4 to 20 in a text of 25 characters, 0 to
    // 4 goes in plain, 4 to 20 as link and 20 to 25 plain after the loop; with no link, that last
    // insertion takes the whole text.
    qsizetype at = 0;
    for (auto matches = linkPattern().globalMatch(text); matches.hasNext();) {
        const auto match = matches.next();
        cursor.insertText(text.mid(at, match.capturedStart() - at), plain);
        link.setAnchorHref(match.captured());
        cursor.insertText(match.captured(), link);
        at = match.capturedEnd();
    }
    cursor.insertText(text.mid(at), plain);
}

} // namespace

DialogText::DialogText(const QString& text, QColor linkColor, QWidget* parent)
    : QLabel(text, parent), _linkColor(linkColor) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction); // selection and links are this widget's own
    setCursor(Qt::IBeamCursor);
    setMouseTracking(true); // the hand over a link
    // The default margin would shift the text away from contentsRect() and add to the height that
    // heightForWidth() reports.
    _document.setDocumentMargin(0);
    _document.setUndoRedoEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _document.setDefaultTextOption(option);
}

// Const, with mutable state behind it, because size questions and hit tests need a current layout
// too. Comparing with text() and font() at each call means a setText() or setFont() on the label
// is picked up here without a hook of its own.
void DialogText::layOut(int width) const {
    width = std::max(width, 1);
    if (text() != _laidOutText) {
        _laidOutText = text();
        fillDocument(_document, _laidOutText, _linkColor);
        // The width is at least 1 here, so -1 never matches it and forces a new layout below.
        _laidOutWidth = -1;
    }
    if (font() != _laidOutFont) {
        _laidOutFont = font();
        _document.setDefaultFont(_laidOutFont);
        _laidOutWidth = -1;
    }
    if (width == _laidOutWidth) return;
    _laidOutWidth = width;
    _document.setTextWidth(width);
    (void)_document.size(); // the whole layout now, not piecemeal at the next paints
    ++_layouts;
    _drawnStale = true;
}

// The layout gets the width without the margins, and the height is rounded up so that the last
// line is not cut: 50.2 becomes 51. A question about another width leaves the document laid out
// for that one, which is why painting and hit tests call layOut() again with the real width.
int DialogText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    layOut(width - margins.left() - margins.right());
    return int(std::ceil(_document.size().height())) + margins.top() + margins.bottom();
}

QSize DialogText::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The smaller of the two wins: with an average character of 7 pixels and no margins the limit
    // is 140, so a hint of 300 becomes 140 and one of 90 stays.
    hint.setWidth(std::min(hint.width(),
                           fontMetrics().averageCharWidth() * kMinimumWidthInChars + margins.left() + margins.right()));
    return hint;
}

QPoint DialogText::documentOrigin() const {
    return contentsRect().topLeft();
}

void DialogText::drawDocument(QPainter& painter, const QRectF& clip) const {
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip; // only the lines within it are drawn
    context.palette = palette();
    // The document layout paints with the Text role, a label with its foreground role; this gives
    // the document the label's colour.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    if (_selection.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = _selection;
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    _document.documentLayout()->draw(&painter, context);
}

// Needs the document laid out for the current width, as paintEvent() does first. Sizes are in
// device pixels: 400 by 300 at ratio 2 gives 480,000 and is kept, 400 by 3000 gives 4,800,000 and
// is not.
bool DialogText::ensureDrawn() {
    const double ratio = devicePixelRatioF();
    // At least one pixel each way, since a QPainter cannot open on an empty image.
    const QSize size = (_document.size() * ratio).toSize().expandedTo(QSize(1, 1));
    if (qint64(size.width()) * size.height() > kMaxDrawnPixels) {
        // Frees the memory; a null image never matches the size test below, so a later smaller
        // text is drawn anew.
        _drawn = QImage();
        return false;
    }
    if (!_drawnStale && _drawn.size() == size && _drawn.devicePixelRatio() == ratio) return true;
    _drawn = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that it draws in the document's logical coordinates at full
    // resolution.
    _drawn.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels.
    _drawn.fill(Qt::transparent);
    QPainter painter(&_drawn);
    drawDocument(painter, {});
    _drawnStale = false;
    return true;
}

void DialogText::paintEvent(QPaintEvent* event) {
    layOut(contentsRect().width()); // nothing to do unless the width, font or text changed
    QPainter painter(this);
    const QPoint origin = documentOrigin();
    painter.translate(origin);
    const QRect exposed = event->rect().translated(-origin);
    painter.setClipRect(exposed);
    if (ensureDrawn()) {
        const double ratio = _drawn.devicePixelRatio();
        // The source rectangle is in image pixels: an exposed 200 by 50 at (0, 100) with ratio 2
        // reads 400 by 100 at (0, 200).
        const QRectF source(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio);
        painter.drawImage(QRectF(exposed), _drawn, source);
    } else {
        drawDocument(painter, exposed);
    }
}

void DialogText::selectionChanged() {
    _drawnStale = true;
    update();
}

// The image has the palette's colours painted into it. Font changes need nothing here, as layOut()
// compares the font itself.
void DialogText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) _drawnStale = true;
}

// The fuzzy hit gives the nearest position, so a drag beyond a line's end still selects; the
// result can be -1, which callers must handle.
int DialogText::positionAt(QPoint position) const {
    layOut(contentsRect().width());
    return _document.documentLayout()->hitTest(QPointF(position - documentOrigin()), Qt::FuzzyHit);
}

QString DialogText::linkAt(QPoint position) const {
    layOut(contentsRect().width());
    return _document.documentLayout()->anchorAt(QPointF(position - documentOrigin()));
}

QString DialogText::selectedText() const {
    // Paragraphs end in U+2029 in a selection: the clipboard gets line breaks.
    return _selection.selectedText().replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
}

void DialogText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    _pressedLink = linkAt(event->position().toPoint());
    // A default-constructed cursor belongs to no document and would ignore setPosition(). Setting
    // the position without KeepAnchor moves the anchor along, so a press drops the earlier
    // selection.
    _selection = QTextCursor(&_document);
    _selection.setPosition(std::max(0, positionAt(event->position().toPoint())));
    _selecting = true;
    selectionChanged();
}

void DialogText::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (_selecting && (event->buttons() & Qt::LeftButton)) {
        const int position = positionAt(at);
        if (position >= 0 && position != _selection.position()) {
            _selection.setPosition(position, QTextCursor::KeepAnchor);
            selectionChanged();
        }
        return;
    }
    setCursor(linkAt(at).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void DialogText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    _selecting = false;
    const QString link = linkAt(event->position().toPoint());
    // A link is activated only when press and release hit the same link and nothing was selected
    // between them, so dragging across a link selects its text instead.
    if (!_selection.hasSelection() && !link.isEmpty() && link == _pressedLink) emit linkActivated(link);
    _pressedLink.clear();
}

void DialogText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseDoubleClickEvent(event);
    _selection = QTextCursor(&_document);
    _selection.setPosition(std::max(0, positionAt(event->position().toPoint())));
    _selection.select(QTextCursor::WordUnderCursor);
    // Moving with the button still down then leaves the selected word as it is.
    _selecting = false;
    selectionChanged();
}

void DialogText::contextMenuEvent(QContextMenuEvent* event) {
    // Qt's own texts of a selectable label's menu, translated as Qt translates them.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString link = linkAt(event->pos());
    auto* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                 [this] { QGuiApplication::clipboard()->setText(selectedText()); });
    copy->setEnabled(_selection.hasSelection());
    if (!link.isEmpty())
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Copy &Link Location"), this,
                        [link] { QGuiApplication::clipboard()->setText(link); });
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, [this] {
        _selection = QTextCursor(&_document);
        _selection.select(QTextCursor::Document);
        selectionChanged();
    });
    menu->popup(event->globalPos());
}
