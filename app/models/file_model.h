#pragma once

#include "models/file_dialog_event_loop.h"
#include "models/platform_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class FFI;
class FileController;
class FileDialogs;
class FileFetcher;
class JobController;

// The file-transfer part of a session object: the directory reader, the job table, the two pane
// controllers and the queue of overwrite questions, started when the session is ready, fed the
// session's file events, and shut down with the page. The pieces are built on first use, once
// the window's core is open.
class FileModel : public QObject {
    Q_OBJECT
public:
    explicit FileModel(FFI* parent);
    ~FileModel() override;

    QUuid sessionId() const;
    FileFetcher& fileFetcher();
    JobController& jobController();
    FileController& localController();
    FileController& remoteController();

    // The page that asks the session's questions; none while no page shows the session.
    void setDialogs(FileDialogs* dialogs);
    FileDialogs* dialogs() const;

    QCoro::Task<> onReady();
    void receiveFileDir(const GlobalEvent& event);
    void receiveEmptyDirs(const GlobalEvent& event);
    void handleJobError(const GlobalEvent& event);
    // "job_done": the job table's answer, then both panes refreshed when it asks for it.
    QCoro::Task<> jobDone(GlobalEvent event);
    void jobProgress(const GlobalEvent& event);
    QCoro::Task<> loadLastJob(GlobalEvent event);
    void updateFolderFiles(const GlobalEvent& event);
    QCoro::Task<> refreshAll();
    QCoro::Task<> close();

    // Overwrite questions.
    void postOverrideFileConfirm(const GlobalEvent& event);
    QCoro::Task<> overrideFileConfirm(GlobalEvent event, std::optional<bool> overrideConfirm, bool skip);
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                           bool isIdentical);
    bool overwriteRemember() const { return _overwriteRemember; }
    FileDialogEventLoop& evtLoop() { return _evtLoop; }

signals:
    // A file event routed here (its name), for views and tests.
    void routed(const QString& name);

private:
    struct Pieces;
    Pieces& pieces();

    QPointer<FFI> _parent;
    QPointer<FileDialogs> _dialogs;
    std::unique_ptr<Pieces> _pieces;
    FileDialogEventLoop _evtLoop{*this};
    bool _overwriteRemember = false;
};
