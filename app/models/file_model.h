#pragma once

#include "models/pending_sub_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class FFI;

// File transfer of a session and its job routing; filled in by the file-transfer work (the real
// job table is models/job_controller.h, which the file model will own).
class PendingJobController : public PendingSubModel {
public:
    void tryUpdateJobProgress(const GlobalEvent& event) {
        forward(QStringLiteral("tryUpdateJobProgress"), event);
    }
    // True when the finished job requires a refresh.
    QCoro::Task<bool> jobDone(GlobalEvent event) {
        forward(QStringLiteral("jobDone"), event);
        co_return false;
    }
    void loadLastJob(const GlobalEvent& event) { forward(QStringLiteral("loadLastJob"), event); }
    void updateFolderFiles(const GlobalEvent& event) { forward(QStringLiteral("updateFolderFiles"), event); }
};

class FileModel : public PendingSubModel {
public:
    explicit FileModel(FFI* parent) : _parent(parent) {}

    PendingJobController& jobController() { return _jobController; }
    void receiveFileDir(const GlobalEvent& event) { forward(QStringLiteral("receiveFileDir"), event); }
    void receiveEmptyDirs(const GlobalEvent& event) { forward(QStringLiteral("receiveEmptyDirs"), event); }
    void handleJobError(const GlobalEvent& event) { forward(QStringLiteral("handleJobError"), event); }
    void postOverrideFileConfirm(const GlobalEvent& event) {
        forward(QStringLiteral("postOverrideFileConfirm"), event);
    }
    void refreshAll() { forward(QStringLiteral("refreshAll")); }
    QCoro::Task<> onReady() {
        forward(QStringLiteral("onReady"));
        co_return;
    }

private:
    QPointer<FFI> _parent;
    PendingJobController _jobController;
};
