#include "models/terminal_surface.h"

#include "models/terminal_input.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace {
// Longer CSI sequences, or ones with more parameters, are dropped whole: libvterm 0.1.4 writes past
// its argument array from the 17th parameter on.
constexpr std::size_t kCsiLimit = 256;
constexpr int kCsiSeparatorLimit = 15;
constexpr std::size_t kOscCodeLimit = 3; // "52;"
// An escape with more intermediates than this is dropped whole, as libvterm ignores it.
constexpr qsizetype kEscapeLimit = 16;
// REP repeats the last character printed: its end is kept, long enough for a character with its marks.
constexpr qsizetype kRepeatTextLimit = 32;
constexpr qsizetype kRepeatPiece = 4096;
// Answers to queries are bounded by what a query can ask; a flood of queries still ends here.
constexpr qsizetype kAnswerLimit = 1024 * 1024;
constexpr std::string_view kClearAndHome = "\x1b[r\x1b[2J\x1b[H"; // full scroll region, cleared, home
// Slices follow the cost of what is fed: a screen-filling sequence costs a thousand times what a
// letter does, so their size is taken from the last slice's speed, aiming at kSliceTargetNs each.
constexpr std::size_t kSliceMin = 16;
constexpr std::size_t kSliceMax = 64 * 1024;
constexpr std::size_t kSliceStart = 1024;
constexpr std::size_t kSliceExtension = 4096;
constexpr std::int64_t kSliceTargetNs = 1'000'000;

QColor toColor(const VTermScreen* screen, VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

VTermScreenCell blankCell() {
    VTermScreenCell cell{};
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_DEFAULT_FG | VTERM_COLOR_RGB;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG | VTERM_COLOR_RGB;
    return cell;
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
}

bool isIntermediate(char c) {
    return c >= 0x20 && c <= 0x2f;
}

bool isCancel(char c) {
    return c == '\x18' || c == '\x1a'; // CAN, SUB
}

// A CSI sequence as libvterm 0.1.4 reads it: ESC [, leaders, arguments, intermediates, the final
// byte; C0 controls anywhere in it run on their own. It acts on one leader and one intermediate at
// most.
struct CsiSequence {
    bool understood = false; // false: libvterm acts on none of it
    char leader = 0;
    char intermediate = 0;
    char final = 0;

    bool is(char leaderByte, char intermediateByte, char finalByte) const {
        return understood && leader == leaderByte && intermediate == intermediateByte && final == finalByte;
    }
};

CsiSequence readCsi(QByteArrayView sequence) {
    CsiSequence csi;
    csi.final = sequence.back();
    QByteArray leaders, intermediates;
    enum class Phase { leaders, arguments, intermediates } phase = Phase::leaders;
    for (const char c : sequence.sliced(2, sequence.size() - 3)) {
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (phase == Phase::leaders && c >= 0x3c && c <= 0x3f) {
            leaders += c;
            continue;
        }
        if (phase != Phase::intermediates) {
            phase = Phase::arguments;
            if ((c >= '0' && c <= '9') || c == ';' || c == ':') continue;
            phase = Phase::intermediates;
        }
        if (!isIntermediate(c)) return csi; // a stray byte: libvterm drops the sequence
        intermediates += c;
    }
    csi.understood = leaders.size() <= 1 && intermediates.size() <= 1;
    csi.leader = leaders.isEmpty() ? 0 : leaders[0];
    csi.intermediate = intermediates.isEmpty() ? 0 : intermediates[0];
    return csi;
}

// The numbers of one of libvterm's answers, in order: "\x1b[?6;1$y" gives 6, 1.
std::vector<int> numbersIn(QByteArrayView answer) {
    std::vector<int> numbers;
    bool inNumber = false;
    for (const char c : answer) {
        if (c < '0' || c > '9') {
            inNumber = false;
            continue;
        }
        if (!inNumber) numbers.push_back(0);
        inNumber = true;
        numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 1'000'000);
    }
    return numbers;
}

bool isBlank(const VTermScreenCell& cell) {
    return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse;
}
} // namespace

// libvterm's C callbacks, forwarded to the surface.
struct TerminalSurfaceCallbacks {
    static TerminalSurface* of(void* user) { return static_cast<TerminalSurface*>(user); }

    static int damage(VTermRect rect, void* user) {
        of(user)->markRowsChanged(rect.start_row, rect.end_row - 1);
        return 1;
    }
    static int moverect(VTermRect, VTermRect, void* user) {
        of(user)->markChanged();
        return 1;
    }
    static int movecursor(VTermPos pos, VTermPos old, int visible, void* user) {
        auto* surface = of(user);
        surface->_cursor = {pos.row, pos.col};
        surface->_cursorVisible = visible;
        surface->markRowsChanged(old.row, old.row);
        surface->markRowsChanged(pos.row, pos.row);
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* surface = of(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            surface->_cursorVisible = value->boolean;
            break;
        case VTERM_PROP_CURSORBLINK:
            surface->_cursorBlink = value->boolean;
            break;
        case VTERM_PROP_ALTSCREEN:
            surface->_altScreen = value->boolean;
            break;
        case VTERM_PROP_REVERSE:
            surface->_reverseVideo = value->boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            surface->_cursorShape =
                value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? TerminalCursorShape::underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalCursorShape::bar
                                                                   : TerminalCursorShape::block;
            break;
        case VTERM_PROP_TITLE: {
            const auto title = QString::fromUtf8(value->string).left(256);
            if (title != surface->_title) {
                surface->_title = title;
                emit surface->titleChanged(title);
            }
            break;
        }
        default:
            return 1; // the mouse mode is the filter's: libvterm knows fewer modes
        }
        surface->markChanged();
        return 1;
    }
    static int bell(void* user) {
        emit of(user)->bell();
        return 1;
    }
    static int resize(int, int, void* user) {
        of(user)->markChanged();
        return 1;
    }
    static int pushline(int columns, const VTermScreenCell* cells, void* user) {
        of(user)->pushLine(columns, cells);
        return 1;
    }
    static int popline(int columns, VTermScreenCell* cells, void* user) {
        return of(user)->popLine(columns, cells);
    }
    static void output(const char* bytes, std::size_t size, void* user) {
        auto* surface = of(user);
        if (surface->_pendingOutput.size() < kAnswerLimit)
            surface->_pendingOutput.append(bytes, qsizetype(size));
    }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = {
    TerminalSurfaceCallbacks::damage,     TerminalSurfaceCallbacks::moverect,
    TerminalSurfaceCallbacks::movecursor, TerminalSurfaceCallbacks::settermprop,
    TerminalSurfaceCallbacks::bell,       TerminalSurfaceCallbacks::resize,
    TerminalSurfaceCallbacks::pushline,   TerminalSurfaceCallbacks::popline,
};
} // namespace

TerminalSurface::TerminalSurface(int maxLines, int rows, int columns, QObject* parent)
    : QObject(parent), _maxLines(std::max(maxLines, 1)), _rows(std::clamp(rows, 1, kMaxRows)),
      _columns(std::clamp(columns, kMinColumns, kMaxColumns)), _sliceSize(kSliceStart) {
    _vterm = vterm_new(_rows, _columns);
    vterm_set_utf8(_vterm, 1);
    vterm_output_set_callback(_vterm, TerminalSurfaceCallbacks::output, this);
    _screen = vterm_obtain_screen(_vterm);
    _state = vterm_obtain_state(_vterm);
    vterm_screen_set_callbacks(_screen, &kScreenCallbacks, this);
    vterm_screen_set_damage_merge(_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(_screen, 1);
    setDefaultColors(_defaultForeground, _defaultBackground);
    vterm_screen_reset(_screen, 1);
    saveHomeCursor();
}

TerminalSurface::~TerminalSurface() {
    vterm_free(_vterm);
}

void TerminalSurface::setDefaultColors(const QColor& foreground, const QColor& background) {
    _defaultForeground = foreground;
    _defaultBackground = background;
    VTermColor fg, bg;
    vterm_color_rgb(&fg, uint8_t(foreground.red()), uint8_t(foreground.green()), uint8_t(foreground.blue()));
    vterm_color_rgb(&bg, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
    vterm_state_set_default_colors(_state, &fg, &bg);
    markChanged();
}

void TerminalSurface::setPalette(const QList<QColor>& colors) {
    for (int index = 0; index < std::min<int>(int(colors.size()), 16); ++index) {
        VTermColor color;
        const auto& c = colors[index];
        vterm_color_rgb(&color, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
        vterm_state_set_palette_color(_state, index, &color);
    }
    markChanged();
}

void TerminalSurface::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    writeBytes(bytes.constData(), std::size_t(bytes.size()));
}

void TerminalSurface::writeBytes(const char* data, std::size_t size) {
    feed(data, size);
    vterm_screen_flush_damage(_screen);
    flushOutput();
}

void TerminalSurface::queue(const QByteArray& bytes, bool quiet) {
    if (bytes.isEmpty()) return;
    _queue.push_back({bytes, quiet});
    _queuedBytes += bytes.size();
    if (!_turnScheduled) startTurn();
    if (!_feeding) feedQueued(); // else the loop that feeds (its answer went out as input) takes it
}

// A turn's budget starts with the first queued bytes in it and ends on the event loop's next
// turn, which goes on with what is left.
void TerminalSurface::startTurn() {
    _turnScheduled = true;
    _turnSpentNs = 0;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _turnScheduled = false;
            if (_queue.empty()) return;
            startTurn();
            feedQueued();
        },
        Qt::QueuedConnection);
}

void TerminalSurface::feedQueued() {
    _feeding = true;
    std::int64_t fed = 0;
    QElapsedTimer clock;
    clock.start();
    while (!_queue.empty() && _turnSpentNs < kTurnBudgetNs) {
        const auto& front = _queue.front();
        const std::size_t left = std::size_t(front.bytes.size()) - _queueOffset;
        std::size_t size = std::min(_sliceSize, left);
        // A slice ends before an ASCII byte: libvterm 0.1.4 puts a combining mark that starts a
        // write after a glyph in the last column on the next line.
        const auto* bytes = reinterpret_cast<const unsigned char*>(front.bytes.constData()) + _queueOffset;
        for (const std::size_t limit = std::min(left, size + kSliceExtension); size < limit && bytes[size] >= 0x80;)
            ++size;
        const std::int64_t before = clock.nsecsElapsed();
        feed(front.bytes.constData() + _queueOffset, size);
        if (front.quiet) _pendingOutput.clear();
        const std::int64_t took = std::max<std::int64_t>(clock.nsecsElapsed() - before, 1);
        _turnSpentNs += took;
        // At most double, so that one cheap slice does not make the next one huge.
        const double fitting = double(size) * double(kSliceTargetNs) / double(took);
        _sliceSize = std::clamp(std::size_t(std::min(fitting, 2.0 * double(_sliceSize))), kSliceMin, kSliceMax);
        fed += std::int64_t(size);
        _queueOffset += size;
        if (_queueOffset == std::size_t(front.bytes.size())) {
            _queue.pop_front();
            _queueOffset = 0;
        }
        flushOutput();
    }
    _feeding = false;
    if (fed == 0) return;
    _queuedBytes -= fed;
    vterm_screen_flush_damage(_screen);
    emit consumed();
}

void TerminalSurface::flushOutput() {
    if (_pendingOutput.isEmpty()) return;
    const auto text = QString::fromUtf8(std::exchange(_pendingOutput, {}));
    emit output(text);
}

// libvterm 0.1.4 mangles a UTF-8 character cut between two of its writes: an end that starts a
// character waits for the rest, so that slices and split writes may cut anywhere. And it takes a
// C1 control that arrives as a UTF-8 character (U+0080 .. U+009F) for a glyph of width -1, which
// moves the cursor left of the line (then out of its buffers): those are dropped, not acted on.
void TerminalSurface::pass(const char* data, std::size_t size) {
    if (size == 0) return;
    _scrollProven = false;
    QByteArray joined;
    if (!_utf8Tail.isEmpty()) {
        joined = std::exchange(_utf8Tail, {}) + QByteArray::fromRawData(data, qsizetype(size));
        data = joined.constData();
        size = std::size_t(joined.size());
    }
    if (const auto* first = static_cast<const char*>(std::memchr(data, '\xc2', size))) {
        QByteArray kept;
        kept.reserve(qsizetype(size));
        const char* end = data + size;
        for (const char* p = data; p < end; ++p) {
            if (p >= first && *p == '\xc2' && p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xe0) == 0x80) {
                ++p;
                continue;
            }
            kept.append(*p);
        }
        joined = std::move(kept);
        data = joined.constData();
        size = std::size_t(joined.size());
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t lead = size;
    while (lead > 0 && size - lead < 4 && (bytes[lead - 1] & 0xc0) == 0x80)
        --lead;
    if (lead > 0 && bytes[lead - 1] >= 0xc0 && bytes[lead - 1] < 0xf8) {
        const unsigned char first = bytes[lead - 1];
        const std::size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : 2;
        if (size - (lead - 1) < length) {
            _utf8Tail = QByteArray(data + lead - 1, qsizetype(size - (lead - 1)));
            size = lead - 1;
        }
    }
    if (size == 0) return;
    vterm_input_write(_vterm, data, size);
    _rowsPushed = 0;
    if (_screenHasSizedLines) readLineSizes();
}

// A CSI sequence without controls. It scrolls once at most, by any number of rows (SU, DL): the
// rows it pushes into the scrollback are the first ones of the screen before it, in order.
void TerminalSurface::passSequence(const QByteArray& sequence) {
    _pushesOneScroll = true;
    pass(sequence.constData(), std::size_t(sequence.size()));
    _pushesOneScroll = false;
}

// libvterm has shifted its line sizes by the time it hands over a row that scrolled off the top:
// the surface keeps a copy of the screen's sizes, read again after every write while a line is
// sized (only DECDHL and DECDWL size one), and takes a pushed row's size from it. A write of text
// and controls scrolls one row at a time and changes sizes only by scrolling, so after each row it
// pushes, libvterm's sizes are those the next scroll starts from.
void TerminalSurface::readLineSizes() {
    _screenLineSizes.resize(std::size_t(_rows));
    bool sized = false;
    for (int row = 0; row < _rows; ++row) {
        _screenLineSizes[std::size_t(row)] = lineSize(row);
        sized |= _screenLineSizes[std::size_t(row)] != TerminalLineSize::normal;
    }
    _screenHasSizedLines = sized;
}

// Text printed outside sequences: its end is kept for REP, which repeats its last character.
void TerminalSurface::passText(const char* data, std::size_t size) {
    const char* end = data + size;
    const char* printedEnd = end;
    while (printedEnd > data && isControl(printedEnd[-1]))
        --printedEnd;
    if (printedEnd > data) {
        const char* start = printedEnd;
        while (start > data && !isControl(start[-1]) && printedEnd - start < kRepeatTextLimit)
            --start;
        if (start != data || _repeatTextClosed) _repeatText.truncate(0);
        _repeatText.append(start, qsizetype(printedEnd - start));
        if (_repeatText.size() > kRepeatTextLimit) _repeatText.remove(0, _repeatText.size() - kRepeatTextLimit);
        _repeatTextClosed = false;
    }
    if (printedEnd < end) _repeatTextClosed = true;
    // libvterm 0.1.4 reads ASCII that follows another character in the same write as UTF-8, past
    // the designated character set (DEC graphics): each ASCII run after one starts a write.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t from = 0;
    for (std::size_t at = 1; at < size; ++at) {
        if (bytes[at] < 0x80 && bytes[at - 1] >= 0x80) {
            passLines(data + from, at - from);
            from = at;
        }
    }
    passLines(data + from, size - from);
}

// libvterm moves every cell of the screen for each line that scrolls. Where it is proven that a line
// feed scrolls the whole width from the top, the scrolls of the plain lines ahead are taken at once
// (SU) and the cursor moved up as many rows (CUU): the lines then come down onto the rows the
// scroll left, and the same lines leave for the scrollback in the same order. The proof is a line
// feed that pushed one line to the scrollback and left the cursor at column 0 (its row the region's
// bottom, the primary screen, no left margin); nothing but plain lines may come between it and the
// lines taken ahead, as any other byte may change a mode, the pen or the cursor.
void TerminalSurface::passLines(const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end) {
        if (const std::size_t ahead = _scrollProven ? passLinesAhead(data, end) : 0) {
            data += ahead;
            continue;
        }
        const auto* lineFeed = static_cast<const char*>(std::memchr(data, '\n', std::size_t(end - data)));
        // A write that starts with a character other than ASCII is read otherwise by libvterm: such
        // a line feed keeps what follows it.
        if (!lineFeed || (lineFeed + 1 < end && static_cast<unsigned char>(lineFeed[1]) >= 0x80)) {
            pass(data, std::size_t(end - data));
            return;
        }
        pass(data, std::size_t(lineFeed - data));
        const std::int64_t pushed = _linesPushed;
        pass(lineFeed, 1);
        VTermPos cursor;
        vterm_state_get_cursorpos(_state, &cursor);
        // A wrap left pending stays through line feeds, erases and size changes of the line, while
        // the cursor does not move; it needs the last column of a line, or the last two for a wide
        // character, and a double-width line has half the columns: at column 0 of six or more none
        // can be pending.
        _scrollProven = _linesPushed == pushed + 1 && cursor.col == 0 && _columns >= 6 && _utf8Tail.isEmpty();
        data = lineFeed + 1;
    }
}

// The plain lines at `data` (printable ASCII shorter than a row, each ended by CR LF) that fit
// above the cursor, fed after their scrolls were taken at once; how many bytes that took, 0 for
// fewer than two lines.
std::size_t TerminalSurface::passLinesAhead(const char* data, const char* end) {
    VTermPos cursor;
    vterm_state_get_cursorpos(_state, &cursor);
    if (cursor.col != 0) return 0;
    const char* p = data;
    int lines = 0;
    while (lines < cursor.row) {
        const char* q = p;
        while (q < end && *q >= 0x20 && *q < 0x7f && q - p < _columns - 1)
            ++q;
        if (end - q < 2 || q[0] != '\r' || q[1] != '\n') break;
        p = q + 2;
        ++lines;
    }
    if (lines < 2) return 0;
    // libvterm keeps a line's size (DECDWL, DECDHL) with its row and copies the bottom row's to
    // the row a line feed opens: one scroll of many rows leaves other sizes.
    for (int row = 0; row < _rows; ++row)
        if (lineSize(row) != TerminalLineSize::normal) return 0;
    char ahead[32];
    const int length = std::snprintf(ahead, sizeof ahead, "\x1b[%dS\x1b[%dA", lines, lines);
    vterm_input_write(_vterm, ahead, std::size_t(length));
    vterm_input_write(_vterm, data, std::size_t(p - data));
    return std::size_t(p - data);
}

// The C0 controls inside a sequence that does not reach libvterm: they act all the same.
void TerminalSurface::passControls(const QByteArray& sequence) {
    for (const char c : QByteArrayView(sequence).sliced(1))
        if (static_cast<unsigned char>(c) < 0x20) pass(&c, 1);
}

// REP (CSI Ps b). libvterm 0.1.4 loops forever repeating a character of no width (when nothing
// was printed yet, or a lone combining mark was): the filter repeats the last printed character
// itself, as printed text that wraps, at most a screenful (a larger count only scrolls it by).
bool TerminalSurface::repeatLastCharacter(const QByteArray& sequence) {
    if (sequence.back() != 'b') return false;
    std::int64_t count = 0;
    bool inFirst = true;
    for (const char c : QByteArrayView(sequence).sliced(2, sequence.size() - 3)) {
        if (static_cast<unsigned char>(c) < 0x20) {
            continue;
        } else if (c == ';' || c == ':') {
            inFirst = false;
        } else if (c >= '0' && c <= '9') {
            if (inFirst) count = std::min<std::int64_t>(count * 10 + (c - '0'), kMaxRows * kMaxColumns);
        } else {
            return false; // a leader or an intermediate: not REP, libvterm ignores it
        }
    }
    if (_repeatText.isEmpty()) return true;
    count = std::min<std::int64_t>(std::max<std::int64_t>(count, 1), std::int64_t(_rows) * _columns);
    const QString text = QString::fromUtf8(_repeatText);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.toEnd();
    const QByteArray character = text.sliced(std::max<qsizetype>(graphemes.toPreviousBoundary(), 0)).toUtf8();
    const std::int64_t perPiece = std::max<qsizetype>(kRepeatPiece / character.size(), 1);
    const QByteArray piece = character.repeated(qsizetype(std::min(count, perPiece)));
    for (std::int64_t left = count; left > 0; left -= perPiece) {
        const std::int64_t copies = std::min(left, perPiece);
        pass(piece.constData(), std::size_t(copies * character.size()));
    }
    return true;
}

// The filter: everything reaches libvterm except OSC 52, which goes to the private-OSC handler.
// Mode changes and ED 3 are read on the way. State survives between writes, so a sequence may be
// split anywhere. libvterm gets whole sequences only (and text and controls between them), so it
// is never inside one when the filter keeps a sequence from it.
void TerminalSurface::feed(const char* data, std::size_t size) {
    const char* end = data + size;
    const char* p = data;
    while (p < end) {
        switch (_filter) {
        case FilterState::ground: {
            const auto* escape = static_cast<const char*>(std::memchr(p, '\x1b', std::size_t(end - p)));
            if (!escape) {
                passText(p, std::size_t(end - p));
                return;
            }
            passText(p, std::size_t(escape - p));
            _held = QByteArray(1, '\x1b');
            _filter = FilterState::escape;
            p = escape + 1;
            break;
        }
        case FilterState::escape: {
            const char c = *p++;
            // libvterm runs a C0 control inside a sequence and stays in it, and an ESC starts the
            // sequence again: the filter follows it, or a later "[" would reach libvterm as a CSI
            // the filter never bounded.
            if (c == '\x1b') {
                _held = QByteArray(1, '\x1b');
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20 && !isCancel(c)) {
                pass(&c, 1);
                break;
            }
            // libvterm skips DEL and any character inside an escape
            if (c == '\x7f' || static_cast<unsigned char>(c) >= 0x80) break;
            // libvterm starts a CSI, OSC or DCS after intermediates too, and forgets them.
            if (c == '[' || c == ']' || c == 'P') _held.truncate(1);
            _held.append(c);
            if (isIntermediate(c)) { // ESC # 6, ESC ( 0: held to their final byte
                if (_held.size() > kEscapeLimit) {
                    _held.clear();
                    _filter = FilterState::escapeDrop;
                }
                break;
            }
            if (_held.size() > 2) { // a final byte after intermediates
                // libvterm draws DECDWL and DECDHL lines without damage of their own.
                if (_held.contains('#')) {
                    markChanged();
                    _screenHasSizedLines = true; // until the sizes read after it say otherwise
                }
                pass(_held.constData(), std::size_t(_held.size()));
                _held.clear();
                _filter = FilterState::ground;
            } else if (c == '[') {
                _csiSeparators = 0;
                _filter = FilterState::csi;
            } else if (c == ']') {
                _filter = FilterState::oscCode;
            } else if (c == 'P') { // DCS: libvterm answers some; held to its end with its intro
                _stringEndsAtBell = false;
                _filter = FilterState::oscPass;
            } else if (c == '_' || c == '^' || c == 'X') { // APC, PM, SOS: libvterm would show them
                _held.clear();
                _stringEndsAtBell = false;
                _filter = FilterState::stringDrop;
            } else {
                if (c == 'c') { // RIS
                    resetModes();
                    _repeatText.clear();
                    _repeatTextClosed = true;
                }
                if (c == '=' || c == '>') _applicationKeypad = c == '=';
                pass(_held.constData(), std::size_t(_held.size()));
                if (c == 'c') saveHomeCursor();
                _held.clear();
                _filter = FilterState::ground;
            }
            break;
        }
        case FilterState::escapeDrop: {
            const char c = *p++;
            if (c == '\x7f') break;
            if (c == '\x1b') {
                _held = QByteArray(1, '\x1b');
                _filter = FilterState::escape;
            } else if (static_cast<unsigned char>(c) < 0x20 && !isCancel(c)) {
                pass(&c, 1);
            } else if (!isIntermediate(c) && static_cast<unsigned char>(c) < 0x80) {
                _filter = FilterState::ground;
            }
            break;
        }
        case FilterState::csi: {
            if (static_cast<unsigned char>(*p) >= 0x80) { // a character ends the sequence and is printed
                passControls(_held);
                _held.clear();
                _csiSeparators = 0;
                _filter = FilterState::ground;
                break;
            }
            const char c = *p++;
            if (c == '\x7f') break; // skipped by libvterm, and kept from the sequence the filter reads
            if (c == '\x1b') { // an unfinished sequence: dropped as libvterm would, its controls run
                passControls(_held);
                _held = QByteArray(1, '\x1b');
                _filter = FilterState::escape;
                break;
            }
            _held.append(c);
            if (isCancel(c)) { // libvterm drops the sequence and prints what follows
                pass(_held.constData(), std::size_t(_held.size()));
                _held.clear();
                _csiSeparators = 0;
                _filter = FilterState::ground;
                break;
            }
            if (c == ';' || c == ':') ++_csiSeparators;
            if (c >= 0x40 && c <= 0x7e) {
                // libvterm runs a control where it stands in the sequence: run first, it acts the same.
                passControls(_held);
                _held.removeIf(
                    [](char byte) { return static_cast<unsigned char>(byte) < 0x20 && byte != '\x1b'; });
                if (!repeatLastCharacter(_held) && !answerCursorPosition(_held)) passSequence(_held);
                handleCsi(_held);
                _held.clear();
                _csiSeparators = 0;
                _filter = FilterState::ground;
            } else if (std::size_t(_held.size()) >= kCsiLimit || _csiSeparators > kCsiSeparatorLimit) {
                _held.clear();
                _csiSeparators = 0;
                _filter = FilterState::csiDrop;
            }
            break;
        }
        case FilterState::csiDrop: {
            if (static_cast<unsigned char>(*p) >= 0x80) {
                _filter = FilterState::ground;
                break;
            }
            const char c = *p++;
            if (c == '\x1b') {
                _held = QByteArray(1, '\x1b');
                _filter = FilterState::escape;
            } else if ((c >= 0x40 && c <= 0x7e) || isCancel(c)) {
                _filter = FilterState::ground;
            }
            break;
        }
        case FilterState::oscCode: {
            const char c = *p;
            const QByteArray code = _held.mid(2) + c;
            if (QByteArray("52;").startsWith(code)) {
                ++p;
                _held.append(c);
                if (std::size_t(code.size()) == kOscCodeLimit) {
                    _held.clear();
                    _oscPayload.clear();
                    _oscOversized = false;
                    _filter = FilterState::osc52;
                }
            } else {
                _stringEndsAtBell = true; // held to its end with its intro
                _filter = FilterState::oscPass; // `c` is looked at there
            }
            break;
        }
        case FilterState::oscPass: {
            // A string's C0 controls are not acted on (libvterm would move the cursor for them):
            // only its ends are looked at, BEL ending an OSC alone.
            const char* stop = p;
            while (stop < end && static_cast<unsigned char>(*stop) >= 0x20)
                ++stop;
            const bool whole = stop < end;
            const char c = whole ? *stop : '\0';
            const bool ends = whole && (c == '\x1b' || (c == '\a' && _stringEndsAtBell) || c == '\x18' || c == '\x1a');
            // libvterm reads a string only when it comes in one write, its end included (both bytes
            // of ESC \\): it is held until then. One longer than the hold's limit, far beyond any
            // title or query, is dropped whole, wherever the output is cut.
            // libvterm skips DEL inside a string too: the filter holds the string libvterm reads,
            // or a DEL inside "$q" would hide a status request from it.
            const std::size_t length = std::size_t(stop - p) + (ends ? 1 : 0);
            if (std::memchr(p, '\x7f', length)) {
                for (const char* q = p; q < p + length; ++q)
                    if (*q != '\x7f') _held.append(*q);
            } else {
                _held.append(p, qsizetype(length));
            }
            const bool dropped = std::size_t(_held.size()) > kStringHoldLimit;
            if (dropped) _held.clear();
            if (ends && c != '\x1b' && !dropped) {
                passString(_held);
                _held.clear();
            }
            if (dropped) _filter = FilterState::stringDrop;
            if (!whole) return;
            p = stop + 1;
            if (ends)
                _filter = c != '\x1b' ? FilterState::ground
                          : dropped    ? FilterState::stringDropEscape
                                       : FilterState::oscPassEscape;
            break;
        }
        case FilterState::stringDrop: {
            const char* stop = p;
            while (stop < end && *stop != '\x1b' && !isCancel(*stop) && !(*stop == '\a' && _stringEndsAtBell))
                ++stop;
            if (stop == end) return;
            p = stop + 1;
            _filter = *stop == '\x1b' ? FilterState::stringDropEscape : FilterState::ground;
            break;
        }
        case FilterState::stringDropEscape:
        case FilterState::osc52End: // ESC \ ends the string; any other ESC starts a sequence of its own
            if (*p == '\\') {
                ++p;
                _filter = FilterState::ground;
            } else {
                _held = QByteArray(1, '\x1b');
                _filter = FilterState::escape;
            }
            break;
        case FilterState::oscPassEscape: { // the string is held with the ESC that ended it
            if (*p == '\\') {
                _held.append(*p++);
                passString(_held);
                _held.clear();
                _filter = FilterState::ground;
            } else { // an ESC that starts a sequence of its own cancels the string, as in libvterm
                _held = QByteArray(1, '\x1b');
                _filter = FilterState::escape;
            }
            break;
        }
        case FilterState::osc52: {
            const char* stop = p;
            while (stop < end && *stop != '\a' && *stop != '\x1b' && *stop != '\x18' && *stop != '\x1a')
                ++stop;
            const std::size_t room = kOscLimit - std::min(kOscLimit, std::size_t(_oscPayload.size()));
            const std::size_t take = std::size_t(stop - p);
            if (take > room) _oscOversized = true;
            if (!_oscOversized)
                _oscPayload.append(p, qsizetype(take));
            else
                _oscPayload.clear();
            if (stop == end) return;
            p = stop + 1;
            if (*stop == '\a') {
                finishOsc52();
                _filter = FilterState::ground;
            } else if (*stop == '\x1b') {
                finishOsc52();
                _filter = FilterState::osc52End;
            } else { // CAN and SUB cancel the sequence
                _oscPayload.clear();
                _filter = FilterState::ground;
            }
            break;
        }
        }
    }
}

// A whole string (OSC or DCS with its end). libvterm 0.1.4 answers a status request (DECRQSS) it
// does not know with a format that reads a missing argument, and crashes: the filter answers
// those itself as xterm does, "not valid", and a cancelled one gets no answer.
void TerminalSurface::passString(const QByteArray& string) {
    if (!string.startsWith("\x1bP$q")) {
        pass(string.constData(), std::size_t(string.size()));
        return;
    }
    const bool cancelled = isCancel(string.back());
    const QByteArrayView request = QByteArrayView(string).sliced(4, string.size() - 4 - (cancelled ? 1 : 2));
    static constexpr std::array<std::string_view, 5> kKnownRequests{"m", "r", "s", " q", "\"q"};
    const bool known = std::ranges::find(kKnownRequests, std::string_view(request.data(), std::size_t(request.size()))) !=
                       kKnownRequests.end();
    if (known && !cancelled) {
        pass(string.constData(), std::size_t(string.size()));
    } else if (!cancelled && _pendingOutput.size() < kAnswerLimit) {
        _pendingOutput += "\x1bP0$r\x1b\\";
    }
}

// What libvterm answers to a query of its own state, kept apart from the answers to the program.
QByteArray TerminalSurface::askLibvterm(std::string_view query) {
    QByteArray answers = std::exchange(_pendingOutput, {});
    vterm_input_write(_vterm, query.data(), query.size());
    std::swap(answers, _pendingOutput);
    return answers;
}

// libvterm answers a cursor position report from the screen's corner; under origin mode (DECOM)
// the answer counts from the scroll region's top and the left margin, as the program's own
// positions do. Both are asked of libvterm, which keeps them.
bool TerminalSurface::answerCursorPosition(const QByteArray& sequence) {
    if (sequence != "\x1b[6n" && sequence != "\x1b[?6n") return false;
    const auto originMode = numbersIn(askLibvterm("\x1b[?6$p")); // 6, 1 when set
    if (originMode.size() != 2 || originMode[1] != 1) return false;
    if (_pendingOutput.size() >= kAnswerLimit) return true;
    const auto region = numbersIn(askLibvterm("\x1bP$qr\x1b\\"));  // 1, top, bottom
    const auto margins = numbersIn(askLibvterm("\x1bP$qs\x1b\\")); // 1, left, right
    const int top = region.size() == 3 ? region[1] - 1 : 0;
    const int left = margins.size() == 3 ? margins[1] - 1 : 0;
    VTermPos position;
    vterm_state_get_cursorpos(_state, &position);
    _pendingOutput += "\x1b[" + QByteArray(sequence[2] == '?' ? "?" : "") +
                      QByteArray::number(std::max(position.row - top, 0) + 1) + ';' +
                      QByteArray::number(std::max(position.col - left, 0) + 1) + 'R';
    return true;
}

// DECSTR, which libvterm 0.1.4 ignores, resets what xterm's does: the cursor shows as a blinking
// block where it is; insert, origin, cursor-key and keypad modes end and autowrap is on; the scroll
// region, the left and right margins and their mode, the pen, the protection and the character
// sets return to their defaults, and the saved cursor to home with the default pen. Tab stops, the
// reverse screen, the alternate screen, line feed mode and the mouse, paste and focus modes stay.
// The region and origin mode home the cursor in libvterm: the saved cursor is set there, then the
// cursor goes back (a wrap pending at the end of its line is lost). libvterm keeps one saved cursor
// for both screens, which on the alternate screen holds the main screen's: it stays there.
void TerminalSurface::softReset() {
    VTermPos cursor;
    vterm_state_get_cursorpos(_state, &cursor);
    static constexpr std::string_view kReset =
        "\x1b[?6l\x1b[r\x1b[?69h\x1b[s\x1b[?69l\x1b[4l\x1b[?7h\x1b[?25h"
        "\x1b[0 q\x1b[?1l\x1b>\x1b[m\x1b[0\"q\x1b(B\x1b)B\x1b*B\x1b+B\x0f";
    pass(kReset.data(), kReset.size());
    _applicationKeypad = false;
    if (!_altScreen) saveHomeCursor();
    const QByteArray back =
        "\x1b[" + QByteArray::number(cursor.row + 1) + ';' + QByteArray::number(cursor.col + 1) + 'H';
    pass(back.constData(), std::size_t(back.size()));
}

// libvterm's reset leaves the saved cursor as it was, and before any is saved restoring one hides
// the cursor: after a reset the saved cursor is home with the default pen, as in xterm.
void TerminalSurface::saveHomeCursor() {
    pass("\x1b" "7", 2);
}

void TerminalSurface::handleCsi(const QByteArray& sequence) {
    // sequence: ESC [ [leader] params [intermediates] final
    const char final = sequence.back();
    QByteArray body = sequence.mid(2, sequence.size() - 3);
    const bool isPrivate = body.startsWith('?');
    if (isPrivate) body.remove(0, 1);
    if (!isPrivate && final == 'J' && body == "3") {
        eraseScrollbackOnly();
        return;
    }
    if (readCsi(sequence).is(0, '!', 'p')) {
        softReset();
        return;
    }
    if (!isPrivate || (final != 'h' && final != 'l')) return;
    const bool set = final == 'h';
    for (const auto& parameter : body.split(';')) {
        bool ok = false;
        const int mode = parameter.toInt(&ok);
        if (!ok) continue;
        const auto setMouse = [this, set](TerminalMouseMode mouse) {
            if (set)
                _mouseMode = mouse;
            else if (_mouseMode == mouse)
                _mouseMode = TerminalMouseMode::none;
            markChanged(false); // the view follows the mode (it tracks moves for any-event tracking)
        };
        const auto setEncoding = [this, set](TerminalMouseEncoding encoding) {
            if (set)
                _mouseEncoding = encoding;
            else if (_mouseEncoding == encoding)
                _mouseEncoding = TerminalMouseEncoding::defaultMode;
        };
        switch (mode) {
        case 3: // DECCOLM: 132 columns are not offered, but the screen is cleared and homed as xterm does
            pass(kClearAndHome.data(), kClearAndHome.size());
            break;
        case 9:
            setMouse(TerminalMouseMode::clickOnly);
            break;
        case 1000:
            setMouse(TerminalMouseMode::normal);
            break;
        case 1002:
            setMouse(TerminalMouseMode::buttonEvent);
            break;
        case 1003:
            setMouse(TerminalMouseMode::anyEvent);
            break;
        case 1005:
            setEncoding(TerminalMouseEncoding::utf8);
            break;
        case 1006:
            setEncoding(TerminalMouseEncoding::sgr);
            break;
        case 1015:
            setEncoding(TerminalMouseEncoding::urxvt);
            break;
        default:
            break;
        }
    }
}

void TerminalSurface::finishOsc52() {
    const bool oversized = std::exchange(_oscOversized, false);
    const QByteArray payload = std::exchange(_oscPayload, {});
    if (!privateOscHandler) return;
    QStringList arguments;
    if (oversized) {
        // Far too long to be kept: the handler sees a payload it rejects as oversized.
        arguments << QString() << QString(qsizetype(kOscLimit) + 1, u'A');
    } else {
        for (const auto& part : payload.split(';'))
            arguments << QString::fromLatin1(part);
    }
    privateOscHandler(u"52"_qs, arguments);
}

void TerminalSurface::resetModes() {
    _applicationKeypad = false;
    _mouseMode = TerminalMouseMode::none;
    _mouseEncoding = TerminalMouseEncoding::defaultMode;
}

TerminalDirtyRows TerminalSurface::takeDirtyRows() {
    return std::exchange(_dirty, {});
}

void TerminalSurface::markRowsChanged(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, _rows - 1);
    if (last < first) return;
    if (_dirty.isEmpty()) {
        _dirty.first = first;
        _dirty.last = last;
    } else {
        _dirty.first = std::min(_dirty.first, first);
        _dirty.last = std::max(_dirty.last, last);
    }
    markChanged(false);
}

void TerminalSurface::markChanged(bool allRows) {
    if (allRows) _dirty.all = true;
    if (_changeScheduled) return;
    _changeScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _changeScheduled = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void TerminalSurface::resize(int rows, int columns) {
    rows = std::clamp(rows, 1, kMaxRows);
    columns = std::clamp(columns, kMinColumns, kMaxColumns);
    if (rows == _rows && columns == _columns) return;
    _rows = rows;
    _columns = columns;
    _scrollProven = false;
    // The rows a smaller screen pushes are its first ones, in order, as for one scroll.
    _pushesOneScroll = true;
    vterm_set_size(_vterm, rows, columns);
    _pushesOneScroll = false;
    _rowsPushed = 0;
    if (_screenHasSizedLines) readLineSizes();
    vterm_screen_flush_damage(_screen);
    while (int(_scrollback.size()) > std::max(0, _maxLines - _rows))
        _scrollback.pop_front();
    forgetSizesOfDroppedLines();
    markChanged();
}

void TerminalSurface::pushLine(int columns, const void* cells) {
    const auto* source = static_cast<const VTermScreenCell*>(cells);
    int used = columns;
    while (used > 0 && isBlank(source[used - 1]))
        --used;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    _scrollback.emplace_back(bytes, bytes + std::size_t(used) * sizeof(VTermScreenCell));
    ++_linesPushed;
    if (_screenHasSizedLines) recordPushedLineSize();
    while (int(_scrollback.size()) > std::max(0, _maxLines - _rows))
        _scrollback.pop_front();
    if (!_sizedScrollback.empty()) forgetSizesOfDroppedLines();
    markChanged();
}

void TerminalSurface::recordPushedLineSize() {
    const std::size_t row = _pushesOneScroll ? std::size_t(_rowsPushed++) : 0;
    const auto size = row < _screenLineSizes.size() ? _screenLineSizes[row] : TerminalLineSize::normal;
    if (size != TerminalLineSize::normal) _sizedScrollback.emplace_back(_linesPushed - 1, size);
    if (!_pushesOneScroll) readLineSizes();
}

void TerminalSurface::forgetSizesOfDroppedLines() {
    const std::int64_t oldest = _linesPushed - std::int64_t(_scrollback.size());
    while (!_sizedScrollback.empty() && _sizedScrollback.front().first < oldest)
        _sizedScrollback.pop_front();
}

int TerminalSurface::popLine(int columns, void* cells) {
    if (_scrollback.empty()) return 0;
    auto line = std::move(_scrollback.back());
    _scrollback.pop_back();
    --_linesPushed;
    if (!_sizedScrollback.empty() && _sizedScrollback.back().first == _linesPushed)
        _sizedScrollback.pop_back();
    auto* target = static_cast<VTermScreenCell*>(cells);
    const int stored = int(line.size() / sizeof(VTermScreenCell));
    const auto* source = reinterpret_cast<const VTermScreenCell*>(line.data());
    for (int column = 0; column < columns; ++column)
        target[column] = column < stored ? source[column] : blankCell();
    markChanged();
    return 1;
}

TerminalCell TerminalSurface::toCell(const void* vtermCell) const {
    const auto& source = *static_cast<const VTermScreenCell*>(vtermCell);
    TerminalCell cell;
    // libvterm marks the right half of a wide character with (uint32_t)-1.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i] && source.chars[i] != uint32_t(-1); ++i) {
        const char32_t character = source.chars[i];
        cell.text += QString::fromUcs4(&character, 1);
    }
    cell.width = source.chars[0] == uint32_t(-1) ? 0 : source.width;
    cell.defaultForeground = VTERM_COLOR_IS_DEFAULT_FG(&source.fg);
    cell.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&source.bg);
    cell.foreground = cell.defaultForeground ? _defaultForeground : toColor(_screen, source.fg);
    cell.background = cell.defaultBackground ? _defaultBackground : toColor(_screen, source.bg);
    cell.bold = source.attrs.bold;
    cell.italic = source.attrs.italic;
    cell.underline = int(source.attrs.underline);
    cell.blink = source.attrs.blink;
    cell.reverse = source.attrs.reverse;
    cell.strike = source.attrs.strike;
    return cell;
}

TerminalCell TerminalSurface::cell(int line, int column) const {
    const auto blank = blankCell();
    if (column < 0 || column >= _columns || line >= _rows || line < -scrollbackLines()) return toCell(&blank);
    if (line >= 0) {
        VTermScreenCell source{};
        if (!vterm_screen_get_cell(_screen, VTermPos{line, column}, &source)) source = blankCell();
        return toCell(&source);
    }
    const auto& stored = _scrollback[std::size_t(scrollbackLines() + line)];
    if (std::size_t(column) >= stored.size() / sizeof(VTermScreenCell)) return toCell(&blank);
    return toCell(reinterpret_cast<const VTermScreenCell*>(stored.data()) + column);
}

TerminalLineSize TerminalSurface::lineSize(int line) const {
    if (line < 0) {
        const std::int64_t number = _linesPushed + line;
        const auto found = std::ranges::lower_bound(_sizedScrollback, number, {}, &SizedLine::first);
        const bool sized = found != _sizedScrollback.end() && found->first == number;
        return sized ? found->second : TerminalLineSize::normal;
    }
    if (line >= _rows) return TerminalLineSize::normal;
    const VTermLineInfo* info = vterm_state_get_lineinfo(_state, line);
    if (!info || !info->doublewidth) return TerminalLineSize::normal;
    switch (info->doubleheight) {
    case 1:
        return TerminalLineSize::doubleHeightTop;
    case 2:
        return TerminalLineSize::doubleHeightBottom;
    default:
        return TerminalLineSize::doubleWidth;
    }
}

QString TerminalSurface::lineText(int line) const {
    return text({line, 0}, {line, _columns - 1});
}

QString TerminalSurface::text(TerminalPosition from, TerminalPosition to) const {
    if (to < from) std::swap(from, to);
    from.line = std::max(from.line, -scrollbackLines());
    to.line = std::min(to.line, _rows - 1);
    QStringList lines;
    for (int line = from.line; line <= to.line; ++line) {
        const int first = line == from.line ? std::max(from.column, 0) : 0;
        const int last = line == to.line ? std::min(to.column, _columns - 1) : _columns - 1;
        QString text;
        for (int column = first; column <= last; ++column) {
            const auto cell = this->cell(line, column);
            if (cell.width == 0 && cell.text.isEmpty()) continue; // right half of a wide character
            text += cell.text.isEmpty() ? u" "_qs : cell.text;
        }
        while (text.endsWith(u' '))
            text.chop(1);
        lines << text;
    }
    return lines.join(u'\n');
}

void TerminalSurface::sendKey(int key, int modifiers) {
    vterm_keyboard_key(_vterm, VTermKey(key), VTermModifier(modifiers));
    flushOutput();
}

void TerminalSurface::sendChar(char32_t character, int modifiers) {
    vterm_keyboard_unichar(_vterm, uint32_t(character), VTermModifier(modifiers));
    flushOutput();
}

void TerminalSurface::paste(const QString& text) {
    vterm_keyboard_start_paste(_vterm);
    flushOutput();
    emit output(terminalPasteText(text));
    vterm_keyboard_end_paste(_vterm);
    flushOutput();
}

void TerminalSurface::sendInput(const QString& text) {
    if (!text.isEmpty()) emit output(text);
}

void TerminalSurface::eraseScrollbackOnly() {
    if (_scrollback.empty()) return;
    _scrollback.clear();
    _sizedScrollback.clear();
    markChanged();
}
