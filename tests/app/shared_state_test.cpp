/*
 * Checks the values that the pages of one peer share through an InstanceRegistry, keyed by a tag
 * made of a prefix and the peer id. The cases follow the life of such a set: initSharedStates
 * registers it, a repeated init resets values inside the existing objects, and removeSharedStates
 * drops the set when the last page goes. Those cases need just a bare registry. The last case
 * builds two engines with a WindowContext each, to show that registry, global state and theme
 * belong to one window.
 */
#include "common/shared_state.h"
#include "engine.h"
#include "window_context.h"

#include <gtest/gtest.h>

TEST(SharedState, TagsArePrefixAndPeerId) {
    const auto id = u"123456789"_qs;
    // The tags are spelled out because they are the registry keys: two classes with the same
    // prefix would collide for a peer. PeerBoolOption also puts the option name in braces into its
    // tag, so zoom-cursor for 123456789 gives peer_{zoom-cursor}_123456789 and two options of one
    // peer stay apart.
    const std::pair<QString, const char*> cases[] = {
        {CurrentDisplayState::tag(id), "current_display_123456789"},
        {PrivacyModeState::tag(id), "privacy_mode_123456789"},
        {BlockInputState::tag(id), "block_input_123456789"},
        {KeyboardEnabledState::tag(id), "keyboard_enabled_123456789"},
        {ShowRemoteCursorState::tag(id), "show_remote_cursor_123456789"},
        {ShowRemoteCursorLockState::tag(id), "show_remote_cursor_lock_123456789"},
        {RemoteCursorMovedState::tag(id), "remote_cursor_moved_123456789"},
        {FingerprintState::tag(id), "fingerprint_123456789"},
        {UnreadChatCountState::tag(id), "unread_chat_count_123456789"},
        {ConnectionTypeState::tag(id), "connection_type_123456789"},
        {PeerBoolOption::tag(u"zoom-cursor"_qs, id), "peer_{zoom-cursor}_123456789"},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(tag, QString::fromLatin1(expected));
}

TEST(SharedState, InitRegistersTheInitialValues) {
    InstanceRegistry registry;
    initSharedStates(registry, u"p"_qs);
    EXPECT_EQ(CurrentDisplayState::find(registry, u"p"_qs).value(), 0);
    EXPECT_EQ(PrivacyModeState::find(registry, u"p"_qs).value(), u""_qs);
    EXPECT_FALSE(BlockInputState::find(registry, u"p"_qs).value());
    EXPECT_TRUE(KeyboardEnabledState::find(registry, u"p"_qs).value());
    EXPECT_FALSE(PeerBoolOption::find(registry, u"zoom-cursor"_qs, u"p"_qs).value());
    EXPECT_EQ(UnreadChatCountState::find(registry, u"p"_qs).value(), 0);
    EXPECT_FALSE(ConnectionTypeState::tag(u"p"_qs).isEmpty());
    EXPECT_FALSE(registry.isRegistered<ConnectionType>(ConnectionTypeState::tag(u"p"_qs))); // not in the set
    // The count covers ten values and one page counter, so a state added to the set or dropped
    // from it changes this number.
    EXPECT_EQ(registry.size(), 11u); // and the count of the pages using them
}

TEST(SharedState, InitAgainResetsButKeepsThePrivacyModeAndTheConnectionType) {
    InstanceRegistry registry;
    initSharedStates(registry, u"p"_qs);
    // Every value set here differs from its initial one, since a reset that did nothing would
    // otherwise go unnoticed.
    CurrentDisplayState::find(registry, u"p"_qs).set(2);
    UnreadChatCountState::find(registry, u"p"_qs).set(7);
    ShowRemoteCursorState::find(registry, u"p"_qs).set(true);
    RemoteCursorMovedState::find(registry, u"p"_qs).set(true);
    KeyboardEnabledState::find(registry, u"p"_qs).set(false);
    FingerprintState::find(registry, u"p"_qs).set(u"ab:cd"_qs);
    PrivacyModeState::find(registry, u"p"_qs).set(u"privacy_mode_impl_mag"_qs);
    auto* displayBefore = &CurrentDisplayState::find(registry, u"p"_qs);

    initSharedStates(registry, u"p"_qs);
    EXPECT_EQ(&CurrentDisplayState::find(registry, u"p"_qs),
              displayBefore); // same object, readers stay bound
    EXPECT_EQ(CurrentDisplayState::find(registry, u"p"_qs).value(), 0);
    EXPECT_EQ(UnreadChatCountState::find(registry, u"p"_qs).value(), 0);
    EXPECT_FALSE(ShowRemoteCursorState::find(registry, u"p"_qs).value());
    EXPECT_FALSE(RemoteCursorMovedState::find(registry, u"p"_qs).value());
    EXPECT_TRUE(KeyboardEnabledState::find(registry, u"p"_qs).value());
    EXPECT_EQ(FingerprintState::find(registry, u"p"_qs).value(), u""_qs);
    // Of the values changed above, this is the one that a second init leaves as it was; the others
    // are back at their initial values.
    EXPECT_EQ(PrivacyModeState::find(registry, u"p"_qs).value(), u"privacy_mode_impl_mag"_qs);

    // The connection type is outside the set and needs its own init. Repeating that init keeps
    // both the object and the "secure" written into it, unlike the resetting values above.
    ConnectionTypeState::init(registry, u"p"_qs);
    auto& type = ConnectionTypeState::find(registry, u"p"_qs);
    type.secure.set(u"secure"_qs);
    ConnectionTypeState::init(registry, u"p"_qs);
    EXPECT_EQ(&ConnectionTypeState::find(registry, u"p"_qs), &type);
    EXPECT_EQ(type.secure.value(), u"secure"_qs);
    // Setting secure alone does not make the type valid.
    EXPECT_FALSE(type.isValid());

    int asked = 0;
    // initSharedStates has already registered this option as false. Init still asks the callback,
    // once, and writes the answer into the entry: asked goes from 0 to 1, and 1 > 0 gives true.
    PeerBoolOption::init(registry, u"zoom-cursor"_qs, u"p"_qs, [&asked] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(PeerBoolOption::find(registry, u"zoom-cursor"_qs, u"p"_qs).value());
}

TEST(SharedState, RemoveTakesWhatExistsAndFindThenFails) {
    InstanceRegistry registry;
    removeSharedStates(registry, u"nobody"_qs); // nothing registered: harmless
    // A single init counts no page for the peer, yet removeSharedStates takes the value away all
    // the same.
    BlockInputState::init(registry, u"p"_qs);
    CurrentDisplayState::init(registry, u"q"_qs);
    removeSharedStates(registry, u"p"_qs);
    EXPECT_THROW(BlockInputState::find(registry, u"p"_qs), InstanceNotRegistered);
    EXPECT_NO_THROW(CurrentDisplayState::find(registry, u"q"_qs)); // another peer's stay
    initSharedStates(registry, u"p"_qs);
    removeSharedStates(registry, u"p"_qs);
    // The entry left is the display of q. All eleven of p are gone, its page counter included; a
    // counter left behind would make this 2.
    EXPECT_EQ(registry.size(), 1u);
}

// A page of a peer that goes while another page of the same peer came leaves the states to it.
TEST(SharedState, TheLastPageOfAPeerToGoRemovesItsStates) {
    InstanceRegistry registry;
    // Two inits stand for two open pages. The first remove lowers the count from 2 to 1 and leaves
    // the values, the second reaches 0 and takes them with the counter.
    initSharedStates(registry, u"p"_qs);
    initSharedStates(registry, u"p"_qs);
    removeSharedStates(registry, u"p"_qs);
    EXPECT_NO_THROW(BlockInputState::find(registry, u"p"_qs));
    removeSharedStates(registry, u"p"_qs);
    EXPECT_THROW(BlockInputState::find(registry, u"p"_qs), InstanceNotRegistered);
    EXPECT_EQ(registry.size(), 0u);
}

TEST(WindowContext, TwoWindowsShareNoState) {
    Engine first({});
    Engine second({});
    auto one = new WindowContext(&first);
    auto two = new WindowContext(&second);

    initSharedStates(one->registry(), u"p"_qs);
    CurrentDisplayState::find(one->registry(), u"p"_qs).set(1);
    EXPECT_FALSE(CurrentDisplayState::find(one->registry(), u"p"_qs).value() == 0);
    // The second window has no entry at all, which is why this throws instead of giving the
    // initial 0.
    EXPECT_THROW(CurrentDisplayState::find(two->registry(), u"p"_qs), InstanceNotRegistered);

    one->stateGlobal().windowId = 4;
    // False as the second argument changes the recorded state without switching a window, as no
    // host here holds a window 4.
    one->stateGlobal().setFullscreen(true, false);
    one->themeMode().set(ThemeMode::dark);
    EXPECT_NE(&one->stateGlobal(), &two->stateGlobal());
    EXPECT_EQ(two->stateGlobal().windowId, -1);
    EXPECT_FALSE(two->stateGlobal().fullscreen().value());
    EXPECT_EQ(two->themeMode().value(), ThemeMode::system);
}
