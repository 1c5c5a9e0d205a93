#pragma once

#include "models/peer_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class WindowContext;

// Every peer the window knows, merged once per ID, as the ID field's suggestions: the peers of the
// account's address books and groups, the discovered peers, the recent sessions and the recent IDs
// without details, in that order. Keeps the online state of the suggestions on screen fresh: at
// most 20 IDs per query, one query per 300 ms of settled options, the same IDs not again within 5 s.
class AllPeersLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueryIds = 20;
    static constexpr int kQueryDebounceMs = 300;
    static constexpr qint64 kSameQueryMs = 5000;

    explicit AllPeersLoader(WindowContext* context, QObject* parent = nullptr);
    ~AllPeersLoader() override;

    void init();
    void getAllPeers();
    void clear();

    const PeerList& peers() const { return _peers; }
    bool isPeersLoading() const { return _isPeersLoading; }
    bool isPeersLoaded() const { return _isPeersLoaded; }

    // The suggestions for the typed text; a placeholder peer (empty ID) while nothing is loaded.
    PeerList options(const QString& text);
    void queryOnlines(const PeerList& options);

    // Sends an online query (the core's by default).
    std::function<void(const QStringList&)> queryOnlinesFunction;

    // Each source record with the merged copy it went into; a recent ID without details has no source.
    using MergeSources = std::vector<std::pair<std::weak_ptr<Peer>, std::shared_ptr<Peer>>>;
    // The merged list shares the records of IDs found in one list only; `sources`, when given,
    // receives the records made for the others, with what they came from.
    static PeerList mergeAutocompletePeers(const PeerList& ab, const PeerList& group, const PeerList& lan,
                                           const PeerList& recent, const QStringList& recentIds,
                                           MergeSources* sources = nullptr);
    static QStringList autocompleteOnlineQueryIds(const PeerList& peers);
    static bool updateAutocompletePeerOnlineStates(const PeerList& peers, const QSet<QString>& onlineIds,
                                                   const QSet<QString>& offlineIds);

signals:
    // The merged list or an online flag changed.
    void changed();

private:
    void mergeAllPeers();
    // A core-fed list changed; only its online flags, or its peers.
    void onListChanged(const Peers& list);
    void updateOnlineState(const QString& onlines, const QString& offlines);
    void sendQuery();

    QPointer<WindowContext> _context;
    PeerList _peers;
    MergeSources _mergedFrom;
    PeerList _ownRecords; // the merged records not shared with a core-fed list
    PeerList _latestOptions;
    QSet<QString> _lastQueriedIds;
    QStringList _pendingIds;
    qint64 _lastQueryTime = 0;
    QSet<QString> _onlineIds;
    QSet<QString> _offlineIds;
    QTimer _queryTimer;
    bool _isPeersLoading = false;
    bool _isPeersLoaded = false;
    bool _isCleared = false;
    bool _attached = false;
};
