#pragma once

#include "binding_guard.h"
#include "bridge_error.h"
#include "core_stream.h"
#include "platform_export.h"
#include "receive_port.h"
#include "wire_decoders.h"
#include "wire_table.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// What every facade method carries: the operation and its argument names in wire order.
struct CallDescriptor {
    const char* operation;
    std::span<const char* const> argumentNames;
};

template <typename T> using WireDecoder = T (*)(const BridgeValue& raw);

// The middle layer of the binding: encodes arguments into records the core allocates, and runs
// each call as async, sync or stream over the bridge runtime. One per window, over the window's
// entry table; creating it claims the window (AlreadyBoundError for a second one) and registers
// the posting function with the core, the first call into it.
class KESTRUNE_PLATFORM_EXPORT QuorvanePlatform {
public:
    QuorvanePlatform(std::unique_ptr<WireTable> wire, const QObject* owner);
    ~QuorvanePlatform();
    QuorvanePlatform(const QuorvanePlatform&) = delete;
    QuorvanePlatform& operator=(const QuorvanePlatform&) = delete;

    WireTable& wire() { return *_wire; }
    template <typename Fn> Fn resolve(WireEntry<Fn>& entry) { return _wire->resolve(entry); }

    // Encoders. The records pass to the core with the call; the application never frees them.
    wire_uint_8_list* api2wire_String(const QString& text);
    wire_uint_8_list* api2wire_opt_String(const std::optional<QString>& text);
    wire_uint_8_list* api2wire_Uuid(const QUuid& id);
    wire_StringList* api2wire_StringList(const QStringList& texts);
    wire_int_32_list* api2wire_int_32_list(const QList<std::int32_t>& values);
    wire_uint_8_list* api2wire_uint_8_list(const QByteArray& bytes);

    // Async: `call` runs at once with the reply port's id (a failure there throws here, before a
    // task exists); the task completes with the decoded reply.
    template <typename T, typename Call>
    QCoro::Task<T> executeAsync(const CallDescriptor& descriptor, Call&& call, WireDecoder<T> decode) {
        PortHandle port(
            new ReceivePort(ReceivePort::Mode::OneShot, QString::fromLatin1(descriptor.operation)));
        call(port->nativeId());
        return awaitReply(std::move(port), decode);
    }

    // Sync: blocks until the core answers; the result is freed exactly once, before any error
    // reaches the caller.
    template <typename T, typename Call>
    T executeSync(const CallDescriptor& descriptor, Call&& call, WireDecoder<T> decode) {
        const auto payload = syncPayload(descriptor, [&call]() -> WireSyncReturn { return call(); });
        try {
            return decode(payload);
        } catch (const DecodeError& failure) {
            throw AbortError(failure.message());
        }
    }

    // Stream: `start` runs when the stream is first listened to, while this platform still exists.
    template <typename Stream>
    std::unique_ptr<Stream> executeStream(const CallDescriptor& descriptor, CoreStream::Start start) {
        return std::make_unique<Stream>(streamLabel(descriptor), guardedStart(std::move(start)));
    }

private:
    template <typename T> static QCoro::Task<T> awaitReply(PortHandle port, WireDecoder<T> decode) {
        const PortMessage message = co_await port->nextMessage();
        port.reset();
        if (!message.malformed.isEmpty()) throw DecodeError(message.malformed);
        co_return decode(bridge::replyPayload(message.value));
    }

    BridgeValue syncPayload(const CallDescriptor& descriptor, const std::function<WireSyncReturn()>& call);
    QString streamLabel(const CallDescriptor& descriptor);
    CoreStream::Start guardedStart(CoreStream::Start start) const;
    wire_uint_8_list* newUint8List(qsizetype length);

    std::unique_ptr<WireTable> _wire;
    BindingGuard _guard;
    QHash<QString, int> _streamCounts;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
