// The headless terminal: the libvterm surface with its filter, the mouse report encoder, the OSC 52
// policy and notice coordinator, and the terminal model's event handling, without any widget.
#include "models/terminal_clipboard.h"
#include "models/terminal_input.h"
#include "models/terminal_model.h"
#include "models/terminal_mouse.h"
#include "models/terminal_surface.h"
#include "qv_log.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string_view>

namespace {
using Json = nlohmann::ordered_json;

// Joins the visible rows from top to bottom. Scrollback has negative line numbers and is left out,
// so a test sees exactly what is on screen.
QString screenText(const TerminalSurface& surface) {
    QStringList lines;
    for (int line = 0; line < surface.rows(); ++line)
        lines << surface.lineText(line);
    return lines.join(u'\n');
}

// --- Surface ----------------------------------------------------------------------------------

// The view repaints only these rows: a row that changed and is not among them stays stale on screen.
TEST(TerminalSurfaceTest, DirtyRowsCoverEveryChangedRowAndAScrollIsEverything) {
    // Each case compares the rows reported for `text` alone; what `setup` touched is taken and
    // thrown away first. Rows count from 0, so the cursor address 4;1 in a sequence is row 3 here.
    struct Case {
        const char* name;
        const char* setup; // written first, its rows forgotten
        const char* text;
        // The smallest range that will do. A cursor move needs both ends, since the old cursor has
        // to be erased as well: from row 2 to row 6 is 1 to 5. With `all` set, first and last
        // carry no meaning.
        TerminalDirtyRows expected;
    };
    const Case cases[] = {
        {"text on one row", "\x1b[4;1H", "abc", {3, 3, false}},
        {"cursor moved down", "\x1b[2;1H", "\x1b[6;4H", {1, 5, false}},
        {"erase in line", "\x1b[8;1Hxyz\x1b[8;2H", "\x1b[K", {7, 7, false}},
        {"clear screen", "x", "\x1b[2J", {0, 23, false}},
        {"a line feed at the bottom scrolls", "\x1b[24;1H", "\n", {0, -1, true}},
        {"alternate screen", "", "\x1b[?1049h", {0, -1, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSurface surface;
        surface.write(QString::fromUtf8(c.setup));
        surface.takeDirtyRows();
        surface.write(QString::fromUtf8(c.text));
        const auto dirty = surface.takeDirtyRows();
        EXPECT_EQ(dirty.all, c.expected.all);
        if (!c.expected.all) {
            // The reported range may be wider than expected, which costs a repaint, but not
            // narrower, which would leave a stale row.
            EXPECT_LE(dirty.first, c.expected.first);
            EXPECT_GE(dirty.last, c.expected.last);
        }
        EXPECT_TRUE(surface.takeDirtyRows().isEmpty()); // taken once
    }
}

TEST(TerminalSurfaceTest, ColoursAndAttributesLandInTheirCells) {
    TerminalSurface surface;
    // Each letter is followed by SGR 0, so no attribute leaks into the next cell; the plain N at
    // the end shows that the last reset worked.
    surface.write(u"\x1b[1;31mR\x1b[0m\x1b[3;4mU\x1b[0m\x1b[7mV\x1b[0m\x1b[9mS\x1b[0m"
                  "\x1b[38;5;208mO\x1b[0m\x1b[48;2;10;20;30mB\x1b[0m\x1b[4:3mC\x1b[0mN"_qs);
    struct Case {
        int column;
        const char* text;
        // No value means the terminal's default colour, which the cell reports by a flag and not
        // by a colour. The 208 of the letter O lies in the 6 x 6 x 6 cube: 16 + 5 * 36 + 2 * 6 +
        // 0, at 51 a step, is 255, 102, 0.
        std::optional<QColor> foreground;
        std::optional<QColor> background;
        bool bold, italic, reverse, strike;
        // The style and not just on or off: 1 is a single line, 3 the curly one asked for with
        // 4:3.
        int underline;
    };
    const QList<Case> cases{
        {0, "R", QColor(224, 0, 0), std::nullopt, true, false, false, false, 0},
        {1, "U", std::nullopt, std::nullopt, false, true, false, false, 1},
        {2, "V", std::nullopt, std::nullopt, false, false, true, false, 0},
        {3, "S", std::nullopt, std::nullopt, false, false, false, true, 0},
        {4, "O", QColor(255, 102, 0), std::nullopt, false, false, false, false, 0},
        {5, "B", std::nullopt, QColor(10, 20, 30), false, false, false, false, 0},
        {6, "C", std::nullopt, std::nullopt, false, false, false, false, 3},
        {7, "N", std::nullopt, std::nullopt, false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cell = surface.cell(0, c.column);
        EXPECT_EQ(cell.text, QString::fromLatin1(c.text));
        EXPECT_EQ(cell.defaultForeground, !c.foreground);
        if (c.foreground) {
            EXPECT_EQ(cell.foreground, *c.foreground);
        }
        EXPECT_EQ(cell.defaultBackground, !c.background);
        if (c.background) {
            EXPECT_EQ(cell.background, *c.background);
        }
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.italic, c.italic);
        EXPECT_EQ(cell.reverse, c.reverse);
        EXPECT_EQ(cell.strike, c.strike);
        EXPECT_EQ(cell.underline, c.underline);
    }
}

TEST(TerminalSurfaceTest, WideAndCombiningCharactersTakeTheirCells) {
    TerminalSurface surface;
    // Columns: a in 0, the wide character in 1 and 2, the bar in 3, e with its accent in 4, the
    // second bar in 5. The cursor therefore ends at 6, although seven code points were written
    // with one of them wide.
    surface.write(u"a\u4e2d|e\u0301|"_qs);
    EXPECT_EQ(surface.cell(0, 1).text, u"\u4e2d"_qs);
    EXPECT_EQ(surface.cell(0, 1).width, 2);
    EXPECT_TRUE(surface.cell(0, 2).text.isEmpty()); // the right half
    EXPECT_EQ(surface.cell(0, 2).width, 0);
    EXPECT_EQ(surface.cell(0, 3).text, u"|"_qs);
    EXPECT_EQ(surface.cell(0, 4).text, u"e\u0301"_qs);
    EXPECT_EQ(surface.lineText(0), u"a\u4e2d|e\u0301|"_qs);
    EXPECT_EQ(surface.cursor(), (TerminalPosition{0, 6}));
}

TEST(TerminalSurfaceTest, AlternateScreenKeepsTheNormalScreenAndCursorShapesFollow) {
    TerminalSurface surface;
    surface.write(u"shell prompt"_qs);
    // Switching screens does not move the cursor, so without the home sequence the text would
    // start in column 12, where the prompt left it.
    surface.write(u"\x1b[?1049h\x1b[Hfull screen"_qs);
    EXPECT_TRUE(surface.isAlternateScreen());
    EXPECT_EQ(surface.lineText(0), u"full screen"_qs);
    surface.write(u"\x1b[?1049l"_qs);
    EXPECT_FALSE(surface.isAlternateScreen());
    EXPECT_EQ(surface.lineText(0), u"shell prompt"_qs);

    for (const auto& [sequence, shape] : {std::pair{"\x1b[4 q", TerminalCursorShape::underline},
                                          std::pair{"\x1b[6 q", TerminalCursorShape::bar},
                                          std::pair{"\x1b[2 q", TerminalCursorShape::block}}) {
        surface.write(QString::fromLatin1(sequence));
        // The message skips the ESC byte so that a failure prints readable text.
        EXPECT_EQ(surface.cursorShape(), shape) << sequence + 1;
    }
    surface.write(u"\x1b[?25l"_qs);
    EXPECT_FALSE(surface.cursorVisible());
}

TEST(TerminalSurfaceTest, ScrollbackIsBoundedAndEd3ErasesOnlyIt) {
    // The 100 counts the screen's 24 rows as well, which leaves 76 lines of scrollback.
    TerminalSurface surface(100, 24, 80);
    for (int i = 0; i < 1000; ++i)
        surface.write(u"line "_qs + QString::number(i) + u"\r\n"_qs);
    EXPECT_EQ(surface.scrollbackLines(), 100 - 24);
    // Every line ends in a line feed, so the last row is empty and the screen holds 977 to 999 in
    // its other 23 rows. That makes 976 the newest line in the scrollback and 976 - 75 = 901 the
    // oldest kept.
    EXPECT_EQ(surface.lineText(-1), u"line 976"_qs); // the newest line scrolled off
    EXPECT_EQ(surface.lineText(-76), u"line 901"_qs);
    const QString screen = screenText(surface);
    surface.write(u"\x1b[3J"_qs);
    EXPECT_EQ(surface.scrollbackLines(), 0);
    EXPECT_EQ(screenText(surface), screen); // the lines on screen stay
    surface.write(u"\x1b[2J"_qs);           // ED 2 stays libvterm's: the screen clears
    EXPECT_TRUE(screenText(surface).trimmed().isEmpty());
}

// Everything a flood of lines can change: each cell and line size of the screen and the scrollback,
// and the cursor.
QString fullState(const TerminalSurface& surface) {
    QString state = u"cursor %1,%2; scrollback %3\n"_qs.arg(surface.cursor().line)
                        .arg(surface.cursor().column)
                        .arg(surface.scrollbackLines());
    // Starts at the oldest scrollback line, which has the most negative number, and runs on into
    // the screen, so one loop covers both.
    for (int line = -surface.scrollbackLines(); line < surface.rows(); ++line) {
        state += QString::number(int(surface.lineSize(line))) + u": "_qs;
        for (int column = 0; column < surface.columns(); ++column) {
            const auto cell = surface.cell(line, column);
            state += u"%1|%2|%3%4%5%6 "_qs.arg(cell.text, cell.foreground.name(), cell.background.name())
                         .arg(cell.bold)
                         .arg(cell.underline)
                         .arg(cell.reverse);
        }
        state += u'\n';
    }
    return state;
}

// Lines that scroll in one write end as they do when every byte comes alone: the same screen, the
// same scrollback, the same cursor, whatever modes and margins are on.
TEST(TerminalSurfaceTest, ManyLinesInOneWriteShowAsLinesWrittenOneByOne) {
    QByteArray numbers;
    for (int n = 1; n <= 200; ++n)
        numbers += QByteArray::number(n) + "\r\n";
    QByteArray mixed;
    // Lines of 0 to 36 letters, so some wrap on 20 columns. Every seventh adds a tab and a
    // two-byte character, and every fifth ends in a bare line feed, which leaves the next line
    // starting further right.
    for (int n = 0; n < 60; ++n)
        mixed += QByteArray(n % 37, char('a' + n % 26)) + (n % 7 == 0 ? "\t\xc3\xa9x" : "") +
                 (n % 5 == 0 ? "\n" : "\r\n");
    // Controls (NUL, BEL, SOH, DC3) between line feeds, with a wrap left pending at the bottom.
    const QByteArray controls =
        QByteArray::fromBase64("BQDkBggAEGEAAAAAAAAAAAAAAAAAAAAAAAB0AAAAAAAAAAAAAAcKABMACioKCgoKAQAAAAAAAHwK"
                               "CgAAAAAABwoAEwAKKgoKCgoKCgoKCgo4LAAAAAoKCgo4LAAAAAAAAAAAAAAAAAAAMwAAAAAAAAAA"
                               "AAAAAAAAEwByNm4x")
            .mid(4);
    // Each case needs a starting state that changes how a line feed scrolls: margins, regions,
    // pending wraps, line sizes, pens. Add one here when the surface learns to treat several lines
    // together in another state.
    struct Case {
        const char* name;
        QByteArray setup; // written first, as a whole
        QByteArray text;
        // The cursor addresses in the setups, such as 12;1 for the bottom row, count on these
        // defaults. A case with its own size must use addresses that suit it.
        int rows = 12;
        int columns = 20;
    };
    const Case cases[] = {
        {"numbers from the top", "", numbers},
        {"numbers from the bottom", "\x1b[12;1H", numbers},
        {"lines as wide as the screen and wider", "",
         (QByteArray(20, 'w') + "\r\n" + QByteArray(21, 'v') + "\r\n" + QByteArray(45, 'u') + "\n").repeated(30)},
        {"a pending wrap at the start", "\x1b[12;1H" + QByteArray(20, 'p'), "q\r\n" + numbers},
        {"line feeds without carriage returns", "\x1b[12;5H", QByteArray("ab\n").repeated(40)},
        {"line feeds that also return (LNM)", "\x1b[20h\x1b[12;1H", QByteArray("abcdefgh\n").repeated(40)},
        {"a coloured pen erases the new rows", "\x1b[12;1H\x1b[44;31m", numbers},
        {"a scroll region", "\x1b[3;9r\x1b[9;1H", numbers},
        {"a scroll region set, then the default again", "\x1b[3;9r\x1b[r\x1b[12;1H", numbers},
        {"left and right margins", "\x1b[?69h\x1b[3;15s\x1b[12;3H", numbers},
        {"a double-width line at the cursor", "\x1b[12;1H\x1b#6", "xyzxyzxyzxyz\r\n" + numbers},
        {"the alternate screen", "\x1b[?1049h\x1b[12;1H", numbers},
        {"tabs, UTF-8 and bare line feeds", "\x1b[12;1H", mixed},
        {"a wrap pending at the bottom over line feeds", "\x1b[12;1H" + QByteArray(20, 'p'),
         "\n\n\nq\r\nr\r\n"},
        {"controls between line feeds on two columns", "", controls, 6, 2},
        {"a double-width line at the bottom, the cursor above it", "\x1b[12;1H\x1b#6dw\x1b[4;1H",
         numbers.left(40)},
        {"a scroll region given with a colon", "\x1b[3:9r\x1b[9;1H", numbers},
        {"margins kept on by a mode list that resets another first",
         "\x1b[?69h\x1b[3;15s\x1b[?25;69l\x1b[12;3H", numbers},
        {"a scroll region ended by a soft reset", "\x1b[3;9r\x1b[9;1H\x1b[!p", numbers},
        {"a wide character filling two columns at the bottom", "", "\n\n\xeb\xa3\xbe\n4\n", 3, 2},
        {"a scroll region from the top, the cursor at its bottom", "\x1b[1;8r\x1b[8;1H", numbers},
        {"the same under origin mode", "\x1b[1;8r\x1b[?6h\x1b[8;1H", numbers},
        {"margins from the first column to the last", "\x1b[?69h\x1b[1;20s\x1b[12;1H", numbers},
        {"margins from the first column short of the last", "\x1b[?69h\x1b[1;15s\x1b[12;1H", numbers},
        {"insert mode over a prompt on the last row", "\x1b[4h\x1b[12;1Hprompt> \r", numbers},
        {"a reversed pen", "\x1b[7m\x1b[12;1H", numbers},
        {"a double-height line above the lines", "\x1b[3;1H\x1b#3top\x1b[12;1H", numbers},
        {"a region and the cursor changed between the lines", "\x1b[12;1H",
         numbers.left(300) + "\x1b[1;6r\x1b[6;1H" + numbers + "\x1b[r\x1b[?1049h\x1b[12;1H" + numbers},
        {"a wide character leaving a wrap pending on three columns", "\x1b[6;1Ha\xeb\xa3\xbe", "\n" + numbers, 6, 3},
        {"lines as long as three columns and shorter", "", numbers, 6, 3},
        // A wrap left pending at column 0 of a double-width line of half the columns outlives the
        // erase that makes the line normal and the line feeds after it.
        {"a wrap pending at column 0 of a double-height line of three columns", "",
         "\n\n\n\n\n\n\n\x1b#41\x1b[2J\n8\r\n\r\n", 8, 3},
        {"a wide character pending at column 0 of a double-width line of five columns", "",
         "\n\n\n\n\n\n\n\x1b#6\xeb\xa3\xbe\x1b[2J\n8\r\n\r\n1\r\n", 8, 5},
        {"a character after a line feed, before more lines", "\x1b[12;1H",
         QByteArray("ab\r\n\xcc\x81" "cd\r\n").repeated(20) + numbers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 40 lines in all, 12 of them on screen, 28 are left for the scrollback. The 200
        // numbered lines overflow that, so dropping old lines is compared too.
        TerminalSurface whole(40, c.rows, c.columns), bytes(40, c.rows, c.columns);
        // The setup goes to both in one piece, so a difference can only come from how the text was
        // cut.
        for (auto* surface : {&whole, &bytes})
            surface->writeBytes(c.setup.constData(), std::size_t(c.setup.size()));
        whole.writeBytes(c.text.constData(), std::size_t(c.text.size()));
        // One byte carries at most one line feed, so this surface cannot take several lines
        // together and serves as the reference.
        for (const char byte : c.text)
            bytes.writeBytes(&byte, 1);
        // Compared as std::string, so that gtest prints a readable difference line by line.
        EXPECT_EQ(fullState(whole).toStdString(), fullState(bytes).toStdString());
    }
}

// The scrollback's lines as "text:size", oldest first.
std::string scrollbackSizes(const TerminalSurface& surface) {
    QStringList lines;
    for (int line = -surface.scrollbackLines(); line < 0; ++line)
        lines << surface.lineText(line) + u':' + QString::number(int(surface.lineSize(line)));
    return lines.join(u' ').toStdString();
}

// A double-width or double-height line keeps its size in the scrollback, whatever scrolled it
// there, written at once or a byte at a time.
TEST(TerminalSurfaceTest, ALineKeepsItsSizeInTheScrollback) {
    // a normal, b double width, c top and d bottom halves of double height, e normal.
    const QByteArray lines = "a\r\n\x1b#6b\r\n\x1b#3c\r\n\x1b#4d\r\ne";
    // Every case runs on 6 rows of 20 columns. The five sized lines fill rows 0 to 4 and leave the
    // cursor on row 4. Of six line feeds the first only moves it to row 5 and the other five push
    // a to e into the scrollback.
    struct Case {
        const char* name;
        QByteArray output;
        const char* scrollback;
        // 0 leaves the size alone. At 3 rows the cursor's line, the fifth, must stay on screen, so
        // the two lines above the last three, a and b, are pushed out.
        int resizeTo = 0; // rows, after the output
    };
    const Case cases[] = {
        {"line feeds", lines + "\n\n\n\n\n\n", "a:0 b:1 c:2 d:3 e:0"},
        {"scroll up (SU), several rows at once", lines + "\x1b[3S", "a:0 b:1 c:2"},
        {"deleted lines (DL) at the top", lines + "\x1b[H\x1b[2M", "a:0 b:1"},
        {"index (IND) and next line (NEL)", lines + "\x1b" "D\x1b" "E\x1b" "D\x1b" "D", "a:0 b:1 c:2"},
        {"a region at the top, more line feeds than its rows, sized lines below it",
         "a\r\n\x1b#6b\r\nc\r\n\x1b#3d\r\n\x1b#4d\x1b[1;3r\x1b[3;1H\n\n\n\n\n", "a:0 b:1 c:0 :0 :0"},
        {"a line feed inside a sequence, then SU", lines + "\r\n\x1b[\n2S", "a:0 b:1 c:2"},
        {"text wrapping at the bottom", "\x1b#6top\x1b[6;1H" + QByteArray(45, 'w'), "top:1 :0"},
        {"lines erased first (ED)", lines + "\x1b[2J\x1b[6;1H\n\n", ":0 :0"},
        {"a reset (RIS) first", lines + "\x1b" "c\n\n\n\n\n\n", ":0"},
        {"a size set again (DECSWL)", lines + "\x1b[2;1H\x1b#5\x1b[6;1H\n\n", "a:0 b:0"},
        {"a smaller screen", lines, "a:0 b:1", 3},
        {"the alternate screen pushes nothing", lines + "\x1b[?1049h\x1b#6\n\n\n\n\n\n\x1b[?1049l", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSurface whole(40, 6, 20), bytes(40, 6, 20);
        whole.writeBytes(c.output.constData(), std::size_t(c.output.size()));
        for (const char byte : c.output)
            bytes.writeBytes(&byte, 1);
        for (auto* surface : {&whole, &bytes}) {
            // Resized after all the output and on both surfaces, so sizes must survive a push
            // caused by a resize as they do one caused by a line feed.
            if (c.resizeTo) surface->resize(c.resizeTo, 20);
            EXPECT_EQ(scrollbackSizes(*surface), c.scrollback);
        }
    }

    // Sizes follow their lines as the scrollback drops its oldest, gives lines back to a taller
    // screen and is erased (ED 3). Each line feed at the bottom pushes the top row, made double
    // width before every third one.
    TerminalSurface surface(14, 4, 20);
    surface.write(u"\x1b[4;1H"_qs);
    // The row pushed at step n is the one written at step n - 4. Steps 21, 24 and 27 widen the top
    // row first, so 17, 20 and 23 come out with size 1.
    for (int n = 0; n < 30; ++n)
        surface.write((n % 3 == 0 ? u"\x1b[1;1H\x1b#6\x1b[4;1H"_qs : QString()) + u"\r\n"_qs +
                      QString::number(n));
    EXPECT_EQ(scrollbackSizes(surface), "16:0 17:1 18:0 19:0 20:1 21:0 22:0 23:1 24:0 25:0");
    // Four more rows take back the four newest lines, 22 to 25, and their sizes must leave the
    // scrollback with them.
    surface.resize(8, 20);
    EXPECT_EQ(scrollbackSizes(surface), "16:0 17:1 18:0 19:0 20:1 21:0");
    // The scrollback now has room for 14 - 8 = 6 lines. Two blank rows are pushed, so the two
    // oldest, 16 and 17, fall out.
    surface.write(u"\x1b[2J\x1b[8;1H\n\n"_qs);
    EXPECT_EQ(scrollbackSizes(surface), "18:0 19:0 20:1 21:0 :0 :0");
    // The erase empties the scrollback and the line feed then pushes one blank row. A size left
    // behind by the erase would show up on it.
    surface.write(u"\x1b[3J\n"_qs);
    EXPECT_EQ(scrollbackSizes(surface), ":0");
}

// A scroll region whose bottom was given for the old size is kept by libvterm after a resize.
TEST(TerminalSurfaceTest, AScrollRegionGivenForTheOldSizeHoldsAfterAResize) {
    TerminalSurface whole(40, 12, 20), bytes(40, 12, 20);
    QByteArray numbers;
    for (int n = 1; n <= 100; ++n)
        numbers += QByteArray::number(n) + "\r\n";
    for (auto* surface : {&whole, &bytes}) {
        // This region covers the whole screen of 12 rows, but its bottom is given as a number.
        // After the resize to 18 rows it still ends at row 12, so line feeds there scroll the
        // upper part and leave the six rows below alone.
        surface->write(u"\x1b[1;12r"_qs);
        surface->resize(18, 20);
        // Puts the cursor on the region's last row, so each of the numbered lines scrolls the
        // region.
        surface->write(u"\x1b[12;1H"_qs);
    }
    whole.writeBytes(numbers.constData(), std::size_t(numbers.size()));
    for (const char byte : numbers)
        bytes.writeBytes(&byte, 1);
    EXPECT_EQ(fullState(whole), fullState(bytes));
}

TEST(TerminalSurfaceTest, MouseModesAndEncodingsFollowTheProgram) {
    // One surface for all cases: mode and encoding carry over from case to case, so their order
    // matters. The reset of 1002 means something only because the case before it left 1003 on.
    TerminalSurface surface;
    struct Case {
        const char* sequence;
        TerminalMouseMode mode;
        TerminalMouseEncoding encoding;
    };
    const QList<Case> cases{
        {"\x1b[?9h", TerminalMouseMode::clickOnly, TerminalMouseEncoding::defaultMode},
        {"\x1b[?1000h", TerminalMouseMode::normal, TerminalMouseEncoding::defaultMode},
        {"\x1b[?1002h\x1b[?1006h", TerminalMouseMode::buttonEvent, TerminalMouseEncoding::sgr},
        {"\x1b[?1003;1015h", TerminalMouseMode::anyEvent, TerminalMouseEncoding::urxvt},
        {"\x1b[?1002l", TerminalMouseMode::anyEvent, TerminalMouseEncoding::urxvt}, // not the mode in use
        {"\x1b[?1005h", TerminalMouseMode::anyEvent, TerminalMouseEncoding::utf8},
        {"\x1b[?1003l\x1b[?1005l", TerminalMouseMode::none, TerminalMouseEncoding::defaultMode},
        {"\x1b[?1000h\x1b[?1006h\x1b"
         "c",
         TerminalMouseMode::none, TerminalMouseEncoding::defaultMode}, // RIS
    };
    for (const auto& c : cases) {
        // Byte by byte too: a sequence may be cut anywhere between two chunks.
        const QByteArray bytes(c.sequence);
        // A sequence thus spans as many writes as it has bytes, and the surface must keep its
        // parsing state from one write to the next.
        for (const char byte : bytes)
            surface.writeBytes(&byte, 1);
        EXPECT_EQ(surface.mouseMode(), c.mode) << c.sequence + 1;
        EXPECT_EQ(surface.mouseEncoding(), c.encoding) << c.sequence + 1;
    }
}

TEST(TerminalSurfaceTest, Osc52GoesToItsHandlerWholeAndOtherOscsToLibvterm) {
    TerminalSurface surface;
    QList<QStringList> seen;
    // Gets the code and the arguments split at each semicolon after it. The number of arguments is
    // not checked here, so the third command arrives with three.
    surface.privateOscHandler = [&seen](const QString& code, const QStringList& arguments) {
        EXPECT_EQ(code, u"52"_qs);
        seen << arguments;
    };
    const QByteArray input = "a\x1b]52;c;aGk=\x07"
                             "b\x1b]52;p;eA==\x1b\\c\x1b]2;My title\x07"
                             "d\x1b]52;c;x;y\x07";
    // Runs from 0 to the full size inclusive, so an empty first write and an empty second one are
    // tried too.
    for (int cut = 0; cut <= input.size(); ++cut) { // every split between two writes
        seen.clear();
        // Clears the row and homes the cursor, so that the text of the cut before does not mix
        // into this one.
        surface.write(u"\x1b[2J\x1b[H"_qs);
        surface.writeBytes(input.constData(), std::size_t(cut));
        surface.writeBytes(input.constData() + cut, std::size_t(input.size() - cut));
        ASSERT_EQ(seen.size(), 3) << cut;
        EXPECT_EQ(seen[0], (QStringList{u"c"_qs, u"aGk="_qs}));
        EXPECT_EQ(seen[1], (QStringList{u"p"_qs, u"eA=="_qs}));
        EXPECT_EQ(seen[2], (QStringList{u"c"_qs, u"x"_qs, u"y"_qs}));
        // The four letters stand between the commands. If any byte of a command leaked to the
        // screen, or a letter were swallowed with one, this row would differ.
        EXPECT_EQ(surface.lineText(0), u"abcd"_qs) << cut;
        EXPECT_EQ(surface.title(), u"My title"_qs);
    }
}

// Queued output costing more than a turn's budget is shown over several turns, and ends exactly as
// the same bytes written at once: the slices cut sequences and UTF-8 characters anywhere.
TEST(TerminalSurfaceTest, QueuedOutputIsFedOverTurnsAndEndsAsAWriteAtOnce) {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        // ESC # 8 fills the whole screen, which makes a few bytes expensive. That cost, and not
        // the number of bytes, is what spreads the queue over several turns.
        bytes += "\x1b#8\x1b[" + QByteArray::number(i % 24 + 1) + ";" + QByteArray::number(i % 70 + 1) + "H";
        // Characters of two, three and four bytes next to each other, so that a cut between slices
        // is likely to fall inside one of them.
        bytes += "\x1b[1;3" + QByteArray::number(i % 8) + "m\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80x\x1b[0m";
        // At i = 0, 500 and so on to 2500: six titles and six cursor queries.
        if (i % 500 == 0) bytes += "\x1b]0;title " + QByteArray::number(i) + "\x07\x1b[6n";
    }
    bytes += "\x1b[2J\x1b[5;5Hend \xe2\x82\xac";
    TerminalSurface sliced, whole;
    QString slicedAnswers, wholeAnswers;
    QObject::connect(&sliced, &TerminalSurface::output, [&slicedAnswers](const QString& t) { slicedAnswers += t; });
    QObject::connect(&whole, &TerminalSurface::output, [&wholeAnswers](const QString& t) { wholeAnswers += t; });
    int turnsWithOutputWaiting = 0;
    sliced.queue(bytes);
    whole.writeBytes(bytes.constData(), std::size_t(bytes.size()));
    while (sliced.queuedBytes() > 0) {
        ++turnsWithOutputWaiting;
        // The queue is fed from the event loop, so without this call queuedBytes() would not fall
        // and the loop would not end.
        QCoreApplication::processEvents();
    }
    EXPECT_GT(turnsWithOutputWaiting, 1);
    EXPECT_EQ(screenText(sliced), screenText(whole));
    EXPECT_EQ(sliced.lineText(4), u"    end \u20ac"_qs);
    EXPECT_EQ(sliced.cursor(), whole.cursor());
    EXPECT_EQ(sliced.title(), whole.title());
    EXPECT_EQ(slicedAnswers, wholeAnswers);
    // Each cursor report ends in one R, and nothing else in the answers holds that letter: six
    // queries, six reports.
    EXPECT_EQ(slicedAnswers.count(u"R"_qs), 6);

    // Quiet bytes (replayed output) answer nothing, whenever they are fed.
    slicedAnswers.clear();
    // The second argument marks the bytes as quiet. The mark belongs to the bytes and not to the
    // surface: quiet and loud output wait in the same queue, and the last query must still be
    // answered.
    sliced.queue("\x1b[6n", true);
    sliced.queue(bytes.left(9000), true);
    sliced.queue("\x1b[6n");
    while (sliced.queuedBytes() > 0)
        QCoreApplication::processEvents();
    // The first quiet query and the one near the start of the 9000 bytes stay silent; the one R
    // belongs to the last, loud query.
    EXPECT_EQ(slicedAnswers.count(u"R"_qs), 1);
}

// Screen modes as xterm shows them, read back from the cells, the cursor and the answers.
TEST(TerminalSurfaceTest, ReverseScreenColumnModeAndOriginModeReports) {
    TerminalSurface surface;
    surface.write(u"\x1b[?5h"_qs); // DECSCNM
    EXPECT_TRUE(surface.isReverseVideo());
    surface.write(u"\x1b[?5l"_qs);
    EXPECT_FALSE(surface.isReverseVideo());

    // DECCOLM clears the screen, resets the region and homes the cursor, either way.
    for (const auto* mode : {"\x1b[?3h", "\x1b[?3l"}) {
        // Leaves text, a region and a cursor away from the corner, so each of the three effects
        // has something to undo.
        surface.write(u"abc\r\ndef\x1b[5;10r\x1b[8;4H"_qs + QString::fromLatin1(mode));
        EXPECT_EQ(screenText(surface).trimmed(), QString()) << mode;
        EXPECT_EQ(surface.cursor(), (TerminalPosition{0, 0})) << mode;
    }

    // Cursor position reports count from the region's top and the left margin under origin mode, from
    // the screen's corner without.
    const struct {
        const char* setup;
        const char* report;
    } cases[] = {
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[?6n", "\x1b[?2;3R"},
        {"\x1b[5;10r\x1b[?6l\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[5;10r\x1b[?6h\x1b[r\x1b[4;1H\x1b[6n", "\x1b[4;1R"},
        {"\x1b[5;10r\x1b[?6h\x1b" "c\x1b[4;1H\x1b[6n", "\x1b[4;1R"},
        {"\x1b[9;3r\x1b[?6h\x1b[2;1H\x1b[6n", "\x1b[2;1R"}, // an invalid region is the whole screen
        {"\x1b[5;10r\x1b[?6h\x1b[2;3\n\rH\x1b[6n", "\x1b[2;3R"}, // controls inside run on their own
        // Left and right margins (DECLRMM, DECSLRM) count as the region's top does.
        {"\x1b[?69h\x1b[5;10r\x1b[10;30s\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[?69h\x1b[5;10r\x1b[10;30s\x1b[?6h\x1b[2;3H\x1b[?6n", "\x1b[?2;3R"},
        {"\x1b[?69h\x1b[10;30s\x1b[?6h\x1b[1;50H\x1b[6n", "\x1b[1;21R"}, // held at the right margin
        {"\x1b[?69h\x1b[10;30s\x1b[2;3H\x1b[6n", "\x1b[2;3R"},           // without origin mode
        {"\x1b[?69h\x1b[10;30s\x1b[?69l\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"}, // margins off with their mode
        {"\x1b[?69h\x1b[30;10s\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},  // invalid margins are none
        // A soft reset (DECSTR) ends origin mode, the region and the margins; the cursor stays.
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[!p\x1b[6n", "\x1b[6;3R"},
        {"\x1b[5;10r\x1b[!p\x1b[10;1H\n\n\x1b[6n", "\x1b[12;1R"},
        {"\x1b[?69h\x1b[10;30s\x1b[!p\x1b[?69h\x1b[?6h\x1b[1;50H\x1b[6n", "\x1b[1;50R"},
        {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[?!p\x1b[6n", "\x1b[2;3R"}, // with a leader it is no soft reset
        // libvterm takes the first mode of a list only, and a colon as a semicolon.
        {"\x1b[5;10r\x1b[?1;6h\x1b[2;1H\x1b[6n", "\x1b[2;1R"},
        {"\x1b[5:10r\x1b[?6;1h\x1b[2;1H\x1b[6n", "\x1b[2;1R"},
    };
    for (const auto& c : cases) {
        // A new surface for each case, since regions, margins and modes would otherwise carry over
        // into the next.
        TerminalSurface reporting;
        QString report;
        QObject::connect(&reporting, &TerminalSurface::output, [&report](const QString& t) { report += t; });
        reporting.write(QString::fromLatin1(c.setup));
        EXPECT_EQ(report, QString::fromLatin1(c.report)) << c.setup;
    }
    surface.write(u"\x1b[?69h\x1b[5;10r\x1b[10;30s\x1b[?6h\x1b[2;3H"_qs);
    // The region's second row, the margins' third column.
    EXPECT_EQ(surface.cursor(), (TerminalPosition{5, 11}));
}

// Everything a program or the user can tell of the terminal after `output`: the cells, the cursor
// and its look, the modes, the answers, and the bytes that Up, keypad Enter and a paste send.
QString observed(const QByteArray& output) {
    TerminalSurface surface(100, 6, 20);
    QString sent;
    QObject::connect(&surface, &TerminalSurface::output, [&sent](const QString& t) { sent += t; });
    surface.writeBytes(output.constData(), std::size_t(output.size()));
    // Taken before the keys and the paste below, so that nothing they do to the surface can show
    // in the cells.
    QString state = fullState(surface);
    state += u"visible %1 blink %2 shape %3 alternate %4 reverse %5 keypad %6 mouse %7 %8\n"_qs
                 .arg(surface.cursorVisible())
                 .arg(surface.cursorBlink())
                 .arg(int(surface.cursorShape()))
                 .arg(surface.isAlternateScreen())
                 .arg(surface.isReverseVideo())
                 .arg(surface.isApplicationKeypad())
                 .arg(int(surface.mouseMode()))
                 .arg(int(surface.mouseEncoding()));
    // These modes show only in what is sent. Up gives ESC [ A or, with application cursor keys,
    // ESC O A; keypad Enter depends on the keypad mode; the paste gains its markers when bracketed
    // paste is on.
    sendTerminalKey(surface, Qt::Key_Up, Qt::NoModifier, {});
    sendTerminalKey(surface, Qt::Key_Enter, Qt::KeypadModifier, u"\r"_qs);
    surface.paste(u"p"_qs);
    return state + sent;
}

// A soft reset (DECSTR) resets what xterm's resets and keeps what xterm's keeps: after it, the
// terminal shows what it shows without the setting, or what it shows with it.
TEST(TerminalSurfaceTest, ASoftResetResetsWhatXtermResetsAndKeepsTheRest) {
    struct Case {
        const char* name;
        QByteArray setting;
        // Makes a mode visible that the cells alone would not show. For insert mode it writes abc,
        // goes home and writes X: the row reads Xabc with the mode on and Xbc without it.
        QByteArray probe; // written after the reset, to show the setting
        // True when the state after the reset must equal the one without the setting, false when
        // it must equal the one with it.
        bool resets;
    };
    // 25 letters on 20 columns: with autowrap the last five go to the next row, without it they
    // overwrite the last cell.
    const QByteArray pastTheEdge = "abcdefghijklmnopqrstuvwxy";
    const Case cases[] = {
        {"hidden cursor", "\x1b[?25l", "", true},
        {"cursor shape and blinking", "\x1b[4 q", "", true},
        {"insert mode", "\x1b[4h", "abc\x1b[HX", true},
        {"origin mode in a region", "\x1b[3;5r\x1b[?6h", "\x1b[1;1Hx\x1b[6n", true},
        {"scroll region", "\x1b[2;4r", "\x1b[4;1Hx\n\n\ny", true},
        {"no autowrap", "\x1b[?7l", pastTheEdge, true},
        {"left and right margins", "\x1b[?69h\x1b[5;10s", "\x1b[?69h" + pastTheEdge + "\x1bP$qs\x1b\\", true},
        {"left and right margin mode", "\x1b[?69h", "\x1b[5;10s\x1b[?6h" + pastTheEdge, true},
        {"application cursor keys", "\x1b[?1h", "", true},
        {"application keypad", "\x1b=", "", true},
        {"pen", "\x1b[1;4;7;31;44m", "x", true},
        {"protection", "\x1b[1\"q", "\x1bP$q\"q\x1b\\", true},
        {"DEC graphics in G0", "\x1b(0", "q", true},
        {"DEC graphics in G1, shifted in", "\x1b)0\x0e", "q", true},
        {"saved cursor", "\x1b[3;4H\x1b[1;31m\x1b[?25l\x1b" "7\x1b[H\x1b[m\x1b[?25h", "\x1b" "8x", true},
        {"line feed mode", "\x1b[20h", "a\nb", false},
        {"reverse screen", "\x1b[?5h", "", false},
        {"alternate screen and the cursor it restores", "\x1b[3;5Hmain\x1b[?1049h", "alt\x1b[?1049l", false},
        {"mouse mode and encoding", "\x1b[?1002h\x1b[?1006h", "", false},
        {"bracketed paste", "\x1b[?2004h", "", false},
        {"tab stops", "\x1b[3g", "\tx", false},
        {"cursor position", "\x1b[4;6H", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString without = observed(c.probe), with = observed(c.setting + c.probe);
        // Without this check a probe that shows nothing would make both outcomes equal, and the
        // case would pass whatever the reset did.
        ASSERT_NE(without, with) << "the probe does not show the setting";
        const QString reset = observed(c.setting + "\x1b[!p" + c.probe);
        EXPECT_EQ(reset.toStdString(), (c.resets ? without : with).toStdString());
    }
}

// What a program's output shows, read back from the cells and the cursor.
TEST(TerminalSurfaceTest, ControlsInsideStringsAndC1CharactersAreNotActedOn) {
    // In the string cases the line feeds, carriage returns and backspaces lie inside the string.
    // Were one of them acted on, the letters after the string would land elsewhere, so the first
    // row and the cursor together show it.
    struct Case {
        const char* name;
        QString output;
        QString line0;
        // Also shows characters that take no cell: after RED, the C1 character and X the cursor is
        // at column 4 and not 5.
        TerminalPosition cursor;
    };
    const QList<Case> cases{
        {"C1 CSI as a UTF-8 character", u"RED\u009bX"_qs, u"REDX"_qs, {0, 4}},
        {"DEC graphics after another character", u"\x1b(0\u00e9qx\u00e9q\x1b(Bq"_qs, u"\u00e9\u2500\u2502\u00e9\u2500q"_qs, {0, 6}},
        {"C1 then a tab stop", u"\u009b\x1bHab"_qs, u"ab"_qs, {0, 2}},
        {"C0 inside an OSC", u"ab\x1b]2;x\r\n\by\x07"
                              "cd"_qs, u"abcd"_qs, {0, 4}},
        {"C0 and BEL inside a DCS", u"ab\x1bPq\r\n\x07#0\x1b\\cd"_qs, u"abcd"_qs, {0, 4}},
        {"an APC, a PM and an SOS are not shown", u"ab\x1b_x\n\ry\x1b\\c\x1b^p\x1b\\\x1bXs\x07s\x1b\\d"_qs, u"abcd"_qs, {0, 4}},
        {"CAN ends a string", u"ab\x1b]2;x\n\x18"
                               "cd"_qs, u"abcd"_qs, {0, 4}},
    };
    for (const auto& c : cases) {
        TerminalSurface surface;
        surface.write(c.output);
        EXPECT_EQ(surface.lineText(0), c.line0) << c.name;
        EXPECT_EQ(surface.cursor(), c.cursor) << c.name;
    }
    // A wide character needs two columns: the line is never narrower.
    TerminalSurface narrow(100, 5, 1);
    EXPECT_EQ(narrow.columns(), TerminalSurface::kMinColumns);
    narrow.write(u"\u4e2d\u4e2da"_qs);
    EXPECT_EQ(narrow.cell(0, 0).text, u"\u4e2d"_qs);
}

TEST(TerminalSurfaceTest, HostileOutputNeitherCrashesNorGrows) {
    TerminalSurface surface(200, 24, 80);
    QList<QStringList> seen;
    // Keeps the selection and the length of the payload instead of the payload, which runs to
    // megabytes here. value() gives an empty string for a missing argument, so a short command
    // cannot read past the list.
    surface.privateOscHandler = [&seen](const QString&, const QStringList& arguments) {
        seen << QStringList{arguments.value(0), QString::number(arguments.value(1).size())};
    };
    // Invalid UTF-8, huge parameters, a million-line scroll request, endless CSI and OSC.
    const QByteArray cases[] = {
        QByteArray("\xff\xfe\xc3(\xe2\x82\xf0\x9f\x98", 9),
        "\x1b[999999999999;999999999999H\x1b[99999999999@\x1b[4294967296L\x1b[1000000S\x1b[1000000T",
        "\x1b[" + QByteArray(100000, '9') + "m",
        "\x1b[?" + QByteArray(50000, ';') + "1000h",
        "\x1b]0;" + QByteArray(1000000, 'x') + "\x07",
    };
    for (const auto& bytes : cases)
        surface.writeBytes(bytes.constData(), std::size_t(bytes.size()));
    EXPECT_EQ(surface.title(), QString()); // a string past the hold's limit is dropped, not cut
    // An OSC 52 far above the cap is not kept, yet its end is found.
    const QByteArray head = "\x1b]52;c;";
    surface.writeBytes(head.constData(), std::size_t(head.size()));
    const QByteArray block(1024 * 1024, 'A');
    // 24 blocks of 1 MiB are 25,165,824 characters, more than the 22,369,624 that the limit
    // allows.
    for (int i = 0; i < 24; ++i)
        surface.writeBytes(block.constData(), std::size_t(block.size()));
    // Closes the string and prints two letters. The handler runs now, which shows that the end was
    // found although not all of the content was held.
    surface.writeBytes("\x07ok", 3);
    ASSERT_EQ(seen.size(), 1);
    // The handler still gets an argument longer than the limit, so a receiver that checks the
    // length can tell that the payload is too large.
    EXPECT_GT(seen[0][1].toLongLong(), kTerminalClipboardBase64Limit);
    // Random bytes: only the bounds must hold.
    QByteArray noise(2 * 1024 * 1024, Qt::Uninitialized);
    auto* generator = QRandomGenerator::global();
    // The bytes differ from run to run. That is why nothing is said about the screen afterwards,
    // only that the surface recovers and stays within its bounds.
    for (auto& byte : noise)
        byte = char(generator->bounded(256));
    surface.writeBytes(noise.constData(), std::size_t(noise.size()));
    // A full reset, as the noise may have left any mode or an open sequence behind. The literal is
    // split because c is a hex digit: "\x1bc" would be read as one escape.
    surface.write(u"\x1b"
                  "c"_qs +
                  u"alive"_qs);
    EXPECT_EQ(surface.lineText(0), u"alive"_qs);
    // The surface was made with 200 lines in all, and no amount of output may take it past them.
    EXPECT_LE(surface.scrollbackLines(), 200 - 24);
    // A size far past the limits is cut to the maximum on each axis instead of being refused.
    surface.resize(1000000, 1000000);
    EXPECT_EQ(surface.rows(), TerminalSurface::kMaxRows);
    EXPECT_EQ(surface.columns(), TerminalSurface::kMaxColumns);
}

TEST(TerminalSurfaceTest, QueryAnswersAndKeysLeaveThroughOutput) {
    TerminalSurface surface;
    QStringList sent;
    // Answers to queries and typed keys leave by this same signal, so the list has to be cleared
    // before each key.
    QObject::connect(&surface, &TerminalSurface::output, [&sent](const QString& text) { sent << text; });
    surface.write(u"\x1b[6n"_qs); // where is the cursor
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], u"\x1b[1;1R"_qs);

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text a Qt key event would carry. It does not decide alone: Backspace carries 0x08
        // and sends 0x7f, and Ctrl+2 carries nothing and sends NUL.
        const char* text;
        // A view with a length and not a plain C string, because some keys send a NUL byte, at
        // which a C string would end.
        std::string_view expected;
    };
    // In the sequences with a modifier the number is 1 plus Shift 1, Alt 2 or Ctrl 4: Ctrl+Left
    // has 5, Shift+End 2, Alt+Right 3. For keys that send a character, Alt puts an ESC in front
    // instead.
    const QList<Case> keys{
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", "\x7f"},
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_Left, Qt::ControlModifier, "", "\x1b[1;5D"},
        {Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
        {Qt::Key_X, Qt::AltModifier, "x", "\x1bx"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
        // The control characters of the keys around the letters, as xterm sends them.
        {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
        {Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier, "\x1b", "\x1b\x1b"},
        {Qt::Key_Slash, Qt::ControlModifier, "\x1f", "\x1f"},
        {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, "\x1f", "\x1f"},
        {Qt::Key_2, Qt::ControlModifier, "", std::string_view("\0", 1)},
        {Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, "", std::string_view("\0", 1)},
        {Qt::Key_Space, Qt::ControlModifier, "", std::string_view("\0", 1)},
        {Qt::Key_6, Qt::ControlModifier, "\x1e", "\x1e"},
        {Qt::Key_AsciiCircum, Qt::ControlModifier | Qt::ShiftModifier, "\x1e", "\x1e"},
        {Qt::Key_Backslash, Qt::ControlModifier, "\x1c", "\x1c"},
        {Qt::Key_BracketRight, Qt::ControlModifier, "\x1d", "\x1d"},
        {Qt::Key_3, Qt::ControlModifier, "", "\x1b"},
        {Qt::Key_8, Qt::ControlModifier, "", "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier, "\x08", "\x08"},
        {Qt::Key_Backspace, Qt::AltModifier, "\x7f", "\x1b\x7f"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_Home, Qt::NoModifier, "", "\x1b[H"},
        {Qt::Key_End, Qt::ShiftModifier, "", "\x1b[1;2F"},
        {Qt::Key_PageUp, Qt::ControlModifier, "", "\x1b[5;5~"},
        {Qt::Key_F1, Qt::NoModifier, "", "\x1bOP"},
        {Qt::Key_F12, Qt::ShiftModifier, "", "\x1b[24;2~"},
        {Qt::Key_Right, Qt::AltModifier, "", "\x1b[1;3C"},
    };
    for (const auto& c : keys) {
        sent.clear();
        EXPECT_TRUE(sendTerminalKey(surface, c.key, c.modifiers, QString::fromLatin1(c.text)))
            << QByteArray(c.expected.data(), qsizetype(c.expected.size())).toHex().toStdString();
        EXPECT_EQ(sent.join(QString()).toLatin1(), QByteArray(c.expected.data(), qsizetype(c.expected.size())))
            << "key " << std::hex << c.key << " modifiers " << int(c.modifiers);
    }
    // Application cursor keys, set by the program.
    surface.write(u"\x1b[?1h"_qs);
    sent.clear();
    sendTerminalKey(surface, Qt::Key_Up, Qt::NoModifier, {});
    EXPECT_EQ(sent.join(QString()), u"\x1bOA"_qs);

    // Ctrl+C without any other modifier, given as Key_C or as 99, the code of a small c. With
    // Shift or Alt, or without Ctrl, it is not the shortcut.
    for (const auto& [key, modifiers, copies] :
         {std::tuple{int(Qt::Key_C), Qt::KeyboardModifiers(Qt::ControlModifier), true},
          std::tuple{99, Qt::KeyboardModifiers(Qt::ControlModifier), true},
          std::tuple{int(Qt::Key_C), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier), false},
          std::tuple{int(Qt::Key_C), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier), false},
          std::tuple{int(Qt::Key_C), Qt::KeyboardModifiers(Qt::NoModifier), false}})
        EXPECT_EQ(isSelectionCopyShortcut(key, modifiers), copies) << key << " " << int(modifiers);
}

// Status requests (DECRQSS): those libvterm knows are answered with the setting; any other, which
// libvterm 0.1.4 crashes on, gets xterm's "not valid"; a cancelled one gets nothing.
TEST(TerminalSurfaceTest, StatusRequestsAreAnsweredAndAnUnknownOneIsNotValid) {
    struct Case {
        const char* request;
        // An answer starts with 1$r and the setting when the request is known and with 0$r when it
        // is not. Empty means that nothing at all may be sent, as after CAN (0x18) or SUB (0x1a).
        const char* answer;
    };
    const QList<Case> cases{
        {"\x1b[3;7r\x1bP$qr\x1b\\", "\x1bP1$r3;7r\x1b\\"},
        {"\x1bP$q q\x1b\\", "\x1bP1$r1 q\x1b\\"},
        {"\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$qP$q\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$q\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$q\x1bP$qmm\x1b\\", "\x1bP0$r\x1b\\"},
        // libvterm skips DEL inside the string: the request is the one it reads.
        {"\x1bP$\x7fq\xef\xbf\xbd\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP\x7f$q\x7fx\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1b[3;7r\x1bP$\x7fq\x7fr\x7f\x1b\\", "\x1bP1$r3;7r\x1b\\"},
        {"\x1bP$qx\x18", ""},
        {"\x1bP$qx\x1a", ""},
    };
    for (const auto& c : cases) {
        // A new surface for each case, so the region 3;7 that one of them sets is not there for
        // the next.
        TerminalSurface surface;
        QString answers;
        QObject::connect(&surface, &TerminalSurface::output, [&answers](const QString& t) { answers += t; });
        surface.write(QString::fromLatin1(c.request));
        // Both sides are full of control bytes, so the request is printed in hex when a case
        // fails.
        EXPECT_EQ(answers.toLatin1(), QByteArray(c.answer)) << QByteArray(c.request).toHex().toStdString();
    }
}

// A paste reaches the shell as text only: nothing in it can close the bracket the shell opened,
// and nothing in it acts as a key, whether the program asked for bracketed paste or not.
TEST(TerminalSurfaceTest, APasteCannotEndBracketedPasteNorActAsKeys) {
    struct Case {
        const char* name;
        QString pasted;
        // Escape and the other control characters become one space each. Line breaks become a
        // carriage return, as the Return key sends it: CR LF counts as one break, LF CR as two, so
        // 2, LF, CR, 3 gives two returns.
        QByteArray sent; // what reaches the pty, between the markers when bracketed
    };
    const QList<Case> cases{
        {"plain", u"ls -l"_qs, "ls -l"},
        {"end marker", u"echo a\x1b[201~\ntouch X\n"_qs, "echo a [201~\rtouch X\r"},
        {"start marker", u"\x1b[200~x"_qs, " [200~x"},
        {"lone ESC and Alt keys", u"\x1b\x1bx:q!"_qs, "  x:q!"},
        {"C1 CSI and NEL", u"a\u009b201~b\u0085c"_qs, "a 201~b c"},
        {"NUL and C0 keys", QString::fromLatin1("a\0b\x03\x04\x15\x17\x08\x7f", 9), "a b      "},
        {"line break mixes", u"1\r\n2\n\r3\r4\n\n"_qs, "1\r2\r\r3\r4\r\r"},
        {"tab kept, wide text kept", u"a\tb \u00e9\u4e2d\U0001F600"_qs,
         "a\tb \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
    };
    // The same table serves both modes: the cleaned text must not depend on whether the program
    // asked for markers.
    for (const bool bracketed : {false, true}) {
        TerminalSurface surface;
        QString sent;
        QObject::connect(&surface, &TerminalSurface::output, [&sent](const QString& text) { sent += text; });
        if (bracketed) surface.write(u"\x1b[?2004h"_qs);
        for (const auto& c : cases) {
            sent.clear();
            surface.paste(c.pasted);
            // The markers come from the terminal, outside the cleaned text. A marker inside the
            // pasted text has lost its ESC and is plain characters.
            const QByteArray expected = bracketed ? "\x1b[200~" + c.sent + "\x1b[201~" : c.sent;
            EXPECT_EQ(sent.toUtf8(), expected) << c.name << (bracketed ? " (bracketed)" : "");
        }
    }
}

// --- Mouse reports ----------------------------------------------------------------------------

TEST(TerminalMouseReportTest, EachEncodingGivesItsBytes) {
    using E = TerminalMouseEncoding;
    // Builds a report of the older form: ESC [ M and then button, column and row as one character
    // each. 0 stands for a coordinate too large for the encoding, which is sent as NUL.
    const auto chars = [](std::initializer_list<char32_t> codes) {
        QString text = u"\x1b[M"_qs;
        for (const char32_t code : codes)
            text += code == 0 ? QString(QChar(0)) : QString::fromUcs4(&code, 1);
        return text;
    };
    struct Case {
        const char* name;
        // In the one-character encodings 32 and, for positions, 1 are added: row 4, column 9
        // becomes 37 and 42. The default encoding ends at 255, so column 222 is the last and 223
        // gives NUL. With utf8 the end is 2047, so column 2015, which would be 2048, gives NUL
        // too.
        E encoding;
        int code;
        TerminalPosition cell; // {row, column}
        // SGR keeps the button and ends in a small m. The other encodings have no separate ending:
        // the button becomes 3, with modifiers kept and motion dropped, so shift with motion gives
        // 32 + 4 + 3 = 39.
        bool release;
        QString expected;
    };
    const QList<Case> cases{
        {"sgr press", E::sgr, 0, {0, 0}, false, u"\x1b[<0;1;1M"_qs},
        {"sgr ctrl motion",
         E::sgr,
         kTerminalMouseCtrl + kTerminalMouseMotion,
         {2, 4},
         false,
         u"\x1b[<48;5;3M"_qs},
        {"sgr ctrl release", E::sgr, kTerminalMouseCtrl, {2, 4}, true, u"\x1b[<16;5;3m"_qs},
        {"sgr wheel up", E::sgr, kTerminalWheelUp, {7, 3}, false, u"\x1b[<64;4;8M"_qs},
        {"sgr wheel down", E::sgr, kTerminalWheelDown, {7, 3}, false, u"\x1b[<65;4;8M"_qs},
        {"sgr no limit", E::sgr, 0, {4999, 2999}, false, u"\x1b[<0;3000;5000M"_qs},
        {"default press", E::defaultMode, 0, {4, 9}, false, chars({32, 42, 37})},
        {"default release", E::defaultMode, 0, {4, 9}, true, chars({35, 42, 37})},
        {"default last column", E::defaultMode, 0, {0, 222}, false, chars({32, 255, 33})},
        {"default too far", E::defaultMode, 0, {0, 223}, false, chars({32, 0, 33})},
        {"default release keeps modifiers",
         E::defaultMode,
         kTerminalMouseShift + kTerminalMouseMotion,
         {0, 0},
         true,
         chars({32 + 7, 33, 33})},
        {"utf8 far", E::utf8, 0, {0, 1000}, false, chars({32, 32 + 1001, 33})},
        {"utf8 too far", E::utf8, 0, {0, 2015}, false, chars({32, 0, 33})},
        {"urxvt shift press", E::urxvt, kTerminalMouseShift, {0, 0}, false, u"\x1b[36;1;1M"_qs},
        {"urxvt shift release", E::urxvt, kTerminalMouseShift, {0, 0}, true, u"\x1b[39;1;1M"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeTerminalMouseReport(c.encoding, c.code, c.cell, c.release), c.expected) << c.name;

    // Clicks alone report neither wheel nor drag, normal mode adds the wheel, and the last two
    // modes report both.
    for (const auto& [mode, wheel, drag] : {std::tuple{TerminalMouseMode::none, false, false},
                                            std::tuple{TerminalMouseMode::clickOnly, false, false},
                                            std::tuple{TerminalMouseMode::normal, true, false},
                                            std::tuple{TerminalMouseMode::buttonEvent, true, true},
                                            std::tuple{TerminalMouseMode::anyEvent, true, true}}) {
        EXPECT_EQ(terminalMouseReportsWheel(mode), wheel) << int(mode);
        EXPECT_EQ(terminalMouseReportsDrag(mode), drag) << int(mode);
    }
}

// --- Clipboard writes -------------------------------------------------------------------------

TEST(TerminalClipboardTest, PolicyTable) {
    using P = TerminalClipboardWritePermission;
    // The conditions rank in this order: without a session nothing is allowed, not even with "Y".
    // "Y" then allows without asking. An empty option means unconfigured if the user can be asked
    // and denied if not. Any other value, "yes" included, is a refusal.
    struct Case {
        bool session;
        const char* option;
        bool canAsk;
        P expected;
    };
    const QList<Case> cases{
        {false, "Y", true, P::denied}, {true, "Y", false, P::allowed}, {true, "", true, P::unconfigured},
        {true, "", false, P::denied},  {true, "N", true, P::denied},   {true, "yes", true, P::denied},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalClipboardWritePermission(QString::fromLatin1(c.option), c.canAsk, c.session),
                  c.expected)
            << c.session << c.option << c.canAsk;
    EXPECT_EQ(terminalClipboardWritePermissionText(P::unconfigured),
              u"TerminalClipboardWritePermission.unconfigured"_qs);
}

TEST(TerminalClipboardTest, PayloadsAreDecodedStrictlyWithinTheLimits) {
    EXPECT_EQ(decodeTerminalClipboardPayload(u"aGk="_qs), u"hi"_qs);
    // An empty payload is valid and decodes to an empty string; a refused one gives no value at
    // all. The caller has to keep the two apart.
    EXPECT_EQ(decodeTerminalClipboardPayload(QString()), QString());
    // One case for each check: a character outside the base64 alphabet, a character outside ASCII,
    // and valid base64 whose bytes are not UTF-8.
    for (const auto& bad :
         {u"a!b="_qs, u"aGk"_qs + QChar(0xe9), QString::fromLatin1(QByteArray("\xff\xfe").toBase64())})
        EXPECT_FALSE(decodeTerminalClipboardPayload(bad)) << bad.toStdString();

    // 16 MiB exactly is taken; one character or one byte more is not.
    const QByteArray sixteen(kTerminalClipboardByteLimit, 'a');
    const QString limit = QString::fromLatin1(sixteen.toBase64());
    // 16,777,216 bytes in groups of three are 5,592,406 groups, the last one padded, and four
    // characters each make 22,369,624.
    ASSERT_EQ(limit.size(), kTerminalClipboardBase64Limit);
    EXPECT_EQ(decodeTerminalClipboardPayload(limit)->size(), kTerminalClipboardByteLimit);
    QvLogCapture log;
    // The length of the text is enough to refuse this one, as the log line shows.
    EXPECT_FALSE(decodeTerminalClipboardPayload(limit + u'A'));
    EXPECT_TRUE(log.contains(u"[QuorvaneTerminal] Rejected oversized OSC 52 payload"_qs));
    // One byte more still has 22,369,624 base64 characters: the decoded size rejects it.
    const QString over = QString::fromLatin1((sixteen + 'a').toBase64());
    ASSERT_EQ(over.size(), kTerminalClipboardBase64Limit);
    EXPECT_FALSE(decodeTerminalClipboardPayload(over));
}

// A terminal whose permission and clipboard are the test's.
struct ClipboardRig {
    TerminalClipboardWritePermission permission = TerminalClipboardWritePermission::allowed;
    bool clipboardWorks = true;
    QStringList written, blocked, succeeded;
    std::unique_ptr<QuorvaneTerminal> terminal;
    ClipboardRig() {
        // The permission is a callback and not a value: the terminal asks when a write arrives, so
        // a test may change the field after the rig is built.
        terminal = std::make_unique<QuorvaneTerminal>([this] { return permission; },
                                                      [this](const QString& text) { blocked << text; },
                                                      [this](const QString& text) { succeeded << text; });
        // Takes the place of the platform clipboard. The return value tells the terminal whether
        // the text was stored, and so which of its two callbacks runs.
        terminal->clipboardWriter = [this](const QString& text) {
            if (clipboardWorks) written << text;
            return clipboardWorks;
        };
    }
    // Wraps the body as a complete OSC 52 command ended by BEL, so it goes through the same parser
    // as a program's output.
    void osc(const QString& body) { terminal->write(u"\x1b]52;"_qs + body + u"\x07"_qs); }
};

TEST(TerminalClipboardTest, Osc52FollowsThePolicyAndNeverAnswersAQuery) {
    using P = TerminalClipboardWritePermission;
    struct Case {
        const char* name;
        P permission;
        QString body;
        // `written` is what reached the clipboard and `blocked` what was handed on for a notice.
        // Both stay empty for a command that is refused outright.
        QStringList written, blocked;
        // Null means that the log is not checked for this case, not that it must be empty.
        const char* logged;
    };
    const QList<Case> cases{
        {"write", P::allowed, u"c;aGk="_qs, {u"hi"_qs}, {}, nullptr},
        {"empty selection", P::allowed, u";aGk="_qs, {u"hi"_qs}, {}, nullptr},
        {"cp writes the clipboard",
         P::allowed,
         u"cp;aGk="_qs,
         {u"hi"_qs},
         {},
         "Ignored unsupported OSC 52 selections"},
        {"primary alone", P::allowed, u"p;aGk="_qs, {}, {}, "Ignored unsupported OSC 52 selection"},
        {"query", P::allowed, u"c;?"_qs, {}, {}, "Rejected OSC 52 clipboard query"},
        {"bad selection", P::allowed, u"x;aGk="_qs, {}, {}, "Rejected malformed OSC 52 command"},
        {"three arguments", P::allowed, u"c;aGk=;x"_qs, {}, {}, "Rejected malformed OSC 52 command"},
        {"malformed base64", P::allowed, u"c;%%%"_qs, {}, {}, "Rejected malformed OSC 52 payload"},
        {"denied", P::denied, u"c;aGk="_qs, {}, {}, "Rejected unauthorized OSC 52 write"},
        {"needs consent",
         P::unconfigured,
         u"c;aGk="_qs,
         {},
         {u"hi"_qs},
         "Blocked OSC 52 write pending consent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardRig rig;
        rig.permission = c.permission;
        QvLogCapture log;
        rig.osc(c.body);
        EXPECT_EQ(rig.written, c.written);
        EXPECT_EQ(rig.blocked, c.blocked);
        // Success is reported for exactly the texts that were stored, so one column serves for
        // both.
        EXPECT_EQ(rig.succeeded, c.written);
        if (c.logged) {
            EXPECT_TRUE(log.contains(u"[QuorvaneTerminal] "_qs + QString::fromLatin1(c.logged)));
        }
    }
    // A refused platform write turns into a notice that offers a manual copy.
    ClipboardRig rig;
    // The permission is still `allowed`: here the write itself fails, and the text must take the
    // blocked path without being reported as a success.
    rig.clipboardWorks = false;
    rig.osc(u"c;aGk="_qs);
    EXPECT_EQ(rig.blocked, QStringList{u"hi"_qs});
    EXPECT_TRUE(rig.succeeded.isEmpty());
}

TEST(TerminalClipboardTest, CompletingAWriteNeedsThePermissionAtThatMoment) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"before"_qs);
    bool stored = false;
    // The permission is a function called during completion, so consent withdrawn after the write
    // was requested still stops it. Neither the clipboard nor the callback may be touched then.
    EXPECT_FALSE(
        completeTerminalClipboardWrite([] { return false; }, u"new"_qs, [&stored] { stored = true; }));
    EXPECT_EQ(clipboard->text(), u"before"_qs);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(completeTerminalClipboardWrite([] { return true; }, u"new"_qs, [&stored] { stored = true; }));
    EXPECT_EQ(clipboard->text(), u"new"_qs);
    EXPECT_TRUE(stored);
}

TEST(TerminalClipboardTest, CoordinatorKeepsOneNoticeAndSerialisesItsActions) {
    TerminalClipboardNoticeCoordinator coordinator;
    const TerminalClipboardSource a{u"p"_qs, u"p_1"_qs, 1}, b{u"p"_qs, u"p_2"_qs, 2};
    // The coordinator asks this about the source before it shows anything; with `no` the write is
    // dropped, whatever the option says.
    const auto yes = [](const TerminalClipboardSource&) { return true; };
    const auto no = [](const TerminalClipboardSource&) { return false; };
    EXPECT_FALSE(coordinator.recordBlocked(no, {}, a, u"x"_qs));
    EXPECT_FALSE(coordinator.recordBlocked(yes, u"N"_qs, a, u"x"_qs));
    EXPECT_FALSE(coordinator.isVisible());

    // A returned value means that a new notice has to be shown. When a write merely replaces the
    // request of a notice already on screen, nothing is returned and current() changes instead.
    const auto first = coordinator.recordBlocked(yes, {}, a, u"one"_qs);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->askPermission);
    EXPECT_TRUE(coordinator.buttonsEnabled());
    // A second write while shown replaces the request and keeps the notice's kind.
    EXPECT_FALSE(coordinator.recordBlocked(yes, u"Y"_qs, b, u"two"_qs));
    EXPECT_EQ(coordinator.current()->text, u"two"_qs);
    EXPECT_TRUE(coordinator.current()->askPermission);
    EXPECT_TRUE(coordinator.currentForSource(b));
    EXPECT_FALSE(coordinator.currentForSource(a));

    // Claiming takes the request for one button press. Until releaseAction the buttons are off, a
    // second claim fails and new writes are dropped, so the text acted on cannot change under the
    // action.
    const auto claimed = coordinator.claimCurrentAction();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->text, u"two"_qs);
    EXPECT_FALSE(coordinator.buttonsEnabled());
    EXPECT_FALSE(coordinator.claimCurrentAction());
    EXPECT_FALSE(coordinator.recordBlocked(yes, {}, a, u"dropped"_qs)); // dropped while an action runs
    EXPECT_EQ(coordinator.current()->text, u"two"_qs);
    coordinator.releaseAction();
    EXPECT_TRUE(coordinator.buttonsEnabled());
    // Closing can begin while a notice is there. After clear there is none, so the same call
    // returns false.
    EXPECT_TRUE(coordinator.beginClose());
    coordinator.clear();
    EXPECT_FALSE(coordinator.beginClose());
    EXPECT_FALSE(coordinator.current());
    // With "Y" a refused platform write offers a copy instead of asking.
    EXPECT_FALSE(coordinator.recordBlocked(yes, u"Y"_qs, a, u"copy"_qs)->askPermission);
}

// --- The model's events -----------------------------------------------------------------------

class TerminalModelTest : public ::testing::Test {
protected:
    // No session, and terminal id 7. Input thus has nowhere to go, and the tests read the model's
    // queues and screen instead.
    TerminalModel model{nullptr, 7};
    // Adds the model's own id unless the event brings one, so tests about ids can send a wrong one
    // and the others need not mention it.
    void send(Json event) {
        if (!event.contains("terminal_id")) event["terminal_id"] = 7;
        model.handleTerminalResponse(event);
    }
    // A valid size starts the change to ready, which comes later through the event loop, hence the
    // wait. The assertion ends only this helper: a test goes on after a failure here.
    void makeViewReady() {
        model.reportSize(80, 24, 8, 16);
        ASSERT_TRUE(QTest::qWaitFor([this] { return model.isViewReady(); }, 1000));
    }
    QString screen() const { return screenText(model.terminal()); }
};

TEST_F(TerminalModelTest, IdsSuccessExitCodesAndDataAreReadLeniently) {
    makeViewReady();
    // The id may come as a number or as a string of digits. "7x" and 7.5 are not cut down to 7,
    // and 8 belongs to another terminal, so their data must not show.
    for (const auto& [id, reaches] : {std::pair{Json("7"), true}, std::pair{Json("7x"), false},
                                      std::pair{Json(7.5), false}, std::pair{Json(8), false}}) {
        model.terminal().write(u"\x1b[2J\x1b[H"_qs);
        send({{"type", "data"}, {"terminal_id", id}, {"data", "aGk="}});
        EXPECT_EQ(model.terminal().lineText(0) == u"hi"_qs, reaches) << id.dump();
    }
    EXPECT_EQ(TerminalModel::getTerminalIdFromEvt({{"terminal_id", "7x"}}), 0);
    EXPECT_EQ(TerminalModel::getTerminalIdFromEvt({}), 0);

    // Data comes in three forms: an array of byte values (104 and 105 are h and i), base64, and,
    // when the string does not decode as base64, plain text shown as it is.
    for (const auto& [data, shown] : {std::pair{Json::array({104, 105}), "hi"}, std::pair{Json("aGk="), "hi"},
                                      std::pair{Json("not base64!"), "not base64!"}}) {
        model.terminal().write(u"\x1b[2J\x1b[H"_qs);
        send({{"type", "data"}, {"data", data}});
        EXPECT_EQ(model.terminal().lineText(0), QString::fromLatin1(shown)) << data.dump();
    }

    // The string is read without regard to case, but a number is not taken as true, not even 1,
    // nor is null.
    for (const auto& [success, opens] : {std::pair{Json("TRUE"), true}, std::pair{Json(true), true},
                                         std::pair{Json(1), false}, std::pair{Json(), false}})
        EXPECT_EQ(TerminalModel::getSuccessFromEvt({{"success", success}}), opens) << success.dump();

    model.terminal().write(u"\x1b[2J\x1b[H"_qs);
    // A numeric success counts as a failure, so the terminal stays closed and the message appears
    // on its screen.
    send({{"type", "opened"}, {"success", 1}, {"message", "no shell"}});
    EXPECT_FALSE(model.isOpened());
    EXPECT_TRUE(screen().contains(u"Failed to open terminal: no shell"_qs));

    send({{"type", "error"}});
    EXPECT_TRUE(screen().contains(u"Terminal error: Unknown error"_qs));
    bool closed = false;
    model.onClosed = [&closed] { closed = true; };
    // An exit code that cannot be read becomes 0, and the terminal still closes and calls
    // onClosed.
    send({{"type", "closed"}, {"exit_code", "abc"}});
    EXPECT_TRUE(screen().contains(u"Terminal closed with exit code: 0"_qs));
    EXPECT_TRUE(closed);
    EXPECT_EQ(model.exitCode(), 0);
}

TEST_F(TerminalModelTest, OutputBeforeTheViewIsReadyIsCappedByWholeChunks) {
    const QString a(4000, u'a'), b(4000, u'b'), c(4000, u'c');
    send({{"type", "data"}, {"data", Json::array()}}); // empty: nothing kept
    for (const auto& chunk : {a, b, c})
        send({{"type", "data"}, {"data", QByteArray(chunk.toLatin1()).toBase64().toStdString()}});
    // The three chunks make 12,000 characters against a cap of 8192. The oldest is dropped whole
    // and not trimmed, which leaves 8000.
    EXPECT_EQ(model.pendingOutput(), (QStringList{b, c}));
    EXPECT_EQ(model.pendingOutputLength(), 8000);
    QString big(10000, u'x');
    // A chunk above the cap by itself keeps its end: 10,000 - 8192 = 1808 characters are cut off
    // the front. The b and c chunks have to make way for it.
    big[1808] = u'y'; // the first character kept
    send({{"type", "data"}, {"data", big.toLatin1().toBase64().toStdString()}});
    ASSERT_EQ(model.pendingOutput().size(), 1);
    EXPECT_EQ(model.pendingOutput()[0].size(), 8192);
    EXPECT_EQ(model.pendingOutput()[0][0], u'y');
    makeViewReady();
    EXPECT_TRUE(model.pendingOutput().isEmpty());
    auto& terminal = model.terminal();
    // 8192 characters on 80 columns take 103 rows, 24 of them on screen, so the first character
    // kept is at the start of the oldest scrollback line.
    EXPECT_EQ(terminal.cell(-terminal.scrollbackLines(), 0).text, u"y"_qs); // wrapped into the scrollback
}

TEST_F(TerminalModelTest, ReplayedOutputDoesNotAnswerQueriesAndKeysWaitForTheOpen) {
    makeViewReady();
    // Typed before any opened event: the keys are kept in order, one entry for each.
    for (const char* key : {"l", "s"})
        sendTerminalKey(model.terminal(), key[0] == 'l' ? Qt::Key_L : Qt::Key_S, Qt::NoModifier,
                        QString::fromLatin1(key));
    EXPECT_EQ(model.pendingInput(), (QStringList{u"l"_qs, u"s"_qs}));
    send({{"type", "opened"}, {"success", false}, {"message", "busy"}});
    EXPECT_EQ(model.pendingInput(), (QStringList{u"l"_qs, u"s"_qs})); // still queued after a failure

    send({{"type", "opened"}, {"success", true}, {"replay_terminal_output", true}});
    EXPECT_TRUE(model.isOpened());
    EXPECT_TRUE(model.pendingInput().isEmpty()); // sent on (no session here, so nowhere)
}

TEST_F(TerminalModelTest, InputQueuedBeforeTheOpenIsBoundedAndWhatDoesNotFitIsDroppedVisibly) {
    makeViewReady();
    QvLogCapture log;
    constexpr auto limit = TerminalModel::kPendingInputLimit;
    // One character over the limit, so it is refused even with the queue empty.
    model.terminal().paste(QString(limit + 1, u'p')); // a paste larger than the whole queue
    EXPECT_TRUE(model.pendingInput().isEmpty());
    model.terminal().paste(QString(limit - 1, u'q'));
    // limit - 1 + 2 would be one too many. The entry is dropped whole, and the one-character entry
    // after it still fits and brings the length to exactly the limit.
    model.terminal().sendInput(u"ab"_qs); // one over: dropped whole, never cut
    model.terminal().sendInput(u"c"_qs);  // still fits
    EXPECT_EQ(model.pendingInput().size(), 2);
    EXPECT_EQ(model.pendingInputLength(), limit);
    EXPECT_EQ(model.pendingInput().last(), u"c"_qs);
    EXPECT_TRUE(log.contains(u"[TerminalModel] Terminal not opened yet and 0 chars already buffered: dropping "_qs +
                             QString::number(limit + 1) + u" chars of input"_qs));
    EXPECT_TRUE(log.contains(u"dropping 2 chars of input"_qs));
    // Two inputs were dropped and both are in the log, but the notice appears on screen once.
    EXPECT_EQ(screen().count(u"Input dropped: the terminal is not connected yet."_qs), 1); // once, not per key

    send({{"type", "opened"}, {"success", true}});
    EXPECT_TRUE(model.pendingInput().isEmpty());
    // The length is kept apart from the list, so it has to return to zero with it; otherwise the
    // next queue would start partly full.
    EXPECT_EQ(model.pendingInputLength(), 0);
}

TEST_F(TerminalModelTest, OnlyTheFirstDataAfterAReplayingOpenIsSuppressed) {
    makeViewReady();
    // A query makes suppression visible: the terminal answers it as if it were typed, and the
    // answer shows up in pendingInput while the terminal is not open.
    const auto query = QByteArray("\x1b[6n").toBase64().toStdString(); // where is the cursor
    // No replay flag here: the message alone has to tell the model that the first data will be old
    // output.
    send({{"type", "opened"},
          {"success", true},
          {"message", "Reconnected to existing terminal with pending output"}});
    send({{"type", "closed"}, {"exit_code", 0}}); // not opened: every answer is queued where it can be seen
    send({{"type", "data"}, {"data", query}});
    // The first data is shown without answering. The mark survived the close before it and is used
    // up now, so the same query is answered the next time.
    EXPECT_TRUE(model.pendingInput().isEmpty()); // the replay's answer never reaches the peer
    send({{"type", "data"}, {"data", query}});
    EXPECT_EQ(model.pendingInput().size(), 1);
}

TEST_F(TerminalModelTest, InvalidSizesAreIgnoredAndDisposeIsFinal) {
    int reports = 0;
    model.onResize = [&reports](int, int, int, int) { ++reports; };
    QvLogCapture log;
    // Zero columns is logged and not passed on, so onResize is not called and the terminal keeps
    // its size.
    model.reportSize(0, 24, 8, 16);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(log.contains(u"[TerminalModel] Invalid terminal dimensions: 0x24 (pixel: 8x16)"_qs));
    model.reportSize(100, 30, 8, 16);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(model.terminal().columns(), 100);
    model.dispose();
    // A second dispose must do no harm. After it neither sizes nor keys have any effect, which the
    // lines below check.
    model.dispose();
    model.reportSize(90, 30, 8, 16);
    EXPECT_EQ(reports, 1);
    sendTerminalKey(model.terminal(), Qt::Key_A, Qt::NoModifier, u"a"_qs);
    EXPECT_TRUE(model.pendingInput().isEmpty());
}

} // namespace

// A title cut anywhere between two writes is read as when it came in one: libvterm reads a string
// only whole, so the surface holds it to its end.
TEST(TerminalSurfaceTest, AStringCutBetweenWritesReadsAsOneWrite) {
    // A title ended by BEL or by ESC \, a DCS query ended by ESC \ and answered, a query after them.
    const QByteArray inputs[] = {
        "abc\x1b]0;title 2500\x07\x1b[6nxyz",
        "abc\x1b]2;title 2500\x1b\\\x1b[6nxyz",
        "abc\x1b]0;title 2500\x1b\\\x1bP$qm\x1b\\xyz",
    };
    for (const auto& bytes : inputs) {
        SCOPED_TRACE(bytes.toStdString());
        TerminalSurface whole;
        QString wholeAnswers;
        QObject::connect(&whole, &TerminalSurface::output, [&wholeAnswers](const QString& t) { wholeAnswers += t; });
        whole.writeBytes(bytes.constData(), std::size_t(bytes.size()));
        // Asserted before the cuts: if the uncut write gave no title or no answer, every
        // comparison below would hold while showing nothing.
        ASSERT_EQ(whole.title(), u"title 2500"_qs);
        ASSERT_FALSE(wholeAnswers.isEmpty());
        EXPECT_EQ(whole.lineText(0), u"abcxyz"_qs);
        // Each position inside the input, including between ESC and the backslash that ends a
        // string. A new surface for each cut keeps an earlier title from hiding a lost one.
        for (int cut = 1; cut < bytes.size(); ++cut) {
            TerminalSurface sliced;
            QString answers;
            QObject::connect(&sliced, &TerminalSurface::output, [&answers](const QString& t) { answers += t; });
            sliced.writeBytes(bytes.constData(), std::size_t(cut));
            sliced.writeBytes(bytes.constData() + cut, std::size_t(bytes.size() - cut));
            EXPECT_EQ(sliced.title(), whole.title()) << "cut at " << cut;
            EXPECT_EQ(sliced.cursor(), whole.cursor()) << "cut at " << cut;
            EXPECT_EQ(answers, wholeAnswers) << "cut at " << cut;
        }
    }
}

// REP repeats the last printed character; libvterm alone would spin forever on one of no width.
TEST(TerminalSurfaceTest, RepeatRepeatsTheLastPrintedCharacterAndNeverHangs) {
    // The count is added to the character already printed: A with 3 gives four, and x with 12
    // gives 13, which on 10 columns is a full row and three more. Several cases cut or interrupt
    // the sequence, since the surface has to know both the last character and where the sequence
    // ends.
    struct Case {
        const char* name;
        QByteArray output;
        // Only the rows listed are compared; rows below them are not looked at.
        QStringList lines; // the first rows of a 4x10 screen
    };
    const QList<Case> cases{
        {"a letter", "A\x1b[3b", {u"AAAA"_qs}},
        {"no count is one, zero too", "A\x1b[b\x1b[0b", {u"AAA"_qs}},
        {"after a line break", "A\r\n\x1b[2b", {u"A"_qs, u"AA"_qs}},
        {"a wide character", "\xe4\xb8\xad\x1b[2b", {u"\u4e2d\u4e2d\u4e2d"_qs}},
        {"a letter with its mark", "e\xcc\x81\x1b[1b", {u"e\u0301e\u0301"_qs}},
        {"the count wraps", "x\x1b[12b", {u"xxxxxxxxxx"_qs, u"xxx"_qs}},
        {"a designation is not printed text", "x\x1b(B\x1b[2b", {u"xxx"_qs}},
        {"a control inside acts first", "A\x1b[2\nb", {u"A"_qs, u" AA"_qs}},
        {"a leader makes it another sequence", "A\x1b[?3b", {u"A"_qs}},
        {"nothing printed yet", "\x1b[b\x1b[5bok", {u"ok"_qs}},
        {"after a reset", "A\x1b" "c\x1b[4bok", {u"ok"_qs}},
        {"a lone mark", "\xcc\x81\x1b[3bok", {u"ok"_qs}},
        {"after a sequence cut by ESC", "A\x1b[1\x1b[2bB", {u"AAAB"_qs}},
        {"after a string cut by ESC", "A\x1b]0;x\x1b[2bB", {u"AAAB"_qs}},
        {"after escapes cut by ESC", "A\x1b\x1b(\x1b[2bB", {u"AAAB"_qs}},
        {"a character inside a sequence ends it", "A\x1b[2\xc3\xa9" "bB", {u"A\u00e9bB"_qs}},
        {"a C1 character inside a sequence ends it", "A\x1b[2\xc2\x9b" "bB", {u"AbB"_qs}},
        {"a character inside an escape is skipped", "A\x1b\xc3\xa9[2bB", {u"AAAB"_qs}},
        {"DEL inside it is skipped", "A\x1b\x7f[\x7f" "2\x7f" "bB", {u"AAAB"_qs}},
        {"intermediates before it are forgotten", "\x1b([b\x1b*[2bok", {u"ok"_qs}},
        {"nothing printed, a sequence cut by ESC", QByteArray("\x01\x1b\x07[;;\0;\x1b[b6", 13), {u"6"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSurface surface(100, 4, 10);
        surface.writeBytes(c.output.constData(), std::size_t(c.output.size()));
        for (int line = 0; line < c.lines.size(); ++line)
            EXPECT_EQ(surface.lineText(line), c.lines[line]) << line;
    }
    // A huge count fills at most one screen.
    TerminalSurface surface(100, 4, 10);
    surface.write(u"A\x1b[4294967296b"_qs);
    int repeated = 0;
    // Includes the scrollback: 41 characters on rows of 10 need five rows and the screen has four,
    // so the first one has scrolled off.
    for (int line = -surface.scrollbackLines(); line < surface.rows(); ++line)
        repeated += int(surface.lineText(line).count(u'A'));
    // The A that was printed and at most 4 * 10 repeats, in place of the four thousand million
    // asked for.
    EXPECT_EQ(repeated, 1 + 4 * 10);
}
