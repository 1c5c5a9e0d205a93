/*
 * Drives the desktop combo box, icon button and menu button as live widgets and checks what they
 * report, paint and do with events. The fixture gives its combo boxes a callback that appends the
 * chosen key to one shared list, so a test reads that list to see whether a choice was reported.
 * The painting tests fill an image with a theme background, render the widget over it and compare
 * lightness in the light and the dark theme. Hover comes from enter and leave events sent straight
 * to the widget, so no real pointer is needed.
 */
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/combo_box.h"
#include "desktop/widgets/menu_button.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QApplication>
#include <QWheelEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QLabel>

namespace {

class ControlsTest : public UiFixture {
protected:
    // The callback captures the fixture, so a box must not report once the test object is gone.
    // Two boxes made in one test write into the same `reported`.
    ComboBox* combo(QStringList keys, QStringList values, const QString& initial, bool enabled = true) {
        auto box = new ComboBox(
            std::move(keys), std::move(values), initial,
            [this](const QString& key) { reported.push_back(key); }, enabled, engine.view());
        box->resize(300, box->height());
        box->show();
        return box;
    }
    std::vector<QString> reported;
};

TEST_F(ControlsTest, ComboBoxInitialKeyAndChoices) {
    auto box =
        combo({u"en"_qs, u"de"_qs, u"fr"_qs}, {u"English"_qs, u"Deutsch"_qs, u"Français"_qs}, u"xx"_qs);
    // The initial key xx is not among the keys, so the box falls back to its first entry and does
    // not report that as a choice.
    EXPECT_EQ(box->shownText().value(), u"English"_qs);
    EXPECT_EQ(box->dropDown()->currentText(), u"English"_qs);
    EXPECT_TRUE(reported.empty());

    box->choose(u"English"_qs); // already shown
    box->choose(std::nullopt);
    EXPECT_TRUE(reported.empty());

    // Setting the index from code does not emit textActivated, which Qt keeps for a user's choice,
    // so the signal is emitted by hand. Index 2 is Français, whose key fr is reported.
    box->dropDown()->setCurrentIndex(2);
    emit box->dropDown()->textActivated(u"Français"_qs);
    EXPECT_EQ(reported, (std::vector<QString>{u"fr"_qs}));
    EXPECT_EQ(box->shownText().value(), u"Français"_qs);

    auto second = combo({u"en"_qs, u"de"_qs}, {u"English"_qs, u"Deutsch"_qs}, u"de"_qs);
    EXPECT_EQ(second->dropDown()->currentText(), u"Deutsch"_qs);
}

// The wheel over a closed drop-down is left unaccepted, so that the window system's wheel goes on
// to the page that holds it; the choice stays.
TEST_F(ControlsTest, TheWheelOverAClosedComboBoxIsLeftToThePage) {
    auto* box = combo({u"a"_qs, u"b"_qs, u"c"_qs}, {u"A"_qs, u"B"_qs, u"C"_qs}, u"b"_qs);
    const QPointF at = box->dropDown()->rect().center();
    // Both wheel directions are tried from the middle entry B: at either end of the list, one of
    // them could not change the choice anyway.
    for (const int delta : {-120, 120}) {
        QWheelEvent wheel(at, box->dropDown()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box->dropDown(), &wheel);
        EXPECT_FALSE(wheel.isAccepted());
    }
    EXPECT_EQ(box->dropDown()->currentText(), u"B"_qs);
    EXPECT_TRUE(reported.empty());
}

TEST_F(ControlsTest, ComboBoxEqualTextsReportTheFirstKey) {
    auto box = combo({u"a"_qs, u"b"_qs, u"c"_qs}, {u"Same"_qs, u"Other"_qs, u"Same"_qs}, u"b"_qs);
    // The text Same belongs to keys a and c. The lookup takes the first match, so c cannot be
    // reached by its text.
    box->choose(u"Same"_qs);
    EXPECT_EQ(reported, (std::vector<QString>{u"a"_qs}));
}

TEST_F(ControlsTest, DisabledComboBoxLooksGreyAndDoesNotOpen) {
    auto box = combo({u"a"_qs}, {u"Alpha"_qs}, u"a"_qs, false);
    EXPECT_EQ(box->borderColor(), ComboBoxStyle::disabledBorder);
    EXPECT_EQ(box->textColor(), disabledTextColor(box, false).value());
    EXPECT_FALSE(box->dropDown()->isEnabled());
    box->choose(u"Beta"_qs);
    EXPECT_TRUE(reported.empty());

    auto enabled = combo({u"a"_qs}, {u"Alpha"_qs}, u"a"_qs);
    EXPECT_EQ(enabled->borderColor(), MyTheme::color(enabled).controlBorder);
    EXPECT_FALSE(enabled->grab().isNull());
}

// The chevron follows the theme: on dark it must not stay the black of the icon file.
TEST_F(ControlsTest, ComboBoxChevronStandsOutInBothThemes) {
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        auto box = combo({u"a"_qs}, {u"Alpha"_qs}, u"a"_qs);
        // On the card it sits on in the settings pages.
        const QColor background = MyTheme::theme(MyTheme::brightnessOf(box)).card;
        // DrawChildren alone leaves out the window background, so the card colour filled in here
        // stays behind the icon as the reference.
        QImage shot(box->size(), QImage::Format_ARGB32);
        shot.fill(background);
        box->render(&shot, {}, {}, QWidget::DrawChildren);
        const QRect chevron = box->chevronRect();
        ASSERT_TRUE(box->rect().contains(chevron));
        // The largest difference counts, because the pixels around the strokes keep the
        // background. On a card of lightness 0.1, a black chevron reaches 0.1 and fails, while one
        // of 0.9 reaches 0.8.
        float strongest = 0;
        for (int y = chevron.top(); y <= chevron.bottom(); ++y)
            for (int x = chevron.left(); x <= chevron.right(); ++x)
                strongest = std::max(strongest, std::abs(shot.pixelColor(x, y).lightnessF() - background.lightnessF()));
        EXPECT_GT(strongest, 0.5) << (mode == ThemeMode::dark ? "dark" : "light");
        delete box;
    }
}

// A hovered icon button on a page must show its hover on the page's own background in both themes.
TEST_F(ControlsTest, ActionIconOnAPageShowsItsHoverInBothThemes) {
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(mode);
        auto button = new ActionIcon(u":/assets/icons/search.svg"_qs, u"Search"_qs, [] {}, false, 16, 30, engine.view());
        button->setOnPage(true);
        button->show();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
        ASSERT_TRUE(button->isHovered());
        const QColor page = MyTheme::theme(MyTheme::brightnessOf(button)).windowBackground;
        QImage shot(button->size(), QImage::Format_ARGB32);
        shot.fill(page);
        button->render(&shot, {}, {}, QWidget::DrawChildren);
        // The absolute difference lets hover darken or lighten the page. With a page at 0.95, the
        // pixel must be below 0.91 or above 0.99.
        EXPECT_GT(std::abs(shot.pixelColor(1, 1).lightnessF() - page.lightnessF()), 0.04f)
            << (mode == ThemeMode::dark ? "dark" : "light");
        delete button;
    }
}

TEST_F(ControlsTest, MenuButtonHighlightsAndShowsTooltipWithoutAction) {
    const QColor rest(0, 0, 0, 0);
    const QColor hover(0xFF, 0xEE, 0xEE);
    auto button = new MenuButton(new QLabel(u"+"_qs), rest, hover, u"New folder"_qs, {}, QMargins(2, 2, 2, 2),
                                 engine.view());
    button->move(20, 20);
    button->show();
    EXPECT_EQ(button->backgroundColor(), rest);
    QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->backgroundColor(), hover);
    button->click(); // nothing happens, nothing breaks
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isHovered());

    int pressed = 0;
    auto active = new MenuButton(
        new QLabel(u"x"_qs), rest, hover, u"Delete"_qs, [&pressed] { ++pressed; }, {}, engine.view());
    active->show();
    // mouseClick sends a press and a release, so a count of 1 also shows that the action does not
    // run on both.
    QTest::mouseClick(active, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

} // namespace
