/*
 * Checks the records exchanged with the account server: what each one reads from JSON, what it
 * writes back and which input it refuses. Reading is lenient about missing and null values, which
 * become defaults or stay absent, and strict about a value of the wrong kind, which throws
 * RecordTypeError for the whole record. Writing has several targets with different keys: the
 * stored form, the group cache, the peer object and the login request. The tests mostly run tables
 * of inputs through fromJson and compare the record or the JSON it gives.
 */
#include "common/zelqs/login.h"
#include "common/zelqs/peer_payload.h"
#include "common/zelqs/user_payload.h"

#include "qv_log.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Lists the keys in the order they were written, which ordered_json keeps, so a test can check
// order and absence in one comparison.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(UserPayload, ReadsDefaultsAndWritesTheStoredForm) {
    // Keeps what is read apart from what is stored, because the two differ: the email is read into
    // the record but isn't in the stored form.
    struct Case {
        const char* name;
        Json input;
        UserPayload read;
        Json stored;
    };
    // A missing, null or unknown status counts as normal and is written as 1, so the 5 in "other
    // status" comes back as 1. Only 0 and -1 keep a meaning of their own.
    const Case cases[] = {
        {"empty", Json::object(), {}, {{"name", ""}, {"display_name", ""}, {"avatar", ""}, {"status", 1}}},
        {"unverified",
         {{"status", -1}},
         {.status = UserStatus::kUnverified},
         {{"name", ""}, {"display_name", ""}, {"avatar", ""}, {"status", -1}}},
        {"disabled",
         {{"name", "ann"}, {"status", 0}},
         {.name = u"ann"_qs, .status = UserStatus::kDisabled},
         {{"name", "ann"}, {"display_name", ""}, {"avatar", ""}, {"status", 0}}},
        {"other status",
         {{"status", 5}},
         {},
         {{"name", ""}, {"display_name", ""}, {"avatar", ""}, {"status", 1}}},
        {"full",
         {{"name", "ann"},
          {"display_name", "Ann B"},
          {"avatar", "a.png"},
          {"email", "a@x"},
          {"note", nullptr},
          {"verifier", "v"},
          {"is_admin", true},
          {"status", nullptr}},
         {u"ann"_qs, u"Ann B"_qs, u"a.png"_qs, u"a@x"_qs, UserStatus::kNormal},
         {{"name", "ann"}, {"display_name", "Ann B"}, {"avatar", "a.png"}, {"status", 1}}},
    };
    for (const auto& c : cases) {
        const auto user = UserPayload::fromJson(c.input);
        EXPECT_EQ(user, c.read) << c.name;
        EXPECT_EQ(user.toJson(), c.stored) << c.name;
        // Compares JSON and not records, since the stored form has lost the email: the "full" user
        // read back is no longer equal to the original, but it writes the same text.
        EXPECT_EQ(UserPayload::fromJson(user.toJson()).toJson(), c.stored) << c.name;
    }
    // Index 4 is the "full" case, so a case added before it has to change this number.
    const auto ann = UserPayload::fromJson(cases[4].input);
    EXPECT_EQ(ann.toGroupCacheJson(), (Json{{"name", "ann"}, {"display_name", "Ann B"}}));
}

TEST(UserPayload, WrongKindsFailTheWholeRead) {
    // The note and the verifier are checked although the record doesn't keep them, and a null note
    // was accepted above: only a value that is present and of the wrong kind throws. An array or a
    // plain string in place of the object throws as well.
    const Json bad[] = {
        {{"name", 3}}, {{"display_name", true}}, {{"email", Json::array()}},
        {{"note", 1}}, {{"verifier", 2}},        Json::array(),
        "user",
    };
    for (const auto& json : bad)
        EXPECT_THROW(UserPayload::fromJson(json), zelqs::RecordTypeError) << json.dump();
}

TEST(UserPayload, DisplayNameFallsBackToTheNameWhenBlank) {
    // Spaces are stripped only to decide whether the name is blank; a name that is used keeps
    // them, as " Ann " shows.
    EXPECT_EQ((UserPayload{.name = u"ann"_qs, .displayName = u"   "_qs}).displayNameOrName(), u"ann"_qs);
    EXPECT_EQ((UserPayload{.name = u"ann"_qs, .displayName = u" Ann "_qs}).displayNameOrName(), u" Ann "_qs);
}

TEST(PeerPayload, PlatformComesFromTheOsReport) {
    // The part before " / " is compared with the platform names without regard to case, so "macOS
    // / 14.1" gives "Mac OS". Linux is also found inside a longer text such as "Ubuntu GNU/LINUX
    // 22.04", whose slash has no spaces around it. A value that isn't a string gives no platform
    // and doesn't throw.
    const std::pair<Json, std::optional<QString>> cases[] = {
        {"Windows / 10 Pro", u"Windows"_qs},
        {"WINDOWS", u"Windows"_qs},
        {"macOS / 14.1", u"Mac OS"_qs},
        {"linux / Debian 12", u"Linux"_qs},
        {"Android / 14", u"Android"_qs},
        {"windows 11", std::nullopt}, // no " / ": the whole text must be the name
        {"Ubuntu GNU/LINUX 22.04", u"Linux"_qs},
        {"FreeBSD", std::nullopt},
        {"", std::nullopt},
        {12, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [os, platform] : cases)
        EXPECT_EQ(PeerPayload::_platform(os), platform) << os.dump();
}

TEST(PeerPayload, BecomesThePeerObject) {
    const auto full =
        PeerPayload::fromJson({{"id", "123"},
                               {"info", {{"username", "bob"}, {"os", "linux / x"}, {"device_name", "pc"}}},
                               {"user_name", "ann"},
                               {"device_group_name", "lab"},
                               {"note", "n"},
                               {"status", 1},
                               {"user", nullptr}});
    // The keys change on the way: user_name becomes loginName, while the username inside info
    // stays username, and device_name becomes hostname. The status and the user are read but not
    // passed on.
    EXPECT_EQ(full.toPeerJson(), (Json{{"id", "123"},
                                       {"loginName", "ann"},
                                       {"username", "bob"},
                                       {"platform", "Linux"},
                                       {"hostname", "pc"},
                                       {"device_group_name", "lab"},
                                       {"note", "n"}}));
    // The null entry stands for an item with no info key at all. An info of the wrong kind is
    // treated the same way and gives empty texts, unlike the wrong kinds below, which throw.
    for (const Json& info : {Json(), Json("text"), Json::array({1})}) {
        Json item{{"id", "9"}};
        if (!info.is_null()) item["info"] = info;
        const auto bare = PeerPayload::fromJson(item).toPeerJson();
        EXPECT_EQ(bare["username"], "") << info.dump();
        EXPECT_EQ(bare["platform"], "") << info.dump();
        EXPECT_EQ(bare["hostname"], "") << info.dump();
    }
    for (const Json& bad :
         {Json{{"id", 1}}, Json{{"status", "on"}}, Json{{"user", 5}}, Json{{"note", false}}})
        EXPECT_THROW(PeerPayload::fromJson(bad), zelqs::RecordTypeError) << bad.dump();
}

TEST(DeviceGroupPayload, RoundTripsThroughTheGroupCache) {
    // The id is left out of the cache form, and the group read back from there still equals this
    // one.
    const auto group = DeviceGroupPayload::fromJson({{"name", "lab"}, {"id", 4}});
    EXPECT_EQ(group.toGroupCacheJson(), (Json{{"name", "lab"}}));
    EXPECT_EQ(DeviceGroupPayload::fromJson(group.toGroupCacheJson()), group);
    EXPECT_EQ(DeviceGroupPayload::fromJson(Json::object()).name, QString());
    EXPECT_THROW(DeviceGroupPayload::fromJson({{"name", 1}}), zelqs::RecordTypeError);
}

TEST(LoginRequest, WritesItsKeysInOrderAndOnlyThosePresent) {
    const LoginRequest password{.username = u"ann"_qs,
                                .password = u"pw"_qs,
                                .id = u"123"_qs,
                                .uuid = u"u-1"_qs,
                                .type = kLoginTypeAccount};
    const auto json = password.toJson(uR"({"os":"windows","name":"pc"})"_qs);
    // The autoLogin key appears though the request never set it, with true as its default. The
    // device info comes last, parsed from text into a nested object.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"username", "password", "id", "uuid", "autoLogin",
                                                      "type", "deviceInfo"}));
    EXPECT_EQ(json["autoLogin"], true);
    EXPECT_EQ(json["type"], "account");
    EXPECT_EQ(json["deviceInfo"], (Json{{"os", "windows"}, {"name", "pc"}}));

    const LoginRequest code{.username = u"ann"_qs,
                            .id = u"123"_qs,
                            .uuid = u"u-1"_qs,
                            .type = kLoginTypeEmailCode,
                            .verificationCode = u"123456"_qs,
                            .tfaCode = u"654321"_qs,
                            .secret = u"s"_qs};
    // No password was set, so its key is missing altogether and isn't written as null or empty.
    EXPECT_EQ(keysOf(code.toJson(u"{}"_qs)),
              (std::vector<std::string>{"username", "id", "uuid", "autoLogin", "type", "verificationCode",
                                        "tfaCode", "secret", "deviceInfo"}));
}

TEST(LoginRequest, UnreadableDeviceInfoSendsAnEmptyObject) {
    // The text [1] is valid JSON but no object, so it counts as unreadable too. The request still
    // goes out with an empty deviceInfo.
    for (const QString& info : {u"not json"_qs, u"[1]"_qs, QString()}) {
        // A fresh capture for each input, so each one has to log the failure itself.
        QvLogCapture log;
        const auto json = LoginRequest{.id = u"1"_qs, .type = kLoginTypeAccount}.toJson(info);
        EXPECT_EQ(json["deviceInfo"], Json::object()) << info.toStdString();
        EXPECT_TRUE(log.contains(u"Failed to decode get device info: "_qs)) << info.toStdString();
    }
}

TEST(LoginResponse, ReadsEachFieldOrLeavesItAbsent) {
    // The null tfa_type reads as absent, just like the secret that isn't there.
    const auto done = LoginResponse::fromJson({{"access_token", "t"},
                                               {"type", "access_token"},
                                               {"tfa_type", nullptr},
                                               {"user", {{"name", "ann"}, {"status", -1}}}});
    EXPECT_EQ(done.accessToken, u"t"_qs);
    EXPECT_EQ(done.type, kLoginResponseAccessToken);
    EXPECT_FALSE(done.tfaType);
    EXPECT_FALSE(done.secret);
    ASSERT_TRUE(done.user);
    EXPECT_EQ(done.user->status, UserStatus::kUnverified);

    const auto step = LoginResponse::fromJson({{"type", "email_check"}, {"secret", "s"}, {"user", nullptr}});
    EXPECT_FALSE(step.accessToken);
    EXPECT_EQ(step.secret, u"s"_qs);
    EXPECT_FALSE(step.user);

    // A user that is present but wrong fails the whole response, whether it is a string or an
    // object with a bad name inside.
    for (const Json& bad : {Json{{"user", "ann"}}, Json{{"user", {{"name", 1}}}}, Json{{"access_token", 5}},
                            Json{{"type", Json::object()}}, Json::array()})
        EXPECT_THROW(LoginResponse::fromJson(bad), zelqs::RecordTypeError) << bad.dump();
}
