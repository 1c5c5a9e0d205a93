#include "crypto.h"

#include <gtest/gtest.h>

using namespace standin::crypto;

namespace {

std::string hexOf(const Bytes& bytes) {
    return toHex(bytes);
}

TEST(Crypto, HashesMatchPublishedVectors) {
    EXPECT_EQ(hexOf(sha1(toBytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hexOf(sha256(toBytes(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf(sha256(toBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding spills into a second block.
    EXPECT_EQ(hexOf(sha256(toBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hexOf(hmacSha1(toBytes("Jefe"), toBytes("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hexOf(hmacSha256(toBytes("Jefe"), toBytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the block is hashed first.
    EXPECT_EQ(hexOf(hmacSha256(Bytes(131, 0xaa),
                               toBytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Crypto, Pbkdf2MatchesPublishedVectors) {
    EXPECT_EQ(hexOf(pbkdf2Sha256(toBytes("password"), toBytes("salt"), 1, 32)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(hexOf(pbkdf2Sha256(toBytes("password"), toBytes("salt"), 4096, 32)),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(Crypto, TotpMatchesRfc6238) {
    const Bytes secret = toBytes("12345678901234567890");
    const std::pair<std::int64_t, const char*> cases[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const auto& [time, code] : cases)
        EXPECT_EQ(totp(secret, time, 8), code) << time;
}

TEST(Crypto, TotpVerifiesCurrentAndNeighbourStepsOnly) {
    const Bytes secret = randomBytes(20);
    const std::int64_t now = 1'700'000'000;
    EXPECT_TRUE(verifyTotp(secret, totp(secret, now), now));
    EXPECT_TRUE(verifyTotp(secret, totp(secret, now - 30), now));
    EXPECT_FALSE(verifyTotp(secret, totp(secret, now - 90), now));
    std::string wrong = totp(secret, now);
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    EXPECT_FALSE(verifyTotp(secret, wrong, now));
    EXPECT_FALSE(verifyTotp(secret, "", now));
    EXPECT_FALSE(verifyTotp(secret, "12345a", now));
}

TEST(Crypto, Base32AndHexRoundTrip) {
    EXPECT_EQ(base32Encode(toBytes("foobar")), "MZXW6YTBOI");
    EXPECT_EQ(base32Decode("mzxw6ytboi======"), toBytes("foobar"));
    EXPECT_FALSE(base32Decode("not base32!").has_value());
    const Bytes random = randomBytes(37);
    EXPECT_EQ(base32Decode(base32Encode(random)), random);
    EXPECT_EQ(fromHex(toHex(random)), random);
    EXPECT_FALSE(fromHex("abc").has_value());
    EXPECT_FALSE(fromHex("zz").has_value());
}

} // namespace
