#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class WindowContext;

// Small queries of the core and the window shared by pages of many kinds.

// The application name, asked of the core until it answers a non-empty name, then remembered.
QString appName(WindowContext* context);

// Negative, zero or positive as version `a` is older, equal or newer than `b` (the core's ordering).
std::int64_t versionCmp(WindowContext* context, const QString& a, const QString& b);

// The local printers, without the application's own; empty when the core's list is unreadable.
QStringList getPrinterNames(WindowContext* context);

// Whether the keyboard input source is the one that works through the UI ("Input source 2").
bool isInputSourceFrontend(WindowContext* context);

// The fields of a peer the search looks at.
struct PeerSearchFields {
    QString id;
    QString hostname;
    QString username;
    QString alias;
    QString note;
};

// The peer search: an empty text matches every peer; otherwise `searchText` (trimmed and lower-cased by
// the caller) must occur in the lower-cased ID, host name, user name or alias, or, when `searchNote`
// (the address-book and group tabs), in the note.
bool matchPeer(const QString& searchText, const PeerSearchFields& peer, bool searchNote);

// Whether the window's tab controller has its first tab selected (false without a controller).
bool isInHomePage(WindowContext* context);
