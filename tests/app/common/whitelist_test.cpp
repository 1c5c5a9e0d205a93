/*
 * Runs the whitelist checks, the text shown in their field and the rules for a changed ID over
 * tables of typed input. A check gives either a joined value or the first item it refused, so both
 * whitelist suites share one case type and compare the value only when no item was to be refused.
 * The second argument is the value that stands for an empty list, and whitelistFieldText must turn
 * that same value back into an empty field.
 */
#include "common/whitelist.h"
#include "common/widgets/id_dialogs.h"

#include <gtest/gtest.h>

namespace {

struct WhitelistCase {
    const char* name;
    QString text;
    QString stored;                     // when accepted
    std::optional<QString> invalidItem; // when refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; a failing case is then shown by its name instead of its raw bytes.
void PrintTo(const WhitelistCase& c, std::ostream* os) {
    *os << c.name;
}

class IpWhitelistTest : public ::testing::TestWithParam<WhitelistCase> {};

TEST_P(IpWhitelistTest, StoresJoinedItemsOrNamesTheFirstBadOne) {
    const auto& c = GetParam();
    const auto checked = checkIpWhitelist(c.text, u""_qs);
    EXPECT_EQ(checked.invalidItem, c.invalidItem);
    if (!c.invalidItem) {
        EXPECT_EQ(checked.value, c.stored);
    }
}

// Blank text is an accepted empty list, but a separator with nothing after it leaves an empty
// item, which is refused. Those cases expect an optional holding an empty string, which is not the
// same as the `{}` of an accepted text.
INSTANTIATE_TEST_SUITE_P(
    Items, IpWhitelistTest,
    ::testing::Values(
        WhitelistCase{"mixed separators", u"10.0.0.1, 192.168.1.0/24;::1"_qs, u"10.0.0.1,192.168.1.0/24,::1"_qs, {}},
        WhitelistCase{"one per line with blanks around", u"  10.0.0.1\n\n  fe80::1/64 \n"_qs,
                      u"10.0.0.1,fe80::1/64"_qs, {}},
        WhitelistCase{"eight groups", u"2001:db8:0:0:0:0:2:1/128"_qs, u"2001:db8:0:0:0:0:2:1/128"_qs, {}},
        WhitelistCase{"empty field", u"   "_qs, u""_qs, {}},
        WhitelistCase{"part above 255", u"10.0.0.256"_qs, {}, u"10.0.0.256"_qs},
        WhitelistCase{"leading zero", u"10.0.0.01"_qs, {}, u"10.0.0.01"_qs},
        WhitelistCase{"prefix 0", u"10.0.0.0/0"_qs, {}, u"10.0.0.0/0"_qs},
        WhitelistCase{"prefix 33", u"10.0.0.0/33"_qs, {}, u"10.0.0.0/33"_qs},
        WhitelistCase{"IPv6 prefix 129", u"::1/129"_qs, {}, u"::1/129"_qs},
        WhitelistCase{"first bad item named", u"10.0.0.1, host.example, 1.2.3"_qs, {}, u"host.example"_qs},
        WhitelistCase{"trailing comma keeps an empty item", u"10.0.0.1,"_qs, {}, u""_qs},
        WhitelistCase{"trailing semicolon keeps an empty item", u"10.0.0.1;"_qs, {}, u""_qs}));

class IdWhitelistTest : public ::testing::TestWithParam<WhitelistCase> {};

TEST_P(IdWhitelistTest, DropsEmptyItemsAndRefusesControlCharacters) {
    const auto& c = GetParam();
    const auto checked = checkIdWhitelist(c.text, u","_qs);
    EXPECT_EQ(checked.invalidItem, c.invalidItem);
    if (!c.invalidItem) {
        EXPECT_EQ(checked.value, c.stored);
    }
}

// Here the empty value is ",": " ;, " holds nothing but blanks and separators, so every item is
// dropped and "," is stored.
INSTANTIATE_TEST_SUITE_P(
    Items, IdWhitelistTest,
    ::testing::Values(
        WhitelistCase{"trailing comma", u"123456789,"_qs, u"123456789"_qs, {}},
        WhitelistCase{"wildcards and separators", u"12345*; office-?\nbob"_qs, u"12345*,office-?,bob"_qs, {}},
        WhitelistCase{"empty becomes the empty value", u" ;, "_qs, u","_qs, {}},
        WhitelistCase{"letters beyond Latin-1 and emoji", u"ß\U0001F600id"_qs, u"ß\U0001F600id"_qs, {}},
        WhitelistCase{"U+0001", u"good,ba\u0001d"_qs, {}, u"ba\u0001d"_qs},
        WhitelistCase{"U+0085", u"ba\u0085d"_qs, {}, u"ba\u0085d"_qs},
        WhitelistCase{"U+007F", u"a\u007F"_qs, {}, u"a\u007F"_qs}));

TEST(WhitelistFieldText, ShowsOneItemPerLineAndTheEmptyValueAsNothing) {
    EXPECT_EQ(whitelistFieldText(u"10.0.0.1,::1"_qs, u""_qs), u"10.0.0.1\n::1"_qs);
    EXPECT_EQ(whitelistFieldText(u","_qs, u","_qs), u""_qs);
    EXPECT_EQ(whitelistFieldText(u""_qs, u""_qs), u""_qs);
}

struct IdCase {
    const char* name;
    QString id;
    std::optional<QString> error;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeIdRulesTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(ChangeIdRulesTest, NamesEveryFailingRuleInOrder) {
    EXPECT_EQ(changeIdRulesError({}, GetParam().id), GetParam().error);
}

// Failed rules are joined in a fixed order: the empty ID breaks all three, while "abc.def" starts
// with a letter and has 7 characters, so only the last one is named. The 16 and 17 character cases
// sit on either side of the upper limit.
INSTANTIATE_TEST_SUITE_P(
    Ids, ChangeIdRulesTest,
    ::testing::Values(
        IdCase{"empty", u""_qs, u"Prompt:  starts with a letter, length 6 to 16, allowed characters"_qs},
        IdCase{"digit first", u"1abcdef"_qs, u"Prompt:  starts with a letter"_qs},
        IdCase{"three letters", u"abc"_qs, u"Prompt:  length 6 to 16"_qs},
        IdCase{"full stop", u"abc.def"_qs, u"Prompt:  allowed characters"_qs},
        IdCase{"six letters", u"abcdef"_qs, std::nullopt},
        IdCase{"sixteen mixed", u"a1_-B2c3d4e5f6g7"_qs, std::nullopt},
        IdCase{"seventeen", u"abcdefghijklmnopq"_qs, u"Prompt:  length 6 to 16"_qs}));

} // namespace
