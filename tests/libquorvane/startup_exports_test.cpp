/*
 * Checks the exported C functions that supply startup arguments, the installation flag and the
 * application name, along with the UTF-16 conversion. Inputs come from an environment variable, a
 * configuration file in the home directory, or flags set through the test control export. Each
 * argument case resets both of its sources first, so cases don't leak into one another.
 */
#include "standin_test_support.h"
#include "startup_exports.h"

#include <cstdlib>

using namespace standin;
using namespace standin::testing;

namespace {

// Returns copies of the arguments and reports a null list through isNull, because null and an
// empty list both give an empty vector.
std::vector<std::string> takeMainArgs(bool& isNull) {
    // Starts at -1 so the check below fails if the export never writes the count.
    std::int32_t count = -1;
    char** args = quorvane_core_main_args(&count);
    isNull = args == nullptr;
    std::vector<std::string> out;
    for (std::int32_t i = 0; args && i < count; ++i)
        out.emplace_back(args[i]);
    // Must follow the copying loop, and also runs when the list is null.
    free_c_args(args, count);
    EXPECT_GE(count, 0);
    return out;
}

TEST(StartupExports, MainArgsAreChosenByEnvironmentOrConfiguration) {
    struct Case {
        const char* name;
        const char* env;
        const char* configured;
        bool isNull;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {"default is an empty list", nullptr, nullptr, false, {}},
        {"no list", "false", nullptr, true, {}},
        {"given strings", R"(["--connect", "123 456", "é"])", nullptr, false, {"--connect", "123 456", "é"}},
        {"configured list", nullptr, R"({"main_args": ["--cm"]})", false, {"--cm"}},
        {"environment wins", "[]", R"({"main_args": false})", false, {}},
        {"configured no list", nullptr, R"({"main_args": false})", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env)
            ::setenv("QUORVANE_STANDIN_MAIN_ARGS", c.env, 1);
        else
            ::unsetenv("QUORVANE_STANDIN_MAIN_ARGS");
        // Clears the preceding case's configuration; removing an absent file is not an error.
        std::filesystem::remove(standinHome() / "standin.json");
        if (c.configured) writeFile(standinHome() / "standin.json", c.configured);
        bool isNull = false;
        EXPECT_EQ(takeMainArgs(isNull), c.strings);
        EXPECT_EQ(isNull, c.isNull);
    }
}

TEST(StartupExports, InstallationFlagAndApplicationName) {
    std::uint16_t buffer[512] = {};
    EXPECT_EQ(quorvane_is_disable_installation(), 0);
    ASSERT_EQ(get_quorvane_app_name(buffer, 512), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"Kestrune");

    ASSERT_EQ(quorvane_standin_set_flag("disable_installation", "true"), 0);
    // Flag values are JSON text, so a string carries its own quotes inside the raw literal.
    ASSERT_EQ(quorvane_standin_set_flag("app_name", R"("Hëlp 😀")"), 0);
    EXPECT_EQ(quorvane_is_disable_installation(), 1);
    ASSERT_EQ(get_quorvane_app_name(buffer, 512), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"Hëlp 😀");
    EXPECT_EQ(call("is_disable_installation"), true);

    ASSERT_EQ(quorvane_standin_set_flag("app_name", ("\"" + std::string(600, 'n') + "\"").c_str()), 0);
    EXPECT_NE(get_quorvane_app_name(buffer, 512), 0); // too long: the runner keeps its own name
}

TEST(StartupExports, Utf16ConversionRejectsInvalidInput) {
    EXPECT_EQ(toUtf16("A\xc3\xa9"), (std::vector<std::uint16_t>{0x41, 0xe9}));
    // U+1F600 less 0x10000 is 0xf600: its top ten bits, 0x3d, give 0xd83d and its low ten, 0x200,
    // give 0xde00.
    EXPECT_EQ(toUtf16("\xf0\x9f\x98\x80"), (std::vector<std::uint16_t>{0xd83d, 0xde00}));
    // A lead byte with no continuation; rejected input gives an empty vector.
    EXPECT_TRUE(toUtf16("\xc3").empty());
    EXPECT_TRUE(toUtf16("\xc0\xaf").empty());     // overlong
    EXPECT_TRUE(toUtf16("\xed\xa0\x80").empty()); // surrogate
}

} // namespace
