#pragma once

#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "observable.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class WindowContext;

// The view style of the peer cards.
enum class PeerUiType { grid = 0, tile = 1, list = 2 };

// The search text, sort order and card style that every peer tab of a window follows.
class PeerViewSettings : public QObject {
    Q_OBJECT
public:
    explicit PeerViewSettings(QString initialSort) : peerSort(std::move(initialSort)) {}
    // The window's settings, created on first use ("peer-sorting" read then).
    static PeerViewSettings& of(WindowContext* context);

    Observable<QString> peerSearchText;
    Observable<QString> peerSort;
    Observable<PeerUiType> peerCardUiType{PeerUiType::grid};
};

// At most this many cards per view, whatever the list holds.
inline constexpr int kMaxPeerCards = 1000;

// The peers a view shows: filtered, sorted by `sort` (unless `keepOrder`, the recent list), then
// searched by `searchText` (trimmed, case-insensitive), in that order. `filter` may be empty.
// Sorts `peers` itself when there is no filter, as the lists keep their last order.
struct PeerMatch {
    QString searchText;
    QString sort;
    bool keepOrder = false;
    bool searchNote = false;
    std::function<bool(const Peer&)> filter;
};
PeerList matchPeers(PeerList peers, const PeerMatch& match);
bool isKnownPeerSort(const QString& sort);

// The cards of one peer tab: the tab's list matched by the window's settings and capped, as rows.
class PeersViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    PeersViewModel(Peers& peers, PeerTabIndex tab, PeerViewSettings& settings,
                   std::function<bool(const Peer&)> filter = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    PeerTabIndex tab() const { return _tab; }
    const Peers& source() const { return *_peers; }
    const PeerList& shown() const { return _shown; }
    std::shared_ptr<Peer> peerAt(int row) const;
    QStringList shownIds() const;
    // The source list holds no peer at all (the view shows its empty tip).
    bool isSourceEmpty() const;
    // "empty_recent_tip" and the like for the source's load event, "Empty" without one.
    QString emptyTip() const;
    // Called with the stored sort when the settings hold an unknown one.
    std::function<void(const QString&)> storeFallbackSort;

    // Matches again; a load or a new search/sort replaces the rows, an online change only repaints.
    void rematch();

signals:
    // After a rematch that was due to a load or to a new search or sort (not an online change).
    void reloaded();

private:
    QPointer<Peers> _peers;
    PeerTabIndex _tab;
    QPointer<PeerViewSettings> _settings;
    std::function<bool(const Peer&)> _filter;
    PeerList _shown;
};

// When a view asks the core for the online state of the cards on screen: at once after a load or
// after the visible cards have rested for a second, then periodically (every 20 s on the public
// server, at most three times until the window is focused again; every 6 s on an own server), and
// never periodically while the main window is inactive. `tick` is called every 300 ms.
class OnlinePoller {
public:
    static constexpr qint64 kTickMs = 300;
    static constexpr qint64 kPublicIntervalMs = 20000;
    static constexpr qint64 kOwnServerIntervalMs = 6000;
    static constexpr qint64 kRestMs = 1000;
    static constexpr int kPublicPeriodicQueries = 3;

    OnlinePoller(std::function<void(const QStringList&)> query, qint64 now);

    void setUsingPublicServer(bool isPublic);
    qint64 queryInterval() const { return _queryInterval; }
    // The IDs of the cards now on screen, in order.
    void setVisibleIds(const QStringList& ids, qint64 now);
    const QStringList& visibleIds() const { return _visible; }
    // Queries the visible cards now (after a load: `isLoad`).
    void queryNow(bool isLoad, qint64 now);
    void tick(qint64 now);
    void onWindowFocus();
    void onWindowRestore(qint64 now);
    void onWindowBlur(qint64 now);
    int periodicQueryCount() const { return _periodicQueryCount; }

private:
    std::function<void(const QStringList&)> _query;
    QStringList _visible;
    QSet<QString> _visibleSet;
    QSet<QString> _lastQueried;
    qint64 _lastChangeTime;
    qint64 _lastQueryTime;
    qint64 _lastRestoreTime;
    int _periodicQueryCount = 0;
    bool _isWindowActive = true;
    bool _usingPublicServer = true;
    qint64 _queryInterval = kPublicIntervalMs;
};
