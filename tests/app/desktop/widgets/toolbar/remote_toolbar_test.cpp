// The session toolbar of the real application module over stand-in sessions: where it docks and
// how a drag moves it and is stored, collapsing by hand and by itself, hiding, pinning, full screen
// and the monitor controls.
#include "../../session_window_fixture.h"
#include "await_task.h"
#include "common/widgets/icons/icon_provider.h"
#include "common/widgets/svg_icon.h"
#include "deep_links.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/session_placeholder_screen.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/monitor_controls.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_buttons.h"
#include "desktop/widgets/toolbar/toolbar_handle_bar.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "detach.h"
#include "engine.h"
#include "generated_bridge.h"
#include "main_window_manager.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "multi_window.h"
#include "qv_log.h"
#include "standin_core.h"
#include "test_wait.h"
#include "texture_registry.h"
#include "window_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace {

// An auto-collapse countdown the test expires by hand.
class ManualCountdown : public ToolbarCountdown {
public:
    // Only counts the call and starts no clock, so a collapse can happen solely when the test
    // calls expire().
    void restart() override { ++restarts; }
    // Runs the callback synchronously, so its effects can be checked on the next line; with no
    // callback set it does nothing.
    void expire() {
        if (onExpired) onExpired();
    }
    int restarts = 0;
};

// Keeps one session window at a time: open() stores its id in windowId and closeWindow() acts on
// that id. A test that needs a second window closes the first one before opening it.
class ToolbarSessionTest : public SessionWindowFixture {
protected:
    // This is the core bound to the main engine. Session options go through the page's own context
    // instead, as in peerOption().
    QuorvaneImpl& mainCore() const { return WindowContext::of(engine.get())->platformFFI().bind(); }
    // Waits until the write is done, so a window opened afterwards already reads the new value.
    // Options that shape the toolbar are therefore set before open().
    void setLocalOption(const QString& key, const QString& value) {
        awaitTask(mainCore().mainSetLocalOption(key, value));
    }

    // A session window of `type` (1 remote desktop, 3 camera) for `peer` whose toolbar shows.
    RemotePage* open(const QString& peer, int type = 1) {
        windowId = host.createWindow(QString::fromStdString(Json{{"type", type}, {"id", peer.toStdString()}}.dump()));
        RemotePage* shown = nullptr;
        // The window can exist before its page does, so each poll looks up both again and treats a
        // missing window as not ready yet.
        EXPECT_TRUE(eventually([this, &shown] {
            shown = host.window(windowId) ? host.engine(windowId)->view()->findChild<RemotePage*>() : nullptr;
            return shown != nullptr;
        }));
        // EXPECT_TRUE does not end the test, so a null page goes back to the caller, which stops
        // with ASSERT_TRUE.
        if (!shown) return nullptr;
        // A fixed frame gives the drags a known space to work in; a target such as (900, 500) has
        // to lie inside the page.
        host.window(windowId)->setFrame(QRect(0, 0, 1000, 700));
        host.window(windowId)->show();
        // The toolbar may be missing or not yet shown at first. A timeout is recorded as a
        // failure, but the page is still returned.
        EXPECT_TRUE(eventually([shown] { return shown->toolbar() && shown->toolbar()->isShown(); }));
        return shown;
    }
    // Closes the session tab by tab through the controller rather than the window itself, then
    // waits for the window to hide once its tabs are gone. Tests take a new page from open()
    // afterwards.
    void closeWindow() {
        auto* screen = host.engine(windowId)->view()->findChild<SessionPlaceholderScreen*>();
        for (const auto& peer : screen->peers()) screen->tabHost()->controller()->closeBy(peer);
        EXPECT_TRUE(eventually([this] { return !host.window(windowId)->isVisible(); }));
    }
    // An option that was never stored comes back as an empty string, so a test cannot tell unset
    // from empty here.
    static QString peerOption(RemotePage* page, const char* key) {
        auto& ffi = page->ffi();
        return awaitTask(ffi.context()->platformFFI().bind().sessionGetOption(ffi.sessionId(), QString::fromLatin1(key)))
            .value_or(QString());
    }
    static bool peerToggle(RemotePage* page, const QString& name) {
        auto& ffi = page->ffi();
        return awaitTask(ffi.context()->platformFFI().bind().sessionGetToggleOption(ffi.sessionId(), name))
            .value_or(false);
    }

    // The stand-in answers writes on several threads: a test that writes the place again first waits
    // for the start's own write to land.
    static void waitForStartWrite(RemotePage* page) {
        // 0.5 is the fraction of a peer with nothing stored. For a peer with another stored
        // fraction this wait would time out.
        EXPECT_TRUE(eventually([page] { return peerOption(page, "remote-menubar-frac") == u"0.5"_qs; }));
    }

    // Drags the toolbar's grip to `target` (page coordinates) with the left button held.
    static void dragGrip(RemotePage* page, QPointF target, const std::function<void()>& whileDragging = {}) {
        // Events go straight to the grip in its own coordinates, so the drag does not depend on
        // where the real cursor is.
        QWidget* grip = page->toolbar()->handleBar()->grip();
        const QPointF start = QPointF(grip->rect().center());
        // Qt separates the button that caused an event from those held: a move has no causing
        // button but the left one held, and a release is caused by the left button with none held.
        const auto send = [grip](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, local, grip->mapToGlobal(local), button, held, Qt::NoModifier);
            QApplication::sendEvent(grip, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // The target is mapped once, before the moves, so it stays right only while the grip keeps
        // its position until the release.
        const QPointF end = grip->mapFrom(page, target.toPoint());
        // Moves a quarter of the way at a time; step 4 lands exactly on the end point, where the
        // release follows.
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, start + (end - start) * step / 4.0, Qt::NoButton, Qt::LeftButton);
        // Runs between the last move and the release, the only moment when a test can see the
        // preview of a finished movement.
        if (whileDragging) whileDragging();
        send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    }

    int windowId = -1;
};

// The fraction divides the free space, not the page: with a page of 1000 and a toolbar of 400
// pixels, 0.5 puts the left corner at 300. The tolerance of one pixel covers an odd remainder,
// since widget positions are whole numbers.
TEST_F(ToolbarSessionTest, ANewPeerGetsTheToolbarCentredAtTheTopAndThatPlaceIsStored) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    auto* toolbar = page->toolbar();
    EXPECT_EQ(toolbar->docking().dockEdge.value(), ToolbarEdge::top);
    EXPECT_EQ(toolbar->docking().dockFraction.value(), 0.5);
    EXPECT_EQ(toolbar->y(), 0);
    EXPECT_NEAR(toolbar->x(), (page->width() - toolbar->width()) / 2.0, 1.0);
    EXPECT_TRUE(eventually([page] { return peerOption(page, "remote-menubar-edge") == u"top"_qs; }));
    EXPECT_EQ(peerOption(page, "remote-menubar-frac"), u"0.5"_qs);
    // The handle bar sits under the strip, facing the middle of the page.
    EXPECT_GT(toolbar->handleBar()->y(), toolbar->strip()->y());
}

TEST_F(ToolbarSessionTest, ADragAlongTheTopWritesTheEdgeTheFractionAndTheOlderFraction) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    // Otherwise the start's write of 0.5 could land after the drag's write and replace it.
    waitForStartWrite(page);
    auto* toolbar = page->toolbar();
    bool previewShown = false;
    bool handleHidden = false;
    // The target lies far below the top on purpose: with docking on a single edge the height of
    // the pointer must not matter. The flags are taken in the callback because the release has
    // ended the drag by the time dragGrip() returns.
    dragGrip(page, {900, 500}, [&] {
        previewShown = toolbar->dragPreview()->isVisible();
        handleHidden = toolbar->handleBar()->isGhost();
    });
    EXPECT_TRUE(previewShown);
    EXPECT_TRUE(handleHidden);
    EXPECT_FALSE(toolbar->dragPreview()->isVisible());
    EXPECT_FALSE(toolbar->handleBar()->isGhost());
    // Only along the top without multi-edge docking.
    EXPECT_EQ(toolbar->docking().dockEdge.value(), ToolbarEdge::top);
    // The exact value depends on the toolbar's width and the grabbed point, so only the direction
    // is checked here, and the stored text is compared with this value below.
    const double fraction = toolbar->docking().dockFraction.value();
    EXPECT_GT(fraction, 0.5);
    EXPECT_EQ(toolbar->y(), 0);
    const auto text = toolbar_geometry::fractionText(fraction);
    EXPECT_TRUE(eventually([page, &text] { return peerOption(page, "remote-menubar-frac") == text; }));
    EXPECT_EQ(peerOption(page, "remote-menubar-edge"), u"top"_qs);
    EXPECT_EQ(peerOption(page, "remote-menubar-drag-x"), text);
}

TEST_F(ToolbarSessionTest, ThePlaceOnAnotherEdgeAndThePinOutliveTheSessionWindow) {
    // Has to come before open(), since the page's docking takes up the option.
    setLocalOption(u"allow-multi-edge-toolbar-dock"_qs, u"Y"_qs);
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    // Five pixels from the right edge against a third of the page height from the top, so the
    // right edge is clearly the nearest one.
    dragGrip(page, {page->width() - 5.0, page->height() / 3.0});
    auto* toolbar = page->toolbar();
    EXPECT_EQ(toolbar->docking().dockEdge.value(), ToolbarEdge::right);
    const auto text = toolbar_geometry::fractionText(toolbar->docking().dockFraction.value());
    EXPECT_TRUE(eventually([page] { return peerOption(page, "remote-menubar-edge") == u"right"_qs; }));
    // On a side edge the fraction runs downwards, so this is the place along the height.
    EXPECT_EQ(peerOption(page, "remote-menubar-frac"), text);
    EXPECT_EQ(peerOption(page, "remote-menubar-drag-x"), QString()); // only the single-edge drag writes it
    // Laid out along the right edge, the handle bar toward the middle.
    EXPECT_GT(toolbar->height(), toolbar->width());
    EXPECT_EQ(toolbar->x() + toolbar->width(), page->width());
    EXPECT_LT(toolbar->handleBar()->x(), toolbar->strip()->x());
    auto* pin = toolbar->strip()->findChild<QAbstractButton*>(u"toolbarPin"_qs);
    // The pin changes in memory before click() returns, which is why it is checked without
    // waiting.
    pin->click();
    EXPECT_TRUE(page->toolbarState().pin());
    closeWindow();

    // The same peer id is needed, because edge and fraction are stored per peer. The pin is a
    // local option shared by all peers.
    auto* again = open(u"100000001"_qs);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toolbar()->docking().dockEdge.value(), ToolbarEdge::right);
    EXPECT_EQ(toolbar_geometry::fractionText(again->toolbar()->docking().dockFraction.value()), text);
    EXPECT_TRUE(again->toolbarState().pin());
}

TEST_F(ToolbarSessionTest, ASyncStillWaitingForTheCoreWhenADragStartsLeavesTheDraggedPlace) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    waitForStartWrite(page);
    auto& docking = page->toolbar()->docking();
    // A single-edge sync reads this older fraction, so a sync that ignored the drag would visibly
    // move the toolbar to 0.9.
    awaitTask(page->ffi().context()->platformFFI().bind().sessionPeerOption(page->ffi().sessionId(),
                                                                             u"remote-menubar-drag-x"_qs, u"0.9"_qs));
    // The detached sync raises the epoch once and its repeat after the drag raises it again, hence
    // the wait for epoch + 2 below.
    const int epoch = docking.syncEpoch();
    detach(docking.syncDockingOptions(true), u"test sync: "_qs); // waits for the core's answers
    const QSizeF view(page->size());
    docking.dragStart(view);
    // No pointerDown() came first; the pointer simply moves to a fifth of the width, well away
    // from 0.9.
    docking.dragUpdate({view.width() * 0.2, 10}, view);
    // Read before the commit, which clears the preview.
    const double dragged = *docking.previewFraction.value();
    docking.commitPreview();
    // The stale sync gives up and runs once more after the drag, which finds nothing to change.
    EXPECT_TRUE(eventually([&docking, epoch] { return docking.syncEpoch() >= epoch + 2 && !docking.isSyncAfterDragPending(); }));
    EXPECT_EQ(docking.dockFraction.value(), dragged);
    // Makes sure the comparison above means something: had the drag ended at 0.9, an applied stale
    // sync would look the same.
    EXPECT_NE(dragged, 0.9);
}

TEST_F(ToolbarSessionTest, AStoredFractionAboveTheUpperBoundIsClamped) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    waitForStartWrite(page);
    auto& bind = page->ffi().context()->platformFFI().bind();
    // Without multi-edge docking the sync takes its place from this key, not from
    // remote-menubar-frac.
    awaitTask(bind.sessionPeerOption(page->ffi().sessionId(), u"remote-menubar-drag-x"_qs, u"1.7"_qs));
    // Waited for here, unlike in the drag test, so the clamped value can be read at once: 1.7
    // becomes 1.0.
    awaitTask(page->toolbar()->docking().syncDockingOptions(true));
    EXPECT_EQ(page->toolbar()->docking().dockFraction.value(), 1.0);
    // The clamped place is written back without being waited for.
    EXPECT_TRUE(eventually([page] { return peerOption(page, "remote-menubar-frac") == u"1.0"_qs; }));
    // At fraction 1.0 all free space lies to the left, so the right sides of toolbar and page
    // meet.
    EXPECT_EQ(page->toolbar()->x() + page->toolbar()->width(), page->width());
}

TEST_F(ToolbarSessionTest, TheToolbarCollapsesByItselfOnlyOverTheImageUnpinnedAndNotWhileDragged) {
    struct Case {
        const char* name;
        bool pinned;
        bool overImage;
        bool dragging;
        bool collapses;
    };
    const Case cases[] = {
        {"over the image", false, true, false, true},
        {"pinned", true, true, false, false},
        {"pointer outside the image", false, false, false, false},
        {"dragged", false, true, true, false},
    };
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    auto* toolbar = page->toolbar();
    auto countdown = std::make_unique<ManualCountdown>();
    // The toolbar takes ownership of the countdown; this plain pointer stays usable only while the
    // toolbar keeps it.
    auto* clock = countdown.get();
    toolbar->setCountdown(std::move(countdown));
    auto& state = page->toolbarState();
    for (const auto& c : cases) {
        // switchPin() toggles, so it is called only when the state differs: here before the second
        // case and again before the third.
        if (state.pin() != c.pinned) awaitTask(state.switchPin());
        // The first case leaves the toolbar collapsed, which would otherwise carry over into the
        // next ones.
        state.collapse.set(false);
        toolbar->onImageHover(true);
        if (!c.overImage) toolbar->onImageHover(false); // the countdown runs on after leaving
        // Only the start of a drag is needed: an expiry while it is in progress must leave the
        // toolbar open.
        if (c.dragging) toolbar->docking().dragStart(QSizeF(page->size()));
        clock->expire();
        EXPECT_EQ(state.collapse.value(), c.collapses) << c.name;
        // Ends the drag, so that it does not hold back a collapse later on.
        if (c.dragging) toolbar->docking().commitPreview();
    }
    // The collapse of the view leaves the peer's stored toggle alone.
    EXPECT_FALSE(peerToggle(page, u"collapse_toolbar"_qs));
    // Entering the image restarts the countdown.
    const int before = clock->restarts;
    toolbar->onImageHover(true);
    // The last case already left the pointer over the image, so even a repeated entry has to count
    // as a restart.
    EXPECT_EQ(clock->restarts, before + 1);
}

TEST_F(ToolbarSessionTest, TheCollapseButtonStoresThePeerToggleAndAHiddenToolbarStaysHiddenInTheNextWindow) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    auto* toolbar = page->toolbar();
    // Unlike the automatic collapse, a click on the button is the user's choice and is stored for
    // the peer.
    toolbar->handleBar()->collapseButton()->click();
    EXPECT_TRUE(page->toolbarState().collapse.value());
    EXPECT_FALSE(toolbar->strip()->isVisible());
    EXPECT_EQ(toolbar->handleBar()->collapseButton()->toolTip(), u"Show Toolbar"_qs);
    // Waiting for the first write keeps it from overlapping with the one that the second click
    // starts.
    EXPECT_TRUE(eventually([page] { return peerToggle(page, u"collapse_toolbar"_qs); }));
    toolbar->handleBar()->collapseButton()->click();
    EXPECT_TRUE(toolbar->strip()->isVisible());

    page->toolbarState().switchHide(page->ffi().sessionId());
    EXPECT_FALSE(toolbar->isVisible());
    // The toolbar disappears at once but the toggle is stored later; closing before that could
    // leave the next window without it.
    EXPECT_TRUE(eventually([page] { return peerToggle(page, u"hide-toolbar"_qs); }));
    closeWindow();

    // open() cannot be used here, as it waits for the toolbar to show and this one must stay
    // hidden.
    windowId = host.createWindow(QString::fromStdString(Json{{"type", 1}, {"id", "100000001"}}.dump()));
    RemotePage* again = nullptr;
    ASSERT_TRUE(eventually([this, &again] {
        again = host.engine(windowId) ? host.engine(windowId)->view()->findChild<RemotePage*>() : nullptr;
        // Until the state is initialized the stored toggles have not been read, and hide would say
        // nothing about what was kept.
        return again && again->toolbarState().initialized.value();
    }));
    EXPECT_TRUE(again->toolbarState().hide.value());
    EXPECT_FALSE(again->toolbar()->isShown());
    again->toolbarState().switchHide(again->ffi().sessionId());
    EXPECT_TRUE(eventually([again] { return again->toolbar()->isShown(); }));
}

TEST_F(ToolbarSessionTest, FullScreenAndMinimiseFromTheHandleBar) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    auto* handle = page->toolbar()->handleBar();
    // Minimising from the handle bar is offered only in full screen; the same button is visible
    // after the switch below.
    EXPECT_FALSE(handle->minimizeButton()->isVisible());
    EXPECT_EQ(handle->fullscreenButton()->toolTip(), u"Fullscreen"_qs);
    handle->fullscreenButton()->click();
    // The window system may apply the new state later, so it is polled rather than read directly.
    EXPECT_TRUE(eventually([this] { return host.window(windowId)->isFullscreen(); }));
    EXPECT_TRUE(handle->minimizeButton()->isVisible());
    EXPECT_EQ(handle->fullscreenButton()->toolTip(), u"Exit Fullscreen"_qs);
    handle->minimizeButton()->click();
    EXPECT_TRUE(eventually([this] { return host.window(windowId)->isMinimized(); }));
}

TEST_F(ToolbarSessionTest, MonitorControlsFollowThePeersDisplaysAndSwitchThroughTheCore) {
    auto* single = open(u"100000001"_qs);
    ASSERT_TRUE(single);
    // With one display the controls exist but are hidden, so the lookup finds a widget and its
    // visibility is what counts.
    EXPECT_FALSE(single->toolbar()->findChild<QWidget*>(u"mainMonitorSwitch"_qs)->isVisible());
    EXPECT_FALSE(single->toolbar()->findChild<QWidget*>(u"monitorMenu"_qs)->isVisible());
    EXPECT_TRUE(single->toolbar()->menuButton(ToolbarMenu::keyboard));
    closeWindow();

    setLocalOption(u"allow-monitor-switch-main-toolbar"_qs, u"Y"_qs);
    auto* page = open(u"100000002"_qs);
    ASSERT_TRUE(page);
    auto* toolbar = page->toolbar();
    auto* switcher = toolbar->findChild<QAbstractButton*>(u"mainMonitorSwitch"_qs);
    ASSERT_TRUE(eventually([switcher] { return switcher->isVisible(); }));
    EXPECT_TRUE(toolbar->findChild<QWidget*>(u"monitorMenu"_qs)->isVisible());
    // The tooltip counts from one while page->display() counts from zero: display 0 of two reads
    // 1/2, and display 1 reads 2/2.
    EXPECT_EQ(switcher->toolTip(), u"Switch display (1/2)"_qs);
    // Drops the calls made while the session started, so a recorded switch can only come from the
    // click.
    core.clearRecordedCalls();
    switcher->click();
    EXPECT_TRUE(eventually([this] { return !core.callsOf("session_switch_display").empty(); }));
    EXPECT_TRUE(eventually([switcher] { return switcher->toolTip() == u"Switch display (2/2)"_qs; }));
    EXPECT_TRUE(eventually([page] { return page->display() == 1; }));

    // The panel's first display button switches back.
    auto* menu = toolbar->findChild<MonitorMenu*>();
    menu->openPanel();
    QAbstractButton* first = nullptr;
    // The panel is not a child of the toolbar but sits in a top-level window of its own, so all of
    // these are searched until the button turns up.
    ASSERT_TRUE(eventually([&first] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* found = widget->findChild<QAbstractButton*>(u"monitorButton0"_qs)) first = found;
        return first != nullptr;
    }));
    // The switch under the displays stands apart from its label.
    auto* box = first->window()->findChild<QWidget*>(u"menuSwitchCheckbox"_qs);
    ASSERT_TRUE(box);
    auto* label = box->parentWidget()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    // QRect::right() is the last pixel inside: a label over pixels 0 to 99 and a box starting at
    // 111 give 111 - 99 = 12.
    EXPECT_GE(box->geometry().left() - label->geometry().right(), 12);
    // Both in line with the displays above: the panel's padding inside its border line.
    auto* panel = box->window();
    EXPECT_EQ(label->mapTo(panel, QPoint()).x(), 1 + 6);
    // The point at box->width() lies one past the box's last pixel, so it is compared with the
    // panel's width less border and padding.
    EXPECT_EQ(box->mapTo(panel, QPoint(box->width(), 0)).x(), panel->width() - 1 - 6);
    first->click();
    EXPECT_TRUE(eventually([switcher] { return switcher->toolTip() == u"Switch display (1/2)"_qs; }));
}

TEST_F(ToolbarSessionTest, EveryIconOnlyButtonOfTheToolbarHasAnAccessibleName) {
    auto* page = open(u"100000002"_qs);
    ASSERT_TRUE(page);
    auto* toolbar = page->toolbar();
    // The monitor menu shows up once the displays are known; counting earlier would leave its
    // buttons out.
    ASSERT_TRUE(eventually([toolbar] { return toolbar->findChild<QWidget*>(u"monitorMenu"_qs) &&
                                              toolbar->findChild<QWidget*>(u"monitorMenu"_qs)->isVisible(); }));
    int buttons = 0;
    for (auto* button : toolbar->findChildren<QAbstractButton*>()) {
        // Hidden buttons are skipped, and so are those with text, since the text already serves as
        // their name.
        if (!button->isVisibleTo(toolbar) || !button->text().isEmpty()) continue;
        ++buttons;
        EXPECT_FALSE(button->accessibleName().isEmpty())
            << button->metaObject()->className() << " " << button->objectName().toStdString();
    }
    // Keeps the loop from passing without having checked anything.
    EXPECT_GT(buttons, 3);
    // The strip's icons come from one icon set at one size, side by side.
    QSet<int> sizes;
    int glyphs = 0;
    for (auto* button : toolbar->findChildren<ToolbarIconButton*>()) {
        if (!button->isVisibleTo(toolbar)) continue;
        // Direct children only, so an icon nested deeper in a button is not measured as its glyph.
        for (auto* icon : button->findChildren<SvgIcon*>(Qt::FindDirectChildrenOnly)) {
            ++glyphs;
            sizes << icon->width();
            EXPECT_TRUE(IconProvider::isKnown(icon->path())) << icon->path().toStdString();
        }
    }
    EXPECT_GT(glyphs, 3);
    EXPECT_EQ(sizes.size(), 1);
}

TEST_F(ToolbarSessionTest, ACameraSessionHasNoKeyboardMenu) {
    auto* page = open(u"100000001"_qs, 3);
    ASSERT_TRUE(page);
    // The button is absent, not merely hidden: menuButton() gives null for it, while the display
    // menu remains.
    EXPECT_FALSE(page->toolbar()->menuButton(ToolbarMenu::keyboard));
    EXPECT_TRUE(page->toolbar()->menuButton(ToolbarMenu::display));
}

TEST_F(ToolbarSessionTest, ThePinIsReadFromTheStoredStateOncePerToolbarState) {
    auto* context = WindowContext::of(engine.get());
    struct Case {
        QString stored;
        bool pinned;
        bool logged;
    };
    // Only a JSON true pins. Missing or empty state is normal and silent, but a value of the wrong
    // type, such as the number 1, counts as a failed decode and is logged as well as read as
    // unpinned.
    const Case cases[] = {
        {u""_qs, false, false},
        {u"null"_qs, false, false},
        {u"{}"_qs, false, false},
        {u"{\"pin\":true}"_qs, true, false},
        {u"{\"pin\":1}"_qs, false, true},
        {u"[1]"_qs, false, true},
        {u"not json"_qs, false, true},
    };
    for (const auto& c : cases) {
        awaitTask(mainCore().setLocalFrontendOption(u"remoteMenubarState"_qs, c.stored));
        const auto failures = [this] { return log.lines().filter(u"Failed to decode toolbar state "_qs).size(); };
        // The log keeps growing over the cases, so each one compares the count before and after
        // its own read.
        const auto before = failures();
        // A new state for every case, because one object reads the stored text once and would not
        // notice the next.
        ToolbarState state(context);
        EXPECT_EQ(state.pin(), c.pinned) << c.stored.toStdString();
        EXPECT_EQ(failures() > before, c.logged) << c.stored.toStdString();
    }
    ToolbarState state(context); // the last stored text did not decode: unpinned
    // Goes from unpinned to pinned and replaces the unreadable text with a valid one.
    awaitTask(state.switchPin());
    EXPECT_EQ(mainCore().getLocalFrontendOption(u"remoteMenubarState"_qs), u"{\"pin\":true}"_qs);
}

TEST_F(ToolbarSessionTest, InitLoadsTheTogglesOnceAndASecondCallWhileLoadingDoesNothing) {
    auto* page = open(u"100000001"_qs);
    ASSERT_TRUE(page);
    const QUuid session = page->ffi().sessionId();
    // Sets the toggle in the core directly, so the new state below can learn of it only by
    // loading.
    awaitTask(page->ffi().context()->platformFFI().bind().sessionToggleOption(session, u"collapse_toolbar"_qs));
    ToolbarState state(page->ffi().context());
    core.clearRecordedCalls();
    // The task is kept and not awaited, which leaves the first load unfinished while the second
    // call comes in.
    auto first = state.init(session);
    awaitTask(state.init(session)); // returns at once while the first is loading
    EXPECT_FALSE(state.initialized.value());
    awaitTask(std::move(first));
    EXPECT_TRUE(state.initialized.value());
    EXPECT_TRUE(state.collapse.value());
    EXPECT_FALSE(state.hide.value());
    // A third call, now after loading has finished, must not read again either.
    awaitTask(state.init(session));
    int collapseReads = 0;
    for (const auto& call : core.callsOf("session_get_toggle_option"))
        if (call.dump().find("collapse_toolbar") != std::string::npos) ++collapseReads;
    // Three calls of init() led to one read. The name is filtered by its argument because other
    // toggles go through the same call.
    EXPECT_EQ(collapseReads, 1);
}

TEST_F(ToolbarSessionTest, TheTabMenuOffersWhatThePeerAllowsAndSendsTheKeys) {
    auto* page = open(u"100000002"_qs);
    ASSERT_TRUE(page);
    // The rows depend on what the peer reports, so the menu must not be built before that has
    // arrived.
    ASSERT_TRUE(eventually([page] { return page->ffi().ffiModel().peerInfo().isSet.value(); }));
    auto* screen = host.engine(windowId)->view()->findChild<SessionPlaceholderScreen*>();
    // Collects the visible rows from all widgets at the moment of the call, keyed by label; of two
    // rows with the same label the last one found stays.
    const auto shownRows = [] {
        QMap<QString, PopupMenuItem*> rows;
        for (auto* widget : QApplication::allWidgets())
            if (auto* item = qobject_cast<PopupMenuItem*>(widget); item && item->isVisible())
                if (auto* label = item->findChild<QLabel*>()) rows.insert(label->text(), item);
        return rows;
    };
    screen->showTabMenu(page->peerId(), QPoint(100, 100));
    QMap<QString, PopupMenuItem*> rows;
    // The assignment inside the condition keeps the very rows that ended the wait.
    ASSERT_TRUE(eventually([&rows, &shownRows] { return !(rows = shownRows()).isEmpty(); }));
    for (const auto* text : {"Hide Toolbar", "Restart remote device", "Insert Lock", "Copy Fingerprint", "Close"})
        EXPECT_TRUE(rows.contains(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(rows.contains(u"Move tab to new window"_qs)); // one tab only
    rows[u"Insert Lock"_qs]->tap();
    // Exactly one call, so one tap must not send the key twice.
    EXPECT_TRUE(eventually([this] { return core.callsOf("session_lock_screen").size() == 1; }));
}
} // namespace
