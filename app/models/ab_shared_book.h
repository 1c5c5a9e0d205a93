#pragma once

#include "models/ab_book.h"
#include "utils/http_service.h"

#include <optional>

// A personal or shared book of a server that keeps books peer by peer and tag by tag: read with two
// list requests, changed with one request per change. Its edits leave the local copy alone; the
// model pulls the book again afterwards.
class Ab : public BaseAb {
    Q_OBJECT
public:
    Ab(AbModel* model, AbProfile profile, bool personal);

    QString name() const override;
    bool isPersonal() const override { return _personal; }
    bool canWrite() const override;
    bool isFull() const override;
    const AbProfile* sharedProfile() const override { return &_profile; }
    void setSharedProfile(const AbProfile& profile) override { _profile = profile; }

    QCoro::Task<> syncFromRecent(PeerList recentPeers) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<zelqs::Json> maps) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tagNames) override;
    QCoro::Task<bool> changeAlias(QString alias, QString id) override;
    QCoro::Task<bool> changeNote(QString id, QString note) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> addTags(QStringList tagNames, AbTagColors colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString tag, quint32 color) override;
    QCoro::Task<bool> deleteTag(QString tag) override;

protected:
    QCoro::Task<bool> pullAbImpl(bool quiet) override;

private:
    QCoro::Task<bool> fetchPeers(PeerList& list, bool quiet);
    QCoro::Task<bool> fetchTags(AbTagColors& list, bool quiet);
    // Ends a request of a pull: its failure is shown (unless quiet) and a refused login is reset.
    // Whether the request was read.
    bool endFetch(const std::optional<QString>& error, bool quiet);
    // The error text of one edit request ("" for success); transport failures raise.
    QCoro::Task<QString> action(HttpMethod method, QString path, zelqs::Json body);
    // Requests in turn, stopping at the first failure, which is shown as a red toast. `operation` names
    // it in the log.
    QCoro::Task<bool> editEach(QString operation, HttpMethod method, QString path, QList<zelqs::Json> bodies);
    QCoro::Task<bool> singleEdit(QString operation, HttpMethod method, QString path, zelqs::Json body);
    QCoro::Task<bool> trySyncOnePeer(std::shared_ptr<Peer> bookPeer, Peer recent, bool* cacheToSave);
    QString guid() const { return _profile.guid; }

    AbProfile _profile;
    const bool _personal;
};
