#include "http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace standin;

namespace {

// This test program holds the stand-in's code itself, and no HTTP module lies beside it: a request
// then gets no reply, and the log says why, once. The module is looked for once per process, so the
// first look is watched in a process of its own (any other test may have made it here already).
TEST(HttpClient, WithoutItsModuleARequestGetsNoReplyAndTheLogSaysWhyOnce) {
    const auto firstLook = [] {
        ::testing::internal::CaptureStderr();
        const HttpRequest request{.origin = "http://127.0.0.1:9", .path = "/", .method = "get"};
        const bool replied = sendHttp(request) || sendHttp(request);
        const std::string log = ::testing::internal::GetCapturedStderr();
        const auto first = log.find("HTTP is unavailable: ");
        const bool once = first != std::string::npos && log.find("libquorvane_http.so", first) != std::string::npos &&
                          log.find("HTTP is unavailable", first + 1) == std::string::npos;
        std::fputs(log.c_str(), stderr);
        std::exit(!replied && once ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstLook(), ::testing::ExitedWithCode(0), "HTTP is unavailable: ");
}

TEST(HttpClient, QueryValuesKeepOnlyUnreservedCharactersAsTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"?#/+%", "%3F%23%2F%2B%25"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE4\xFF", "%E4%FF"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(encodeQueryValue(text), encoded) << text;
}

} // namespace
