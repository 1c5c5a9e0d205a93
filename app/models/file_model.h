#pragma once

#include "models/forwarding_sub_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class FFI;

// File transfer of a session and its job routing: the calls routed to it, announced through
// `forwarded` (the job table itself is models/job_controller.h).
class ForwardingJobController : public ForwardingSubModel {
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

class FileModel : public ForwardingSubModel {
public:
    explicit FileModel(FFI* parent) : _parent(parent) {}

    ForwardingJobController& jobController() { return _jobController; }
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
    ForwardingJobController _jobController;
};
