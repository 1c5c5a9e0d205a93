/*
 * Builds the binding's errors: each subclass hands its kind, a finished display text and the raw
 * parts to the base class. The raw parts are kept beside the text because raise() feeds them back
 * through the same constructors, which add their prefixes anew. A change to a constructor's
 * arguments therefore needs the matching case in raise() changed too.
 */
#include "bridge_error.h"

BridgeError::BridgeError(Kind kind, QString text, QString code, QString message, BridgeValue details)
    : std::runtime_error(text.toStdString()), _kind(kind), _text(std::move(text)), _code(std::move(code)),
      _message(std::move(message)), _details(std::move(details)) {}

void BridgeError::raise() const {
    // Rebuild the subclass from the copied fields so that catch clauses by kind still work.
    switch (_kind) {
    case Kind::CoreFailure:
        throw CoreFailureError(_code, _message, _details);
    case Kind::Abort:
        // Passes the bare message, not _text: AbortError("x") has the text "Abort: x", and
        // rebuilding from that would give "Abort: Abort: x".
        throw AbortError(_message);
    case Kind::Decode:
        throw DecodeError(_message);
    case Kind::StreamClosed:
        throw StreamClosedError();
    case Kind::SymbolLookup:
        throw SymbolLookupError(_code, _message);
    case Kind::AlreadyBound:
        throw AlreadyBoundError();
    }
    // Reached only when _kind holds none of the listed values; a [[noreturn]] function must still
    // leave by throwing.
    throw AbortError(_text);
}

CoreFailureError::CoreFailureError(QString code, QString message, BridgeValue details)
    : BridgeError(Kind::CoreFailure,
                  QStringLiteral("CoreFailure(code: %1, message: %2, details: %3)")
                      .arg(code, message, details.toDebugText()),
                  code, message, details) {}

AbortError::AbortError(QString text) : BridgeError(Kind::Abort, QStringLiteral("Abort: ") + text, {}, text) {}

DecodeError::DecodeError(QString text)
    : BridgeError(Kind::Decode, QStringLiteral("Decode error: ") + text, {}, text) {}

StreamClosedError::StreamClosedError() : BridgeError(Kind::StreamClosed, QStringLiteral("Stream closed")) {}

// The symbol travels in code() and the reason in message(), so raise() can rebuild the text.
SymbolLookupError::SymbolLookupError(const QString& symbol, const QString& reason)
    : BridgeError(Kind::SymbolLookup, QStringLiteral("Failed to lookup symbol '%1': %2").arg(symbol, reason),
                  symbol, reason) {}

AlreadyBoundError::AlreadyBoundError()
    : BridgeError(Kind::AlreadyBound, QStringLiteral("A core binding already exists in this window")) {}
