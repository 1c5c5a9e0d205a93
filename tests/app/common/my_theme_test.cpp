#include "common/my_theme.h"
#include "common/widgets/button_icon.h"
#include "common/widgets/custom_alert_dialog.h"
#include "engine.h"
#include "window_context.h"
#include "window_ui.h"

#include <QSlider>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

TEST(Str2Color, HashesUtf16UnitsWithGreenTopBitCleared) {
    EXPECT_EQ(str2color(u""_qs).rgba(), 0xFF000000u);
    EXPECT_EQ(str2color(u""_qs, 127).rgba(), 0x7F000000u);
    // 'b' + 31 × 'a' = 3105 = 0x000C21
    EXPECT_EQ(str2color(u"ab"_qs, 127).rgba(), 0x7F000C21u);
    for (const auto& text : {u"1234567890Windows"_qs, u"peer-\u00e9\u4e2d"_qs, u"zzzzzzzzzzzzzzzzzz"_qs})
        EXPECT_LE(str2color(text, 175).green(), 0x7F) << text.toStdString();
}

TEST(Str2Color2, NamedColoursThenDerivedAvoidingUsed) {
    struct Case {
        QString text;
        std::vector<uint32_t> used;
        uint32_t expected;
    };
    const std::vector<uint32_t> all{0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800, 0xFF9C27B0, 0xFF9E9E9E,
                                    0xFF00BCD4, 0xFFCDDC39, 0xFF009688, 0xFFF48FB1, 0xFF3F51B5, 0xFF795548};
    const Case cases[] = {
        {u"Red"_qs, {}, 0xFFF44336},
        {u"RED"_qs, {0xFFF44336}, 0xFFF44336}, // a named hit stands even when used
        {u"yellow"_qs, {}, 0xFFFFEB3B},
        {u"Brown"_qs, {}, 0xFF795548},
        {u""_qs, {}, 0xFFF44336},           // sum 0: red
        {u""_qs, {0xFFF44336}, 0xFF4CAF50}, // red used: the first free one
        {u""_qs, {0xFFF44336, 0xFF4CAF50}, 0xFF2196F3},
        {u""_qs, all, 0xFFF44336},   // all used: the candidate stands
        {u"a"_qs, {}, all[97 % 12]}, // derived from the unchanged text
        {u"A"_qs, {}, all[65 % 12]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str2color2(c.text, c.used).rgba(), c.expected) << c.text.toStdString();
}

TEST(ColorThemeExtension, LerpEnds) {
    const auto& light = ColorThemeExtension::light;
    const auto& dark = ColorThemeExtension::dark;
    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);
    EXPECT_EQ(light.lerp(nullptr, 0.5), light);
    const auto half = light.lerp(&dark, 0.5);
    EXPECT_EQ(half.toastText.red(), 128); // white to black
    EXPECT_EQ(light.toastBackground.rgba(), 0x99000000u);
    EXPECT_EQ(dark.errorBannerBackground.rgba(), 0xFF470F2Du);
}

TEST(MyTheme, WindowBrightnessDrivesColoursAndDisabledText) {
    Engine engine({});
    auto context = new WindowContext(&engine);
    auto ui = context->ui();
    QWidget child(engine.view());
    EXPECT_EQ(MyTheme::brightnessOf(&child), Brightness::light);
    EXPECT_EQ(MyTheme::color(&child), ColorThemeExtension::light);
    EXPECT_FALSE(disabledTextColor(&child, true).has_value());
    ASSERT_TRUE(disabledTextColor(&child, false).has_value());
    EXPECT_NEAR(disabledTextColor(&child, false)->alphaF(), 0xDD / 255.0 * 0.6, 0.01);

    int changes = 0;
    QObject::connect(ui, &WindowUi::brightnessChanged, ui, [&changes](Brightness) { ++changes; });
    context->themeMode().set(ThemeMode::dark);
    context->themeMode().set(ThemeMode::dark);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ui->isDark());
    EXPECT_EQ(MyTheme::color(&child), ColorThemeExtension::dark);
    EXPECT_EQ(engine.view()->palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    EXPECT_TRUE(engine.view()->styleSheet().contains(u"QScrollBar"_qs));
}

TEST(MyTheme, StoredPreferenceAndCurrentMode) {
    struct Case {
        QString stored;
        ThemeMode mode;
    };
    for (const auto& c : {Case{u"light"_qs, ThemeMode::light}, Case{u"dark"_qs, ThemeMode::dark},
                          Case{u"system"_qs, ThemeMode::system}, Case{u""_qs, ThemeMode::system},
                          Case{u"Dark"_qs, ThemeMode::system}}) {
        EXPECT_EQ(MyTheme::themeModeFromOption(c.stored), c.mode) << c.stored.toStdString();
        EXPECT_EQ(MyTheme::themeModeFromOption(toShortString(c.mode)), c.mode);
    }
    EXPECT_EQ(MyTheme::brightnessFor(ThemeMode::system, Brightness::dark), Brightness::dark);
    EXPECT_EQ(MyTheme::brightnessFor(ThemeMode::system, Brightness::light), Brightness::light);
    EXPECT_EQ(MyTheme::brightnessFor(ThemeMode::light, Brightness::dark), Brightness::light);
}

TEST(MyTheme, ScrollbarSheetsCarryTheThumbColours) {
    EXPECT_TRUE(MyTheme::scrollbarStyleSheet(MyTheme::scrollbarTheme).contains(u"rgba(97, 97, 97, 255)"_qs));
    EXPECT_TRUE(
        MyTheme::scrollbarStyleSheet(MyTheme::scrollbarThemeDark).contains(u"rgba(245, 245, 245, 255)"_qs));
    EXPECT_EQ(MyTheme::dialogContentPadding(true).bottom(), 20);
    EXPECT_EQ(MyTheme::dialogContentPadding(false).bottom(), 24);
}

TEST(SvgColor, TintsShapesKeepsTransparency) {
    EXPECT_FALSE(svgColor(std::nullopt).has_value());
    QImage image(4, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, Qt::black);
    const auto tinted = svgColor(QColor(Qt::red))->apply(image);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 0);
}

TEST(MyTheme, TooltipsWaitAndATextStyleBeatsTheWindowSheet) {
    QWidget root;
    MyTheme::applyTo(&root, Brightness::dark);
    auto label = new QLabel(u"Label"_qs, &root);
    MyTheme::applyTextStyle(label, MyTheme::darkTheme().textTheme.labelLarge);
    label->ensurePolished();
    EXPECT_EQ(root.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), MyTheme::kTooltipWaitMs);
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), 0xAA0071FFu);
}

TEST(GetRadio, TheRowFollowsTheGroupValueAndReportsItsOwnValue) {
    QList<QVariant> changes;
    auto onChanged = [&changes](const QVariant& value) { changes.append(value); };
    std::unique_ptr<QWidget> other(getRadio(new QLabel(u"Two"_qs), 2, 1, onChanged, true));
    std::unique_ptr<QWidget> selected(getRadio(new QLabel(u"One"_qs), 1, 1, onChanged));
    auto radio = other->findChild<QRadioButton*>();
    ASSERT_TRUE(radio);
    EXPECT_FALSE(radio->isChecked());
    EXPECT_TRUE(selected->findChild<QRadioButton*>()->isChecked());
    EXPECT_LT(other->height(), selected->height()); // dense

    other->resize(200, other->height());
    QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(20, other->height() / 2));
    radio->click();
    EXPECT_EQ(changes, (QList<QVariant>{2, 2}));
    // The group value, not the click, decides what is checked.
    EXPECT_FALSE(radio->isChecked());
}

TEST(Contrast, RatiosAndReadableColours) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    // A translucent colour counts as laid over what is under it.
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0, 0), Qt::white), 1.0, 0.01);
    // A colour that already reads stays as it is; a faint one is moved until it reads.
    EXPECT_EQ(readableOn(Qt::black, {Qt::white}, 3.0), QColor(Qt::black));
    const QColor lifted = readableOn(QColor(0xFF1E4162), {QColor(0xFF18191E)}, 3.0);
    EXPECT_GE(contrastRatio(lifted, QColor(0xFF18191E)), 3.0);
    EXPECT_GT(lifted.lightness(), QColor(0xFF1E4162).lightness());
}

// Every tab icon stands out from the window and the cards in both themes (the unselected home
// tab was dark blue on near black); the selected one keeps the theme's own colour.
TEST(Contrast, TabIconsReadInBothThemes) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const auto& theme = MyTheme::theme(brightness);
        for (const bool selected : {true, false}) {
            const QColor icon = theme.tabbar.iconColor(selected, brightness);
            for (const QColor& background : {theme.windowBackground, theme.card})
                EXPECT_GE(contrastRatio(icon, background), 3.0)
                    << (brightness == Brightness::dark ? "dark" : "light") << " selected=" << selected;
        }
        EXPECT_EQ(theme.tabbar.iconColor(true, brightness), theme.tabbar.selectedTabIcon);
    }
}

// A disabled button's text reads fainter than an enabled outlined button's (in the dark theme the two
// were one grey, so a disabled Verify looked like Cancel beside it), yet still reads.
TEST(Contrast, DisabledButtonsLookDisabledInBothThemes) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        const auto& theme = MyTheme::theme(brightness);
        const QColor base = theme.dialogBackground;
        const double disabled =
            contrastRatio(theme.filledDisabledForeground, theme.filledDisabledBackground, base);
        const double enabled = contrastRatio(theme.outlinedForeground, theme.outlinedBackground, base);
        EXPECT_LT(disabled, 0.75 * enabled);
        EXPECT_GE(disabled, 2.0);
    }
}

// The text of a selected tag chip reads on the tag's colour: white on dark colours, near black on
// light ones.
TEST(Contrast, TextOnTagColours) {
    const std::pair<uint32_t, bool> cases[] = {
        {0xFF2E7D32, true}, {0xFFC62828, true}, {0xFF1565C0, true}, {0xFF3F51B5, true},  // dark: white
        {0xFFCDDC39, false}, {0xFFFFEB3B, false}, {0xFFF48FB1, false},                   // light: black
    };
    for (const auto& [rgba, white] : cases) {
        const QColor text = textColorOn(QColor::fromRgba(rgba));
        EXPECT_EQ(text == QColor(Qt::white), white) << std::hex << rgba;
        EXPECT_GE(contrastRatio(text, QColor::fromRgba(rgba)), 3.0) << std::hex << rgba;
    }
}

// A line frame is a divider: drawn in the theme's divider grey, not in the text colour (a black
// rule in light, a white one in dark).
TEST(MyTheme, LineFramesTakeTheDividerColour) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        QWidget root;
        MyTheme::applyTo(&root, brightness);
        auto line = new QFrame(&root);
        line->setFrameShape(QFrame::HLine);
        auto column = new QFrame(&root);
        column->setFrameShape(QFrame::VLine);
        auto label = new QLabel(u"Text"_qs, &root);
        for (QWidget* widget : {static_cast<QWidget*>(line), static_cast<QWidget*>(column), static_cast<QWidget*>(label)})
            widget->ensurePolished();
        const auto& theme = MyTheme::theme(brightness);
        EXPECT_EQ(line->palette().color(QPalette::WindowText), theme.color.windowBorder);
        EXPECT_EQ(column->palette().color(QPalette::WindowText), theme.color.windowBorder);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), theme.text);
    }
}


// A check box anywhere in a dark window is drawn by the theme: no glaring white platform box.
TEST(MyTheme, ACheckBoxInADarkWindowIsNoWhiteBox) {
    QWidget root;
    MyTheme::applyTo(&root, Brightness::dark);
    auto box = new QCheckBox(u"Sync with recent sessions"_qs, &root);
    box->adjustSize();
    root.resize(box->size() + QSize(8, 8));
    box->move(4, 4);
    const QImage image = root.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QColor middle = image.pixelColor(box->mapTo(&root, indicator.center()));
    EXPECT_LT(middle.lightness(), 80) << middle.name().toStdString();
    // The label keeps its distance from the box.
    const QRect label = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    EXPECT_GE(label.left() - indicator.right(), 6);
}

// A slider in a dark window gets the theme's quiet track, not the platform's light groove, and its
// handle in the primary colour.
TEST(MyTheme, ASliderInADarkWindowHasNoLightTrack) {
    QWidget root;
    MyTheme::applyTo(&root, Brightness::dark);
    auto slider = new QSlider(Qt::Horizontal, &root);
    slider->setRange(0, 100);
    slider->setValue(0);
    slider->setGeometry(4, 4, 200, 24);
    root.resize(208, 32);
    const QImage image = root.grab().toImage();
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.sliderPosition = 0;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint track = slider->mapTo(&root, QPoint(150, slider->height() / 2));
    const QColor groove = image.pixelColor(track);
    EXPECT_LT(groove.lightness(), 100) << groove.name().toStdString();
    const QColor knob = image.pixelColor(slider->mapTo(&root, handle.center()));
    const QColor primary = MyTheme::theme(Brightness::dark).primary;
    EXPECT_LT(std::abs(knob.hue() - primary.hue()), 12) << knob.name().toStdString();
    EXPECT_GE(handle.height(), 12);
}

namespace {

// The columns between a push button's icon (pure red) and its text: the first column after the
// icon where anything but the button's fill shows, along the button's middle rows.
int iconTextGap(QPushButton* button) {
    QWidget* window = button->window(); // with what shows through a transparent button
    const QImage image = window->grab(QRect(button->mapTo(window, QPoint()), button->size())).toImage();
    const int middle = image.height() / 2;
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    int iconRight = -1;
    for (int x = 0; x < image.width(); ++x)
        if (isRed(image.pixelColor(x, middle))) iconRight = x;
    if (iconRight < 0 || iconRight + 2 >= image.width()) return -1;
    const QColor fill = image.pixelColor(iconRight + 2, middle);
    const auto distance = [&fill](const QColor& c) {
        return std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue());
    };
    for (int x = iconRight + 1; x < image.width(); ++x)
        for (int y = middle - 5; y <= middle + 5; ++y)
            if (!isRed(image.pixelColor(x, y)) && distance(image.pixelColor(x, y)) > 40) return x - iconRight - 1;
    return -1;
}

} // namespace

// Every push button with an icon and a text keeps the theme's gap between them: plain ones, the
// window sheet's filled and outlined ones, those with a style sheet of their own and the dialogs'
// buttons; the button is wide enough for it.
TEST(MyTheme, EveryButtonKeepsOneGapBetweenIconAndText) {
    QPixmap red(16, 16);
    red.fill(Qt::red);
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        QWidget root;
        MyTheme::applyTo(&root, brightness);
        auto* layout = new QVBoxLayout(&root);
        const auto make = [&root, &red, layout](const char* kind, const QString& sheet) {
            auto* button = new QPushButton(u"Remove"_qs, &root);
            if (kind) button->setProperty("kind", QString::fromLatin1(kind));
            button->setStyleSheet(sheet);
            setButtonIcon(button, QIcon(red), QSize(16, 16));
            layout->addWidget(button, 0, Qt::AlignLeft);
            return button;
        };
        auto* dialog = dialogButton(nullptr, u"Remove"_qs, [] {}, {.icon = QIcon(red)});
        dialog->setParent(&root);
        layout->addWidget(dialog, 0, Qt::AlignLeft);
        struct Case {
            const char* name;
            QPushButton* button;
        };
        std::vector<Case> cases = {
            {"filled", make("filled", {})},
            {"outlined", make("outlined", {})},
            {"own sheet", make(nullptr, u"QPushButton { border: 1px solid #9E9E9E; border-radius: 10px;"
                                        " background: transparent; padding: 0 8px; }"_qs)},
            {"dialog", dialog},
        };
        // (Without a kind a button keeps the platform's look, whose dark text is too faint to measure.)
        if (brightness == Brightness::light) cases.push_back({"plain", make(nullptr, {})});
        root.show();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const int gap = iconTextGap(c.button);
            EXPECT_GE(gap, MyTheme::kIconTextGap - 1);
            EXPECT_LE(gap, MyTheme::kIconTextGap + 2);
            const int textWidth = c.button->fontMetrics().horizontalAdvance(u"Remove"_qs);
            EXPECT_GE(c.button->width(), 16 + MyTheme::kIconTextGap + textWidth);
        }
    }
}
