#pragma once

#include "models/ab_book.h"

// The one book of an account on an older server, which stores the whole book as one document: read
// with one request and, after every local change, written back whole. Edits change the local copy
// first. Peers beyond the server's cap are not shown but kept, and written back with every push, so
// that no push drops peers the user never saw.
class LegacyAb : public BaseAb {
    Q_OBJECT
public:
    using BaseAb::BaseAb;

    QString name() const override;
    bool isPersonal() const override { return true; }
    bool isLegacy() const override { return true; }
    bool canWrite() const override { return true; }
    bool isFull() const override;
    int legacyPeerCap() const { return _legacyPeerCap; }
    // Peers of the document beyond the cap: not shown, kept for the next push.
    const PeerList& peersOverCap() const { return _overCap; }

    QCoro::Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);

    QCoro::Task<> syncFromRecent(PeerList recentPeers) override;
    QCoro::Task<std::optional<QString>> addPeers(QList<zelqs::Json> maps) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tagNames) override;
    QCoro::Task<bool> changeAlias(QString alias, QString id) override;
    QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> addTags(QStringList tagNames, AbTagColors colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString tag, quint32 color) override;
    QCoro::Task<bool> deleteTag(QString tag) override;

    // The book document: {"tags", "peers", "tag_colors"} with "tag_colors" a JSON text.
    zelqs::Json serialize();
    void deserialize(const zelqs::Json& document);

protected:
    QCoro::Task<bool> pullAbImpl(bool quiet) override;

private:
    void mergePeerFromGroup(Peer& peer) const;
    // Applies `edit` to every peer, the hidden ones too.
    template <typename Edit> void forEachPeer(Edit edit);

    int _legacyPeerCap = 0;
    PeerList _overCap;
};
