#include "utils/common_utils.h"

#include "common/option_wrappers.h"
#include "core_window.h"
#include "native/display_wakelock.h"
#include "qv_log.h"
#include "utils/http_utils.h"
#include "utils/wakelock_manager.h"

namespace {
// Adds nothing to its base; it gives these cases a suite name of their own.
class CommonUtilsTest : public CoreWindowTest {};
} // namespace

TEST(HttpUtils, UrlIsOnServerOnlyForTheSameOriginAndPath) {
    struct Case {
        const char* url;
        const char* server;
        bool on;
    };
    // Scheme, host and port must be equal, with host case ignored and a missing https port
    // counting as 443. The path must match up to a segment border: /sub covers /sub and
    // /sub/api/ab but not /subway. An ftp address, an empty server and a server without a scheme
    // match nothing, even where the texts agree.
    const Case cases[] = {
        {"https://api.example.net/api/login", "https://api.example.net", true},
        {"https://API.example.net:443/api/ab", "https://api.example.net/", true},
        {"https://example.net/sub/api/ab", "https://example.net/sub", true},
        {"https://example.net/sub", "https://example.net/sub", true},
        {"https://example.net/subway/api", "https://example.net/sub", false},
        {"http://api.example.net/api/login", "https://api.example.net", false},
        {"https://api.example.net:8443/api", "https://api.example.net", false},
        {"https://api.example.net.evil.org/api", "https://api.example.net", false},
        {"https://evil.org/api?https://api.example.net", "https://api.example.net", false},
        {"ftp://api.example.net/api", "ftp://api.example.net", false},
        {"https://api.example.net/api", "", false},
        {"https://api.example.net/api", "api.example.net", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUrlOnServer(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.server)), c.on)
            << c.url << " on " << c.server;
}

TEST_F(CommonUtilsTest, BearerTokenGoesOnlyToTheAccountAndAuditServersAndIsNeverLogged) {
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, u"t0k3n-secret"_qs));
    awaitTask(core().mainSetOption(u"api-server"_qs, u"https://api.example.net"_qs));
    QvLogCapture log;
    const HttpHeaders expected{{u"Authorization"_qs, u"Bearer t0k3n-secret"_qs}};
    EXPECT_EQ(awaitTask(getHttpHeaders(context, QUrl(u"https://api.example.net/api/ab"_qs))), expected);
    // This host is not the api-server; it gets the token because the caller lists it in the third
    // argument. The query guid=1 does not hinder the match with the listed address.
    EXPECT_EQ(awaitTask(getHttpHeaders(context, QUrl(u"https://audit.example.net/conn/active?guid=1"_qs),
                                       {u"https://audit.example.net/conn/active"_qs})),
              expected);
    // For a foreign host the result has no headers at all, not an Authorization header with an
    // empty value.
    EXPECT_TRUE(
        awaitTask(getHttpHeaders(context, QUrl(u"https://elsewhere.example.org/api/ab"_qs))).isEmpty());
    EXPECT_FALSE(log.contains(u"t0k3n-secret"_qs));
}

TEST_F(CommonUtilsTest, VersionsCompareByTheCoresNumbers) {
    // The parts compare as numbers: 10 is more than 2, so 1.10.0 is newer, although as text
    // "1.10.0" sorts before "1.2.3". Callers may rely on the sign of the result only.
    EXPECT_LT(versionCmp(context, u"1.2.3"_qs, u"1.10.0"_qs), 0);
    EXPECT_EQ(versionCmp(context, u"1.4.0"_qs, u"1.4.0"_qs), 0);
    EXPECT_GT(versionCmp(context, u"2.0.0"_qs, u"1.99.99"_qs), 0);
}

TEST_F(CommonUtilsTest, AppNameIsRememberedOnceKnownAndPrintersDropTheOwnOne) {
    // An empty name counts as not known yet and is asked for again. The first name that isn't
    // empty stays, so the later change to Other goes unseen.
    standin.setFlag("app_name", "");
    EXPECT_EQ(appName(context), QString());
    standin.setFlag("app_name", "Kestrune");
    EXPECT_EQ(appName(context), u"Kestrune"_qs);
    standin.setFlag("app_name", "Other");
    EXPECT_EQ(appName(context), u"Kestrune"_qs);
    // Three calls of appName made two questions: one for the empty answer, one for the name that
    // was kept.
    EXPECT_EQ(standin.callsOf("main_get_app_name_sync").size(), 2u);

    EXPECT_TRUE(getPrinterNames(context).isEmpty());
    standin.setFlag("printers", {"Office", "Kestrune Printer", "Kestrune Printer 2", "Lab"});
    // The printer dropped is the one whose whole name is the app name plus " Printer". The one
    // with a 2 after it stays, so the filter compares full names and not beginnings.
    EXPECT_EQ(getPrinterNames(context), (QStringList{u"Office"_qs, u"Kestrune Printer 2"_qs, u"Lab"_qs}));
}

TEST_F(CommonUtilsTest, InputSourceFrontendIsTheSecondSource) {
    EXPECT_FALSE(isInputSourceFrontend(context));
    // The option is written past stateGlobal, which therefore still holds its earlier answer until
    // getInputSource(true) asks again.
    awaitTask(core().mainSetLocalOption(u"input-source"_qs, u"Input source 2"_qs));
    EXPECT_FALSE(isInputSourceFrontend(context)); // cached until asked anew
    context->stateGlobal().getInputSource(true);
    EXPECT_TRUE(isInputSourceFrontend(context));
}

TEST(MatchPeer, TextInAnyNameAndTheNoteOnlyWhereNotesAreSearched) {
    const PeerSearchFields peer{u"123456789"_qs, u"Office-PC"_qs, u"Alice"_qs, u"Front Desk"_qs,
                                u"Printer room"_qs};
    struct Case {
        const char* text;
        bool searchNote;
        bool matches;
    };
    // An empty text matches every peer. Case is ignored, and a part from the middle is enough, as
    // 3456 in 123456789. The word printer occurs in the note alone, so its result flips with
    // searchNote.
    const Case cases[] = {
        {"", false, true},        {"3456", false, true},     {"office", false, true}, {"alice", false, true},
        {"front d", false, true}, {"printer", false, false}, {"printer", true, true}, {"bob", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchPeer(QString::fromLatin1(c.text), peer, c.searchNote), c.matches) << c.text;
}

TEST_F(CommonUtilsTest, WakelockIsHeldWhileAnyKeyOfAnyWindowWantsIt) {
    auto& wakelock = WakelockManager::of(context);
    // Disabling a key that was never enabled must change nothing; a plain counter would drop below
    // zero here and spoil the next enable.
    wakelock.disable(u"never-added"_qs);
    EXPECT_FALSE(wakelock.isEnabled());

    awaitTask(mainSetLocalBoolOption(context, u"keep-awake-during-outgoing-sessions"_qs, false));
    // With the option off, enable takes no hold, which is why the same key is enabled again once
    // the option is on.
    wakelock.enable(u"remote-1"_qs);
    EXPECT_FALSE(wakelock.isEnabled());
    EXPECT_FALSE(isDisplayWakelockHeld());

    awaitTask(mainSetLocalBoolOption(context, u"keep-awake-during-outgoing-sessions"_qs, true));
    wakelock.enable(u"remote-1"_qs);
    wakelock.enable(u"camera-1"_qs);
    EXPECT_TRUE(wakelock.isEnabled());
    wakelock.disable(u"remote-1"_qs);
    // The hold depends on the set of keys: camera-1 still wants it after remote-1 is gone.
    EXPECT_TRUE(isDisplayWakelockHeld());

    {
        // A second window holds it too; its closing leaves the first one's hold.
        Engine otherEngine{{}};
        auto other = new WindowContext(&otherEngine);
        initCore(other);
        // isEnabled speaks for one window's manager, isDisplayWakelockHeld for the whole process.
        // The end of this block destroys the engine and closes its window, which must give up
        // remote-2 and leave camera-1 of the first window.
        WakelockManager::of(other).enable(u"remote-2"_qs);
        EXPECT_TRUE(WakelockManager::of(other).isEnabled());
    }
    EXPECT_TRUE(isDisplayWakelockHeld());
    wakelock.disable(u"camera-1"_qs);
    EXPECT_FALSE(wakelock.isEnabled());
    EXPECT_FALSE(isDisplayWakelockHeld());
}
