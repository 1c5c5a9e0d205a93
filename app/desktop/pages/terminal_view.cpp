/*
 * Draws a terminal surface as a grid of fixed cells and turns keys, mouse and wheel into input for
 * the program or into local selection and scrolling. Surface changes gather in _pendingRows, and a
 * single-shot timer limits how often they are painted. Lines are counted from the top of the live
 * screen, with scrollback below zero, and _scrollOffset says how many lines the view is scrolled
 * back, so a screen row shows line row - _scrollOffset. Painting, hit testing and the scroll bar
 * all depend on that relation. Model, surface and controller are borrowed.
 */
#include "desktop/pages/terminal_view.h"

#include "models/terminal_clipboard.h"
#include "models/terminal_input.h"
#include "models/terminal_model.h"
#include "models/terminal_mouse.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <vterm_keycodes.h>

#include <cmath>
#include <utility>

namespace {
constexpr int kFontPixelSize = 13;
constexpr double kLineHeight = 1.2;
constexpr int kDefaultHorizontalPadding = 5;
constexpr int kDefaultVerticalPadding = 2;
// The shortest gap between two paints started by surface changes, about 60 a second.
constexpr auto kRepaintInterval = std::chrono::milliseconds(16);
constexpr auto kAutoScrollInterval = std::chrono::milliseconds(50);
constexpr int kWheelLinesPerNotch = 3;
} // namespace

TerminalViewStyle TerminalViewStyle::forTheme(bool dark) {
    // The values carry no alpha; QColor::fromRgb ignores that part and gives opaque colours.
    const auto colors = [](std::initializer_list<QRgb> values) {
        QList<QColor> list;
        for (const QRgb value : values)
            list << QColor::fromRgb(value);
        return list;
    };
    if (dark)
        return {QColor(0xd4, 0xd4, 0xd4), QColor(0x1e, 0x1e, 0x1e), QColor(0x26, 0x4f, 0x78),
                QColor(0xd4, 0xd4, 0xd4),
                colors({0x000000, 0xcd3131, 0x0dbc79, 0xe5e510, 0x2472c8, 0xbc3fbc, 0x11a8cd, 0xe5e5e5,
                        0x666666, 0xf14c4c, 0x23d18b, 0xf5f543, 0x3b8eea, 0xd670d6, 0x29b8db, 0xffffff})};
    return {QColor(0x1f, 0x1f, 0x1f), QColor(0xfb, 0xfb, 0xfb), QColor(0xad, 0xd6, 0xff),
            QColor(0x1f, 0x1f, 0x1f),
            colors({0x000000, 0xcd3131, 0x00a35c, 0x949800, 0x0451a5, 0xbc05bc, 0x0598bc, 0x555555, 0x666666,
                    0xcd3131, 0x14ce14, 0xb5ba00, 0x0451a5, 0xbc05bc, 0x0598bc, 0xa5a5a5})};
}

// Splits the height left over by whole rows between top and bottom, so the grid sits centred. With
// a height of 487 and cells of 16, 30 rows take 480, and the remaining 7 become 3 above and 4
// below. An unknown or unusable size, or a height below one row, gives the default margins.
QMargins terminalPadding(double height, std::optional<double> cellHeight) {
    const QMargins fallback(kDefaultHorizontalPadding, kDefaultVerticalPadding, kDefaultHorizontalPadding,
                            kDefaultVerticalPadding);
    if (!std::isfinite(height) || height <= 0 || !cellHeight || !std::isfinite(*cellHeight) ||
        *cellHeight <= 0)
        return fallback;
    const double rows = std::floor(height / *cellHeight);
    if (rows <= 0) return fallback;
    const double leftover = height - rows * *cellHeight;
    if (!std::isfinite(leftover) || leftover < 0) return fallback;
    const int half = int(std::floor(leftover / 2));
    return QMargins(kDefaultHorizontalPadding, half, kDefaultHorizontalPadding, int(leftover) - half);
}

QFont terminalFont() {
    QFont font;
    font.setFamilies({u"monospace"_qs, u"Menlo"_qs, u"Monaco"_qs, u"Consolas"_qs, u"Liberation Mono"_qs,
                      u"Courier New"_qs, u"Noto Sans Mono CJK SC"_qs, u"Noto Sans Mono CJK TC"_qs,
                      u"Noto Sans Mono CJK KR"_qs, u"Noto Sans Mono CJK JP"_qs, u"Noto Sans Mono CJK HK"_qs,
                      u"Noto Color Emoji"_qs, u"Noto Sans Symbols"_qs, u"monospace"_qs, u"sans-serif"_qs});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(kFontPixelSize);
    // Kerning would pull letter pairs off the column grid.
    font.setKerning(false);
    return font;
}

TerminalView::TerminalView(TerminalModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), _model(model), _surface(&model->terminal()),
      _controller(&model->terminalController()) {
    setObjectName(u"terminalView"_qs);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _font = terminalFont();
    // Bit 0 of the index is bold and bit 1 italic, so 3 is both. The flush in paintRow builds its
    // index the same way.
    for (int style = 0; style < 4; ++style) {
        _styledFonts[style] = _font;
        _styledFonts[style].setBold(style & 1);
        _styledFonts[style].setItalic(style & 2);
    }
    const QFontMetricsF metrics(_font);
    // Rounded up to whole pixels, so cell edges fall on pixel borders: a height of 13 * 1.2 = 15.6
    // becomes 16.
    _cellSize = QSizeF(std::ceil(metrics.horizontalAdvance(u'M')), std::ceil(kFontPixelSize * kLineHeight));
    _repaint.setSingleShot(true);
    // Painted at once: the timer already keeps it to one paint per frame, and an update would wait
    // for the window's next update request on top.
    connect(&_repaint, &QTimer::timeout, this, &TerminalView::paintPending);
    _autoScroll.setInterval(kAutoScrollInterval);
    connect(&_autoScroll, &QTimer::timeout, this, &TerminalView::autoScroll);
    connect(_surface, &TerminalSurface::changed, this, &TerminalView::onSurfaceChanged);
    // A selection can change rows whose text did not, so the dirty rows would miss it and
    // everything is painted.
    connect(_controller, &TerminalController::selectionChanged, this, [this] {
        _pendingRows.all = true;
        onSurfaceChanged();
    });
    // Light colours hold until the owner calls this with the real theme.
    applyTheme(false);
}

TerminalView::~TerminalView() = default;

// The surface gets the colours too, because the cells it hands to paintRow carry ready foreground
// and background values.
void TerminalView::applyTheme(bool dark) {
    _style = TerminalViewStyle::forTheme(dark);
    _surface->setDefaultColors(_style.foreground, _style.background);
    _surface->setPalette(_style.palette);
    viewport()->update();
}

// Merges the change into the pending rows, corrects the scroll position and starts the paint timer
// if it is not running. Changes that arrive while it runs only add to the pending rows.
void TerminalView::onSurfaceChanged() {
    // Moves without a button reach the view only while the program tracks every motion.
    viewport()->setMouseTracking(_surface->mouseMode() == TerminalMouseMode::anyEvent);
    const int scrollback = _surface->scrollbackLines();
    // Rows alone while the live screen shows and nothing scrolled; everything otherwise.
    const auto dirty = _surface->takeDirtyRows();
    // Dirty rows are numbered on the live screen, so they fit the view only at offset 0.
    if (dirty.all || _scrollOffset > 0 || scrollback != _lastScrollback || _pendingRows.all) {
        _pendingRows.all = true;
    } else if (!dirty.isEmpty()) {
        // One span covers both: pending rows 3 to 5 and dirty rows 8 to 9 become 3 to 9.
        _pendingRows.first = _pendingRows.isEmpty() ? dirty.first : std::min(_pendingRows.first, dirty.first);
        _pendingRows.last = std::max(_pendingRows.last, dirty.last);
    }
    // Keep what the user scrolled back to in place while new lines arrive.
    if (_scrollOffset > 0 && scrollback > _lastScrollback) _scrollOffset += scrollback - _lastScrollback;
    // Stored only after both comparisons above have used the old value. With an offset of 10,
    // growth from 100 to 103 lines has by now made the offset 13.
    _lastScrollback = scrollback;
    if (_surface->isAlternateScreen()) _scrollOffset = 0;
    // The scrollback may also have shrunk, for example to nothing, which brings the view back to
    // the live screen.
    _scrollOffset = std::clamp(_scrollOffset, 0, scrollback);
    updateScrollBar();
    // At once after a quiet frame (an echo shows without waiting), at most one paint per frame in a flood.
    if (!_repaint.isActive()) {
        // With the last paint 5 ms ago the timer waits 11 ms; after 40 ms, or before any paint, it
        // waits 0.
        const auto since = _sincePaint.isValid() ? _sincePaint.elapsed() : kRepaintInterval.count();
        _repaint.start(std::max<qint64>(0, kRepaintInterval.count() - since));
    }
}

void TerminalView::paintPending() {
    // Emptied before painting, so a change that comes in meanwhile starts a new set and is not
    // lost.
    const auto rows = std::exchange(_pendingRows, {});
    if (rows.all) {
        viewport()->repaint();
    } else if (!rows.isEmpty()) {
        // Rounded outwards so no partly covered pixel is missed. With a top padding of 2 and cells
        // of 16, rows 3 to 4 cover the pixels from 50 up to 82.
        const int top = int(std::floor(_padding.top() + rows.first * _cellSize.height()));
        const int bottom = int(std::ceil(_padding.top() + (rows.last + 1) * _cellSize.height()));
        viewport()->repaint(QRect(0, top, viewport()->width(), bottom - top));
    }
}

// The bar counts from the oldest line and the offset from the newest, so the value is the
// difference: 100 lines with an offset of 10 give 90.
void TerminalView::updateScrollBar() {
    auto* bar = verticalScrollBar();
    // Without this, setting the value would come back through scrollContentsBy and
    // setScrollOffset.
    const QSignalBlocker blocker(bar);
    const int scrollback = _surface->isAlternateScreen() ? 0 : _surface->scrollbackLines();
    bar->setRange(0, scrollback);
    bar->setPageStep(_surface->rows());
    bar->setValue(scrollback - _scrollOffset);
}

// Limits the offset to the lines that exist, and to 0 on the alternate screen. autoScroll relies
// on the offset staying unchanged at either end.
void TerminalView::setScrollOffset(int offset) {
    const int limit = _surface->isAlternateScreen() ? 0 : _surface->scrollbackLines();
    offset = std::clamp(offset, 0, limit);
    if (offset == _scrollOffset) return;
    _scrollOffset = offset;
    updateScrollBar();
    viewport()->update();
}

// Reads the bar's position instead of the deltas, reversing the sum in updateScrollBar.
void TerminalView::scrollContentsBy(int, int) {
    setScrollOffset(verticalScrollBar()->maximum() - verticalScrollBar()->value());
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    reportSize();
}

// The padding has to be set first, since the grid is what remains inside it. An area of 810 by 500
// with cells of 8 by 16 has margins of 5 and 2, so 800 / 8 gives 100 columns and 496 / 16 gives 31
// rows.
void TerminalView::reportSize() {
    const QSize area = viewport()->size();
    _padding = terminalPadding(area.height(), _cellSize.height());
    const int columns = int((area.width() - _padding.left() - _padding.right()) / _cellSize.width());
    const int rows = int((area.height() - _padding.top() - _padding.bottom()) / _cellSize.height());
    if (_model) _model->reportSize(columns, rows, int(_cellSize.width()), int(_cellSize.height()));
    updateScrollBar();
}

// Gives a screen row, not a buffer line. Points outside the grid go to the nearest edge cell,
// which lets a drag continue past the border; the surface must have at least one row and column.
TerminalPosition TerminalView::cellAt(QPointF position) const {
    const int row = std::clamp(int(std::floor((position.y() - _padding.top()) / _cellSize.height())), 0,
                               _surface->rows() - 1);
    // On a double-width line a column takes two cells: with a padding of 5 and cells of 8, x = 165
    // is column 10 and not 20.
    const double cellWidth = _cellSize.width() * widthScale(row - _scrollOffset);
    const int column = int(std::floor((position.x() - _padding.left()) / cellWidth));
    return {row, std::clamp(column, 0, _surface->columns() - 1)};
}

// Takes a buffer line, so callers with a screen row subtract the scroll offset first.
double TerminalView::widthScale(int line) const {
    return _surface->lineSize(line) == TerminalLineSize::normal ? 1 : 2;
}

// A DECDWL or DECDHL line: the row painted twice as wide, a double-height one also twice as tall
// with the half of its line showing.
void TerminalView::paintScaledRow(QPainter& painter, int line, double y) {
    const auto size = _surface->lineSize(line);
    const double height = _cellSize.height();
    painter.save();
    // Set before the transform, so the clip is this one row in plain pixels.
    painter.setClipRect(QRectF(0, y, viewport()->width(), height));
    // For a row at 34 with a height of 16, a top half is drawn from 34 to 66 and a bottom half
    // from 18 to 50; the clip at 34 to 50 leaves the upper or the lower half of the line.
    painter.translate(_padding.left(), size == TerminalLineSize::doubleHeightBottom ? y - height : y);
    painter.scale(2, size == TerminalLineSize::doubleWidth ? 1 : 2);
    // Moves the row's own corner to the origin, so scaling does not shift it and paintRow can use
    // its usual coordinates.
    painter.translate(-_padding.left(), -y);
    paintRow(painter, line, y);
    painter.restore();
    _painterFontStyle = -1; // the restore took the painter's font back
}

// Turns the screen row into a buffer line: row 3 with an offset of 10 is line -7.
TerminalPosition TerminalView::bufferPosition(QPointF position) const {
    auto cell = cellAt(position);
    cell.line -= _scrollOffset;
    return cell;
}

// Collects neighbouring cells of the same look into a run and draws it with one drawText, which
// takes far fewer calls than one per cell. Backgrounds are filled cell by cell on the way.
void TerminalView::paintRow(QPainter& painter, int line, double y) {
    const auto& selection = _controller->selection();
    std::optional<std::pair<TerminalPosition, TerminalPosition>> range;
    // A drag upwards or to the left puts the anchor last, so the ends are sorted; both belong to
    // the selection.
    if (selection) range = std::minmax(selection->first, selection->second);
    const double cellWidth = _cellSize.width();
    const double height = _cellSize.height();
    const QFontMetricsF metrics(_font);
    // Taken from the regular font for all styles, so bold and italic text stands on the same line.
    const double baseline = y + (height - metrics.height()) / 2 + metrics.ascent();

    QString run;
    double runX = 0;
    QColor runColor;
    bool runBold = false, runItalic = false, runStrike = false;
    int runUnderline = 0;
    const auto flush = [&]() {
        if (run.isEmpty()) return;
        // Only on a change: each setFont starts the painter's font over, down to looking up its engines.
        if (const int style = (runBold ? 1 : 0) | (runItalic ? 2 : 0); style != _painterFontStyle) {
            painter.setFont(_styledFonts[style]);
            _painterFontStyle = style;
        }
        painter.setPen(runColor);
        painter.drawText(QPointF(runX, baseline), run);
        // Right for a run of plain cells, which add one character each: five of them at 8 pixels
        // give a line of 40.
        const double width = cellWidth * double(run.size());
        if (runUnderline > 0) {
            painter.drawLine(QPointF(runX, baseline + 2), QPointF(runX + width, baseline + 2));
            if (runUnderline == 2)
                painter.drawLine(QPointF(runX, baseline + 4), QPointF(runX + width, baseline + 4));
        }
        if (runStrike) painter.drawLine(QPointF(runX, y + height / 2), QPointF(runX + width, y + height / 2));
        run.clear();
    };

    for (int column = 0; column < _surface->columns(); ++column) {
        const auto cell = _surface->cell(line, column);
        if (cell.width == 0 && cell.text.isEmpty()) continue; // the right half of a wide character
        QColor foreground = cell.foreground;
        QColor background = cell.background;
        bool defaultBackground = cell.defaultBackground;
        if (cell.reverse) { // libvterm's cells already include the reverse screen (DECSCNM)
            std::swap(foreground, background);
            defaultBackground = false;
        }
        const bool selected = range && TerminalPosition{line, column} >= range->first &&
                              TerminalPosition{line, column} <= range->second;
        if (selected) {
            background = _style.selection;
            defaultBackground = false;
        }
        const double x = _padding.left() + column * cellWidth;
        const int width = std::max(cell.width, 1);
        // Filled before the pending run is flushed, so the run's text lies over the backgrounds of
        // its own cells and over that of the cell after it.
        if (!defaultBackground) painter.fillRect(QRectF(x, y, cellWidth * width, height), background);
        const bool blank = cell.text.isEmpty();
        // A blank cell with an underline or strike goes on, as a space, so the line runs through
        // gaps.
        if (blank && cell.underline == 0 && !cell.strike) { // the background is all there is to it
            flush();
            continue;
        }
        // A character outside the basic plane takes two QChars in a QString, so it is not plain
        // and is drawn by itself.
        const bool plain = width == 1 && (blank || cell.text.size() == 1);
        if (!plain || foreground != runColor || cell.bold != runBold || cell.italic != runItalic ||
            cell.underline != runUnderline || cell.strike != runStrike || run.isEmpty())
            flush();
        if (run.isEmpty()) {
            runX = x;
            runColor = foreground;
            runBold = cell.bold;
            runItalic = cell.italic;
            runUnderline = cell.underline;
            runStrike = cell.strike;
        }
        if (plain) {
            run += blank ? u" "_qs : cell.text;
            continue;
        }
        // Wide and combined characters each get their own cells.
        run = cell.text.isEmpty() ? u" "_qs : cell.text;
        flush();
    }
    // The last run has no following cell to end it.
    flush();
}

void TerminalView::paintEvent(QPaintEvent* event) {
    // Any paint restarts the clock, also one asked for by the window system, so onSurfaceChanged
    // counts from the latest.
    _sincePaint.start();
    QPainter painter(viewport());
    // A new painter has the widget's font and not one of the styled ones, so the first flush must
    // set it.
    _painterFontStyle = -1;
    const QRect area = event->rect();
    // The reverse screen (DECSCNM) reverses the padding too.
    painter.fillRect(area, _surface->isReverseVideo() ? _style.foreground : _style.background);
    for (int row = 0; row < _surface->rows(); ++row) {
        const double y = _padding.top() + row * _cellSize.height();
        // Skips rows wholly outside the area. QRect::bottom() is the last pixel inside, hence the
        // + 1.
        if (y + _cellSize.height() <= area.top() || y >= area.bottom() + 1) continue;
        const int line = row - _scrollOffset;
        if (_surface->lineSize(line) == TerminalLineSize::normal)
            paintRow(painter, line, y);
        else
            paintScaledRow(painter, line, y);
    }

    const auto cursor = _surface->cursor();
    const int row = cursor.line + _scrollOffset;
    if (!_surface->cursorVisible() || row < 0 || row >= _surface->rows()) return;
    const double cellWidth = _cellSize.width() * widthScale(cursor.line);
    const QRectF cell(_padding.left() + cursor.column * cellWidth, _padding.top() + row * _cellSize.height(),
                      cellWidth, _cellSize.height());
    painter.setPen(_style.cursor);
    switch (_surface->cursorShape()) {
    case TerminalCursorShape::block:
        if (_focused) {
            painter.fillRect(cell, _style.cursor);
            // The block has covered the character, so it is drawn again in the background colour.
            const auto under = _surface->cell(cursor.line, cursor.column).text;
            painter.setPen(_style.background);
            painter.setFont(_font);
            painter.drawText(cell, Qt::AlignCenter, under);
        } else {
            // The inset of half a pixel keeps the outline inside its cell, where a repaint of that
            // row clears it.
            painter.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        break;
    case TerminalCursorShape::underline:
        painter.fillRect(QRectF(cell.left(), cell.bottom() - 2, cell.width(), 2), _style.cursor);
        break;
    case TerminalCursorShape::bar:
        painter.fillRect(QRectF(cell.left(), cell.top(), 2, cell.height()), _style.cursor);
        break;
    }
}

bool TerminalView::event(QEvent* event) {
    // Tab and Backtab belong to the shell, not to focus changes.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// The first match wins: the window's handler, then copy, paste, select all and paging, and only
// then the program. Ctrl+V and Ctrl+A are therefore used up here and do not reach the shell.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (windowKeyHandler && windowKeyHandler(event)) return;
    const auto modifiers = event->modifiers();
    if (isSelectionCopyShortcut(event->key(), modifiers)) {
        const auto text = _controller->selectedText(*_surface);
        if (!text.isEmpty()) {
            // Holding the keys copies once; the repeats are swallowed as well.
            if (!event->isAutoRepeat()) writeTerminalClipboardPlatform(text);
            return; // the selection stays; no interrupt
        }
    }
    // Leaves out the keypad flag, so Insert on the number pad matches too. The comparisons are
    // exact, so Ctrl+Shift+V is not taken as Ctrl+V.
    const auto held =
        modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier && event->key() == Qt::Key_V) {
        pasteClipboard();
        return;
    }
    if (held == Qt::ShiftModifier && event->key() == Qt::Key_Insert) {
        pasteClipboard();
        return;
    }
    if (held == Qt::ControlModifier && event->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    if (held == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // One line stays in view as a guide: 24 rows move by 23.
        const int step = std::max(_surface->rows() - 1, 1);
        setScrollOffset(_scrollOffset + (event->key() == Qt::Key_PageUp ? step : -step));
        return;
    }
    if (sendTerminalKey(*_surface, event->key(), modifiers, event->text())) {
        // Typing drops the selection and returns to the live screen, where its effect shows.
        _controller->clearSelection();
        setScrollOffset(0);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Keeps the selection, unlike secondaryClick.
void TerminalView::copySelection() {
    const auto text = _controller->selectedText(*_surface);
    if (!text.isEmpty()) writeTerminalClipboardPlatform(text);
}

void TerminalView::pasteClipboard(QClipboard::Mode mode) {
    const auto* clipboard = QGuiApplication::clipboard();
    const auto text = clipboard ? clipboard->text(mode) : QString();
    if (!text.isEmpty()) _surface->paste(text);
}

// Starts at the oldest scrollback line, which has the lowest number, and ends at the last cell of
// the screen.
void TerminalView::selectAll() {
    _controller->setSelection({-_surface->scrollbackLines(), 0},
                              {_surface->rows() - 1, _surface->columns() - 1});
}

void TerminalView::secondaryClick() {
    // Read before the selection is cleared, as nothing could be copied afterwards.
    const auto text = _controller->selectedText(*_surface);
    if (_controller->hasSelection() && !text.isEmpty()) {
        _controller->clearSelection();
        writeTerminalClipboardPlatform(text);
        return;
    }
    pasteClipboard();
}

// The result is added to a button code; Meta has no part in it.
int TerminalView::modifierCode(Qt::KeyboardModifiers modifiers) const {
    int code = 0;
    if (modifiers & Qt::ShiftModifier) code += kTerminalMouseShift;
    if (modifiers & Qt::AltModifier) code += kTerminalMouseAlt;
    if (modifiers & Qt::ControlModifier) code += kTerminalMouseCtrl;
    return code;
}

void TerminalView::sendReport(int code, TerminalPosition cell, bool release) {
    _surface->sendInput(encodeTerminalMouseReport(_surface->mouseEncoding(), code, cell, release));
}

namespace {
// The button numbers of the xterm mouse reports; -1 marks a button that is not reported.
int buttonCode(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}
} // namespace

// While the program tracks the mouse it gets the press and local selection is dropped; otherwise
// right copies or pastes, middle pastes the PRIMARY selection and left begins a selection.
void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const auto mode = _surface->mouseMode();
    const int button = buttonCode(event->button());
    const auto cell = cellAt(event->position());
    if (mode != TerminalMouseMode::none && button >= 0) {
        _controller->clearSelection();
        _selectAnchor.reset();
        if (mode == TerminalMouseMode::clickOnly) { // X10: presses only, no modifiers
            sendReport(button, cell);
            return;
        }
        // Remembered so that mouseReleaseEvent knows which release to report. The click-only mode
        // has returned above and so sends none.
        _reportedButton = event->button();
        _reportingDrag = terminalMouseReportsDrag(mode);
        sendReport(button + modifierCode(event->modifiers()), cell);
        return;
    }
    if (event->button() == Qt::RightButton) {
        secondaryClick();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        if (const auto* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection())
            pasteClipboard(QClipboard::Selection);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const auto position = bufferPosition(event->position());
    // Kept as a buffer position, so it stays with its line when the drag scrolls the view.
    _selectAnchor = position;
    _dragPosition = event->position();
    _controller->clearSelection();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (_surface->mouseMode() == TerminalMouseMode::anyEvent && event->buttons() == Qt::NoButton) {
        const auto cell = cellAt(event->position());
        // Hovering is reported once per cell, not for each pixel moved.
        if (_lastHoverCell == cell) return;
        _lastHoverCell = cell;
        sendReport(3 + modifierCode(event->modifiers()) + kTerminalMouseMotion, cell); // motion, no button
        return;
    }
    if (_reportingDrag && (event->buttons() & _reportedButton)) {
        if (!terminalMouseReportsDrag(_surface->mouseMode())) {
            _reportingDrag = false; // the program switched the drag mode off: no motion, no release owed
            _reportedButton = Qt::NoButton;
            return;
        }
        // One report per move, also within the same cell.
        sendReport(buttonCode(_reportedButton) + modifierCode(event->modifiers()) + kTerminalMouseMotion,
                   cellAt(event->position()));
        return;
    }
    if (!_selectAnchor || !(event->buttons() & Qt::LeftButton)) return;
    _dragPosition = event->position();
    // -1 above the view, 1 below it and 0 inside.
    const int direction = event->position().y() < 0                       ? -1
                          : event->position().y() >= viewport()->height() ? 1
                                                                          : 0;
    // Acts on a change only; otherwise each small move outside the view would scroll a further
    // line and restart the interval.
    if (direction != _scrollDirection) {
        _scrollDirection = direction;
        _autoScroll.stop();
        if (direction != 0) {
            autoScroll();
            _autoScroll.start();
        }
    }
    _controller->setSelection(*_selectAnchor, bufferPosition(_dragPosition));
}

// Runs from the timer too, because a pointer held still outside the view sends no moves; the
// stored drag position then extends the selection.
void TerminalView::autoScroll() {
    if (!_selectAnchor || _scrollDirection == 0) {
        _autoScroll.stop();
        return;
    }
    const int before = _scrollOffset;
    // A direction of -1 raises the offset by one, further back into the scrollback.
    setScrollOffset(_scrollOffset - _scrollDirection);
    if (_scrollOffset == before) _autoScroll.stop(); // the end of the scrollback
    _controller->setSelection(*_selectAnchor, bufferPosition(_dragPosition));
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (_reportedButton != Qt::NoButton && event->button() == _reportedButton) {
        const auto mode = _surface->mouseMode();
        // If the program has since switched tracking off, no release is sent, but the remembered
        // button is still cleared.
        if (mode != TerminalMouseMode::none && mode != TerminalMouseMode::clickOnly)
            sendReport(buttonCode(_reportedButton) + modifierCode(event->modifiers()),
                       cellAt(event->position()), true);
        _reportedButton = Qt::NoButton;
        _reportingDrag = false;
        return;
    }
    if (event->button() != Qt::LeftButton || !_selectAnchor) return;
    _autoScroll.stop();
    _scrollDirection = 0;
    const auto end = bufferPosition(event->position());
    // A click without movement ends at its anchor and selects nothing, not even one cell.
    if (end != *_selectAnchor) _controller->setSelection(*_selectAnchor, end);
    _selectAnchor.reset();
    // A finished selection is the desktop's PRIMARY selection where it has one.
    auto* clipboard = QGuiApplication::clipboard();
    const auto text = _controller->selectedText(*_surface);
    if (clipboard && clipboard->supportsSelection() && !text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // Touchpads send parts of a notch: they add up, a line per third of a notch.
    constexpr int kDeltaPerLine = 120 / kWheelLinesPerNotch;
    const int delta = event->angleDelta().y();
    // Turning round drops the part collected the other way, so the new direction does not have to
    // work it off first.
    if (delta != 0 && _wheelRemainder != 0 && (_wheelRemainder > 0) != (delta > 0)) _wheelRemainder = 0;
    _wheelRemainder += delta;
    // A line is 120 / 3 = 40 units: three deltas of 15 make 45, which is one line with 5 left.
    // Division rounds towards zero, so -50 gives -1 and leaves -10.
    const int steps = _wheelRemainder / kDeltaPerLine;
    _wheelRemainder -= steps * kDeltaPerLine;
    if (steps == 0) return;
    const int lines = std::abs(steps);
    const bool up = steps > 0;
    const auto mode = _surface->mouseMode();
    // The program comes first: a tracked wheel sends one report per line, so a full notch sends
    // three.
    if (terminalMouseReportsWheel(mode)) {
        const auto cell = cellAt(event->position());
        for (int i = 0; i < lines; ++i)
            sendReport(up ? kTerminalWheelUp : kTerminalWheelDown, cell);
        return;
    }
    if (_surface->isAlternateScreen()) { // a pager or editor scrolls by its cursor keys
        for (int i = 0; i < lines; ++i)
            _surface->sendKey(up ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        return;
    }
    setScrollOffset(_scrollOffset + (up ? lines : -lines));
}

// Repaints because a block cursor is filled with focus and only outlined without it.
void TerminalView::focusInEvent(QFocusEvent* event) {
    _focused = true;
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    _focused = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}
