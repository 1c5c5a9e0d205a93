#pragma once

// The stand-in's side of the call road, used by the generated wire_* exports: argument records
// are decoded into Args (and freed) on entry, handlers from the operation registry answer, and
// their Json payloads travel back as message objects.

#include "operation_registry.h"
#include "quorvane_wire.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace standin::wire {

// Each takes ownership of its record and frees it; a record the stand-in did not hand out (or
// already got back) is left alone and counted as a bad free.
Json takeText(wire_uint_8_list* list);
Json takeOptionalText(wire_uint_8_list* list);
Json takeSessionId(wire_uint_8_list* list); // the UUID's text form
Json takeTextList(wire_StringList* list);
Json takeInt32List(wire_int_32_list* list);

// How a result array is sent: as it is, or as a typed array of 32-bit integers.
enum class ResultForm { Plain, Int32List };

void runAsync(std::string_view operation, std::int64_t port, Args args, ResultForm form = ResultForm::Plain);
WireSyncReturn runSync(std::string_view operation, Args args, ResultForm form = ResultForm::Plain);
void runStream(std::string_view operation, std::int64_t port, Args args);

// Posts one message to an application port; false when nobody listens there (or no posting
// function is registered). Throws std::invalid_argument for Json that has no wire form (objects).
bool post(std::int64_t port, const Json& message);

// For test handlers: thrown by a call handler, the message (or nothing at all) is sent in place
// of the reply: for an async call to the port, for a sync call as the whole result array.
struct RawReply {
    std::optional<Json> message;
};

// The sink given to stream handlers.
class PortSink : public StreamSink {
public:
    explicit PortSink(std::int64_t port) : _port(port) {}
    ~PortSink() override; // a sink that was never closed ends its stream

    bool add(const Json& item) override;
    bool addText(std::string_view text) override;
    void fail(const CoreFailure& failure) override;
    void close() override;
    bool isClosed() const override;
    std::int64_t backlog() const override;

    // Test handlers: send a message as it is / stop without sending the end.
    void postRaw(const Json& message);
    void abandon();

private:
    bool send(const Json& message, bool last);

    const std::int64_t _port;
    mutable std::mutex _mutex;
    bool _closed = false;
};

// Records handed out and not yet given back, and gives-back of unknown records.
struct RecordStats {
    std::int64_t live = 0;
    std::int64_t badFrees = 0;
};
RecordStats recordStats();

} // namespace standin::wire
