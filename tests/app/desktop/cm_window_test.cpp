// The connection manager's window with the stand-in's simulated clients: panels, click guard,
// chat, transfer log, audio input and closing.
#include "desktop/pages/desktop_server_page.h"

#include "await_task.h"
#include "common/my_theme.h"
#include "common/widgets/audio_input.h"
#include "common/widgets/chat_bubble_text.h"
#include "common/widgets/chat_input.h"
#include "common/widgets/chat_page.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/remote_block.h"
#include "desktop/cm_window.h"
#include "desktop/pages/cm_click_guard.h"
#include "desktop/pages/cm_client_pages.h"
#include "desktop/pages/cm_client_panel.h"
#include "desktop/pages/cm_file_transfer_log_page.h"
#include "generated_bridge.h"
#include "detach.h"
#include "engine.h"
#include "cm_page_fixture.h"
#include "models/chat_model.h"
#include "models/client.h"
#include "models/cm_file_model.h"
#include "models/model.h"
#include "models/server_model.h"
#include "test_wait.h"
#include "utils/text_formats.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// A chat message as its bubble shows it.
QString chatText(const QString& text) {
    return displayPeerText(text, true);
}

class CmWindowTest : public CmPageTest {
protected:
    int addClient(Json client) {
        const int id = standin.addClient(client);
        EXPECT_TRUE(eventually([this, id] { return panel(id) != nullptr; }));
        return id;
    }

    CmClientPanel* builtPanel(int id) const {
        for (auto* found : page->connectionManager()->clientPages()->builtPanels())
            if (found->client()->id == id) return found;
        return nullptr;
    }

    // The client's panel; only the clients shown lately have one, so a listed client's tab is
    // selected first, as a user would. None for a client that is not listed.
    CmClientPanel* panel(int id) const {
        if (auto* found = builtPanel(id)) return found;
        const auto& clients = ffi->serverModel().clients();
        if (std::none_of(clients.begin(), clients.end(), [id](const auto& client) { return client->id == id; }))
            return nullptr;
        ffi->serverModel().jumpTo(id);
        eventually([this, id] { return builtPanel(id) != nullptr; });
        return builtPanel(id);
    }

    static QStringList buttons(CmClientPanel* panel) {
        QStringList labels;
        for (auto* button : panel->findChildren<QPushButton*>(u"cmButton"_qs))
            labels << button->property("label").toString();
        return labels;
    }

    static QStringList tiles(CmClientPanel* panel) {
        QStringList names;
        for (auto* tile : panel->findChildren<QToolButton*>())
            if (tile->objectName().startsWith(u"perm_")) names << tile->objectName().mid(5);
        return names;
    }

    // Clicks the button once the tab host shows it.
    static void press(CmClientPanel* panel, const QString& label) {
        QPushButton* found = nullptr;
        ASSERT_TRUE(eventually([panel, &label, &found] {
            for (auto* button : panel->findChildren<QPushButton*>(u"cmButton"_qs))
                if (button->property("label").toString() == label && button->isVisible()) found = button;
            return found != nullptr;
        })) << label.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
    }
};

TEST_F(CmWindowTest, TheWindowSplitsItsWidthBetweenCardAndSidePage) {
    struct Case {
        int window, card, side;
    };
    for (const auto& c : std::vector<Case>{{298, 298, 0}, {300, 300, 0}, {698, 298, 400}, {700, 300, 400},
                                           {600, 300, 300}, {240, 300, 0}}) {
        SCOPED_TRACE(c.window);
        const auto widths = cmPageWidths(c.window);
        EXPECT_EQ(widths.card, c.card);
        EXPECT_EQ(widths.side, c.side);
    }
}

TEST_F(CmWindowTest, AClientIsAcceptedChattedWithGivenPermissionsAndDisconnected) {
    auto& server = startCm();
    EXPECT_TRUE(server.connectionManager()->isWaiting());
    const int alice =
        addClient({{"name", "<b>Alice</b>"}, {"peer_id", "100000021"}, {"authorized", false}, {"keyboard", true}});
    auto* card = panel(alice);
    EXPECT_FALSE(server.connectionManager()->isWaiting());
    EXPECT_EQ(card->findChild<QLabel*>(u"cmClientName"_qs)->text(), displayPeerText(u"<b>Alice</b>"_qs));
    EXPECT_EQ(card->findChild<QLabel*>(u"cmClientName"_qs)->textFormat(), Qt::PlainText);
    EXPECT_EQ(buttons(card), (QStringList{u"Accept"_qs, u"Cancel"_qs}));

    press(card, u"Accept"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_login_res").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_login_res"), Json::array({Json::array({alice, true})}));
    ASSERT_TRUE(eventually([card] { return buttons(card) == QStringList{u"Disconnect"_qs}; }));

    // Peer text arrives as plain text; the reply leaves through the core.
    ASSERT_EQ(standin.injectEvent("cm", {{"name", "chat_server_mode"}, {"id", std::to_string(alice)},
                                          {"text", "<i>can you see me?</i>"}}),
              1);
    auto* chat = server.connectionManager()->chatPage();
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts() == QStringList{chatText(u"<i>can you see me?</i>"_qs)}; }));
    for (auto* text : chat->findChildren<ChatBubbleText*>()) EXPECT_EQ(text->toPlainText(), text->text());
    EXPECT_FALSE(chat->isReadOnly());
    QTest::keyClicks(chat->input(), u"yes"_qs);
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_send_chat").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_send_chat"), Json::array({Json::array({alice, "yes"})}));
    EXPECT_TRUE(eventually([chat] {
        return chat->shownTexts().mid(0, 2) == QStringList{chatText(u"<i>can you see me?</i>"_qs), chatText(u"yes"_qs)};
    }));
    EXPECT_TRUE(chat->input()->text().isEmpty());
    // The peer's bubble is blue-grey, this side's the accent blue.
    QStringList fills;
    for (auto* bubble : chat->findChildren<QFrame*>(u"chatBubble"_qs))
        fills << bubble->grab().toImage().pixelColor(4, bubble->height() / 2).name();
    EXPECT_EQ(fills, (QStringList{u"#5b7083"_qs, u"#0071ff"_qs}));

    // A toggle reaches the core. (A reload of the client list may rebuild the panel: it is looked up
    // each time.)
    const auto flag = [this, alice](bool Client::*member) { return (*panel(alice)->client()).*member; };
    QTest::mouseClick(panel(alice)->findChild<QToolButton*>(u"perm_keyboard"_qs), Qt::LeftButton);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_switch_permission").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_switch_permission"), Json::array({Json::array({alice, "keyboard", false})}));
    EXPECT_TRUE(eventually([&flag] { return !flag(&Client::keyboard); }));

    // A voice call is answered, then hung up.
    auto calling = panel(alice)->client()->toJson();
    calling["incoming_voice_call"] = true;
    standin.injectEvent("cm", {{"name", "update_voice_call_state"}, {"client", calling.dump()}});
    press(panel(alice), u"Accept"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_handle_incoming_voice_call").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_handle_incoming_voice_call"), Json::array({Json::array({alice, true})}));
    press(panel(alice), u"Stop voice call"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_close_voice_call").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_close_voice_call"), Json::array({Json::array({alice})}));
    EXPECT_TRUE(eventually([this, alice] { return buttons(panel(alice)) == QStringList{u"Disconnect"_qs}; }));

    // Ending the last connection closes the window, which disconnects whoever is left.
    press(panel(alice), u"Disconnect"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_close_connection").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_close_connection").front(), Json::array({alice}));
    EXPECT_TRUE(eventually([this] { return !mainWidget.isVisible(); }));
}

TEST_F(CmWindowTest, APermissionTheCoreRefusesGoesBack) {
    openWindow(u"cm"_qs);
    auto client = std::make_shared<Client>();
    client->id = standin.addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    CmClientPanel card(context, &ffi->serverModel(), client);
    standin.failNext("cm_switch_permission", "refused");
    card.switchPermission(u"clipboard"_qs);
    EXPECT_TRUE(client->clipboard); // shown at once
    ASSERT_TRUE(eventually([this] { return log.contains(u"cm_switch_permission: "_qs); }));
    EXPECT_FALSE(client->clipboard);
    EXPECT_FALSE(card.findChild<QToolButton*>(u"perm_clipboard"_qs)->property("on").toBool());
    card.switchPermission(u"audio"_qs);
    ASSERT_TRUE(eventually([this] { return standin.callsOf("cm_switch_permission").size() == 2; }));
    QTest::qWait(50);
    EXPECT_TRUE(client->audio);
}

TEST_F(CmWindowTest, AClickIsRefusedWithin120msOfTheRemoteClickAndAcceptedAfter) {
    startCm();
    const qint64 now = 1'800'000'000'000;
    struct Case {
        double remoteClick;
        bool runs;
    };
    for (const auto& c : std::vector<Case>{{double(now - 120), false}, {double(now - 121), true}}) {
        SCOPED_TRACE(c.remoteClick);
        standin.answer("cm_get_click_time", c.remoteClick);
        bool ran = false;
        awaitTask(checkClickTime(context, 7, [&ran] { ran = true; }, [now] { return now; }));
        EXPECT_EQ(ran, c.runs);
    }
    EXPECT_EQ(standin.callsOf("cm_check_click_time"), Json::array({Json::array({7}), Json::array({7})}));

    // With remote modification allowed the click acts at once, with no question to the core.
    awaitTask(context->core().mainSetLocalOption(u"allow-remote-cm-modification"_qs, u"Y"_qs));
    standin.clearRecordedCalls();
    bool ran = false;
    const auto task = checkClickTime(context, 7, [&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(standin.callsOf("cm_check_click_time").empty());
}

TEST_F(CmWindowTest, ARemoteClickOnAPanelIsDropped) {
    auto& server = startCm();
    Q_UNUSED(server)
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}});
    // The core's last injected click is this one: its time is never more than 120 ms before the
    // click's, however long the test takes to get there.
    standin.answer("cm_get_click_time", double(QDateTime::currentMSecsSinceEpoch() + 3'600'000));
    press(panel(alice), u"Accept"_qs);
    ASSERT_TRUE(eventually([this] { return standin.callsOf("cm_check_click_time").size() == 1; }));
    QTest::qWait(int(3 * kCmClickGuard.count())); // past the guard's wait
    EXPECT_TRUE(standin.callsOf("cm_login_res").empty());
}

TEST_F(CmWindowTest, EachKindOfClientGetsItsBoardAndButtons) {
    startCm();
    struct Case {
        Json client;
        QStringList tiles;
        QStringList buttons;
        bool sideButton;
    };
    const QStringList all{u"keyboard"_qs, u"clipboard"_qs, u"audio"_qs,       u"file"_qs,
                          u"restart"_qs,  u"recording"_qs, u"block_input"_qs, u"privacy_mode"_qs};
    const std::vector<Case> cases{
        {{{"name", "Cam"}, {"peer_id", "1"}, {"is_view_camera", true}},
         {u"audio"_qs, u"recording"_qs},
         {u"Disconnect"_qs},
         true},
        {{{"name", "Files"}, {"peer_id", "2"}, {"is_file_transfer", true}}, {}, {u"Disconnect"_qs}, true},
        {{{"name", "Shell"}, {"peer_id", "3"}, {"is_terminal", true}}, {}, {u"Disconnect"_qs}, false},
        {{{"name", "Desk"}, {"peer_id", "4"}, {"in_voice_call", true}, {"from_switch", true}},
         all,
         {u"Audio input"_qs, u"Stop voice call"_qs, u"Switch Sides"_qs, u"Disconnect"_qs},
         true},
        {{{"name", "Caller"}, {"peer_id", "5"}, {"incoming_voice_call", true}},
         all,
         {u"Accept"_qs, u"Dismiss"_qs, u"Disconnect"_qs},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client.dump());
        auto client = c.client;
        client["authorized"] = true;
        auto* card = panel(addClient(client));
        ASSERT_TRUE(card);
        if (!c.tiles.isEmpty() && c.tiles.size() == all.size() &&
            context->core().mainSupportedPrivacyModeImpls() == u"[]") {
            EXPECT_EQ(tiles(card), all.mid(0, 7));
        } else {
            EXPECT_EQ(tiles(card), c.tiles);
        }
        EXPECT_EQ(buttons(card), c.buttons);
        EXPECT_EQ(!card->findChild<QToolButton*>(u"cmSidePageButton"_qs)->isHidden(), c.sideButton);
    }

    // A client that disconnects, answered or not, is left with "Close" (accepting a client that
    // has gone would do nothing); the unanswered one has no board.
    const int waiting = addClient({{"name", "W"}, {"peer_id", "6"}, {"authorized", false}});
    const int gone = addClient({{"name", "G"}, {"peer_id", "7"}, {"authorized", true}});
    standin.removeClient(waiting, false);
    standin.removeClient(gone, false);
    ASSERT_TRUE(eventually([this, gone] { return buttons(panel(gone)) == QStringList{u"Close"_qs}; }));
    ASSERT_TRUE(eventually([this, waiting] { return tiles(panel(waiting)).isEmpty(); }));
    EXPECT_EQ(buttons(panel(waiting)), (QStringList{u"Close"_qs}));
}

// The status line of a card is never cut off at the window's 300 px: waiting for an answer, and
// disconnected with its connected time.
TEST_F(CmWindowTest, TheStatusLineIsShownWhole) {
    startCm();
    const auto shownWhole = [](CmClientPanel* card) {
        auto* status = card->findChild<QLabel*>(u"cmStatus"_qs);
        if (!status || !status->isVisible() || status->text().isEmpty()) return false;
        const QRect needed = status->fontMetrics().boundingRect(QRect(0, 0, status->width(), 1000),
                                                                Qt::TextWordWrap, status->text());
        const QRect inCard(status->mapTo(card, QPoint(0, 0)), status->size());
        return needed.width() <= status->width() && needed.height() <= status->height() &&
               card->rect().contains(inCard);
    };
    const int waiting = addClient({{"name", "Waiting"}, {"peer_id", "8"}, {"authorized", false}});
    EXPECT_TRUE(eventually([&] { return shownWhole(panel(waiting)); })) << "waiting";

    // Added before the other tab goes: the window closes, and ends every connection, with its last tab.
    const int gone = addClient({{"name", "Gone"}, {"peer_id", "9"}, {"authorized", true}});
    standin.removeClient(waiting, true);
    standin.removeClient(gone, false);
    EXPECT_TRUE(eventually([&] {
        auto* card = panel(gone);
        return card && card->findChild<QLabel*>(u"cmStatus"_qs)->text().startsWith(u"Disconnected") &&
               shownWhole(card);
    })) << "disconnected";
}

TEST_F(CmWindowTest, TheChatOfAGoneClientStaysReadableWithoutInput) {
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    ASSERT_EQ(standin.injectEvent("cm", {{"name", "chat_server_mode"}, {"id", std::to_string(alice)},
                                          {"text", "bye"}}),
              1);
    auto* chat = server.connectionManager()->chatPage();
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts() == QStringList{chatText(u"bye"_qs)}; }));
    standin.removeClient(alice, false);
    ASSERT_TRUE(eventually([chat] { return chat->isReadOnly(); }));
    EXPECT_TRUE(chat->input()->parentWidget()->isHidden());
    EXPECT_EQ(chat->shownTexts(), QStringList{chatText(u"bye"_qs)});
}

TEST_F(CmWindowTest, TheTabsAndTheTransferLogFollowTheTheme) {
    auto& server = startCm();
    addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true}, {"is_file_transfer", true}});
    FileTransferLogPage logPage(context, &ffi->cmFileModel());
    // The text colour of each shown tab label, as it is painted.
    const auto labelColours = [&server] {
        QStringList colours;
        for (auto* label : server.findChildren<QLabel*>(u"tabLabel"_qs))
            if (label->isVisible()) colours << label->palette().color(QPalette::WindowText).name();
        return colours;
    };
    const auto cardSheet = [&logPage] { return logPage.findChild<QFrame*>(u"cmLogCard"_qs)->styleSheet(); };
    struct Case {
        ThemeMode mode;
        Brightness brightness;
    };
    for (const auto& c : std::vector<Case>{{ThemeMode::dark, Brightness::dark}, {ThemeMode::light, Brightness::light}}) {
        SCOPED_TRACE(int(c.mode));
        context->themeMode().set(c.mode);
        const auto& theme = MyTheme::theme(c.brightness);
        // The newest tab is selected; the other one shows the unselected colour.
        ASSERT_TRUE(eventually([&labelColours, &theme] {
            return labelColours() ==
                   QStringList{theme.tabbar.unselectedTabText.name(), theme.tabbar.selectedTabText.name()};
        })) << labelColours().join(u" | "_qs).toStdString();
        EXPECT_TRUE(cardSheet().contains(theme.card.name(QColor::HexArgb))) << cardSheet().toStdString();
    }
}

TEST_F(CmWindowTest, TheTransferLogPageShowsWhatEachRowHas) {
    startCm();
    auto& model = ffi->cmFileModel();
    model.updateCurrentClientId(5);
    FileTransferLogPage logPage(context, &model);
    ASSERT_TRUE(eventually([&logPage] { return logPage.findChild<QLabel*>(u"cmLogEmpty"_qs) != nullptr; }));

    const auto transfer = [&model](int id, std::int64_t finished, std::int64_t total, Json extra) {
        Json record{{"connId", 5},          {"id", id},          {"dataSource", "/file" + std::to_string(id)},
                    {"totalSize", total},   {"finishedSize", finished}};
        if (extra.is_object()) record.update(extra);
        model.onFileTransferLog(Json{{"transfer", record.dump()}});
    };
    transfer(1, 150, 300, {{"isRemote", true}});
    ASSERT_TRUE(eventually([&logPage] { return logPage.findChild<QProgressBar*>() != nullptr; }));
    transfer(1, 0, 300, {{"isRemote", true}}); // still in progress, at 0 %
    transfer(2, 0, 300, {{"cancel", true}});   // skipped
    model.onFileTransferLog(Json{{"create_dir", Json{{"connId", 5}, {"id", 3}, {"path", "/new"}}.dump()}});
    ASSERT_TRUE(eventually([&logPage] { return logPage.findChildren<QFrame*>(u"cmLogCard"_qs).size() == 3; }));
    const auto cards = logPage.findChildren<QFrame*>(u"cmLogCard"_qs);
    const auto texts = [](QWidget* card, const QString& name) {
        QStringList found;
        for (auto* label : card->findChildren<QLabel*>(name)) found << label->text();
        return found;
    };
    // In progress: size, speed and progress, no state.
    EXPECT_EQ(texts(cards[0], u"cmLogActionLabel"_qs), QStringList{u"Send"_qs});
    EXPECT_EQ(texts(cards[0], u"cmLogTotal"_qs), QStringList{u"Total 300 B"_qs});
    EXPECT_EQ(texts(cards[0], u"cmLogSpeed"_qs).size(), 1);
    EXPECT_TRUE(texts(cards[0], u"cmLogState"_qs).isEmpty());
    ASSERT_NE(cards[0]->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(cards[0]->findChild<QProgressBar*>()->format(), u"0%"_qs);
    // Skipped: the state, no speed or progress.
    EXPECT_EQ(texts(cards[1], u"cmLogActionLabel"_qs), QStringList{u"Receive"_qs});
    EXPECT_EQ(texts(cards[1], u"cmLogState"_qs), QStringList{u"Skipped"_qs});
    EXPECT_TRUE(texts(cards[1], u"cmLogSpeed"_qs).isEmpty());
    EXPECT_EQ(cards[1]->findChild<QProgressBar*>(), nullptr);
    // No size: name and action only.
    EXPECT_EQ(texts(cards[2], u"cmLogName"_qs), QStringList{displayPeerText(u"/new"_qs)});
    EXPECT_EQ(texts(cards[2], u"cmLogActionLabel"_qs), QStringList{u"Create Folder"_qs});
    EXPECT_TRUE(texts(cards[2], u"cmLogTotal"_qs).isEmpty());
    EXPECT_TRUE(texts(cards[2], u"cmLogState"_qs).isEmpty());
    // Every action shows its picture above the label.
    for (auto* card : cards) {
        auto* icon = card->findChild<QLabel*>(u"cmLogActionIcon"_qs);
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
    }
}

TEST_F(CmWindowTest, TheAudioInputChooserListsAndStoresDevices) {
    openWindow(u"cm"_qs);
    auto info = awaitTask(AudioInput::getDevicesInfo(context, true, true));
    EXPECT_EQ(info.devices, (QStringList{u"System Sound"_qs, u"Microphone (Stand-in Audio)"_qs}));
    EXPECT_EQ(info.current, u"System Sound"_qs);
    awaitTask(AudioInput::setDevice(context, u"Microphone (Stand-in Audio)"_qs, true, true));
    EXPECT_EQ(awaitTask(AudioInput::getValue(context, true, true)), u"Microphone (Stand-in Audio)"_qs);
    awaitTask(AudioInput::setDevice(context, u"System Sound"_qs, true, true)); // the default is stored as ""
    EXPECT_EQ(awaitTask(AudioInput::getAudioInput(context, true, true)), QString());
    EXPECT_EQ(awaitTask(AudioInput::getAudioInput(context, false, true)), QString()); // the other store

    // Without system-sound capture an empty store matches no device; without devices nothing shows.
    standin.setFlag("main_audio_support_loopback", false);
    info = awaitTask(AudioInput::getDevicesInfo(context, true, true));
    EXPECT_EQ(info.devices, QStringList{u"Microphone (Stand-in Audio)"_qs});
    EXPECT_EQ(info.current, QString());
    standin.setFlag("main_get_sound_inputs", Json::array());
    int built = 0;
    AudioInput element(context, [&built](const QStringList&, const QString&, auto) {
        ++built;
        return new QWidget;
    }, false, false);
    QTest::qWait(100);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(element.content(), nullptr);
}

// The remote controller types on this computer's keyboard as well as it moves its mouse: no control
// of a client's card takes the focus or a key, however it is reached, before or after a redraw.
TEST_F(CmWindowTest, TheCardTakesNoFocusAndNoKeys) {
    startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}});
    auto* card = panel(alice);
    const auto focusable = [this, alice] {
        QStringList found;
        for (auto* widget : panel(alice)->findChildren<QWidget*>())
            if (widget->focusPolicy() != Qt::NoFocus)
                found << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
        return found;
    };
    // A card built just now joins the block by the time its controls are polished, before they show.
    EXPECT_TRUE(eventually([&focusable] { return focusable().isEmpty(); })) << focusable().join(u", "_qs).toStdString();

    page->activateWindow();
    for (int i = 0; i < 12; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : page, Qt::Key_Tab);
        EXPECT_FALSE(card->isAncestorOf(QApplication::focusWidget()));
    }
    // Focus given in code, then the keys that press a button or a tile: nothing acts.
    QPushButton* accept = nullptr;
    for (auto* button : card->findChildren<QPushButton*>(u"cmButton"_qs))
        if (button->property("label") == u"Accept"_qs) accept = button;
    ASSERT_TRUE(accept);
    auto* tile = card->findChild<QToolButton*>(u"perm_keyboard"_qs);
    ASSERT_TRUE(tile);
    for (QWidget* control : {static_cast<QWidget*>(accept), static_cast<QWidget*>(tile)}) {
        control->setFocus();
        for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(control, key);
    }
    QTest::qWait(int(3 * kCmClickGuard.count())); // past the guard's wait
    EXPECT_TRUE(standin.callsOf("cm_login_res").empty());
    EXPECT_TRUE(standin.callsOf("cm_switch_permission").empty());
    EXPECT_TRUE(standin.callsOf("cm_check_click_time").empty());

    // The controls of a redrawn card are kept out as well.
    press(card, u"Accept"_qs);
    ASSERT_TRUE(eventually([card] { return buttons(card) == QStringList{u"Disconnect"_qs}; }));
    EXPECT_TRUE(eventually([&focusable] { return focusable().isEmpty(); })) << focusable().join(u", "_qs).toStdString();

    // Allowed to be operated remotely, the card's controls take the focus again.
    awaitTask(context->core().mainSetLocalOption(u"allow-remote-cm-modification"_qs, u"Y"_qs));
    page->resize(kCmWindowSize + QSize(0, 1));
    EXPECT_TRUE(eventually([&focusable] { return !focusable().isEmpty(); }));
}

// Entering with a mouse the remote controller just moved blocks the card and dims the side page;
// leaving lifts both. A local mouse (the last remote move long ago) blocks nothing.
TEST_F(CmWindowTest, TheRemoteMouseIsBlockedOverTheCardAndTheSidePage) {
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    page->resize(kCmWindowSizeWithSidePage);
    awaitTask(ffi->chatModel().toggleCMChatPage(MessageKey{u"100000021"_qs, alice}));
    auto* manager = server.connectionManager();
    ASSERT_TRUE(eventually([manager] { return manager->sidePageBlock()->isVisible(); }));
    const auto enter = [](QWidget* widget) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    };
    const auto leave = [](QWidget* widget) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    };
    auto* mask = manager->sidePageBlock()->findChild<QWidget*>(u"remoteBlockMask"_qs);
    ASSERT_TRUE(mask);

    standin.answer("main_get_mouse_time", double(QDateTime::currentMSecsSinceEpoch() - 60'000));
    enter(manager->cardBlock());
    ASSERT_TRUE(eventually([this] { return standin.callsOf("main_check_mouse_time").size() == 1; }));
    QTest::qWait(int(3 * kCmClickGuard.count()));
    EXPECT_FALSE(manager->cardBlock()->isBlocked());

    standin.answer("main_get_mouse_time", double(QDateTime::currentMSecsSinceEpoch() + 3'600'000));
    enter(manager->cardBlock());
    enter(manager->sidePageBlock());
    ASSERT_TRUE(eventually([manager] { return manager->cardBlock()->isBlocked(); }));
    ASSERT_TRUE(eventually([manager] { return manager->sidePageBlock()->isBlocked(); }));
    EXPECT_TRUE(mask->isVisible());
    EXPECT_TRUE(manager->cardBlock()->findChild<QWidget*>(u"remoteBlockMask"_qs) == nullptr); // the card is not dimmed
    // Its input goes to the layer over it.
    auto* absorber = manager->cardBlock()->findChild<QWidget*>(u"inputAbsorber"_qs);
    ASSERT_TRUE(absorber);
    EXPECT_TRUE(absorber->isVisible());
    EXPECT_EQ(absorber->geometry(), absorber->parentWidget()->rect());

    leave(manager->cardBlock());
    leave(manager->sidePageBlock());
    EXPECT_FALSE(manager->cardBlock()->isBlocked());
    EXPECT_FALSE(mask->isVisible());

    // With remote modification allowed the core is not even asked.
    awaitTask(context->core().mainSetLocalOption(u"allow-remote-cm-modification"_qs, u"Y"_qs));
    standin.clearRecordedCalls();
    enter(manager->cardBlock());
    QTest::qWait(int(3 * kCmClickGuard.count()));
    EXPECT_FALSE(manager->cardBlock()->isBlocked());
    EXPECT_TRUE(standin.callsOf("main_check_mouse_time").empty());
}

// A peer's name, ID and chat are shown as plain text wherever they appear, isolated from the text
// around them, with their control characters visible; the tab's tooltip is the connection id.
TEST_F(CmWindowTest, PeerTextIsPlainAndIsolatedEverywhere) {
    auto& server = startCm();
    const QString hostile = u"<b>x</b><img src=\"file:///etc/hostname\">\u202Eevil"_qs;
    const int id = addClient({{"name", hostile.toStdString()},
                              {"peer_id", "1<i>2</i>\u202E3"},
                              {"authorized", true},
                              {"port_forward", "<u>host</u>:22"}});
    ASSERT_EQ(standin.injectEvent("cm", {{"name", "chat_server_mode"}, {"id", std::to_string(id)},
                                          {"text", hostile.toStdString()}}),
              1);
    auto* chat = server.connectionManager()->chatPage();
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts().size() == 1; }));

    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets << page;
    int peerLabels = 0;
    for (auto* widget : widgets) {
        SCOPED_TRACE(QString::fromLatin1(widget->metaObject()->className()).toStdString() + " " +
                     widget->objectName().toStdString());
        // A tooltip is rich text when it looks like markup.
        EXPECT_FALSE(widget->toolTip().contains(u"<img"_qs)) << widget->toolTip().toStdString();
        EXPECT_FALSE(widget->toolTip().contains(QChar(0x202E)));
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (text.contains(u"<b>x</b>"_qs) || text.contains(u"<i>2</i>"_qs) || text.contains(u"<u>host"_qs)) {
                ++peerLabels;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
            }
        } else if (auto* message = qobject_cast<ChatBubbleText*>(widget)) {
            text = message->text();
            ++peerLabels;
            EXPECT_EQ(message->toPlainText(), text); // shown as it came, tags and all
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        }
        EXPECT_FALSE(text.contains(QChar(0x202E))) << text.toStdString();
    }
    // Name (card and tab), ID, port forward and the chat line.
    EXPECT_GE(peerLabels, 5);
    EXPECT_EQ(panel(id)->findChild<QLabel*>(u"cmClientName"_qs)->text(), displayPeerText(hostile));

    QWidget* tab = nullptr;
    for (auto* item : page->findChildren<QWidget*>(u"tab"_qs))
        if (item->property("tabKey") == QString::number(id)) tab = item;
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->toolTip(), QString::number(id));
}

// A message adds its own bubble and leaves the shown ones alone; what a conversation keeps is
// bounded and a cut is marked.
TEST_F(CmWindowTest, AChatMessageAddsOneBubbleAndLongChatsAreCut) {
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    auto* chat = server.connectionManager()->chatPage();
    const auto receive = [this, alice](const QString& text) { awaitTask(ffi->chatModel().receive(alice, text)); };
    // A bubble may be built on a later turn when this one's slice is spent (a loaded machine).
    receive(u"first"_qs);
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts() == QStringList{chatText(u"first"_qs)}; }));
    const QPointer<QWidget> firstBubble = chat->findChild<QWidget*>(u"chatBubble"_qs);
    receive(u"second"_qs);
    ASSERT_TRUE(eventually([chat] {
        return chat->shownTexts() == QStringList{chatText(u"first"_qs), chatText(u"second"_qs)};
    }));
    EXPECT_TRUE(firstBubble);
    EXPECT_TRUE(chat->findChildren<QWidget*>(u"chatBubble"_qs).contains(firstBubble.data()));
    EXPECT_TRUE(chat->findChildren<QLabel*>(u"chatTruncated"_qs).isEmpty());

    // A message over the length limit is cut there, and marked; its bubble shows the start of it
    // and its menu copies all that was kept.
    receive(QString(kMaxChatTextLength + 5'000, u'w'));
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts().size() == 3; }));
    EXPECT_EQ(chat->shownTexts().last(), chatText(QString(kMaxShownChatTextLength, u'w')));
    EXPECT_EQ(chat->findChildren<QLabel*>(u"chatTruncated"_qs).size(), 1);
    auto* copy = chat->findChild<QAction*>(u"chatCopyWhole"_qs);
    ASSERT_TRUE(copy);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(kMaxChatTextLength, u'w'));
    EXPECT_FALSE(chat->historyMark()->isVisibleTo(chat));

    // Past the kept history the oldest lines go, and the list says so.
    for (int i = 0; i < kMaxKeptChatLines; ++i) receive(u"line %1"_qs.arg(i));
    // A burst like this one is built a few bubbles per turn.
    ASSERT_TRUE(eventually([chat] { return chat->shownTexts().size() == kMaxKeptChatLines; }));
    const auto shown = chat->shownTexts();
    ASSERT_EQ(shown.size(), kMaxKeptChatLines);
    EXPECT_EQ(shown.first(), chatText(u"line 0"_qs));
    EXPECT_EQ(shown.last(), chatText(u"line %1"_qs.arg(kMaxKeptChatLines - 1)));
    EXPECT_FALSE(firstBubble);
    EXPECT_TRUE(chat->historyMark()->isVisibleTo(chat));
    const auto* body = ffi->chatModel().conversation(ffi->chatModel().currentKey());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->messages.size(), kMaxKeptChatLines);
    EXPECT_EQ(body->dropped, 3);
}

// A client's event redraws its own page only; the other clients' pages and tabs stay as they are.
TEST_F(CmWindowTest, AClientEventRedrawsOnlyItsOwnPage) {
    startCm();
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << addClient({{"name", "Client " + std::to_string(i)}, {"peer_id", std::to_string(100 + i)},
                          {"authorized", true}});
    const auto controls = [this](int id) { return panel(id)->findChild<QWidget*>(u"cmControls"_qs); };
    const auto tabOf = [this](int id) -> QWidget* {
        for (auto* item : page->findChildren<QWidget*>(u"tab"_qs))
            if (item->property("tabKey") == QString::number(id) && item->isVisibleTo(page)) return item;
        return nullptr;
    };
    ASSERT_TRUE(eventually([&] { return tabOf(ids[0]) && tabOf(ids[3]); }));
    const QPointer<QWidget> before0 = controls(ids[0]), before1 = controls(ids[1]), tab0 = tabOf(ids[0]);

    auto calling = panel(ids[1])->client()->toJson();
    calling["incoming_voice_call"] = true;
    standin.injectEvent("cm", {{"name", "update_voice_call_state"}, {"client", calling.dump()}});
    ASSERT_TRUE(eventually([&] { return buttons(panel(ids[1])).contains(u"Dismiss"_qs); }));
    EXPECT_TRUE(before0);
    EXPECT_EQ(controls(ids[0]), before0.data());
    EXPECT_FALSE(before1); // redrawn

    // A new client's tab leaves the tabs away from the selection as they are.
    addClient({{"name", "Client 4"}, {"peer_id", "104"}, {"authorized", true}});
    QTest::qWait(50);
    EXPECT_TRUE(tab0);
    EXPECT_EQ(tabOf(ids[0]), tab0.data());
}

// The waiting view's title row drags the window: by hand here, where the window system takes no move.
TEST_F(CmWindowTest, TheWaitingWindowIsDraggedByItsTitleRow) {
    startCm();
    ASSERT_TRUE(page->connectionManager()->isWaiting());
    auto* bar = page->findChild<QWidget*>(u"cmTitleBar"_qs);
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(page->findChild<QWidget*>(u"cmAppIcon"_qs)->width(), 30);
    const QRect before = manager->frame();
    const QPoint at(bar->width() / 2, bar->height() / 2);
    const auto send = [bar](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(local), QPointF(bar->mapToGlobal(local)), button, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(1, 0), Qt::NoButton, Qt::LeftButton); // below the drag distance
    EXPECT_EQ(manager->frame(), before);
    send(QEvent::MouseMove, at + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(60, 30), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPoint(60, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(manager->frame(), before.translated(60, 30));
    send(QEvent::MouseMove, at + QPoint(90, 90), Qt::NoButton, Qt::NoButton); // released: nothing moves
    EXPECT_EQ(manager->frame(), before.translated(60, 30));
}

// Thousands of clients, as a burst of the core's events: one tab item each, none styled on its own,
// and a client that goes takes only its own item with it.
TEST_F(CmWindowTest, ThousandsOfClientsComeAndGoItemByItem) {
    startCm();
    constexpr int kClients = 2000;
    std::vector<int> ids;
    for (int i = 0; i < kClients; ++i)
        ids.push_back(standin.addClient(
            {{"name", "Client " + std::to_string(i)}, {"peer_id", std::to_string(200000000 + i)}, {"authorized", true}}));
    const auto items = [this] {
        QHash<QString, QWidget*> byKey;
        for (auto* item : page->findChildren<QWidget*>(u"tab"_qs))
            if (item->isVisibleTo(page)) byKey.insert(item->property("tabKey").toString(), item);
        return byKey;
    };
    // The strip is walked only once the model holds every client: a walk of thousands of widgets at
    // each turn of the wait would take the UI thread from the items it waits for.
    ASSERT_TRUE(QTest::qWaitFor([this] { return ffi->serverModel().clients().size() == kClients; }, kTestHangMs));
    ASSERT_TRUE(QTest::qWaitFor([&items] { return items().size() == kClients; }, kTestHangMs)) << items().size();
    for (auto* label : page->findChildren<QLabel*>(u"tabLabel"_qs))
        ASSERT_TRUE(label->styleSheet().isEmpty());

    const auto before = items();
    const QString gone = QString::number(ids[kClients / 2]);
    ASSERT_TRUE(standin.removeClient(ids[kClients / 2], true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return ffi->serverModel().clients().size() == kClients - 1; }, kTestHangMs));
    ASSERT_TRUE(QTest::qWaitFor([&items] { return items().size() == kClients - 1; }, kTestHangMs));
    const auto after = items();
    EXPECT_FALSE(after.contains(gone));
    int kept = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        kept += before.value(it.key()) == it.value();
    // The selected tab and its neighbours may be drawn anew; every other item stays as it was.
    EXPECT_GE(kept, kClients - 1 - 3);

    for (int id : ids)
        if (QString::number(id) != gone) standin.removeClient(id, true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return ffi->serverModel().clients().isEmpty(); }, kTestHangMs));
    EXPECT_TRUE(eventually([&items] { return items().isEmpty(); }));
}

// A long message-box text is cut for the box and marked, and the whole of it can be copied.
TEST_F(CmWindowTest, ALongMessageBoxTextIsCutAndCanBeCopied) {
    openWindow(u"cm"_qs);
    struct Case {
        QString text;
        qsizetype shown;
    };
    const QString lines = QStringList(40, u"line"_qs).join(u'\n');
    for (const auto& c : std::vector<Case>{{u"short"_qs, 5},
                                           {QString(kMaxDialogTextLength, u'a'), kMaxDialogTextLength},
                                           {QString(kMaxDialogTextLength + 1, u'a'), kMaxDialogTextLength},
                                           {lines, 5 * kMaxDialogTextLines - 1}}) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        EXPECT_EQ(dialogTextHead(c.text).size(), c.shown);
    }

    const QString huge = QString(5'000'000, u'z') + u"end"_qs;
    std::unique_ptr<QWidget> content(createDialogContent(context->ui(), huge));
    auto* text = content->findChild<QLabel*>(u"dialogText"_qs);
    ASSERT_TRUE(text);
    EXPECT_LE(text->text().size(), kMaxDialogTextLength + 1);
    EXPECT_TRUE(content->findChild<QLabel*>(u"dialogTextTruncated"_qs));
    auto* copy = content->findChild<QPushButton*>(u"dialogTextCopy"_qs);
    ASSERT_TRUE(copy);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), huge);

    std::unique_ptr<QWidget> shortContent(createDialogContent(context->ui(), u"short"_qs));
    EXPECT_FALSE(shortContent->findChild<QPushButton*>(u"dialogTextCopy"_qs));
}

} // namespace

// A client who leaves before being accepted can only be closed; a reload of the list (as after
// another tab closes) keeps the remaining client's connected time, and lists the known clients
// again without bringing the window forward or minimising it.
TEST_F(CmWindowTest, ALeftClientOnlyClosesAndAReloadKeepsTimeAndWindowWhereTheyWere) {
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}});
    ASSERT_TRUE(standin.removeClient(alice, false));
    EXPECT_TRUE(eventually([this, alice] { return buttons(panel(alice)) == QStringList{u"Close"_qs}; }))
        << buttons(panel(alice)).join(u","_qs).toStdString();
    EXPECT_TRUE(panel(alice)->findChild<QLabel*>(u"cmStatus"_qs)->text().startsWith(u"Disconnected"_qs));

    const int bob = addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true}});
    const int carol = addClient({{"name", "Carol"}, {"peer_id", "100000023"}, {"authorized", true}});
    ASSERT_TRUE(eventually([this, bob] { return panel(bob)->connectedSeconds() >= 1; }));
    const auto broughtForward = [this] { return log.lines().filter(u"Bring window 'null' on top"_qs).size(); };

    // Carol's tab closes while the window still lists a client the core no longer has: the next
    // reload replaces the whole list.
    ASSERT_TRUE(standin.removeClient(carol, true));
    ASSERT_TRUE(eventually([this, carol] { return panel(carol) == nullptr; }));
    auto ghost = ffi->serverModel().clients().back()->toJson();
    ghost["id"] = 999;
    ASSERT_EQ(standin.injectEvent("cm", {{"name", "add_connection"}, {"client", ghost.dump()}}), 1);
    ASSERT_TRUE(eventually([this] { return panel(999) != nullptr; }));
    QCoreApplication::processEvents();
    const auto forwardBefore = broughtForward();
    ffi->serverModel().cancelCmHiddenTimer();
    awaitTask(ffi->serverModel().updateClientState());
    EXPECT_TRUE(eventually([this] { return panel(999) == nullptr; }));
    ASSERT_TRUE(eventually([this, bob] { return panel(bob) != nullptr; }));
    EXPECT_GE(panel(bob)->connectedSeconds(), 1);
    EXPECT_FALSE(panel(bob)->findChild<QLabel*>(u"cmStatus"_qs)->text().endsWith(u"00:00:00"_qs));
    QCoreApplication::processEvents();
    EXPECT_EQ(broughtForward(), forwardBefore);
    EXPECT_FALSE(server.connectionManager() == nullptr);
    EXPECT_FALSE(ffi->serverModel().hasCmHiddenTimer());
}

// Keys a remote controller types reach no control of the manager outside the chat's own input:
// the tab strip, the window buttons and the card take no focus.
TEST_F(CmWindowTest, OnlyTheChatInputTakesTheKeyboardFocus) {
    auto& server = startCm();
    addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}});
    addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true}});
    page->resize(kCmWindowSizeWithSidePage);
    QStringList focusable;
    auto* side = server.connectionManager()->sidePageBlock();
    for (auto* widget : page->findChildren<QWidget*>())
        if (widget->focusPolicy() != Qt::NoFocus && !side->isAncestorOf(widget))
            focusable << QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
    EXPECT_EQ(focusable, QStringList()) << focusable.join(u", "_qs).toStdString();
}

// Thousands of clients: only the clients shown lately have a panel. Selecting a tab builds its
// panel, the oldest kept one goes, and an event of a client not shown changes its record, which its
// panel shows once built. Every client's connected time counts, shown or not.
TEST_F(CmWindowTest, PanelsExistOnlyForTheClientsShownLately) {
    auto& server = startCm();
    auto* pages = server.connectionManager()->clientPages();
    QList<int> ids;
    for (int i = 0; i < 12; ++i) {
        ids << standin.addClient({{"name", "Client " + std::to_string(i)}, {"peer_id", std::to_string(300 + i)},
                                  {"authorized", true}});
    }
    ASSERT_TRUE(eventually([this] { return ffi->serverModel().clients().size() == 12; }));
    ASSERT_TRUE(eventually([this, &ids] { return builtPanel(ids.last()) && builtPanel(ids.last())->isVisible(); }));
    EXPECT_LE(pages->builtPanels().size(), CmClientPages::kKeptPanels);

    // Each selected in turn, also one whose panel the arrivals left built.
    for (int i = 0; i < 6; ++i) {
        ffi->serverModel().jumpTo(ids[i]);
        ASSERT_TRUE(eventually([this, &ids, i] { return builtPanel(ids[i]) && builtPanel(ids[i])->isVisible(); })) << i;
    }
    EXPECT_EQ(pages->builtPanels().size(), CmClientPages::kKeptPanels);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<CmClientPanel*>().size(), CmClientPages::kKeptPanels); // the others are gone
    QList<int> kept;
    for (auto* built : pages->builtPanels()) kept << built->client()->id;
    EXPECT_EQ(kept, ids.mid(2, 4)); // the four shown last, the last one shown at the end
    EXPECT_TRUE(eventually([this, &ids] { return builtPanel(ids[5])->isVisible(); }));

    // An event of a client without a panel reaches its record; its panel shows it when built.
    auto calling = ffi->serverModel().clients()[0]->toJson();
    ASSERT_EQ(calling["id"], ids[0]);
    calling["incoming_voice_call"] = true;
    standin.injectEvent("cm", {{"name", "update_voice_call_state"}, {"client", calling.dump()}});
    ASSERT_TRUE(eventually([this] { return ffi->serverModel().clients()[0]->incomingVoiceCall; }));
    EXPECT_FALSE(builtPanel(ids[0]));
    EXPECT_TRUE(buttons(panel(ids[0])).contains(u"Dismiss"_qs));
    press(panel(ids[0]), u"Dismiss"_qs);
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("cm_handle_incoming_voice_call").empty(); }));
    EXPECT_EQ(standin.callsOf("cm_handle_incoming_voice_call"), Json::array({Json::array({ids[0], false})}));

    // Time counts for the clients never shown; a panel built later shows it at once.
    ASSERT_TRUE(eventually([this] { return ffi->serverModel().clients()[8]->connectedSeconds >= 2; }));
    EXPECT_FALSE(builtPanel(ids[8]));
    EXPECT_FALSE(panel(ids[8])->findChild<QLabel*>(u"cmStatus"_qs)->text().endsWith(u"00:00:00"_qs));
}

// The window's close, whatever asked for it, disconnects every client and closes the window-wide
// session object, both at once; a page destroyed meanwhile leaves the rest to finish without it.
class CmWindowCloseTest : public CmWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CmWindowCloseTest, ClosingTheWindowEndsEveryConnectionAndTheSession) {
    const bool destroyPage = GetParam();
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    const int bob = addClient({{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", false}});
    standin.clearRecordedCalls();
    // Held back as another kind of window would be: the handler lets it go once it is done.
    manager->setPreventClose(true);
    if (destroyPage) {
        detach(server.onWindowClosed(), u"onWindowClosed: "_qs);
        delete page;
        page = nullptr;
    } else {
        manager->close();
    }
    ASSERT_TRUE(eventually([this] { return standin.callsOf("cm_close_connection").size() == 2; }));
    // In parallel: in no fixed order.
    std::vector<int> closed;
    for (const auto& call : standin.callsOf("cm_close_connection")) closed.push_back(call[0].get<int>());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<int>{std::min(alice, bob), std::max(alice, bob)}));
    ASSERT_TRUE(eventually([this] { return !standin.callsOf("session_close").empty(); }));
    EXPECT_TRUE(ffi->isClosed());
    EXPECT_TRUE(eventually([this] { return ffi->serverModel().clients().isEmpty(); }));
    if (destroyPage) {
        QTest::qWait(50);
        EXPECT_TRUE(manager->isPreventClose()); // nothing was left to act for the page
    } else {
        EXPECT_TRUE(eventually([this] { return !manager->isPreventClose() && !mainWidget.isVisible(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(ByWindowOrWithThePageGone, CmWindowCloseTest, ::testing::Bool());

// Back from the background, both blocks are judged again at once (unless remote modification is
// allowed): a remote mouse that moved meanwhile blocks the card and dims the side page.
TEST_F(CmWindowTest, TheBlocksAreJudgedAgainWhenTheApplicationIsBack) {
    auto& server = startCm();
    const int alice = addClient({{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", true}});
    page->resize(kCmWindowSizeWithSidePage);
    awaitTask(ffi->chatModel().toggleCMChatPage(MessageKey{u"100000021"_qs, alice}));
    auto* cm = server.connectionManager();
    ASSERT_TRUE(eventually([cm] { return cm->sidePageBlock()->isVisible(); }));
    standin.answer("main_get_mouse_time", double(QDateTime::currentMSecsSinceEpoch() + 3'600'000));

    standin.clearRecordedCalls();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(int(3 * kCmClickGuard.count()));
    EXPECT_TRUE(standin.callsOf("main_check_mouse_time").empty()); // only coming back counts
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(eventually([cm] { return cm->cardBlock()->isBlocked() && cm->sidePageBlock()->isBlocked(); }));
    EXPECT_EQ(standin.callsOf("main_check_mouse_time").size(), 2u);
    EXPECT_TRUE(cm->sidePageBlock()->findChild<QWidget*>(u"remoteBlockMask"_qs)->isVisible());

    // With remote modification allowed nothing is asked, and the blocks are lifted at the next layout.
    awaitTask(context->core().mainSetLocalOption(u"allow-remote-cm-modification"_qs, u"Y"_qs));
    page->resize(kCmWindowSizeWithSidePage + QSize(0, 1));
    ASSERT_TRUE(eventually([cm] { return !cm->cardBlock()->isBlocked() && !cm->sidePageBlock()->isBlocked(); }));
    standin.clearRecordedCalls();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(int(3 * kCmClickGuard.count()));
    EXPECT_TRUE(standin.callsOf("main_check_mouse_time").empty());
    EXPECT_FALSE(cm->cardBlock()->isBlocked());
}
