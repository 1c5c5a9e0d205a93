/*
 * Passes links and command lines on as signals, holding them in a list until startDelivering is
 * called.
 */
#include "deep_links.h"

#include "engine.h"

#include <QTimer>

#include <utility>

DeepLinks* DeepLinks::of(const Engine* engine) {
    return engine ? qobject_cast<DeepLinks*>(engine->plugin(QString::fromLatin1(kPluginName))) : nullptr;
}

void DeepLinks::receive(const QString& link) {
    const Held handOff{false, {link}};
    hold(handOff);
}

// A first argument starting with "--" keeps the whole list; otherwise only that argument goes on,
// as a link. An empty list yields an empty link.
void DeepLinks::receiveCommandLine(const QStringList& commandLine) {
    const QString first = commandLine.value(0);
    const Held handOff = first.startsWith(QLatin1String("--")) ? Held{true, commandLine} : Held{false, {first}};
    hold(handOff);
}

void DeepLinks::hold(const Held& handOff) {
    // Behind what is still held, so that hand-offs go out in the order they came.
    if (_delivering && _held.isEmpty())
        deliver(handOff);
    else
        _held.append(handOff);
}

void DeepLinks::startDelivering() {
    // Later calls return here, so the held list is flushed once, on a later turn of the event
    // loop.
    if (std::exchange(_delivering, true)) return;
    QTimer::singleShot(0, this, [this] {
        for (const auto& handOff : std::exchange(_held, {}))
            deliver(handOff);
    });
}

void DeepLinks::deliver(const Held& handOff) {
    if (handOff.isCommandLine)
        emit commandLineReceived(handOff.arguments);
    else
        emit linkReceived(handOff.arguments.value(0));
}
