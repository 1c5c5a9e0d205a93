#pragma once

#include "models/pending_sub_model.h"

// The connection manager's file-transfer log; filled in by the connection manager's work.
class CmFileModel : public PendingSubModel {
public:
    void onFileTransferLog(const GlobalEvent& event) { forward(QStringLiteral("onFileTransferLog"), event); }
};
