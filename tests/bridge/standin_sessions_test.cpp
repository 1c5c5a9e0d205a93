// Simulated peers of the stand-in through the real binding: what each preset sends, in order, and
// how it answers logins, an offline peer and a restart.
#include "standin_core.h"

#include "await_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace {

constexpr int kWaitMs = 20000; // generous: the machine may be loaded

// One session to a simulated peer, opened through the facade, with what its stream delivered.
struct PeerSession {
    // Runs on an early return from a failed ASSERT too, so a session that was started is still
    // closed. The close is awaited here because the facade, window and core are destroyed only
    // after this body ends. Without a stream, open() never got as far as starting a session and
    // there is nothing to close.
    ~PeerSession() {
        if (stream) awaitTask(facade->sessionClose(session));
    }

    // Adds the session, starts it, connects the handler and only then listens, so the first event
    // already finds its receiver. The handler captures this object, which therefore has to stay
    // where it is while the stream lives.
    void open(const QString& peerId, const QString& password = {}) {
        // An empty string means the session was added; any other text is the error and shows up in
        // the failure message.
        EXPECT_EQ(facade->sessionAddSync(session, peerId, false, false, false, false, false, "", false,
                                         password, false, std::nullopt),
                  QString());
        stream = facade->sessionStart(session, peerId);
        QObject::connect(stream.get(), &EventToUIStream::item, &window, [this](const EventToUI& item) {
            if (const auto* event = std::get_if<EventToUI::Event>(&item.value)) {
                // This text is a bare word, not JSON: parsed, it would add an empty object and an
                // empty name, and upset the comparisons of the whole list.
                if (event->text == QStringLiteral("close")) return;
                events << QJsonDocument::fromJson(event->text.toUtf8()).object();
                names << events.back().value("name").toString();
            } else if (std::get_if<EventToUI::Cursor>(&item.value)) {
                // A cursor image has no JSON text. The empty object keeps events and names equally
                // long, which event() relies on when it uses an index of one in the other.
                events << QJsonObject{};
                names << QStringLiteral("cursor");
            } else if (const auto* rgba = std::get_if<EventToUI::Rgba>(&item.value)) {
                // Frames are kept out of names, so their timing cannot disturb the order checks. A
                // display counts once however many frames it sends.
                if (!frames.contains(rgba->display)) frames.insert(rgba->display);
                facade->sessionNextRgba(session, rgba->display); // read at once
            }
        });
        stream->listen();
    }

    // Counts from the opening of the session, not from this call: after one prompt has been seen,
    // the next one is waited for with times = 2. Returns at once when enough have already arrived.
    bool waitFor(const QString& name, int times = 1) {
        return QTest::qWaitFor([this, &name, times] { return names.count(name) >= times; }, kWaitMs);
    }
    // The `nth` event of that name (from 1); empty when there is none.
    QJsonObject event(const QString& name, int nth = 1) const {
        // The short circuit lowers nth only on a matching name. With names fingerprint, msgbox,
        // msgbox and nth = 2, index 1 lowers it to 1 and index 2 to 0, so events[2] is returned.
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name && --nth == 0) return events[i];
        return {};
    }
    std::string sessionText() const { return session.toString(QUuid::WithoutBraces).toStdString(); }
    // Some fields carry JSON as text inside the JSON event, so they need a second parse. A missing
    // key or text that is no object gives an empty object.
    static QJsonObject object(const QJsonObject& event, const char* key) {
        return QJsonDocument::fromJson(event.value(key).toString().toUtf8()).object();
    }

    // Declared before the facade because the lookup handed to the facade refers back to this
    // object; members are destroyed in reverse order, so the core goes last.
    StandinCore core;
    QObject window;
    std::unique_ptr<QuorvaneImpl> facade = std::make_unique<QuorvaneImpl>(core.lookup(), &window);
    const QUuid session = QUuid::createUuid();
    std::unique_ptr<EventToUIStream> stream;
    QStringList names;
    QList<QJsonObject> events;
    QSet<int> frames;
};

// The first two names come before the login is settled and the rest from peer_info on, which is
// why tests split the list with mid(2).
const QStringList kLiveOrder{"connection_ready", "fingerprint", "peer_info", "permission",
                             "cursor",           "cursor",      "cursor_id", "cursor_position"};

struct PresetCase {
    const char* peerId;
    QStringList order; // the events before the first quality report
    const char* platform;
    const char* version;
    int displays;
    // Further checks for one preset; left null, they are skipped.
    std::function<void(const QJsonObject& info, const QJsonObject& permission)> check = nullptr;
};

TEST(StandinPresets, EachPresetSendsItsEventsInTheOrderOfARealPeer) {
    const auto additions = [](const QJsonObject& info) {
        return PeerSession::object(info, "platform_additions");
    };
    // The prompt sits between the fingerprint and peer_info, giving nine names in place of eight.
    const QStringList accepted = QStringList{"connection_ready", "fingerprint", "msgbox"} + kLiveOrder.mid(2);
    const std::vector<PresetCase> cases{
        {"100000001", kLiveOrder, "Windows", "1.4.0", 1},
        {"100000002", kLiveOrder, "Windows", "1.4.0", 2,
         [&additions](const QJsonObject& info, const QJsonObject&) {
             EXPECT_EQ(additions(info).value("idd_impl"), "quorvane_idd");
         }},
        {"100000003", kLiveOrder, "Linux", "1.4.0", 1,
         [&additions](const QJsonObject& info, const QJsonObject&) {
             EXPECT_TRUE(additions(info).value("is_wayland").toBool());
         }},
        {"100000004", kLiveOrder, "Mac OS", "1.4.0", 1},
        {"100000005", kLiveOrder, "Android", "1.1.9", 1},
        {"100000006", kLiveOrder, "Windows", "1.1.9", 1},
        {"100000007", kLiveOrder, "Windows", "1.4.0", 1,
         [](const QJsonObject&, const QJsonObject& permission) {
             // Permissions arrive as the texts "true" and "false", so they are compared with a
             // string and not a boolean.
             for (const char* key : {"keyboard", "clipboard", "audio", "file", "restart", "recording"})
                 EXPECT_EQ(permission.value(key), "false") << key;
         }},
        {"100000012", kLiveOrder, "Windows", "1.4.0", 2,
         [&additions](const QJsonObject& info, const QJsonObject&) {
             EXPECT_EQ(additions(info).value("idd_impl"), "amyuni_idd");
         }},
        {"100000013", accepted, "Windows", "1.4.0", 1},
        {"100000014", kLiveOrder + QStringList{"use_texture_render"}, "Windows", "1.4.0", 1},
        {"777777772", kLiveOrder, "Windows", "1.4.0", 2}, // any ID ending in 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peerId);
        // A new session for each case, so names and frames start empty and the previous session is
        // closed before the next opens.
        PeerSession one;
        one.open(c.peerId);
        if (c.order.contains("msgbox")) {
            ASSERT_TRUE(one.waitFor("msgbox"));
            EXPECT_EQ(one.event("msgbox").value("type"), "wait-remote-accept-nook");
            EXPECT_FALSE(one.names.contains("peer_info")); // not before the other side accepted
            ASSERT_TRUE(one.core.sessionTrigger(one.sessionText(), "accept"));
        }
        // Has to come before the order check: without this event indexOf gives -1, and mid(0, -1)
        // would return the whole list.
        ASSERT_TRUE(one.waitFor("update_quality_status"));
        ASSERT_TRUE(QTest::qWaitFor([&one, &c] { return one.frames.size() == c.displays; }, kWaitMs));
        EXPECT_EQ(one.names.mid(0, one.names.indexOf("update_quality_status")), c.order);
        const auto info = one.event("peer_info");
        EXPECT_EQ(info.value("platform"), c.platform);
        EXPECT_EQ(info.value("version"), c.version);
        EXPECT_EQ(QJsonDocument::fromJson(info.value("displays").toString().toUtf8()).array().size(),
                  c.displays);
        // The name occurs twice: the event's field is the text of an object, and that object holds
        // the array under the same key.
        EXPECT_FALSE(PeerSession::object(info, "resolutions").value("resolutions").toArray().isEmpty());
        if (c.check) c.check(info, one.event("permission"));
    }
}

TEST(StandinPresets, PasswordPresetAsksAgainForAWrongPasswordAndOpensForTheRightOne) {
    PeerSession s;
    s.core.setFlag("peer_password", "open-sesame");
    s.open("100000008");
    ASSERT_TRUE(s.waitFor("msgbox"));
    EXPECT_EQ(s.names, QStringList({"connection_ready", "fingerprint", "msgbox"}));
    EXPECT_EQ(s.event("msgbox").value("type"), "input-password");

    awaitTask(s.facade->sessionLogin(s.session, "", "", "wrong", false));
    ASSERT_TRUE(s.waitFor("msgbox", 2));
    EXPECT_EQ(s.event("msgbox", 2).value("type"), "re-input-password");
    EXPECT_FALSE(s.names.contains("peer_info"));

    awaitTask(s.facade->sessionLogin(s.session, "", "", "open-sesame", false));
    ASSERT_TRUE(s.waitFor("update_quality_status"));
    // Indexes 0 to 3 are connection_ready, fingerprint and the two prompts, so the six names from
    // peer_info on start at 4.
    EXPECT_EQ(s.names.mid(4, kLiveOrder.size() - 2), kLiveOrder.mid(2)); // after both prompts
    EXPECT_EQ(s.core.sessionState(s.sessionText())["phase"], "live");
}

TEST(StandinPresets, TwoFactorPresetAsksForTheCodeAfterThePassword) {
    PeerSession s;
    s.core.setFlag("peer_password", "open-sesame");
    s.core.setFlag("peer_2fa_code", "654321");
    s.open("100000009", "open-sesame"); // the password the window was opened with
    ASSERT_TRUE(s.waitFor("msgbox"));
    EXPECT_EQ(s.event("msgbox").value("type"), "input-2fa");
    EXPECT_TRUE(s.facade->sessionGetEnableTrustedDevices(s.session));

    awaitTask(s.facade->sessionSend2Fa(s.session, "000000", false));
    ASSERT_TRUE(s.waitFor("msgbox", 2));
    EXPECT_EQ(s.event("msgbox", 2).value("type"), "input-2fa");
    // A refused code brings the same type of box again, so the text is what tells the user that
    // something went wrong.
    EXPECT_FALSE(s.event("msgbox", 2).value("text").toString().isEmpty());
    EXPECT_FALSE(s.names.contains("peer_info"));

    awaitTask(s.facade->sessionSend2Fa(s.session, "654321", false));
    ASSERT_TRUE(s.waitFor("peer_info"));
}

TEST(StandinPresets, OfflinePresetShowsTheErrorBoxWithRetryOnEveryAttempt) {
    PeerSession s;
    s.open("100000010");
    ASSERT_TRUE(s.waitFor("msgbox"));
    // Compared as a whole object, so an extra or missing field fails as well. The retry flag is
    // text, not a boolean.
    const QJsonObject offline{{"name", "msgbox"},
                              {"type", "error"},
                              {"title", "Connection Error"},
                              {"text", "Remote desktop is offline"},
                              {"link", ""},
                              {"hasRetry", "true"}};
    EXPECT_EQ(s.event("msgbox"), offline);
    awaitTask(s.facade->sessionReconnect(s.session, false));
    ASSERT_TRUE(s.waitFor("msgbox", 2));
    EXPECT_EQ(s.event("msgbox", 2), offline);
    // The exact list also shows that neither attempt got as far as connection_ready.
    EXPECT_EQ(s.names, QStringList({"msgbox", "msgbox"}));
}

TEST(StandinPresets, RestartingPresetIsBackAfterReconnect) {
    PeerSession s;
    s.open("100000011");
    ASSERT_TRUE(s.waitFor("peer_info"));
    // Triggers the restart directly, so the test does not depend on when the peer would do it by
    // itself.
    ASSERT_TRUE(s.core.sessionTrigger(s.sessionText(), "advance")); // its restart, now
    ASSERT_TRUE(s.waitFor("msgbox"));
    EXPECT_EQ(s.event("msgbox").value("type"), "restarting");
    EXPECT_EQ(s.core.sessionState(s.sessionText())["phase"], "restarting");

    // Reconnects while it is down bring it back once, when it is up again.
    awaitTask(s.facade->sessionReconnect(s.session, false));
    awaitTask(s.facade->sessionReconnect(s.session, false));
    ASSERT_TRUE(s.core.sessionTrigger(s.sessionText(), "advance"));
    ASSERT_TRUE(s.waitFor("peer_info", 2));
    // Leaves time for a surplus connection from the second reconnect to show up; the counts below
    // would then be 3 and not 2.
    QTest::qWait(100);
    EXPECT_EQ(s.names.count("peer_info"), 2);
    EXPECT_EQ(s.names.count("connection_ready"), 2);
    EXPECT_EQ(s.core.sessionState(s.sessionText())["phase"], "live");
}

} // namespace
