#pragma once

#include "common/zelqs/record_json.h"
#include "completer.h"
#include "models/peer_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class AbModel;

// The access rules of a shared book.
namespace ShareRule {
inline constexpr int readOnly = 1;
inline constexpr int readWrite = 2;
inline constexpr int fullControl = 3;
// "Read-only", "Read/Write", "Full Control" (untranslated keys), any other rule as its number.
QString desc(int rule);
} // namespace ShareRule

// The profile of a book of a server with personal and shared books.
struct AbProfile {
    QString guid;
    QString name;
    QString owner;
    std::optional<zelqs::Json> info; // a "password" text in it is a shared book's default password
    int rule = 0;

    bool operator==(const AbProfile&) const = default;
};

// Tag name to colour (32-bit ARGB), in the order the tags came.
using AbTagColors = std::vector<std::pair<QString, quint32>>;

// One address book. A book lives inside its model (its QObject parent) and is reached only through
// it; the kinds differ in how they talk to the server. Edits report failures themselves (toasts)
// and give whether they worked.
class BaseAb : public QObject {
    Q_OBJECT
public:
    explicit BaseAb(AbModel* model);
    ~BaseAb() override;

    virtual QString name() const = 0;
    // The account's own book: the personal book of its guid, or the legacy book. Never decided by
    // name, so a shared book named like one of them is not mistaken for it.
    virtual bool isPersonal() const { return false; }
    virtual bool isLegacy() const { return false; }
    virtual bool isPlaceholder() const { return false; }
    virtual bool canWrite() const = 0;
    virtual bool isFull() const = 0;
    virtual const AbProfile* sharedProfile() const { return nullptr; }
    virtual void setSharedProfile(const AbProfile&) {}

    // Pulls the book once at a time; a quiet pull neither shows loading nor sets an error text. A
    // pull asked while one runs (the read-back of an edit) may postdate what that one read: it
    // waits for it, and the running pull reads the book once more before it ends.
    QCoro::Task<> pullAb(bool quiet);

    virtual QCoro::Task<> syncFromRecent(PeerList recentPeers) = 0;
    // None on success, else the error text for the caller to show.
    virtual QCoro::Task<std::optional<QString>> addPeers(QList<zelqs::Json> maps) = 0;
    virtual QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tagNames) = 0;
    virtual QCoro::Task<bool> changeAlias(QString alias, QString id) = 0;
    virtual QCoro::Task<bool> changeNote(QString id, QString note) = 0;
    virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual QCoro::Task<bool> changeSharedPassword(QString id, QString password) = 0;
    virtual QCoro::Task<bool> deletePeers(QStringList ids) = 0;
    virtual QCoro::Task<bool> addTags(QStringList tagNames, AbTagColors colors) = 0;
    virtual QCoro::Task<bool> renameTag(QString oldName, QString newName) = 0;
    virtual QCoro::Task<bool> setTagColor(QString tag, quint32 color) = 0;
    virtual QCoro::Task<bool> deleteTag(QString tag) = 0;

    // Keeps in the map's "tags" only the names this book has.
    void removeNonExistentTags(zelqs::Json& map) const;
    bool tagContainBy(const QString& tag) const { return tags.value().contains(tag); }

    // The peers, one list object for the book's life: the address-book tab's list shares it.
    const PeerList& peers() const { return *_peers; }
    std::shared_ptr<PeerList> peerList() const { return _peers; }
    std::shared_ptr<Peer> findPeer(const QString& id) const;
    void setPeers(PeerList peers);
    // After an edit of the records in place.
    void notifyPeers() { emit peersChanged(); }

    std::optional<quint32> tagColor(const QString& tag) const;
    std::vector<uint32_t> tagColorValues() const;

    ObservableList<QString> tags;
    Observable<AbTagColors> tagColors;
    ObservableList<QString> selectedTags;
    Observable<QString> pullError;
    Observable<QString> pushError;
    Observable<bool> abLoading;
    bool pulling = false;
    bool initialized = false;

signals:
    void peersChanged();

protected:
    virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;

    // Every tag without a colour gets one derived from its name, avoiding colours in use.
    void fillMissingTagColors();
    QString translated(const QString& text) const;
    // "pull_ab_failed_tip: <error>" unless quiet.
    void setPullFailure(const QString& error, bool quiet);
    // A 401 with an error text on show ends the login.
    void resetLoginOn401(int statusCode);

    AbModel* _model; // the parent: alive as long as this book
    int _lastStatus = 0;

private:
    std::shared_ptr<PeerList> _peers = std::make_shared<PeerList>();
    bool _pullAgain = false;
    bool _pullAgainQuiet = true;
    Completer<void> _pullEnded; // of the running pull; settled by its end or the book's

};

// Stands for the current book while no book has the current name: sends nothing, every edit fails.
class DummyAb : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;

    QString name() const override;
    bool isPlaceholder() const override { return true; }
    bool canWrite() const override { return false; }
    bool isFull() const override { return false; }

    QCoro::Task<> syncFromRecent(PeerList) override { co_return; }
    QCoro::Task<std::optional<QString>> addPeers(QList<zelqs::Json>) override;
    QCoro::Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return false; }
    QCoro::Task<bool> changeAlias(QString, QString) override { co_return false; }
    QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> deletePeers(QStringList) override { co_return false; }
    QCoro::Task<bool> addTags(QStringList, AbTagColors) override { co_return false; }
    QCoro::Task<bool> renameTag(QString, QString) override { co_return false; }
    QCoro::Task<bool> setTagColor(QString, quint32) override { co_return false; }
    QCoro::Task<bool> deleteTag(QString) override { co_return false; }

protected:
    QCoro::Task<bool> pullAbImpl(bool) override { co_return false; }
};

// Whether two peers agree on what a sync from recent sessions may change.
bool peerSyncEqual(const Peer& a, const Peer& b);
