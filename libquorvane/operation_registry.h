#pragma once

// The stand-in core's operations, by name. The generated wire exports decode their arguments into
// Args (in wire order) and look the operation up here; service files register what they answer.
// An operation with nothing registered answers a core failure "NOT_IMPLEMENTED".
//
// Argument values by word: text, session id (its UUID text form) -> string; optional text ->
// string or null; bool -> boolean; int32/uint32/uint64/usize -> integer; list of text -> array of
// strings; list of int32 -> array of integers.
//
// A handler returns its payload ALREADY IN WIRE FORM, by the operation's result word: null, bool,
// integers, doubles, strings and arrays of them; bytes as Json::binary (a typed byte array). No
// objects: JSON documents travel as text (dump them). The "optional list of int32" result is sent
// as a typed int32 array. "nothing" ignores the returned value. Examples: a cursor shape is
// [hotx, hoty, w, h, binary]; an EventToUI stream item is [0, "event json"], [1, display],
// [2, display, isGpu] or [3, id, hotx, hoty, w, h, binary]; a stream of text adds strings.
// Throwing CoreFailure answers a failure with its code, message and details; any other exception
// answers the code "INTERNAL" with its text.
//
// Sync handlers run on the caller's thread, async handlers and stream starts on the stand-in's
// worker threads; a stream handler returns promptly and keeps the sink for later items. Register
// handlers from registerOperations(); registration is thread-safe, also while calls run.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

using Json = nlohmann::ordered_json;
using Args = std::vector<Json>;

// A failure the core reports to the caller: code, message and details travel to the application.
struct CoreFailure : std::runtime_error {
    CoreFailure(std::string code, std::string message, Json details = nullptr)
        : std::runtime_error(message), code(std::move(code)), message(std::move(message)),
          details(std::move(details)) {}
    std::string code;
    std::string message;
    Json details;
};

// The open end of a stream call. Thread-safe; after close() or when the application stopped
// listening every call is a no-op.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual bool add(const Json& item) = 0; // false once the stream is closed
    // A text item; sinks that can send it without making a Json of it first do so.
    virtual bool addText(std::string_view text) { return add(Json(std::string(text))); }
    virtual void fail(const CoreFailure& failure) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
    // Bytes sent that the application has not handled yet (0 when it does not say).
    virtual std::int64_t backlog() const { return 0; }
};

// Sync calls run on the caller's thread; async calls on a worker thread of the stand-in.
using CallHandler = std::function<Json(const Args& args)>;
using StreamHandler = std::function<void(const Args& args, std::shared_ptr<StreamSink> sink)>;

void registerCall(std::string_view operation, CallHandler handler);
void registerStream(std::string_view operation, StreamHandler handler);

// nullptr when nothing is registered under the name (the export then answers "not implemented").
// The handler stays alive while the caller holds it, even if it is registered again meanwhile.
using FoundCall = std::shared_ptr<const CallHandler>;
using FoundStream = std::shared_ptr<const StreamHandler>;
FoundCall findCall(std::string_view operation);
FoundStream findStream(std::string_view operation);

// Registers every service's operations; called once, before the first lookup.
void registerOperations();
// Every handler as registerOperations() left it: what a test put in place goes (test control).
void resetOperations();

} // namespace standin
