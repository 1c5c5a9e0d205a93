/*
 * Feeds synthetic keys, mouse moves and focus changes to small desktop controls and checks what
 * they report or paint. The typing buffer runs on a clock that the test moves by hand, so its
 * timeout is checked without waiting. The listener and the divider hand their results to callbacks
 * that append to local lists, and the order of those lists is part of what is checked. The outline
 * test is the one that shows a window, because keyboard focus needs an active one.
 */
#include "desktop/widgets/draggable_divider.h"
#include "desktop/widgets/fixed_width_button.h"
#include "desktop/widgets/list_search_action_listener.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Typing into a list: each step is a character and the milliseconds since the previous one.
TEST(TimeoutStringBufferTest, CharactersAddUpWithinTheTimeoutAndRepeatAsNext) {
    struct Step {
        qint64 afterMs;
        QString character;
        ListSearchAction action;
        QString text;
    };
    struct Row {
        const char* name;
        QList<Step> steps;
    };
    using A = ListSearchAction;
    // A pause of 1500 ms still extends the text, while 1501 ms drops it. A repeated letter gives
    // next only while the text is that single letter: "a" then "a" stays "a", but "ab" then "b"
    // becomes "abb".
    const Row rows[] = {
        {"ShortPausesAddUp", {{300, u"a"_qs, A::search, u"a"_qs}, {300, u"b"_qs, A::search, u"ab"_qs},
                              {300, u"c"_qs, A::search, u"abc"_qs}}},
        {"TheSameLetterIsNext", {{10, u"a"_qs, A::search, u"a"_qs}, {10, u"a"_qs, A::next, u"a"_qs},
                                 {10, u"a"_qs, A::next, u"a"_qs}}},
        {"ARepeatAfterOthersAddsUp", {{10, u"a"_qs, A::search, u"a"_qs}, {10, u"b"_qs, A::search, u"ab"_qs},
                                      {10, u"b"_qs, A::search, u"abb"_qs}}},
        {"ALongPauseStartsAgain", {{10, u"a"_qs, A::search, u"a"_qs}, {1501, u"x"_qs, A::search, u"x"_qs}}},
        {"ExactlyTheTimeoutStillCounts", {{10, u"a"_qs, A::search, u"a"_qs}, {1500, u"b"_qs, A::search, u"ab"_qs}}},
        {"UpperCaseIsLowered", {{10, u"a"_qs, A::search, u"a"_qs}, {10, u"A"_qs, A::next, u"a"_qs}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qint64 now = 1'000'000;
        // The clock reads now by reference, so now has to be advanced before input() for the
        // buffer to see the pause.
        TimeoutStringBuffer buffer([&now] { return now; });
        for (const auto& step : row.steps) {
            now += step.afterMs;
            EXPECT_EQ(buffer.input(step.character), step.action) << step.character.toStdString();
            EXPECT_EQ(buffer.text(), step.text);
        }
    }
}

TEST(ListSearchActionListenerTest, KeyPressesAndRepeatsSearchAndReleasesDoNothing) {
    QLineEdit list;
    TimeoutStringBuffer buffer;
    QStringList calls;
    new ListSearchActionListener(
        &list, &buffer, [&calls](const QString& text) { calls << u"search "_qs + text; },
        [&calls](const QString& text) { calls << u"next "_qs + text; });
    QTest::keyPress(&list, Qt::Key_A, Qt::NoModifier);
    QTest::keyRelease(&list, Qt::Key_A, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat, as sent while a key is held down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_qs, true);
    QCoreApplication::sendEvent(&list, &repeat);
    QTest::keyPress(&list, Qt::Key_Shift, Qt::NoModifier); // no character
    EXPECT_EQ(calls, (QStringList{u"search a"_qs, u"next a"_qs}));
}

TEST(DraggableDividerTest, ADragReportsEachMoveAndAMoveWithoutButtonNothing) {
    QWidget host;
    QList<double> moves;
    auto divider = new DraggableDivider([&moves](double dx) { moves << dx; }, QMargins(2, 0, 2, 0), &host);
    // The side margins take 2 + 2 pixels, which leaves 1 for the line itself.
    EXPECT_EQ(divider->width(), 5);
    const auto send = [divider](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, divider->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(divider, &event);
    };
    send(QEvent::MouseMove, QPoint(1, 5), Qt::NoButton);
    send(QEvent::MouseButtonPress, QPoint(1, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(11, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(-39, 5), Qt::LeftButton); // far off the line: still reported
    send(QEvent::MouseButtonRelease, QPoint(-39, 5), Qt::NoButton);
    send(QEvent::MouseMove, QPoint(1, 5), Qt::NoButton);
    // Each distance counts from the previous position, not from the press: 11 - 1 = 10, then -39 -
    // 11 = -50. The moves before the press and after the release add nothing.
    EXPECT_EQ(moves, (QList<double>{10, -50}));
}

} // namespace

// A keyboard user sees where the focus is: the card button's outline changes while it has it.
TEST(FixedWidthButtonTest, TheKeyboardFocusShowsAsAThickerOutline) {
    QWidget card;
    card.setStyleSheet(u"background: #2C8CFF;"_qs);
    auto* button = new FixedWidthButton(u"Install"_qs, {}, &card);
    auto* other = new QLineEdit(&card);
    other->move(0, 100);
    card.resize(200, 140);
    card.show();
    card.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    other->setFocus();
    const QImage plain = button->grab().toImage();
    // Backtab steps back in the focus chain, which follows creation order, from the line edit to
    // the button made before it.
    QTest::keyClick(other, Qt::Key_Backtab);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = button->grab().toImage();
    EXPECT_NE(plain, focused);
}
