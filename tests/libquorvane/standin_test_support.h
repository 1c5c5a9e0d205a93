/*
 * Lets tests run the registered operation handlers in-process and inspect both their answers and
 * what their streams emit. Lookup goes through the registry, and a missing handler stops the test
 * with an exception. A stream's items land in a sink shared by the handler and the test, under a
 * mutex, so they can be read while the stream is still open. File helpers write inputs under the
 * home directory and gather what was stored there.
 */
#pragma once

// Calls the stand-in's registered handlers directly, as the wire exports do, and records what a
// stream hands out.

#include "operation_registry.h"
#include "service_support.h"
#include "standin_home.h"
#include "test_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace standin::testing {

inline Json call(std::string_view operation, Args args = {}) {
    const auto handler = findCall(operation);
    // A logic_error, not a CoreFailure, so EXPECT_CORE_FAILURE can't pass merely because an
    // operation name is misspelled.
    if (!handler) throw std::logic_error("no handler for " + std::string(operation));
    return (*handler)(args);
}

class RecordingSink : public StreamSink {
public:
    bool add(const Json& item) override {
        std::lock_guard lock(_mutex);
        // After close, items are dropped and the caller gets false; items recorded earlier stay
        // readable.
        if (_closed) return false;
        _items.push_back(item);
        return true;
    }
    // The failure's details are discarded, so a failed stream looks the same as one closed
    // normally.
    void fail(const CoreFailure&) override { close(); }
    void close() override {
        std::lock_guard lock(_mutex);
        _closed = true;
    }
    bool isClosed() const override {
        std::lock_guard lock(_mutex);
        return _closed;
    }
    // Every item decoded as the JSON event it carries.
    std::vector<Json> events() const {
        std::lock_guard lock(_mutex);
        std::vector<Json> out;
        for (const auto& item : _items)
            out.push_back(Json::parse(item.get<std::string>()));
        return out;
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(_mutex);
        std::vector<std::string> out;
        for (const auto& item : _items)
            out.push_back(item.get<std::string>());
        return out;
    }
    std::vector<std::string> eventNames() const {
        // Takes no lock here: events() locks the same non-recursive mutex, and holding it twice
        // would deadlock.
        std::vector<std::string> names;
        for (const auto& event : events())
            names.push_back(event.value("name", ""));
        return names;
    }

private:
    mutable std::mutex _mutex;
    std::vector<Json> _items;
    bool _closed = false;
};

inline std::shared_ptr<RecordingSink> startGlobalStream(const std::string& appType) {
    auto sink = std::make_shared<RecordingSink>();
    const auto handler = findStream("start_global_event_stream");
    if (!handler) throw std::logic_error("no global stream");
    (*handler)({appType}, sink);
    return sink;
}

inline std::string readFile(const std::filesystem::path& file) {
    // A file that can't be opened yields an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Every file under the stand-in's home, concatenated: what an attacker reading the disk sees.
inline std::string allHomeFiles() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(standinHome())) {
        if (entry.is_regular_file()) all += readFile(entry.path()) + "\n";
    }
    return all;
}

#define EXPECT_CORE_FAILURE(statement) EXPECT_THROW(statement, ::standin::CoreFailure)

} // namespace standin::testing
