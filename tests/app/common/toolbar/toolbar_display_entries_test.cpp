// The display and keyboard menus' entry lists, and what their choices ask of the core.
#include "toolbar_session_fixture.h"

#include "generated_bridge.h"
#include "models/peer_info.h"
#include "qv_log.h"

namespace {

using Json = nlohmann::ordered_json;

// An empty text must give an empty list. QString::split would turn it into a list holding one
// empty string, and the cases that expect no entries at all would then fail against an empty menu.
QStringList rows(const QString& text) {
    return text.isEmpty() ? QStringList() : text.split(u'|');
}

// One row of a menu table. `expected` holds the described entries in menu order, joined with '|',
// so a missing, extra or moved entry fails the comparison. An empty `expected` stands for a menu
// without entries.
struct ListCase {
    const char* name;
    const char* peer;
    bool viewOnly;
    const char* expected;
};

class KeyboardTogglesTable : public ToolbarSessionTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(KeyboardTogglesTable, FollowPlatformPermissionAndViewOnly) {
    const auto& row = GetParam();
    auto& session = start(QString::fromLatin1(row.peer));
    // View-only has to be set before the toggles are built, because the enabled state is taken
    // from the entries returned by the call below.
    if (row.viewOnly) session.ffiModel().setViewOnly(peerId, true);
    EXPECT_EQ(describe(toolbarKeyboardToggles(&session)), rows(QString::fromUtf8(row.expected)));
}

// In the expected text "[ ]" is an unchecked toggle and a trailing "(off)" a disabled one.
// View-only keeps the two mouse toggles but disables them, while the peer without permissions gets
// no toggles at all. The lambda supplies the test name suffix, so each `name` must be unique in
// its suite and made of characters gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Presets, KeyboardTogglesTable,
    ::testing::Values(
        ListCase{"WindowsTwoDisplays", "100000002", false, "[ ] Reverse mouse wheel|[ ] Swap left and right mouse buttons"},
        ListCase{"MacOS", "100000004", false,
                 "[ ] Swap control-command key|[ ] Reverse mouse wheel|[ ] Swap left and right mouse buttons"},
        ListCase{"NoPermissions", "100000007", false, ""},
        ListCase{"ViewOnly", "100000001", true,
                 "[ ] Reverse mouse wheel (off)|[ ] Swap left and right mouse buttons (off)"}),
    [](const auto& info) { return std::string(info.param.name); });

class KeyboardModesTable : public ToolbarSessionTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(KeyboardModesTable, OfferWhatTheSessionSupports) {
    const auto& row = GetParam();
    auto& session = start(QString::fromLatin1(row.peer));
    if (row.viewOnly) session.ffiModel().setViewOnly(peerId, true);
    // The session picks its keyboard mode once the peer is known: the menu is read after that.
    auto& core = context->core();
    // The mode is polled until the core returns a value. This is an ASSERT because comparing the
    // list before a mode exists would say nothing about which entry ends up marked.
    ASSERT_TRUE(eventually([&core, &session] { return awaitTask(core.sessionGetKeyboardMode(session.sessionId())).has_value(); }));
    EXPECT_EQ(describe(awaitTask(toolbarKeyboardModes(&session))), rows(QString::fromUtf8(row.expected)));
}

// "(o)" marks the mode in use and "( )" the others offered. Map mode is marked wherever it is
// offered here; the old Windows peer offers Legacy alone, so that one is marked. View-only leaves
// both the choice of modes and the mark as they are and adds "(off)" to each entry.
INSTANTIATE_TEST_SUITE_P(
    Presets, KeyboardModesTable,
    ::testing::Values(ListCase{"WindowsTwoDisplays", "100000002", false,
                               "( ) Legacy mode|(o) Map mode|( ) Translate mode beta"},
                      ListCase{"LinuxWayland", "100000003", false, "(o) Map mode"},
                      ListCase{"OldWindows", "100000006", false, "(o) Legacy mode"},
                      ListCase{"ViewOnly", "100000001", true,
                               "( ) Legacy mode (off)|(o) Map mode (off)|( ) Translate mode beta (off)"}),
    [](const auto& info) { return std::string(info.param.name); });

class CodecTable : public ToolbarSessionTest, public ::testing::WithParamInterface<ListCase> {};

// Only the labels and their order are compared here. Which codec is marked is covered by the test
// of the radio choices further down.
TEST_P(CodecTable, ListsAutoVp9AndTheReportedCodecs) {
    const auto& row = GetParam();
    auto& session = start(QString::fromLatin1(row.peer));
    QStringList labels;
    for (const auto& entry : awaitTask(toolbarCodec(&session)))
        labels << entry.label;
    EXPECT_EQ(labels, rows(QString::fromUtf8(row.expected)));
}

INSTANTIATE_TEST_SUITE_P(Presets, CodecTable,
                         ::testing::Values(ListCase{"WindowsTwoDisplays", "100000002", false, "Auto|VP8|VP9|AV1|H264"},
                                           ListCase{"LinuxWayland", "100000003", false, "Auto|VP8|VP9|AV1"},
                                           ListCase{"OldAndroid", "100000005", false, "Auto|VP8|VP9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Replaces the peer's codec answer and rebuilds the group for each reply. One session serves all
// rows, so this also shows that the answer is asked for again on every call instead of being kept
// from the first one.
TEST_F(ToolbarSessionTest, CodecAnswersOfThePeerDecideTheGroup) {
    auto& session = start(u"100000001"_qs);
    QvLogCapture log;
    struct Row {
        Json answer;
        const char* expected;
    };
    // With h265 alone the group is Auto, VP9 and H265: VP8 is left out because the answer doesn't
    // report it. When no extra codec is reported as true the whole group disappears, Auto and VP9
    // included. The last two rows are valid JSON of the wrong type, a string in place of a boolean
    // and a string in place of the object, and they also give an empty group.
    for (const auto& row : {Row{Json{{"h265", true}}, "Auto|VP9|H265"}, Row{Json{{"vp8", false}}, ""},
                            Row{Json{{"vp8", "yes"}}, ""}, Row{Json("not an object"), ""}}) {
        standin.answer("session_alternative_codecs", row.answer.dump());
        QStringList labels;
        for (const auto& entry : awaitTask(toolbarCodec(&session)))
            labels << entry.label;
        EXPECT_EQ(labels, rows(QString::fromUtf8(row.expected))) << row.answer.dump();
    }
    // Checked once after the loop, so it asks that at least one of the replies was logged as an
    // error, without tying the message to a particular row.
    EXPECT_TRUE(log.contains(u"Show Codec Preference err="_qs));
    standin.answer("session_alternative_codecs", nullptr);
}

// Follows four radio groups through the same round trip: choose an entry, look at the call the
// core recorded, then for most of them rebuild the group and read the mark back.
TEST_F(ToolbarSessionTest, RadioChoicesReachTheCore) {
    auto& session = start(u"100000002"_qs);
    // Runs the callback of the first entry with the given value and waits for it. A value that
    // isn't in the list is recorded as a failure but doesn't stop the test, so the checks after it
    // still run.
    const auto choose = [](const QList<TRadioMenu>& entries, const QString& value) {
        for (const auto& entry : entries)
            if (entry.value == value) return awaitTask(entry.onChanged(value));
        ADD_FAILURE() << "no entry " << value.toStdString();
    };
    // Before any choice the codec in use, the user's default, is the one marked.
    EXPECT_EQ(awaitTask(toolbarCodec(&session)).first().groupValue, u"auto"_qs);
    choose(awaitTask(toolbarCodec(&session)), u"av1"_qs);
    // The whole call list is compared, so exactly one option write is allowed. Storing the
    // preference and telling the session to change codec are two separate core calls, and both are
    // expected.
    EXPECT_EQ(standin.callsOf("session_peer_option"), Json::array({Json::array({sid(), "codec-preference", "av1"})}));
    EXPECT_EQ(callCount("session_change_prefer_codec"), 1u);
    const auto codecs = awaitTask(toolbarCodec(&session));
    // The first entry is Auto, yet its groupValue is "av1": the field carries the choice of the
    // whole group, not the entry's own value.
    EXPECT_EQ(codecs.first().groupValue, u"av1"_qs); // read back

    choose(awaitTask(toolbarViewStyle(&session)), u"adaptive"_qs);
    // back() looks at the latest call alone, so earlier calls of the same operation don't matter
    // here.
    EXPECT_EQ(standin.callsOf("session_set_view_style").back(), Json::array({sid(), "adaptive"}));
    EXPECT_EQ(awaitTask(toolbarViewStyle(&session)).first().groupValue, u"adaptive"_qs);

    // Choosing "custom" does two things: it sends the quality to the core and opens the prompt for
    // the custom value. The prompt list must hold that one entry, so the codec and view style
    // choices before it may not have prompted.
    choose(awaitTask(toolbarImageQuality(&session, peerId, &prompts)), u"custom"_qs);
    EXPECT_EQ(standin.callsOf("session_set_image_quality").back(), Json::array({sid(), "custom"}));
    EXPECT_EQ(prompts.shown, QStringList{u"customImageQuality"_qs});

    choose(awaitTask(toolbarKeyboardModes(&session)), u"map"_qs);
    EXPECT_EQ(standin.callsOf("session_set_keyboard_mode").back(), Json::array({sid(), "map"}));
    // Index 1 is Map because this peer offers Legacy, Map and Translate in that order.
    EXPECT_EQ(describe(awaitTask(toolbarKeyboardModes(&session))).at(1), u"(o) Map mode"_qs);
}

TEST_F(ToolbarSessionTest, DisplayTogglesFlipTheirOptionsAndViewOnlyLocksSome) {
    auto& session = start(u"100000001"_qs);
    auto toggles = awaitTask(toolbarDisplayToggle(&session, peerId));
    // Guards the indexing below. The list may hold more toggles than four, which is why the
    // comparisons cut it with mid(0, 4) and leave the rest unchecked.
    ASSERT_GE(toggles.size(), 4);
    EXPECT_EQ(describe(toggles).mid(0, 4), rows(u"[ ] Show quality monitor|[ ] Mute|[ ] Disable clipboard|"
                                                u"[ ] Lock after session end"_qs));
    // The Mute entry is backed by the option "disable-audio", so checking it toggles that option
    // on. The list is then built again, since the entries already fetched describe the state
    // before the change.
    awaitTask(toggles[1].onChanged(true));
    EXPECT_EQ(standin.callsOf("session_toggle_option"), Json::array({Json::array({sid(), "disable-audio"})}));
    EXPECT_EQ(describe(awaitTask(toolbarDisplayToggle(&session, peerId))).at(1), u"[x] Mute"_qs);

    // View-only treats the four toggles differently. The quality monitor and Mute stay usable and
    // Mute keeps its check, the clipboard toggle shows as checked and locked, and the session-end
    // lock is disabled but stays unchecked.
    session.ffiModel().setViewOnly(peerId, true);
    EXPECT_EQ(describe(awaitTask(toolbarDisplayToggle(&session, peerId))).mid(0, 4),
              rows(u"[ ] Show quality monitor|[x] Mute|[x] Disable clipboard (off)|[ ] Lock after session end (off)"_qs));
}

TEST_F(ToolbarSessionTest, ShowMyCursorAlsoSwitchesViewModeOn) {
    auto& session = start(u"100000001"_qs);
    auto entry = toolbarShowMyCursor(&session, peerId);
    ASSERT_TRUE(entry);
    awaitTask(entry->onChanged(true));
    EXPECT_TRUE(session.ffiModel().showMyCursor());
    EXPECT_TRUE(session.ffiModel().viewOnly());
    // Both switches go through the same toggle operation, and the array comparison fixes their
    // order: the cursor option first, then view-only.
    EXPECT_EQ(standin.callsOf("session_toggle_option"),
              Json::array({Json::array({sid(), "show-my-cursor"}), Json::array({sid(), "view-only"})}));
    EXPECT_TRUE(toolbarViewMode(&session, peerId).enabled());
}

// The two entries are withheld in different ways: view mode is still returned but disabled, while
// the cursor entry is an empty optional, so callers have to test it before use.
TEST_F(ToolbarSessionTest, OldPeersCannotEnterViewModeAndOnlyDesktopsShowMyCursor) {
    auto& session = start(u"100000005"_qs); // Android 1.1.9
    EXPECT_FALSE(toolbarViewMode(&session, peerId).enabled());
    EXPECT_FALSE(toolbarShowMyCursor(&session, peerId).has_value());
}

// One privacy mode case. `impls` is a list of [key, label] pairs as the peer reports them, and
// `active` is the key of the mode that is on, or empty when none is.
struct PrivacyCase {
    const char* name;
    Json impls; // null: the peer reports none
    bool permitted;
    const char* active;
    const char* expected;
};

class PrivacyModeTable : public ToolbarSessionTest, public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(PrivacyModeTable, EntriesFollowImplementationsPermissionAndState) {
    const auto& row = GetParam();
    auto& session = start(u"100000001"_qs);
    auto& info = session.ffiModel().peerInfo();
    // A missing key and an empty list are different answers. Without the key the menu falls back
    // to a single "Privacy mode" entry; with an empty list it has no entries.
    if (row.impls.is_null())
        info.platformAdditions.erase("supported_privacy_mode_impl");
    else
        info.platformAdditions["supported_privacy_mode_impl"] = row.impls;
    // `permissions` is a copy, so the change takes effect only through setPermissions. `info`
    // above is a reference and edits the session's peer data in place.
    auto permissions = session.ffiModel().permissions();
    permissions[u"privacy_mode"_qs] = row.permitted;
    session.ffiModel().setPermissions(permissions);
    auto& state = PrivacyModeState::find(context->registry(), peerId);
    state.set(QString::fromLatin1(row.active));
    EXPECT_EQ(describe(toolbarPrivacyMode(state, &session, &prompts)), rows(QString::fromUtf8(row.expected)));
}

const Json kTwoImpls = Json::array({Json::array({"privacy_mode_impl_mag", "Magnifier"}),
                                    Json::array({"privacy_mode_impl_virtual_display", "Virtual display"})});

// A single implementation is shown under the general name and its own label "M" is dropped; with
// two, each label appears. When the permission is withdrawn while a mode is on, that mode's entry
// alone remains, still checked. Withdrawn while off, nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrivacyModeTable,
    ::testing::Values(PrivacyCase{"OlderPeer", nullptr, true, "", "[ ] Privacy mode"},
                      PrivacyCase{"NoImplementation", Json::array(), true, "", ""},
                      PrivacyCase{"OneImplementationOn", Json::array({Json::array({"privacy_mode_impl_mag", "M"})}),
                                  true, "privacy_mode_impl_mag", "[x] Privacy mode"},
                      PrivacyCase{"TwoImplementations", kTwoImpls, true, "", "[ ] Magnifier|[ ] Virtual display"},
                      PrivacyCase{"WithdrawnWhileOn", kTwoImpls, false, "privacy_mode_impl_virtual_display",
                                  "[x] Virtual display"},
                      PrivacyCase{"WithdrawnWhileOff", kTwoImpls, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries the same switch twice from the second display, as display indexes start at 0. Version
// 1.4.7 is answered with a message box and nothing else changes; version 1.4.8 lets the call
// through.
TEST_F(ToolbarSessionTest, PrivacyModeSwitchesOnlyWhereTheDisplayStaysShown) {
    auto& session = start(u"100000002"_qs);
    auto& info = session.ffiModel().peerInfo();
    auto& state = PrivacyModeState::find(context->registry(), peerId);
    info.platformAdditions["supported_privacy_mode_impl"] = Json::array({Json::array({"privacy_mode_impl_mag", "M"})});
    info.currentDisplay = 1;
    info.version = u"1.4.7"_qs;
    // Remembered so that the refused attempt can be shown to leave the switch time untouched and
    // the accepted one to move it forward.
    const auto before = PrivacyModeSwitchTime::of(context).msecsSinceEpoch();
    awaitTask(toolbarPrivacyMode(state, &session, &prompts).first().onChanged(true));
    EXPECT_EQ(prompts.shown, QStringList{u"msgBox:custom-nook-nocancel-hasclose/info/Please switch to Display 1 first"_qs});
    EXPECT_EQ(callCount("session_toggle_privacy_mode"), 0u);
    EXPECT_EQ(PrivacyModeSwitchTime::of(context).msecsSinceEpoch(), before);

    info.version = u"1.4.8"_qs;
    awaitTask(toolbarPrivacyMode(state, &session, &prompts).first().onChanged(true));
    EXPECT_EQ(standin.callsOf("session_toggle_privacy_mode"), Json::array({Json::array({sid(), "privacy_mode_impl_mag", true})}));
    EXPECT_GT(PrivacyModeSwitchTime::of(context).msecsSinceEpoch(), before);
}

// No session is started: the rule is called directly with a context, a peer description filled in
// by hand and a mode key.
TEST(PrivacyModeDisplaySwitch, IsAllowedOnMacAndOnRecentWindowsWithTheFirstModes) {
    Engine engine{{}};
    auto* context = new WindowContext(&engine);
    initStandinCore(context, u"remote"_qs);
    struct Row {
        const char* platform;
        const char* version;
        const char* key;
        bool allowed;
    };
    // On a Mac neither version nor key matters. On Windows both must fit: 1.4.8 passes with the
    // first two keys, but 1.4.7 fails with an accepted key and 1.4.8 fails with the virtual
    // display key. Linux fails even with a version and key that pass on Windows.
    for (const auto& row : {Row{"Mac OS", "1.0.0", "anything", true},
                            Row{"Windows", "1.4.8", "privacy_mode_impl_mag", true},
                            Row{"Windows", "1.4.8", "privacy_mode_impl_exclude_from_capture", true},
                            Row{"Windows", "1.4.7", "privacy_mode_impl_mag", false},
                            Row{"Windows", "1.4.8", "privacy_mode_impl_virtual_display", false},
                            Row{"Linux", "1.4.8", "privacy_mode_impl_mag", false}}) {
        PeerInfo info;
        info.platform = QString::fromLatin1(row.platform);
        info.version = QString::fromLatin1(row.version);
        EXPECT_EQ(allowDisplaySwitchInPrivacyMode(context, info, QString::fromLatin1(row.key)), row.allowed)
            << row.platform << " " << row.version << " " << row.key;
    }
}

TEST_F(ToolbarSessionTest, VirtualDisplaysOfTheOwnDriverAreFourChecksDisabledInPrivacyMode) {
    auto& session = start(u"100000002"_qs);
    auto entries = getVirtualDisplayMenuChildren(&session, peerId);
    ASSERT_TRUE(entries);
    EXPECT_EQ(describe(entries->displays).size(), 4);
    EXPECT_TRUE(entries->plugOutAll.enabled());
    awaitTask(entries->displays[1].onChanged(true));
    // The driver numbers displays from 1, so the entry at index 1 sends 2. Unplugging all of them
    // uses the same operation with -1 and false.
    EXPECT_EQ(standin.callsOf("session_toggle_virtual_display"), Json::array({Json::array({sid(), 2, true})}));
    awaitTask(entries->plugOutAll.onPressed());
    EXPECT_EQ(standin.callsOf("session_toggle_virtual_display").back(), Json::array({sid(), -1, false}));

    PrivacyModeState::find(context->registry(), peerId).set(u"privacy_mode_impl_mag"_qs);
    // The entries are fetched again because their enabled state is fixed when they are built; the
    // ones from before privacy mode was set would not show the change.
    entries = getVirtualDisplayMenuChildren(&session, peerId);
    for (const auto& entry : entries->displays)
        EXPECT_FALSE(entry.enabled());
    EXPECT_FALSE(entries->plugOutAll.enabled());
}

TEST_F(ToolbarSessionTest, TheOtherVendorsDriverCountsFromZeroToFour) {
    auto& session = start(u"100000012"_qs);
    auto& additions = session.ffiModel().peerInfo().platformAdditions;
    struct Row {
        int count;
        bool remove;
        bool add;
    };
    // The limits of the counter: at 0 there is nothing to remove, at 4 nothing more can be added,
    // and at 2 both actions exist. Unplugging all is enabled exactly when removing is offered.
    for (const auto& row : {Row{0, false, true}, Row{2, true, true}, Row{4, true, false}}) {
        additions["amyuni_virtual_displays"] = row.count;
        const auto entries = getVirtualDisplayMenuChildren(&session, peerId);
        ASSERT_TRUE(entries && entries->count);
        EXPECT_EQ(*entries->count, row.count);
        EXPECT_EQ(bool(entries->remove), row.remove) << row.count;
        EXPECT_EQ(bool(entries->add), row.add) << row.count;
        EXPECT_EQ(entries->plugOutAll.enabled(), row.remove) << row.count;
    }
}

TEST_F(ToolbarSessionTest, InputSourcesNeedTwoAndDecodeFailuresAreLogged) {
    auto& session = start(u"100000001"_qs);
    QvLogCapture log;
    struct Row {
        Json answer;
        int entries;
    };
    // A single source leaves nothing to choose, so the list stays empty until there are two. Text
    // that can't be parsed also gives an empty list rather than an error to the caller.
    for (const auto& row : {Row{Json(""), 0}, Row{Json("[[\"Input source 1\",\"One\"]]"), 0},
                            Row{Json("[[\"Input source 1\",\"One\"],[\"Input source 2\",\"Two\"]]"), 2},
                            Row{Json("not json"), 0}}) {
        standin.answer("main_supported_input_source", row.answer);
        EXPECT_EQ(toolbarInputSources(&session).size(), row.entries) << row.answer.dump();
    }
    // The message includes the text that failed to decode, which ties it to the last row.
    EXPECT_TRUE(log.contains(u"Failed to decode not json, "_qs));
    standin.answer("main_supported_input_source", nullptr);
}

} // namespace
