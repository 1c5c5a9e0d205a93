// The address-book tab on the real model, the stand-in core and the fake address-book server.
#include "../../models/ab_fixture.h"

#include "common/my_theme.h"
#include "common/widgets/ab_address_book.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/error_banner.h"
#include "common/widgets/peer_card.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/refresh_widget.h"
#include "detach.h"
#include "window_ui.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class AddressBookTest : public AbModelTest {
protected:
    void SetUp() override {
        AbModelTest::SetUp();
        engine.view()->resize(900, 560);
        engine.view()->show();
    }
    AddressBook* makePage(AbModel& model) {
        auto page = new AddressBook(context, model, user, engine.view());
        page->setGeometry(engine.view()->rect());
        page->show();
        return page;
    }
    QStringList shownPeers(AddressBook* page) const {
        QStringList ids;
        auto list = page->findChild<QListWidget*>(u"abPeers"_qs);
        for (int i = 0; i < list->count(); ++i)
            ids << list->item(i)->data(Qt::UserRole).toString();
        return ids;
    }
    QPushButton* tag(AddressBook* page, const QString& name) const {
        for (auto* chip : page->findChildren<QPushButton*>(u"abTag"_qs))
            if (!chip->isHidden() && chip->property("tag").toString() == name) return chip;
        return nullptr;
    }
    // The texts of the tags menu as it opens now; empty when it does not open.
    QStringList menuEntries(AddressBook* page) const {
        page->showTagsMenu();
        auto* route = openMenuRoute(page);
        if (!route) return {};
        route->close();
        QStringList texts;
        QWidget holder;
        for (const auto& entry : page->tagsMenuEntries()) {
            if (auto toggle = std::dynamic_pointer_cast<MenuEntrySwitchBase>(entry)) {
                texts << toggle->text();
                continue;
            }
            for (auto* row : buildMenuRows({entry}, &holder, MenuConfig{})) {
                row->setParent(&holder); // the rows are the caller's
                for (auto* label : row->findChildren<QLabel*>())
                    if (!label->text().isEmpty()) texts << label->text();
            }
        }
        return texts;
    }
};

} // namespace

TEST_F(AddressBookTest, TagsFilterThePeersAndTheMenuFollowsTheBooksRule) {
    const auto mine = books.personalBook("ann");
    books.addTag(mine, "a", 0xFF00AA00);
    books.addTag(mine, "b", 0xFF0000AA);
    books.addPeer(mine, peer("p1", {{"tags", {"a"}}}));
    books.addPeer(mine, peer("p2", {{"tags", {"a", "b"}}}));
    books.addPeer(mine, peer("p3"));
    const auto view = books.addSharedBook("bob", "View");
    books.share(view, "ann", 1);
    auto model = makeModel();
    pull(*model);
    auto page = makePage(*model);

    EXPECT_EQ(shownPeers(page), (QStringList{u"p1"_qs, u"p2"_qs, u"p3"_qs}));
    tag(page, u"b"_qs)->click();
    EXPECT_EQ(shownPeers(page), QStringList{u"p2"_qs});
    tag(page, u"Untagged"_qs)->click(); // any of them
    EXPECT_EQ(shownPeers(page), (QStringList{u"p2"_qs, u"p3"_qs}));
    model->setFilterByIntersection(true); // all of them: none has both
    EXPECT_TRUE(shownPeers(page).isEmpty());
    model->unsetSelectedTags();
    EXPECT_EQ(shownPeers(page).size(), 3);

    EXPECT_EQ(menuEntries(page), (QStringList{u"Add ID"_qs, u"Add Tag"_qs, u"Unselect all tags"_qs,
                                              u"Sync with recent sessions"_qs, u"Filter by intersection"_qs,
                                              u"More in the web console"_qs}));
    // The selector lists the personal book first; choosing a book shows it and remembers it.
    auto selector = page->findChild<QComboBox*>(u"abBookSelector"_qs);
    ASSERT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->itemData(0).toString(), ab::kPersonalName);
    const int index = selector->findData(u"View"_qs);
    selector->setCurrentIndex(index);
    emit selector->activated(index);
    ASSERT_TRUE(eventually([&model] { return model->currentName.value() == u"View"_qs && model->current().initialized; }));
    EXPECT_EQ(core().getLocalFrontendOption(ab::kOptionCurrentAbName), u"View"_qs);
    EXPECT_EQ(menuEntries(page), (QStringList{u"Unselect all tags"_qs, u"Filter by intersection"_qs}));
    // A checkbox entry shows the stored state; one whose option is fixed cannot be changed.
    const auto filterEntry = [page] {
        for (const auto& entry : page->tagsMenuEntries())
            if (auto toggle = std::dynamic_pointer_cast<MenuEntrySwitchBase>(entry)) return toggle;
        return std::shared_ptr<MenuEntrySwitchBase>();
    };
    EXPECT_TRUE(eventually([&filterEntry] { return filterEntry()->currentValue().value(); }));
    EXPECT_TRUE(filterEntry()->isEnabled());
    standin.setFlag("fixed_options", {{"filter-ab-by-intersection", "Y"}});
    EXPECT_FALSE(filterEntry()->isEnabled());
    standin.setFlag("fixed_options", nullptr);

    // Logged out, only the login button is left.
    user.userName.set(QString());
    EXPECT_TRUE(page->findChild<QPushButton*>(u"abLogin"_qs)->isVisible());
    EXPECT_FALSE(page->findChild<QListWidget*>(u"abPeers"_qs)->isVisible());
}

// A change of the selection keeps the chips and restyles them; a change of the tags rebuilds them.
// The book selector's box shows on the panel's card in both themes (its fill was the card's colour),
// and the panel keeps the cards' gap.
TEST_F(AddressBookTest, TheBookSelectorStandsOutFromThePanelInBothThemes) {
    books.personalBook("ann");
    auto model = makeModel();
    pull(*model);
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        const Brightness brightness = context->ui()->brightness();
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        auto page = makePage(*model); // built in this theme
        auto selector = page->findChild<QComboBox*>(u"abBookSelector"_qs);
        ASSERT_TRUE(selector);
        const QImage face = selector->grab().toImage();
        const QColor card = MyTheme::theme(brightness).card;
        EXPECT_GE(contrastRatio(face.pixelColor(4, face.height() / 2), card), 1.1);
        // The panel stands as far off the cards as the cards stand off each other.
        auto* panel = page->findChild<QWidget*>(u"abLeftPanel"_qs);
        auto* peers = page->findChild<QWidget*>(u"abPeers"_qs);
        ASSERT_TRUE(panel && peers);
        EXPECT_EQ(peers->x() - (panel->x() + panel->width()), PeerCardStyle::kRowGap);
        delete page;
    }
}

TEST_F(AddressBookTest, SelectingTagsKeepsTheChipsAndTheirStateFollows) {
    const auto mine = books.personalBook("ann");
    books.addTag(mine, "a", 0xFF00AA00);
    books.addTag(mine, "b", 0xFF0000AA);
    auto model = makeModel();
    pull(*model);
    auto page = makePage(*model);
    const QList<QPushButton*> chips{tag(page, u"Untagged"_qs), tag(page, u"a"_qs), tag(page, u"b"_qs)};
    ASSERT_FALSE(chips.contains(nullptr));
    const QString plain = chips[2]->styleSheet();
    const auto checked = [&chips] {
        QList<bool> states;
        for (auto* chip : chips) states << chip->isChecked();
        return states;
    };
    const auto sameChips = [this, page, &chips] {
        return tag(page, u"Untagged"_qs) == chips[0] && tag(page, u"a"_qs) == chips[1] && tag(page, u"b"_qs) == chips[2];
    };

    chips[2]->click();
    EXPECT_TRUE(sameChips());
    EXPECT_EQ(checked(), (QList<bool>{false, false, true}));
    EXPECT_NE(chips[2]->styleSheet(), plain);
    model->current().selectedTags.set({u"a"_qs, ab::kUntagged}); // from the model, not a click
    EXPECT_TRUE(sameChips());
    EXPECT_EQ(checked(), (QList<bool>{true, true, false}));
    EXPECT_EQ(chips[2]->styleSheet(), plain);
    EXPECT_NE(chips[1]->styleSheet(), plain);
    model->unsetSelectedTags();
    EXPECT_TRUE(sameChips());
    EXPECT_EQ(checked(), (QList<bool>{false, false, false}));

    // A new tag is a change of the list: the chips are made afresh and keep the selection.
    model->current().selectedTags.set({u"b"_qs});
    ASSERT_TRUE(awaitTask(model->addTags({u"c"_qs})));
    ASSERT_TRUE(eventually([this, page] { return tag(page, u"c"_qs) != nullptr; }));
    EXPECT_NE(tag(page, u"b"_qs), chips[2]);
    EXPECT_TRUE(tag(page, u"b"_qs)->isChecked());
    EXPECT_FALSE(tag(page, u"c"_qs)->isChecked());
}

TEST_F(AddressBookTest, TheAddDialogsHandTheirInputToTheModel) {
    const auto mine = books.personalBook("ann");
    books.addTag(mine, "a", 0xFF00AA00);
    books.addPeer(mine, peer("111111111"));
    auto model = makeModel();
    pull(*model);
    auto page = makePage(*model);
    const auto dialog = [this](const QString& name) {
        CustomAlertDialog* found = nullptr;
        (void)eventually([this, &name, &found] {
            for (auto* d : engine.view()->findChildren<CustomAlertDialog*>())
                if (d->isVisible() && d->property(kDialogNameProperty).toString() == name) found = d;
            return found != nullptr;
        });
        return found;
    };

    // Add ID: a known ID is refused under the field, a new one is added without its blanks.
    detach(addIdToCurrentAb(context, *model), u"add id: "_qs);
    auto addId = dialog(u"addIdToCurrentAbDialog"_qs);
    ASSERT_TRUE(addId);
    EXPECT_FALSE(addId->findChild<QLineEdit*>(u"abAddPasswordField"_qs)); // the personal book keeps no password
    auto id = addId->findChild<QLineEdit*>(u"abAddIdField"_qs);
    QTest::keyClicks(id, u"111111111"_qs);
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(eventually([addId] { return addId->findChild<QLabel*>(u"abAddIdError"_qs)->isVisible(); }));
    id->clear();
    QTest::keyClicks(id, u"222 222 222"_qs);
    QTest::keyClicks(addId->findChild<QLineEdit*>(u"abAddAliasField"_qs), u"  desk "_qs);
    QTest::keyClick(id, Qt::Key_Return);
    ASSERT_TRUE(eventually([this] { return books.peers(books.personalBook("ann")).size() == 2; }));
    EXPECT_EQ(books.peers(mine)[1], (Json{{"id", "222222222"}, {"alias", "desk"}, {"tags", Json::array()}}));

    // Add Tag: "Untagged" is refused, the others are split at their separators.
    detach(abAddTag(context, *model), u"add tag: "_qs);
    auto addTag = dialog(u"abAddTagDialog"_qs);
    ASSERT_TRUE(addTag);
    auto field = addTag->findChild<QLineEdit*>(u"abAddTagField"_qs);
    QTest::keyClicks(field, u"x Untagged"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(eventually([this] { return errorToasts().contains(u"Tag name cannot be \"Untagged\""_qs); }));
    EXPECT_EQ(books.tags(mine).size(), 1u);
    field->clear();
    QTest::keyClicks(field, u"x, y;;  z"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([this, &mine] { return books.tags(mine).size() == 4; }));
    EXPECT_TRUE(eventually([&model] { return model->currentAbTags().size() == 4; }));
    EXPECT_TRUE(eventually([this, page] { return tag(page, u"z"_qs) != nullptr; }));
}

// The refresh asks for the book list and the current book now, spins while the book loads and
// leaves a failure in the pull banner; "Toggle Tags" hides the tags panel and keeps the choice.
TEST_F(AddressBookTest, RefreshPullsNowAndToggleTagsHidesThePanelAndKeepsTheChoice) {
    const auto mine = books.personalBook("ann");
    books.addPeer(mine, peer("p1"));
    auto model = makeModel();
    pull(*model);
    auto page = makePage(*model);
    auto refresh = makeAbRefreshButton(context, *model);
    refresh->setParent(page);

    books.clearRequests();
    books.hold("/api/ab/peers");
    refresh->click();
    ASSERT_TRUE(eventually([this] { return books.holding(); }));
    EXPECT_TRUE(model->currentAbLoading.value());
    EXPECT_TRUE(refresh->isTurning());
    EXPECT_FALSE(books.requestsTo("POST", "/api/ab/personal").empty()); // the list too, not only the book
    books.release();
    ASSERT_TRUE(eventually([&model] { return !model->currentAbLoading.value(); }));

    books.failNext("POST", "/api/ab/peers", 500, R"({"error":"books are down"})");
    refresh->click();
    auto banner = page->findChild<ErrorBanner*>(u"abPullError"_qs);
    EXPECT_TRUE(eventually([banner] { return banner->shownText().contains(u"books are down"_qs); }))
        << banner->shownText().toStdString();
    refresh->click(); // the next pull clears it
    EXPECT_TRUE(eventually([banner, &model] { return banner->shownText().isEmpty() && !model->currentAbLoading.value(); }));

    // A stored "Y" hides the panel from the start; each click flips it and stores the choice.
    awaitTask(core().mainSetLocalOption(u"hideAbTagsPanel"_qs, u"Y"_qs));
    auto toggle = makeToggleTagsButton(context, *model);
    toggle->setParent(page);
    auto panel = page->findChild<QWidget*>(u"abLeftPanel"_qs);
    EXPECT_TRUE(model->hideAbTagsPanel.value());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(menuEntries(page).isEmpty());
    toggle->click();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(eventually([this] { return core().mainGetLocalOption(u"hideAbTagsPanel"_qs).isEmpty(); }));
    EXPECT_FALSE(menuEntries(page).isEmpty());
    toggle->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(eventually([this] { return core().mainGetLocalOption(u"hideAbTagsPanel"_qs) == u"Y"_qs; }));
    standin.setFlag("is_custom_client", true); // a custom client stores "N" for shown
    toggle->click();
    EXPECT_TRUE(eventually([this] { return core().mainGetLocalOption(u"hideAbTagsPanel"_qs) == u"N"_qs; }));
    EXPECT_FALSE(panel->isHidden());
}

// The toggle's pressed look must show on the page in both themes while the panel is shown.
TEST_F(AddressBookTest, ToggleTagsLooksPressedInBothThemesWhileThePanelShows) {
    auto model = makeModel();
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        std::unique_ptr<ActionIcon> toggle(makeToggleTagsButton(context, *model));
        toggle->resize(30, 30);
        const QColor page = MyTheme::theme(MyTheme::brightnessOf(toggle.get())).windowBackground;
        const auto corner = [&toggle, &page] {
            QImage image(toggle->size(), QImage::Format_ARGB32);
            image.fill(page);
            toggle->render(&image, {}, {}, QWidget::DrawChildren);
            return image.pixelColor(1, 1);
        };
        model->hideAbTagsPanel.set(false);
        const QColor pressed = corner();
        EXPECT_GT(std::abs(pressed.lightnessF() - page.lightnessF()), 0.04f) << pressed.name().toStdString();
        model->hideAbTagsPanel.set(true);
        EXPECT_EQ(corner().rgb(), page.rgb());
    }
}
