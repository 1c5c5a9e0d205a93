// The client record of the connection manager: its JSON form and the kind of connection.
#include "models/client.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The dumped text of this record is what toJson() is measured against, and ordered_json keeps keys
// in the order they were parsed, so moving a key here changes what the round trip demands. Each
// call parses afresh, so a test can erase or overwrite keys without touching another's copy.
Json fullClient() {
    return Json::parse(R"({"id": 7, "authorized": true, "is_file_transfer": false, "is_view_camera": false,
        "is_terminal": false, "port_forward": "", "name": "Alice", "avatar": "a.png", "peer_id": "123456789",
        "keyboard": true, "clipboard": false, "audio": true, "file": false, "restart": true,
        "recording": false, "block_input": true, "privacy_mode": true, "disconnected": false,
        "from_switch": true, "in_voice_call": false, "incoming_voice_call": true})");
}

TEST(ClientTest, AFullRecordRoundTripsInTheCoresKeyOrder) {
    const auto client = Client::fromJson(fullClient());
    EXPECT_EQ(client->id, 7);
    EXPECT_EQ(client->name, u"Alice"_qs);
    EXPECT_EQ(client->peerId, u"123456789"_qs);
    EXPECT_FALSE(client->clipboard);
    EXPECT_TRUE(client->blockInput);
    EXPECT_TRUE(client->fromSwitch);
    EXPECT_TRUE(client->incomingVoiceCall);
    // No key of the record carries the unread count, so a client that was just read has to start
    // at zero.
    EXPECT_EQ(client->unreadCount.value(), 0);
    // The texts must match byte for byte: a key that is moved, left out or added fails here just
    // as a wrong value does.
    EXPECT_EQ(client->toJson().dump(), fullClient().dump());
}

TEST(ClientTest, OptionalKeysMayBeAbsentOrNullOthersFailTheRecord) {
    auto optional = fullClient();
    optional.erase("is_terminal");
    optional.erase("avatar");
    // Null has to count the same as a missing key: both leave a flag false and a text empty.
    optional["privacy_mode"] = nullptr;
    const auto client = Client::fromJson(optional);
    EXPECT_FALSE(client->isTerminal);
    EXPECT_TRUE(client->avatar.isEmpty());
    EXPECT_FALSE(client->privacyMode);

    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* message;
    };
    // Optional keys are lenient about absence and null only, so 1 in "is_terminal" fails and is
    // not read as true. For a required key, null is a wrong type and not a missing key. 1LL << 40
    // is 1099511627776, a proper integer too large for a 32-bit id, hence its own message.
    const std::vector<Case> cases{
        {"no name", [](Json& j) { j.erase("name"); }, "\"name\" is missing"},
        {"null name", [](Json& j) { j["name"] = nullptr; }, "\"name\" is not a text"},
        {"id as text", [](Json& j) { j["id"] = "7"; }, "\"id\" is not an integer"},
        {"id out of range", [](Json& j) { j["id"] = 1LL << 40; }, "\"id\" is out of range"},
        {"flag as text", [](Json& j) { j["keyboard"] = "true"; }, "\"keyboard\" is not a bool"},
        {"optional of another type", [](Json& j) { j["is_terminal"] = 1; }, "\"is_terminal\" is not a bool"},
        {"no disconnected", [](Json& j) { j.erase("disconnected"); }, "\"disconnected\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = fullClient();
        c.spoil(json);
        try {
            Client::fromJson(json);
            // Reached only if the spoiled record was accepted. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const ClientDecodeError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_THROW(Client::fromJson(Json::array()), ClientDecodeError);
    EXPECT_THROW(Client::fromJsonText(u"{not json"_qs), ClientDecodeError);
}

TEST(ClientTest, TheKindFollowsTheFlagsInOrder) {
    struct Case {
        bool file, camera, terminal;
        const char* portForward;
        ClientType expected;
    };
    // Below the first row, the deciding field is set together with those ranked after it, so a
    // changed order of checks would pick another kind. A port forward has no flag; a text that is
    // not empty stands for it.
    const std::vector<Case> cases{
        {false, false, false, "", ClientType::remote},
        {true, true, true, "host:22", ClientType::file},
        {false, true, true, "host:22", ClientType::camera},
        {false, false, true, "host:22", ClientType::terminal},
        {false, false, false, "host:22", ClientType::portForward},
    };
    for (const auto& c : cases) {
        auto json = fullClient();
        json["is_file_transfer"] = c.file;
        json["is_view_camera"] = c.camera;
        json["is_terminal"] = c.terminal;
        json["port_forward"] = c.portForward;
        EXPECT_EQ(Client::fromJson(json)->type(), c.expected) << json.dump();
    }
}

} // namespace
