/*
 * Drives the group tab with real clicks and keys against a fake account server, then compares its
 * rows, labels, selection and device list with known data. SetUp() fills and starts the server,
 * points the core at it and registers one FFI, whose user and group models are shared by the page
 * and the test helpers. Tests begin logged out, and those that need rows log in first. Rows appear
 * some time after the login, so tests wait with eventually() before they touch one.
 */
#include "common/widgets/my_group.h"

#include "common/widgets/core_dialog_fixture.h"
#include "common/widgets/elided_label.h"
#include "fake_account_server.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "utils/text_formats.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Holds the server data that the expected labels and counts rest on, so a changed user, group or
// device here changes the numbers in the tests below.
class MyGroupTest : public CoreDialogTest {
protected:
    void SetUp() override {
        CoreDialogTest::SetUp();
        // The display names each stand for one labelling case: two users called "Sam", one name
        // made of blanks, and one 80 characters long, too wide for its row.
        server.addUser({.name = "ann", .password = "pw-ann", .displayName = "Ann", .admin = true});
        server.addUser({.name = "sam1", .displayName = "Sam"});
        server.addUser({.name = "sam2", .displayName = "Sam"});
        server.addUser({.name = "bea", .displayName = "   "});
        server.addUser({.name = "long", .displayName = std::string(80, 'W')});
        const char* groups[] = {"Office", "Servers", "Support"};
        for (const char* group : groups) server.addDeviceGroup(group);
        const char* owners[] = {"ann", "sam1", "sam2", "bea"};
        // Device i goes to owner i % 4 and group i % 3, so the two filters cut the list
        // differently. Out of 50, ann and sam1 own 13 each, sam2 and bea 12 each; Office and
        // Servers hold 17 each, Support 16. The user "long" owns none.
        for (int i = 0; i < 50; ++i)
            server.addDevice({.id = std::to_string(400000000 + i), .userName = owners[i % 4],
                              .deviceGroupName = groups[i % 3], .os = "windows", .hostname = "pc" + std::to_string(i)});
        server.start();
        awaitTask(core().mainSetOption(u"api-server"_qs, QString::fromStdString(server.base())));
        // An empty token makes the page start logged out, whatever was stored before.
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, QString()));
        // The FFI has to be in the registry before userModel() or groups() is called, as both look
        // it up there.
        context->registry().put(std::make_unique<FFI>(context));
        page = new MyGroup(context, engine.view());
        page->setGeometry(0, 0, 800, 600);
        page->show();
    }
    // Takes the steps in order: the login reply brings the token, the token is stored, and the
    // refresh then loads the current user. A reply without a token stores an empty string.
    void logIn() {
        const auto reply = awaitTask(userModel().login({.username = u"ann"_qs, .password = u"pw-ann"_qs,
                                                         .type = kLoginTypeAccount}));
        awaitTask(core().mainSetLocalOption(u"access_token"_qs, reply.accessToken.value_or(QString())));
        awaitTask(userModel().refreshCurrentUser());
    }
    UserModel& userModel() { return context->registry().find<FFI>().userModel(); }
    GroupModel& groups() { return context->registry().find<FFI>().groupModel(); }
    // Gives the full text, not the shortened one on screen. A missing row gives a null string,
    // which fails a comparison with an expected name instead of crashing the test.
    QString labelOf(const QString& user) {
        auto* row = page->row(false, user);
        return row ? row->findChild<ElidedLabel*>(u"groupRowLabel"_qs)->fullText() : QString();
    }
    // Events that are due run before the row is looked up, so the click does not go to a row about
    // to be replaced. The ASSERT leaves this helper but not the calling test.
    void click(bool deviceGroup, const QString& name) {
        QTest::qWait(0);
        auto* row = page->row(deviceGroup, name);
        ASSERT_TRUE(row) << name.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    int plainPeers() { return page->plainPeers()->count(); }

    FakeAccountServer server;
    MyGroup* page = nullptr;
};

} // namespace

TEST_F(MyGroupTest, LoggedOutOnlyOffersTheLogin) {
    auto* login = page->findChild<QPushButton*>(u"groupLogin"_qs);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(page->searchField()->isVisible());
    QTest::mouseClick(login, Qt::LeftButton);
    auto* dialog = waitFor(u"loginDialog"_qs);
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(closed(u"loginDialog"_qs));
}

// Covers the choice of label: the display name alone when it is unique among the rows, with the
// user name added when it is not, and the user name when the display name is blank.
TEST_F(MyGroupTest, ListsGroupsAndUsersWithTheirLabelsAndTheMeBadge) {
    logIn();
    ASSERT_TRUE(eventually([this] { return page->row(false, u"ann"_qs) != nullptr; }));
    EXPECT_TRUE(page->searchField()->isVisible());
    for (const char* group : {"Office", "Servers", "Support"}) EXPECT_TRUE(page->row(true, QString::fromLatin1(group)));
    EXPECT_TRUE(page->row(false, u"ann"_qs)->findChild<QLabel*>(u"groupMeBadge"_qs));
    EXPECT_FALSE(page->row(false, u"sam1"_qs)->findChild<QLabel*>(u"groupMeBadge"_qs));
    EXPECT_EQ(labelOf(u"sam1"_qs), u"Sam (@sam1)"_qs); // two users show as "Sam"
    EXPECT_EQ(labelOf(u"bea"_qs), u"bea"_qs);          // a blank display name
    EXPECT_EQ(plainPeers(), 50);

    // Searching for one of the two leaves it alone, labelled by its display name only.
    QTest::keyClicks(page->searchField(), u"sam2"_qs);
    // The list is filtered a little after the typing, so the row of sam1 has to be gone before the
    // label of sam2 is read.
    ASSERT_TRUE(eventually([this] { return page->row(false, u"sam1"_qs) == nullptr; }));
    EXPECT_EQ(labelOf(u"sam2"_qs), u"Sam"_qs);
}

TEST_F(MyGroupTest, ALongNameEndsInAnEllipsisAndLeavesTheMeBadgeWhole) {
    // This user is added while the server is running and logs in by itself, because the row with
    // the badge must belong to the current user and have a long name too.
    server.addUser({.name = "ann2", .password = "pw", .displayName = std::string(80, 'M'), .admin = true});
    const auto reply = awaitTask(userModel().login({.username = u"ann2"_qs, .password = u"pw"_qs, .type = kLoginTypeAccount}));
    awaitTask(core().mainSetLocalOption(u"access_token"_qs, reply.accessToken.value_or(QString())));
    awaitTask(userModel().refreshCurrentUser());
    ASSERT_TRUE(eventually([this] { return page->row(false, u"ann2"_qs) != nullptr; }));
    QTest::qWait(0);
    ASSERT_TRUE(eventually([this] { return page->row(false, u"long"_qs) != nullptr; }));
    // The row of ann2 shares its width with the badge, the row of long does not, so the shortening
    // is checked with both widths.
    for (const char* name : {"ann2", "long"}) {
        auto* row = page->row(false, QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        auto* label = row->findChild<ElidedLabel*>(u"groupRowLabel"_qs);
        EXPECT_TRUE(label->text().endsWith(u"…"_qs)) << name;
        // The shortened text must really fit the label; an ellipsis alone would not show that.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << name;
        EXPECT_EQ(label->toolTip(), plainToolTip(label->fullText())) << name;
        EXPECT_LE(label->geometry().right(), row->contentsRect().right()) << name;
    }
    auto* badge = page->row(false, u"ann2"_qs)->findChild<QLabel*>(u"groupMeBadge"_qs);
    ASSERT_TRUE(badge);
    // A badge narrower than its size hint would have been squeezed by the long name.
    EXPECT_GE(badge->width(), badge->sizeHint().width());
}

// The selected row stands out from the panel in both themes.
TEST_F(MyGroupTest, TheSelectedRowStandsOutInBothThemes) {
    logIn();
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        SCOPED_TRACE(ui()->isDark() ? "dark" : "light");
        delete page; // a tab built in this theme
        page = new MyGroup(context, engine.view());
        page->setGeometry(0, 0, 800, 600);
        page->show();
        ASSERT_TRUE(eventually([this] { return page->row(true, u"Servers"_qs) != nullptr; }));
        // Clicking a selected row clears it. The group model outlives the deleted page, so in the
        // second round "Servers" may be selected already, and a click would undo that.
        if (!page->row(true, u"Servers"_qs)->property("selected").toBool()) click(true, u"Servers"_qs);
        QWidget* row = nullptr;
        ASSERT_TRUE(eventually([this, &row] {
            // The row is fetched again on each try, so the pointer used below belongs to the row
            // that carries the selection.
            row = page->row(true, u"Servers"_qs);
            return row && row->property("selected").toBool();
        }));
        const QImage face = row->grab().toImage();
        const QColor card = MyTheme::theme(ui()->brightness()).card;
        // A point near the left edge at half height shows the row's own background, away from its
        // text.
        const QColor mark = face.pixelColor(2, face.height() / 2);
        EXPECT_GE(contrastRatio(mark, card), 1.2);
        // One even patch: the labels in the row show the same shade, not a darker box of their own.
        auto* icon = row->findChild<QLabel*>();
        ASSERT_TRUE(icon);
        EXPECT_EQ(face.pixelColor(icon->x() + 1, icon->y() + 1), mark);
    }
}

// Walks through one selection after another, so each step relies on the state the previous one
// left.
TEST_F(MyGroupTest, RowsSelectAndClearAndTheSearchNarrowsTheDevices) {
    logIn();
    ASSERT_TRUE(eventually([this] { return page->row(true, u"Servers"_qs) != nullptr; }));
    click(true, u"Servers"_qs);
    EXPECT_TRUE(groups().isSelectedDeviceGroup.value());
    EXPECT_EQ(groups().selectedAccessibleItemName.value(), u"Servers"_qs);
    EXPECT_EQ(plainPeers(), 17); // 1, 4, ..., 49
    click(false, u"sam1"_qs);
    EXPECT_FALSE(groups().isSelectedDeviceGroup.value());
    EXPECT_EQ(groups().selectedAccessibleItemName.value(), u"sam1"_qs);
    // The devices 1, 5, ..., 49 belong to sam1. Choosing a user replaces the chosen group; both
    // filters together would leave fewer.
    EXPECT_EQ(plainPeers(), 13);
    // A second click on the same row clears the selection, which brings back the full list.
    click(false, u"sam1"_qs);
    EXPECT_EQ(groups().selectedAccessibleItemName.value(), QString());
    EXPECT_EQ(plainPeers(), 50);

    click(true, u"Office"_qs);
    QTest::keyClicks(page->searchField(), u"supp"_qs);
    EXPECT_EQ(groups().selectedAccessibleItemName.value(), QString()); // typing clears the selection
    EXPECT_EQ(groups().searchAccessibleItemNameText.value(), u"supp"_qs);
    EXPECT_EQ(plainPeers(), 16); // the devices of the group "Support"
    // With the old text selected, the typing replaces it; otherwise the field would hold
    // "suppbea".
    page->searchField()->selectAll();
    QTest::keyClicks(page->searchField(), u"bea"_qs);
    EXPECT_EQ(plainPeers(), 12); // the devices bea owns
}
