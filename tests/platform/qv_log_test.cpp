/*
 * Follows a line of text on its way to the log: secret values are masked, outside text is escaped
 * and cut, and a sink receives the result. Masking is checked on free text, where the end of a
 * value has to be found, and on argument lists, where the boundaries are given. The sink is shared
 * by the whole program, so each test that replaces it puts the former one back. The last tests
 * combine the steps, because their order decides whether a secret stays hidden.
 */
#include "log_redaction.h"
#include "qv_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTime>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

// One line before and after masking. The name becomes part of the test's name, so it must be
// unique within its suite and hold only letters, digits and underscores.
struct RedactionCase {
    const char* name;
    QString input;
    QString expected;
};

class RedactSecrets : public ::testing::TestWithParam<RedactionCase> {};

// Compares the whole line, so a case fails both when part of a secret remains and when harmless
// text around it is lost, such as the key, its quotes or the next field.
TEST_P(RedactSecrets, MasksSecretValuesOnly) {
    EXPECT_EQ(redactSecrets(GetParam().input), GetParam().expected);
}

// The end of a value depends on its form. In JSON an escaped quote, as in s3cr\"et, does not end
// it, and a number is masked without gaining quotes. In JSON held inside a string the quotes are
// themselves escaped and must stay so. After a command line flag the value ends at the space, and
// in a link at the ampersand.
INSTANTIATE_TEST_SUITE_P(
    Forms, RedactSecrets,
    ::testing::Values(
        RedactionCase{"json", uR"({"id":"123","password":"s3cr\"et","name":"a"})"_qs,
                      uR"({"id":"123","password":"***","name":"a"})"_qs},
        RedactionCase{"jsonNumber", uR"({"pin": 1234, "port": 80})"_qs, uR"({"pin": ***, "port": 80})"_qs},
        RedactionCase{"nestedJsonText", uR"({"args":"{\"connToken\":\"abc\",\"id\":\"9\"}"})"_qs,
                      uR"({"args":"{\"connToken\":\"***\",\"id\":\"9\"}"})"_qs},
        RedactionCase{"commandLine", u"--connect 123 --password hunter2 --relay"_qs,
                      u"--connect 123 --password *** --relay"_qs},
        RedactionCase{"secretInsideAHarmlessValue",
                      u"launch args: [kestrune://connection/1?password=pw&x=1]"_qs,
                      u"launch args: [kestrune://connection/1?password=***&x=1]"_qs},
        RedactionCase{"keyValue", u"login access_token=abcdef user=joe"_qs,
                      u"login access_token=*** user=joe"_qs},
        RedactionCase{"harmless", u"{\"display\":1,\"mapping\":\"x\"}"_qs,
                      u"{\"display\":1,\"mapping\":\"x\"}"_qs},
        RedactionCase{"keysByWord", uR"({"permanent_password":"x","tfa_code":"123456","secret":"y"})"_qs,
                      uR"({"permanent_password":"***","tfa_code":"***","secret":"***"})"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

// Forms where a password used to slip past: the link reader's structure decides what is a value.
INSTANTIATE_TEST_SUITE_P(
    LinkAndCommandLineForms, RedactSecrets,
    ::testing::Values(
        RedactionCase{"ampersandBeforeQuestionMark", u"open kestrune://1234&b=c?pass%77ord=secret end"_qs,
                      u"open kestrune://1234&b=c?pass%77ord=*** end"_qs},
        RedactionCase{"encodedKeyAndPlusSpaces", u"[kestrune://1?%50ASS+word=x&p%61ssword=secret]"_qs,
                      u"[kestrune://1?%50ASS+word=x&p%61ssword=***"_qs},
        RedactionCase{"valueStartingWithBracket", u"args: [kestrune://1?password=]secret, x]"_qs,
                      u"args: [kestrune://1?password=*** x]"_qs},
        RedactionCase{"fragmentEndsTheQuery", u"kestrune://1?password=pw#password=frag"_qs,
                      u"kestrune://1?password=***#password=frag"_qs},
        RedactionCase{"quotedFlagValue", u"--password \"two words\" --relay"_qs, u"--password *** --relay"_qs},
        RedactionCase{"linkWithoutScheme", u"open 987/r?a=1&password=]secret#x end"_qs,
                      u"open 987/r?a=1&password=***#x end"_qs},
        RedactionCase{"encodedKeyInALinkWithoutScheme", u"987?pass%77ord=se]cret&x=1"_qs,
                      u"987?pass%77ord=***&x=1"_qs},
        RedactionCase{"bracketInsideASecretValue", u"k token=ab]c, end"_qs, u"k token=***, end"_qs},
        RedactionCase{"secretValueHoldingAQuery", u"k secret:a=/1?password=]&b=1 end"_qs,
                      u"k secret:*** end"_qs},
        RedactionCase{"jsonInsideALink", uR"({"link":"kestrune://1?token=abc","pin":"1"})"_qs,
                      uR"({"link":"kestrune://1?token=***","pin":"***"})"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines are checked for any sign of a secret key before they are read key by key; these forms must
// still count as signs: a key in another case, spelt in escapes, or with a letter whose case folds
// onto ASCII, at the very end of the line.
INSTANTIATE_TEST_SUITE_P(
    FormsTheQuickCheckMustNotMiss, RedactSecrets,
    ::testing::Values(
        RedactionCase{"upperCase", u"TOTP: 123456"_qs, u"TOTP: ***"_qs},
        RedactionCase{"mixedCaseAtTheEnd", u"Verification_Code=77"_qs, u"Verification_Code=***"_qs},
        RedactionCase{"exactKeyAtTheEnd", u"x unlock_pin=1"_qs, u"x unlock_pin=***"_qs},
        RedactionCase{"percentEscapes", u"k ?pas%73word=se"_qs, u"k ?pas%73word=***"_qs},
        RedactionCase{"kelvinSign", u"open kestrune://1?to\u212Aen=abc&x=1"_qs,
                      u"open kestrune://1?to\u212Aen=***&x=1"_qs},
        RedactionCase{"longS", u"open kestrune://1?pa\u017F\u017Fword=abc"_qs,
                      u"open kestrune://1?pa\u017F\u017Fword=***"_qs},
        RedactionCase{"nothingToMask", u"resolution 1920x1080, \u00e9cran 2, pins: none"_qs,
                      u"resolution 1920x1080, \u00e9cran 2, pins: none"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactArguments, TheValueAfterASecretFlagIsOneArgumentWhateverItHolds) {
    // As a list, an argument needs no search for its end: the quotes, the bracket and even
    // "--relay" inside the fourth one belong to the secret. The value in "--password=x y" likewise
    // runs past the space. In the link %77 stands for w, so the key reads as password.
    const QStringList in{u"--connect"_qs,      u"1"_qs, u"--password"_qs, u"a b \"c\" ]d --relay"_qs,
                         u"--password=x y"_qs, u"kestrune://1&x=y?pass%77ord=z"_qs, u"--relay"_qs};
    const QStringList out{u"--connect"_qs,     u"1"_qs, u"--password"_qs, u"***"_qs,
                          u"--password=***"_qs, u"kestrune://1&x=y?pass%77ord=***"_qs, u"--relay"_qs};
    EXPECT_EQ(redactArguments(in), out);
    // A flag at the very end has no value to mask, and the list keeps its length.
    EXPECT_EQ(redactArguments({u"--password"_qs}), QStringList{u"--password"_qs});
    // The reader takes only "--password" itself; an odd secret flag before it hides nothing.
    EXPECT_EQ(redactArguments({u"--password2"_qs, u"--password"_qs, u"a b"_qs}),
              (QStringList{u"--password2"_qs, u"***"_qs, u"***"_qs}));
}

TEST(QvLog, CaptureSeesRedactedLinesAndRestoresPreviousSink) {
    QStringList outer;
    // Returns the sink it replaces, which is needed to restore it at the end.
    auto previous = setQvLogSink([&outer](QvLogLevel, const QString& line) { outer.append(line); });
    {
        // Takes over from the outer sink for as long as it lives; its destructor at the end of the
        // block puts that one back.
        QvLogCapture capture;
        qvLog(uR"(new_remote_desktop {"id":"1","password":"topsecret"})"_qs);
        EXPECT_TRUE(capture.contains(u"\"password\":\"***\""_qs));
        EXPECT_FALSE(capture.contains(u"topsecret"_qs));
        // The line went to the capture alone and was not passed on as well.
        EXPECT_TRUE(outer.isEmpty());
    }
    qvLog(u"after"_qs);
    EXPECT_EQ(outer, QStringList{u"after"_qs});
    // The sink holds a reference to the local list, so it must not stay installed after this test
    // returns.
    setQvLogSink(previous);
}

// What reaches standard error: the local time to the millisecond, the level's letter, the line.
TEST(QvLog, TheStandardSinkWritesTheLocalTimeTheLevelAndTheLine) {
    // The standard sink is reached only as the one being replaced: a sink that does nothing is put
    // in for a moment, and the next line undoes it. This relies on earlier tests having restored
    // theirs.
    const auto standard = setQvLogSink([](QvLogLevel, const QString&) {});
    setQvLogSink(standard);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // Text still buffered would otherwise be written to the file after the switch.
    std::fflush(stderr);
    // Keeps the real standard error open under another number so that it can be put back. The
    // check on it comes before the switch, so a failure here leaves standard error as it was.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(file.handle(), STDERR_FILENO);
    // The two readings bracket the call, so the printed time can be checked without knowing it in
    // advance.
    const QTime before = QTime::currentTime();
    standard(QvLogLevel::Warning, u"disk full \u00e9"_qs);
    const QTime after = QTime::currentTime();
    // Has to come before switching back, or a buffered line would go to the real standard error
    // and the file would stay empty.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    // Opened anew by name, which gives a read position at the start; the handle used for writing
    // shares its position with the redirected one.
    QFile written(file.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(written.readAll());
    // Another thread of the binary may write to standard error meanwhile: the line is found among its lines.
    const auto match = QRegularExpression(uR"(^(\d\d:\d\d:\d\d\.\d\d\d) W disk full \x{e9}\n)"_qs,
                                          QRegularExpression::MultilineOption)
                           .match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    // The captured group is the time alone; parsing it also rejects digits that form no time, such
    // as hour 25.
    const QTime stamp = QTime::fromString(match.captured(1), u"HH:mm:ss.zzz"_qs);
    ASSERT_TRUE(stamp.isValid());
    // Within the call, allowing for a midnight in between and a clock that ticks in whole milliseconds.
    if (before <= after) {
        EXPECT_GE(stamp.msecsSinceStartOfDay() + 1, before.msecsSinceStartOfDay());
        EXPECT_LE(stamp.msecsSinceStartOfDay(), after.msecsSinceStartOfDay() + 1);
    }
}

TEST(LogText, ControlsAreShownAndLongTextIsCut) {
    // Line breaks and terminal controls become visible escapes, so outside text can neither start
    // a line of its own nor steer the terminal. U+202E, which reverses the display order, is shown
    // as well. A backslash is doubled, so a literal \x1b in the text differs from an escaped
    // control. A surrogate pair such as the emoji is kept, while half of one is escaped.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"plain name.txt"_qs, u"plain name.txt"_qs},
        {u"a\nW 12:00 forged"_qs, u"a\\nW 12:00 forged"_qs},
        {u"cr\rtab\tesc\x1b[31m"_qs, u"cr\\rtab\\tesc\\x1b[31m"_qs},
        {u"evil\u202etxt.exe"_qs, u"evil\\u202etxt.exe"_qs},
        {u"c1\x9bX del\x7f"_qs, u"c1\\x9bX del\\x7f"_qs},
        {u"back\\x1b"_qs, u"back\\\\x1b"_qs},
        {u"emoji \U0001F600 kept"_qs, u"emoji \U0001F600 kept"_qs},
        {u"lone "_qs + QChar(0xd800), u"lone \\ud800"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(logText(c.in), c.out) << c.in.toStdString();

    const QString huge(10 * 1024 * 1024, u'n');
    const auto cut = logText(huge);
    EXPECT_TRUE(cut.startsWith(QString(kLogTextMaxLength, u'n')));
    // The number is the count of characters left out, not the full length.
    EXPECT_TRUE(cut.endsWith(u"…[%1 more]"_qs.arg(huge.size() - kLogTextMaxLength)));
    // The slack of 32 covers the ending: "…[" and " more]" are 8 characters, and the count here
    // has at most 8 digits.
    EXPECT_LT(cut.size(), kLogTextMaxLength + 32);
    // With a limit of 3, three of the six characters are kept and three are counted.
    EXPECT_EQ(logText(u"abcdef"_qs, 3), u"abc…[3 more]"_qs);
}

// A secret in outside text stays masked however the text is cut or escaped for the log: a cut may
// take a value's closing quote, and escaping doubles the backslashes of a JSON text inside a text.
TEST(LogText, SecretsAreMaskedBeforeTheTextIsCutOrEscaped) {
    // A run of one letter, so that any piece of it left in the log is found by looking for "ppp",
    // which occurs nowhere else in these lines.
    const QString longSecret(1000, u'p');
    const struct {
        const char* name;
        QString in;
    } cases[] = {
        {"cutInsideTheValue", uR"({"id":"1","password":")"_qs + longSecret + uR"("})"_qs},
        {"jsonInsideAText", uR"(reply: {"args":"{\"connToken\":\")"_qs + longSecret + uR"(\"}"})"_qs},
    };
    for (const auto& c : cases) {
        QvLogCapture log;
        // qvLog receives the text after logText has cut and escaped it, so masking left to qvLog
        // would come too late to recognise the value.
        qvLog(u"failed: "_qs + logText(c.in));
        // Without this check front() could be called on an empty list.
        ASSERT_EQ(log.lines().size(), 1) << c.name;
        EXPECT_FALSE(log.lines().front().contains(u"ppp"_qs)) << c.name << ": " << log.text().toStdString();
        EXPECT_TRUE(log.lines().front().contains(u"***"_qs)) << c.name;
    }
}

TEST(ArgumentsForLog, ACommandLineIsRedactedAndEachArgumentEscaped) {
    // The argument with a line break stays on one line through its escapes, while the password
    // with one is replaced whole. The link loses only its token, and the results are joined by
    // single spaces.
    EXPECT_EQ(argumentsForLog({u"--connect"_qs, u"12\r\n34\x1b[2J"_qs, u"--password"_qs, u"a\nb"_qs,
                               u"kestrune://1?token=t"_qs}),
              uR"(--connect 12\r\n34\x1b[2J --password *** kestrune://1?token=***)"_qs);
    // The bound holds for the joined text even when a single argument has ten million characters.
    EXPECT_LT(argumentsForLog({QString(10'000'000, u'7')}).size(), kLogTextMaxLength + 32);
}
