#pragma once

#include "models/pending_sub_model.h"

// The address books; filled in by the account work.
class AbModel : public PendingSubModel {
public:
    void changePersonalHashPassword(const QString& id, const QString& hash) {
        forward(QStringLiteral("changePersonalHashPassword"),
                GlobalEvent{{"id", id.toStdString()}, {"hash", hash.toStdString()}});
    }
};
