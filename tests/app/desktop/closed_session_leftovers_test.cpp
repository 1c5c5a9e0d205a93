// A session closed in a window that stays open leaves nothing of its own behind: over days of
// sessions anything kept per session adds up.
#include "session_window_fixture.h"

#include "common/shared_state.h"
#include "desktop/widgets/toolbar/toolbar_docking.h"
#include "models/desktop_tab_controller.h"
#include "window_context.h"

#include <QLabel>
#include <QTest>

namespace {

class ClosedSessionTest : public SessionWindowFixture {
protected:
    RemotePage* openTab(const QString& peer) {
        awaitTask(host.invokeMethod(0, windowId, u"new_remote_desktop"_qs,
                                    QString::fromStdString(Json{{"id", peer.toStdString()}}.dump())));
        auto* shown = page(windowId, peer);
        return shown && firstImage(shown) ? shown : nullptr;
    }
    // The picture of how the tab of `peer` is connected, once it shows one.
    std::optional<qint64> connectionPicture(const QString& peer) const {
        for (auto* tab : page(windowId)->window()->findChildren<QWidget*>(u"tab"_qs)) {
            if (tab->property("tabKey").toString() != peer) continue;
            auto* icon = tab->findChild<QLabel*>(u"tabConnectionType"_qs);
            if (icon && icon->isVisible() && !icon->pixmap().isNull()) return icon->pixmap().cacheKey();
        }
        return std::nullopt;
    }
    DesktopTabController& tabs() const {
        return *WindowContext::of(host.engine(windowId))->registry().findOrNull<DesktopTabController>();
    }

    int windowId = -1;
};

TEST_F(ClosedSessionTest, LeavesNeitherItsToolbarPlaceNorATabPictureOfItsOwn) {
    useFrames();
    windowId = openWindow(u"100000001"_qs);
    auto* first = page(windowId);
    ASSERT_TRUE(first && firstImage(first));
    const QUuid firstSession = first->ffi().sessionId();
    auto& places = ToolbarDockingCache::of(WindowContext::of(host.engine(windowId))->registry());
    ASSERT_TRUE(eventually([&places, firstSession] { return places.cached(firstSession).has_value(); }));
    std::optional<qint64> firstPicture;
    ASSERT_TRUE(eventually(
        [this, &firstPicture] { return bool(firstPicture = connectionPicture(u"100000001"_qs)); }));

    // A second tab keeps the window open while the first one closes.
    ASSERT_TRUE(openTab(u"100000004"_qs));
    tabs().closeBy(u"100000001"_qs);
    EXPECT_TRUE(eventually([&places, firstSession] { return !places.cached(firstSession).has_value(); }));

    // The next session to the peer shows the picture drawn for the first, not one more of its own.
    auto* again = openTab(u"100000001"_qs);
    ASSERT_TRUE(again);
    ASSERT_NE(again->ffi().sessionId(), firstSession);
    std::optional<qint64> picture;
    ASSERT_TRUE(eventually([this, &picture] { return bool(picture = connectionPicture(u"100000001"_qs)); }));
    EXPECT_EQ(*picture, *firstPicture);
}

// Closing a tab runs the page's dispose steps to their end: its session closes and the peer's shared
// states leave the window's registry; another peer's stay.
TEST_F(ClosedSessionTest, ClosingATabTakesThePeersSharedStatesFromTheRegistry) {
    useFrames();
    windowId = openWindow(u"100000001"_qs);
    ASSERT_TRUE(page(windowId) && firstImage(page(windowId)));
    ASSERT_TRUE(openTab(u"100000004"_qs));
    auto& registry = WindowContext::of(host.engine(windowId))->registry();
    const auto registered = [&registry](const char* peer) {
        const QString id = QString::fromLatin1(peer);
        return registry.isRegistered<Observable<int>>(CurrentDisplayState::tag(id)) &&
               registry.isRegistered<Observable<bool>>(PeerBoolOption::tag(QString::fromLatin1(kZoomCursorOption), id));
    };
    ASSERT_TRUE(registered("100000001"));

    tabs().closeBy(u"100000001"_qs);
    EXPECT_TRUE(eventually([&registered] { return !registered("100000001"); }));
    EXPECT_TRUE(registered("100000004"));
    EXPECT_TRUE(eventually([this] { return core.callsOf("session_close").size() == 1; }));
}

} // namespace
