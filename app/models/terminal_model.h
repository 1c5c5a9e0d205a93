#pragma once

#include "models/forwarding_sub_model.h"
#include "qv_log.h"

// One terminal of a session: its id, and the calls routed to it announced through `forwarded`.
class TerminalModel : public ForwardingSubModel {
public:
    explicit TerminalModel(int terminalId) : _terminalId(terminalId) {}

    int terminalId() const { return _terminalId; }
    // The event's "terminal_id" (an integer or a numeric text); 0 when missing or unparsable.
    static int getTerminalIdFromEvt(const GlobalEvent& event) {
        const auto it = event.find("terminal_id");
        if (it != event.end()) {
            if (it->is_number_integer()) return it->get<int>();
            bool ok = false;
            const int id = it->is_string() ? QString::fromStdString(it->get<std::string>()).toInt(&ok) : 0;
            if (ok) return id;
        }
        qvLog(QStringLiteral("[FFI] No valid terminal_id in the event"));
        return 0;
    }

    void dispose() { forward(QStringLiteral("dispose")); }
    // Opens the terminal again after a reconnect.
    void openTerminal() { forward(QStringLiteral("openTerminal")); }
    void handleTerminalResponse(const GlobalEvent& event) {
        forward(QStringLiteral("handleTerminalResponse"), event);
    }

private:
    int _terminalId;
};
