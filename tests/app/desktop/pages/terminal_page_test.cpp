// The terminal window of the real application module against the stand-in: a real shell on a
// pseudo-terminal behind the page, read back from the page's screen model.
#include "../session_window_fixture.h"
#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "desktop/pages/terminal_clipboard_notice.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_view.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "detach.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_prompts.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "receive_port.h"
#include "terminal_service.h"
#include "test_wait.h"
#include "window_context.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class TerminalPageTest : public SessionWindowFixture {
protected:
    int openTerminal(const QString& peer) {
        const int id =
            host.createWindow(QString::fromStdString(Json{{"type", 5}, {"id", peer.toStdString()}}.dump()));
        EXPECT_TRUE(
            QTest::qWaitFor([this, id] { return host.window(id) && terminalScreen(id); }, kTestWaitMs));
        host.window(id)->setFrame(QRect(0, 0, 900, 600));
        host.window(id)->show();
        return id;
    }
    DesktopTerminalScreen* terminalScreen(int windowId) const {
        return host.engine(windowId) ? host.engine(windowId)->view()->findChild<DesktopTerminalScreen*>()
                                     : nullptr;
    }
    static bool opened(TerminalPage* page) {
        return page && QTest::qWaitFor([page] { return page->model().isOpened(); }, kTestWaitMs);
    }
    static QString screenText(TerminalPage* page) {
        auto& terminal = page->model().terminal();
        QStringList lines;
        for (int line = -terminal.scrollbackLines(); line < terminal.rows(); ++line)
            lines << terminal.lineText(line);
        return lines.join(u'\n');
    }
    static bool shows(TerminalPage* page, const QString& needle) {
        return QTest::qWaitFor([page, &needle] { return screenText(page).contains(needle); }, kTestWaitMs);
    }
    // Typed into the view as keys, so the page's own keyboard path carries it.
    static void type(TerminalPage* page, const QString& text) { QTest::keyClicks(&page->view(), text); }
    static void enter(TerminalPage* page) { QTest::keyClick(&page->view(), Qt::Key_Return); }
};

TEST_F(TerminalPageTest, PrintedColoursAndAttributesReachTheScreenModel) {
    const int id = openTerminal(u"300000101"_qs);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    type(page, uR"(printf 'A\033[1;32mB\033[0;4mC\033[0;7;38;5;21mD\033[0;48;2;1;2;3mE\033[0m%s\n' DONE)"_qs);
    enter(page);
    ASSERT_TRUE(shows(page, u"ABCDEDONE"_qs));
    auto& terminal = page->model().terminal();
    int line = -terminal.scrollbackLines();
    while (line < terminal.rows() && !terminal.lineText(line).startsWith(u"ABCDE"_qs))
        ++line;
    ASSERT_LT(line, terminal.rows());
    const auto plain = terminal.cell(line, 0), green = terminal.cell(line, 1), under = terminal.cell(line, 2),
               reverse = terminal.cell(line, 3), back = terminal.cell(line, 4);
    EXPECT_TRUE(plain.defaultForeground && !plain.bold);
    EXPECT_TRUE(green.bold);
    EXPECT_FALSE(green.defaultForeground);
    EXPECT_EQ(under.underline, 1);
    EXPECT_FALSE(under.bold);
    EXPECT_TRUE(reverse.reverse);
    EXPECT_EQ(reverse.foreground, QColor(0, 0, 255));
    EXPECT_EQ(back.background, QColor(1, 2, 3));
}

// A burst far beyond what the page paints at once: the shell is held back while the page is
// behind, so the events waiting for the UI stay under the stand-in's mark, and every line arrives
// whole and in order (the lines fit the scrollback, so the screen model holds all of them).
TEST_F(TerminalPageTest, ABurstWaitsForThePageAndArrivesWholeAndInOrder) {
    const int id = openTerminal(u"300000104"_qs);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    host.window(id)->setFrame(QRect(0, 0, 4200, 600));
    auto& terminal = page->model().terminal();
    ASSERT_TRUE(QTest::qWaitFor([&terminal] { return terminal.columns() > 400; }, kTestWaitMs));
    const int width = terminal.columns() - 1;
    const int lineCount = terminal.maxLines() - terminal.rows() - 100;
    const auto lineAt = [width](int number) {
        QString line = QString::number(number).rightJustified(6, u'0') + u' ';
        while (line.size() < width)
            line += QChar(u'a' + (number * 7 + int(line.size())) % 26);
        return line;
    };
    QTemporaryDir folder;
    const QString file = folder.filePath(u"burst.txt"_qs);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int number = 1; number <= lineCount; ++number)
            bytes += lineAt(number).toLatin1() + '\n';
        ASSERT_GT(bytes.size(), 16 * standin::kOutputHighWater);
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    ReceivePort::resetPeakBacklog();
    type(page, u"cat "_qs + file + u"; echo BURST-$((6*7))"_qs);
    enter(page);
    // The live screen only: reading all the scrollback at each look would slow the page down.
    ASSERT_TRUE(QTest::qWaitFor(
        [&terminal] {
            for (int row = 0; row < terminal.rows(); ++row)
                if (terminal.lineText(row) == u"BURST-42"_qs) return true;
            return false;
        },
        kTestWaitMs));
    // One read of the terminal and a few small events may join the mark.
    EXPECT_LE(ReceivePort::peakBacklog(), standin::kOutputHighWater + 64 * 1024);

    int line = -terminal.scrollbackLines();
    while (line < terminal.rows() && terminal.lineText(line) != lineAt(1))
        ++line;
    ASSERT_LT(line, terminal.rows()) << "the first line of the burst is not in the screen model";
    for (int number = 1; number <= lineCount; ++number, ++line)
        ASSERT_EQ(terminal.lineText(line), lineAt(number)) << "line " << number;
    EXPECT_EQ(terminal.lineText(line), u"BURST-42"_qs);
}

// 50 MB of escapes, among them screen fills that cost milliseconds each: the page shows them over
// many turns of the event loop, and the UI thread keeps turning all the while (a timer on it
// fires while output still waits), with the events held back at the stand-in's mark meanwhile.
TEST_F(TerminalPageTest, AFloodOfEscapesLeavesTheEventLoopTurning) {
    const int id = openTerminal(u"300000109"_qs);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    QTemporaryDir folder;
    const QString file = folder.filePath(u"escapes.txt"_qs);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray sgr;
        while (sgr.size() < 1024 * 1024)
            sgr += "\x1b[1;31;42m\x1b[38;5;208;48;2;1;2;3m\x1b[0m";
        QByteArray fills; // 15,000 of ESC # 8, each filling the whole screen
        for (int i = 0; i < 15000; ++i)
            fills += "\x1b#8";
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(out.write(sgr), sgr.size());
        ASSERT_EQ(out.write(fills), fills.size());
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(out.write(sgr), sgr.size());
        out.write("\x1b[2J\x1b[H");
    }
    auto& terminal = page->model().terminal();
    int ticksWhileQueued = 0;
    std::int64_t mostQueued = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&terminal, &ticksWhileQueued, &mostQueued] {
        mostQueued = std::max(mostQueued, terminal.queuedBytes());
        if (terminal.queuedBytes() > 0) ++ticksWhileQueued;
    });
    ReceivePort::resetPeakBacklog();
    ticks.start();
    type(page, u"cat "_qs + file + u"; echo FLOOD-$((6*7))"_qs);
    enter(page);
    ASSERT_TRUE(QTest::qWaitFor(
        [&terminal] {
            for (int row = 0; row < terminal.rows(); ++row)
                if (terminal.lineText(row) == u"FLOOD-42"_qs) return true;
            return false;
        },
        kTestWaitMs * 6));
    ticks.stop();
    EXPECT_GE(ticksWhileQueued, 10);
    // What waits in the page counts as the session's backlog: the shell is held back meanwhile.
    EXPECT_LE(mostQueued, standin::kOutputHighWater + 64 * 1024);
    EXPECT_LE(ReceivePort::peakBacklog(), standin::kOutputHighWater + 64 * 1024);
    EXPECT_EQ(terminal.queuedBytes(), 0);
}

TEST_F(TerminalPageTest, AResizedWindowIsTheShellsNewSizeAndAFailedShellKeepsItsTab) {
    const int id = openTerminal(u"300000102"_qs);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    host.window(id)->setFrame(QRect(0, 0, 700, 450));
    auto& terminal = page->model().terminal();
    ASSERT_TRUE(QTest::qWaitFor(
        [&terminal, page] {
            return terminal.columns() ==
                   int((page->view().viewport()->width() - 10) / page->view().cellSize().width());
        },
        kTestWaitMs));
    const auto size = QString::number(terminal.rows()) + u' ' + QString::number(terminal.columns());
    type(page, u"stty size; echo SIZE$((4*5))"_qs);
    enter(page);
    ASSERT_TRUE(shows(page, u"SIZE20"_qs));
    EXPECT_TRUE(screenText(page).contains(u"\n"_qs + size + u"\n"_qs))
        << screenText(page).toStdString() << size.toStdString();

    type(page, u"exit 3"_qs);
    enter(page);
    ASSERT_TRUE(shows(page, u"Terminal closed with exit code: 3"_qs));
    EXPECT_EQ(page->model().exitCode(), 3);
    // The failure stays readable: the tab is still there.
    EXPECT_EQ(terminalScreen(id)->tabController()->length(), 1);
}

TEST_F(TerminalPageTest, TabsOfOnePeerShareOneSessionAndACleanExitClosesItsTab) {
    const int id = openTerminal(u"300000103"_qs);
    auto* screen = terminalScreen(id);
    auto* first = screen->selectedPage();
    ASSERT_TRUE(opened(first));
    // Ctrl+Shift+W with one tab closes nothing; Ctrl+Shift+T adds a tab of the same peer.
    QTest::keyClick(&first->view(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(screen->tabController()->length(), 1);
    QTest::keyClick(&first->view(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(screen->tabController()->length(), 2);
    auto* second = screen->selectedPage();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->tabKey(), u"300000103_2"_qs);
    ASSERT_TRUE(opened(second)); // at once: the connection is up
    EXPECT_EQ(&second->ffi(), &first->ffi());
    auto& manager = TerminalConnectionManager::of(WindowContext::of(host.engine(id)));
    EXPECT_EQ(manager.getTerminalCount(u"300000103"_qs), 2);

    type(second, u"echo TWO$((1+1))"_qs);
    enter(second);
    ASSERT_TRUE(shows(second, u"TWO2"_qs));
    EXPECT_FALSE(screenText(first).contains(u"TWO2"_qs));

    QPointer<TerminalPage> gone = second;
    type(second, u"exit"_qs);
    enter(second);
    ASSERT_TRUE(QTest::qWaitFor([&gone] { return !gone; }, kTestWaitMs));
    EXPECT_EQ(screen->tabController()->length(), 1);
    EXPECT_EQ(manager.getTerminalCount(u"300000103"_qs), 1);
    EXPECT_TRUE(manager.hasConnection(u"300000103"_qs));
}

// The tabs of a peer share its session's dialogs: closing the tab that shows them hands them to the
// next tab, so its connection errors and prompts are still shown.
TEST_F(TerminalPageTest, TheSessionsDialogsOutliveItsFirstTab) {
    const int id = openTerminal(u"300000111"_qs);
    auto* screen = terminalScreen(id);
    QPointer<TerminalPage> first = screen->selectedPage();
    ASSERT_TRUE(opened(first));
    screen->addNewTerminalForCurrentPeer();
    auto* second = screen->selectedPage();
    ASSERT_TRUE(opened(second));
    auto& model = second->ffi().ffiModel();
    ASSERT_TRUE(model.prompts());
    detach(screen->closeTab(first->tabKey()), u"close tab: "_qs);
    ASSERT_TRUE(QTest::qWaitFor([&first] { return !first; }, kTestWaitMs));
    ASSERT_TRUE(model.prompts());
    EXPECT_EQ(model.prompts()->parent(), second);
}

TEST(TerminalTabKeyTest, TheLastUnderscoreSplitsPeerAndTerminal) {
    struct Case {
        const char* key;
        std::optional<std::pair<QString, int>> parsed;
    };
    const Case cases[] = {
        {"a_b_3", std::pair{u"a_b"_qs, 3}},
        {"300000101_12", std::pair{u"300000101"_qs, 12}},
        {"a_b", std::nullopt},  // not an integer after the last "_"
        {"a_", std::nullopt},
        {"_3", std::nullopt},   // no peer before it
        {"peer", std::nullopt}, // no "_"
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = TerminalTabKey::parse(QString::fromUtf8(c.key));
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.key;
        if (!parsed) continue;
        EXPECT_EQ(parsed->peerId, c.parsed->first) << c.key;
        EXPECT_EQ(parsed->terminalId, c.parsed->second) << c.key;
        EXPECT_EQ(parsed->text(), QString::fromUtf8(c.key));
    }
}

// Terminals that lived on at the peer come back in ascending order, each once, and only into a
// window that shows a tab of that peer.
TEST_F(TerminalPageTest, RestoredTerminalsAreSortedWithoutRepeatsAndNeedATabOfTheirPeer) {
    const QString peer = u"300000112"_qs;
    const int id = openTerminal(peer);
    auto* screen = terminalScreen(id);
    ASSERT_TRUE(opened(screen->selectedPage()));
    screen->addNewTerminalForCurrentPeer();
    ASSERT_TRUE(opened(screen->selectedPage()));
    const auto keys = [screen] {
        QStringList list;
        for (const auto& tab : screen->tabController()->state().tabs)
            list << tab.key;
        return list;
    };
    ASSERT_EQ(keys(), (QStringList{peer + u"_1"_qs, peer + u"_2"_qs}));

    awaitTask(screen->restoreSessions(u"{\"peer_id\": \"300000199\", \"persistent_sessions\": [7]}"_qs));
    awaitTask(screen->restoreSessions(u"not json"_qs));
    EXPECT_EQ(screen->tabController()->length(), 2);

    awaitTask(screen->restoreSessions(
        u"{\"peer_id\": \"300000112\", \"persistent_sessions\": [9, 2, 2, \"4\", 5, 1.5]}"_qs));
    EXPECT_EQ(keys(), (QStringList{peer + u"_1"_qs, peer + u"_2"_qs, peer + u"_5"_qs, peer + u"_9"_qs}));
    EXPECT_EQ(screen->nextTerminalId(), 10);
    for (const auto& key : keys())
        ASSERT_TRUE(opened(screen->page(key))) << key.toStdString();
}

TEST_F(TerminalPageTest, PersistentTerminalsComeBackWithTheirOutputAfterAReconnect) {
    const QString peer = u"300000104"_qs;
    awaitTask(WindowContext::of(engine.get())
                  ->platformFFI()
                  .bind()
                  .mainSetPeerOption(peer, u"terminal-persistent"_qs, u"Y"_qs));
    int id = openTerminal(peer);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    QTest::keyClick(&page->view(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    auto* second = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(second));
    // The shell prints only once the session is gone, so the output is kept for the next one.
    QTemporaryDir folder;
    const QString go = folder.filePath(u"go"_qs);
    type(second, u"until [ -e "_qs + go + u" ]; do sleep 0.05; done; echo KEPT$((2*21))"_qs);
    enter(second);
    ASSERT_TRUE(shows(second, u"KEPT$((2*21))"_qs)); // the shell has the line
    QPointer<FFI> session = &second->ffi();
    // All tabs go at once (the window closes): with the option on the terminals live on. The
    // session object goes once the core has closed the session, so the shell prints after that.
    awaitTask(terminalScreen(id)->closeAllTabs());
    ASSERT_TRUE(QTest::qWaitFor([&session] { return !session; }, kTestWaitMs));
    QFile(go).open(QIODevice::WriteOnly);

    id = openTerminal(peer);
    auto* screen = terminalScreen(id);
    ASSERT_TRUE(opened(screen->selectedPage()));
    // The window asked for the peer's other living terminal and got it back as a tab.
    ASSERT_TRUE(QTest::qWaitFor([screen] { return screen->tabController()->length() == 2; }, kTestWaitMs));
    auto* restored = screen->page(peer + u"_2"_qs);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(opened(restored));
    EXPECT_TRUE(shows(restored, u"KEPT42"_qs));
}

// The clipboard of a careless copy: the pasted end-of-paste marker would run the second line at
// once. Pasted into bash with bracketed paste on, it stays one pasted line that ^C throws away.
TEST_F(TerminalPageTest, APasteHoldingTheEndOfPasteMarkerRunsNothing) {
    const int id = openTerminal(u"300000108"_qs);
    auto* page = terminalScreen(id)->selectedPage();
    ASSERT_TRUE(opened(page));
    type(page, u"PS1='READY> '; bind 'set enable-bracketed-paste on'; echo ON$((1+1))"_qs);
    enter(page);
    // Readline turns bracketed paste on before it shows the prompt.
    ASSERT_TRUE(shows(page, u"ON2\nREADY>"_qs));
    QTemporaryDir folder;
    const QString touched = folder.filePath(u"X"_qs);
    QGuiApplication::clipboard()->setText(u"echo a\x1b[201~\ntouch "_qs + touched + u"\n"_qs);
    QTest::keyClick(&page->view(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(shows(page, u"[201~"_qs)); // the paste is on the command line, not run
    QTest::keyClick(&page->view(), Qt::Key_C, Qt::ControlModifier);
    // A fresh prompt: the line is gone (keys typed before it could be flushed with it).
    ASSERT_TRUE(shows(page, u"X\n^C\nREADY>"_qs) || shows(page, u"X^C\nREADY>"_qs));
    type(page, u"echo AFTER$((3+4))"_qs);
    enter(page);
    ASSERT_TRUE(shows(page, u"AFTER7"_qs));
    EXPECT_FALSE(QFile::exists(touched)) << screenText(page).toStdString();
}

TEST_F(TerminalPageTest, AClipboardWriteAsksFirstAndEnableWritesAndRemembers) {
    auto& bind = WindowContext::of(engine.get())->platformFFI().bind();
    awaitTask(bind.mainSetLocalOption(u"allow-terminal-clipboard-write"_qs, QString()));
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"untouched"_qs);
    const int id = openTerminal(u"300000105"_qs);
    auto* screen = terminalScreen(id);
    auto* page = screen->selectedPage();
    ASSERT_TRUE(opened(page));
    const auto copy = [page](const char* text, const char* marker) {
        type(page, u"printf '\\033]52;c;%s\\a' $(printf '"_qs + QString::fromLatin1(text) +
                       u"' | base64); echo "_qs + QString::fromLatin1(marker) + u"$((1))"_qs);
        enter(page);
        ASSERT_TRUE(shows(page, QString::fromLatin1(marker) + u"1"_qs));
    };
    copy("first", "ONE");
    auto* notice = screen->notice();
    ASSERT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, kTestWaitMs));
    EXPECT_EQ(clipboard->text(), u"untouched"_qs); // nothing without consent
    EXPECT_EQ(notice->positiveButton()->text(), u"Enable"_qs);
    copy("second", "TWO"); // the notice now acts on the newest write
    QTest::mouseClick(notice->positiveButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), u"second"_qs);
    EXPECT_FALSE(notice->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&bind] { return bind.mainGetLocalOption(u"allow-terminal-clipboard-write"_qs) == u"Y"_qs; },
        kTestWaitMs));
    copy("third", "THREE"); // allowed now: straight to the clipboard
    EXPECT_TRUE(QTest::qWaitFor([clipboard] { return clipboard->text() == u"third"_qs; }, kTestWaitMs));
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(TerminalPageTest, DeclineRemembersAndLaterWritesAreRejected) {
    auto& bind = WindowContext::of(engine.get())->platformFFI().bind();
    awaitTask(bind.mainSetLocalOption(u"allow-terminal-clipboard-write"_qs, QString()));
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"untouched"_qs);
    const int id = openTerminal(u"300000106"_qs);
    auto* screen = terminalScreen(id);
    auto* page = screen->selectedPage();
    ASSERT_TRUE(opened(page));
    type(page, u"printf '\\033]52;c;aGk=\\a'"_qs);
    enter(page);
    auto* notice = screen->notice();
    ASSERT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, kTestWaitMs));
    QTest::mouseClick(notice->negativeButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&bind] { return bind.mainGetLocalOption(u"allow-terminal-clipboard-write"_qs) == u"N"_qs; },
        kTestWaitMs));
    QvLogCapture log;
    type(page, u"printf '\\033]52;c;aGk=\\a'; echo AFTER$((1))"_qs);
    enter(page);
    ASSERT_TRUE(shows(page, u"AFTER1"_qs));
    EXPECT_TRUE(log.contains(u"[QuorvaneTerminal] Rejected unauthorized OSC 52 write"_qs));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(clipboard->text(), u"untouched"_qs);
}

// With end-of-connection notes on, a tab's close button and the close of a one-tab window ask for
// the note as remote-desktop tabs do; Cancel keeps the terminal.
TEST_F(TerminalPageTest, ClosingATabOrAOneTabWindowOffersTheEndOfConnectionNote) {
    awaitTask(WindowContext::of(engine.get())->platformFFI().bind().mainSetLocalOption(u"allow-ask-for-note"_qs,
                                                                                        u"Y"_qs));
    const int id = openTerminal(u"300000110"_qs);
    auto* screen = terminalScreen(id);
    auto* page = screen->selectedPage();
    ASSERT_TRUE(opened(page));
    core.answer("session_get_audit_server_sync", "http://127.0.0.1:9/api/audit/conn/active");
    core.answer("session_get_audit_guid", "guid-1");
    core.answer("will_session_close_close_session", true);
    QWidget* top = page->window();
    const auto note = [top] { return closingNote(top); };
    const auto cancelNote = [top] { return cancelClosingNote(top); };
    detach(screen->closeTab(page->tabKey()), u"close tab: "_qs);
    ASSERT_TRUE(QTest::qWaitFor([&note] { return note() != nullptr; }, kTestWaitMs));
    ASSERT_TRUE(cancelNote());
    EXPECT_TRUE(QTest::qWaitFor([&note] { return note() == nullptr; }, kTestWaitMs));
    EXPECT_EQ(screen->tabController()->length(), 1);

    bool closes = true;
    const auto ask = [](DesktopTerminalScreen* screen, bool& closes) -> QCoro::Task<> {
        closes = co_await screen->handleWindowCloseButton();
    };
    detach(ask(screen, closes), u"close window: "_qs);
    ASSERT_TRUE(QTest::qWaitFor([&note] { return note() != nullptr; }, kTestWaitMs));
    ASSERT_TRUE(cancelNote());
    EXPECT_TRUE(QTest::qWaitFor([&closes] { return !closes; }, kTestWaitMs));
    EXPECT_EQ(screen->tabController()->length(), 1);
    EXPECT_TRUE(page->model().isOpened());
}

TEST_F(TerminalPageTest, ClosingTheWindowWhileTheTerminalOpensLeavesNothingBehind) {
    const int id = openTerminal(u"300000107"_qs);
    auto* screen = terminalScreen(id);
    QPointer<TerminalPage> page = screen->selectedPage();
    ASSERT_TRUE(page);
    // At once, while the connection and the open request are still on their way.
    awaitTask(screen->closeAllTabs());
    ASSERT_TRUE(QTest::qWaitFor([&page] { return !page; }, kTestWaitMs));
    auto& manager = TerminalConnectionManager::of(WindowContext::of(host.engine(id)));
    EXPECT_FALSE(manager.hasConnection(u"300000107"_qs));
    EXPECT_EQ(manager.getTerminalCount(u"300000107"_qs), 0);
    QTest::qWait(200); // late answers of the core find no page
}

} // namespace
