// Calls through the generated facade into the real stand-in core: encoding, decoding, reply kinds.
#include "standin_core.h"

#include "await_task.h"

#include <functional>

namespace {

// The same id in two forms: calls take the QUuid, while the core reports it as text without
// braces, so expected arguments use kSessionText.
const QUuid kSession = QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
const char* const kSessionText = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// One call and what must arrive for it. The payload only has to suit the operation's result type
// so that the call can finish.
struct ArgumentCase {
    const char* name;
    const char* operation;
    Json payload; // what the core answers
    std::function<void(QuorvaneImpl&)> call;
    Json expected; // the arguments the core received, in wire order
};

// Each case sets the core's answer, makes the call through the facade and compares the arguments
// the core recorded with the expected JSON array, position by position.
TEST_F(BindingTest, ArgumentsReachTheCoreInWireOrder) {
    // The numbers are picked to expose a wrong width or sign: 4000000000 is above the int32
    // maximum and would turn into -294967296 if read as signed, and UINT64_MAX would turn into -1.
    // Absent text and empty text must stay distinct, null against "".
    const std::vector<ArgumentCase> cases = {
        {"empty text is a list of length 0", "cm_get_config", "",
         [](auto& f) { awaitTask(f.cmGetConfig("")); }, Json::array({""})},
        {"text is its UTF-8 bytes", "cm_get_config", "",
         [](auto& f) { awaitTask(f.cmGetConfig(QStringLiteral("Grüße ✓"))); }, Json::array({"Grüße ✓"})},
        {"absent optional text is a null pointer", "main_http_request", nullptr,
         [](auto& f) { awaitTask(f.mainHttpRequest("u", "GET", std::nullopt, "")); },
         Json::array({"u", "GET", nullptr, ""})},
        {"present optional text", "main_http_request", nullptr,
         [](auto& f) { awaitTask(f.mainHttpRequest("u", "POST", QString(""), "h")); },
         Json::array({"u", "POST", "", "h"})},
        {"empty list of text has no entries", "main_store_fav", nullptr,
         [](auto& f) { awaitTask(f.mainStoreFav({})); }, Json::array({Json::array()})},
        {"list of text keeps its order", "main_store_fav", nullptr,
         [](auto& f) {
             // The empty text in the middle must arrive as an entry of its own, neither dropped
             // nor taken as the end of the list.
             awaitTask(f.mainStoreFav({"b", "", "a"}));
         },
         Json::array({Json::array({"b", "", "a"})})},
        {"session id and usize in a sync call", "session_get_rgba_size", 0,
         [](auto& f) { f.sessionGetRgbaSize(kSession, 7); }, Json::array({kSessionText, 7})},
        {"int32 and uint32", "session_open_terminal", nullptr,
         [](auto& f) { awaitTask(f.sessionOpenTerminal(kSession, -1, 24, 4000000000u)); },
         Json::array({kSessionText, -1, 24, 4000000000u})},
        {"uint64 keeps its full range", "main_test_wallpaper", nullptr,
         [](auto& f) { awaitTask(f.mainTestWallpaper(UINT64_MAX)); }, Json::array({UINT64_MAX})},
        {"display switch sends isDesktop first", "session_switch_display", nullptr,
         [](auto& f) {
             // The call gives just the session and the displays, yet the core must receive true in
             // front of them.
             awaitTask(f.sessionSwitchDisplay(kSession, {0, 1, 2}));
         },
         Json::array({true, kSessionText, Json::array({0, 1, 2})})},
        {"empty list of int32", "session_switch_display", nullptr,
         [](auto& f) { awaitTask(f.sessionSwitchDisplay(kSession, {})); },
         Json::array({true, kSessionText, Json::array()})},
        {"restore token sends its fixed key", "main_handle_wayland_screencast_restore_token", "",
         [](auto& f) { awaitTask(f.mainHandleWaylandScreencastRestoreToken("get")); },
         Json::array({"wayland-restore-token", "get"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer has to be in place before the call, because the async cases wait for it
        // inside call.
        core.answer(c.operation, c.payload);
        c.call(*facade);
        EXPECT_EQ(core.lastArguments(c.operation), c.expected);
    }
    // Checked after the whole table: both counters must be back at zero, so a record left behind
    // by one of the cases above shows up here.
    EXPECT_EQ(core.recordStats(), std::make_pair(std::int64_t(0), std::int64_t(0)));
}

// Each case has the core answer with a JSON payload and checks the C++ value the facade makes of
// it, with sync and async operations side by side.
TEST_F(BindingTest, ResultsDecodeByTheirWord) {
    struct ResultCase {
        const char* operation;
        Json payload;
        std::function<void(QuorvaneImpl&)> check;
    };
    // Null becomes std::nullopt for optional results. The large numbers catch truncation to 32
    // bits: 5000000000 would shrink to 705032704, and 1099511627776, which is 2 to the 40th, would
    // shrink to 0. An operation without a result accepts its payload unread.
    const std::vector<ResultCase> cases = {
        {"cm_get_config", "värde",
         [](auto& f) { EXPECT_EQ(awaitTask(f.cmGetConfig("k")), QStringLiteral("värde")); }},
        {"cm_check_clients_length", nullptr,
         [](auto& f) { EXPECT_EQ(awaitTask(f.cmCheckClientsLength(1)), std::nullopt); }},
        {"main_get_http_status", "ok",
         [](auto& f) { EXPECT_EQ(awaitTask(f.mainGetHttpStatus("u")), QString("ok")); }},
        {"option_synced", true, [](auto& f) { EXPECT_TRUE(awaitTask(f.optionSynced())); }},
        {"session_get_remember", nullptr,
         [](auto& f) { EXPECT_EQ(awaitTask(f.sessionGetRemember(kSession)), std::nullopt); }},
        {"session_get_edge_scroll_edge_thickness", -3,
         [](auto& f) { EXPECT_EQ(awaitTask(f.sessionGetEdgeScrollEdgeThickness(kSession)), -3); }},
        {"cm_get_clients_length", 5000000000LL,
         [](auto& f) { EXPECT_EQ(awaitTask(f.cmGetClientsLength()), 5000000000ULL); }},
        {"cm_get_click_time", 1.5, [](auto& f) { EXPECT_EQ(awaitTask(f.cmGetClickTime()), 1.5); }},
        {"main_get_fav", Json::array({"a", "b"}),
         [](auto& f) {
             EXPECT_EQ(awaitTask(f.mainGetFav()), QStringList({"a", "b"}));
         }},
        {"session_get_custom_image_quality", Json::array({50, -1}),
         [](auto& f) {
             // The -1 shows that list elements keep their sign.
             EXPECT_EQ(awaitTask(f.sessionGetCustomImageQuality(kSession)), QList<std::int32_t>({50, -1}));
         }},
        {"session_get_cursor_shape", Json::array({1, 2, 3, 4, {{"$bytes", {255, 0, 7}}}}),
         [](auto& f) {
             // The length 3 is needed because the second byte is zero; without it QByteArray would
             // stop there and hold one byte instead of three.
             EXPECT_EQ(awaitTask(f.sessionGetCursorShape(kSession, "c")),
                       CursorShape({1, 2, 3, 4, QByteArray("\xff\x00\x07", 3)}));
         }},
        {"version_to_number", 1099511627776LL,
         [](auto& f) { EXPECT_EQ(f.versionToNumber("1.0"), 1099511627776LL); }},
        {"translate", "", [](auto& f) { EXPECT_EQ(f.translate("x", "de"), QString("")); }},
        {"get_next_texture_key", 42, [](auto& f) { EXPECT_EQ(f.getNextTextureKey(), 42); }},
        {"session_get_conn_token", nullptr,
         [](auto& f) { EXPECT_EQ(f.sessionGetConnToken(kSession), std::nullopt); }},
        {"session_next_rgba", "ignored", [](auto& f) { f.sessionNextRgba(kSession, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        core.answer(c.operation, c.payload);
        c.check(*facade);
    }
    EXPECT_EQ(core.recordStats(), std::make_pair(std::int64_t(0), std::int64_t(0)));
}

TEST_F(BindingTest, PayloadOfTheWrongTypeFailsOnlyThatCall) {
    core.answer("cm_get_config", 5);
    // The first five elements form a valid shape, so the sixth alone must cause the failure.
    core.answer("session_get_cursor_shape", Json::array({1, 2, 3, 4, {{"$bytes", {1}}}, 6}));
    core.answer("translate", "fine");
    EXPECT_THROW(awaitTask(facade->cmGetConfig("k")), DecodeError);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        awaitTask(facade->sessionGetCursorShape(kSession, "c"));
        ADD_FAILURE() << "a cursor shape of 6 elements decoded";
    } catch (const DecodeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("unexpected arr length: expect 5 but see 6"));
    }
    // A call after the two failures still works, so a decode error leaves the binding usable.
    EXPECT_EQ(facade->translate("a", "b"), QString("fine"));
}

// Uses script, which sends raw messages including their kind, where answer takes just the payload.
// That lets the core reply with failures and with messages that have no valid kind.
TEST_F(BindingTest, AsyncReplyKinds) {
    struct KindCase {
        const char* name;
        Json reply;
        BridgeError::Kind kind;
        QString textPart;
    };
    const std::vector<KindCase> cases = {
        {"kind 1 is the core's failure", Json::array({1, "E_DENIED", "not allowed", Json::array({"why", 3})}),
         BridgeError::Kind::CoreFailure,
         "CoreFailure(code: E_DENIED, message: not allowed, details: [\"why\", 3])"},
        {"kind 2 is a closed stream", Json::array({2}), BridgeError::Kind::StreamClosed, "Stream closed"},
        {"an unknown kind is named", Json::array({7, "x"}), BridgeError::Kind::Decode,
         "unexpected reply kind 7: [7, \"x\"]"},
        {"a reply without kind", "text", BridgeError::Kind::Decode, "reply without a kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer array is the list of messages to send and the inner one is the single reply,
        // so the call gets exactly one message.
        core.script("cm_get_config", Json::array({c.reply}));
        try {
            awaitTask(facade->cmGetConfig("k"));
            ADD_FAILURE() << "the call succeeded";
        } catch (const BridgeError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            // Compares a part of the text, so wording around it may change without breaking the
            // case.
            EXPECT_TRUE(error.text().contains(c.textPart)) << error.text().toStdString();
        }
    }
    try {
        core.script("cm_get_config", Json::array({Json::array({1, "E", "m", nullptr})}));
        awaitTask(facade->cmGetConfig("k"));
    } catch (const CoreFailureError& error) {
        EXPECT_EQ(error.code(), QString("E"));
        EXPECT_EQ(error.message(), QString("m"));
        EXPECT_TRUE(error.details().isNull());
    }
}

// A sync result is a pair of payload and success flag. Whichever way the call fails, the counters
// must be back at zero by the time the exception reaches the caller.
TEST_F(BindingTest, SyncFailuresFreeTheResultOnceBeforeRaising) {
    core.script("session_get_rgba_size", Json::array({Json::array({"the core's text", false})}));
    try {
        facade->sessionGetRgbaSize(kSession, 0);
        ADD_FAILURE() << "a false success flag did not raise";
    } catch (const CoreFailureError& error) {
        EXPECT_EQ(error.message(), QString("the core's text"));
    }
    EXPECT_EQ(core.recordStats(), std::make_pair(std::int64_t(0), std::int64_t(0)));

    // The flag says success here, but the payload is text where a size is expected. That raises
    // AbortError, unlike the false flag above, which raises CoreFailureError with the core's text.
    core.script("session_get_rgba_size", Json::array({Json::array({"not a size", true})}));
    EXPECT_THROW(facade->sessionGetRgbaSize(kSession, 0), AbortError);
    EXPECT_EQ(core.recordStats(), std::make_pair(std::int64_t(0), std::int64_t(0)));

    core.answer("session_get_rgba_size", 0);
    // A bare text in place of the pair gives no flag to read, so the call ends in AbortError as
    // well.
    core.script("translate", Json::array({"no result array"}));
    EXPECT_THROW(facade->translate("a", "b"), AbortError);
    // The operation that failed twice above answers normally again, so neither failure stuck to
    // it.
    EXPECT_EQ(facade->sessionGetRgbaSize(kSession, 0), 0u);
    EXPECT_EQ(core.recordStats(), std::make_pair(std::int64_t(0), std::int64_t(0)));
}

// Scripts a whole sequence of messages per case and checks which items arrive, how many errors,
// and that the stream reports its end once.
TEST_F(BindingTest, StreamMessageKinds) {
    struct StreamCase {
        const char* name;
        Json messages;
        QStringList items;
        int errors;
    };
    // Several cases place a message after the one that ends the stream, and it must not get
    // through: with kinds 0, 0, 2, 0 the text "3" is dropped and the items are "1" and "[2]".
    // After the unknown kind 9, the closing kind 2 must not cause a second end.
    const std::vector<StreamCase> cases = {
        {"kind 2 ends without error",
         Json::array(
             {Json::array({0, "1"}), Json::array({0, "[2]"}), Json::array({2}), Json::array({0, "3"})}),
         {"1", "[2]"},
         0},
        {"a text that is not JSON arrives as such and the stream goes on",
         Json::array({Json::array({0, "{\"a\""}), Json::array({0, "{\"a\":1}"}), Json::array({2})}),
         {"not JSON", "{\"a\":1}"},
         0},
        {"kind 1 delivers one error and ends",
         Json::array(
             {Json::array({0, "1"}), Json::array({1, "E", "gone", nullptr}), Json::array({0, "3"})}),
         {"1"},
         1},
        {"an item that fails to decode ends the stream",
         Json::array({Json::array({0, 5}), Json::array({0, "3"})}),
         {},
         1},
        {"an unknown kind ends the stream", Json::array({Json::array({9}), Json::array({2})}), {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.script("start_global_event_stream", c.messages);
        auto stream = facade->startGlobalEventStream("main");
        const auto outcome = collect(*stream);
        QStringList items;
        for (const auto& item : outcome.items) {
            const auto text = item.value<JsonText>();
            // A text that failed to parse is shown by a fixed marker, so the expected items do not
            // depend on the parser's wording. Parsed values are dumped back to compact JSON for
            // comparison.
            items << (text.failure.isEmpty() ? QString::fromStdString(text.value.dump()) : u"not JSON"_qs);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(outcome.errors.size(), c.errors);
        // Holds for endings with an error as well as without, so a listener can do its cleanup in
        // one place.
        EXPECT_EQ(outcome.doneCount, 1);
    }
    EXPECT_EQ(core.lastArguments("start_global_event_stream"), Json::array({"main"}));
}

TEST_F(BindingTest, SessionStreamItemsDecode) {
    // The first element of an item picks the alternative and the rest fill its fields: [2, 1,
    // true] becomes Texture{1, true}. For tag 3 the id "c" comes first, followed by the five
    // elements of the cursor shape.
    core.answer("session_start", Json::array({Json::array({0, "{\"name\":\"x\"}"}), Json::array({1, 2}),
                                              Json::array({2, 1, true}),
                                              Json::array({3, "c", 1, 2, 3, 4, {{"$bytes", {9, 8}}}})}));
    auto stream = facade->sessionStart(kSession, "peer");
    const auto outcome = collect(*stream);
    // An ASSERT, because the loop below indexes four items and would read past a shorter list.
    ASSERT_EQ(outcome.items.size(), 4);
    EXPECT_TRUE(outcome.errors.isEmpty());
    const QList<EventToUI> expected = {
        {EventToUI::Event{"{\"name\":\"x\"}"}},
        {EventToUI::Rgba{2}},
        {EventToUI::Texture{1, true}},
        {EventToUI::Cursor{"c", {1, 2, 3, 4, QByteArray("\x09\x08", 2)}}},
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(outcome.items[i].value<EventToUI>() == expected[i]) << i;

    // Sent raw, as kind 0 with an item tagged 4. Tags 0 to 3 are the ones decoded above, so this
    // one must end in a decode error.
    core.script("session_start", Json::array({Json::array({0, Json::array({4})})}));
    auto failing = facade->sessionStart(kSession, "peer");
    const auto failed = collect(*failing);
    EXPECT_EQ(failed.errors, QStringList({"Decode error: unreachable"}));
}

TEST_F(BindingTest, CallThatIsNeverAnsweredStaysPendingAlone) {
    // An empty script means that the core accepts the call and sends no reply.
    core.script("cm_get_config", Json::array());
    core.answer("cm_get_clients_state", "state");
    bool finished = false;
    // The lambda takes the facade and the flag as parameters instead of capturing them: the
    // closure is a temporary that is gone after this statement, while the suspended coroutine
    // would still use its captures.
    auto pending = [](QuorvaneImpl& f, bool& done) -> QCoro::Task<> {
        co_await f.cmGetConfig("k");
        done = true;
    }(*facade, finished);
    EXPECT_EQ(awaitTask(facade->cmGetClientsState()), QString("state"));
    // Keeps the event loop turning for a while, since a reply could not be delivered without it
    // and the check below would prove nothing.
    QTest::qWait(100);
    EXPECT_FALSE(finished);
}

TEST_F(BindingTest, CancelledStreamDeliversNothingMore) {
    // The text "a" is not valid JSON, but such texts are still delivered as items, so a leaked
    // message would raise the count.
    core.script("start_global_event_stream", Json::array({Json::array({0, "a"})}));
    auto stream = facade->startGlobalEventStream("cm");
    int items = 0;
    QObject::connect(stream.get(), &JsonTextStream::item, stream.get(), [&items] { ++items; });
    stream->listen();
    // The event loop does not turn between listen and cancel, so the item has had no chance to
    // arrive yet. The wait afterwards gives a queued message time to show up if cancelling failed
    // to stop it.
    stream->cancel();
    QTest::qWait(200);
    EXPECT_EQ(items, 0);
    EXPECT_FALSE(stream->isListening());
}

} // namespace
