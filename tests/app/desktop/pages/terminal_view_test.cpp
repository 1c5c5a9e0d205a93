// The terminal view offscreen over a model without a session: what its mouse and keys send is
// read back from the model's queued input.
#include "desktop/pages/terminal_view.h"
#include "models/terminal_model.h"
#include "models/terminal_mouse.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class TerminalViewTest : public ::testing::Test {
protected:
    TerminalModel model{nullptr, 1};
    TerminalView view{&model};

    void SetUp() override {
        view.resize(660, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor([this] { return model.isViewReady(); }, 2000));
    }
    // The centre of a zero-based cell in viewport coordinates.
    QPoint at(int column, int row) const {
        const auto size = view.cellSize();
        const auto margins = terminalPadding(view.viewport()->height(), size.height());
        return QPoint(int(margins.left() + (column + 0.5) * size.width()),
                      int(margins.top() + (row + 0.5) * size.height()));
    }
    QString sent() {
        const auto text = model.pendingInput().join(QString());
        // The model queues while not opened; take what was sent so far.
        model.dispose();
        return text;
    }
    void press(QPoint where, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, modifiers, where);
    }
    void move(QPoint where, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(QEvent::MouseMove, where, view.viewport()->mapToGlobal(where), Qt::NoButton,
                          Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    void release(QPoint where, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, modifiers, where);
    }
    // The band of a row across the viewport, and the ink in it: where its pixels differ from the
    // screen's background.
    QRect band(int row) const {
        const auto size = view.cellSize();
        const auto margins = terminalPadding(view.viewport()->height(), size.height());
        return QRect(0, int(margins.top() + row * size.height()), view.viewport()->width(),
                     int(size.height()));
    }
    QRect ink(const QImage& image, int row, const QColor& background) const {
        QRect found;
        const QRect area = band(row);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != background) found |= QRect(x, y, 1, 1);
        return found;
    }
    static bool isTwiceAsWide(const QRect& line, const QRect& normal) {
        const double ratio = double(line.width()) / double(normal.width());
        return std::abs(line.left() - normal.left()) <= 2 && ratio > 1.8 && ratio < 2.2;
    }
    void wheel(QPoint where, int delta) {
        QWheelEvent event(where, view.viewport()->mapToGlobal(where), {}, {0, delta}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
};

TEST(TerminalPaddingTest, WholeRowsAreCentred) {
    struct Case {
        double height;
        std::optional<double> cell;
        QMargins expected;
    };
    const QList<Case> cases{
        {300, 16, QMargins(5, 6, 5, 6)},
        {301, 16, QMargins(5, 6, 5, 7)},
        {300, std::nullopt, QMargins(5, 2, 5, 2)},
        {10, 16, QMargins(5, 2, 5, 2)},
        {0, 16, QMargins(5, 2, 5, 2)},
        {300, 0, QMargins(5, 2, 5, 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalPadding(c.height, c.cell), c.expected) << c.height;
}

// What each paint covers: the band of a changed row after a write, the whole viewport after a scroll.
TEST_F(TerminalViewTest, AWriteRepaintsItsRowsAndAScrollRepaintsEverything) {
    struct PaintedArea : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    auto* viewport = view.viewport();
    viewport->installEventFilter(&watch);
    auto& surface = model.terminal();
    const auto rowBand = [&](int row) {
        const auto size = view.cellSize();
        const auto margins = terminalPadding(viewport->height(), size.height());
        return QRect(0, int(margins.top() + row * size.height()), viewport->width(), int(size.height()));
    };

    // A full paint of the set-up may still be on its way and cover a write: then the write goes again.
    bool rowsAlone = false;
    for (int attempt = 0; attempt < 5 && !rowsAlone; ++attempt) {
        watch.painted = {};
        surface.write(u"\x1b[6;1Hhello"_qs);
        ASSERT_TRUE(QTest::qWaitFor([&watch] { return !watch.painted.isEmpty(); }, 2000));
        EXPECT_TRUE(watch.painted.contains(rowBand(5)));
        rowsAlone = !watch.painted.contains(rowBand(10));
    }
    EXPECT_TRUE(rowsAlone);

    watch.painted = {};
    surface.write(u"\x1b[%1;1H\n"_qs.arg(surface.rows()));
    ASSERT_TRUE(QTest::qWaitFor([&watch] { return !watch.painted.isEmpty(); }, 2000));
    EXPECT_TRUE(watch.painted.contains(viewport->rect()));
}

TEST_F(TerminalViewTest, ButtonEventTrackingReportsTheDragInSgr) {
    model.terminal().write(u"\x1b[?1002h\x1b[?1006h"_qs);
    press(at(0, 0));
    move(at(4, 2), Qt::ControlModifier);
    move(at(4, 2), Qt::ControlModifier); // the same cell again still reports
    release(at(4, 2), Qt::ControlModifier);
    EXPECT_EQ(sent(), u"\x1b[<0;1;1M\x1b[<48;5;3M\x1b[<48;5;3M\x1b[<16;5;3m"_qs);
    EXPECT_FALSE(model.terminalController().hasSelection());
}

TEST_F(TerminalViewTest, DefaultAndUrxvtEncodingsAndClickOnlyMode) {
    model.terminal().write(u"\x1b[?1000h"_qs);
    press(at(9, 4));
    release(at(9, 4));
    model.terminal().write(u"\x1b[?1015h"_qs);
    press(at(0, 0), Qt::ShiftModifier);
    release(at(0, 0), Qt::ShiftModifier);
    model.terminal().write(u"\x1b[?1015l\x1b[?9h"_qs);
    press(at(1, 1), Qt::ControlModifier); // X10: no modifiers, no release
    release(at(1, 1), Qt::ControlModifier);
    const QString expected = u"\x1b[M"_qs + QChar(32) + QChar(42) + QChar(37) + u"\x1b[M"_qs + QChar(35) +
                             QChar(42) + QChar(37) + u"\x1b[36;1;1M\x1b[39;1;1M"_qs + u"\x1b[M"_qs +
                             QChar(32) + QChar(34) + QChar(34);
    EXPECT_EQ(sent(), expected);
}

TEST_F(TerminalViewTest, TheWheelReportsScrollsOrMovesTheCursor) {
    // Normal tracking with SGR: three steps per notch at the cell under the pointer.
    model.terminal().write(u"\x1b[?1000h\x1b[?1006h"_qs);
    wheel(at(3, 7), 120);
    wheel(at(3, 7), -120);
    const QString up = u"\x1b[<64;4;8M"_qs, down = u"\x1b[<65;4;8M"_qs;
    EXPECT_EQ(model.pendingInput().join(QString()), up + up + up + down + down + down);
    // No tracking on the alternate screen: cursor keys; on the normal screen: the scrollback.
    model.terminal().write(u"\x1b[?1000l\x1b[?1006l\x1b[?1049h"_qs);
    const auto before = model.pendingInput().size();
    wheel(at(3, 7), 120);
    EXPECT_EQ(model.pendingInput().mid(before).join(QString()), u"\x1b[A\x1b[A\x1b[A"_qs);
    model.terminal().write(u"\x1b[?1049l"_qs);
    for (int i = 0; i < 100; ++i)
        model.terminal().write(QString::number(i) + u"\r\n"_qs);
    QCoreApplication::processEvents();
    const auto queued = model.pendingInput().size();
    wheel(at(3, 7), 120);
    EXPECT_EQ(view.scrollOffset(), 3);
    EXPECT_EQ(model.pendingInput().size(), queued);
    // A touchpad's parts of a notch add up: eight of 15 scroll as one notch, turning round starts over.
    for (int i = 0; i < 8; ++i)
        wheel(at(3, 7), 15);
    EXPECT_EQ(view.scrollOffset(), 6);
    wheel(at(3, 7), 30);
    wheel(at(3, 7), -15);
    wheel(at(3, 7), -30);
    EXPECT_EQ(view.scrollOffset(), 5);
    model.terminal().write(u"\x1b[?1000h\x1b[?1006h"_qs);
    const auto reported = model.pendingInput().size();
    for (int i = 0; i < 8; ++i)
        wheel(at(3, 7), -15);
    EXPECT_EQ(model.pendingInput().mid(reported).join(QString()), down + down + down);
}

TEST_F(TerminalViewTest, AnyEventTrackingReportsMotionWithoutAButton) {
    model.terminal().write(u"\x1b[?1003h\x1b[?1006h"_qs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.viewport()->hasMouseTracking());
    const auto hover = [this](QPoint where, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(QEvent::MouseMove, where, view.viewport()->mapToGlobal(where), Qt::NoButton,
                          Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    hover(at(2, 1));
    hover(at(2, 1)); // the same cell: once
    hover(at(5, 3), Qt::ControlModifier);
    EXPECT_EQ(model.pendingInput().join(QString()), u"\x1b[<35;3;2M\x1b[<51;6;4M"_qs);
    // Button-event tracking reports no move without a button.
    model.terminal().write(u"\x1b[?1003l\x1b[?1002h"_qs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.viewport()->hasMouseTracking());
    hover(at(7, 3));
    EXPECT_EQ(model.pendingInput().size(), 2);
}

TEST_F(TerminalViewTest, ADragSelectsCtrlCCopiesAndRightClickPastes) {
    model.terminal().write(u"hello world\r\nsecond line"_qs);
    press(at(6, 0));
    move(at(4, 1));
    release(at(4, 1));
    ASSERT_TRUE(model.terminalController().hasSelection());
    EXPECT_EQ(model.terminalController().selectedText(model.terminal()), u"world\nsecon"_qs);
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"old"_qs);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), u"world\nsecon"_qs);
    EXPECT_TRUE(model.pendingInput().isEmpty()); // no interrupt went out
    EXPECT_TRUE(model.terminalController().hasSelection());

    // Right click with a selection copies and clears it; without one it pastes.
    clipboard->setText(u"old"_qs);
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at(0, 0));
    EXPECT_EQ(clipboard->text(), u"world\nsecon"_qs);
    EXPECT_FALSE(model.terminalController().hasSelection());
    clipboard->setText(u"ls\n"_qs);
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at(0, 0));
    EXPECT_EQ(model.pendingInput().join(QString()), u"ls\r"_qs);
    // Without a selection Ctrl+C is the interrupt.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(model.pendingInput().last(), u"\x03"_qs);
    // Shift+Insert pastes the clipboard, made safe as every paste is.
    clipboard->setText(u"pwd\x1b[201~\n"_qs);
    QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(model.pendingInput().last(), u"pwd [201~\r"_qs);
}

// What a user sees, read from a grab of the viewport.
TEST_F(TerminalViewTest, DoubleSizeLinesAndTheReverseScreenAsPainted) {
    auto& surface = model.terminal();
    surface.write(u"\x1b[?25l\x1b[1;1HMMMM\x1b[3;1H\x1b#6MMMM\x1b[5;1H\x1b#3MMMM\x1b[6;1H\x1b#4MMMM"_qs);
    QImage image = view.viewport()->grab().toImage();
    const QColor background = surface.defaultBackground();
    const QRect normal = ink(image, 0, background);
    ASSERT_FALSE(normal.isEmpty());
    const auto twiceAsWide = [&normal](const QRect& line) { return isTwiceAsWide(line, normal); };
    // DECDWL: twice as wide, as tall as a normal line.
    const QRect wide = ink(image, 2, background);
    EXPECT_TRUE(twiceAsWide(wide)) << wide.width() << " against " << normal.width();
    EXPECT_NEAR(wide.height(), normal.height(), 2);
    // DECDHL: the top half on the first line and the bottom half on the second, the glyphs running
    // on across their common edge, twice as tall together.
    const QRect top = ink(image, 4, background), bottom = ink(image, 5, background);
    EXPECT_TRUE(twiceAsWide(top)) << top.width();
    EXPECT_TRUE(twiceAsWide(bottom)) << bottom.width();
    EXPECT_EQ(top.bottom(), band(4).bottom());
    EXPECT_EQ(bottom.top(), band(5).top());
    const double tall = double(top.height() + bottom.height()) / double(normal.height());
    EXPECT_GT(tall, 1.6);
    EXPECT_LT(tall, 2.4);

    // DECSCNM: the whole screen, padding included, in the foreground colour, the text in the background's.
    surface.write(u"\x1b[?5h"_qs);
    image = view.viewport()->grab().toImage();
    const QColor foreground = surface.defaultForeground();
    EXPECT_EQ(image.pixelColor(at(40, 12)), foreground);
    EXPECT_EQ(image.pixelColor(1, 1), foreground);
    const QRect reversed = ink(image, 0, foreground);
    EXPECT_EQ(reversed, normal);
    int inBackground = 0;
    for (int y = reversed.top(); y <= reversed.bottom(); ++y)
        for (int x = reversed.left(); x <= reversed.right(); ++x)
            inBackground += image.pixelColor(x, y) == background;
    EXPECT_GT(inBackground, 0);
    surface.write(u"\x1b[?5l"_qs);
    EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(at(40, 12)), background);
}

// Scrolled back into view, a double-width line is painted as it was on the screen.
TEST_F(TerminalViewTest, ADoubleWidthLineInTheScrollbackIsPaintedDoubleWidth) {
    auto& surface = model.terminal();
    surface.write(u"\x1b[?25lMMMM\r\n\x1b#6MMMM\r\n"_qs + u"\n"_qs.repeated(surface.rows()));
    ASSERT_EQ(surface.lineSize(-surface.scrollbackLines() + 1), TerminalLineSize::doubleWidth);
    view.setScrollOffset(surface.scrollbackLines());
    const QImage image = view.viewport()->grab().toImage();
    const QRect normal = ink(image, 0, surface.defaultBackground());
    const QRect wide = ink(image, 1, surface.defaultBackground());
    ASSERT_FALSE(normal.isEmpty());
    EXPECT_TRUE(isTwiceAsWide(wide, normal)) << wide.width() << " against " << normal.width();
    EXPECT_NEAR(wide.height(), normal.height(), 2);
}

// A double-width line is picked where its glyphs are painted: each of its columns covers two cells.
TEST_F(TerminalViewTest, ADoubleWidthLineIsSelectedWhereItsGlyphsShow) {
    model.terminal().write(u"\x1b[3;1H\x1b#6abcdef"_qs);
    press(at(2, 2));
    move(at(7, 2));
    release(at(7, 2));
    EXPECT_EQ(model.terminalController().selectedText(model.terminal()), u"bcd"_qs);
}

TEST_F(TerminalViewTest, DraggingAboveTheViewScrollsBackUntilTheTop) {
    for (int i = 0; i < 60; ++i)
        model.terminal().write(u"row "_qs + QString::number(i) + u"\r\n"_qs);
    QCoreApplication::processEvents();
    const int scrollback = model.terminal().scrollbackLines();
    ASSERT_GT(scrollback, 5);
    press(at(2, 2));
    move(QPoint(at(2, 0).x(), -10));
    // One line per 50 ms tick until the top of the scrollback.
    ASSERT_TRUE(QTest::qWaitFor([this, scrollback] { return view.scrollOffset() == scrollback; }, 10000));
    release(QPoint(at(2, 0).x(), -10));
    const auto& selection = model.terminalController().selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(std::min(selection->first, selection->second).line, -scrollback);
    // From the pointer's column on the top line of the scrollback to the anchor.
    EXPECT_TRUE(model.terminalController().selectedText(model.terminal()).startsWith(u"w 0\nrow 1\n"_qs));
}

} // namespace
