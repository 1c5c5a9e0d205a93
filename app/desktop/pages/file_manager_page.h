#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class FFI;
class FileJobList;
class FileManagerView;
class FileTransferDialogs;
class WindowContext;

struct FileManagerPageArgs {
    QString id;
    std::optional<QString> password;
    bool isSharedPassword = false;
    bool forceRelay = false;
    std::optional<QString> connToken;
};

// One tab of the file-transfer window: the session with one peer, its local and remote panes and
// its job list. Files dropped from the desktop onto the remote pane are sent there.
class FileManagerPage : public QWidget {
    Q_OBJECT
public:
    FileManagerPage(WindowContext* context, FileManagerPageArgs args, QWidget* parent = nullptr);
    ~FileManagerPage() override;

    FFI& ffi() const { return *_ffi; }
    FileManagerView* localView() const { return _local; }
    FileManagerView* remoteView() const { return _remote; }
    FileJobList* jobList() const { return _jobs; }
    // Sends local files (or folders) into the remote pane's folder; nothing when one cannot be read.
    void handleDragDone(const QStringList& paths, bool isLocal);
    // Transfers of the session under way, which a close would cut.
    int runningTransfers() const;
    // The end-of-connection note of the session, when one is due; true when the user kept the tab.
    QCoro::Task<bool> closeNoteCancelled();

private:
    void start();
    QString wakelockKey() const;

    QPointer<WindowContext> _context;
    FileManagerPageArgs _args;
    std::unique_ptr<FFI> _ffi;
    FileTransferDialogs* _dialogs;
    FileManagerView* _local = nullptr;
    FileManagerView* _remote = nullptr;
    FileJobList* _jobs = nullptr;
    QString _loadingTag;
};
