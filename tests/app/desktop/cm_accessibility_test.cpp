// The connection manager's window as a screen reader meets it: every control a user can reach,
// the permission tiles among them, has a name.
#include "accessibility_checks.h"
#include "await_task.h"
#include "engine.h"
#include "generated_bridge.h"
#include "desktop/cm_window.h"
#include "desktop/pages/cm_client_panel.h"
#include "desktop/pages/desktop_server_page.h"
#include "cm_page_fixture.h"
#include "models/model.h"
#include "models/server_model.h"
#include "test_wait.h"

#include <QToolButton>

namespace {

using Json = nlohmann::ordered_json;

using CmAccessibilityTest = CmPageTest;

// Runs once for a client still waiting for an answer and once for an accepted one. The first
// client is not removed, so the second pass checks the page with both listed.
TEST_F(CmAccessibilityTest, EveryControlOfAClientPanelHasAnAccessibleName) {
    startCm();
    for (const Json& client : {Json{{"name", "Alice"}, {"peer_id", "100000021"}, {"authorized", false}},
                               Json{{"name", "Bob"}, {"peer_id", "100000022"}, {"authorized", true}}}) {
        const int id = standin.addClient(client);
        CmClientPanel* panel = nullptr;
        // Waits for visibility too: tiles inside a hidden panel report themselves invisible, and
        // the loop below would skip them all.
        ASSERT_TRUE(eventually([this, id, &panel] {
            for (auto* found : page->findChildren<CmClientPanel*>())
                if (found->client()->id == id && found->isVisible()) panel = found;
            return panel != nullptr;
        }));
        QTest::qWait(100);
        int tiles = 0;
        for (auto* tile : panel->findChildren<QToolButton*>()) {
            // The panel holds other tool buttons, such as the side page's, which are no permission
            // tiles.
            if (!tile->objectName().startsWith(u"perm_") || !tile->isVisible()) continue;
            ++tiles;
            // A screen reader tells on from off.
            const auto state = QAccessible::queryAccessibleInterface(tile)->state();
            EXPECT_TRUE(state.checkable) << tile->objectName().toStdString();
            EXPECT_EQ(bool(state.checked), tile->property("on").toBool()) << tile->objectName().toStdString();
        }
        // Without visible tiles the loop would check nothing and still pass, so at least four must
        // have been counted.
        EXPECT_GT(tiles, 3);
        // Searches the whole page, not just this panel; comparing the joined list with an empty
        // text makes a failure print the offending controls.
        EXPECT_EQ(accessibility::unnamedControls(page).join(u'\n').toStdString(), "") << client.dump();
    }
}

} // namespace
