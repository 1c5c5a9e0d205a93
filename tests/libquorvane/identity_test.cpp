#include "crypto.h"
#include "identity_service.h"
#include "standin_test_support.h"

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

using namespace standin;
using namespace standin::testing;

namespace {

// Takes the text after "secret=" up to the next ampersand or the end, so "secret=ABC&x=1" gives
// "ABC". A link without that part gives an empty string, which the caller must check before using
// it.
std::string secretOf(const std::string& keyLink) {
    std::smatch match;
    const std::regex secret("secret=([^&]+)");
    return std::regex_search(keyLink, match, secret) ? match[1].str() : "";
}

// Decodes the secret and computes its code for the current second. The secret must be valid
// base32, because the decoded result is used directly. Codes expire, so call this again for each
// use instead of keeping the result.
std::string codeNow(const std::string& secret) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return crypto::totp(*crypto::base32Decode(secret), now);
}

TEST(Identity, GeneratedIdIsNineDigitsAndStaysTheSame) {
    const std::string id = call("main_get_my_id");
    // The first digit is never zero, so the id keeps its nine digits even when handled as a
    // number.
    EXPECT_TRUE(std::regex_match(id, std::regex("[1-9][0-9]{8}"))) << id;
    EXPECT_EQ(call("main_get_my_id"), id);
    // A fresh service over the same folder reads the stored identity.
    IdentityService again(standinHome() / "identity.json", stores().secrets, stores().main);
    EXPECT_EQ(again.myId(), id);
    EXPECT_EQ(again.uuid(), call("main_get_uuid").get<std::string>());
    // This is the pattern of a random, version 4 UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        again.uuid(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(Identity, IdChangeReportsThroughAsyncStatus) {
    // The outcome of a change is read afterwards through main_get_async_status. Empty text means
    // success, and it must replace the error left by the refused attempt.
    call("main_change_id", {"1bad"});
    EXPECT_EQ(call("main_get_async_status"), "Invalid ID");
    call("main_change_id", {"my_desk-01"});
    EXPECT_EQ(call("main_get_async_status"), "");
    EXPECT_EQ(call("main_get_my_id"), "my_desk-01");
}

TEST(Identity, OneTimePasswordFollowsItsOptionsAndRenews) {
    const std::string first = call("main_get_temporary_password");
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(call("main_get_temporary_password"), first);
    call("main_set_option", {"temporary-password-length", "10"});
    call("main_set_option", {"allow-numeric-one-time-password", "Y"});
    // Length and character set are chosen before renewing, since the renewed password has to
    // follow both options. Plain reads, as above, do not renew it.
    call("main_update_temporary_password");
    const std::string second = call("main_get_temporary_password");
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9]{10}"))) << second;
}

// The window and the connection manager ask for the password at the same moment at start-up: both
// must see the one password that is then kept.
TEST(Identity, FirstReadsAtOnceAllGetTheKeptPassword) {
    // A race between first reads shows up only now and then, hence the repetition. Each round uses
    // a new file name, so its service starts without a stored password.
    for (int round = 0; round < 20; ++round) {
        IdentityService fresh(standinHome() / ("identity-" + std::to_string(round) + ".json"), stores().secrets,
                              stores().main);
        // All slots exist before the threads start. Each thread writes just its own slot, so no
        // lock is needed and no reference is moved by a growing vector.
        std::vector<std::string> seen(8);
        std::vector<std::thread> readers;
        for (auto& slot : seen)
            readers.emplace_back([&fresh, &slot] { slot = fresh.temporaryPassword(); });
        // The slots may be read only after every thread has been joined.
        for (auto& reader : readers)
            reader.join();
        for (const auto& password : seen)
            EXPECT_EQ(password, fresh.temporaryPassword()) << "round " << round;
    }
}

TEST(Identity, PermanentPasswordIsStoredOnlyAsSaltedHash) {
    const std::string password = "Correct-Horse-7781";
    EXPECT_EQ(call("main_get_common", {"permanent-password-set"}), "false");
    EXPECT_EQ(call("main_set_permanent_password_with_result", {password}), true);
    EXPECT_EQ(call("main_get_common", {"permanent-password-set"}), "true");
    EXPECT_TRUE(identity().checkPermanentPassword(password));
    EXPECT_FALSE(identity().checkPermanentPassword("correct-horse-7781"));
    EXPECT_EQ(allHomeFiles().find(password), std::string::npos);
    // Also catches a file that keeps the password's bytes as hex digits, which a search for the
    // plain text would miss.
    EXPECT_EQ(allHomeFiles().find(crypto::toHex(crypto::toBytes(password))), std::string::npos);

    // A password of 129 characters is refused through the result, and the earlier one must remain
    // valid.
    EXPECT_EQ(call("main_set_permanent_password_with_result", {std::string(129, 'a')}), false);
    EXPECT_TRUE(identity().checkPermanentPassword(password));
    // Empty text is accepted and removes the password, which the next line sees through the local
    // form of the key.
    EXPECT_EQ(call("main_set_permanent_password_with_result", {""}), true);
    EXPECT_EQ(call("main_get_common", {"local-permanent-password-set"}), "false");
}

TEST(Identity, TwoFactorSetUpVerifiesNowAndRejectsWrongCodes) {
    EXPECT_EQ(call("main_has_valid_2fa_sync"), false);
    const std::string link = call("main_generate2fa");
    const std::string secret = secretOf(link);
    ASSERT_FALSE(secret.empty()) << link;
    std::string wrong = codeNow(secret);
    // Swaps the last of the six digits for a different one, so the result cannot equal the code it
    // was made from.
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    EXPECT_EQ(call("main_verify2fa", {wrong}), false);
    // Neither generating a secret nor failing a check switches two-factor on; that takes a correct
    // code.
    EXPECT_EQ(call("main_has_valid_2fa_sync"), false);
    // The code is computed afresh, and the blanks around it show that the input is trimmed.
    EXPECT_EQ(call("main_verify2fa", {" " + codeNow(secret) + " "}), true);
    EXPECT_EQ(call("main_has_valid_2fa_sync"), true);
    EXPECT_EQ(allHomeFiles().find(secret), std::string::npos);
    EXPECT_EQ(call("main_get_options").get<std::string>().find(secret), std::string::npos);
    call("main_set_option", {"2fa", ""}); // switching off, as the dialog does
    EXPECT_EQ(call("main_has_valid_2fa_sync"), false);
}

TEST(Identity, UnlockPinRoundTripsButIsNeverStoredInTheClear) {
    EXPECT_EQ(call("main_get_unlock_pin"), "");
    // Problems are returned as text for the user and success as empty text, so this call does not
    // fail for a PIN that is too short.
    EXPECT_EQ(call("main_set_unlock_pin", {"12"}), "Too short, at least 4 characters.");
    EXPECT_EQ(call("main_set_unlock_pin", {"902714"}), "");
    EXPECT_EQ(call("main_get_unlock_pin"), "902714");
    EXPECT_EQ(allHomeFiles().find("902714"), std::string::npos);
    IdentityService again(standinHome() / "identity.json", stores().secrets, stores().main);
    // The PIN must be readable again after a reload, so it cannot be kept as a one-way hash like
    // the permanent password.
    EXPECT_EQ(again.unlockPin(), "902714");
    // Empty text clears the PIN and is exempt from the minimum length.
    EXPECT_EQ(call("main_set_unlock_pin", {""}), "");
    EXPECT_EQ(call("main_get_unlock_pin"), "");
}

TEST(Identity, BotTokenIsCheckedAndSealed) {
    const std::string token = "123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ";
    // Anything but empty text is a refusal; the wording is deliberately not checked.
    EXPECT_NE(call("main_verify_bot", {"nonsense"}), "");
    EXPECT_EQ(call("main_has_valid_bot_sync"), false);
    EXPECT_EQ(call("main_verify_bot", {" " + token + " "}), "");
    EXPECT_EQ(call("main_has_valid_bot_sync"), true);
    EXPECT_EQ(allHomeFiles().find(token), std::string::npos);
}

TEST(Identity, TrustedDevicesAreRemovedByHardwareId) {
    EXPECT_EQ(call("main_get_trusted_devices"), "");
    const Json devices = Json::array(
        {Json{{"hwid", {1, 2}}, {"time", 1}, {"id", "111"}, {"name", "a"}, {"platform", "Windows"}},
         Json{{"hwid", {3, 4}}, {"time", 2}, {"id", "222"}, {"name", "b"}, {"platform", "Linux"}}});
    ASSERT_EQ(quorvane_standin_set_flag("trusted_devices", devices.dump().c_str()), 0);
    EXPECT_EQ(Json::parse(call("main_get_trusted_devices").get<std::string>()).size(), 2u);
    // The argument is a list of hardware ids, each itself a list of numbers. [[1,2]] therefore
    // matches device 111 alone and leaves 222.
    call("main_remove_trusted_devices", {"[[1,2]]"});
    const Json left = Json::parse(call("main_get_trusted_devices").get<std::string>());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["id"], "222");
    EXPECT_CORE_FAILURE(call("main_remove_trusted_devices", {"{not json"}));
    call("main_clear_trusted_devices");
    EXPECT_EQ(call("main_get_trusted_devices"), "");
}

TEST(Identity, ServiceStartMovesStatusToReadyAndStopOptionStopsIt) {
    auto status = [] {
        return Json::parse(call("main_get_connect_status").get<std::string>())["status_num"].get<int>();
    };
    // The status is 0 before any start, 1 while the service runs and -1 after it was stopped by
    // the option.
    EXPECT_EQ(status(), 0);
    call("main_start_service");
    EXPECT_EQ(status(), 1);
    call("main_set_option", {"stop-service", "Y"});
    EXPECT_EQ(status(), -1);
    call("main_start_service");
    EXPECT_EQ(status(), 1);
    // Starting the service again also clears the stop option; otherwise the two would contradict
    // each other.
    EXPECT_EQ(call("main_get_option", {"stop-service"}), "");
}

} // namespace
