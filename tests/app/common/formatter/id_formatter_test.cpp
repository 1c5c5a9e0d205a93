/*
 * Checks the grouping of numeric ids into blocks of three and the ways it reaches the user: the
 * edit formatter, a line edit that uses it as validator, and the controller that shows the grouped
 * text but gives back the plain id.
 */
#include "common/formatter/id_formatter.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(FormatID, GroupsNumericIdsInThreesAndLeavesOtherTextAlone) {
    const std::vector<std::pair<QString, QString>> cases = {
        {u"123456789"_qs, u"123 456 789"_qs},
        {u"1234567890"_qs, u"1 234 567 890"_qs},
        {u"1234"_qs, u"1 234"_qs},
        {u"123"_qs, u"123"_qs},
        {u" 12 34 "_qs, u"1 234"_qs},
        {u"123456789/r"_qs, u"123 456 789/r"_qs},
        {u"123456789\\r"_qs, u"123 456 789\\r"_qs},
        {u"ab 12"_qs, u"ab 12"_qs}, // letters: unchanged, blanks included
        {u"12a456"_qs, u"12a456"_qs},
        {u""_qs, u""_qs},
        {u"99999999999999999999"_qs, u"99999999999999999999"_qs}, // past 64 bits: not an integer
    };
    // Blanks are removed before grouping, so " 12 34 " becomes 1234 and then "1 234". A "/r" or
    // "\r" ending is set aside and put back unchanged.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(formatID(input), expected) << input.toStdString();
    EXPECT_EQ(trimID(u" 1 234 567 "_qs), u"1234567"_qs);
}

TEST(IDTextInputFormatter, KeepsTheCaretAtItsDistanceFromTheEnd) {
    const TextEditingValue old{u"123 456"_qs, 7, 7};
    // A 7 typed at the end.
    auto result = IDTextInputFormatter::formatEditUpdate(old, {u"123 4567"_qs, 8, 8});
    // The caret was at 8 of 8, nothing behind it, so it lands at the end of the 9 characters.
    EXPECT_EQ(result.text, u"1 234 567"_qs);
    EXPECT_EQ(result.selectionExtent, 9);
    // A 0 typed after the first digit: three characters from the end before and after.
    result = IDTextInputFormatter::formatEditUpdate(old, {u"1023 456"_qs, 2, 2});
    // Six of the 8 typed characters lie behind caret position 2. The grouped text has 9
    // characters, so the caret moves to 9 - 6 = 3.
    EXPECT_EQ(result.text, u"1 023 456"_qs);
    EXPECT_EQ(result.selectionExtent, 3);
    // Emptied field and selection-only changes.
    EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(old, {u""_qs, 0, 0}).text, u""_qs);
    // The text equals the old one, so the value must come back whole, with its selection from 1 to
    // 4 not collapsed to a caret.
    const TextEditingValue selection{u"123 456"_qs, 1, 4, 0, 2};
    EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(old, selection), selection);
}

TEST(IDTextInputFormatter, FormatsALineEditWhileTyping) {
    QLineEdit edit;
    // The line edit is the formatter's parent and deletes it. Being a validator, it is called on
    // each key and can rewrite both text and cursor.
    edit.setValidator(new IDTextInputFormatter(&edit));
    QTest::keyClicks(&edit, u"1234567"_qs);
    EXPECT_EQ(edit.text(), u"1 234 567"_qs);
    EXPECT_EQ(edit.cursorPosition(), 9);
}

TEST(IDTextEditingController, IdIsTheTextWithoutBlanksAndSettingItGroups) {
    IDTextEditingController controller;
    QSignalSpy changed(&controller, &TextEditingController::textChanged);
    controller.setId(u"123456789"_qs);
    EXPECT_EQ(controller.text(), u"123 456 789"_qs);
    EXPECT_EQ(controller.id(), u"123456789"_qs);
    // The same id in grouped form leaves the text as it is, so no second change signal may follow.
    controller.setId(u"123 456 789"_qs);
    EXPECT_EQ(changed.count(), 1);
}
