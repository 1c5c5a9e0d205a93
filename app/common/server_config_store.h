#pragma once

#include "observable.h"
#include "server_config.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class WindowContext;

// The error texts shown under the ID, relay and API fields of a server form ("" when fine).
class ServerConfigErrors : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Observable<QString> idServer;
    Observable<QString> relayServer;
    Observable<QString> apiServer;
};

// The form's four fields (ID, relay, API server, key), or none.
using ServerConfigFields = QList<QLineEdit*>;
using ShowToast = std::function<void(const QString& text)>;

// Validates and stores a server configuration: the servers are cleaned (trimmed, one trailing "/"
// dropped) and written back into `fields`; an invalid ID or relay server (the core's answer) or a
// non-http(s) API server is reported in `errors` and nothing is stored. True once the four options are
// stored. A changed API server logs the window's user out against the old one (not awaited).
// `errors` and `fields` may go away while the core answers. Core failures reach the caller; options
// written before a failure stay written.
QCoro::Task<bool> setServerConfig(WindowContext* context, ServerConfigFields fields,
                                  ServerConfigErrors* errors, ServerConfig config);

// Imports a configuration pasted from the clipboard: decodes it and, when it names an ID server,
// stores it in the background and tells the result by toast. Returns the decoded configuration, or
// none for empty or undecodable text. Never throws for bad text.
std::optional<ServerConfig> importConfig(WindowContext* context, ServerConfigFields fields,
                                         ServerConfigErrors* errors, std::optional<QString> text,
                                         ShowToast toast = {}); // toast: the window's toast by default
