#include "receive_port.h"

#include "quorvane_wire.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace {

// Wakes a port: its queue has messages.
const QEvent::Type kPortEvent = QEvent::Type(QEvent::registerEventType());

// Qt's event queue orders a posted event's writes before its delivery with its own lock, which
// ThreadSanitizer cannot see (Qt is not instrumented); this release/acquire pair states the same
// ordering where it can.
std::atomic<std::uint64_t> postedEvents{0};

// Ports by native id. Lookups, queueing and postEvent happen under the lock, and a port leaves the
// map under the same lock before it is destroyed, so a poster never reaches a deleted port. The
// same lock guards every port's queue.
struct PortRegistry {
    std::mutex mutex;
    std::unordered_map<std::int64_t, ReceivePort*> ports;
    // The port of the latest post: a post to it again joins its latest run.
    const ReceivePort* lastPort = nullptr;
    std::atomic<std::int64_t> nextId{1};
    std::int64_t peakBacklog = 0;
};

// Never destroyed: the core's threads may still post while the process exits.
PortRegistry& registry() {
    static auto* instance = new PortRegistry;
    return *instance;
}

// Runs of ports posted to in turn take a queue a little at a time: erasing its front at each would
// cost the whole rest every time, so the taken front goes once it is more than half the queue.
template <typename T> void dropTakenFront(std::vector<T>& items, std::size_t& taken) {
    if (taken <= items.size() / 2) return;
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(taken));
    taken = 0;
}

// What a message weighs in a port's backlog: the bytes of its texts and lists, a few for the rest.
// For a message already checked (or read whole by a Prepare step, which checks what it reads).
std::int64_t sizeOf(const QvMessage& message) {
    const auto& v = message.value;
    switch (message.type) {
    case QvMessage_String:
        return v.as_string.length;
    case QvMessage_TypedUint8:
        return v.as_typed_uint8.length;
    case QvMessage_TypedInt32:
        return std::int64_t(v.as_typed_int32.length) * 4;
    case QvMessage_Array: {
        std::int64_t total = 8;
        for (intptr_t i = 0; i < v.as_array.length; ++i)
            total += sizeOf(*v.as_array.values[i]);
        return total;
    }
    default:
        return 8;
    }
}

} // namespace

ReceivePort::ReceivePort(Mode mode, QString label, QObject* parent, Prepare prepare)
    : QObject(parent), _mode(mode), _prepare(prepare), _label(std::move(label)),
      _nativeId(registry().nextId++) {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    ports.ports.emplace(_nativeId, this);
}

ReceivePort::~ReceivePort() {
    close();
}

void ReceivePort::close() {
    _open = false;
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    ports.ports.erase(_nativeId);
    _queue.clear();
    _queueTaken = 0;
    _runs.clear();
    _runsTaken = 0;
    _backlog = 0;
    if (ports.lastPort == this) ports.lastPort = nullptr;
}

bool ReceivePort::post(std::int64_t port, QvMessage* message) {
    auto& ports = registry();
    Prepare prepare = nullptr;
    {
        std::lock_guard lock(ports.mutex);
        const auto it = ports.ports.find(port);
        if (it == ports.ports.end()) return false;
        prepare = it->second->_prepare;
    }
    // Outside the lock: other posters go on meanwhile. The port may close meanwhile; it is looked
    // up again below.
    PortMessage copied;
    if (message && prepare && prepare(*message, copied)) {
        copied.bytes = sizeOf(*message);
    } else {
        try {
            copied.value = BridgeValue::fromMessage(message);
            copied.bytes = sizeOf(*message);
        } catch (const std::exception& error) {
            copied.malformed = QString::fromUtf8(error.what());
            copied.bytes = 8;
        }
    }
    std::lock_guard lock(ports.mutex);
    const auto it = ports.ports.find(port);
    if (it == ports.ports.end()) return false;
    auto* receiver = it->second;
    receiver->_backlog += copied.bytes;
    ports.peakBacklog = std::max(ports.peakBacklog, receiver->_backlog + receiver->_held);
    receiver->_queue.push_back(std::move(copied));
    if (ports.lastPort == receiver && receiver->_runsTaken < receiver->_runs.size()) {
        ++receiver->_runs.back();
    } else {
        receiver->_runs.push_back(1);
        ports.lastPort = receiver;
        auto* wake = new QEvent(kPortEvent);
        postedEvents.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(receiver, wake);
    }
    // Its one message is on its way: later posts find nobody.
    if (receiver->_mode == Mode::OneShot) ports.ports.erase(it);
    return true;
}

std::int64_t ReceivePort::backlog(std::int64_t port) {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    const auto it = ports.ports.find(port);
    return it == ports.ports.end() ? -1 : it->second->_backlog + it->second->_held;
}

void ReceivePort::setHeldBytes(std::int64_t bytes) {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    _held = std::max<std::int64_t>(bytes, 0);
    ports.peakBacklog = std::max(ports.peakBacklog, _backlog + _held);
}

std::int64_t ReceivePort::peakBacklog() {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    return ports.peakBacklog;
}

void ReceivePort::resetPeakBacklog() {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    ports.peakBacklog = 0;
}

int ReceivePort::openPortCount() {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    return int(ports.ports.size());
}

bool ReceivePort::event(QEvent* event) {
    postedEvents.load(std::memory_order_acquire);
    if (event->type() != kPortEvent) return QObject::event(event);
    deliverQueued();
    return true;
}

void ReceivePort::deliverQueued() {
    {
        std::lock_guard lock(registry().mutex);
        if (_runsTaken == _runs.size()) return;
        const auto run = _runs[_runsTaken++];
        if (_next == _batch.size() && _queueTaken == 0 && run == _queue.size()) {
            _batch.clear(); // keeps its capacity for the queue's next round
            _next = 0;
            _batch.swap(_queue);
        } else {
            const auto begin = _queue.begin() + std::ptrdiff_t(_queueTaken);
            std::move(begin, begin + std::ptrdiff_t(run), std::back_inserter(_batch));
            _queueTaken += run;
        }
        dropTakenFront(_queue, _queueTaken);
        dropTakenFront(_runs, _runsTaken);
    }
    QPointer<ReceivePort> self = this;
    while (_open && _next < _batch.size()) {
        auto message = std::move(_batch[_next++]);
        {
            std::lock_guard lock(registry().mutex);
            _backlog -= message.bytes;
        }
        deliver(std::move(message));
        if (!self) return;
    }
    if (!_open || _next == _batch.size()) { // a closed port drops the rest
        _batch.clear();
        _next = 0;
    }
}

void ReceivePort::deliver(PortMessage message) {
    if (_waiter) {
        _pending = std::move(message);
        std::exchange(_waiter, nullptr).resume();
        return;
    }
    if (_mode == Mode::OneShot) _pending = message;
    emit received(message);
}

PortMessage ReceivePort::NextMessage::await_resume() const {
    return std::move(*std::exchange(_port->_pending, {}));
}
