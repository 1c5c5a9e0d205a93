/*
 * Checks that values sealed in the first format still open, that altered ones are refused, and
 * that a stored password hash still verifies. The fixture writes a fixed key file into its own
 * folder before each test and removes the folder afterwards, so the literal sealed texts can be
 * opened and nothing carries over. Some tests use the box directly, others go through the option,
 * peer and identity stores given one. State passes between steps through files: a store writes
 * one, the test reads or alters its text, and a newly built store reads it again.
 */
#include "identity_service.h"
#include "peers_store.h"
#include "secret_box.h"
#include "standin_test_support.h"

using namespace standin;
using namespace standin::testing;
namespace fs = std::filesystem;

namespace {

// A home written by the first sealing format: its key and values sealed with it.
constexpr const char* kFirstFormatKey = "2742b03e756b7d263292c7666961e2d8be448c014b7efc444ed901e8986d3a33";
constexpr const char* kFirstFormatProxy =
    "sealed1:bb21bcefeb95bf72741afa014fed32f89b0ed188e968e5af5997f40c5cf23e1c817138f22ccb3eb8e6d39b2de7f"
    "84469afb5e1bf69ec7573130883028311"; // "proxy secret 1"
constexpr const char* kFirstFormatPeerPassword =
    "sealed1:a245a9e02d76814e7a79adb67ada8fdf2cb597ed3c92d993baf4ef5f8999760657b44185d9d8a965f73bbccf55e"
    "884b4b6fe9d162f205a9fdd38ea8184e9a9"; // "peer password 2"

// The text with the lowest bit of its hex digit at `position` flipped.
std::string flipBit(std::string text, std::size_t position) {
    // Flipping the lowest bit of the index swaps neighbours such as 'a' (10) and 'b' (11), so the
    // result is again a hex digit and the text stays well formed. The character must be one of
    // these digits, or the lookup runs out of range.
    constexpr std::string_view digits = "0123456789abcdef";
    text[position] = digits[digits.find(text[position]) ^ 1];
    return text;
}

class SecretBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(_folder);
        writeFile(_folder / "secret.key", Json{{"key", kFirstFormatKey}}.dump());
    }
    void TearDown() override { fs::remove_all(_folder); }

    fs::path folder() const { return _folder; }
    // Builds a new box on each call, so stores in one test share the key file and not a box, as
    // they would after a restart.
    std::shared_ptr<SecretBox> secrets() const { return std::make_shared<SecretBox>(_folder / "secret.key"); }

private:
    fs::path _folder = standinHome() / "sealing";
};

TEST_F(SecretBoxTest, FirstFormatHomeOpensAndOneWriteLeavesOnlyTheCurrentFormat) {
    writeFile(folder() / "options.json",
              Json{{"proxy-password", kFirstFormatProxy}, {"theme", "dark"}}.dump());
    writeFile(folder() / "peers.json", Json{{"recent", Json::array()},
                                            {"records", Json::object()},
                                            {"options", {{"111", {{"password", kFirstFormatPeerPassword}}}}}}
                                           .dump());

    OptionStore options(folder() / "options.json", secrets());
    EXPECT_EQ(options.get("proxy-password"), "proxy secret 1");
    options.set("theme", "light"); // a write of another key
    const std::string optionsFile = readFile(folder() / "options.json");
    // Setting the theme must also have rewritten the untouched proxy password: no old prefix
    // remains, and the new one shows that the value was sealed again and not dropped.
    EXPECT_EQ(optionsFile.find("sealed1:"), std::string::npos);
    EXPECT_NE(optionsFile.find("sealed2:"), std::string::npos);
    // A second store reads the file from scratch, so the value can't come from the first store's
    // memory.
    EXPECT_EQ(OptionStore(folder() / "options.json", secrets()).get("proxy-password"), "proxy secret 1");

    PeersStore peers(folder(), secrets());
    EXPECT_EQ(peers.option("111", "password"), "peer password 2");
    peers.setUiOption("111", "view-style", "adaptive");
    const std::string peersFile = readFile(folder() / "peers.json");
    EXPECT_EQ(peersFile.find("sealed1:"), std::string::npos);
    EXPECT_EQ(PeersStore(folder(), secrets()).option("111", "password"), "peer password 2");
}

TEST_F(SecretBoxTest, EachSealTakesAFreshNonce) {
    auto box = secrets();
    const std::string first = box->seal("same"), second = box->seal("same");
    // With equal sealed texts, anyone reading the file could tell which values are the same.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("sealed2:"));
    EXPECT_EQ(box->open(first), "same");
    EXPECT_EQ(box->open(second), "same");
    EXPECT_EQ(box->open(box->seal("")), "");
    // Text without a sealing prefix gives no value at all, which differs from the empty string
    // that a sealed empty text opens to.
    EXPECT_FALSE(secrets()->open("not sealed").has_value());
}

TEST_F(SecretBoxTest, FlippedBitIsRefusedAndLoggedWithoutTheValue) {
    auto box = secrets();
    const std::string plain = "Flip-Me-4711";
    const std::string sealed = box->seal(plain);
    // One bit of the nonce, the cipher text and the tag, in both formats.
    const std::pair<std::string, std::size_t> cases[] = {
        {sealed, 8 + 3},
        {sealed, 8 + 24 + 5},
        {sealed, sealed.size() - 1},
        {kFirstFormatProxy, 8 + 40},
        {kFirstFormatProxy, std::string(kFirstFormatProxy).size() - 2}};
    // The prefix takes 8 characters and the nonce the next 24, so 8 + 3 hits the nonce, 8 + 24 + 5
    // = 37 the cipher text and the last character the tag.
    for (const auto& [text, position] : cases) {
        const std::string altered = flipBit(text, position);
        ::testing::internal::CaptureStderr();
        const auto opened = box->open(altered);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened.has_value()) << position;
        EXPECT_NE(log.find("failed its authentication check"), std::string::npos) << position;
        EXPECT_EQ(log.find(plain), std::string::npos);
        // The log may not quote the sealed text either; 16 characters after the prefix are enough
        // to recognise it.
        EXPECT_EQ(log.find(altered.substr(8, 16)), std::string::npos);
    }

    OptionStore store(folder() / "options.json", box);
    store.set("rdp_password", plain);
    const std::string file = readFile(folder() / "options.json");
    // Position 30 counted from the prefix is still inside the nonce (8 to 31), so the JSON stays
    // valid and just this value fails to open.
    writeFile(folder() / "options.json", flipBit(file, file.find("sealed2:") + 30));
    ::testing::internal::CaptureStderr();
    // Through a store, a value that can't be opened reads as empty, and the log names its key.
    EXPECT_EQ(OptionStore(folder() / "options.json", box).get("rdp_password"), "");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rdp_password"), std::string::npos);
    EXPECT_EQ(log.find(plain), std::string::npos);
}

// A permanent password set before the crypto library was used: same salt, iterations and hash.
TEST_F(SecretBoxTest, StoredPermanentPasswordHashStaysValid) {
    writeFile(folder() / "identity.json",
              Json{{"permanent_password",
                    {{"kdf", "pbkdf2-sha256"},
                     {"iterations", 100000},
                     {"salt", "4b42db9cb408568ce856de5a946d2dca"},
                     {"hash", "0b8d822f787052fc8fbbedcea071f305c819a4c8689711e7786668d76309141b"}}}}
                  .dump());
    OptionStore mainOptions(folder() / "options.json", secrets());
    IdentityService identity(folder() / "identity.json", secrets(), mainOptions);
    EXPECT_TRUE(identity.checkPermanentPassword("Correct-Horse-7781"));
    // This password differs from the right one in its last character alone, so the hash must
    // really be compared.
    EXPECT_FALSE(identity.checkPermanentPassword("Correct-Horse-7782"));
}

} // namespace
