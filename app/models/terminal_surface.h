#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

// Which mouse events the remote program asked for (DECSET 9, 1000, 1002, 1003).
enum class TerminalMouseMode { none, clickOnly, normal, buttonEvent, anyEvent };
// How those events are encoded (default, DECSET 1005, 1006, 1015).
enum class TerminalMouseEncoding { defaultMode, utf8, sgr, urxvt };
enum class TerminalCursorShape { block, underline, bar };
// How a line is drawn: DECDWL doubles its width, DECDHL its width and height (one half per line).
enum class TerminalLineSize { normal, doubleWidth, doubleHeightTop, doubleHeightBottom };

// One cell as the view paints it: the base character with its combining marks, and resolved colours.
struct TerminalCell {
    QString text; // empty: blank; for the right half of a wide character also empty, with width 0
    int width = 1;
    QColor foreground;
    QColor background;
    bool defaultForeground = true;
    bool defaultBackground = true;
    bool bold = false;
    bool italic = false;
    int underline = 0; // 0 none, 1 single, 2 double, 3 curly
    bool blink = false;
    bool reverse = false;
    bool strike = false;
};

// The screen rows changed since the view last asked: `first` .. `last`, or every row after a
// scroll, a mode, colour or size change.
struct TerminalDirtyRows {
    int first = 0;
    int last = -1;
    bool all = false;
    bool isEmpty() const { return !all && last < first; }
};

// A position in the buffer: line -scrollbackLines() .. rows()-1 (scrollback above the screen).
struct TerminalPosition {
    int line = 0;
    int column = 0;
    friend bool operator==(const TerminalPosition&, const TerminalPosition&) = default;
    friend auto operator<=>(const TerminalPosition& a, const TerminalPosition& b) {
        return a.line != b.line ? a.line <=> b.line : a.column <=> b.column;
    }
};

// The headless terminal: libvterm's screen and parser, a bounded scrollback, and a filter in
// front of libvterm for what it does not expose or gets wrong (mouse modes and encodings, OSC 52,
// ED 3, REP, soft reset, cursor reports under origin mode, the size of lines scrolled off). Output
// of the remote program goes in through `queue` (or, at once, `write`); what the terminal answers
// or the user types comes out through `output`. Damage is batched: `changed` fires once per
// event-loop turn at most.
class TerminalSurface : public QObject {
    Q_OBJECT
public:
    // `maxLines` bounds screen plus scrollback.
    explicit TerminalSurface(int maxLines = 10000, int rows = 24, int columns = 80,
                             QObject* parent = nullptr);
    ~TerminalSurface() override;

    static constexpr int kMaxColumns = 1000;
    // libvterm 0.1.4 writes past a line of one column when a wide character comes.
    static constexpr int kMinColumns = 2;
    static constexpr int kMaxRows = 500;

    // The road of the remote program's output: fed to libvterm in slices, at most kTurnBudget of
    // work per event-loop turn, the rest on later turns; in order, a sequence cut anywhere still
    // whole. With `quiet` the answers to queries in these bytes are dropped (replayed output).
    void queue(const QByteArray& bytes, bool quiet = false);
    // Bytes queued and not fed yet.
    std::int64_t queuedBytes() const { return _queuedBytes; }
    static constexpr std::int64_t kTurnBudgetNs = 8'000'000;
    // At once, whatever the size; ahead of anything queued.
    void write(const QString& text);
    void writeBytes(const char* data, std::size_t size);
    // Clamped to 1 .. kMaxRows rows and kMinColumns .. kMaxColumns columns.
    void resize(int rows, int columns);

    int rows() const { return _rows; }
    int columns() const { return _columns; }
    int scrollbackLines() const { return int(_scrollback.size()); }
    int maxLines() const { return _maxLines; }
    TerminalCell cell(int line, int column) const;
    QString lineText(int line) const;
    // Of a line of the screen or the scrollback: a line keeps its size as it scrolls into the scrollback.
    TerminalLineSize lineSize(int line) const;
    // The text from `from` to `to` (inclusive, in flow order), lines joined by "\n", trailing blanks cut.
    QString text(TerminalPosition from, TerminalPosition to) const;

    TerminalPosition cursor() const { return _cursor; }
    bool cursorVisible() const { return _cursorVisible; }
    bool cursorBlink() const { return _cursorBlink; }
    TerminalCursorShape cursorShape() const { return _cursorShape; }
    bool isAlternateScreen() const { return _altScreen; }
    bool isReverseVideo() const { return _reverseVideo; }
    // DECKPAM (ESC =) until DECKPNM (ESC >) or a reset.
    bool isApplicationKeypad() const { return _applicationKeypad; }
    QString title() const { return _title; }
    TerminalMouseMode mouseMode() const { return _mouseMode; }
    TerminalMouseEncoding mouseEncoding() const { return _mouseEncoding; }
    QColor defaultForeground() const { return _defaultForeground; }
    QColor defaultBackground() const { return _defaultBackground; }
    void setDefaultColors(const QColor& foreground, const QColor& background);
    // The first 16 colours (the ANSI ones and their bright forms).
    void setPalette(const QList<QColor>& colors);

    // Keyboard input, encoded by the terminal's current modes (application cursor keys and so on).
    // `key` is a libvterm key code (VTermKey); modifiers are libvterm's bits.
    void sendKey(int key, int modifiers);
    void sendChar(char32_t character, int modifiers);
    // Every paste road ends here: the text made safe by terminalPasteText, bracketed when the
    // remote program enabled that mode.
    void paste(const QString& text);
    // Raw input (mouse reports): leaves through `output` unchanged.
    void sendInput(const QString& text);

    // ED 3: drops the scrollback, keeps the screen.
    void eraseScrollbackOnly();

    // The rows changed since the last call; the next call starts afresh. For the one view that paints.
    TerminalDirtyRows takeDirtyRows();

    // A complete OSC other than those libvterm handles: the code before the first ";" and the
    // rest split at ";". Only OSC 52 reaches it (the others go to libvterm).
    std::function<void(const QString& code, const QStringList& arguments)> privateOscHandler;
    // OSC 52 payloads above this are not kept (the handler then gets an oversized marker).
    static constexpr std::size_t kOscLimit = 22'369'624 + 64;
    // A string (OSC, DCS) is held up to this size so that it reaches libvterm in one write; a longer
    // one is dropped.
    static constexpr std::size_t kStringHoldLimit = 64 * 1024;

signals:
    void output(const QString& text);
    // Queued bytes were fed; queuedBytes() is smaller.
    void consumed();
    void changed();
    void titleChanged(const QString& title);
    void bell();

private:
    friend struct TerminalSurfaceCallbacks;
    enum class FilterState {
        ground,
        escape,
        escapeDrop,
        csi,
        csiDrop,
        oscCode,
        oscPass,
        oscPassEscape,
        osc52,
        osc52End,
        stringDrop,
        stringDropEscape
    };

    void feed(const char* data, std::size_t size);
    void feedQueued();
    void startTurn();
    void pass(const char* data, std::size_t size);
    void passSequence(const QByteArray& sequence);
    void passText(const char* data, std::size_t size);
    void passLines(const char* data, std::size_t size);
    std::size_t passLinesAhead(const char* data, const char* end);
    void passControls(const QByteArray& sequence);
    void passString(const QByteArray& string);
    bool repeatLastCharacter(const QByteArray& sequence);
    void handleCsi(const QByteArray& sequence);
    QByteArray askLibvterm(std::string_view query);
    bool answerCursorPosition(const QByteArray& sequence);
    void softReset();
    void saveHomeCursor();
    void finishOsc52();
    void resetModes();
    void markChanged(bool allRows = true);
    void markRowsChanged(int first, int last);
    TerminalCell toCell(const void* vtermCell) const;
    void readLineSizes();
    void pushLine(int columns, const void* cells);
    void recordPushedLineSize();
    void forgetSizesOfDroppedLines();
    int popLine(int columns, void* cells);
    void flushOutput();

    VTerm* _vterm = nullptr;
    VTermScreen* _screen = nullptr;
    VTermState* _state = nullptr;
    int _maxLines;
    int _rows;
    int _columns;
    std::deque<std::vector<unsigned char>> _scrollback; // packed libvterm cells, trailing blanks cut
    // The sizes of the screen's rows as libvterm had them after the last write, kept while one is sized.
    std::vector<TerminalLineSize> _screenLineSizes;
    bool _screenHasSizedLines = false;
    bool _pushesOneScroll = false; // the write pushes the screen's first rows in order (one scroll)
    int _rowsPushed = 0;           // by the write so far
    // The scrollback's lines of another size, few, by their number among the lines pushed and kept.
    using SizedLine = std::pair<std::int64_t, TerminalLineSize>;
    std::deque<SizedLine> _sizedScrollback;
    std::int64_t _linesPushed = 0;

    TerminalPosition _cursor;
    bool _cursorVisible = true;
    bool _cursorBlink = true;
    TerminalCursorShape _cursorShape = TerminalCursorShape::block;
    bool _altScreen = false;
    bool _reverseVideo = false;
    bool _applicationKeypad = false;
    QString _title;
    TerminalMouseMode _mouseMode = TerminalMouseMode::none;
    TerminalMouseEncoding _mouseEncoding = TerminalMouseEncoding::defaultMode;
    QColor _defaultForeground{0xd0, 0xd0, 0xd0};
    QColor _defaultBackground{0x1e, 0x1e, 0x1e};

    FilterState _filter = FilterState::ground;
    QByteArray _held;       // the sequence being looked at (ESC, CSI, OSC code)
    QByteArray _oscPayload; // OSC 52 after "52;", at most kOscLimit bytes
    bool _oscOversized = false;
    int _csiSeparators = 0;
    bool _stringEndsAtBell = false; // the string being passed is an OSC (a DCS, APC, PM or SOS is not)
    // The end of the text printed since the last control (at most kRepeatTextLimit bytes), whose
    // last character REP repeats; a control leaves it for the next printed text to replace.
    QByteArray _repeatText;
    bool _repeatTextClosed = true;
    QByteArray _pendingOutput; // libvterm's answers, sent as one text after each write
    QByteArray _utf8Tail;      // the start of a UTF-8 character whose rest has not come yet
    bool _changeScheduled = false;
    TerminalDirtyRows _dirty;

    struct QueuedOutput {
        QByteArray bytes;
        bool quiet = false;
    };
    std::deque<QueuedOutput> _queue;
    std::size_t _queueOffset = 0; // fed bytes of the front entry
    std::int64_t _queuedBytes = 0;
    std::size_t _sliceSize;
    std::int64_t _turnSpentNs = 0; // work done on the queue in this turn
    bool _turnScheduled = false;
    bool _feeding = false;
    bool _scrollProven = false; // the last line feed scrolled the whole width from the top: see passLines
};
