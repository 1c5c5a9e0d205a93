#pragma once

// The global event streams of this process's windows, each registered under the exact
// application-type text its window gave ("main", "cm", "remote,3", "file transfer", ...).
// Events are JSON objects sent as their text.

#include "operation_registry.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class GlobalStreams {
public:
    void add(std::string appType, std::shared_ptr<StreamSink> sink);
    // Each returns how many open streams took the event.
    std::size_t sendTo(std::string_view appType, const Json& event);
    std::size_t sendToAllBut(std::string_view appType, const Json& event);
    // The event's text as it is: the window reads it, as it reads the core's own.
    std::size_t sendTextTo(std::string_view appType, std::string_view text);
    std::size_t openCount();
    // Ends every stream, as a core that stops (test control).
    void closeAll();

private:
    template <typename Match> std::size_t send(std::string_view text, Match match);

    struct Entry {
        std::string appType;
        std::shared_ptr<StreamSink> sink;
    };
    std::mutex _mutex;
    std::vector<Entry> _entries;
};

GlobalStreams& globalStreams();

// Registers start_global_event_stream.
void registerGlobalStreamOperations();

} // namespace standin
