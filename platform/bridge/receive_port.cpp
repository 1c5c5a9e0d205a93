#include "receive_port.h"

#include "quorvane_wire.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

const QEvent::Type kPortEvent = QEvent::Type(QEvent::registerEventType());

// Qt's event queue orders a posted event's writes before its delivery with its own lock, which
// ThreadSanitizer cannot see (Qt is not instrumented); this release/acquire pair states the same
// ordering where it can.
std::atomic<std::uint64_t> postedEvents{0};

class PortEvent : public QEvent {
public:
    explicit PortEvent(PortMessage message) : QEvent(kPortEvent), message(std::move(message)) {}
    PortMessage message;
};

// Ports by native id. Lookups and postEvent happen under the lock, and a port leaves the map under
// the same lock before it is destroyed, so a poster never reaches a deleted port.
struct PortRegistry {
    std::mutex mutex;
    std::unordered_map<std::int64_t, ReceivePort*> ports;
    std::unordered_map<std::int64_t, bool> oneShot;
    std::atomic<std::int64_t> nextId{1};
};

// Never destroyed: the core's threads may still post while the process exits.
PortRegistry& registry() {
    static auto* instance = new PortRegistry;
    return *instance;
}

} // namespace

ReceivePort::ReceivePort(Mode mode, QString label, QObject* parent)
    : QObject(parent), _mode(mode), _label(std::move(label)), _nativeId(registry().nextId++) {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    ports.ports.emplace(_nativeId, this);
    ports.oneShot.emplace(_nativeId, mode == Mode::OneShot);
}

ReceivePort::~ReceivePort() {
    close();
}

void ReceivePort::close() {
    _open = false;
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    ports.ports.erase(_nativeId);
    ports.oneShot.erase(_nativeId);
}

bool ReceivePort::post(std::int64_t port, QvMessage* message) {
    PortMessage copied;
    try {
        copied.value = BridgeValue::fromMessage(message);
    } catch (const std::exception& error) {
        copied.malformed = QString::fromUtf8(error.what());
    }
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    const auto it = ports.ports.find(port);
    if (it == ports.ports.end()) return false;
    auto* event = new PortEvent(std::move(copied));
    postedEvents.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(it->second, event);
    if (ports.oneShot[port]) { // its one message is on its way: later posts find nobody
        ports.ports.erase(it);
        ports.oneShot.erase(port);
    }
    return true;
}

int ReceivePort::openPortCount() {
    auto& ports = registry();
    std::lock_guard lock(ports.mutex);
    return int(ports.ports.size());
}

bool ReceivePort::event(QEvent* event) {
    postedEvents.load(std::memory_order_acquire);
    if (event->type() != kPortEvent) return QObject::event(event);
    if (_open) deliver(std::move(static_cast<PortEvent*>(event)->message));
    return true;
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
