/*
 * Validates and stores the server settings of a form, and imports them from pasted text.
 * importConfig decodes at once and returns, leaving a detached task to run setServerConfig and
 * turn its result into a toast. The checks run in the order ID, relay, API server, and the first
 * refusal ends the run before an option is written. The window may close while the core answers,
 * so it is held through a QPointer and tested again after each wait.
 */
#include "server_config_store.h"

#include "common/widgets/toast.h"
#include "detach.h"
#include "models/model.h"
#include "models/platform_model.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QLineEdit>
#include <QPointer>

namespace {

QString translate(WindowContext* context, const QString& text) {
    return context->ui()->tr(text);
}

// The member pointer lets one helper serve all three error texts. Nothing happens once the form's
// error object is gone.
void setError(const QPointer<ServerConfigErrors>& errors, Observable<QString> ServerConfigErrors::*field,
              const QString& text) {
    if (errors) ((*errors).*field).set(text);
}

// Asks the core whether a server answers; its (translated) complaint, or "" when valid or empty.
QCoro::Task<QString> serverError(QPointer<WindowContext> context, QString server) {
    if (server.isEmpty() || !context) co_return QString();
    const QString answer = co_await context->core().mainTestIfValidServer(server, true);
    // A closed window gives "" just like a valid server, so the caller has to test its own pointer
    // before it trusts an empty answer.
    if (!context || answer.isEmpty()) co_return QString();
    co_return translate(context, answer);
}

// Everything is taken by value, since the task goes on after importConfig has returned.
QCoro::Task<> importInBackground(QPointer<WindowContext> context, ServerConfigFields fields,
                                 QPointer<ServerConfigErrors> errors, ServerConfig config, ShowToast toast) {
    // Stays false when storing throws, so a core failure shows the same toast as a refused server.
    bool stored = false;
    try {
        stored = co_await setServerConfig(context, fields, errors, config);
    } catch (...) {
        qvLog(u"Failed to import the server configuration: "_qs + currentExceptionLogText());
    }
    if (!context) co_return;
    toast(translate(context, stored ? u"Import server configuration successfully"_qs
                                    : u"Invalid server configuration"_qs));
}

} // namespace

QCoro::Task<bool> setServerConfig(WindowContext* context, ServerConfigFields fields,
                                  ServerConfigErrors* errors, ServerConfig config) {
    // The raw pointers may dangle after the first wait. From here on only these guarded copies are
    // used.
    const QPointer<WindowContext> self = context;
    const QPointer<ServerConfigErrors> errorTexts = errors;
    const ServerConfig cleaned = config.cleaned();
    // The fields are raw pointers without a guard, so they are written before the first wait. A
    // list of another length is skipped, and single entries may be null.
    if (fields.size() == 4) {
        const QStringList texts{cleaned.idServer, cleaned.relayServer, cleaned.apiServer, cleaned.key};
        for (int i = 0; i < 4; ++i)
            if (fields[i]) fields[i]->setText(texts[i]);
    }

    const QString idError = co_await serverError(self, cleaned.idServer);
    // An empty text is set as well, which clears the complaint of an earlier attempt.
    setError(errorTexts, &ServerConfigErrors::idServer, idError);
    if (!idError.isEmpty() || !self) co_return false;
    const QString relayError = co_await serverError(self, cleaned.relayServer);
    setError(errorTexts, &ServerConfigErrors::relayServer, relayError);
    if (!relayError.isEmpty() || !self) co_return false;
    if (!ServerConfig::isValidApiServer(cleaned.apiServer)) {
        setError(errorTexts, &ServerConfigErrors::apiServer,
                 translate(self, u"API Server"_qs) + u": "_qs + translate(self, u"invalid_http"_qs));
        co_return false;
    }

    // Read before the options are written, because afterwards the old address could no longer be
    // compared or logged out from.
    const QString oldApiServer = co_await self->core().mainGetApiServer();
    const std::pair<const char*, QString> options[] = {
        {ServerConfig::kIdServerOption, cleaned.idServer},
        {ServerConfig::kRelayServerOption, cleaned.relayServer},
        {ServerConfig::kApiServerOption, cleaned.apiServer},
        {ServerConfig::kKeyOption, cleaned.key}};
    // The options go out one at a time. If the window closes after the second write, those two
    // stay stored and the result is false.
    for (const auto& [key, value] : options) {
        if (!self) co_return false;
        co_await self->core().mainSetOption(QString::fromLatin1(key), value);
    }
    // All four writes are done here, so a closed window still counts as success.
    if (!self) co_return true;
    const QString newApiServer = co_await self->core().mainGetApiServer();
    // With no old API server there is no login to end.
    if (!self || oldApiServer.isEmpty() || oldApiServer == newApiServer) co_return true;
    // The login belongs to the old server: end it there.
    if (const auto ffi = self->registry().findOrNull<FFI>(); ffi && ffi->userModel().isLogin())
        detach(ffi->userModel().logOut(oldApiServer), u"logOut: "_qs);
    co_return true;
}

std::optional<ServerConfig> importConfig(WindowContext* context, ServerConfigFields fields,
                                         ServerConfigErrors* errors, std::optional<QString> text,
                                         ShowToast toast) {
    if (!toast) {
        toast = [self = QPointer<WindowContext>(context)](const QString& message) {
            if (self) showToast(self->ui(), message);
        };
    }
    // No text at all and a text of blanks are both treated as an empty clipboard.
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        toast(translate(context, u"Clipboard is empty"_qs));
        return std::nullopt;
    }
    ServerConfig config;
    try {
        config = ServerConfig::decode(trimmed);
    } catch (const std::exception&) {
        qvLog(u"Failed to decode the server configuration: "_qs + currentExceptionLogText());
        toast(translate(context, u"Invalid server configuration"_qs));
        return std::nullopt;
    }
    // decode has trimmed the fields, so a host of blanks counts as missing too. The configuration
    // is still returned, so a returned value does not mean that it is stored.
    if (config.idServer.isEmpty()) {
        toast(translate(context, u"Invalid server configuration"_qs));
        return config;
    }
    detach(importInBackground(context, fields, errors, config, std::move(toast)),
           u"Failed to import the server configuration: "_qs);
    return config;
}
