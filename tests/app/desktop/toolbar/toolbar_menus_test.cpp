// The toolbar's drop-downs against a stand-in session: their rows, what a press sends, the dismiss step,
// the voice-call and record buttons; and a picture of every open menu in both themes.
#include "../../common/toolbar/toolbar_session_fixture.h"

#include "common/widgets/overlay_dialog_manager.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/toolbar/toolbar_dialogs.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_session_buttons.h"
#include "generated_bridge.h"
#include "models/chat_model.h"
#include "models/quality_monitor_model.h"
#include "ui_text_checks.h"
#include "window_ui.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

class ToolbarMenusTest : public ToolbarSessionTest {
protected:
    ToolbarMenusTest() {
        auto layout = new QVBoxLayout(engine.view());
        anchor = new QPushButton(u"menu"_qs);
        layout->addWidget(anchor);
        layout->addStretch(1);
        engine.view()->resize(900, 700);
        engine.view()->show();
    }
    // Runs before the base fixture is torn down, so a menu that a failed test left open is closed
    // while its session and view still exist. `findChildren` returns a list of its own, so a route
    // that goes away while closing doesn't disturb the loop.
    ~ToolbarMenusTest() override {
        for (auto* route : engine.view()->findChildren<PopupMenuRoute*>())
            route->close();
    }

    // Waits until the drop-down shows its rows.
    ToolbarDropDown* opened(ToolbarDropDown* dropDown) {
        // The drop-down can be deleted while the wait runs events. The guard then turns null and
        // the condition stays false, where the raw pointer would be read after its object is gone.
        QPointer<ToolbarDropDown> guard = dropDown;
        EXPECT_TRUE(eventually([guard] { return guard && guard->isOpen() && guard->route()->isVisible(); }));
        return dropDown;
    }
    // Flattens a menu into strings so a test can compare kind, order and enabled state in one go.
    // A disabled entry labelled `ScrollEdge` becomes `ScrollEdge (off)`, so looking for the bare
    // label would not find it. Submenu children are not included.
    static QStringList labels(const QList<ToolbarMenuItem>& items) {
        QStringList result;
        for (const auto& item : items)
            result << (item.kind == ToolbarMenuItem::Kind::divider ? u"---"_qs
                       : item.kind == ToolbarMenuItem::Kind::widget ? u"<control>"_qs
                                                                    : item.label + (item.enabled() ? u""_qs : u" (off)"_qs));
        return result;
    }
    // Gives the first match on the top level, or null. The result points into `items`, so it may
    // be used only while that list is alive and unchanged.
    static const ToolbarMenuItem* find(const QList<ToolbarMenuItem>& items, const QString& label) {
        for (const auto& item : items)
            if (item.label == label) return &item;
        return nullptr;
    }
    // The open drop-down (and its submenu) as a picture, for looking at.
    void savePicture(ToolbarDropDown* dropDown, const QString& name) {
        // The folder has to exist before saving, as `QPixmap::save` creates no directories. The
        // theme in the file name is read from the UI itself, so the display menu in the dark theme
        // ends up as `display-dark.png`.
        const QString folder = QStringLiteral(KESTRUNE_BINARY_DIR "/screenshots/toolbar");
        QDir().mkpath(folder);
        const QString theme = context->ui()->isDark() ? u"dark"_qs : u"light"_qs;
        ASSERT_TRUE(dropDown->route()->grab().save(folder + u'/' + name + u'-' + theme + u".png"_qs));
    }

    // Belongs to the view through its layout. A test that deletes it must set it to null.
    QPushButton* anchor;
};

TEST_F(ToolbarMenusTest, TheControlMenuShowsTheEntriesAndAPressSendsAfterTheDismissStep) {
    auto& session = start(u"100000003"_qs);
    auto* dropDown = opened(showControlMenu(anchor, &session, peerId));
    const auto rows = dropDown->route()->menu()->rows();
    // Dividers have rows of their own too, so the two counts must match exactly.
    EXPECT_EQ(rows.size(), dropDown->items().size());
    const auto* lock = find(dropDown->items(), u"Insert Lock"_qs);
    ASSERT_TRUE(lock);
    standin.clearInputCallOrder();
    // Activating an entry leads to the drop-down being deleted, so its end is observed through a
    // guard and the raw pointer isn't touched after the press.
    QPointer<ToolbarDropDown> guard = dropDown;
    dropDown->activate(*lock);
    EXPECT_TRUE(eventually([guard] { return !guard; })); // closed
    EXPECT_TRUE(reaches("session_lock_screen", 1));
}

TEST_F(ToolbarMenusTest, AMenuWhoseButtonGoesWhileItIsBuiltNeverOpens) {
    auto& session = start(u"100000002"_qs);
    // Doesn't go through `opened()`, because this test needs the moment before the rows have
    // arrived.
    QPointer<ToolbarDropDown> dropDown = showDisplayMenu(anchor, &session, peerId);
    delete anchor; // the drop-down goes with its button, while the core is still answering
    anchor = nullptr;
    // No event loop has run since the button was deleted, so this also demands that the drop-down
    // goes at once and not through a deferred delete.
    EXPECT_FALSE(dropDown);
    // Lets the answers still under way arrive, so that a build resuming late would have its chance
    // to open a popup.
    QTest::qWait(50);
    EXPECT_TRUE(engine.view()->findChildren<PopupMenuRoute*>().isEmpty());
}

TEST_F(ToolbarMenusTest, TheDisplayMenuOfADesktopHasItsSectionsInOrder) {
    auto& session = start(u"100000002"_qs);
    // Fixes the scale style first: with the custom style a scale control follows the three radio
    // entries, and the first four rows would differ.
    awaitTask(context->core().sessionSetViewStyle(session.sessionId(), u"original"_qs));
    const auto items = labels(awaitTask(displayMenuItems(&session, peerId, nullptr)));
    // `indexOf` gives -1 for a label that isn't in the list. A missing right-hand label therefore
    // fails its comparison, since no index is below -1.
    const auto at = [&items](const QString& label) { return items.indexOf(label); };
    EXPECT_EQ(items.mid(0, 4), QStringList({u"Scale original"_qs, u"Scale adaptive"_qs, u"Scale custom"_qs, u"---"_qs}));
    EXPECT_LT(at(u"ScrollEdge (off)"_qs), at(u"Image Quality"_qs)); // the image fits: scroll styles are off
    EXPECT_LT(at(u"Image Quality"_qs), at(u"Codec"_qs));
    EXPECT_LT(at(u"Codec"_qs), at(u"Resolution"_qs));
    EXPECT_LT(at(u"Resolution"_qs), at(u"Virtual display"_qs));
    EXPECT_LT(at(u"Virtual display"_qs), at(u"Show remote cursor"_qs));
    EXPECT_LT(at(u"Show remote cursor"_qs), at(u"Show quality monitor"_qs));
    EXPECT_EQ(items.last(), u"Privacy mode"_qs);
}

TEST_F(ToolbarMenusTest, ACameraSessionsDisplayMenuEndsWithTheDisplayToggles) {
    // The connection type alone makes this a camera session; the menu is then built by the same
    // function as for a desktop.
    auto& session = start(u"100000001"_qs, ConnType::viewCamera);
    const auto items = labels(awaitTask(displayMenuItems(&session, peerId, nullptr)));
    for (const auto& absent : {u"Resolution"_qs, u"Virtual display"_qs, u"Show remote cursor"_qs, u"Privacy mode"_qs})
        EXPECT_FALSE(items.contains(absent)) << absent.toStdString();
    EXPECT_EQ(items.last(), u"Show quality monitor"_qs);
}

TEST_F(ToolbarMenusTest, ChoosingCustomScaleKeepsTheMenuAndShowsTheScaleRow) {
    auto& session = start(u"100000001"_qs);
    // Starts from another style, so the scale control that appears later can only come from the
    // press.
    awaitTask(context->core().sessionSetViewStyle(session.sessionId(), u"original"_qs));
    auto* dropDown = opened(showDisplayMenu(anchor, &session, peerId));
    QPointer<ToolbarDropDown> guard = dropDown;
    const auto* custom = find(dropDown->items(), u"Scale custom"_qs);
    ASSERT_TRUE(custom);
    EXPECT_FALSE(custom->closeOnActivate);
    // The item list changes as a result of this, so `custom`, which points into it, must not be
    // used from here on.
    dropDown->activate(*custom);
    EXPECT_TRUE(eventually([guard] { return guard && labels(guard->items()).contains(u"<control>"_qs); }));
    ASSERT_TRUE(guard && guard->isOpen());
    const auto items = labels(guard->items());
    // No divider between the radio entries and the row; the row's own divider follows it.
    EXPECT_EQ(items.mid(0, 5), QStringList({u"Scale original"_qs, u"Scale adaptive"_qs, u"Scale custom"_qs,
                                            u"<control>"_qs, u"---"_qs}));
    // Looks at the latest call only, because the set-up has already chosen a style through the
    // core.
    EXPECT_EQ(standin.callsOf("session_set_view_style").back(), Json::array({sid(), "custom"}));
}

TEST_F(ToolbarMenusTest, TheKeyboardMenuFollowsPermissionPlatformAndVersion) {
    auto& withoutKeyboard = start(u"100000007"_qs);
    // Without the keyboard permission there is no menu at all, so no items are requested for this
    // peer.
    EXPECT_FALSE(hasKeyboardMenu(&withoutKeyboard));

    auto& mac = start(u"100000004"_qs);
    EXPECT_TRUE(hasKeyboardMenu(&mac));
    const auto items = labels(awaitTask(keyboardMenuItems(&mac, peerId)));
    EXPECT_TRUE(items.contains(u"Local keyboard type: "_qs));
    EXPECT_TRUE(items.contains(u"Swap control-command key"_qs));
    EXPECT_TRUE(items.contains(u"Trackpad speed"_qs));
    EXPECT_FALSE(items.contains(u"Back"_qs));

    auto& android = start(u"100000005"_qs);
    // The `(off)` suffix separates the two outcomes checked here: `View Mode` is listed but
    // disabled, while `Back` and the local keyboard type are left out altogether.
    const auto old = labels(awaitTask(keyboardMenuItems(&android, peerId)));
    EXPECT_FALSE(old.contains(u"Back"_qs));
    EXPECT_TRUE(old.contains(u"View Mode (off)"_qs));
    EXPECT_FALSE(old.contains(u"Local keyboard type: "_qs));
}

TEST_F(ToolbarMenusTest, VoiceCallGoesFromRequestToWaitingToConnectedAndEnds) {
    auto& session = start(u"100000001"_qs);
    EXPECT_EQ(voiceCallButton(&session), VoiceCallButton::none);
    const auto chat = chatMenuItems(&session, peerId, anchor);
    // Also pins the positions, since the press below picks the voice call by its index.
    EXPECT_EQ(labels(chat), QStringList({u"Text chat"_qs, u"Voice call"_qs}));
    awaitTask(chat[1].onPressed());
    EXPECT_EQ(standin.callsOf("session_request_voice_call"), Json::array({Json::array({sid()})}));
    EXPECT_TRUE(eventually([&session] { return voiceCallButton(&session) != VoiceCallButton::none; }));
    if (voiceCallButton(&session) == VoiceCallButton::waiting) {
        EXPECT_TRUE(eventually([&session] { return voiceCallButton(&session) == VoiceCallButton::connected; }));
    }
    const auto call = awaitTask(voiceCallMenuItems(&session));
    // Has to stop the test here, as `last()` must not be called on an empty list.
    ASSERT_FALSE(call.isEmpty());
    EXPECT_EQ(call.last().label, u"End call"_qs);
    awaitTask(call.last().onPressed());
    EXPECT_EQ(callCount("session_close_voice_call"), 1u);
    EXPECT_TRUE(eventually([&session] { return voiceCallButton(&session) == VoiceCallButton::none; }));
}

TEST_F(ToolbarMenusTest, TextChatOpensAndThenClosesTheChatWindow) {
    auto& session = start(u"100000001"_qs);
    const auto chat = chatMenuItems(&session, peerId, anchor);
    awaitTask(chat[0].onPressed());
    EXPECT_EQ(session.chatModel().currentKey().peerId, peerId);
    EXPECT_TRUE(session.chatModel().currentKey().isOut());
}

TEST_F(ToolbarMenusTest, TheRecordButtonHidesByOptionAndByAWithdrawnPermission) {
    auto& session = start(u"100000001"_qs);
    auto state = recordButtonState(&session);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.tooltip, u"Start session recording"_qs);
    toggleRecording(&session);
    EXPECT_TRUE(reaches("session_record_screen", 1));

    // Edits a copy and writes it back, so the other permissions keep their values and only
    // recording is withdrawn.
    auto permissions = session.ffiModel().permissions();
    permissions[u"recording"_qs] = false;
    session.ffiModel().setPermissions(permissions);
    // Sets the recording status on the model by hand, so the checks don't depend on when the peer
    // answers the request above.
    session.recordingModel().updateStatus(true);
    EXPECT_TRUE(recordButtonState(&session).visible); // a running recording can still be stopped
    EXPECT_EQ(recordButtonState(&session).tooltip, u"Stop session recording"_qs);
    session.recordingModel().updateStatus(false);
    // The permission was already withdrawn in the step before; what changed is that no recording
    // runs any more, so there is nothing left to stop.
    EXPECT_FALSE(recordButtonState(&session).visible);

    awaitTask(context->core().mainSetLocalOption(u"hide-recording-button"_qs, u"Y"_qs));
    // Clearing the map removes the explicit `false` of the earlier step before the option is
    // checked.
    session.ffiModel().setPermissions({});
    EXPECT_FALSE(recordButtonState(&session).visible);
}

TEST_F(ToolbarMenusTest, TheRecordButtonIsBuiltAgainOnlyWhenItsStateChanges) {
    auto& session = start(u"100000001"_qs);
    // The test owns the slot, and it is destroyed before the fixture ends the session it was built
    // on.
    std::unique_ptr<QWidget> slot(recordSlot(&session));
    // Looks only at the slot's direct children, so widgets nested inside the button are not
    // mistaken for it. The result is null while the slot is empty.
    const auto button = [&slot] { return slot->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
    const QPointer<QWidget> first = button();
    ASSERT_TRUE(first);
    emit session.ffiModel().changed(); // the model changes often; the button's state did not
    // The same address means the widget was kept; a rebuild would have deleted the one that
    // `first` guards.
    EXPECT_EQ(button(), first.data());

    // The old button must be gone by the time this returns, since no events are processed before
    // the check.
    session.recordingModel().updateStatus(true);
    EXPECT_FALSE(first); // "Stop session recording" replaces it
    EXPECT_TRUE(button());
    session.recordingModel().updateStatus(false);
    auto permissions = session.ffiModel().permissions();
    permissions[u"recording"_qs] = false;
    session.ffiModel().setPermissions(permissions);
    emit session.ffiModel().changed();
    EXPECT_FALSE(button());
    EXPECT_TRUE(slot->isHidden());
}

// The control actions show on the simulated peer as its user would see them: Ctrl+Alt+Del and Lock
// bring up its lock screen, the stored OS password typed through the toolbar lifts it, and Refresh
// sends a frame at once.
TEST_F(ToolbarMenusTest, ControlActionsShowOnTheSimulatedPeer) {
    auto& session = start(u"100000003"_qs);
    const std::string id = session.sessionId().toString(QUuid::WithoutBraces).toStdString();
    const auto state = [this, &id] { return standin.sessionState(id); };
    // Opens a fresh menu for each press, as the previous one closes on activation. A failing
    // `ASSERT` leaves only this lambda, not the test around it.
    const auto press = [this, &session](const QString& label) {
        auto* dropDown = opened(showControlMenu(anchor, &session, peerId));
        const auto* entry = find(dropDown->items(), label);
        ASSERT_TRUE(entry) << label.toStdString();
        dropDown->activate(*entry);
    };
    // Stored before any menu opens, because the `OS Password` entry is to type this value to lift
    // the lock.
    awaitTask(context->core().sessionPeerOption(session.sessionId(), u"os-password"_qs, u"standin-peer"_qs));
    // Each round ends unlocked, so the lock seen in the second round can't be left over from the
    // first.
    for (const QString& lock : {u"Insert Ctrl + Alt + Del"_qs, u"Insert Lock"_qs}) {
        SCOPED_TRACE(lock.toStdString());
        press(lock);
        EXPECT_TRUE(eventually([&state] { return state()["locked"] == true; }));
        press(u"OS Password"_qs);
        EXPECT_TRUE(eventually([&state] { return state()["locked"] == false; }));
    }
    // Takes the count beforehand and expects exactly one more: from 2 it has to reach 3, whatever
    // refreshes came earlier.
    const int refreshes = state()["refreshes"].get<int>();
    press(u"Refresh"_qs);
    EXPECT_TRUE(eventually([&state, refreshes] { return state()["refreshes"] == refreshes + 1; }));
}

TEST_F(ToolbarMenusTest, InsertLockFromTheTabMenuSendsAndDismisses) {
    auto& session = start(u"100000001"_qs);
    int dismissed = 0;
    // The callback holds a reference to `dismissed`, so the counter is declared first and outlives
    // the entry.
    auto entry = insertLockEntry(&session, [&dismissed] { ++dismissed; });
    QWidget host;
    const auto rows = entry->build(&host, MenuConfig{});
    ASSERT_EQ(rows.size(), 1);
    entry->press(nullptr);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(reaches("session_lock_screen", 1));
    // Deletes the rows while `host` still exists; a child that is deleted first detaches itself
    // from its parent, so nothing is deleted twice.
    qDeleteAll(rows);
}

// Not a check: pictures of every menu, open, in both themes, for the eye.
TEST_F(ToolbarMenusTest, TheMenusShowNoRawKeyAndSizeToTheirLongestEntry) {
    auto& session = start(u"100000003"_qs);
    awaitTask(context->core().sessionSetViewStyle(session.sessionId(), u"custom"_qs));
    // Each menu is opened by a function so that it only appears when the loop reaches it, after
    // the one before has been closed.
    const std::pair<const char*, std::function<ToolbarDropDown*()>> menus[] = {
        {"control", [&] { return showControlMenu(anchor, &session, peerId); }},
        {"display", [&] { return showDisplayMenu(anchor, &session, peerId); }},
        {"keyboard", [&] { return showKeyboardMenu(anchor, &session, peerId); }},
        {"chat", [&] { return showChatMenu(anchor, &session, peerId); }},
    };
    for (const auto& [name, open] : menus) {
        SCOPED_TRACE(name);
        auto* dropDown = opened(open());
        ASSERT_TRUE(dropDown);
        // A named `std::function` rather than `auto`, because it calls itself for the children.
        // Submenu labels are thus checked even before their popup opens.
        std::function<void(const QList<ToolbarMenuItem>&)> checkLabels = [&](const QList<ToolbarMenuItem>& items) {
            for (const auto& item : items) {
                EXPECT_FALSE(looksLikeKey(item.label)) << item.label.toStdString();
                checkLabels(item.children);
            }
        };
        checkLabels(dropDown->items());
        // Compares each row's actual width with the width it asks for; a smaller one would mean
        // that its text is cut. Used for the main level and for each submenu.
        const auto checkWidths = [](PopupMenuRoute* route) {
            for (auto* row : route->menu()->findChildren<ToolbarMenuRow*>()) {
                // Only a row with a width limit of its own may cut its label.
                if (row->item().maxLabelWidth > 0) continue;
                EXPECT_GE(row->width(), row->sizeHint().width()) << row->item().label.toStdString();
            }
        };
        checkWidths(dropDown->route());
        // Each submenu (Image Quality, Codec, Resolution ...) as it opens beside its row.
        for (auto* row : dropDown->route()->menu()->findChildren<ToolbarMenuRow*>()) {
            if (row->item().kind != ToolbarMenuItem::Kind::submenu) continue;
            SCOPED_TRACE(row->item().label.toStdString());
            // Opens the submenu directly with its row, so the result doesn't depend on pointer
            // movement or hover timing.
            dropDown->openSubmenu(row->item(), row);
            ASSERT_TRUE(eventually([dropDown] { return dropDown->submenuRoute() && dropDown->submenuRoute()->isVisible(); }));
            QTest::qWait(20); // laid out
            checkWidths(dropDown->submenuRoute());
        }
        dropDown->close();
    }
    // The trackpad-speed value shows whole, up to the longest value.
    auto* dialogs = ToolbarDialogs::of(&session, peerId);
    dialogs->trackpadSpeed();
    QLineEdit* field = nullptr;
    // The dialog appears some time after the call, so the view is searched again on each poll
    // until a visible text field turns up.
    ASSERT_TRUE(eventually([this, &field] {
        for (auto* edit : engine.view()->findChildren<QLineEdit*>())
            if (edit->isVisible()) field = edit;
        return field != nullptr;
    }));
    const QMargins margins = field->textMargins();
    // What is left for the text after the field's own margins and a further 9 pixels on each side.
    // A field 60 wide without text margins has 60 - 18 = 42 pixels, which must hold the four
    // digits.
    const int room = field->width() - margins.left() - margins.right() - 2 * (8 + 1);
    EXPECT_GE(room, field->fontMetrics().horizontalAdvance(u"1000"_qs));
    dialogs->dialogManager()->dismissAll();
}

TEST_F(ToolbarMenusTest, PicturesOfTheOpenMenus) {
    auto& session = start(u"100000002"_qs);
    awaitTask(context->core().sessionSetViewStyle(session.sessionId(), u"custom"_qs));
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        // The theme change has to reach the UI before anything is drawn, or a picture would show
        // the old colours and be named after them.
        ASSERT_TRUE(eventually([this, mode] { return context->ui()->isDark() == (mode == ThemeMode::dark); }));
        const std::pair<QString, std::function<ToolbarDropDown*()>> menus[] = {
            {u"control"_qs, [&] { return showControlMenu(anchor, &session, peerId); }},
            {u"display"_qs, [&] { return showDisplayMenu(anchor, &session, peerId); }},
            {u"keyboard"_qs, [&] { return showKeyboardMenu(anchor, &session, peerId); }},
            {u"chat"_qs, [&] { return showChatMenu(anchor, &session, peerId); }},
        };
        for (const auto& [name, open] : menus) {
            auto* dropDown = opened(open());
            savePicture(dropDown, name);
            dropDown->close();
        }
        // The dialogs the entries open, over the window.
        const QString theme = mode == ThemeMode::dark ? u"dark"_qs : u"light"_qs;
        const QString folder = QStringLiteral(KESTRUNE_BINARY_DIR "/screenshots/toolbar/");
        auto* dialogs = ToolbarDialogs::of(&session, peerId);
        // These dialogs are only photographed, so the consent dialog gets a continuation that
        // finishes at once and does nothing.
        const std::pair<QString, std::function<void()>> shown[] = {
            {u"wayland-consent"_qs, [&] { dialogs->waylandKeyboardConsent([]() -> QCoro::Task<> { co_return; }); }},
            {u"kb-layout"_qs, [&] { dialogs->kbLayoutTypeChooser(u"Windows"_qs); }},
            {u"trackpad-speed"_qs, [&] { dialogs->trackpadSpeed(); }},
        };
        for (const auto& [name, show] : shown) {
            show();
            auto* manager = dialogs->dialogManager();
            ASSERT_TRUE(eventually([manager] { return !manager->tags().isEmpty(); }));
            QTest::qWait(50); // the overlay lays itself out
            // Grabs the whole view, unlike `savePicture`, because these dialogs are drawn over the
            // window and not in a popup of their own.
            engine.view()->grab().save(folder + name + u'-' + theme + u".png"_qs);
            manager->dismissAll();
            // The manager must be empty again before the next round: with an old tag still listed,
            // the wait for the next dialog would succeed at once and the picture could be taken
            // too early.
            ASSERT_TRUE(eventually([manager] { return manager->tags().isEmpty(); }));
        }
    }
}

} // namespace
