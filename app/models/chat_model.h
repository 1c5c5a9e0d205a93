#pragma once

#include "models/pending_sub_model.h"

#include <QPointer>

class FFI;

// Chat and voice calls of both sides; filled in by the connection manager's work.
class ChatModel : public PendingSubModel {
public:
    static constexpr int clientModeID = -1;

    explicit ChatModel(FFI* parent) : _parent(parent) {}

    void resetClientMode() { forward(QStringLiteral("resetClientMode")); }
    void close() { forward(QStringLiteral("close")); }
    void receive(int id, const QString& text) {
        forward(QStringLiteral("receive"), GlobalEvent{{"id", id}, {"text", text.toStdString()}});
    }
    void setVoiceCallNotStarted() { forward(QStringLiteral("setVoiceCallNotStarted")); }
    void onVoiceCallWaiting() { forward(QStringLiteral("onVoiceCallWaiting")); }
    void onVoiceCallStarted() { forward(QStringLiteral("onVoiceCallStarted")); }
    void onVoiceCallClosed() { forward(QStringLiteral("onVoiceCallClosed")); }
    void onVoiceCallIncoming() { forward(QStringLiteral("onVoiceCallIncoming")); }

private:
    QPointer<FFI> _parent;
};
