#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <variant>

// A cursor image: hot spot, size in pixels and its pixel bytes.
struct CursorShape {
    int hotx = 0;
    int hoty = 0;
    int width = 0;
    int height = 0;
    QByteArray colors;
    friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// One item of a session stream.
struct EventToUI {
    struct Event {
        QString text; // a JSON event; the exact text "close" ends the session's events
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Rgba {
        int display = 0; // a decoded frame of the display is ready
        friend bool operator==(const Rgba&, const Rgba&) = default;
    };
    struct Texture {
        int display = 0;
        bool isGpu = false;
        friend bool operator==(const Texture&, const Texture&) = default;
    };
    struct Cursor {
        QString id;
        CursorShape shape;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    std::variant<Event, Rgba, Texture, Cursor> value;
    friend bool operator==(const EventToUI&, const EventToUI&) = default;
};

Q_DECLARE_METATYPE(EventToUI)
