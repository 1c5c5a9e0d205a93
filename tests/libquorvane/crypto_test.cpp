/*
 * Checks the crypto functions against published vectors, against their own inverses and against
 * altered input. Fixed answers tie the hashes, HMAC, PBKDF2, AES-256-GCM and TOTP to their
 * standards, while random keys and bytes go through sealing and opening, and through encoding and
 * decoding. Functions that can refuse their input return an empty optional, which the tests look
 * for instead of an exception. The tests share no data and may run in any order, but the one with
 * threads is about the first use of the library in a process.
 */
#include "crypto.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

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
    // 56 bytes: with at least 9 bytes of padding that makes 65, one more than a block holds, so a
    // second block is hashed.
    EXPECT_EQ(hexOf(sha256(toBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// RFC 4231, test cases 1 to 7 (case 5 compares the first 128 bits).
TEST(Crypto, HmacSha256MatchesRfc4231) {
    // The key of case 4: the 25 bytes 0x01 to 0x19.
    Bytes countingKey;
    for (std::uint8_t i = 1; i <= 25; ++i)
        countingKey.push_back(i);
    struct Case {
        Bytes key;
        Bytes data;
        std::string mac;
    };
    const Case cases[] = {
        {Bytes(20, 0x0b), toBytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {toBytes("Jefe"), toBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {countingKey, Bytes(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(20, 0x0c), toBytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {Bytes(131, 0xaa), toBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, 0xaa),
         toBytes("This is a test using a larger than block-size key and a larger than block-size data. "
                 "The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int number = 0;
    // The result is cut to the length of the expected text. Case 5 lists 32 hex digits, so only
    // the first 16 of the 32 bytes are compared; for the others nothing is cut.
    for (const auto& [key, data, mac] : cases)
        EXPECT_EQ(hexOf(hmacSha256(key, data)).substr(0, mac.size()), mac) << "case " << ++number;
}

TEST(Crypto, HmacSha1MatchesPublishedVectors) {
    EXPECT_EQ(hexOf(hmacSha1(Bytes(20, 0x0b), toBytes("Hi There"))),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hexOf(hmacSha1(toBytes("Jefe"), toBytes("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hexOf(hmacSha1({}, {})), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"); // empty key and data
}

TEST(Crypto, Pbkdf2MatchesPublishedVectors) {
    struct Case {
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        std::string key;
    };
    // A result of 40 bytes needs two SHA-256 blocks, 32 bytes and 8 of the next. The last case
    // states its lengths, 9 and 5, because a string built from the bare literal would end at the
    // zero byte.
    const Case cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "89b69d0516f829893c696226650a8687"},
    };
    for (const auto& [password, salt, iterations, length, key] : cases)
        EXPECT_EQ(hexOf(pbkdf2Sha256(toBytes(password), toBytes(salt), iterations, length)), key)
            << password << " " << iterations;
}

// NIST GCM test cases 13 and 14 (AES-256, zero key and nonce), then tampering of each part.
TEST(Crypto, AeadMatchesPublishedVectorsAndRefusesAlteredInput) {
    const Bytes zeroKey(32, 0), zeroNonce(12, 0);
    // With nothing to encrypt the result is the 16-byte tag alone. The next case gives 32 bytes:
    // 16 of ciphertext, then the tag.
    EXPECT_EQ(hexOf(aeadSeal(zeroKey, zeroNonce, {}, {})), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_EQ(hexOf(aeadSeal(zeroKey, zeroNonce, {}, Bytes(16, 0))),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

    const Bytes key = randomBytes(kAeadKeySize), nonce = randomBytes(kAeadNonceSize);
    const Bytes associated = toBytes("label"), plain = toBytes("a secret worth keeping");
    const Bytes sealed = aeadSeal(key, nonce, associated, plain);
    EXPECT_EQ(aeadOpen(key, nonce, associated, sealed), plain);
    // Steps of 7 bits touch every byte, as no byte is skipped by a step shorter than 8, and they
    // move through the bit positions: bit 7 is the top bit of byte 0, bit 14 is bit 6 of byte 1.
    // The 22 bytes of text and the 16 of the tag are both covered.
    for (std::size_t bit = 0; bit < sealed.size() * 8; bit += 7) {
        Bytes altered = sealed;
        altered[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        EXPECT_FALSE(aeadOpen(key, nonce, associated, altered).has_value()) << "bit " << bit;
    }
    // Label, nonce and key are each changed alone, so each must be bound to the result by itself.
    EXPECT_FALSE(aeadOpen(key, nonce, toBytes("other"), sealed).has_value());
    EXPECT_FALSE(aeadOpen(key, randomBytes(kAeadNonceSize), associated, sealed).has_value());
    EXPECT_FALSE(aeadOpen(randomBytes(kAeadKeySize), nonce, associated, sealed).has_value());
    // Ten bytes are shorter than the tag, so this must be refused before a tag can be split off.
    EXPECT_FALSE(aeadOpen(key, nonce, associated, Bytes(sealed.begin(), sealed.begin() + 10)).has_value());
}

TEST(Crypto, ConstantTimeEqualComparesLengthAndContent) {
    EXPECT_TRUE(constantTimeEqual({}, {}));
    EXPECT_TRUE(constantTimeEqual(toBytes("abc"), toBytes("abc")));
    EXPECT_FALSE(constantTimeEqual(toBytes("abc"), toBytes("abd")));
    // A shared beginning is not enough: the lengths differ.
    EXPECT_FALSE(constantTimeEqual(toBytes("abc"), toBytes("abcd")));
}

TEST(Crypto, TotpMatchesRfc6238) {
    const Bytes secret = toBytes("12345678901234567890");
    // With steps of 30 seconds, time 59 falls in step 1. The last time does not fit in 32 bits,
    // and "07081804" shows that leading zeros are kept.
    const std::pair<std::int64_t, const char*> cases[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const auto& [time, code] : cases)
        EXPECT_EQ(totp(secret, time, 8), code) << time;
}

TEST(Crypto, TotpVerifiesCurrentAndNeighbourStepsOnly) {
    const Bytes secret = randomBytes(20);
    // 20 seconds into step 56666666. 30 seconds earlier is the step before, which is accepted; 90
    // seconds earlier is three steps back, which is not.
    const std::int64_t now = 1'700'000'000;
    EXPECT_TRUE(verifyTotp(secret, totp(secret, now), now));
    EXPECT_TRUE(verifyTotp(secret, totp(secret, now - 30), now));
    EXPECT_FALSE(verifyTotp(secret, totp(secret, now - 90), now));
    std::string wrong = totp(secret, now);
    // Changes one digit and keeps the code well formed: 9 becomes 0, any other digit goes up by
    // one. The refusal is then about the value, not the format.
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    EXPECT_FALSE(verifyTotp(secret, wrong, now));
    EXPECT_FALSE(verifyTotp(secret, "", now));
    EXPECT_FALSE(verifyTotp(secret, "12345a", now));
}

// The crypto library is loaded on first use: several threads making that first call at once must all
// get working functions, and each thread's library state must be freed when it ends (leak check).
TEST(Crypto, WorksWhenFirstCalledFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that their first calls fall as close
    // together as possible. For these to be the first calls at all, the test needs a process of
    // its own.
    std::latch start(kThreads);
    // Sized before the threads start: each writes only its own element, so no lock is needed and
    // nothing moves.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = hexOf(sha256(toBytes("abc"))) + " " +
                         hexOf(hmacSha1(toBytes("Jefe"), toBytes("what do ya want for nothing?"))) + " " +
                         hexOf(aeadSeal(Bytes(32, 0), Bytes(12, 0), {}, {}));
        });
    // Joining comes before reading the results, and it also ends the threads, which is when their
    // library state has to be freed.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
                          "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79 530f8afbc74536b9a963b4f1c4cb738b");
}

// Terminal output goes through it: bytes above 0x7f and zero, the last two letters, both paddings.
TEST(Crypto, Base64EncodesHighBytesAndBothPaddings) {
    // A char may be signed, so 0xff must count as 255 and not as -1. For example 0xfb 0xff splits
    // into 62, 63 and 60, which gives "+/8" and one "=".
    const std::pair<std::string, const char*> cases[] = {
        {"\xff\xfe\xfd", "//79"}, {"\xfb\xff", "+/8="}, {std::string("\0\x80", 2), "AIA="}, {"\x7f", "fw=="}};
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(base64Encode(plain), encoded);
}

TEST(Crypto, Base32AndHexRoundTrip) {
    // Six bytes are 48 bits, so ten characters, written without padding. Decoding also takes small
    // letters and the padding.
    EXPECT_EQ(base32Encode(toBytes("foobar")), "MZXW6YTBOI");
    EXPECT_EQ(base32Decode("mzxw6ytboi======"), toBytes("foobar"));
    EXPECT_FALSE(base32Decode("not base32!").has_value());
    // 37 bytes are 296 bits, no multiple of 5: the last of the 60 characters carries 4 spare bits
    // that decoding must drop.
    const Bytes random = randomBytes(37);
    EXPECT_EQ(base32Decode(base32Encode(random)), random);
    EXPECT_EQ(fromHex(toHex(random)), random);
    // An odd number of digits is refused, and so are letters outside the hex range.
    EXPECT_FALSE(fromHex("abc").has_value());
    EXPECT_FALSE(fromHex("zz").has_value());
    const std::pair<const char*, const char*> base64[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : base64)
        EXPECT_EQ(base64Encode(plain), encoded);
}

} // namespace
