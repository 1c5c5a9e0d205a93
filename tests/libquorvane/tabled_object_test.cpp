#include "tabled_object.h"

#include <gtest/gtest.h>

using namespace standin;

namespace {

TabledObject peersObject() {
    return TabledObject({"records", "options"});
}

std::string treeText(const Json& tree) {
    return tree.dump(2) + "\n";
}

// What a parsed tree of the same text holds and writes, for texts written by this program and by
// others (compact, odd values, duplicate keys).
TEST(TabledObject, ReadsAndWritesEveryTextAsAParsedTreeWould) {
    const std::string texts[] = {
        "{}",
        R"({"records": {}, "options": {}, "recent": []})",
        R"({"recent":["1","2"],"records":{"1":{"username":"ann","has_password":true,"tags":["a","b"]},)"
        R"("2":{"port_forwards":[[8080,"localhost",80],[]],"n":1280.0,"e":1e300,"m":-3,)"
        R"("u":18446744073709551615,"x":{}}},"options":{"1":{"alias":"Lab"}},"last_remote_id":"1"})",
        // Entries of every kind, and text that looks like structure.
        R"({"records": {"s": "a {b} [c], d: \"e\" \\", "n": null, "a": [], "o": {}, "z": 0,)"
        R"( "q\"uote": {"k{": "v]", "\u0001\n\t": "é ☃ 😀"}, "deep": [[{"a": [{}]}]]}})",
        // Pretty, as this program writes it.
        "{\n  \"options\": {\n    \"7\": {\n      \"rdp_port\": \"3390\"\n    }\n  },\n  \"fav\": [\n    \"7\"\n  ]\n}\n",
        // An ID twice keeps its first place and its last value; so does a member.
        R"({"records": {"1": {"a": 1}, "2": 2, "1": {"b": 2}, "3": 3, "2": [2], "1": "c"}})",
        R"({"records": {"1": 1}, "fav": [], "records": {"2": 2}, "options": 5, "options": {"3": {}}})",
        R"({"records": {"1": 1}, "records": "not a table"})",
        R"({"records": [{"1": 1}], "options": "text", "other": {"1": {"2": {}}}})",
    };
    for (const auto& text : texts) {
        TabledObject object = peersObject();
        ASSERT_EQ(object.assign(text), std::nullopt) << text;
        const Json tree = Json::parse(text);
        EXPECT_EQ(object.text(), treeText(tree)) << text;
        // Every text reads back as it was written.
        TabledObject again = peersObject();
        ASSERT_EQ(again.assign(object.text()), std::nullopt);
        EXPECT_EQ(again.text(), object.text());
    }
}

TEST(TabledObject, TextThatIsNotAnObjectSaysWhyAndLeavesNothing) {
    const std::pair<std::string, std::string_view> cases[] = {
        {"", "not JSON"},
        {"{\"records\": {\"1\": {\"a\": ", "not JSON"},
        {"{\"records\": {}} trailing", "not JSON"},
        {"[1, {\"records\": {}}]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {"[1, ", "not JSON"},
    };
    for (const auto& [text, reason] : cases) {
        TabledObject object = peersObject();
        ASSERT_EQ(object.assign(R"({"records": {"1": {}}, "fav": []})"), std::nullopt);
        EXPECT_EQ(object.assign(text), reason) << text;
        EXPECT_EQ(object.text(), "{}\n") << text;
        EXPECT_FALSE(object.contains("records"));
    }
}

// The same changes on a parsed tree and on the tabled object give the same text at every step.
TEST(TabledObject, ChangesWriteWhatTheSameChangesOnATreeWrite) {
    Json tree = Json::parse(R"({"recent": ["1"], "records": {"1": {"username": "ann"}, "2": "odd"}})");
    TabledObject object = peersObject();
    ASSERT_EQ(object.assign(tree.dump()), std::nullopt);
    const auto same = [&tree, &object](const char* step) { EXPECT_EQ(object.text(), treeText(tree)) << step; };

    tree["records"]["1"]["has_password"] = true;
    object.table("records")->change("1", [](Json& record) { record["has_password"] = true; });
    same("a change of an entry");
    tree["options"]["3"]["alias"] = "Office";
    object.ensureTable("options").change("3", [](Json& options) { options["alias"] = "Office"; });
    same("a new table and entry");
    tree["records"]["4"] = {{"hostname", "nas"}};
    object.ensureTable("records").set("4", {{"hostname", "nas"}});
    same("a new entry at the end");
    tree["records"].erase("1");
    object.table("records")->erase("1");
    same("an erased entry");
    tree["options"]["3"].erase("alias");
    object.table("options")->change("3", [](Json& options) { options.erase("alias"); });
    same("an entry left empty");
    tree["recent"].push_back("4");
    object.member("recent").push_back("4");
    tree["last_remote_id"] = "4";
    object.member("last_remote_id") = "4";
    same("members that are not tables");
    tree.erase("recent");
    object.erase("recent");
    same("an erased member");
    tree["records"] = Json::object();
    object.resetTable("records");
    same("a table emptied in its place");
    tree["options"]["5"] = {{"a", 1}};
    tree["options"]["6"] = {{"b", 2}};
    object.table("options")->append("5", {{"a", 1}});
    object.table("options")->append("6", {{"b", 2}});
    same("entries added to a table being filled");

    // A change that throws keeps nothing of it.
    EXPECT_THROW(object.table("options")->change("5",
                                                 [](Json& options) {
                                                     options["lost"] = true;
                                                     throw std::runtime_error("half-way");
                                                 }),
                 std::runtime_error);
    same("a failed change");
    EXPECT_THROW(object.table("options")->change("6", [](Json& options) { options["bad"] = "\xff"; }),
                 Json::exception);
    same("a change to text that is not UTF-8");
}

TEST(TabledObject, AMemberThatIsNotAnObjectIsNoTable) {
    TabledObject object = peersObject();
    ASSERT_EQ(object.assign(R"({"records": [1], "options": null})"), std::nullopt);
    EXPECT_EQ(object.table("records"), nullptr);
    EXPECT_EQ(*std::as_const(object).member("records"), Json::array({1}));
    EXPECT_THROW(object.ensureTable("records"), CoreFailure);
    // A null member becomes a table in its place, as a tree's null becomes an object.
    object.ensureTable("options").set("1", Json::object());
    EXPECT_EQ(object.text(), treeText(Json::parse(R"({"records": [1], "options": {"1": {}}})")));
    EXPECT_THROW(object.member("options"), CoreFailure);
}

// A revision runs on the members that are not tables and on the entries that may need it only.
TEST(TabledObject, ARevisionParsesOnlyTheEntriesThatHoldItsMarker) {
    TabledObject object = peersObject();
    ASSERT_EQ(object.assign(R"({"records": {"1": {"a": "old:1"}, "2": {"a": "new:2"}, "3": ["old:3"]},)"
                            R"( "options": {"4": {}}, "fav": ["old:5"]})"),
              std::nullopt);
    int revised = 0;
    const auto revise = [&revised](Json& value) {
        ++revised;
        const auto walk = [](const auto& self, Json& item) -> void {
            if (item.is_structured()) {
                for (auto& child : item)
                    self(self, child);
            } else if (item.is_string() && item.get_ref<const std::string&>().starts_with("old:")) {
                item = "new:" + item.get<std::string>().substr(4);
            }
        };
        walk(walk, value);
    };
    object.revise(revise, "\"old:");
    EXPECT_EQ(revised, 3); // entries 1 and 3, and "fav"
    EXPECT_EQ(object.text(), treeText(Json::parse(R"({"records": {"1": {"a": "new:1"}, "2": {"a": "new:2"},)"
                                                  R"( "3": ["new:3"]}, "options": {"4": {}}, "fav": ["new:5"]})")));
}

} // namespace
