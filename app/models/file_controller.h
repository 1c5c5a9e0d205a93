#pragma once

#include "models/file_directory.h"
#include "models/selected_items.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class FFI;
class FileDialogs;
class FileFetcher;
class JobController;
class QuorvaneImpl;

// The model of one pane of a file-transfer session (this machine or the peer): its listing,
// options, history, sort and selection, the moves between folders, and the operations that change
// files (send, new folder, rename, remove). Names from the peer are outside input: a listing entry
// whose name is not one valid component is shown but never acted on, and a transfer never writes
// outside the folder the user chose nor through a link in it. UI thread only.
class FileController : public QObject {
    Q_OBJECT
public:
    using GetSessionID = std::function<QUuid()>;
    using GetOtherSideDirectoryData = std::function<DirectoryData()>;
    using GetDialogs = std::function<FileDialogs*()>;

    struct Deps {
        QuorvaneImpl* facade = nullptr;
        FileFetcher* fileFetcher = nullptr;
        JobController* jobController = nullptr;
        GetSessionID getSessionID;
        GetOtherSideDirectoryData getOtherSideDirectoryData;
        GetDialogs getDialogs;
        QPointer<FFI> parent;
    };

    FileController(bool isLocal, Deps deps, QObject* parent = nullptr);

    bool isLocal() const { return _isLocal; }
    const DirectoryOptions& options() const { return _options; }
    const FileDirectory& directory() const { return _directory; }
    const QStringList& history() const { return _history; }
    SortBy sortBy() const { return _sortBy; }
    bool sortAscending() const { return _sortAscending; }
    SelectedItems& selectedItems() { return _selectedItems; }
    JobController& jobController() const { return *_deps.jobController; }
    FileFetcher& fileFetcher() const { return *_deps.fileFetcher; }
    FileDialogs* dialogs() const { return _deps.getDialogs ? _deps.getDialogs() : nullptr; }
    DirectoryData directoryData() { return {_options, _directory}; }
    DirectoryData otherSideDirectoryData() const { return _deps.getOtherSideDirectoryData(); }
    QString homePath() const { return _options.home; }
    void setHomePath(const QString& home);
    // The peer's version, "" when the session is gone.
    QString peerVersion() const;

    QCoro::Task<> onReady();
    // A "file_dir" event of the peer's side, before it is matched to a waiting read.
    void initDirAndHome(const nlohmann::ordered_json& event);

    QCoro::Task<bool> openDirectory(QString path);
    QCoro::Task<bool> refresh();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void toggleShowHidden();
    void changeSortStyle(SortBy sortBy, bool isAscending);
    void pushHistory();
    QCoro::Task<> close();

    // Operations.
    QCoro::Task<> sendFiles(SelectedItems& items, DirectoryData otherSideData);
    QCoro::Task<> createDir(QString path);
    QCoro::Task<> createDirWithRemote(QString path, bool isRemote);
    QCoro::Task<> renameAction(EntryPtr entry, bool isLocal);
    QCoro::Task<> removeAction(SelectedItems& items);
    // A new folder named `name` in the current folder; the error text when the name is refused.
    std::optional<QString> checkNewFolderName(const QString& name) const;

signals:
    void directoryChanged();
    void optionsChanged();
    void historyChanged();
    void sortChanged();

private:
    QCoro::Task<bool> openDirectoryPath(QString path, bool isBack);
    QCoro::Task<bool> goToParent();
    QCoro::Task<bool> tryOpenReadyDirs(QString lastDir);
    QCoro::Task<> removeEntry(EntryPtr entry, bool itemsLocal);
    QCoro::Task<bool> removeItem(QString path, int index, int count, std::int64_t jobId, EntryPtr entry);
    void sendRemoveFile(const QString& path, int fileNum, std::int64_t jobId);
    QCoro::Task<> sendRemoveEmptyDir(QString path, std::int64_t jobId);
    QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
    QCoro::Task<> createEmptyDirs(QList<EntryPtr> entries, QString toPath, bool otherIsWindows,
                                  bool includeHidden);
    // The peer's entries that are no single valid name in this pane's style stay listed, marked.
    void markUnsafeEntries(FileDirectory& listing) const;
    // Why `to`, a path on this machine that a transfer would write, is refused; none when allowed.
    std::optional<QString> refusedLocalTarget(const QString& to) const;
    void refuse(const QStringList& reasons);
    std::int64_t nextActId() const;
    QuorvaneImpl& core() const;
    QString peerOptionKey(const char* suffix) const;
    QString sideName() const { return _isLocal ? u"local"_qs : u"remote"_qs; }

    const bool _isLocal;
    Deps _deps;
    DirectoryOptions _options;
    FileDirectory _directory;
    QStringList _history;
    SortBy _sortBy = SortBy::name;
    bool _sortAscending = true;
    int _openSeq = 0;
    SelectedItems _selectedItems;
    bool _removeRemember = false;
};
