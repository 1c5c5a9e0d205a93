#pragma once

#include "bridge_value.h"
#include "platform_export.h"

#include <QObject>

#include <nlohmann/json.hpp>

#include <coroutine>
#include <cstdint>
#include <optional>
#include <vector>

struct QvMessage;

// A text item read as JSON.
struct JsonText {
    nlohmann::ordered_json value;
    QString failure; // why the text is not JSON (value is then null)
};

// One message as it reached a port: the copied value, or why the object could not be read.
struct PortMessage {
    BridgeValue value;            // null when a Prepare step read the message whole
    QString malformed;            // non-empty when the core sent an object that could not be read
    std::optional<JsonText> json; // the item's text read as JSON, by a port's Prepare step
    std::int64_t bytes = 0;       // its size as the port's backlog counts it
};

// A receive port with a native id that the core posts to from any thread. Messages are copied on
// the posting thread and delivered in order on the port's own thread, always on a later turn of
// its event loop. A one-shot port takes exactly one message; a broadcast port takes messages until
// it is closed. Closing (or destroying) the port drops whatever is still on its way, also the rest
// of a batch being delivered.
//
// Messages travel in batches: consecutive posts to one port form a run that wakes the port once,
// and one turn of its event loop delivers the whole run. A post to another port in between starts
// a new run, so messages of all ports keep the order in which they were posted.
class KESTRUNE_PLATFORM_EXPORT ReceivePort : public QObject {
    Q_OBJECT
public:
    enum class Mode { OneShot, Broadcast };
    // Work on a message that its owner wants done on the posting thread, before the message queues
    // (reading a text item as JSON straight from the wire's bytes): the port's own thread then only
    // receives the result. True when it read the message whole into `message`: the port then copies
    // nothing of it. It runs before the message is checked, so it checks what it reads itself.
    using Prepare = bool (*)(const QvMessage& raw, PortMessage& message);

    explicit ReceivePort(Mode mode, QString label = {}, QObject* parent = nullptr, Prepare prepare = nullptr);
    ~ReceivePort() override;

    std::int64_t nativeId() const { return _nativeId; }
    QString label() const { return _label; }
    bool isOpen() const { return _open; }
    void close();

    // Awaits the next message; for the single reply of a one-shot port.
    class NextMessage {
    public:
        explicit NextMessage(ReceivePort* port) : _port(port) {}
        bool await_ready() const { return _port->_pending.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { _port->_waiter = handle; }
        PortMessage await_resume() const;

    private:
        ReceivePort* _port;
    };
    NextMessage nextMessage() { return NextMessage(this); }

    // The posting function handed to the core (store_app_post_cobject). Thread-safe; false when
    // no open port has that id, and the message is then dropped.
    static bool post(std::int64_t port, QvMessage* message);
    // Open ports of the process; for leak checks in tests.
    static int openPortCount();
    // The backlog function handed to the core (store_app_port_backlog): bytes posted to the port
    // and not delivered yet, -1 when no open port has that id. Thread-safe.
    static std::int64_t backlog(std::int64_t port);
    // The largest backlog any port had since the last reset; for tests and benchmarks.
    static std::int64_t peakBacklog();
    static void resetPeakBacklog();
    // Bytes the owner took from the port and has not handled yet (output waiting to be shown):
    // counted in the backlog too, so that a core pacing itself by the backlog waits for them.
    void setHeldBytes(std::int64_t bytes);

signals:
    void received(const PortMessage& message);

protected:
    bool event(QEvent* event) override;

private:
    void deliverQueued();
    void deliver(PortMessage message);

    const Mode _mode;
    const Prepare _prepare;
    const QString _label;
    const std::int64_t _nativeId;
    bool _open = true;
    // Filled by posters under the registry's lock; the port's thread takes it run by run, from
    // `_queueTaken` on (the front before it is already taken).
    std::vector<PortMessage> _queue;
    std::size_t _queueTaken = 0;
    // How many queued messages each pending wake-up delivers, oldest first, from `_runsTaken` on
    // (same lock).
    std::vector<std::size_t> _runs;
    std::size_t _runsTaken = 0;
    // Bytes of the messages posted and not delivered yet, those of the batch included (same lock).
    std::int64_t _backlog = 0;
    std::int64_t _held = 0; // setHeldBytes (same lock)
    // The batch being delivered and the next message of it (port thread only). A delivery that
    // turns the event loop again appends the next batch here, so nothing overtakes the rest.
    std::vector<PortMessage> _batch;
    std::size_t _next = 0;
    std::optional<PortMessage> _pending;
    std::coroutine_handle<> _waiter;
};
