// The port-forward window of the real application module against the stand-in: rules typed into
// the page carry real loopback traffic, errors show in the page, and the window keeps its tabs.
#include "await_task.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/screen/desktop_port_forward_screen.h"
#include "desktop/widgets/desktop_tab.h"
#include "models/desktop_tab_controller.h"
#include "instance_registry.h"
#include "loopback_echo.h"
#include "models/model.h"
#include "multi_window.h"
#include "../session_window_fixture.h"
#include "test_wait.h"
#include "window_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace loopback;

// Tests build on a windowed fixture: openPortForward asks the host for a window and waits for its
// page, add fills the page's fields by object name and presses the button, and shows polls until
// the page lists the expected rules. The rules end at the fixture's own echo server, so bytes that
// come back through a local port have crossed the tunnel in both directions. Pages are found by
// peer id, because one window can hold several.
class PortForwardPageTest : public SessionWindowFixture {
protected:
    // Sends the same kind of JSON arguments the program uses to open such a window, then waits
    // until both the window and the page for this peer exist. The frame and show calls below need
    // the window, so the wait has to come first.
    int openPortForward(const QString& peer, bool isRDP = false) {
        const int id = host.createWindow(QString::fromStdString(
            Json{{"type", 4}, {"id", peer.toStdString()}, {"isRDP", isRDP}}.dump()));
        EXPECT_TRUE(QTest::qWaitFor([this, id, peer] { return host.window(id) && forwardPage(id, peer); }, kTestWaitMs));
        host.window(id)->setFrame(QRect(0, 0, 900, 600));
        host.window(id)->show();
        return id;
    }
    // Null stands for a missing engine as well as for a peer without a page here, which lets
    // callers use the result directly as a wait condition while the window is still being built.
    PortForwardPage* forwardPage(int windowId, const QString& peer) const {
        if (!host.engine(windowId)) return nullptr;
        for (auto* found : host.engine(windowId)->view()->findChildren<PortForwardPage*>())
            if (found->peerId() == peer) return found;
        return nullptr;
    }
    DesktopTabController* tabs(int windowId) const { return screen(windowId)->tabHost()->controller(); }

    static QLineEdit* field(PortForwardPage* page, const char* name) {
        return page->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Types the add row as a person does and presses "Add".
    static void add(PortForwardPage* page, const QString& local, const QString& host, const QString& remote) {
        for (const auto& [name, text] : {std::pair{"localPortField", local}, std::pair{"remoteHostField", host},
                                         std::pair{"remotePortField", remote}}) {
            auto* edit = field(page, name);
            // Without clearing, text left from an earlier attempt would stay in front of the typed
            // keys. An empty argument leaves the field blank, which is how the tests ask for the
            // default host.
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(page->findChild<QPushButton*>(u"addPortForwardButton"_qs), Qt::LeftButton);
    }
    // Visibility is asked relative to the page, so the answer does not depend on whether the
    // window itself is on screen.
    static bool promptShown(PortForwardPage* page) {
        return page->findChild<QWidget*>(u"portForwardPrompt"_qs)->isVisibleTo(page);
    }
    // Compares whole lists, so an extra rule, a missing one or a different order keeps this false
    // until the wait runs out.
    static bool shows(PortForwardPage* page, const QList<PortForwardRule>& rules) {
        return eventually([page, &rules] { return page->rules() == rules; });
    }

    EchoServer echo;
};

TEST_F(PortForwardPageTest, AddedRuleCarriesAMegabyteAndRemovingItClosesThePort) {
    const int id = openPortForward(u"400000101"_qs);
    auto* page = forwardPage(id, u"400000101"_qs);
    EXPECT_FALSE(promptShown(page)); // no rule yet
    const int local = freePort();
    // The host is left empty here, and the stored rule below must read "localhost": the page fills
    // in the default before storing.
    add(page, QString::number(local), {}, QString::number(echo.port()));
    ASSERT_TRUE(shows(page, {{local, u"localhost"_qs, echo.port()}}));
    EXPECT_TRUE(promptShown(page));
    for (const char* name : {"localPortField", "remoteHostField", "remotePortField"})
        EXPECT_TRUE(field(page, name)->text().isEmpty()) << name;
    EXPECT_TRUE(page->errorText().isEmpty());

    // 1024 * 1024 = 1048576 bytes, enough to need many reads and writes. The size is compared
    // apart from the content, so a cut-off reply reports two numbers instead of printing a
    // megabyte of text.
    const std::string data = randomBytes(1024 * 1024, 11);
    auto client = connectTo(local);
    ASSERT_TRUE(client);
    const std::string back = roundTrip(client.get(), data);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);

    // The button's object name ends in the local port, which identifies the rule: for local port
    // 5000 it would be "removePortForward_5000".
    auto* remove = page->findChild<QToolButton*>(u"removePortForward_"_qs + QString::number(local));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(shows(page, {}));
    EXPECT_FALSE(promptShown(page));
    // No wait here: by the time the rule has left the list, the port must already refuse
    // connections.
    EXPECT_FALSE(connectTo(local));
}

TEST_F(PortForwardPageTest, RulesSurviveClosingAndReopeningTheWindow) {
    const QString peer = u"400000102"_qs;
    int id = openPortForward(peer);
    auto* page = forwardPage(id, peer);
    const int local = freePort();
    add(page, QString::number(local), u"127.0.0.1"_qs, QString::number(echo.port()));
    ASSERT_TRUE(shows(page, {{local, u"127.0.0.1"_qs, echo.port()}}));

    tabs(id)->closeBy(peer); // the only tab: the window goes and its session with it
    // The host still hands out the window after its last tab is closed, so the test can watch it
    // turn invisible.
    EXPECT_TRUE(QTest::qWaitFor([this, id] { return !host.window(id)->isVisible(); }, kTestWaitMs));
    EXPECT_TRUE(eventually([local] { return !connectTo(local); }));

    // Nothing is typed after this point. The rule that shows, and the listener behind it, can come
    // only from what was kept for this peer.
    id = openPortForward(peer);
    page = forwardPage(id, peer);
    EXPECT_TRUE(shows(page, {{local, u"127.0.0.1"_qs, echo.port()}}));
    EXPECT_TRUE(promptShown(page));
    auto client = connectTo(local);
    ASSERT_TRUE(client);
    EXPECT_EQ(roundTrip(client.get(), "again"), "again");
}

TEST_F(PortForwardPageTest, AStoredRuleWhosePortAnotherProgramTookIsReportedAndTheOthersListen) {
    const QString peer = u"400000110"_qs;
    int id = openPortForward(peer);
    auto* page = forwardPage(id, peer);
    const int taken = freePort();
    const int kept = freePort();
    add(page, QString::number(taken), {}, QString::number(echo.port()));
    ASSERT_TRUE(shows(page, {{taken, u"localhost"_qs, echo.port()}}));
    add(page, QString::number(kept), {}, QString::number(echo.port()));
    ASSERT_TRUE(shows(page, {{taken, u"localhost"_qs, echo.port()}, {kept, u"localhost"_qs, echo.port()}}));
    tabs(id)->closeBy(peer);
    // The closed session has to let go of the port first, otherwise listenOn below could not bind
    // the same number.
    ASSERT_TRUE(eventually([taken] { return !connectTo(taken); }));

    int bound = 0;
    // The returned listener is held until the test ends, so the port stays occupied while the
    // window is opened again. The number really bound comes back through the second argument.
    const auto otherProgram = listenOn(taken, bound);
    ASSERT_EQ(bound, taken);
    id = openPortForward(peer);
    page = forwardPage(id, peer);
    // One label has to hold both the address and "in use"; two labels with half of the message
    // each do not count.
    const auto reported = [this, id, taken] {
        for (auto* dialog : host.engine(id)->view()->findChildren<CustomAlertDialog*>())
            for (auto* label : dialog->findChildren<QLabel*>())
                if (label->text().contains(u"127.0.0.1:%1"_qs.arg(taken)) && label->text().contains(u"in use"_qs))
                    return true;
        return false;
    };
    EXPECT_TRUE(eventually(reported));
    // The rule that could not listen stays in the list beside the working one, so a busy port does
    // not cost the user the stored rule.
    EXPECT_TRUE(shows(page, {{taken, u"localhost"_qs, echo.port()}, {kept, u"localhost"_qs, echo.port()}}));
    auto client = connectTo(kept);
    ASSERT_TRUE(client);
    EXPECT_EQ(roundTrip(client.get(), "still carried"), "still carried");
}

TEST_F(PortForwardPageTest, RefusedRulesShowTheReasonStoreNothingAndLeaveTheOthersWorking) {
    const int id = openPortForward(u"400000103"_qs);
    auto* page = forwardPage(id, u"400000103"_qs);
    const int working = freePort();
    add(page, QString::number(working), {}, QString::number(echo.port()));
    ASSERT_TRUE(shows(page, {{working, u"localhost"_qs, echo.port()}}));

    int taken = 0;
    // Asking for port 0 lets the system choose a free one, whose number arrives in taken. The
    // listener lives as long as the test, so the first row below meets an occupied port.
    const auto otherProgram = listenOn(0, taken);
    struct Row {
        QString local, host, remote, error;
    };
    // Each row breaks one rule. The second reuses the working rule's local port, the fourth has a
    // host of blanks, which is refused although an empty host means localhost, and the last is one
    // above the highest port, 65535.
    const QList<Row> rows = {
        {QString::number(taken), {}, u"80"_qs, u"Address already in use"_qs},
        {QString::number(working), {}, u"81"_qs, u"Local port %1 is already forwarded"_qs.arg(working)},
        {u"0"_qs, {}, u"80"_qs, u"The local port must be a number from 1 to 65535"_qs},
        {QString::number(freePort()), u"   "_qs, u"80"_qs, u"Enter a host name or address"_qs},
        {QString::number(freePort()), u"no such host"_qs, u"80"_qs, u"Invalid host name or address: no such host"_qs},
        {QString::number(freePort()), {}, u"65536"_qs, u"The remote port must be a number from 1 to 65535"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error.toStdString());
        add(page, row.local, row.host, row.remote);
        EXPECT_TRUE(eventually([page, &row] { return page->errorText().contains(row.error); })) << page->errorText().toStdString();
        // Compared after each refusal, so a row that was stored by mistake is reported under its
        // own trace and not at the end.
        EXPECT_EQ(page->rules(), (QList<PortForwardRule>{{working, u"localhost"_qs, echo.port()}}));
    }
    EXPECT_TRUE(field(page, "remotePortField")->text().isEmpty()); // "65536" emptied the field as it was typed
    auto client = connectTo(working);
    EXPECT_EQ(roundTrip(client.get(), "still here"), "still here");
}

TEST_F(PortForwardPageTest, RdpVariantHasOneFixedRowAndAsksForAClientEachPress) {
    const int id = openPortForward(u"400000104"_qs, true);
    auto* page = forwardPage(id, u"400000104"_qs);
    EXPECT_TRUE(promptShown(page));
    EXPECT_FALSE(page->findChild<QWidget*>(u"portForwardAddRow"_qs));
    EXPECT_TRUE(page->findChildren<QToolButton*>().isEmpty());
    // Earlier calls are dropped so that the count of 2 below belongs to the two presses alone.
    standin.clearRecordedCalls();
    auto* button = page->findChild<QPushButton*>(u"newRdpButton"_qs);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(eventually([this] { return standin.callsOf("session_new_rdp").size() == 2; }));
    EXPECT_TRUE(page->errorText().isEmpty());
    // No RDP client runs on this machine: a toast names the tunnel's local port to point one at.
    QString shown;
    EXPECT_TRUE(eventually([page, &shown] {
        for (auto* label : page->window()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(u"127.0.0.1:"_qs)) shown = label->text();
        return !shown.isEmpty();
    }));
    bool ok = false;
    EXPECT_GT(shown.section(u':', -1).toInt(&ok), 0) << shown.toStdString();
    EXPECT_TRUE(ok);
}

TEST_F(PortForwardPageTest, WindowKeepsOneTabPerPeerAndClosesWithItsLastTab) {
    const int id = openPortForward(u"400000105"_qs);
    auto* first = forwardPage(id, u"400000105"_qs);
    // Copied now, because the id is needed after the tab and its page have been closed.
    const auto sessionId = first->ffi().sessionId();
    auto* context = WindowContext::of(host.engine(id));
    EXPECT_TRUE(context->registry().findOrNull<QPointer<FFI>>(u"pf_400000105"_qs));
    // Sends the request from window 0 to the open window, the way a further peer reaches a window
    // that already exists, and waits for the call to finish.
    const auto send = [this, id](const Json& arguments) {
        awaitTask(host.invokeMethod(0, id, u"new_port_forward"_qs, QString::fromStdString(arguments.dump())));
    };
    send({{"type", 4}, {"id", "400000106"}, {"isRDP", true}});
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return forwardPage(id, u"400000106"_qs); }, kTestWaitMs));
    EXPECT_EQ(tabs(id)->state().tabs[tabs(id)->state().selected].key, u"400000106"_qs);
    EXPECT_TRUE(QTest::qWaitFor([this, id] { return host.window(id)->title().startsWith(u"400000106"_qs); }, kTestWaitMs));

    // The open peer keeps its tab, its variant and its session; the selection stays.
    send({{"type", 4}, {"id", "400000105"}, {"isRDP", true}});
    EXPECT_EQ(tabs(id)->length(), 2);
    EXPECT_EQ(forwardPage(id, u"400000105"_qs), first);
    EXPECT_FALSE(first->isRDP());
    EXPECT_EQ(tabs(id)->state().tabs[tabs(id)->state().selected].key, u"400000106"_qs);
    EXPECT_TRUE(log.contains(u"port forward 400000105 exists"_qs));

    standin.clearRecordedCalls();
    tabs(id)->closeBy(u"400000105"_qs);
    // The id is compared as text without braces, the form in which the core receives it, so that
    // closing some other session does not satisfy the wait.
    EXPECT_TRUE(eventually([this, &sessionId] {
        for (const auto& args : standin.callsOf("session_close"))
            if (args[0] == sessionId.toString(QUuid::WithoutBraces).toStdString()) return true;
        return false;
    }));
    EXPECT_FALSE(context->registry().findOrNull<QPointer<FFI>>(u"pf_400000105"_qs));
    EXPECT_TRUE(host.window(id)->isVisible());
    tabs(id)->closeBy(u"400000106"_qs);
    EXPECT_TRUE(QTest::qWaitFor([this, id] { return !host.window(id)->isVisible(); }, kTestWaitMs));
}

TEST_F(PortForwardPageTest, TheWindowsCloseButtonClosesEveryTabWithoutAQuestion) {
    const int id = openPortForward(u"400000108"_qs);
    awaitTask(host.invokeMethod(0, id, u"new_port_forward"_qs,
                                QString::fromStdString(Json{{"type", 4}, {"id", "400000109"}}.dump())));
    ASSERT_TRUE(QTest::qWaitFor([this, id] { return forwardPage(id, u"400000109"_qs); }, kTestWaitMs));
    QList<int> ports;
    for (const auto& peer : {u"400000108"_qs, u"400000109"_qs}) {
        ports << freePort();
        add(forwardPage(id, peer), QString::number(ports.back()), {}, QString::number(echo.port()));
        ASSERT_TRUE(shows(forwardPage(id, peer), {{ports.back(), u"localhost"_qs, echo.port()}}));
    }
    EXPECT_FALSE(host.window(id)->close()); // the window goes once its tabs are cleared
    EXPECT_TRUE(QTest::qWaitFor([this, id] { return !host.window(id)->isVisible(); }, kTestWaitMs));
    EXPECT_EQ(tabs(id)->length(), 0);
    EXPECT_TRUE(host.engine(id)->view()->findChildren<CustomAlertDialog*>().isEmpty());
    for (const int port : ports)
        EXPECT_TRUE(eventually([port] { return !connectTo(port); })) << port;
}

TEST_F(PortForwardPageTest, PageClosedWhileItsRuleIsOnItsWayIsLeftAlone) {
    const int id = openPortForward(u"400000107"_qs);
    auto* page = forwardPage(id, u"400000107"_qs);
    const int local = freePort();
    // Fills the fields directly and calls addRule itself instead of pressing the button, since the
    // test needs to hold the pending task. The order matters: start the task, close the tab,
    // delete the page, and only then wait for the answer.
    for (const auto& [name, text] : {std::pair{"localPortField", QString::number(local)},
                                     std::pair{"remotePortField", QString::number(echo.port())}})
        field(page, name)->setText(text);
    auto pending = page->addRule();
    tabs(id)->closeBy(u"400000107"_qs);
    delete page; // gone before the core answers
    awaitTask(std::move(pending));
    EXPECT_TRUE(eventually([local] { return !connectTo(local); })); // the session closed with its page
}

} // namespace
