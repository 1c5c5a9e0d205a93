#pragma once

#include "completer.h"
#include "models/file_directory.h"
#include "models/file_transfer_constants.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;
class QuorvaneImpl;

// Reads directory listings for the two panes of one file-transfer session. Local reads are one
// core call. A remote read is answered later by a "file_dir" session event that names only the
// folder, so waiting reads are tabled by path, matched to answers, timed out and cancelled when
// the connection starts over. Also serves the empty-folder reads of transfers and the tree reads
// of removals. UI thread only.
class FileFetcher : public QObject {
    Q_OBJECT
public:
    using GetSessionID = std::function<QUuid()>; // throws when the session object is gone

    FileFetcher(QuorvaneImpl& facade, GetSessionID getSessionID,
                FileReadTimeouts timeouts = FileReadTimeouts(), QObject* parent = nullptr);
    ~FileFetcher() override;

    QUuid sessionId() const { return _getSessionID(); }

    QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    QCoro::Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool includeHidden);
    QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(std::int32_t id, QString path, bool isLocal);

    // Fails every waiting remote listing read and starts a new generation.
    void beginRemoteSession();
    bool hasPendingRemoteRead(const QString& path) const;
    // An answer to a read of "" (the home folder) carries the home's real path: it may take the
    // "" read when nothing else can be waiting for it.
    bool isLikelyRemoteHomeResponse(const QString& path) const;

    // "file_dir" and "empty_dirs" session events; either text may be absent.
    void tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    void tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    // A failed read reported by "job_error": a remote listing error names no path, so it is taken
    // only when exactly one remote listing read waits.
    bool tryCompleteRemoteTaskWithError(const QString& err);
    void tryCompleteRecursiveTaskWithError(std::int64_t id, const QString& err);

private:
    struct RemoteReadTask {
        bool showHidden = false;
        Completer<FileDirectory> completer;
        Completer<void> finished; // settled when the task leaves the table, whatever the outcome
        QTimer* timer = nullptr;
    };
    // A tree read for a removal; only a listing of the side and folder asked may answer it.
    struct RecursiveRead {
        Completer<FileDirectory> completer;
        QString path;
        bool isLocal = false;
    };
    using TaskPtr = std::shared_ptr<RemoteReadTask>;
    using EmptyDirsCompleter = Completer<QList<FileDirectory>>;

    QCoro::Task<FileDirectory> fetchRemoteDirectory(QString path, bool showHidden);
    QCoro::Task<> sendRemoteRead(QUuid sessionId, QString path, TaskPtr task);
    TaskPtr registerRemoteReadTask(const QString& path, bool showHidden);
    bool removeRemoteReadTask(const QString& path, const TaskPtr& task);
    bool completeRemoteReadTask(const QString& path, const FileDirectory& listing);
    QCoro::Task<QList<FileDirectory>> registerReadEmptyDirsTask(const QString& path);
    QCoro::Task<FileDirectory> registerReadRecursiveTask(std::int32_t id, const QString& path, bool isLocal);

    QuorvaneImpl& _facade;
    GetSessionID _getSessionID;
    FileReadTimeouts _timeouts;
    std::map<QString, TaskPtr> _pendingRemoteReads;
    std::map<QString, EmptyDirsCompleter> _pendingEmptyDirReads;
    std::map<std::int64_t, RecursiveRead> _pendingRecursiveReads;
    int _remoteSessionGeneration = 0;
};
