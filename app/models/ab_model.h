#pragma once

#include "common/zelqs/record_json.h"
#include "models/ab_book.h"
#include "models/ab_constants.h"
#include "models/forwarding_sub_model.h"
#include "models/user_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class WindowContext;

enum class ForcePullAb { listAndCurrent, current };

// What the address-book dialogs read of the current book.
struct AbSnapshot {
    QString name;
    QStringList tagNames;
    bool personal = false;

    bool isPersonal() const { return personal; }
};

// The address books of the logged-in account: which exist, which is current, their peers and tags,
// the errors of the last pulls, and the copy the core keeps between runs. Two kinds of server
// exist: one with a personal book and shared books, and an older one with one book per account
// (legacy mode); each list pull finds out which one answers.
class AbModel : public ForwardingSubModel {
    Q_OBJECT
public:
    // Without a window the model holds no book and every change is refused.
    explicit AbModel(WindowContext* context = nullptr, UserModel* user = nullptr, ab::Timings timings = {},
                     QObject* parent = nullptr);
    ~AbModel() override;

    // Pulls after each refresh of the user, resets when the login ends.
    UserModel::Follower follower();
    // The peers of the account's groups, which fill what an added legacy peer lacks.
    void setGroupPeersSource(std::function<PeerList()> source) { _groupPeers = std::move(source); }

    // --- Books
    QStringList addressBookNames() const;
    BaseAb* book(const QString& name) const;
    // The book under currentName, or the placeholder.
    BaseAb& current() const;
    Peers* peersModel() const { return _peersModel.get(); }
    const PeerList& currentAbPeers() const { return current().peers(); }
    QStringList currentAbTags() const { return current().tags.value(); }
    bool currentAbEmpty() const { return current().peers().isEmpty() && current().tags.isEmpty(); }
    // The list error when there is one, else the current book's pull error.
    QString abPullError() const;
    QString currentAbPushError() const { return current().pushError.value(); }
    std::optional<QString> personalAbGuid() const { return _personalAbGuid; }
    int abPeerCap() const { return _abPeerCap; }

    Observable<QString> currentName;
    Observable<QString> listPullError;
    Observable<bool> legacyMode;
    Observable<bool> sortTags;
    Observable<bool> filterByIntersection;
    // The current book's abLoading, following the current book.
    Observable<bool> currentAbLoading;
    // Window-wide: the address-book tab leaves out its tags panel while set.
    Observable<bool> hideAbTagsPanel;

    // --- Pull, selection, cache
    QCoro::Task<> pullAb(std::optional<ForcePullAb> force);
    QCoro::Task<> setCurrentName(QString name);
    void trySetCurrentToLast();
    QCoro::Task<> loadCache();
    QCoro::Task<> reset();
    void clearPullErrors();
    void addPeerUpdateListener(std::function<void()> callback) { _peerUpdateListener = std::move(callback); }
    void removePeerUpdateListener() { _peerUpdateListener = nullptr; }

    // --- Edits of the current (or the named) book, each followed by a re-pull and the cache
    QCoro::Task<std::optional<QString>> addIdToCurrent(QString id, QString alias, QString password,
                                                       QStringList tags, QString note);
    virtual QCoro::Task<std::optional<QString>> addPeersTo(QList<zelqs::Json> peers, QString name);
    QCoro::Task<bool> deletePeers(QStringList ids);
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags);
    QCoro::Task<bool> changeAlias(QString id, QString alias);
    virtual QCoro::Task<bool> changeNote(QString id, QString note);
    // Sets the password a shared book keeps for a peer ("" removes it); false for an unknown book.
    virtual QCoro::Task<bool> changeSharedPassword(QString abName, QString id, QString password);
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash);
    // The core's "sync_peer_hash_password_to_personal_ab": started, not awaited.
    void syncPeerHashPassword(const QString& id, const QString& hash);
    QCoro::Task<bool> addTags(QStringList tags);
    QCoro::Task<bool> renameTag(QString oldName, QString newName);
    QCoro::Task<bool> setTagColor(QString tag, quint32 color);
    QCoro::Task<bool> deleteTag(QString tag);
    QCoro::Task<> setShouldAsync(bool on);
    void setSortTags(bool on);
    void setFilterByIntersection(bool on);

    // --- Queries
    std::shared_ptr<Peer> find(const QString& id) const { return current().findPeer(id); }
    bool idContainByCurrent(const QString& id) const { return find(id) != nullptr; }
    QStringList idExistIn(const QString& id) const;
    virtual QString getPeerNote(const QString& id) const;
    QList<zelqs::Json> getPeerTags(const QString& id) const;
    PeerList allPeers() const;
    virtual int addressBookCount() const { return int(_books.size()); }
    // Names of the books the user may write: personal and legacy books, and writable shared ones.
    virtual QStringList addressBooksCanWrite() const;
    virtual AbSnapshot currentSnapshot() const;
    QString translatedName(const QString& name) const;
    // Shows the red toast "exceed_max_devices" when the current book is full.
    bool isCurrentAbFull();
    std::optional<QString> getdefaultSharedPassword() const;
    // The password a connection from the current book carries: a shared book's own password for
    // the peer, else the book's default one; none from a personal book.
    struct ConnectPassword {
        QString password;
        bool isShared = false;
    };
    ConnectPassword connectPassword(const Peer& peer) const;
    // Before a session from the book: the book's alias becomes the peer's local one unless it has one.
    QCoro::Task<> keepAliasForSession(Peer peer);
    quint32 getCurrentAbTagColor(const QString& tag) const;
    void unsetSelectedTags() { current().selectedTags.clear(); }

    // The shown name of a book: the built-in names are translated (through `tr`).
    template <typename Translate> static QString translatedName(const QString& name, Translate tr) {
        return name == ab::kPersonalName || name == ab::kLegacyName ? tr(name) : name;
    }

    // Options read as on only when exactly "Y".
    bool shouldSyncAb() const;
    bool shouldSortTags() const;
    bool filterAbTagByIntersection() const;

    // --- What the books use of their model
    WindowContext* context() const;
    bool isLoggedIn() const;
    QString tr(const QString& text) const;
    void showErrorToast(const QString& text) const;
    void showToast(const QString& text) const;
    // Raises "load_address_book_peers" so the tab's list reloads from the current book.
    void refreshTab();
    void saveCache();
    // Ends the login and resets the account models, not awaited.
    void resetLogin();
    PeerList groupPeers() const { return _groupPeers ? _groupPeers() : PeerList{}; }

signals:
    // The set of books or the current book changed.
    void booksChanged();

private:
    QCoro::Task<> pullAbInner(std::optional<ForcePullAb> force, bool quiet);
    QCoro::Task<bool> pullList(bool quiet);
    QCoro::Task<bool> getPersonalAbGuid(bool quiet);
    QCoro::Task<bool> getAbSettings(bool quiet);
    QCoro::Task<bool> getSharedAbProfiles(std::vector<AbProfile>& profiles, bool quiet);
    void setListPullError(const QString& error, bool quiet, std::optional<int> statusCode = std::nullopt);
    void applyProfiles(const std::vector<AbProfile>& profiles);
    void keepOnlyLegacyBook();
    void insertBook(const QString& name, BaseAb* book);
    void removeBookAt(std::size_t index);
    void clearBooks();
    BaseAb* personalBook() const;
    QCoro::Task<> pullNonLegacyAfterChange(std::optional<QString> name = std::nullopt);
    struct EditOutcome {
        bool ok = false;
        bool live = false; // the model outlived the edit and its re-pull
    };
    using BookEdit = std::function<QCoro::Task<bool>(BaseAb&)>;
    // An edit of the current book (refused when read-only), then its re-pull. `edit` is the caller's
    // named local: a temporary handed to a coroutine is copied wrongly by the compiler in use.
    QCoro::Task<EditOutcome> editCurrent(QString operation, const BookEdit& edit);
    void callbackPeerUpdate();
    void followCurrentLoading();
    zelqs::Json serializeCache() const;
    void deserializeCache(const zelqs::Json& cache);
    void onSyncTick();
    QCoro::Task<> syncFromRecentLocked();
    QCoro::Task<> syncFromRecentWithoutLock();
    QCoro::Task<PeerList> getRecentPeers();
    QCoro::Task<> checkReadded(QStringList ids);
    bool optionIsYes(const QString& key) const;
    QString localOption(const QString& key) const;

    QPointer<WindowContext> _context;
    QPointer<UserModel> _user;
    ab::Timings _timings;
    std::vector<std::pair<QString, BaseAb*>> _books; // in insertion order; children of this model
    DummyAb* _placeholder;
    std::unique_ptr<Peers> _peersModel;
    std::optional<QString> _personalAbGuid;
    int _abPeerCap = 0;
    std::function<void()> _peerUpdateListener;
    std::function<PeerList()> _groupPeers;
    QMetaObject::Connection _currentLoadingLink;
    QTimer _syncTimer;
    bool _syncAllFromRecent = true;
    bool _syncFromRecentLock = false;
    int _timerCounter = 0;
    bool _cacheLoadTried = false;
    bool _pulledOnce = false;
    bool _listInitialized = false;
    bool _listPulling = false;
};
