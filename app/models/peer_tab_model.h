#pragma once

#include "models/forwarding_sub_model.h"
#include "models/peer_model.h"

#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>

class FFI;

// The peer tabs, in index order; the index is also the position in every five-element list.
enum class PeerTabIndex { recent = 0, fav = 1, lan = 2, ab = 3, group = 4 };
inline constexpr int kPeerTabCount = 5;

// The sort choices of the peer tabs: each is at once the stored "peer-sorting" value and its label key.
QStringList peerSortTypes();

// The peer tabs of the main window: which the edition offers, which the user shows and in which
// order, the current one, and the multi-selection of the current tab's peers.
class PeerTabModel : public ForwardingSubModel {
public:
    // The core's answers the model needs at construction (empty: the edition defaults).
    struct Options {
        std::function<QString(const QString& key)> localFrontendOption;
        std::function<void(const QString& key, const QString& value)> setLocalFrontendOption;
        std::function<QString(const QString& key)> localOption;
        std::function<bool()> isDisableAb;
        std::function<bool()> isDisableGroupPanel;
        std::function<bool()> isDisableAccount;
    };

    explicit PeerTabModel(FFI* parent);
    explicit PeerTabModel(Options options);

    static constexpr int kAddressBookTab = 3;

    int currentTab() const { return _currentTab; }
    void setCurrentTab(int index);
    const std::array<bool, kPeerTabCount>& isEnabled() const { return _isEnabled; }
    const std::array<bool, kPeerTabCount>& isVisible() const { return _isVisible; }
    const std::array<int, kPeerTabCount>& tabOrder() const { return _tabOrder; }
    bool isVisibleEnabled(int index) const;
    // The tabs the bar shows, left to right.
    QList<int> visibleEnabledOrderedIndexs() const;

    void setTabVisible(int index, bool visible);
    // Moves a shown tab; positions in the shown list, `newPosition` counting the gap before removal.
    void reorder(int oldPosition, int newPosition);
    QString tabTooltip(int index, const std::function<QString(const QString&)>& translate = {}) const;
    static QString tabName(int index);

    bool multiSelectionMode() const { return _multiSelectionMode; }
    void setMultiSelectionMode(bool on);
    const PeerList& selectedPeers() const { return _selectedPeers; }
    void select(const std::shared_ptr<Peer>& peer);
    bool isPeerSelected(const QString& id) const;
    void selectAll();
    const PeerList& currentTabCachedPeers() const { return _currentTabCachedPeers; }
    // Applied on the next turn of the event loop, so a view may report while it builds.
    void setCurrentTabCachedPeers(PeerList peers);
    const QString& lastId() const { return _lastId; }

    bool isShiftDown() const { return _isShiftDown; }
    // Whether Shift is held, for range selection; only a multi-selection cares to hear of it.
    void setShiftDown(bool down);

private:
    void load();
    void applyCurrentTabRule();

    Options _options;
    std::array<bool, kPeerTabCount> _isEnabled{true, true, true, true, true};
    std::array<bool, kPeerTabCount> _isVisible{true, true, true, true, true};
    std::array<int, kPeerTabCount> _tabOrder{0, 1, 2, 3, 4};
    PeerList _selectedPeers;
    PeerList _currentTabCachedPeers;
    QString _lastId;
    bool _isShiftDown = false;
    bool _multiSelectionMode = false;
    int _currentTab = 0;
};
