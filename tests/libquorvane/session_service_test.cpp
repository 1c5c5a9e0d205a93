/*
 * Drives simulated sessions through the core's calls and checks what comes back on the stream, in
 * lent frames and in the recorded state. A test adds a session, starts its stream with a sink and
 * waits for items, which a producer adds from its own thread. An announced frame stays lent until
 * session_next_rgba gives it back, and the producer makes no new frame of that display meanwhile,
 * so tests return frames to keep it going. Closing ends the stream with a last item, but a session
 * with a frame still lent stays reachable until that frame is returned.
 */
#include "peer_presets.h"
#include "session_service.h"
#include "standin_test_support.h"
#include "test_control.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <thread>

#include <unistd.h>

using namespace standin;
using namespace standin::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 10s; // generous: the machine may be loaded

// Records a session stream's items and lets the test wait for them.
class ItemSink : public StreamSink {
public:
    bool add(const Json& item) override {
        std::lock_guard lock(_mutex);
        // A closed sink records nothing more. Refusals are counted so that a test can wait for the
        // producer to try again, and the false result tells the caller that nobody got the item.
        if (_closed) {
            ++_refused;
            _changed.notify_all();
            return false;
        }
        _items.push_back(item);
        _changed.notify_all();
        return true;
    }
    // A failed stream counts as closed, so waitClosed returns after a failure as well as after a
    // normal end.
    void fail(const CoreFailure&) override { close(); }
    // Closing keeps the recorded items, which tests still read afterwards, and wakes the waiting
    // test.
    void close() override {
        std::lock_guard lock(_mutex);
        _closed = true;
        _changed.notify_all();
    }
    bool isClosed() const override {
        std::lock_guard lock(_mutex);
        return _closed;
    }
    // Returns a copy made under the lock, so a test can walk through the items while the producer
    // goes on adding.
    std::vector<Json> items() const {
        std::lock_guard lock(_mutex);
        return _items;
    }
    std::size_t countOf(const Json& item) const {
        const auto all = items();
        return std::size_t(std::count(all.begin(), all.end(), item));
    }
    // Counts what has been recorded since the sink was made, not just what arrives after the call,
    // so an early item can't be missed. With one frame already seen, times = 2 waits for one more.
    // False means that the time ran out.
    bool waitFor(const Json& item, std::size_t times = 1) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kWait, [this, &item, times] {
            return std::size_t(std::count(_items.begin(), _items.end(), item)) >= times;
        });
    }
    bool waitClosed() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kWait, [this] { return _closed; });
    }
    // Items added after the sink closed, as when nobody listens any more.
    bool waitRefused(int times) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kWait, [this, times] { return _refused >= times; });
    }

private:
    // Guards the fields below, which the producer's thread writes and the test's thread reads. It
    // is mutable because the const readers lock it too.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Json> _items;
    bool _closed = false;
    int _refused = 0;
};

// Holds the producer inside the next add of `item` until opened, to place other calls there.
class GatedSink : public ItemSink {
public:
    // Arm before the step that leads to the item, or the item can pass unnoticed. A sink serves
    // for one stop: _entered and _open are not reset, so a second arm would neither hold the
    // producer nor make waitEntered wait.
    void arm(const Json& item) {
        std::lock_guard lock(_gateMutex);
        _gated = item;
    }
    bool waitEntered() {
        std::unique_lock lock(_gateMutex);
        return _gateChanged.wait_for(lock, kWait, [this] { return _entered; });
    }
    void open() {
        std::lock_guard lock(_gateMutex);
        _open = true;
        _gateChanged.notify_all();
    }
    bool add(const Json& item) override {
        {
            std::unique_lock lock(_gateMutex);
            if (!_gated.is_null() && item == _gated) {
                // Clearing the item first makes the gate work once; later items equal to it pass
                // straight through.
                _gated = nullptr;
                _entered = true;
                _gateChanged.notify_all();
                // The wait gives up the lock, so open() can get in. Its time limit keeps a failed
                // test, which may never open the gate, from holding the producer for good.
                _gateChanged.wait_for(lock, kWait, [this] { return _open; });
            }
        }
        // The item is recorded only after the gate opens and its lock is released, so the sink
        // doesn't show the held item while the producer is stopped.
        return ItemSink::add(item);
    }

private:
    // Separate from the base's mutex, so the recorded items can be read while the producer is
    // held.
    std::mutex _gateMutex;
    std::condition_variable _gateChanged;
    // The item to stop at, or null while nothing is armed.
    Json _gated;
    bool _entered = false;
    bool _open = false;
};

// Builds the twelve positional arguments of session_add_sync. In the list file transfer comes
// before camera, the reverse of the parameters here, so take care when changing either. The
// password and token are marker texts that a later test looks for in the recorded calls.
Args addArgs(const std::string& sessionId, const std::string& peerId, bool camera = false,
             bool fileTransfer = false) {
    return {sessionId, peerId, fileTransfer, camera,      false, false,
            false,     "",     false,        "secret-pw", false, "secret-token"};
}

// The session has to be added first, because starting a stream for an unknown ID fails. Frames may
// already be arriving when the sink is returned.
std::shared_ptr<ItemSink> startSession(const std::string& sessionId, const std::string& peerId) {
    call("session_add_sync", addArgs(sessionId, peerId));
    auto sink = std::make_shared<ItemSink>();
    (*findStream("session_start"))({sessionId, peerId}, sink);
    return sink;
}

// The fields start at -1 so that a count the core didn't fill in can't be mistaken for a real 0.
struct Loans {
    std::int64_t given = -1;
    std::int64_t returned = -1;
    std::int64_t returnedTwice = -1;
};

Loans loansOf(const std::string& sessionId) {
    Loans loans;
    EXPECT_EQ(
        quorvane_standin_frame_loans(sessionId.c_str(), &loans.given, &loans.returned, &loans.returnedTwice),
        0);
    return loans;
}

// Samples one byte in 61 to stay quick: a frame of 8,294,400 bytes takes 135,974 steps. As 61
// leaves 1 when divided by 4, the samples go through the four channels of a pixel in turn. A
// change confined to the bytes between samples is not noticed.
std::uint64_t checksum(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t sum = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; i += 61)
        sum = (sum ^ bytes[i]) * 1099511628211ULL;
    return sum;
}

// The first element of a stream item is its kind: 0 is an event or the end, 1 a frame ready on the
// display given next, 3 a cursor image. So [1, 1] announces display 1.
const Json kFrame0 = Json::array({1, 0});
const Json kFrame1 = Json::array({1, 1});

// The session events of a stream, in order, with the cursor items as {"name": "cursor_image"}.
std::vector<Json> eventsOf(const ItemSink& sink) {
    std::vector<Json> events;
    for (const auto& item : sink.items()) {
        // Events arrive as JSON text, but the end of the stream uses the same kind with the bare
        // word "close", which is not JSON and would make the parser throw.
        if (item[0] == 0 && item[1].is_string() && item[1] != "close")
            events.push_back(Json::parse(item[1].get<std::string>()));
        else if (item[0] == 3)
            events.push_back(Json{{"name", "cursor_image"}, {"id", item[1]}});
    }
    return events;
}

// An event without a name gives an empty string, so names and events keep the same indexes.
std::vector<std::string> namesOf(const std::vector<Json>& events) {
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event.value("name", ""));
    return names;
}

TEST(SimulatedSession, PeerInfoDescribesThePeerOfTheIdAndTheCursorsFollow) {
    struct Case {
        const char* name;
        Args add;
        std::vector<std::pair<int, int>> sizes;
        bool cursors;
    };
    const std::vector<Case> cases{
        {"one display", addArgs("00000000-0000-4000-8000-000000000001", "100000001"), {{1920, 1080}}, true},
        {"an ID ending in 2 has two",
         addArgs("00000000-0000-4000-8000-000000000002", "555555552"),
         {{1920, 1080}, {1280, 1024}},
         true},
        {"camera", addArgs("00000000-0000-4000-8000-000000000003", "100000002", true), {{640, 480}}, true},
        {"file transfer",
         addArgs("00000000-0000-4000-8000-000000000004", "100000001", false, true),
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("session_add_sync", c.add), "");
        auto sink = std::make_shared<ItemSink>();
        (*findStream("session_start"))({c.add[0], c.add[1]}, sink);
        // Read straight after the start call without any wait, so the opening events must have
        // been delivered by the time session_start returns.
        const auto events = eventsOf(*sink);
        const auto names = namesOf(events);
        // The range and the indexes below need four events; with fewer they would read past the
        // end.
        ASSERT_GE(names.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
                  (std::vector<std::string>{"connection_ready", "fingerprint", "peer_info", "permission"}));
        const auto& info = events[2];
        EXPECT_EQ(info["hostname"], "SIM-" + c.add[1].get<std::string>());
        EXPECT_EQ(info["current_display"], "0");
        // The displays travel as JSON text inside the event, so they need a parse of their own.
        const auto displays = Json::parse(info["displays"].get<std::string>());
        ASSERT_EQ(displays.size(), c.sizes.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(displays[i]["width"], c.sizes[i].first);
            EXPECT_EQ(displays[i]["height"], c.sizes[i].second);
        }
        // Only presence and type matter here: at() throws when the entry is missing and
        // get<bool>() when it is no boolean, while either value passes.
        EXPECT_NO_THROW(Json::parse(info["features"].get<std::string>()).at("privacy_mode").get<bool>());
        const auto items = sink->items();
        const auto cursorItem =
            std::find_if(items.begin(), items.end(), [](const Json& item) { return item[0] == 3; });
        // The check works both ways: a cursor in the file transfer case fails it just as a missing
        // one does in the others.
        ASSERT_EQ(cursorItem != items.end(), c.cursors);
        if (c.cursors) {
            // The cursor images come after the permissions; the cursor query answers them again by id.
            EXPECT_EQ(names[4], "cursor_image");
            const auto& cursor = *cursorItem;
            const auto shape = call("session_get_cursor_shape", {c.add[0], cursor[1]});
            // The query leaves out the kind and the ID that the stream item starts with, so
            // elements 2 to 6 are compared.
            EXPECT_EQ(shape, Json::array({cursor[2], cursor[3], cursor[4], cursor[5], cursor[6]}));
        }
        // An unknown cursor ID answers null and is no failure.
        EXPECT_EQ(call("session_get_cursor_shape", {c.add[0], "no such cursor"}), Json());
        call("session_close", {c.add[0]});
    }
}

TEST(SimulatedSession, AFrameIsLentOnceAndStaysUnchangedUntilItComesBack) {
    const std::string id = "00000000-0000-4000-8000-000000000011";
    auto sink = startSession(id, "100000001");
    ASSERT_TRUE(sink->waitFor(kFrame0));

    const auto size = call("session_get_rgba_size", {id, 0}).get<std::uint64_t>();
    // Four bytes a pixel: 1920 * 1080 * 4 = 8,294,400.
    EXPECT_EQ(size, 1920u * 1080u * 4u);
    const std::uint8_t* frame = session_get_rgba(id.c_str(), 0);
    ASSERT_NE(frame, nullptr);
    const auto before = checksum(frame, size);
    std::this_thread::sleep_for(300ms); // about ten frame periods: the producer must wait for the loan
    EXPECT_EQ(sink->countOf(kFrame0), 1u);
    // Asking again gives the same address and is not a second loan, as the counts at the end show.
    EXPECT_EQ(session_get_rgba(id.c_str(), 0), frame);
    EXPECT_EQ(checksum(frame, size), before);
    // Upper-case text names the same session; a display the peer lacks lends nothing.
    std::string upper = id;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(session_get_rgba(upper.c_str(), 0), frame);
    EXPECT_EQ(session_get_rgba(id.c_str(), 1), nullptr);
    EXPECT_EQ(session_get_rgba(nullptr, 0), nullptr);

    call("session_next_rgba", {id, 0});
    EXPECT_EQ(call("session_get_rgba_size", {id, 0}), 0u);
    EXPECT_EQ(session_get_rgba(id.c_str(), 0), nullptr);
    ASSERT_TRUE(sink->waitFor(kFrame0, 2));
    call("session_next_rgba", {id, 0});
    call("session_next_rgba", {id, 0}); // nothing lent: counted, harmless

    const auto loans = loansOf(id);
    // Two frames were announced and lent. Of the three give-backs, the first two return those
    // frames, and the third finds nothing lent and goes into the separate count.
    EXPECT_EQ(loans.given, 2);
    EXPECT_EQ(loans.returned, 2);
    EXPECT_EQ(loans.returnedTwice, 1);
    call("session_close", {id});
}

TEST(SimulatedSession, CloseIsTheLastItemAndAnOutstandingLoanStaysReadable) {
    const std::string id = "00000000-0000-4000-8000-000000000021";
    auto sink = startSession(id, "100000002");
    ASSERT_TRUE(sink->waitFor(kFrame0));
    ASSERT_TRUE(sink->waitFor(kFrame1));
    call("session_next_rgba", {id, 1});
    const std::uint8_t* lent = session_get_rgba(id.c_str(), 0);
    ASSERT_NE(lent, nullptr);

    call("session_close", {id});
    ASSERT_TRUE(sink->waitClosed());
    const auto items = sink->items();
    EXPECT_EQ(items.back(), Json::array({0, "close"}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->items().size(), items.size());

    // The frame still lent when the session closed is valid until it comes back.
    EXPECT_EQ(session_get_rgba(id.c_str(), 0), lent);
    // Reads the fourth channel of the first pixel through the pointer obtained before the close,
    // which needs the memory to be still there.
    EXPECT_EQ(lent[3], 255);
    call("session_next_rgba", {id, 0});
    // With the loan returned, the closed session has nothing left to show.
    EXPECT_EQ(session_get_rgba(id.c_str(), 0), nullptr);
    const auto loans = loansOf(id);
    EXPECT_EQ(loans.given, loans.returned);
    EXPECT_EQ(loans.returnedTwice, 0);

    // A closed session can't be started again; its ID would have to be added first.
    EXPECT_CORE_FAILURE((*findStream("session_start"))({id, "100000002"}, std::make_shared<ItemSink>()));
    EXPECT_NO_THROW(call("session_close", {id})); // closing twice is harmless
}

// A sink that takes a while per frame, so that withdrawing it races with a write in progress.
struct SlowSink {
    static void write(void* context, const std::uint8_t* rgba, std::int32_t width, std::int32_t height,
                      std::int32_t stride) {
        auto* self = static_cast<SlowSink*>(context);
        // Raised for the whole pause, so a withdrawal that returns in the middle of a write can be
        // seen from the test.
        self->inWrite = true;
        std::this_thread::sleep_for(5ms);
        // Counts a write only when it has the expected size and tightly packed rows of 1920 * 4 =
        // 7680 bytes, so a malformed one doesn't pass for progress.
        if (rgba && width == 1920 && height == 1080 && stride == width * 4) ++self->writes;
        self->inWrite = false;
    }
    std::atomic<bool> inWrite{false};
    std::atomic<int> writes{0};
    // The record handed to the core holds this object's address, so the object must not move or be
    // destroyed while it is registered.
    QvPixelBufferSink record{this, &SlowSink::write};
};

// A give-back while session_close waits for the producer must not forget the session: the producer
// can still lend and announce a frame of another display before it stops.
TEST(SimulatedSession, AFrameLentWhileClosingStaysReadableAndItsReturnCounts) {
    const std::string id = "00000000-0000-4000-8000-000000000025";
    call("session_add_sync", addArgs(id, "100000002"));
    auto sink = std::make_shared<GatedSink>();
    (*findStream("session_start"))({id, "100000002"}, sink);
    ASSERT_TRUE(sink->waitFor(kFrame0));
    ASSERT_TRUE(sink->waitFor(kFrame1));
    call("session_next_rgba", {id, 1});
    // Armed before display 0 is given back, because the next announcement could otherwise slip
    // past the gate.
    sink->arm(kFrame0);
    call("session_next_rgba", {id, 0});
    // The producer is announcing display 0 and has display 1 still to do.
    ASSERT_TRUE(sink->waitEntered());
    // The producer may or may not have lent display 1 again by now. Returning it unasked could
    // count as a double return, and that count must be 0 at the end.
    if (call("session_get_rgba_size", {id, 1}) != 0u) call("session_next_rgba", {id, 1});

    // Closing waits for the producer, which stands in the sink until open(), so on this thread the
    // test would block itself.
    std::thread closer([&id] { call("session_close", {id}); });
    const auto closing = sessions().find(id);
    ASSERT_NE(closing, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Once the flag is set the close has begun but can't finish, and that is the moment the next
    // give-back has to fall into.
    while (!closing->isClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(closing->isClosed());
    call("session_next_rgba", {id, 0}); // the application took the frame it was told about
    sink->open();
    closer.join();

    // Display 1 was lent and announced before "close": the application can read and return it.
    const auto items = sink->items();
    ASSERT_GE(items.size(), 2u);
    // After the gate opens, the producer still announces display 1 before it stops, so that item
    // sits just ahead of the last one.
    EXPECT_EQ(items[items.size() - 2], kFrame1);
    EXPECT_EQ(items.back(), Json::array({0, "close"}));
    // The frame is still lent after the close, in its full size of 1280 * 1024 * 4 = 5,242,880
    // bytes.
    EXPECT_EQ(call("session_get_rgba_size", {id, 1}), 1280u * 1024u * 4u);
    EXPECT_NE(session_get_rgba(id.c_str(), 1), nullptr);
    call("session_next_rgba", {id, 1});
    const auto loans = loansOf(id);
    EXPECT_EQ(loans.given, loans.returned);
    EXPECT_EQ(loans.returnedTwice, 0);
    EXPECT_EQ(sessions().find(id), nullptr); // the last give-back let the closed session go
}

// A frame whose announcement reached nobody is not left lent: production goes on and the loans balance.
TEST(SimulatedSession, AFrameNobodyWasToldAboutIsNotLeftLent) {
    const std::string id = "00000000-0000-4000-8000-000000000026";
    auto sink = startSession(id, "100000001");
    ASSERT_TRUE(sink->waitFor(kFrame0));
    sink->close(); // the listener went away without the core being told
    call("session_next_rgba", {id, 0});
    // One refusal shows that a frame was made after the listener left. The second can come only if
    // the refused frame was taken back, as a lent frame stops production.
    ASSERT_TRUE(sink->waitRefused(2)) << "the refused frame stayed lent and stopped production";
    call("session_close", {id});
    EXPECT_EQ(call("session_get_rgba_size", {id, 0}), 0u);
    const auto loans = loansOf(id);
    // Only the frame announced before the sink closed counts; refused frames appear in neither
    // number.
    EXPECT_EQ(loans.given, 1);
    EXPECT_EQ(loans.returned, 1);
    EXPECT_EQ(loans.returnedTwice, 0);
    // With nothing lent, the close itself removes the session from the registry.
    EXPECT_EQ(sessions().find(id), nullptr);
}

TEST(SimulatedSession, WithdrawingATextureSinkIsABarrier) {
    const std::string id = "00000000-0000-4000-8000-000000000031";
    auto sink = startSession(id, "100000001");
    ASSERT_TRUE(sink->waitFor(kFrame0));
    // Clears the loan first, so the only thing checked from here on is the texture path.
    call("session_next_rgba", {id, 0});

    auto texture = std::make_unique<SlowSink>();
    // The record's address crosses the call as a 64-bit number; a 0 in its place withdraws the
    // sink.
    call("session_register_pixelbuffer_texture",
         {id, 0, std::uint64_t(reinterpret_cast<std::uintptr_t>(&texture->record))});
    ASSERT_TRUE(sink->waitFor(Json::array({2, 0, false})));
    for (int round = 0; round < 5; ++round) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        // Each round waits for a further write, so the sink is known to be in use when it is
        // withdrawn.
        const int seen = texture->writes;
        while (texture->writes == seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        call("session_register_pixelbuffer_texture", {id, 0, 0});
        // The call may not return during a write, because its caller is free to destroy the sink
        // straight afterwards.
        EXPECT_FALSE(texture->inWrite);
        const int writes = texture->writes;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(texture->writes, writes) << "the core wrote into a withdrawn sink";
        call("session_register_pixelbuffer_texture",
             {id, 0, std::uint64_t(reinterpret_cast<std::uintptr_t>(&texture->record))});
    }
    // Each of the five rounds waited for at least one new write, which makes five the least to
    // expect.
    EXPECT_GE(texture->writes, 5);
    call("session_close", {id});
    const int afterClose = texture->writes;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(texture->writes, afterClose);
    // The sink can be destroyed while still registered, because the close ends the writes just as
    // a withdrawal does.
    texture.reset();
    // Loans made before the texture stay balanced: lent frames and sink writes are separate.
    call("session_next_rgba", {id, 0});
    EXPECT_EQ(loansOf(id).given, loansOf(id).returned);
}

TEST(SimulatedSession, BadRequestsFailAndSecretsAreNotRecorded) {
    // Drops the calls of earlier tests, so the search at the end covers this one.
    testcontrol::clearRecordedCalls();
    EXPECT_CORE_FAILURE((*findStream("session_start"))({"00000000-0000-4000-8000-00000000ffff", "1"},
                                                       std::make_shared<ItemSink>()));
    EXPECT_CORE_FAILURE(call("session_add_sync", addArgs("", "100000001")));
    EXPECT_CORE_FAILURE(call("session_add_sync", addArgs("00000000-0000-4000-8000-000000000041", "")));
    const std::string id = "00000000-0000-4000-8000-000000000042";
    call("session_add_sync", addArgs(id, "100000001"));
    // The peer has no display 1 and the number is no real address, so the request has to fail
    // before anything is written through it.
    EXPECT_CORE_FAILURE(call("session_register_pixelbuffer_texture", {id, 1, 1234}));
    // A size query for a display the peer lacks answers 0, where registering a texture for it
    // fails.
    EXPECT_EQ(call("session_get_rgba_size", {id, 7}), 0u);
    EXPECT_EQ(call("session_add_existed_sync", {"100000001", id, Json::array({0}), false}), "");
    call("session_close", {id});
    // This operation reports trouble as a non-empty text and not as a failure: the same call
    // answered "" while the session was open.
    EXPECT_NE(call("session_add_existed_sync", {"100000001", id, Json::array({0}), false}), "");
    EXPECT_EQ(quorvane_standin_frame_loans("never-added", nullptr, nullptr, nullptr), -1);

    const auto recorded = testcontrol::recordedCalls().dump();
    EXPECT_EQ(recorded.find("secret-pw"), std::string::npos);
    EXPECT_EQ(recorded.find("secret-token"), std::string::npos);
}

TEST(SimulatedSession, AMovedTabShowsOnlyItsDisplays) {
    const std::string id = "00000000-0000-4000-8000-000000000051";
    auto first = startSession(id, "100000002");
    ASSERT_TRUE(first->waitFor(kFrame0));
    // The tab moves: the old stream is dropped with its loan; the new window shows display 1 only.
    auto moved = std::make_shared<ItemSink>();
    (*findStream("session_start_with_displays"))({id, "100000002", Json::array({1, 9})}, moved);
    // The list also names display 9, which the peer lacks; the start succeeds all the same and
    // display 1 is announced.
    ASSERT_TRUE(moved->waitFor(kFrame1));
    call("session_next_rgba", {id, 1});
    // A second frame shows that production goes on in the new window, which also gives display 0
    // time to turn up if it were still produced.
    ASSERT_TRUE(moved->waitFor(kFrame1, 2));
    EXPECT_EQ(moved->countOf(kFrame0), 0u);
    call("session_close", {id});
    EXPECT_EQ(moved->items().back(), Json::array({0, "close"}));
}

// --- what the peer answers ------------------------------------------------------------------------

// Waits until the session sent an event named `name` (the `times`-th of them) and returns it.
Json waitForEvent(const ItemSink& sink, const std::string& name, std::size_t times = 1) {
    // Polls and reads the stream from its beginning each time, so events that came before the call
    // count too. With times = 2 it returns the second such event since the stream started, not the
    // second from now on.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t seen = 0;
        for (const auto& event : eventsOf(sink)) {
            // The counter goes up only when the name matches, since && skips its right side
            // otherwise.
            if (event.value("name", "") == name && ++seen == times) return event;
        }
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "no event " << name;
    return nullptr;
}

// Looks at the stream as it is now without waiting, so 0 can also mean not yet.
std::size_t countOf(const ItemSink& sink, const std::string& name) {
    const auto names = namesOf(eventsOf(sink));
    return std::size_t(std::count(names.begin(), names.end(), name));
}

// A null answer becomes JSON null, so the test sees an empty state and the parser is not given a
// null pointer. The text is freed after the parse, which keeps its own copy.
Json stateOf(const std::string& id) {
    char* text = quorvane_standin_session_state(id.c_str());
    const auto state = Json::parse(text ? text : "null");
    quorvane_standin_free_text(text);
    return state;
}

Json inputsOf(const std::string& id) {
    char* text = quorvane_standin_input_calls(id.c_str());
    const auto inputs = Json::parse(text);
    quorvane_standin_free_text(text);
    return inputs;
}

TEST(SessionBehaviour, InputIsRecordedInOrderAndMovesTheRemotePointer) {
    const std::string id = "00000000-0000-4000-8000-000000000101";
    auto sink = startSession(id, "100000002");
    ASSERT_TRUE(sink->waitFor(kFrame0));
    // The unreadable mouse text is in the list on purpose: it must be recorded in its place like
    // the rest, though it moves nothing.
    const std::vector<std::pair<std::string, Args>> inputs{
        {"session_set_size", {id, 0, 1920, 1080}},
        {"session_send_mouse", {id, R"({"x": "100", "y": "200", "buttons": ""})"}},
        {"session_send_mouse", {id, R"({"type": "down", "buttons": "left", "x": "0", "y": "0"})"}},
        {"session_send_mouse", {id, R"({"type": "move_relative", "x": "5", "y": "-5"})"}},
        {"session_send_mouse", {id, "not json"}},
        {"session_send_pointer", {id, R"({"touch": {"scale": 10}})"}},
        {"session_input_key", {id, "VK_A", true, true, false, true, false, false}},
        {"session_handle_frontend_key_event", {id, "a", 4, 2, true}},
        {"session_handle_frontend_raw_key_event", {id, "a", 65, 30, 0, false}},
        {"session_input_string", {id, "typed"}},
        {"session_input_os_password", {id, "os-secret"}},
        {"session_enter_or_leave", {id, true}},
    };
    for (const auto& [operation, args] : inputs)
        call(operation, args);
    call("main_clip_cursor", {0, 0, 10, 10, true});

    const auto recorded = inputsOf(id);
    // Twelve calls give twelve records. The cursor clipping belongs to no session, so it is
    // missing here and shows up in the full record below.
    ASSERT_EQ(recorded.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(recorded[i]["operation"], inputs[i].first) << i;
    EXPECT_EQ(recorded[1]["args"][1], inputs[1].second[1]);
    EXPECT_EQ(recorded[10]["args"][1], "***"); // the password is masked
    char* all = quorvane_standin_input_calls(nullptr);
    EXPECT_EQ(Json::parse(all).back()["operation"], "main_clip_cursor");
    quorvane_standin_free_text(all);

    // The first move puts the pointer at 100, 200. The press carries 0, 0 but doesn't move it, and
    // the relative move adds 5 and -5, giving 105, 195. No release was sent, so the button is
    // still down.
    EXPECT_EQ(stateOf(id)["pointer"], (Json{{"x", 105}, {"y", 195}, {"pressed", true}}));
    // A move far outside stays on the peer's desktop (two displays side by side).
    call("session_send_mouse", {id, R"({"x": "99999", "y": "-40"})"});
    // The desktop is 1920 + 1280 = 3200 columns wide, so x stops at 3199, and the negative y stops
    // at 0.
    EXPECT_EQ(stateOf(id)["pointer"], (Json{{"x", 1920 + 1280 - 1}, {"y", 0}, {"pressed", true}}));
    call("session_close", {id});
    call("session_send_mouse", {id, R"({"x": "1", "y": "1"})"}); // nobody on the other side: nothing moves
    EXPECT_EQ(stateOf(id)["pointer"]["x"], 1920 + 1280 - 1); // kept while its frame is still lent
}

TEST(SessionBehaviour, DisplayChangesAreAnsweredWithTheNewDisplays) {
    const std::string id = "00000000-0000-4000-8000-000000000102";
    auto sink = startSession(id, "100000002"); // two displays and the product's own virtual displays
    ASSERT_TRUE(sink->waitFor(kFrame0));
    const auto displaysIn = [](const Json& event) {
        return Json::parse(event["displays"].get<std::string>());
    };

    call("session_change_resolution", {id, 0, 1600, 900});
    auto synced = displaysIn(waitForEvent(*sink, "sync_peer_info"));
    EXPECT_EQ(synced[0]["width"], 1600);
    EXPECT_EQ(synced[0]["height"], 900);
    // A width of 0 and a display the peer lacks are both refused.
    EXPECT_CORE_FAILURE(call("session_change_resolution", {id, 0, 0, 900}));
    EXPECT_CORE_FAILURE(call("session_change_resolution", {id, 7, 800, 600}));
    // The next frame of display 0 has the new size.
    call("session_next_rgba", {id, 0});
    const auto frameSize = [&id] { return call("session_get_rgba_size", {id, 0}).get<std::uint64_t>(); };
    // A frame of the old size may still come first, so each one is given back and the loop looks
    // again, for up to 200 * 10 ms = 2 seconds. Size 0 means that nothing is lent at the moment,
    // so there is nothing to return.
    for (int i = 0; i < 200 && frameSize() != 1600u * 900u * 4u; ++i) {
        if (frameSize() != 0) call("session_next_rgba", {id, 0});
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(frameSize(), 1600u * 900u * 4u);

    call("session_toggle_virtual_display", {id, 1, true});
    // The first sync event answered the resolution change, so this is the second. The virtual
    // display joins the two real ones, making three.
    EXPECT_EQ(displaysIn(waitForEvent(*sink, "sync_peer_info", 2)).size(), 3u);
    const auto additions = waitForEvent(*sink, "sync_platform_additions");
    EXPECT_EQ(Json::parse(additions["platform_additions"].get<std::string>())["quorvane_virtual_displays"],
              Json::array({1}));
    // With -1 in place of an index the call removes the virtual displays, here the single one, and
    // two displays remain.
    call("session_toggle_virtual_display", {id, -1, false});
    EXPECT_EQ(displaysIn(waitForEvent(*sink, "sync_peer_info", 3)).size(), 2u);

    call("session_switch_display", {true, id, Json::array({1})});
    const auto switched = waitForEvent(*sink, "switch_display");
    // The numbers in this event are texts, unlike the sizes in the list of displays.
    EXPECT_EQ(switched["display"], "1");
    EXPECT_EQ(switched["width"], "1280");
    call("session_switch_display", {true, id, Json::array({5})}); // no such display: ignored
    EXPECT_EQ(stateOf(id)["shown"], Json::array({1}));

    ASSERT_EQ(quorvane_standin_session_trigger(id.c_str(), "unplug_display"), 0);
    EXPECT_EQ(displaysIn(waitForEvent(*sink, "sync_peer_info", 4)).size(), 1u);
    // The unplugged display was the one being shown, so nothing is left on show, although the peer
    // still has a display.
    EXPECT_EQ(stateOf(id)["shown"], Json::array());

    const std::string other = "00000000-0000-4000-8000-000000000103";
    call("session_add_sync", addArgs(other, "100000001"));
    EXPECT_CORE_FAILURE(call("session_toggle_virtual_display", {other, 1, true})); // no driver there
    call("session_close", {id});
    call("session_close", {other});
}

TEST(SessionBehaviour, ActionsAreAnsweredAsThePeerWould) {
    const std::string id = "00000000-0000-4000-8000-000000000104";
    auto sink = startSession(id, "100000001");
    ASSERT_TRUE(sink->waitFor(kFrame0));

    // Screenshot: the event first, then a real PNG where the user chose to save it.
    call("session_take_screenshot", {id, 0});
    // An empty message stands for success; the later request for the missing display 3 must carry
    // a text.
    EXPECT_EQ(waitForEvent(*sink, "screenshot")["msg"], "");
    const auto file = standinHome() / "shot.png";
    EXPECT_EQ(call("session_handle_screenshot", {id, "0:" + file.string()}), "");
    const auto png = readFile(file);
    // More bytes than the raw pixels (8,294,400) means that the picture is stored without being
    // made smaller. A writer that compresses would break this check.
    ASSERT_GT(png.size(), 1920u * 1080u * 4u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width and height take four bytes each, high byte first: 7 * 256 + 128 = 1920 and 4 * 256 +
    // 56 = 1080. The explicit length is needed because a zero byte would end the literal early.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x07\x80\0\0\x04\x38", 8));     // 1920 x 1080
    EXPECT_NE(call("session_handle_screenshot", {id, "0:" + file.string()}), ""); // taken once, saved once
    call("session_take_screenshot", {id, 3});
    EXPECT_NE(waitForEvent(*sink, "screenshot", 2)["msg"], "");

    call("session_record_screen", {id, true});
    EXPECT_EQ(waitForEvent(*sink, "record_status")["start"], "true");
    EXPECT_TRUE(call("session_get_is_recording", {id}).get<bool>());

    call("session_toggle_privacy_mode", {id, "", true});
    waitForEvent(*sink, "update_privacy_mode");
    EXPECT_TRUE(call("session_get_toggle_option_sync", {id, "privacy-mode"}).get<bool>());
    // The request left the implementation name empty, and the option reads back the one that was
    // filled in.
    EXPECT_EQ(call("session_get_option", {id, "privacy-mode-impl-key"}), "privacy_mode_impl_mag");
    call("session_toggle_option", {id, "block-input"});
    EXPECT_EQ(waitForEvent(*sink, "update_block_input_state")["input_state"], "on");
    // Switching the block off is an option name of its own, not a second toggle of the first.
    call("session_toggle_option", {id, "unblock-input"});
    EXPECT_EQ(waitForEvent(*sink, "update_block_input_state", 2)["input_state"], "off");

    // Voice call: waiting, then started once the peer answers, then closed.
    call("session_request_voice_call", {id});
    waitForEvent(*sink, "on_voice_call_waiting");
    // The peer's answer is held back until the test triggers "advance", so this check doesn't
    // depend on timing.
    EXPECT_EQ(countOf(*sink, "on_voice_call_started"), 0u);
    ASSERT_EQ(quorvane_standin_session_trigger(id.c_str(), "advance"), 0);
    waitForEvent(*sink, "on_voice_call_started");
    call("session_close_voice_call", {id});
    waitForEvent(*sink, "on_voice_call_closed");

    // Chat is answered; its text is not logged.
    ::testing::internal::CaptureStderr();
    call("session_send_chat", {id, "marker-7731; rm -rf ~"});
    quorvane_standin_session_trigger(id.c_str(), "advance");
    // Waiting for the answer before the capture ends means that the log of both sending and
    // answering is searched.
    EXPECT_EQ(waitForEvent(*sink, "chat_client_mode")["text"], "Received: marker-7731; rm -rf ~");
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("marker-7731"), std::string::npos);

    // Elevation: the peer accepts a direct request, refuses a wrong logon.
    call("session_elevate_with_logon", {id, "admin", "not the password"});
    quorvane_standin_session_trigger(id.c_str(), "advance");
    EXPECT_EQ(waitForEvent(*sink, "msgbox")["type"], "elevation-error");
    call("session_elevate_direct", {id});
    quorvane_standin_session_trigger(id.c_str(), "advance");
    EXPECT_EQ(waitForEvent(*sink, "cancel_msgbox")["tag"], "wait-uac");

    ASSERT_EQ(quorvane_standin_session_trigger(id.c_str(), "printer_request"), 0);
    const auto print = waitForEvent(*sink, "printer_request");
    EXPECT_EQ(print["id"], 1);
    // An unknown trigger is refused with -1 and leaves the session usable, as the next steps show.
    EXPECT_EQ(quorvane_standin_session_trigger(id.c_str(), "no such thing"), -1);
    EXPECT_EQ(quorvane_standin_inject_session_event(id.c_str(), R"({"name": "injected"})"), 0);
    waitForEvent(*sink, "injected");

    call("session_send_note", {id, "fixed the printer"});
    EXPECT_EQ(call("session_get_last_audit_note", {id}), "fixed the printer");
    call("session_close", {id});
}

// Whether a frame row is dimmed as under the lock screen: no channel above a quarter.
bool rowIsDimmed(const std::uint8_t* frame, int width, int row) {
    // Rows follow each other without padding, so in a frame 1920 wide row 30 starts at byte 30 *
    // 7680 = 230,400.
    const std::uint8_t* start = frame + std::size_t(row) * std::size_t(width) * 4;
    // The fourth byte of a pixel is skipped because it is no colour and stays high in a dark
    // picture. In whole numbers 255 / 4 is 63, so 63 still counts as dimmed and 64 does not.
    for (int i = 0; i < width * 4; ++i)
        if (i % 4 != 3 && start[i] > 255 / 4) return false;
    return true;
}

// Each control action has an effect on the peer that its frames or its state show.
TEST(SessionBehaviour, ControlActionsShowOnThePeer) {
    const std::string id = "00000000-0000-4000-8000-000000000107";
    auto sink = startSession(id, "100000001");
    ASSERT_TRUE(sink->waitFor(kFrame0));
    // Row 30 is clear of the pointer (top left) and of the typed text (bottom).
    const auto nextFrameDimmed = [&id, &sink] {
        // Counted before the frame is given back. Counted afterwards, the number could already
        // include the new frame, and the wait for yet another would time out because this one
        // stays lent.
        const auto lent = sink->countOf(kFrame0);
        call("session_next_rgba", {id, 0});
        EXPECT_TRUE(sink->waitFor(kFrame0, lent + 1));
        const std::uint8_t* frame = session_get_rgba(id.c_str(), 0);
        // A missing frame reads as not dimmed and is not touched.
        return frame && rowIsDimmed(frame, 1920, 30);
    };
    EXPECT_FALSE(nextFrameDimmed());

    // Ctrl+Alt+Del and lock show the lock screen; only the right OS password lifts it.
    call("session_ctrl_alt_del", {id});
    EXPECT_EQ(stateOf(id)["locked"], true);
    nextFrameDimmed(); // may have been painted before the lock
    EXPECT_TRUE(nextFrameDimmed());
    call("session_input_os_password", {id, "not the password"});
    call("session_input_os_password", {id, ""});
    // Neither the wrong password nor the empty one may lift the lock.
    EXPECT_EQ(stateOf(id)["locked"], true);
    call("session_input_os_password", {id, presetPeerPassword()});
    EXPECT_EQ(stateOf(id)["locked"], false);
    // One frame is passed over again, as it may have been painted while the screen was still
    // locked.
    nextFrameDimmed();
    EXPECT_FALSE(nextFrameDimmed());
    call("session_lock_screen", {id});
    EXPECT_EQ(stateOf(id)["locked"], true);

    // Refresh sends a full frame of a display the session shows, at once; other indexes do nothing.
    call("session_next_rgba", {id, 0});
    // The display that isn't there goes first, so a final count of exactly 1 shows that its
    // request was not counted.
    call("session_refresh", {id, 7});
    call("session_refresh", {id, 0});
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The count may rise a little after the call, so it is polled.
    while (stateOf(id)["refreshes"] != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stateOf(id)["refreshes"], 1);

    call("session_switch_sides", {id});
    EXPECT_EQ(stateOf(id)["switched_sides"], true);

    // The printer answer to a job the peer asked about is acknowledged once; a made-up job is not.
    ASSERT_EQ(quorvane_standin_session_trigger(id.c_str(), "printer_request"), 0);
    const auto job = waitForEvent(*sink, "printer_request");
    // The made-up job is answered before the real one: if it were acknowledged, its toast would
    // come first and the text check below would fail.
    call("session_printer_response", {id, 99, "print-job-99.pdf", ""});
    call("session_printer_response", {id, job["id"], job["path"], "Office"});
    EXPECT_EQ(waitForEvent(*sink, "toast")["text"], "Print job 1 sent to printer Office");
    call("session_printer_response", {id, job["id"], job["path"], "Office"});
    // A missing toast can't be waited for, so the pause gives a wrong second one time to arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(countOf(*sink, "toast"), 1u);

    // Touch and raw keys reach the input record and show as typed keys do: a gesture's updates once.
    for (const char* type : {"pan_update", "pan_update", "pan_end"})
        call("session_send_pointer",
             {id, Json{{"k", "touch"}, {"v", {{"t", type}, {"v", {{"x", 1}, {"y", 2}}}}}}.dump()});
    call("session_send_pointer", {id, "not json"});
    call("session_handle_frontend_raw_key_event", {id, "q", 81, 16, 0, true});
    call("session_handle_frontend_raw_key_event", {id, "q", 81, 16, 0, false});
    call("session_handle_frontend_raw_key_event", {id, "", 112, 59, 0, true});
    // The two pan updates leave one mark and the end another. The press of q shows its character
    // and the release nothing, while the key without a character shows its code 112 in brackets.
    // The unreadable text leaves no mark.
    EXPECT_EQ(stateOf(id)["typed"], "[pan-update][pan-end]q[112]");
    std::size_t recorded = 0;
    for (const auto& input : inputsOf(id))
        recorded += input["operation"] == "session_send_pointer" || input["operation"] == "session_handle_frontend_raw_key_event";
    // Four pointer messages, the unreadable one included, and three raw key events: the record
    // keeps repeats that the typed text folds together.
    EXPECT_EQ(recorded, 7u);
    call("session_close", {id});
}

TEST(SessionBehaviour, SessionCountsAndTheCloseAnswerFollowTheLiveSessions) {
    const std::string a = "00000000-0000-4000-8000-000000000105";
    const std::string b = "00000000-0000-4000-8000-000000000106";
    call("session_add_sync", addArgs(a, "100000004"));
    call("session_add_sync", addArgs(b, "100000004"));
    call("session_add_sync", addArgs("00000000-0000-4000-8000-000000000107", "100000004", false, true));
    // The number selects the kind of connection, so the file transfer to the same peer is not
    // counted here.
    EXPECT_EQ(call("peer_get_sessions_count", {"100000004", 0}), 2u);
    EXPECT_EQ(call("peer_get_sessions_count", {"100000004", 1}), 1u); // file transfer
    // The answer concerns this one session: it is true although another to the same peer stays
    // open, and false once this one is closed.
    EXPECT_TRUE(call("will_session_close_close_session", {a}).get<bool>());
    call("session_close", {a});
    EXPECT_EQ(call("peer_get_sessions_count", {"100000004", 0}), 1u);
    EXPECT_FALSE(call("will_session_close_close_session", {a}).get<bool>());
    call("session_close", {b});
}

// A process that opens sessions for days keeps the record of its recently closed ones only.
TEST(SessionBehaviour, OnlyTheLastClosedSessionsKeepTheirRecord) {
    const auto idOf = [](std::size_t i) {
        char id[40];
        // Twelve hex digits complete an ID of 36 characters, which fits the buffer with its final
        // zero. Starting at 0x900000 keeps these IDs apart from those of the other tests here.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", 0x900000 + i);
        return std::string(id);
    };
    // With eight more sessions than the registry keeps, numbers 0 to 7 are forgotten and 8 is the
    // oldest one left, so the checks below sit on both sides of that border.
    const std::size_t count = SessionRegistry::kClosedKept + 8;
    for (std::size_t i = 0; i < count; ++i) {
        call("session_add_sync", addArgs(idOf(i), "100000004"));
        call("session_close", {idOf(i)});
    }
    // The counts are not wanted, so null pointers go in and the return value alone is checked: -1
    // for a forgotten session, 0 for one still on record.
    EXPECT_EQ(quorvane_standin_frame_loans(idOf(0).c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_FALSE(sessions().peerOf(idOf(7)));
    EXPECT_EQ(quorvane_standin_frame_loans(idOf(8).c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sessions().peerOf(idOf(count - 1)), "100000004");
}

// A fresh home answers the core's own defaults, so the settings page shows a choice and new sessions
// start with it; a stored default wins, and clearing it brings the built-in one back.
TEST(SessionBehaviour, UserDefaultsReadAsTheCoresOwnUntilSetAndNewSessionsFollowThem) {
    const std::vector<std::pair<std::string, std::string>> builtIn{
        {"view_style", "adaptive"}, {"scroll_style", "scrollauto"}, {"image_quality", "balanced"},
        {"codec-preference", "auto"}, {"show_monitors_toolbar", ""}};
    // A key without a built-in choice answers the empty text, as the last pair expects.
    for (const auto& [key, value] : builtIn)
        EXPECT_EQ(call("main_get_user_default_option", {key}), value) << key;

    call("main_set_user_default_option", {"view_style", "original"});
    EXPECT_EQ(call("main_get_user_default_option", {"view_style"}), "original");
    const std::string id = "00000000-0000-4000-8000-000000000109";
    // No other test here uses this peer ID, so they leave it no view style of its own that would
    // hide the default.
    call("session_add_sync", addArgs(id, "100000005"));
    EXPECT_EQ(call("session_get_view_style", {id}), "original");
    call("session_close", {id});

    call("main_set_user_default_option", {"view_style", ""});
    EXPECT_EQ(call("main_get_user_default_option", {"view_style"}), "adaptive");
}

TEST(SessionBehaviour, OptionsReadBackAfterTheSessionAndTheProcess) {
    const std::string id = "00000000-0000-4000-8000-000000000108";
    const std::string peer = "100000003"; // Linux under Wayland
    call("session_add_sync", addArgs(id, peer));
    // Defaults first.
    EXPECT_EQ(call("session_get_view_style", {id}), "adaptive");
    EXPECT_EQ(call("session_get_scroll_style", {id}), "scrollauto");
    // Without a stored keyboard mode the answer is null, which tells "not chosen" from any mode.
    EXPECT_EQ(call("session_get_keyboard_mode", {id}), Json());
    EXPECT_EQ(call("session_get_custom_image_quality", {id}), Json::array({50}));
    EXPECT_FALSE(call("session_is_keyboard_mode_supported", {id, "translate"}).get<bool>());
    // A mode the peer doesn't support is refused when it is set, so it can't end up in the stored
    // options; "map" is accepted further down.
    EXPECT_CORE_FAILURE(call("session_set_keyboard_mode", {id, "translate"}));

    const std::vector<std::pair<std::string, Args>> writes{
        {"session_set_view_style", {id, "custom"}},
        {"session_set_scroll_style", {id, "ScrollEdge"}},
        {"session_set_edge_scroll_edge_thickness", {id, 80}},
        {"session_set_image_quality", {id, "custom"}},
        {"session_set_custom_image_quality", {id, 72}},
        {"session_set_custom_fps", {id, 45}},
        {"session_set_keyboard_mode", {id, "map"}},
        {"session_set_reverse_mouse_wheel", {id, "Y"}},
        {"session_set_trackpad_speed", {id, 250}},
        {"session_set_displays_as_individual_windows", {id, "Y"}},
        {"session_set_use_all_my_displays_for_the_remote_session", {id, "N"}},
        {"session_set_frontend_option", {id, "custom_scale_percent", "150"}},
        {"session_peer_option", {id, "codec-preference", "av1"}},
        {"session_peer_option", {id, "os-password", "os-secret-1"}},
        {"session_toggle_option", {id, "show-quality-monitor"}},
        {"session_toggle_option", {id, "disable-audio"}},
        {"session_toggle_option", {id, "disable-audio"}},
    };
    for (const auto& [operation, args] : writes)
        call(operation, args);
    // The reads are kept as JSON, each an operation with its arguments, so that the same list can
    // run in this process and be passed to the helper as text.
    const Json reads = Json::array({
        Json::array({"session_get_view_style", Json::array({id})}),
        Json::array({"session_get_scroll_style", Json::array({id})}),
        Json::array({"session_get_edge_scroll_edge_thickness", Json::array({id})}),
        Json::array({"session_get_image_quality", Json::array({id})}),
        Json::array({"session_get_custom_image_quality", Json::array({id})}),
        Json::array({"session_get_option", Json::array({id, "custom-fps"})}),
        Json::array({"session_get_keyboard_mode", Json::array({id})}),
        Json::array({"session_get_reverse_mouse_wheel_sync", Json::array({id})}),
        Json::array({"session_get_trackpad_speed", Json::array({id})}),
        Json::array({"session_get_displays_as_individual_windows", Json::array({id})}),
        Json::array({"session_get_use_all_my_displays_for_the_remote_session", Json::array({id})}),
        Json::array({"session_get_frontend_option", Json::array({id, "custom_scale_percent"})}),
        Json::array({"session_get_option", Json::array({id, "codec-preference"})}),
        Json::array({"session_get_option", Json::array({id, "os-password"})}),
        Json::array({"session_get_toggle_option", Json::array({id, "show-quality-monitor"})}),
        Json::array({"session_get_toggle_option_sync", Json::array({id, "disable-audio"})}),
    });
    // Not a plain echo of the writes: the scroll style comes back in lower case, the quality 72 as
    // a list and the frame rate 45 as text. The option "disable-audio" was toggled twice, so it
    // ends at false.
    const Json expected = Json::array({"custom", "scrolledge", 80, "custom", Json::array({72}), "45", "map",
                                       "Y", 250, "Y", "N", "150", "av1", "os-secret-1", true, false});
    const auto readAll = [&reads] {
        Json answers = Json::array();
        for (const auto& step : reads)
            answers.push_back(call(step[0].get<std::string>(), Args(step[1].begin(), step[1].end())));
        return answers;
    };
    EXPECT_EQ(readAll(), expected);

    // A later session to the same peer reads them back.
    call("session_close", {id});
    // The same ID can be added again once its session has been closed.
    call("session_add_sync", addArgs(id, peer));
    EXPECT_EQ(readAll(), expected);
    call("session_close", {id});

    // So does another process on the same home; the OS password is sealed on disk.
    Json inHelper = Json::array({Json::array({"session_add_sync", Json(addArgs(id, peer))})});
    // The helper starts without sessions, so its list adds one before the first read.
    for (const auto& step : reads)
        inHelper.push_back(step);
    // The process ID in the name keeps test runs at the same time from writing to one file.
    const auto output =
        std::filesystem::temp_directory_path() / ("standin-helper-" + std::to_string(::getpid()) + ".json");
    // Single quotes make the shell leave the JSON's double quotes alone. This holds only while no
    // argument in the list contains a single quote.
    const std::string command =
        std::string(STANDIN_HELPER_PATH) + " calls '" + inHelper.dump() + "' > " + output.string();
    // If the helper failed, its output would not be worth parsing, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto answers = Json::parse(readFile(output));
    std::filesystem::remove(output);
    answers.erase(answers.begin()); // session_add_sync's ""
    EXPECT_EQ(answers, expected);
    // The password was just read back in clear, so its absence from the files shows that it isn't
    // stored that way.
    EXPECT_EQ(allHomeFiles().find("os-secret-1"), std::string::npos);
}

} // namespace
