/*
 * Passes known secrets through the operations that take them, then searches the captured log, the
 * recorded calls and the recorded inputs for each one. The capture has to start before the first
 * call and end after the last, and the records are copied out before the search. A few texts that
 * must be present show that the searches ran on real content.
 */
#include "identity_service.h"
#include "standin_test_support.h"

#include <regex>

using namespace standin;
using namespace standin::testing;

namespace {

// Drives every operation that handles a secret while the stand-in's log is captured; none of the
// secrets may appear in the log or in the recorded calls.
TEST(SecretsInLog, NoSecretReachesTheLogOrTheRecordedCalls) {
    const std::vector<std::string> secrets = {
        "Perm-Pass-31337", "48151623",    "987123",     "424242:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ",
        "proxy-pw-777",    "tok-abc-999", "rdp-pw-555", "os-pw-222"};
    ::testing::internal::CaptureStderr();
    call("main_set_permanent_password_with_result", {secrets[0]});
    call("main_set_unlock_pin", {secrets[1]});
    call("main_get_unlock_pin");
    call("main_verify2fa", {secrets[2]});
    // This secret is made by the call itself, so the link is kept to extract it later.
    const std::string link = call("main_generate2fa");
    call("main_verify_bot", {secrets[3]});
    call("main_set_socks", {"proxy.example:1080", "me", secrets[4]});
    call("main_get_socks");
    call("main_set_local_option", {"access_token", secrets[5]});
    call("main_set_peer_option", {"111", "rdp_password", secrets[6]});
    call("main_save_ab", {R"({"access_token": ")" + secrets[5] + "\"}"});
    call("main_http_request",
         {"https://api.example/api/login", "post", "{\"password\":\"" + secrets[0] + "\"}",
          "{\"Authorization\": \"Bearer " + secrets[5] + "\"}"});
    call("session_add_sync",
         {"s1", "100000008", false, false, false, false, false, "", false, secrets[0], false, secrets[5]});
    call("session_login", {"s1", "user", secrets[7], secrets[0], true});
    call("session_input_os_password", {"s1", secrets[7]});
    call("session_elevate_with_logon", {"s1", "admin", secrets[7]});
    // The forced failure here and the broken identity file below take the error paths, where a
    // message could quote its arguments.
    quorvane_standin_fail_next("main_set_unlock_pin", "no");
    EXPECT_CORE_FAILURE(call("main_set_unlock_pin", {secrets[1]}));
    writeFile(standinHome() / "identity.json", "{broken");
    IdentityService reopened(standinHome() / "identity.json", stores().secrets, stores().main);
    const std::string log = ::testing::internal::GetCapturedStderr();

    char* text = quorvane_standin_recorded_calls();
    const std::string recorded = text;
    quorvane_standin_free_text(text);
    // A null ID asks for the inputs without limiting them to one session.
    text = quorvane_standin_input_calls(nullptr);
    const std::string inputs = text;
    quorvane_standin_free_text(text);

    std::smatch match;
    // The generated secret is what follows "secret=" up to the next '&'; without a match there
    // would be nothing to search for, so the test stops.
    ASSERT_TRUE(std::regex_search(link, match, std::regex("secret=([^&]+)")));
    std::vector<std::string> all = secrets;
    all.push_back(match[1].str());
    for (const auto& secret : all) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(recorded.find(secret), std::string::npos) << secret;
        EXPECT_EQ(inputs.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(log.find("permanent password set"), std::string::npos); // the log is captured at all
    // The same guard for the two call records: an empty record would pass the searches above.
    EXPECT_NE(recorded.find("main_set_unlock_pin"), std::string::npos);
    EXPECT_NE(inputs.find("session_input_os_password"), std::string::npos);
}

} // namespace
