// Test-only entries, never called by the application: they make chosen operations answer a given
// payload or a raw message, and read what the stand-in received and what it handed out.
#include "json_document.h"
#include "operation_registry.h"
#include "wire_runtime.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

using standin::Json;

std::mutex argumentsMutex;
std::map<std::string, Json, std::less<>> lastArguments;

void record(const std::string& operation, const standin::Args& args) {
    std::lock_guard lock(argumentsMutex);
    lastArguments[operation] = Json(args);
}

// {"$bytes": [1, 2]} stands for a byte array, which JSON text cannot carry.
Json withBytes(const Json& value) {
    if (value.is_object() && value.contains("$bytes"))
        return Json::binary(value["$bytes"].get<std::vector<std::uint8_t>>());
    if (!value.is_array()) return value;
    auto converted = Json::array();
    for (const auto& item : value)
        converted.push_back(withBytes(item));
    return converted;
}

// Text that is not JSON, or nests too deeply, stands for null.
Json parse(const char* text) {
    Json value = standin::parseBoundedJson(text ? text : "null");
    return value.is_discarded() ? Json() : withBytes(value);
}

// The stand-in's own handlers of the operations a test replaced, kept for a restore.
struct OwnHandlers {
    standin::FoundCall call;
    standin::FoundStream stream;
};
std::mutex ownMutex;
std::map<std::string, OwnHandlers, std::less<>> ownHandlers;

// Fills the registry's own services first, so that a test's handler is the one that stays; keeps
// the operation's own handlers the first time a test replaces them.
void prepareRegistry(const std::string& operation) {
    standin::findCall("");
    std::lock_guard lock(ownMutex);
    if (!ownHandlers.count(operation))
        ownHandlers[operation] = {standin::findCall(operation), standin::findStream(operation)};
}

} // namespace

extern "C" {

// `operation` answers `payload` (JSON text) and records its arguments. As a stream, each element
// of the payload array is one item, then the stream ends.
QUORVANE_API void quorvane_standin_test_answer(const char* operation, const char* payload) {
    const std::string name = operation;
    prepareRegistry(name);
    const Json answer = parse(payload);
    standin::registerCall(name, [name, answer](const standin::Args& args) {
        record(name, args);
        return answer;
    });
    standin::registerStream(
        name, [name, answer](const standin::Args& args, std::shared_ptr<standin::StreamSink> sink) {
            record(name, args);
            for (const auto& item : answer)
                sink->add(item);
            sink->close();
        });
}

// `operation` answers exactly the messages of the JSON array `messages`: a call sends the first
// (none at all for an empty array: the call never completes), a sync call sends it as its result
// array, a stream sends all of them and nothing else.
QUORVANE_API void quorvane_standin_test_script(const char* operation, const char* messages) {
    const std::string name = operation;
    prepareRegistry(name);
    const Json script = parse(messages);
    standin::registerCall(name, [name, script](const standin::Args& args) -> Json {
        record(name, args);
        if (script.empty()) throw standin::wire::RawReply{};
        throw standin::wire::RawReply{script[0]};
    });
    standin::registerStream(
        name, [name, script](const standin::Args& args, std::shared_ptr<standin::StreamSink> sink) {
            record(name, args);
            auto* port = static_cast<standin::wire::PortSink*>(sink.get());
            for (const auto& message : script)
                port->postRaw(message);
            port->abandon();
        });
}

// `operation` answers as the stand-in itself does again, after a test answer or script.
QUORVANE_API void quorvane_standin_test_restore(const char* operation) {
    std::lock_guard lock(ownMutex);
    const auto it = ownHandlers.find(std::string_view(operation));
    if (it == ownHandlers.end()) return;
    const std::string name = operation;
    if (it->second.call)
        standin::registerCall(name, *it->second.call);
    else
        standin::registerCall(name, [name](const standin::Args&) -> Json {
            throw standin::CoreFailure("NOT_IMPLEMENTED", name + " is not implemented");
        });
    if (it->second.stream) standin::registerStream(name, *it->second.stream);
    ownHandlers.erase(it);
}

// The arguments of the last call of `operation` as JSON text (free with
// quorvane_standin_test_free_text), or null when it was not called.
QUORVANE_API char* quorvane_standin_test_last_arguments(const char* operation) {
    std::lock_guard lock(argumentsMutex);
    const auto it = lastArguments.find(std::string_view(operation));
    if (it == lastArguments.end()) return nullptr;
    const auto text = it->second.dump();
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

QUORVANE_API void quorvane_standin_test_free_text(char* text) {
    delete[] text;
}

// Records the stand-in handed out and did not get back, and gives-back of records it did not hand out.
QUORVANE_API void quorvane_standin_test_record_stats(std::int64_t* live, std::int64_t* badFrees) {
    const auto stats = standin::wire::recordStats();
    if (live) *live = stats.live;
    if (badFrees) *badFrees = stats.badFrees;
}

} // extern "C"
