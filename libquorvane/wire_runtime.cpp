/*
 * Carries calls between the application and the registered handlers: arguments come in as heap
 * records, answers leave as message trees built from Json. A take function claims a record, copies
 * it and frees it, so each can be taken once. runSync() answers on the calling thread and hands
 * back a tracked message that the application must free; runAsync() and runStream() queue the work
 * on pools and post to a port. Async replies and stream items normally open with 0 for a value and
 * 1 for a failure, and 2 ends a stream. Posting needs a function stored through
 * store_app_post_cobject() first.
 */
#include "wire_runtime.h"

#include "input_call_order.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace standin::wire {
namespace {

// --- records handed to the application -------------------------------------------------------

struct Records {
    std::mutex mutex;
    // Addresses handed out and not yet taken or freed; claim() and free_WireSyncReturn() let no
    // other address be read or deleted.
    std::unordered_set<const void*> live;
    // Counts attempts to take or free something that is not live, such as a second free of one
    // result.
    std::int64_t badFrees = 0;
};

Records& records() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new Records;
    return *instance;
}

void track(const void* record) {
    auto& all = records();
    std::lock_guard lock(all.mutex);
    all.live.insert(record);
}

// True when the record was live; it is no longer.
bool untrack(const void* record) {
    auto& all = records();
    std::lock_guard lock(all.mutex);
    if (all.live.erase(record)) return true;
    ++all.badFrees;
    return false;
}

std::int32_t lengthOf(std::int32_t requested) {
    return requested < 0 ? 0 : requested;
}

wire_uint_8_list* newUint8List(std::int32_t length) {
    // Zeroed, so bytes the application leaves unset read as 0. Length 0 gets a null ptr, which
    // delete[] accepts.
    auto* list = new wire_uint_8_list{length > 0 ? new std::uint8_t[size_t(length)]() : nullptr, length};
    track(list);
    return list;
}

void freeUint8List(wire_uint_8_list* list) {
    delete[] list->ptr;
    delete list;
}

// --- message objects --------------------------------------------------------------------------

void freeMessage(QvMessage* message) {
    // Null is accepted, as an array slot may be empty: runSync() swaps a payload out of its array
    // and leaves null there.
    if (!message) return;
    switch (message->type) {
    case QvMessage_String:
        delete[] message->value.as_string.values;
        break;
    case QvMessage_Array:
        for (intptr_t i = 0; i < message->value.as_array.length; ++i)
            freeMessage(message->value.as_array.values[i]);
        delete[] message->value.as_array.values;
        break;
    case QvMessage_TypedUint8:
        delete[] message->value.as_typed_uint8.values;
        break;
    case QvMessage_TypedInt32:
        delete[] message->value.as_typed_int32.values;
        break;
    default:
        break;
    }
    delete message;
}

using MessagePtr = std::unique_ptr<QvMessage, decltype(&freeMessage)>;

MessagePtr newMessage(QvMessageType type) {
    return {new QvMessage{type, {}}, &freeMessage};
}

// Builds the tree a value needs, copying its text and bytes, so the message does not depend on the
// Json afterwards. MessagePtr frees a half-built tree when a nested value throws. `form` applies
// to the outermost value alone.
MessagePtr toMessage(const Json& value, ResultForm form = ResultForm::Plain) {
    switch (value.type()) {
    case Json::value_t::null:
        return newMessage(QvMessage_Null);
    case Json::value_t::boolean: {
        auto message = newMessage(QvMessage_Bool);
        message->value.as_bool = value.get<bool>();
        return message;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        const auto number =
            value.is_number_unsigned() ? std::int64_t(value.get<std::uint64_t>()) : value.get<std::int64_t>();
        // The smaller type wins where it fits: 2147483647 goes out as Int32, 2147483648 as Int64.
        if (number >= INT32_MIN && number <= INT32_MAX) {
            auto message = newMessage(QvMessage_Int32);
            message->value.as_int32 = std::int32_t(number);
            return message;
        }
        auto message = newMessage(QvMessage_Int64);
        message->value.as_int64 = number;
        return message;
    }
    case Json::value_t::number_float: {
        auto message = newMessage(QvMessage_Double);
        message->value.as_double = value.get<double>();
        return message;
    }
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        auto message = newMessage(QvMessage_String);
        message->value.as_string.values = new char[text.size() + 1];
        std::memcpy(message->value.as_string.values, text.c_str(), text.size() + 1);
        message->value.as_string.length = intptr_t(text.size());
        return message;
    }
    case Json::value_t::binary: {
        const auto& bytes = value.get_binary();
        auto message = newMessage(QvMessage_TypedUint8);
        message->value.as_typed_uint8.values = new std::uint8_t[bytes.size() + 1];
        std::memcpy(message->value.as_typed_uint8.values, bytes.data(), bytes.size());
        message->value.as_typed_uint8.length = intptr_t(bytes.size());
        return message;
    }
    case Json::value_t::array: {
        if (form == ResultForm::Int32List) {
            auto message = newMessage(QvMessage_TypedInt32);
            message->value.as_typed_int32.values = new std::int32_t[value.size() + 1];
            message->value.as_typed_int32.length = intptr_t(value.size());
            for (size_t i = 0; i < value.size(); ++i)
                message->value.as_typed_int32.values[i] = value[i].get<std::int32_t>();
            return message;
        }
        auto message = newMessage(QvMessage_Array);
        message->value.as_array.values = new QvMessage*[value.size() + 1]();
        for (size_t i = 0; i < value.size(); ++i) {
            message->value.as_array.values[i] = toMessage(value[i]).release();
            message->value.as_array.length = intptr_t(i + 1); // freeable at every step
        }
        return message;
    }
    default:
        break;
    }
    throw std::invalid_argument("a payload in wire form holds no objects: " + value.dump());
}

// --- answers ----------------------------------------------------------------------------------

std::atomic<QvPostCObjectFn> postFunction{nullptr};
std::atomic<QvPortBacklogFn> backlogFunction{nullptr};

Json failureMessage(const std::string& code, const std::string& message, const Json& details = nullptr) {
    return Json::array({1, code, message, details});
}

Json notImplemented(std::string_view operation) {
    return failureMessage("NOT_IMPLEMENTED",
                          "The operation " + std::string(operation) + " is not implemented");
}

// The reply of a call: [0, payload] or [1, code, message, details], or a test's raw message.
struct Reply {
    Json message;
    bool raw = false;
};

// Turns the outcome of a handler into a reply, so CoreFailure and standard exceptions do not reach
// the caller. nullopt comes only from a RawReply without a message and means that no answer is to
// be sent.
std::optional<Reply> answer(std::string_view operation, const Args& args) {
    const auto handler = findCall(operation);
    if (!handler) return Reply{notImplemented(operation)};
    try {
        return Reply{Json::array({0, (*handler)(args)})};
    } catch (const RawReply& raw) {
        if (!raw.message) return std::nullopt;
        return Reply{*raw.message, true};
    } catch (const CoreFailure& failure) {
        return Reply{failureMessage(failure.code, failure.message, failure.details)};
    } catch (const std::exception& failure) {
        return Reply{failureMessage("INTERNAL", failure.what())};
    }
}

// Builds the message of a reply; a payload with no wire form becomes a failure instead.
MessagePtr replyMessage(const Json& reply, ResultForm form) {
    try {
        // toMessage() drops the form below the outermost value, so [0, [5, 6]] is put together by
        // hand here: an Int32 0 and a typed list of 5 and 6. Everything else, failures included,
        // goes the plain way.
        if (form == ResultForm::Int32List && reply.size() == 2 && reply[0] == 0 && reply[1].is_array()) {
            auto message = newMessage(QvMessage_Array);
            message->value.as_array.values = new QvMessage*[2]();
            message->value.as_array.values[0] = toMessage(0).release();
            // Raised as the slots fill, so freeMessage() finds only owned messages if the next
            // conversion throws.
            message->value.as_array.length = 1;
            message->value.as_array.values[1] = toMessage(reply[1], form).release();
            message->value.as_array.length = 2;
            return message;
        }
        return toMessage(reply);
    } catch (const std::exception& failure) {
        return toMessage(failureMessage("INTERNAL", failure.what()));
    }
}

// The message stays the caller's: callers keep ownership and free what they allocated after the
// post. False when no function is stored or the stored one refuses the message.
bool postMessage(std::int64_t port, QvMessage* message) {
    const auto post = postFunction.load();
    return post && post(port, message);
}

// --- workers ----------------------------------------------------------------------------------

// Async calls and stream starts run here, as a real core answers on threads of its own. Threads
// start as jobs find none idle, up to the limit: threads started ahead cost processor time at the
// program's start that its first calls do not need, and a call that blocks (a slow server) still
// leaves others to answer the rest.
class WorkerPool {
public:
    explicit WorkerPool(int threads) : _limit(std::size_t(threads)) {}
    // Stops without losing work: a woken thread leaves only when the queue is empty, so jobs
    // already submitted still run before join() returns.
    ~WorkerPool() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        for (auto& thread : _threads)
            thread.join();
    }
    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(job));
            // A woken thread counts as idle until it has the lock again, so the queue is compared
            // with _idle instead of asking whether _idle is 0: with one idle thread and two queued
            // jobs a second thread starts.
            if (_jobs.size() > _idle && _threads.size() < _limit) {
                try {
                    _threads.emplace_back([this] { work(); });
                    return;
                } catch (const std::system_error&) {
                    // Out of threads: the ones there are take the job in turn; with none, nobody would.
                    if (_threads.empty()) {
                        _jobs.pop_back();
                        throw;
                    }
                }
            }
        }
        _wake.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(_mutex);
                ++_idle;
                _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
                --_idle;
                if (_jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // Runs outside the lock, so other threads can take jobs meanwhile. An exception that
            // leaves a job ends the process.
            job();
        }
    }
    const std::size_t _limit;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::size_t _idle = 0; // threads waiting for a job
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

// Four threads, so up to four slow calls can block before the next one waits. Destroyed at exit,
// which joins the threads.
WorkerPool& workers() {
    static WorkerPool instance(4);
    return instance;
}

// Calls whose order matters run one after another here: typed terminal input must reach the shell
// as it was typed, and two calls on the pool could overtake each other.
WorkerPool& orderedWorkers() {
    static WorkerPool instance(1);
    return instance;
}

bool keepsOrder(std::string_view operation) {
    // Typed text must reach the peer in the order it was typed.
    return operation == "session_send_terminal_input" || operation == "session_handle_frontend_key_event" ||
           operation == "session_input_key" || operation == "session_input_string";
}

// Gives the record to the caller, who must free it. Null, foreign and already taken records give
// nullptr; all but null are counted as bad.
template <typename Record> Record* claim(Record* record) {
    return record && untrack(record) ? record : nullptr;
}

} // namespace

// --- arguments --------------------------------------------------------------------------------

Json takeText(wire_uint_8_list* list) {
    list = claim(list);
    if (!list) return "";
    std::string text(reinterpret_cast<const char*>(list->ptr), size_t(list->len));
    freeUint8List(list);
    return text;
}

// Null stays null here, where takeText() would make it an empty text; this keeps "not given" apart
// from "empty".
Json takeOptionalText(wire_uint_8_list* list) {
    return list ? takeText(list) : Json(nullptr);
}

Json takeSessionId(wire_uint_8_list* list) {
    // Sixteen bytes become UUID text in groups of 8-4-4-4-12 digits, with dashes before bytes 4,
    // 6, 8 and 10. Any other length gives an empty text, and the record is freed all the same.
    list = claim(list);
    if (!list) return "";
    std::string text;
    if (list->len == 16) {
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
            text += digits[list->ptr[i] >> 4];
            text += digits[list->ptr[i] & 15];
        }
    }
    freeUint8List(list);
    return text;
}

Json takeTextList(wire_StringList* list) {
    list = claim(list);
    auto texts = Json::array();
    if (!list) return texts;
    // Each element is a record of its own, claimed and freed by takeText(); a null slot gives an
    // empty text. Only the pointer array and the list itself are left to free.
    for (std::int32_t i = 0; i < list->len; ++i)
        texts.push_back(takeText(list->ptr[i]));
    delete[] list->ptr;
    delete list;
    return texts;
}

Json takeInt32List(wire_int_32_list* list) {
    list = claim(list);
    auto values = Json::array();
    if (!list) return values;
    for (std::int32_t i = 0; i < list->len; ++i)
        values.push_back(list->ptr[i]);
    delete[] list->ptr;
    delete list;
    return values;
}

// --- calls --------------------------------------------------------------------------------------

void runAsync(std::string_view operation, std::int64_t port, Args args, ResultForm form) {
    // Noted on the calling thread, before queueing, while the calls are still in the application's
    // order.
    testcontrol::noteInputOrder(operation, args);
    (keepsOrder(operation) ? orderedWorkers() : workers())
        .submit([name = std::string(operation), port, args = std::move(args), form] {
            // Without a reply nothing is posted, and the port hears nothing of this call. A raw
            // reply ignores the form.
            if (const auto reply = answer(name, args))
                postMessage(port, replyMessage(reply->message, reply->raw ? ResultForm::Plain : form).get());
        });
}

WireSyncReturn runSync(std::string_view operation, Args args, ResultForm form) {
    testcontrol::noteInputOrder(operation, args);
    // A sync result is [payload, success]; a failure carries the core's text as its payload.
    const auto answered = answer(operation, args).value_or(Reply{Json::array({"no reply", false}), true});
    const Json& reply = answered.message;
    MessagePtr result{nullptr, &freeMessage};
    if (answered.raw) {
        result = replyMessage(reply, ResultForm::Plain); // a test's result array, sent as it is
    } else if (reply[0] == 0) {
        // A success arrives as [0, payload] and a failed conversion as [1, code, message,
        // details], so a length of 2 tells them apart below.
        const auto message = replyMessage(reply, form);
        if (message->type == QvMessage_Array && message->value.as_array.length == 2) {
            result = newMessage(QvMessage_Array);
            result->value.as_array.values = new QvMessage*[2]();
            // Moves the payload over without copying it; the old array keeps a null, which
            // freeMessage() accepts.
            std::swap(result->value.as_array.values[0], message->value.as_array.values[1]);
            result->value.as_array.values[1] = toMessage(true).release();
            result->value.as_array.length = 2;
        } else { // the payload had no wire form: replyMessage made a failure of it
            result = toMessage(Json::array({"payload has no wire form", false}));
        }
    } else { // [1, code, message, details]: the core's text travels alone
        // [1, "not_found", "No such peer", null] becomes ["No such peer", false]; code and details
        // are dropped.
        result = toMessage(Json::array({reply[2], false}));
    }
    track(result.get());
    return result.release();
}

void runStream(std::string_view operation, std::int64_t port, Args args) {
    workers().submit([name = std::string(operation), port, args = std::move(args)] {
        // Shared, so a handler can keep the sink and go on sending after it returns; when the last
        // owner lets go, the destructor ends the stream.
        auto sink = std::make_shared<PortSink>(port);
        const auto handler = findStream(name);
        if (!handler) {
            const auto failure = notImplemented(name);
            sink->fail(CoreFailure(failure[1], failure[2]));
            return;
        }
        try {
            (*handler)(args, sink);
        } catch (const CoreFailure& failure) {
            sink->fail(failure);
        } catch (const std::exception& failure) {
            sink->fail(CoreFailure("INTERNAL", failure.what()));
        }
    });
}

bool post(std::int64_t port, const Json& message) {
    return postMessage(port, toMessage(message).get());
}

// --- streams ------------------------------------------------------------------------------------

PortSink::~PortSink() {
    // Sends the end mark unless the stream is already closed, so a handler need not call close()
    // itself.
    close();
}

bool PortSink::send(const Json& message, bool last) {
    // Held across the post, so messages from several threads go out one at a time and none follows
    // the end.
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    bool delivered = false;
    try {
        delivered = postMessage(_port, toMessage(message).get());
    } catch (const std::exception& failure) {
        // An item with no wire form ends the stream with a failure instead.
        postMessage(_port, toMessage(failureMessage("INTERNAL", failure.what())).get());
        last = true;
    }
    if (!delivered || last) _closed = true; // nobody listens any more, or the stream ended
    // False after the last message too: it tells the caller whether more can be sent.
    return delivered && !last;
}

bool PortSink::add(const Json& item) {
    if (item.is_string()) return addText(item.get_ref<const std::string&>());
    return send(Json::array({0, item}), false);
}

bool PortSink::addText(std::string_view text) {
    // The application copies what it is posted before the post returns, so the message can point
    // into the text instead of holding a copy.
    QvMessage kind{QvMessage_Int32, {}};
    kind.value.as_int32 = 0;
    QvMessage payload{QvMessage_String, {}};
    payload.value.as_string = {intptr_t(text.size()), const_cast<char*>(text.data())};
    // These messages live on the stack and borrow the text, so they must not reach freeMessage(),
    // and the post has to finish before this returns.
    QvMessage* items[] = {&kind, &payload};
    QvMessage item{QvMessage_Array, {}};
    item.value.as_array = {2, items};
    std::lock_guard lock(_mutex);
    if (_closed) return false;
    if (!postMessage(_port, &item)) _closed = true; // nobody listens any more
    return !_closed;
}

void PortSink::fail(const CoreFailure& failure) {
    send(failureMessage(failure.code, failure.message, failure.details), true);
}

void PortSink::close() {
    // After fail() or an earlier close() this sends nothing, as send() stops at _closed.
    send(Json::array({2}), true);
}

std::int64_t PortSink::backlog() const {
    const auto backlog = backlogFunction.load();
    return backlog ? std::max<std::int64_t>(backlog(_port), 0) : 0;
}

bool PortSink::isClosed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

void PortSink::postRaw(const Json& message) {
    send(message, false);
}

void PortSink::abandon() {
    std::lock_guard lock(_mutex);
    // Ends the stream without a word to the port; the destructor's close() then sends nothing
    // either.
    _closed = true;
}

RecordStats recordStats() {
    auto& all = records();
    std::lock_guard lock(all.mutex);
    return {std::int64_t(all.live.size()), all.badFrees};
}

} // namespace standin::wire

// --- the support entries --------------------------------------------------------------------------

using namespace standin::wire;

extern "C" {

QUORVANE_API wire_uint_8_list* new_uint_8_list_0(std::int32_t len) {
    return newUint8List(lengthOf(len));
}

QUORVANE_API wire_StringList* new_StringList_0(std::int32_t len) {
    len = lengthOf(len);
    // The slots start as null, so a list the application filled only in part can still be taken.
    auto* list = new wire_StringList{len > 0 ? new wire_uint_8_list*[size_t(len)]() : nullptr, len};
    track(list);
    return list;
}

QUORVANE_API wire_int_32_list* new_int_32_list_0(std::int32_t len) {
    len = lengthOf(len);
    auto* list = new wire_int_32_list{len > 0 ? new std::int32_t[size_t(len)]() : nullptr, len};
    track(list);
    return list;
}

QUORVANE_API void free_WireSyncReturn(WireSyncReturn result) {
    // A second free of the same result is counted and otherwise ignored. The check comes first,
    // since freeMessage() reads the message.
    if (result && untrack(result)) freeMessage(result);
}

QUORVANE_API void store_app_post_cobject(QvPostCObjectFn post) {
    // Until a function is stored, posts return false: async replies are lost and a sink closes at
    // its first message.
    postFunction.store(post);
}

QUORVANE_API void store_app_port_backlog(QvPortBacklogFn backlog) {
    backlogFunction.store(backlog);
}

} // extern "C"
