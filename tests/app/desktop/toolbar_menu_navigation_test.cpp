// The session toolbar's drop-downs in a real session window against the stand-in, driven as a user
// drives a desktop menu: the pointer over a submenu's parent level, and the arrow keys.
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_drop_down.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/quality_monitor_model.h"
#include "accessibility_checks.h"
#include "session_window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

class ToolbarMenuNavigationTest : public SessionWindowFixture {
protected:
    void SetUp() override {
        SessionWindowFixture::SetUp();
        useFrames();
        const int windowId = openWindow(u"100000001"_qs);
        shown = page(windowId);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(firstImage(shown));
        toolbar = shown->findChild<RemoteToolbar*>();
        ASSERT_TRUE(toolbar);
        ASSERT_TRUE(eventually([this] { return toolbar->isShown(); }));
    }
    void TearDown() override {
        while (auto* popup = QApplication::activePopupWidget())
            popup->close();
        SessionWindowFixture::TearDown();
    }

    // Presses the toolbar button of `menu` and waits for its drop-down's rows.
    ToolbarDropDown* open(ToolbarMenu menu) {
        auto* button = toolbar->menuButton(menu);
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return openedOn(button);
    }
    ToolbarDropDown* openedOn(QWidget* button) {
        QPointer<ToolbarDropDown> found;
        EXPECT_TRUE(eventually([button, &found] {
            for (auto* dropDown : button->findChildren<ToolbarDropDown*>(Qt::FindDirectChildrenOnly))
                if (dropDown->isOpen() && dropDown->route()->isVisible()) found = dropDown;
            return bool(found);
        }));
        return found;
    }
    static ToolbarMenuRow* row(PopupMenuRoute* route, const QString& label) {
        for (auto* candidate : route->findChildren<ToolbarMenuRow*>())
            if (candidate->item().label == label) return candidate;
        return nullptr;
    }
    // The pointer moves to (or presses) the middle of `target` as the windowing system reports it:
    // to the window under it, which hands it to the active popup.
    static void pointer(QWidget* target, bool press = false) {
        QWindow* window = target->window()->windowHandle();
        const QPoint at = target->mapTo(target->window(), target->rect().center());
        if (press)
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        else
            QTest::mouseMove(window, at);
    }
    static void key(Qt::Key key) {
        QTest::keyClick(QApplication::activePopupWidget(), key);
    }

    RemotePage* shown = nullptr;
    RemoteToolbar* toolbar = nullptr;
};

// With one submenu open, the pointer over another submenu's row opens that one; a press does too,
// and a press on a plain row of the main level acts on it.
TEST_F(ToolbarMenuNavigationTest, ThePointerReachesTheMainLevelWhileASubmenuIsOpen) {
    QPointer<ToolbarDropDown> dropDown = open(ToolbarMenu::display);
    ASSERT_TRUE(dropDown);
    auto* main = dropDown->route();
    auto* quality = row(main, u"Image Quality"_qs);
    auto* codec = row(main, u"Codec"_qs);
    auto* resolution = row(main, u"Resolution"_qs);
    ASSERT_TRUE(quality && codec && resolution);

    pointer(quality);
    ASSERT_TRUE(dropDown->submenuRoute());
    ASSERT_TRUE(row(dropDown->submenuRoute(), u"Balanced"_qs));
    EXPECT_EQ(QApplication::activePopupWidget(), dropDown->submenuRoute());
    // Beside the main level (on the left where the screen ends on the right), never over it.
    EXPECT_LE(dropDown->submenuRoute()->geometry().intersected(main->geometry()).width(), 2);

    pointer(codec);
    ASSERT_TRUE(dropDown->submenuRoute());
    EXPECT_TRUE(row(dropDown->submenuRoute(), u"Auto"_qs));
    EXPECT_TRUE(codec->isHighlighted());
    EXPECT_FALSE(quality->isHighlighted());

    pointer(quality);
    ASSERT_TRUE(row(dropDown->submenuRoute(), u"Balanced"_qs));
    pointer(resolution, true);
    ASSERT_TRUE(dropDown->submenuRoute());
    EXPECT_FALSE(row(dropDown->submenuRoute(), u"Balanced"_qs));
    EXPECT_TRUE(dropDown->isOpen());

    // A plain row of the main level, pressed while a submenu is open, acts and closes the menu.
    auto* monitor = row(main, u"Show quality monitor"_qs);
    ASSERT_TRUE(monitor);
    const bool before = shown->ffi().qualityMonitorModel().show();
    pointer(monitor, true);
    EXPECT_TRUE(eventually([dropDown] { return !dropDown; }));
    EXPECT_TRUE(eventually([this, before] { return shown->ffi().qualityMonitorModel().show() != before; }));
}

// Up and Down move through one level, Right opens a submenu on its first row, Left and Escape close
// one level, Enter acts; Left and Right on the main level switch to the neighbouring toolbar menu.
TEST_F(ToolbarMenuNavigationTest, TheArrowKeysMoveThroughTheMenusAsOnADesktopMenuBar) {
    QPointer<ToolbarDropDown> display = open(ToolbarMenu::display);
    ASSERT_TRUE(display);
    EXPECT_FALSE(display->currentRow());
    key(Qt::Key_Down);
    ASSERT_TRUE(display->currentRow());
    const QString first = display->currentRow()->item().label;
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(display->currentRow()->item().label, first); // Up from the first row wrapped to the last

    int steps = 0;
    while (display->currentRow()->item().label != u"Codec"_qs && steps++ < 40)
        key(Qt::Key_Down);
    ASSERT_EQ(display->currentRow()->item().label, u"Codec"_qs);
    key(Qt::Key_Right);
    ASSERT_TRUE(display->submenuRoute() && display->submenuRoute()->isVisible());
    ASSERT_TRUE(display->currentSubmenuRow());
    EXPECT_EQ(display->currentSubmenuRow()->item().label, u"Auto"_qs);
    key(Qt::Key_Down);
    EXPECT_NE(display->currentSubmenuRow()->item().label, u"Auto"_qs);
    key(Qt::Key_Left);
    EXPECT_FALSE(display->submenuRoute());
    EXPECT_TRUE(display->isOpen());
    EXPECT_EQ(display->currentRow()->item().label, u"Codec"_qs);
    key(Qt::Key_Return);
    ASSERT_TRUE(display->submenuRoute());
    key(Qt::Key_Escape);
    EXPECT_FALSE(display->submenuRoute());
    ASSERT_TRUE(display && display->isOpen());

    // Right on a plain row: the next toolbar menu opens on its first row.
    while (display->currentRow()->item().kind == ToolbarMenuItem::Kind::submenu && steps++ < 80)
        key(Qt::Key_Down);
    key(Qt::Key_Right);
    EXPECT_TRUE(eventually([display] { return !display; }));
    QPointer<ToolbarDropDown> next = openedOn(toolbar->menuButton(ToolbarMenu::keyboard));
    ASSERT_TRUE(next);
    EXPECT_TRUE(eventually([next] { return next && next->currentRow(); }));
    key(Qt::Key_Left);
    EXPECT_TRUE(eventually([next] { return !next; }));
    display = openedOn(toolbar->menuButton(ToolbarMenu::display));
    ASSERT_TRUE(display);

    // Enter on a plain row acts on it; Escape on the main level closes the menu.
    while (display->currentRow()->item().label != u"Show quality monitor"_qs && steps++ < 120)
        key(Qt::Key_Down);
    const bool before = shown->ffi().qualityMonitorModel().show();
    key(Qt::Key_Return);
    EXPECT_TRUE(eventually([display] { return !display; }));
    EXPECT_TRUE(eventually([this, before] { return shown->ffi().qualityMonitorModel().show() != before; }));
    display = open(ToolbarMenu::display);
    ASSERT_TRUE(display);
    key(Qt::Key_Escape);
    EXPECT_TRUE(eventually([display] { return !display; }));
}

// A screen reader finds a name on every control of the session window and its toolbar, and reads
// each toolbar menu and submenu as a popup menu whose rows are menu items, check boxes and radio
// buttons with their labels and checked state.
TEST_F(ToolbarMenuNavigationTest, EveryControlOfTheSessionWindowAndItsMenusHasAnAccessibleName) {
    EXPECT_EQ(accessibility::unnamedControls(shown->window()).join(u'\n').toStdString(), "");
    const auto expectedRows = [](const QList<ToolbarMenuItem>& items) {
        QList<accessibility::MenuRow> rows;
        for (const auto& item : items) {
            using Kind = ToolbarMenuItem::Kind;
            if (item.kind == Kind::divider || item.kind == Kind::widget) continue;
            const bool checkable = item.kind == Kind::check || item.kind == Kind::radio;
            const auto role = item.kind == Kind::check   ? QAccessible::CheckBox
                              : item.kind == Kind::radio ? QAccessible::RadioButton
                                                         : QAccessible::MenuItem;
            rows << accessibility::MenuRow{role, item.label, checkable, checkable && item.checked};
        }
        return rows;
    };
    const auto describe = [](const QList<accessibility::MenuRow>& rows) {
        QStringList lines;
        for (const auto& row : rows)
            lines << u"%1 %2%3"_qs.arg(int(row.role)).arg(row.name, row.checked ? u" (checked)"_qs : QString());
        return lines.join(u'\n').toStdString();
    };
    const auto roleOf = [](QWidget* popup) { return QAccessible::queryAccessibleInterface(popup)->role(); };
    int submenus = 0;
    for (const auto menu : {ToolbarMenu::control, ToolbarMenu::display, ToolbarMenu::keyboard, ToolbarMenu::chat}) {
        SCOPED_TRACE(int(menu));
        auto* button = QAccessible::queryAccessibleInterface(toolbar->menuButton(menu));
        EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
        EXPECT_TRUE(button->state().hasPopup);
        QPointer<ToolbarDropDown> dropDown = open(menu);
        ASSERT_TRUE(dropDown);
        EXPECT_EQ(accessibility::unnamedControls(dropDown->route()).join(u'\n').toStdString(), "");
        EXPECT_EQ(roleOf(dropDown->route()), QAccessible::PopupMenu);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(dropDown->route())->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(describe(accessibility::menuRows(dropDown->route())), describe(expectedRows(dropDown->items())));
        for (auto* candidate : dropDown->route()->findChildren<ToolbarMenuRow*>()) {
            if (candidate->item().kind != ToolbarMenuItem::Kind::submenu) continue;
            SCOPED_TRACE(candidate->item().label.toStdString());
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(candidate)->state().hasPopup);
            dropDown->openSubmenu(candidate->item(), candidate);
            ASSERT_TRUE(dropDown->submenuRoute());
            ++submenus;
            EXPECT_EQ(accessibility::unnamedControls(dropDown->submenuRoute()).join(u'\n').toStdString(), "");
            EXPECT_EQ(roleOf(dropDown->submenuRoute()), QAccessible::PopupMenu);
            EXPECT_EQ(describe(accessibility::menuRows(dropDown->submenuRoute())),
                      describe(expectedRows(candidate->item().children)));
        }
        dropDown->close();
        EXPECT_TRUE(eventually([dropDown] { return !dropDown; }));
    }
    EXPECT_GT(submenus, 0);
}

// A screen reader's press acts as a click: on a toolbar button it opens the menu, on a submenu row
// it opens the submenu, on a check row it toggles and closes the menu.
TEST_F(ToolbarMenuNavigationTest, AScreenReaderPressActsOnAToolbarMenuRow) {
    auto* button = toolbar->menuButton(ToolbarMenu::display);
    ASSERT_TRUE(button);
    auto* buttonNode = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(buttonNode->actionInterface());
    buttonNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QPointer<ToolbarDropDown> display = openedOn(button);
    ASSERT_TRUE(display);
    auto* codec = row(display->route(), u"Codec"_qs);
    ASSERT_TRUE(codec);
    auto* codecNode = QAccessible::queryAccessibleInterface(codec);
    ASSERT_TRUE(codecNode->actionInterface());
    codecNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(display->submenuRoute());
    EXPECT_TRUE(row(display->submenuRoute(), u"Auto"_qs));

    auto* monitor = row(display->route(), u"Show quality monitor"_qs);
    ASSERT_TRUE(monitor);
    auto* monitorNode = QAccessible::queryAccessibleInterface(monitor);
    ASSERT_TRUE(monitorNode->actionInterface());
    const bool before = shown->ffi().qualityMonitorModel().show();
    EXPECT_EQ(bool(monitorNode->state().checked), before);
    monitorNode->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(eventually([display] { return !display; }));
    EXPECT_TRUE(eventually([this, before] { return shown->ffi().qualityMonitorModel().show() != before; }));
}

} // namespace
