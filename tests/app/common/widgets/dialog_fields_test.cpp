/*
 * Checks the validation rules, the password strength levels and the dialog text fields that take
 * passwords and codes. The rule and strength tests call plain functions with tables of inputs. The
 * field tests put real widgets into a shown host, send them key clicks and then read the labels,
 * the echo mode and the callback counters. A field and its test share one observable string, so a
 * value can be followed from the edit to the controller and back. A marking translator shows which
 * texts are translated and which are passed on as they came.
 */
#include "common/widgets/custom_password.h"
#include "common/widgets/dialog_text_field.h"
#include "common/widgets/dialog_verification_code_field.h"
#include "common/widgets/password_widget.h"
#include "common/widgets/validation_rule.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Wraps the key in marks, so an expected «PIN» proves that the text went through the translator
// once, while a bare "Wrong PIN" proves that it did not.
const Translator kMarked = [](const QString& key) { return u"«"_qs + key + u"»"_qs; };

// The rule is held through its base type, so one table can mix the kinds of rule and several rows
// can share one instance.
struct RuleCase {
    const char* name;
    std::shared_ptr<ValidationRule> rule;
    QString value;
    bool valid;
};

TEST(ValidationRules, ValidateTable) {
    // Both ends are inclusive: 6 and 16 pass, 5 and 17 fail. Length is QString length, so a
    // character outside the basic plane counts twice: "abcd" plus one emoji is 4 + 2 = 6 and
    // passes, though a reader sees five characters.
    const auto range = std::make_shared<LengthRangeValidationRule>(6, 16);
    // The pattern is anchored only at its start, so "a123" passes on its first letter: the rule
    // searches for a match and does not need one over the whole value.
    const auto letterFirst =
        std::make_shared<RegexValidationRule>(u"starts with a letter"_qs, u"^[a-zA-Z]"_qs);
    // Anchored at both ends, so a single foreign character fails the value, as the space in "ab c"
    // does. Without the Unicode option \w covers ASCII only, which is why é is refused.
    const auto allowed = std::make_shared<RegexValidationRule>(u"allowed characters"_qs, u"^[\\w-]*$"_qs);
    const auto min8 = std::make_shared<MinCharactersValidationRule>(8);
    const auto digit = std::make_shared<DigitValidationRule>();
    // Comparing a text with its own upper-case form is not enough for this rule: "123-+!" equals
    // its upper-case form and must still fail. Accented capitals count, and ß counts as lower case
    // only.
    const auto upper = std::make_shared<UppercaseValidationRule>();
    const auto lower = std::make_shared<LowercaseValidationRule>();
    const std::vector<RuleCase> cases = {
        {"range 6 passes", range, u"abcdef"_qs, true},
        {"range 16 passes", range, QString(16, u'x'), true},
        {"range 5 fails", range, u"abcde"_qs, false},
        {"range 17 fails", range, QString(17, u'x'), false},
        {"range counts UTF-16 units", range, u"abcd\U0001F600"_qs, true},
        {"regex matches", letterFirst, u"a123"_qs, true},
        {"regex no match", letterFirst, u"1abc"_qs, false},
        {"regex empty never passes", allowed, u""_qs, false},
        {"regex allowed chars", allowed, u"ab_c-9"_qs, true},
        {"regex not allowed chars", allowed, u"ab c"_qs, false},
        {"regex \\w is ASCII", allowed, u"abé"_qs, false},
        {"min 8 passes", min8, u"12345678"_qs, true},
        {"min 8 fails", min8, u"1234567"_qs, false},
        {"digit", digit, u"abc1"_qs, true},
        {"no digit", digit, u"abc"_qs, false},
        {"upper plain", upper, u"aB"_qs, true},
        {"upper accented", upper, u"é É"_qs, true},
        {"upper digits and signs", upper, u"123-+!"_qs, false},
        {"upper sharp s", upper, u"ß"_qs, false},
        {"lower sharp s", lower, u"ß"_qs, true},
        {"lower plain", lower, u"ABc"_qs, true},
        {"lower none", lower, u"ABC 12"_qs, false},
    };
    // EXPECT lets the loop go on after a failing row, and the row's name tells which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(c.rule->validate(c.value), c.valid) << c.name;
}

TEST(ValidationRules, NamesGoThroughTheTranslator) {
    EXPECT_EQ(LengthRangeValidationRule(6, 16).name(kMarked), u"«length 6 to 16»"_qs);
    // Knows only the key with its placeholders unfilled. The expected "6 to 16 characters"
    // therefore needs translation first and the numbers second; filled in first, "length 6 to 16"
    // would miss this entry. The marking translator cannot tell the two orders apart.
    const Translator english = [](const QString& key) {
        return key == u"length %min% to %max%"_qs ? u"%min% to %max% characters"_qs : key;
    };
    EXPECT_EQ(LengthRangeValidationRule(6, 16).name(english), u"6 to 16 characters"_qs);
    EXPECT_EQ(MinCharactersValidationRule(8).name(kMarked), u"«length>=8»"_qs);
    EXPECT_EQ(RegexValidationRule(u"allowed characters"_qs, u"x"_qs).name(kMarked),
              u"«allowed characters»"_qs);
    EXPECT_EQ(DigitValidationRule().name(kMarked), u"«digit»"_qs);
    EXPECT_EQ(UppercaseValidationRule().name(kMarked), u"«uppercase»"_qs);
    EXPECT_EQ(LowercaseValidationRule().name(kMarked), u"«lowercase»"_qs);
}

// A threshold belongs to the level above it: 0.329 is weak and 0.33 medium, 0.669 is medium and
// 0.67 strong. The comparison covers the three bars as well as the word, and the word is still the
// untranslated key here.
TEST(PasswordStrength, LevelsFollowTheThresholds) {
    using S = PasswordStrengthStyle;
    struct Case {
        double strength;
        PasswordStrengthLevel level;
    };
    const std::vector<Case> cases = {
        {0.0, {{S::weak, S::empty, S::empty}, u"Weak"_qs}},
        {0.329, {{S::weak, S::empty, S::empty}, u"Weak"_qs}},
        {0.33, {{S::medium, S::medium, S::empty}, u"Medium"_qs}},
        {0.669, {{S::medium, S::medium, S::empty}, u"Medium"_qs}},
        {0.67, {{S::strong, S::strong, S::strong}, u"Strong"_qs}},
        {1.0, {{S::strong, S::strong, S::strong}, u"Strong"_qs}},
    };
    // The estimator is passed in, so each row dictates the strength; "x" matters only for not
    // being empty.
    for (const auto& c : cases)
        EXPECT_EQ(passwordStrengthLevel(u"x"_qs, [&c](const QString&) { return c.strength; }), c.level)
            << c.strength;
    // An empty password is grey without a word, whatever the estimator says.
    const PasswordStrengthLevel empty{{S::empty, S::empty, S::empty}, QString()};
    EXPECT_EQ(passwordStrengthLevel(QString(), [](const QString&) { return 1.0; }), empty);
}

// Runs the real estimator but pins only words and order, so its exact figures may shift within a
// level without breaking the test. For the non-ASCII password only the range 0 to 1 is required.
TEST(PasswordStrength, EstimatorRanksRealPasswords) {
    EXPECT_EQ(passwordStrengthLevel(u"password"_qs, passwordStrength).word, u"Weak"_qs);
    EXPECT_EQ(passwordStrengthLevel(u"qwerty123"_qs, passwordStrength).word, u"Weak"_qs);
    EXPECT_EQ(passwordStrengthLevel(u"Vq7#mZ2!rT9$kLp4"_qs, passwordStrength).word, u"Strong"_qs);
    EXPECT_LT(passwordStrength(u"abc"_qs), passwordStrength(u"abc8Kq!z"_qs));
    const double unicode = passwordStrength(u"ÄÖÜßéèñ漢字"_qs);
    EXPECT_GE(unicode, 0.0);
    EXPECT_LE(unicode, 1.0);
}

class DialogFieldsTest : public UiFixture {
protected:
    // The base set-up comes first because these lines use the ui and the view. The translator is
    // replaced before a test builds its widgets, so titles set at construction are marked too.
    void SetUp() override {
        UiFixture::SetUp();
        ui->hooks.translate = kMarked;
        host = new QWidget(engine.view());
        // A layout built with a widget as parent installs itself there, which is how place() finds
        // it through host->layout().
        new QVBoxLayout(host);
        host->resize(400, 300);
        host->show();
    }
    // Adding to the layout makes the host the parent, so the host deletes the widget and tests
    // need not. The explicit show() is needed because a child added to a parent already on screen
    // does not become visible at once.
    template <typename W> W* place(W* widget) {
        host->layout()->addWidget(widget);
        widget->show();
        return widget;
    }
    // Sends one key click per character, so change callbacks run per character, unlike a paste.
    static void type(QLineEdit* edit, const QString& text) { QTest::keyClicks(edit, text); }

    QWidget* host = nullptr;
    Observable<QString> controller;
};

TEST_F(DialogFieldsTest, TextFieldErrorLineAndObscuring) {
    DialogTextFieldOptions none;
    none.title = u"Name"_qs;
    auto plain = place(new DialogTextField(controller, none));
    EXPECT_TRUE(plain->errorLine()->isHidden());

    // A set error text keeps the line shown, where the field above, with none set, hides it.
    DialogTextFieldOptions emptyError = none;
    emptyError.errorText = u""_qs;
    emptyError.obscureText = true;
    auto withError = place(new DialogTextField(controller, emptyError));
    EXPECT_FALSE(withError->errorLine()->isHidden());
    EXPECT_TRUE(withError->errorLine()->text().isEmpty());
    EXPECT_EQ(withError->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(withError->errorLine()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

    // Markup in an error has to appear literally. text() returns the same string in either format,
    // so it is the format check that proves the tags are not rendered.
    withError->setErrorText(u"<b>bad</b>"_qs);
    EXPECT_EQ(withError->errorLine()->textFormat(), Qt::PlainText);
    EXPECT_EQ(withError->errorLine()->text(), u"<b>bad</b>"_qs);
}

// The error text starts under the box at the same indent with and without an icon before the box.
TEST_F(DialogFieldsTest, TextFieldErrorStartsUnderTheBoxBesideAPrefixIcon) {
    for (const bool withIcon : {false, true}) {
        SCOPED_TRACE(withIcon ? "with icon" : "without icon");
        DialogTextFieldOptions options;
        options.title = u"Password"_qs;
        options.errorText = u"Wrong credentials"_qs;
        if (withIcon) {
            auto icon = new QLabel; // an empty label hints no width of its own: the layout decides
            icon->setMinimumWidth(20);
            options.prefixIcon = icon;
        }
        auto field = place(new DialogTextField(controller, options));
        // Positions are valid only after the layout has run, so it is forced and pending events
        // are handled before measuring.
        host->layout()->activate();
        QTest::qWait(1);
        QLabel* error = field->errorLine();
        // Takes the label's contents edge, not its frame, so margins count as indent. Both points
        // are mapped into the field, which makes them comparable with or without the icon.
        const int textLeft = error->mapTo(field, QPoint(error->contentsRect().left(), 0)).x();
        const int boxLeft = field->lineEdit()->mapTo(field, QPoint(0, 0)).x();
        EXPECT_EQ(textLeft - boxLeft, DialogFieldStyle::kErrorLeft);
    }
}

// Covers both directions. Of six typed digits the limit of 4 lets through "1234", which reaches
// the controller and the counter; a value set on the controller then replaces the edit's text.
TEST_F(DialogFieldsTest, TextFieldKeepsControllerAndEditInStep) {
    DialogTextFieldOptions options;
    options.title = u"PIN"_qs;
    options.maxLength = 4;
    auto field = place(new DialogTextField(controller, options));
    type(field->lineEdit(), u"123456"_qs);
    EXPECT_EQ(controller.value(), u"1234"_qs);
    EXPECT_EQ(field->counterLabel()->text(), u"4/4"_qs);
    controller.set(u"99"_qs);
    EXPECT_EQ(field->lineEdit()->text(), u"99"_qs);
}

TEST_F(DialogFieldsTest, PasswordWidgetTitlesAndVisibility) {
    auto defaults = place(new PasswordWidget(ui, controller, {}));
    EXPECT_EQ(defaults->field()->titleLabel()->text(), u"«Password»"_qs);
    EXPECT_EQ(defaults->field()->lineEdit()->placeholderText(), u"«Enter your password»"_qs);
    EXPECT_EQ(defaults->field()->lineEdit()->echoMode(), QLineEdit::Password);
    defaults->visibilityButton()->click();
    EXPECT_TRUE(defaults->isTextVisible());
    EXPECT_EQ(defaults->field()->lineEdit()->echoMode(), QLineEdit::Normal);
    defaults->visibilityButton()->click();
    EXPECT_EQ(defaults->field()->lineEdit()->echoMode(), QLineEdit::Password);

    PasswordWidget::Options pin;
    // A caller's title is treated as a translation key, but a caller's error text is shown as
    // given.
    pin.title = u"PIN"_qs;
    pin.hintText = u""_qs;
    pin.errorText = u"Wrong PIN"_qs;
    auto custom = place(new PasswordWidget(ui, controller, pin));
    EXPECT_EQ(custom->field()->titleLabel()->text(), u"«PIN»"_qs);
    EXPECT_EQ(custom->field()->lineEdit()->placeholderText(), u"«»"_qs);
    EXPECT_EQ(custom->field()->errorLine()->text(), u"Wrong PIN"_qs);
}

// A password field stands as high as the plain fields of its form, in both modes of its text and
// in both themes.
TEST_F(DialogFieldsTest, PasswordFieldsAreAsHighAsPlainFields) {
    for (const auto theme : {ThemeMode::light, ThemeMode::dark}) {
        context->themeMode().set(theme);
        DialogTextFieldOptions name;
        name.title = u"Username"_qs;
        // A bare line edit serves as the yardstick, so no pixel height is written into the test.
        auto plainEdit = place(new QLineEdit);
        auto plainField = place(new DialogTextField(controller, name));
        auto password = place(new PasswordWidget(ui, controller, {}));
        QTest::qWait(0);
        const int height = plainEdit->height();
        EXPECT_EQ(plainField->lineEdit()->height(), height);
        EXPECT_EQ(password->field()->lineEdit()->height(), height) << "obscured";
        EXPECT_EQ(password->field()->height(), plainField->height());
        password->visibilityButton()->click();
        QTest::qWait(0);
        EXPECT_EQ(password->field()->lineEdit()->height(), height) << "shown";
        // Deleted here so that the next theme's round lays out only its own widgets.
        qDeleteAll(QList<QWidget*>{plainEdit, plainField, password});
    }
}

TEST_F(DialogFieldsTest, PasswordWidgetAutoFocus) {
    auto other = place(new QLineEdit);
    PasswordWidget::Options options;
    options.autoFocus = true;
    auto widget = place(new PasswordWidget(ui, controller, options));
    // Takes the focus after the password widget is already placed. The test passes only if the
    // widget's own focus request arrives later and wins.
    other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([widget] { return widget->field()->lineEdit()->hasFocus(); }, 5000));
}

// The steps depend on each other. Ready fires on each arrival at six digits, from below or from
// above, hence 1 and then 2. The message appears at seven, survives the return to six and goes at
// five.
TEST_F(DialogFieldsTest, TwoFactorFieldSequence) {
    int changes = 0;
    int ready = 0;
    auto field = place(new Dialog2FaField(
        ui, controller, [&changes] { ++changes; }, std::nullopt, std::nullopt, [&ready] { ++ready; }));
    auto edit = field->field()->lineEdit();
    const QString message = u"«2FA code must be 6 digits.»"_qs;
    EXPECT_EQ(field->field()->titleLabel()->text(), u"«2FA code»"_qs);
    // An empty code counts as all digits but not as ready, so the two answers must not be swapped
    // for each other.
    EXPECT_TRUE(field->isAllDigits());
    EXPECT_FALSE(field->isReady());

    type(edit, u"123456"_qs);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(field->isReady());
    EXPECT_TRUE(field->field()->errorLine()->isHidden());

    type(edit, u"7"_qs); // seven digits
    EXPECT_EQ(field->field()->errorLine()->text(), message);
    EXPECT_FALSE(field->field()->errorLine()->isHidden());

    QTest::keyClick(edit, Qt::Key_Backspace); // six again: ready, message stays
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(field->field()->errorLine()->text(), message);

    QTest::keyClick(edit, Qt::Key_Backspace); // five: message cleared
    EXPECT_TRUE(field->field()->errorLine()->isHidden());
    // Each edit counts once, deletions included: 6 digits, 1 more, 2 backspaces.
    EXPECT_EQ(changes, 9);
}

TEST_F(DialogFieldsTest, TwoFactorFieldDropsNonDigitsFromPaste) {
    int ready = 0;
    auto field = place(new Dialog2FaField(
        ui, controller, [] {}, u"Code"_qs, std::nullopt, [&ready] { ++ready; }));
    auto edit = field->field()->lineEdit();
    // Six characters go in, but only five digits remain once the letter is dropped. Readiness must
    // follow the filtered text; judged on the raw length, this would have fired.
    edit->insert(u"12a345"_qs);
    emit edit->textEdited(edit->text()); // what a paste reports
    EXPECT_EQ(edit->text(), u"12345"_qs);
    EXPECT_EQ(controller.value(), u"12345"_qs);
    EXPECT_FALSE(field->isReady());
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(field->field()->titleLabel()->text(), u"Code"_qs);
}

TEST_F(DialogFieldsTest, CodeFieldIgnoresBlanksAndCursorMoves) {
    int changes = 0;
    auto field = place(new DialogEmailCodeField(
        ui, controller, [&changes] { ++changes; }, [] {}));
    auto edit = field->field()->lineEdit();
    type(edit, u"ab1"_qs);
    EXPECT_EQ(changes, 3);
    // The blank and the cursor move leave the count at 3. Setting "ab2 " then adds one, because
    // the code differs from "ab1" even with the blank ignored.
    type(edit, u" "_qs);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(changes, 3);
    controller.set(u"ab2 "_qs);
    EXPECT_EQ(changes, 4);
}

TEST_F(DialogFieldsTest, EmailCodeFieldAcceptsLettersAndCountsSix) {
    int ready = 0;
    auto field = place(new DialogEmailCodeField(
        ui, controller, [] {}, [&ready] { ++ready; }));
    auto edit = field->field()->lineEdit();
    EXPECT_EQ(field->field()->titleLabel()->text(), u"«Verification code»"_qs);
    EXPECT_EQ(field->field()->helperLabel()->text(), u"«verification_tip»"_qs);
    type(edit, u"aB3xY"_qs);
    EXPECT_EQ(ready, 0);
    type(edit, u"z"_qs);
    EXPECT_EQ(ready, 1);
    type(edit, u"q"_qs);
    EXPECT_EQ(field->field()->errorLine()->text(), u"«Email verification code must be 6 characters.»"_qs);
    // Two deletions take seven characters to five, below the required length, where the message is
    // cleared.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_TRUE(field->field()->errorLine()->isHidden());
}

TEST_F(DialogFieldsTest, CallerErrorHidesOwnErrorUntilRemoved) {
    auto field = place(new Dialog2FaField(
        ui, controller, [] {}, std::nullopt, u"Server said no"_qs));
    type(field->field()->lineEdit(), u"1234567"_qs);
    EXPECT_EQ(field->field()->errorLine()->text(), u"Server said no"_qs);
    // Removing the caller's error brings up the field's own at once, with no further key: the
    // seven digits were already found wrong while the other text covered it.
    field->setErrorText(std::nullopt);
    EXPECT_EQ(field->field()->errorLine()->text(), u"«2FA code must be 6 digits.»"_qs);
}

// The indicator follows the observable without being told to refresh, and it translates the
// level's word itself, hence the marks.
TEST_F(DialogFieldsTest, StrengthIndicatorFollowsPassword) {
    Observable<QString> password;
    auto indicator = place(new PasswordStrengthIndicator(ui, password));
    EXPECT_TRUE(indicator->shownWord().isEmpty());
    password.set(u"password"_qs);
    EXPECT_EQ(indicator->shownWord(), u"«Weak»"_qs);
    password.set(u"Vq7#mZ2!rT9$kLp4"_qs);
    EXPECT_EQ(indicator->shownWord(), u"«Strong»"_qs);
    EXPECT_EQ(indicator->level().bars[2], PasswordStrengthStyle::strong);
    password.set(QString());
    EXPECT_TRUE(indicator->shownWord().isEmpty());
    // Renders the widget in its empty state, so the painting code runs for that case too.
    EXPECT_FALSE(indicator->grab().isNull());
}

} // namespace
