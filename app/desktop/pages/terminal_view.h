#pragma once

#include "models/terminal_model.h"
#include "models/terminal_surface.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class TerminalController;
class TerminalModel;

struct TerminalViewStyle {
    QColor foreground;
    QColor background;
    QColor selection;
    QColor cursor;
    QList<QColor> palette; // the 16 ANSI colours, readable on `background`
    static TerminalViewStyle forTheme(bool dark);
};

// The padding that centres whole rows vertically in `height`: 5 left and right, the leftover of the
// rows split top and bottom; 5/2 while the cell height is unknown or nothing fits.
QMargins terminalPadding(double height, std::optional<double> cellHeight);

// The text font of terminal views: 13 px monospace with the fallbacks for CJK, emoji and symbols.
QFont terminalFont();

// Paints one terminal model's surface and turns keys, clicks, drags and the wheel into its input:
// typed keys through the surface's encoder, mouse reports in the encoding the remote program asked
// for, selection with auto-scroll otherwise. Repaints are throttled to one per frame.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalView(TerminalModel* model, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalModel* model() const { return _model; }
    QSizeF cellSize() const { return _cellSize; }
    // Lines scrolled back from the bottom (0: the live screen).
    int scrollOffset() const { return _scrollOffset; }
    void setScrollOffset(int offset);
    void applyTheme(bool dark);
    // The zero-based cell under a viewport position (screen rows, not scrollback).
    TerminalPosition cellAt(QPointF position) const;
    void copySelection();
    // Through the surface's safe paste; the PRIMARY selection with QClipboard::Selection.
    void pasteClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
    void selectAll();

    // Asked first for every key press: true takes it (the window's tab shortcuts).
    std::function<bool(QKeyEvent*)> windowKeyHandler;
    // The right button without mouse reporting: copy a selection or paste.
    void secondaryClick();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onSurfaceChanged();
    // Paints the rows changed since the last paint (all of them after a scroll or a selection change).
    void paintPending();
    void updateScrollBar();
    void reportSize();
    int modifierCode(Qt::KeyboardModifiers modifiers) const;
    void sendReport(int code, TerminalPosition cell, bool release = false);
    TerminalPosition bufferPosition(QPointF position) const;
    void autoScroll();
    void paintRow(QPainter& painter, int line, double y);
    void paintScaledRow(QPainter& painter, int line, double y);
    double widthScale(int line) const; // 2 on a DECDWL or DECDHL line

    QPointer<TerminalModel> _model;
    TerminalSurface* _surface = nullptr;
    TerminalController* _controller = nullptr;
    TerminalViewStyle _style;
    QFont _font;
    // Regular, bold, italic, bold italic: kept, so that each keeps its font engines between paints.
    QFont _styledFonts[4];
    int _painterFontStyle = -1; // the index of the painter's font during a paint
    QSizeF _cellSize;
    QMargins _padding;
    int _scrollOffset = 0;
    int _lastScrollback = 0;
    bool _focused = false;
    QTimer _repaint;
    TerminalDirtyRows _pendingRows;
    QElapsedTimer _sincePaint;

    // A left drag reported to the remote program.
    bool _reportingDrag = false;
    // A left drag that selects.
    std::optional<TerminalPosition> _selectAnchor;
    QPointF _dragPosition;
    int _scrollDirection = 0;
    QTimer _autoScroll;
    Qt::MouseButton _reportedButton = Qt::NoButton;
    int _wheelRemainder = 0;         // wheel delta short of a line
    std::optional<TerminalPosition> _lastHoverCell; // any-event tracking reports a move once per cell
};
