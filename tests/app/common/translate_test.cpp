/*
 * Checks where translate and translateText cut a message before each piece goes to the base
 * translator, by running both over one table with a translator that brackets whatever it is given.
 */
#include "common/translate.h"

#include <gtest/gtest.h>

namespace {

// Marks every text that reached the base translator.
QString bracket(const QString& text) {
    return u"["_qs + text + u"]"_qs;
}

struct Case {
    const char* name;
    QString text;
    QString translated;
    // What translateText must give where it cuts differently: "Failed: timeout" stays whole in
    // `translated` but is "[Failed]: [timeout]" here.
    QString messageBox;
};

} // namespace

TEST(Translate, FailedToTextsGoByPieces) {
    const Case cases[] = {
        {"three pieces", u"Failed to a: b: c"_qs, u"[Failed to a]: [b]: [c]"_qs,
         u"[Failed to a]: [b]: [c]"_qs},
        {"inner Failed to is whole", u"Failed to x: Failed to y"_qs, u"[Failed to x]: [Failed to y]"_qs,
         u"[Failed to x]: [Failed to y]"_qs},
        {"no separator", u"Failed to connect"_qs, u"[Failed to connect]"_qs, u"[Failed to connect]"_qs},
        {"Failed without to", u"Failed: timeout"_qs, u"[Failed: timeout]"_qs, u"[Failed]: [timeout]"_qs},
        {"other text whole", u"Error: x"_qs, u"[Error: x]"_qs, u"[Error: x]"_qs},
        {"tip and rest", u"login_tip please sign in"_qs, u"[login_tip please sign in]"_qs,
         u"[login_tip] [please sign in]"_qs},
        {"single tip word", u"login_tip"_qs, u"[login_tip]"_qs, u"[login_tip]"_qs},
        {"tip not first", u"see login_tip"_qs, u"[see login_tip]"_qs, u"[see login_tip]"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate(bracket, c.text), c.translated) << c.name;
        EXPECT_EQ(translateText(bracket, c.text), c.messageBox) << c.name;
    }
}

// Both inputs have a shape that the table above shows being split, so the result is unchanged only
// if the separators come back exactly as they were.
TEST(Translate, EmptyTranslatorIsIdentity) {
    EXPECT_EQ(translate({}, u"Failed to a: b"_qs), u"Failed to a: b"_qs);
    EXPECT_EQ(translateText({}, u"x_tip y"_qs), u"x_tip y"_qs);
}
