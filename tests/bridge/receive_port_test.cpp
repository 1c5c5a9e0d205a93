// Ports and the posting function, without a core: delivery on the port's thread, in order, never inline.
#include "bridge/core_stream.h"
#include "bridge/receive_port.h"
#include "quorvane_wire.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

QvMessage intMessage(std::int32_t value) {
    QvMessage message{QvMessage_Int32, {}};
    message.value.as_int32 = value;
    return message;
}

TEST(ReceivePort, DeliversOnItsOwnThreadInOrderAndNeverInline) {
    ReceivePort port(ReceivePort::Mode::Broadcast);
    QList<std::int64_t> values;
    QList<QThread*> threads;
    QObject::connect(&port, &ReceivePort::received, &port, [&values, &threads](const PortMessage& message) {
        values << message.value.as<std::int64_t>();
        threads << QThread::currentThread();
    });
    std::thread poster([&port] {
        for (int i = 0; i < 100; ++i) {
            auto message = intMessage(i);
            EXPECT_TRUE(ReceivePort::post(port.nativeId(), &message));
        }
    });
    poster.join();
    auto inline_ = intMessage(100);
    ReceivePort::post(port.nativeId(), &inline_);
    EXPECT_TRUE(values.isEmpty()); // nothing before the event loop turns
    ASSERT_TRUE(QTest::qWaitFor([&values] { return values.size() == 101; }, 10000));
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(values[i], i);
    EXPECT_EQ(threads.count(QThread::currentThread()), 101);
}

// The backlog the core reads: what was posted and not handled yet, the message being handled
// excluded; a closed port is unknown to it.
TEST(ReceivePort, TheBacklogCountsWhatWaitsAndReturnsToZero) {
    ReceivePort port(ReceivePort::Mode::Broadcast);
    char text[] = "0123456789";
    QvMessage message{QvMessage_String, {}};
    message.value.as_string = {10, text};
    QList<std::int64_t> seen;
    QObject::connect(&port, &ReceivePort::received, &port,
                     [&seen, &port](const PortMessage&) { seen << ReceivePort::backlog(port.nativeId()); });
    ReceivePort::resetPeakBacklog();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ReceivePort::post(port.nativeId(), &message));
    EXPECT_EQ(ReceivePort::backlog(port.nativeId()), 30);
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.size() == 3; }, 10000));
    EXPECT_EQ(seen, (QList<std::int64_t>{20, 10, 0}));
    EXPECT_EQ(ReceivePort::backlog(port.nativeId()), 0);
    EXPECT_EQ(ReceivePort::peakBacklog(), 30);

    ReceivePort::post(port.nativeId(), &message);
    const auto id = port.nativeId();
    port.close();
    EXPECT_EQ(ReceivePort::backlog(id), -1);
}

// A port's Prepare step runs on the posting thread, before the message queues; what it does not
// read whole the port copies as usual.
TEST(ReceivePort, ThePrepareStepRunsOnThePostingThread) {
    static std::atomic<std::size_t> preparedOn{0};
    const auto threadHash = [] { return std::hash<std::thread::id>{}(std::this_thread::get_id()); };
    ReceivePort port(ReceivePort::Mode::Broadcast, {}, nullptr, [](const QvMessage& raw, PortMessage& message) {
        preparedOn = std::hash<std::thread::id>{}(std::this_thread::get_id());
        if (raw.value.as_int32 < 0) return false;
        message.json = JsonText{raw.value.as_int32 * 2, {}};
        return true;
    });
    QList<std::int64_t> copied;
    QList<std::int64_t> doubled;
    QObject::connect(&port, &ReceivePort::received, &port, [&doubled, &copied](const PortMessage& message) {
        if (message.json) {
            EXPECT_TRUE(message.value.isNull());
            doubled << message.json->value.get<std::int64_t>();
        } else {
            copied << message.value.as<std::int64_t>();
        }
    });
    std::size_t posterHash = 0;
    std::thread poster([&port, &posterHash, &threadHash] {
        posterHash = threadHash();
        for (const auto value : {21, -1}) {
            auto message = intMessage(value);
            EXPECT_TRUE(ReceivePort::post(port.nativeId(), &message));
        }
    });
    poster.join();
    EXPECT_EQ(preparedOn.load(), posterHash);
    ASSERT_TRUE(QTest::qWaitFor([&copied] { return !copied.isEmpty(); }, 10000));
    EXPECT_EQ(doubled, QList<std::int64_t>({42}));
    EXPECT_EQ(copied, QList<std::int64_t>({-1}));
}

TEST(ReceivePort, OneShotTakesOneMessageAndClosedPortsNone) {
    auto message = intMessage(1);
    ReceivePort oneShot(ReceivePort::Mode::OneShot);
    EXPECT_TRUE(ReceivePort::post(oneShot.nativeId(), &message));
    EXPECT_FALSE(ReceivePort::post(oneShot.nativeId(), &message));

    std::int64_t closedId = 0;
    int received = 0;
    {
        ReceivePort closed(ReceivePort::Mode::Broadcast);
        closedId = closed.nativeId();
        QObject::connect(&closed, &ReceivePort::received, &closed, [&received] { ++received; });
        EXPECT_TRUE(ReceivePort::post(closedId, &message)); // on its way when the port closes
        closed.close();
        EXPECT_FALSE(ReceivePort::post(closedId, &message));
        QTest::qWait(50);
    }
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(ReceivePort::post(closedId, &message));
    EXPECT_FALSE(ReceivePort::post(-5, &message));
}

// Messages posted before the loop turns arrive as one batch; closing the port inside a delivery
// drops the rest of it.
TEST(ReceivePort, ClosingDuringABatchDropsItsRest) {
    ReceivePort port(ReceivePort::Mode::Broadcast);
    QList<std::int64_t> values;
    QObject::connect(&port, &ReceivePort::received, &port, [&values, &port](const PortMessage& message) {
        values << message.value.as<std::int64_t>();
        if (values.size() == 3) port.close();
    });
    for (int i = 0; i < 6; ++i) {
        auto message = intMessage(i);
        EXPECT_TRUE(ReceivePort::post(port.nativeId(), &message));
    }
    ASSERT_TRUE(QTest::qWaitFor([&values] { return values.size() >= 3; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(values, (QList<std::int64_t>{0, 1, 2}));
    auto late = intMessage(9);
    EXPECT_FALSE(ReceivePort::post(port.nativeId(), &late));
}

// A delivery that turns the event loop again (and meanwhile more messages arrive) lets nothing
// overtake the rest of its batch.
TEST(ReceivePort, ADeliveryThatTurnsTheLoopKeepsTheOrder) {
    ReceivePort port(ReceivePort::Mode::Broadcast);
    QList<std::int64_t> values;
    QObject::connect(&port, &ReceivePort::received, &port, [&values, &port](const PortMessage& message) {
        values << message.value.as<std::int64_t>();
        if (values.size() != 2) return;
        for (int i = 4; i < 7; ++i) {
            auto more = intMessage(i);
            ReceivePort::post(port.nativeId(), &more);
        }
        QCoreApplication::processEvents();
    });
    for (int i = 0; i < 4; ++i) {
        auto message = intMessage(i);
        ReceivePort::post(port.nativeId(), &message);
    }
    ASSERT_TRUE(QTest::qWaitFor([&values] { return values.size() >= 7; }, 10000));
    EXPECT_EQ(values, (QList<std::int64_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Ports posted to in turn get a run of one message each: all of them arrive, in the order of
// posting across both ports, also when more are posted while the first ones are delivered.
TEST(ReceivePort, PortsPostedToInTurnKeepTheOrderAcrossThem) {
    ReceivePort first(ReceivePort::Mode::Broadcast);
    ReceivePort second(ReceivePort::Mode::Broadcast);
    QList<std::int64_t> values;
    const auto postInTurn = [&first, &second](int from, int to) {
        for (int i = from; i < to; ++i) {
            auto message = intMessage(i);
            EXPECT_TRUE(ReceivePort::post((i % 2 ? second : first).nativeId(), &message));
        }
    };
    for (auto* port : {&first, &second})
        QObject::connect(port, &ReceivePort::received, port,
                         [&values, &postInTurn](const PortMessage& message) {
                             values << message.value.as<std::int64_t>();
                             if (values.size() == 3) postInTurn(200, 400);
                         });
    postInTurn(0, 200);
    ASSERT_TRUE(QTest::qWaitFor([&values] { return values.size() >= 400; }, 10000));
    QList<std::int64_t> expected;
    for (int i = 0; i < 400; ++i)
        expected << i;
    EXPECT_EQ(values, expected);
}

TEST(ReceivePort, MalformedMessageArrivesAsSuch) {
    ReceivePort port(ReceivePort::Mode::Broadcast);
    QString malformed;
    QObject::connect(&port, &ReceivePort::received, &port,
                     [&malformed](const PortMessage& message) { malformed = message.malformed; });
    QvMessage array{QvMessage_Array, {}};
    array.value.as_array.length = 2;
    array.value.as_array.values = nullptr;
    ReceivePort::post(port.nativeId(), &array);
    ASSERT_TRUE(QTest::qWaitFor([&malformed] { return !malformed.isEmpty(); }, 10000));
}

// What a text gives read the way texts were read before they were read from the wire's bytes.
JsonText readAsQString(const std::string& bytes) {
    const auto text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
    try {
        return {nlohmann::ordered_json::parse(text), {}};
    } catch (const std::exception& failure) {
        return {nullptr, QString::fromUtf8(failure.what())};
    }
}

// A stream of JSON texts reads each text straight from the wire's bytes and gives what the text
// gives read as a QString: the same value and key order, ill-formed UTF-8 as U+FFFD, the same
// failure text.
TEST(JsonTextStream, TextsFromTheWireReadAsTheyReadAsQStrings) {
    const std::vector<std::string> texts = {
        R"({"name":"a","n":[1,1280.0,-2e3],"o":{"z":1,"a":2}})",
        R"({"a":1,"b":[],"c":{},"d":"e","f":true,"a":{"g":[null,[{}]]}})",
        R"([18446744073709551615,-9223372036854775808,"\u00e9\ud83d\ude00"])",
        "[1e999]",
        "{\"text\":\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\"}",
        "\xef\xbb\xbf{\"bom\":true}",
        "{\"bad\":\"\xff\"}",
        "{\"cut\":\"\xe2\x9c\"}",
        "{\"surrogate\":\"\xed\xa0\x80\"}",
        "{\"overlong\":\"\xc0\xaf\"}",
        "\xff{}",
        std::string("{\"nul\":\"a\0b\"}", 13),
        R"({"a")",
        "{\"bad\":\"\xff\"",
        "{} x",
        "",
    };
    std::int64_t portId = 0;
    JsonTextStream stream(QStringLiteral("texts"), [&portId](std::int64_t port) { portId = port; });
    QList<JsonText> items;
    QObject::connect(&stream, &JsonTextStream::item, &stream, [&items](const JsonText& text) { items << text; });
    stream.listen();
    std::thread poster([&texts, portId] {
        for (const auto& text : texts) {
            QvMessage kind = intMessage(0);
            QvMessage payload{QvMessage_String, {}};
            payload.value.as_string = {intptr_t(text.size()), const_cast<char*>(text.data())};
            QvMessage* values[] = {&kind, &payload};
            QvMessage item{QvMessage_Array, {}};
            item.value.as_array = {2, values};
            EXPECT_TRUE(ReceivePort::post(portId, &item));
        }
    });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&items, &texts] { return items.size() == qsizetype(texts.size()); }, 10000));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto expected = readAsQString(texts[i]);
        EXPECT_EQ(items[qsizetype(i)].failure, expected.failure);
        EXPECT_EQ(items[qsizetype(i)].value.dump(), expected.value.dump());
    }
    EXPECT_TRUE(items[6].failure.isEmpty()); // ill-formed UTF-8 reads, as U+FFFD
    EXPECT_FALSE(items[12].failure.isEmpty());
}

} // namespace
