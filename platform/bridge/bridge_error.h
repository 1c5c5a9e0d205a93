#pragma once

#include "bridge_value.h"
#include "platform_export.h"

#include <QString>

#include <stdexcept>

// The errors of the core binding. Every kind is thrown as its own subclass, so callers catch what
// they handle; the subclasses add no data, so a BridgeError copied from one (a stream's error
// signal carries it by value) keeps everything, and raise() throws the original kind again.
class KESTRUNE_PLATFORM_EXPORT BridgeError : public std::runtime_error {
public:
    enum class Kind {
        CoreFailure,  // the core reported a failure: code, message, details
        Abort,        // the native call itself failed, or its result could not be decoded
        Decode,       // a reply or stream item of the wrong shape
        StreamClosed, // the core ended a stream where a value was expected
        SymbolLookup, // the core does not export the entry
        AlreadyBound, // a second binding in one window
    };

    Kind kind() const { return _kind; }
    // The text form; for a core failure it shows code, message and details.
    QString text() const { return _text; }
    QString code() const { return _code; }
    QString message() const { return _message; }
    const BridgeValue& details() const { return _details; }

    [[noreturn]] void raise() const;

protected:
    BridgeError(Kind kind, QString text, QString code = {}, QString message = {}, BridgeValue details = {});

private:
    Kind _kind;
    QString _text;
    QString _code;
    QString _message;
    BridgeValue _details;
};

class KESTRUNE_PLATFORM_EXPORT CoreFailureError : public BridgeError {
public:
    CoreFailureError(QString code, QString message, BridgeValue details);
};

class KESTRUNE_PLATFORM_EXPORT AbortError : public BridgeError {
public:
    explicit AbortError(QString text);
};

class KESTRUNE_PLATFORM_EXPORT DecodeError : public BridgeError {
public:
    explicit DecodeError(QString text);
};

class KESTRUNE_PLATFORM_EXPORT StreamClosedError : public BridgeError {
public:
    StreamClosedError();
};

class KESTRUNE_PLATFORM_EXPORT SymbolLookupError : public BridgeError {
public:
    SymbolLookupError(const QString& symbol, const QString& reason);
};

class KESTRUNE_PLATFORM_EXPORT AlreadyBoundError : public BridgeError {
public:
    AlreadyBoundError();
};
