/*
 * Covers the text form of a server configuration and the rules for its fields. Encoding writes the
 * four fields as JSON, turns that into URL-safe Base64 and reverses the characters; decoding
 * undoes this, accepts plain JSON too, and throws on anything else. The remaining tests keep apart
 * the steps that change a value from those that must not: reading the options leaves the text as
 * it is, while cleaning trims it.
 */
#include "common/server_config.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The JSON text inside an encoded configuration, read back by hand.
QByteArray innerJson(const QString& encoded) {
    // The reversal has to be undone first, because Base64 is read in groups of four characters
    // from the start.
    QByteArray bytes = encoded.toLatin1();
    std::reverse(bytes.begin(), bytes.end());
    return QByteArray::fromBase64(bytes, QByteArray::Base64UrlEncoding);
}

} // namespace

TEST(ServerConfig, EncodeIsReversedUrlSafeBase64OfTheJsonText) {
    const ServerConfig config(u" id.example.com "_qs, u"relay.example.com\n"_qs,
                              u"https://api.example.com"_qs, u"abc="_qs);
    const QString encoded = config.encode();
    EXPECT_EQ(
        encoded,
        u"=0nI9MmYhJiOikXZrJCLi02bj5SZsBXbhhXZukGch9yL6MHc0RHaiojIpBXYiwiIt92YuUGbw1WY4VmL5FGblJnI6ISehxWZ"
        "yJCLi02bj5SZsBXbhhXZuQWaiojI0N3boJye"_qs);
    // The JSON starts with a brace, 0x7B, whose upper six bits are 30, the letter e in Base64.
    // Reversed, that first letter comes last and the padding comes first.
    EXPECT_TRUE(encoded.endsWith(u'e'));
    EXPECT_EQ(ServerConfig::decode(encoded), config);
}

TEST(ServerConfig, NonAsciiTextRoundTripsAsUtf8) {
    const ServerConfig config(u"сервер.пример"_qs, u"中继.example"_qs, u"https://ä.example"_qs, u"ключ"_qs);
    const QString encoded = config.encode();
    EXPECT_EQ(
        QString::fromUtf8(innerJson(encoded)),
        uR"({"host":"сервер.пример","relay":"中继.example","api":"https://ä.example","key":"ключ"})"_qs);
    EXPECT_EQ(ServerConfig::decode(encoded), config);
}

TEST(ServerConfig, DecodeAcceptsPlainJsonBothAlphabetsAndMissingPadding) {
    const auto plain = ServerConfig::decode(uR"({"host":" id.example.com ","api":null,"key":"k"})"_qs);
    // The null api and the absent relay both become empty text, and the host loses its outer
    // blanks.
    EXPECT_EQ(plain, ServerConfig(u"id.example.com"_qs, u""_qs, u""_qs, u"k"_qs));

    // {"host":"сервер.пример","relay":"","api":"","key":""} holds both "-" and "_" when encoded.
    const QString urlSafe =
        u"=0nIiojI5V2aiwiIiojIpBXYiwiIiojI5FGblJnIsICgRXL08CNuQDY0_CtLAGdtQLL0AGdtQHY0iojI0N3boJye"_qs;
    const ServerConfig expected(u"сервер.пример"_qs, u""_qs, u""_qs, u""_qs);
    EXPECT_EQ(ServerConfig::decode(urlSafe), expected);
    QString standard = urlSafe;
    // Turns the text into the standard alphabet without padding. Both forms have to decode to the
    // same configuration.
    standard.replace(u'-', u'+').replace(u'_', u'/').remove(u'=');
    EXPECT_EQ(ServerConfig::decode(standard), expected);
}

TEST(ServerConfig, DecodeRefusesWhatIsNotAConfiguration) {
    // Wraps the JSON exactly as encode() does, so that a refusal is due to the content and not to
    // the wrapping.
    const auto reversedBase64 = [](const QByteArray& json) {
        QByteArray encoded = json.toBase64(QByteArray::Base64UrlEncoding);
        std::reverse(encoded.begin(), encoded.end());
        return QString::fromLatin1(encoded);
    };
    // One field of the wrong type refuses the whole text, even when the host is good; only null
    // passes as empty.
    const QString refused[] = {
        u""_qs,
        u"not a configuration!"_qs,
        u"Zm9v"_qs, // Base64 of a text that is not JSON
        reversedBase64(R"([1,2])"),
        reversedBase64(R"({"host":1})"),
        uR"({"host":"a","key":["k"]})"_qs,
        u"ключ"_qs,
    };
    for (const auto& text : refused)
        EXPECT_THROW(ServerConfig::decode(text), ServerConfig::DecodeError) << text.toStdString();
}

TEST(ServerConfig, FromOptionsTakesTheFourOptionsAsTheyAre) {
    const auto options = nlohmann::ordered_json::parse(
        R"({"custom-rendezvous-server":" id.example.com ","api-server":"https://api.example.com","key":"k","other":"x"})");
    const auto config = ServerConfig::fromOptions(options);
    EXPECT_EQ(config.idServer, u" id.example.com "_qs);
    // The relay option is absent and reads as empty. The unknown option is ignored, and the blanks
    // around the ID stay until cleaned() is called.
    EXPECT_EQ(config.relayServer, QString());
    EXPECT_EQ(config.apiServer, u"https://api.example.com"_qs);
    EXPECT_EQ(config.key, u"k"_qs);
}

TEST(ServerConfig, CleanedStripsOneTrailingSlash) {
    ServerConfig config;
    // Blanks go before the slash: the text ends in a blank here, so looking for the slash first
    // would miss it.
    config.idServer = u" id.example.com/ "_qs;
    // Only one slash is removed, so a double one leaves a single slash behind.
    config.relayServer = u"relay.example.com//"_qs;
    config.apiServer = u"https://api.example.com/"_qs;
    // A key is trimmed but keeps its slash, which is a valid Base64 character.
    config.key = u" key/ "_qs;
    EXPECT_EQ(config.cleaned(), ServerConfig(u"id.example.com"_qs, u"relay.example.com/"_qs,
                                             u"https://api.example.com"_qs, u"key/"_qs));
}

TEST(ServerConfig, ApiServerMustBeHttpOrHttps) {
    struct Case {
        QString api;
        bool valid;
    };
    // Empty is valid because the API server is optional. The last row has the right scheme but a
    // single slash, and is refused.
    const Case cases[] = {{u""_qs, true},
                          {u"http://api.example.com"_qs, true},
                          {u"https://api.example.com:21114"_qs, true},
                          {u"ftp://api.example.com"_qs, false},
                          {u"api.example.com"_qs, false},
                          {u"javascript:alert(1)"_qs, false},
                          {u"https:/api.example.com"_qs, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ServerConfig::isValidApiServer(c.api), c.valid) << c.api.toStdString();
}
