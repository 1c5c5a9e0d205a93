/*
 * Keeps a process-wide list of event streams tagged with an application type, and fans an event's
 * text out to the entries whose tag passes a test. The public senders differ in the test they hand
 * to send, which collects matching sinks under the lock and delivers after releasing it. Closed
 * sinks are dropped lazily, when a stream is added or an event is sent.
 */
#include "global_streams.h"

#include "service_support.h"
#include "standin_log.h"

#include <algorithm>

namespace standin {

void GlobalStreams::add(std::string appType, std::shared_ptr<StreamSink> sink) {
    std::lock_guard lock(_mutex);
    std::erase_if(_entries, [](const Entry& entry) { return entry.sink->isClosed(); });
    _entries.push_back({std::move(appType), std::move(sink)});
}

namespace {

// Compact text on one line; invalid UTF-8 is replaced, where the default handler would throw.
std::string textOf(const Json& event) {
    return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

template <typename Match> std::size_t GlobalStreams::send(std::string_view text, Match match) {
    std::vector<std::shared_ptr<StreamSink>> targets;
    {
        std::lock_guard lock(_mutex);
        std::erase_if(_entries, [](const Entry& entry) { return entry.sink->isClosed(); });
        for (const auto& entry : _entries) {
            if (match(entry.appType)) targets.push_back(entry.sink);
        }
    }
    // Delivered outside the lock: a sink may call back into the stand-in.
    std::size_t delivered = 0;
    // The copied pointers keep these sinks alive even if closeAll empties the list meanwhile. One
    // that closed since the check counts only if addText still returns true.
    for (const auto& sink : targets)
        delivered += sink->addText(text) ? 1 : 0;
    return delivered;
}

std::size_t GlobalStreams::sendTo(std::string_view appType, const Json& event) {
    return sendTextTo(appType, textOf(event));
}

std::size_t GlobalStreams::sendToAllBut(std::string_view appType, const Json& event) {
    return send(textOf(event), [appType](const std::string& type) { return type != appType; });
}

std::size_t GlobalStreams::sendTextTo(std::string_view appType, std::string_view text) {
    return send(text, [appType](const std::string& type) { return type == appType; });
}

std::size_t GlobalStreams::openCount() {
    std::lock_guard lock(_mutex);
    // Closed entries may still be listed, so the list's size would count too many.
    return static_cast<std::size_t>(std::count_if(
        _entries.begin(), _entries.end(), [](const Entry& entry) { return !entry.sink->isClosed(); }));
}

void GlobalStreams::closeAll() {
    std::vector<Entry> closing;
    {
        std::lock_guard lock(_mutex);
        // Empties the list in one step, so close runs without the lock and may call back into this
        // object.
        closing.swap(_entries);
    }
    for (const auto& entry : closing)
        entry.sink->close();
}

GlobalStreams& globalStreams() {
    // Never destroyed: the core's threads may still use it while the process exits.
    static auto* instance = new GlobalStreams;
    return *instance;
}

void registerGlobalStreamOperations() {
    serveStream("start_global_event_stream", [](const Args& args, std::shared_ptr<StreamSink> sink) {
        const std::string appType = argText(args, 0);
        log("global event stream started for " + appType);
        globalStreams().add(appType, std::move(sink));
    });
}

} // namespace standin
