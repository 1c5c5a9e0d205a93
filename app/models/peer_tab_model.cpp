/*
 * Loads the tab state once at construction through the callbacks in Options, then keeps it in
 * memory and writes visibility and order back as JSON lists. What the bar shows is `_tabOrder`
 * filtered by `_isVisible` and `_isEnabled`, and the current tab follows when it drops out of that
 * result. Range selection and select-all work on the cached peer list, so a view has to report its
 * peers first.
 */
#include "models/peer_tab_model.h"

#include "detach.h"
#include "generated_bridge.h"
#include "models/model.h"
#include "qv_log.h"
#include "window_context.h"

#include <QTimer>

#include <algorithm>

using zelqs::Json;

namespace {

constexpr const char* kTabVisibleKey = "peer-tab-visible";
constexpr const char* kTabOrderKey = "peer-tab-order";
constexpr const char* kTabIndexKey = "peer-tab-index";

bool inRange(int index) {
    return index >= 0 && index < kPeerTabCount;
}

// Without an FFI, a context or a bound core the options stay empty and load() uses its defaults.
// The QPointer lets a callback outlive the window: it then answers with an empty string or false.
PeerTabModel::Options coreOptions(FFI* ffi) {
    PeerTabModel::Options options;
    WindowContext* context = ffi ? ffi->context() : nullptr;
    if (!context || !context->platformFFI().hasBind()) return options;
    QPointer<WindowContext> window = context;
    options.localFrontendOption = [window](const QString& key) {
        return window ? window->core().getLocalFrontendOption(key) : QString();
    };
    options.setLocalFrontendOption = [window](const QString& key, const QString& value) {
        if (window) detach(window->core().setLocalFrontendOption(key, value), u"set_local_frontend_option: "_qs);
    };
    options.localOption = [window](const QString& key) {
        return window ? window->core().mainGetLocalOption(key) : QString();
    };
    options.isDisableAb = [window] { return window && window->core().isDisableAb(); };
    options.isDisableGroupPanel = [window] { return window && window->core().isDisableGroupPanel(); };
    options.isDisableAccount = [window] { return window && window->core().isDisableAccount(); };
    return options;
}

} // namespace

QStringList peerSortTypes() {
    return {u"Remote ID"_qs, u"Remote Host"_qs, u"Username"_qs, u"Status"_qs};
}

PeerTabModel::PeerTabModel(FFI* parent) : PeerTabModel(coreOptions(parent)) {}

PeerTabModel::PeerTabModel(Options options) : _options(std::move(options)) {
    load();
}

void PeerTabModel::load() {
    const auto ask = [](const std::function<bool()>& question) { return question && question(); };
    const auto local = [this](const char* key) {
        return _options.localFrontendOption ? _options.localFrontendOption(QString::fromLatin1(key)) : QString();
    };
    // The tab goes off on exactly "Y"; an empty or different value, or a missing callback, leaves
    // it on.
    _isEnabled[int(PeerTabIndex::lan)] =
        !_options.localOption || _options.localOption(u"disable-discovery-panel"_qs) != u"Y"_qs;
    _isEnabled[int(PeerTabIndex::ab)] = !(ask(_options.isDisableAb) || ask(_options.isDisableAccount));
    _isEnabled[int(PeerTabIndex::group)] =
        !(ask(_options.isDisableGroupPanel) || ask(_options.isDisableAccount));

    // A list of another length is ignored, and an element that is not a boolean keeps its default
    // of true. Malformed JSON or a non-list is logged and the defaults stay.
    if (const QString visible = local(kTabVisibleKey); !visible.isEmpty()) {
        try {
            const Json flags = Json::parse(visible.toStdString());
            if (!flags.is_array()) throw std::runtime_error("not a list");
            if (flags.size() == kPeerTabCount) {
                for (int i = 0; i < kPeerTabCount; ++i)
                    if (flags[i].is_boolean()) _isVisible[i] = flags[i].get<bool>();
            }
        } catch (const std::exception&) {
            qvLog(u"failed to get peer tab visible list:"_qs + currentExceptionLogText());
        }
    }
    if (const QString order = local(kTabOrderKey); !order.isEmpty()) {
        try {
            const Json list = Json::parse(order.toStdString());
            if (!list.is_array()) throw std::runtime_error("not a list");
            if (list.size() == kPeerTabCount) {
                std::array<int, kPeerTabCount> taken{};
                bool valid = true;
                for (int i = 0; i < kPeerTabCount && valid; ++i) {
                    valid = list[i].is_number_integer();
                    if (valid) taken[i] = list[i].get<int>();
                }
                // Sorting a copy shows whether the list is a permutation: [4,0,1,2,3] is accepted
                // as given, while [0,1,1,3,4] repeats a tab and leaves the default order.
                auto sorted = taken;
                std::sort(sorted.begin(), sorted.end());
                if (valid && sorted == std::array<int, kPeerTabCount>{0, 1, 2, 3, 4}) _tabOrder = taken;
            }
        } catch (const std::exception&) {
            qvLog(u"failed to get peer tab order list: "_qs + currentExceptionLogText());
        }
    }
    bool isNumber = false;
    const int index = local(kTabIndexKey).toInt(&isNumber);
    _currentTab = isNumber && inRange(index) ? index : 0;
    applyCurrentTabRule();
}

// Falls back to the leftmost shown tab. With no tab shown the index stays as it was, so the
// current tab may be a hidden one. Emitting `changed` is left to the caller.
void PeerTabModel::applyCurrentTabRule() {
    const auto shown = visibleEnabledOrderedIndexs();
    if (!shown.contains(_currentTab) && !shown.isEmpty()) _currentTab = shown.first();
}

void PeerTabModel::setCurrentTab(int index) {
    if (index == _currentTab) return;
    _currentTab = index;
    emit changed();
}

bool PeerTabModel::isVisibleEnabled(int index) const {
    return inRange(index) && _isVisible[index] && _isEnabled[index];
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const {
    QList<int> shown;
    for (int tab : _tabOrder)
        if (isVisibleEnabled(tab)) shown.append(tab);
    return shown;
}

void PeerTabModel::setTabVisible(int index, bool visible) {
    if (!inRange(index) || _isVisible[index] == visible) return;
    _isVisible[index] = visible;
    // With the default order and tab 2 current, hiding 2 selects 0. Showing another tab leaves the
    // current one alone, unless just one tab is shown afterwards, as when all had been hidden;
    // that one becomes current.
    if (index == _currentTab) {
        applyCurrentTabRule();
    } else if (visible) {
        const auto shown = visibleEnabledOrderedIndexs();
        if (shown.size() == 1) _currentTab = shown.first();
    }
    // All five flags are written in index order, disabled tabs included, because load() discards a
    // list of another length.
    Json flags = Json::array();
    for (bool flag : _isVisible)
        flags.push_back(flag);
    if (_options.setLocalFrontendOption)
        _options.setLocalFrontendOption(QString::fromLatin1(kTabVisibleKey), QString::fromStdString(flags.dump()));
    emit changed();
}

// Positions refer to the shown tabs, but the move is made in the full order, so hidden tabs keep a
// place. With all tabs shown, reorder(0, 3) lowers the gap to position 2, finds tab 2 there and
// gives 1,2,0,3,4.
void PeerTabModel::reorder(int oldPosition, int newPosition) {
    const auto shown = visibleEnabledOrderedIndexs();
    if (oldPosition < 0 || oldPosition >= shown.size()) return;
    if (oldPosition < newPosition) --newPosition;
    if (newPosition < 0 || newPosition >= shown.size()) return;
    const int moved = shown[oldPosition];
    const int target = shown[newPosition];
    QList<int> order(_tabOrder.begin(), _tabOrder.end());
    // Must be read before the removal: the same number then puts the tab behind the target on a
    // move right and in front of it on a move left.
    const int targetPlace = int(order.indexOf(target));
    order.removeOne(moved);
    order.insert(targetPlace, moved);
    std::copy(order.begin(), order.end(), _tabOrder.begin());
    Json stored = Json::array();
    for (int tab : _tabOrder)
        stored.push_back(tab);
    if (_options.setLocalFrontendOption)
        _options.setLocalFrontendOption(QString::fromLatin1(kTabOrderKey), QString::fromStdString(stored.dump()));
    emit changed();
}

QString PeerTabModel::tabName(int index) {
    static const QStringList names{u"Recent sessions"_qs, u"Favorites"_qs, u"Discovered"_qs, u"Address book"_qs,
                                   u"Accessible devices"_qs};
    return inRange(index) ? names[index] : QString::number(index);
}

QString PeerTabModel::tabTooltip(int index, const std::function<QString(const QString&)>& translate) const {
    if (!inRange(index)) return QString::number(index);
    return translate ? translate(tabName(index)) : tabName(index);
}

// Leaving the mode also drops the range anchor, so a later selection does not extend from an old
// click.
void PeerTabModel::setMultiSelectionMode(bool on) {
    _multiSelectionMode = on;
    if (!on) {
        _selectedPeers.clear();
        _lastId.clear();
    }
    emit changed();
}

// Compares ids rather than pointers, so another Peer object with the same id still counts as
// selected.
bool PeerTabModel::isPeerSelected(const QString& id) const {
    return std::any_of(_selectedPeers.begin(), _selectedPeers.end(),
                       [&id](const std::shared_ptr<Peer>& peer) { return peer->id == id; });
}

void PeerTabModel::select(const std::shared_ptr<Peer>& peer) {
    if (!_multiSelectionMode || !peer) return;
    const auto removeId = [this](const QString& id) {
        _selectedPeers.removeIf([&id](const std::shared_ptr<Peer>& selected) { return selected->id == id; });
    };
    // -1 means not in the cached list; a range needs both ends, otherwise the click is a plain
    // toggle.
    qsizetype clicked = -1, anchor = -1;
    for (qsizetype i = 0; i < _currentTabCachedPeers.size(); ++i) {
        const QString& id = _currentTabCachedPeers[i]->id;
        if (clicked < 0 && id == peer->id) clicked = i;
        if (anchor < 0 && id == _lastId) anchor = i;
    }
    if (_isShiftDown && clicked >= 0 && anchor >= 0) {
        // Read before the loop changes the selection, since the clicked peer's old state decides
        // for the whole range. With A to E cached and B clicked last, Shift-clicking an unselected
        // D adds whichever of B, C and D are missing; a selected D removes all three.
        const bool wasSelected = isPeerSelected(peer->id);
        for (qsizetype i = std::min(clicked, anchor); i <= std::max(clicked, anchor); ++i) {
            const auto& item = _currentTabCachedPeers[i];
            if (wasSelected)
                removeId(item->id);
            else if (!isPeerSelected(item->id))
                _selectedPeers.append(item);
        }
    } else if (isPeerSelected(peer->id)) {
        removeId(peer->id);
    } else {
        _selectedPeers.append(peer);
    }
    // The clicked peer becomes the next anchor even when the click deselected it.
    _lastId = peer->id;
    emit changed();
}

void PeerTabModel::selectAll() {
    _selectedPeers = _currentTabCachedPeers;
    emit changed();
}

void PeerTabModel::setCurrentTabCachedPeers(PeerList peers) {
    QPointer<PeerTabModel> self = this;
    QTimer::singleShot(0, this, [self, peers = std::move(peers)]() mutable {
        if (!self) return;
        const bool wasEmpty = self->_currentTabCachedPeers.isEmpty();
        self->_currentTabCachedPeers = std::move(peers);
        // Only a switch between empty and non-empty is announced; going from 3 peers to 5 stays
        // silent.
        if (wasEmpty != self->_currentTabCachedPeers.isEmpty()) emit self->changed();
    });
}

void PeerTabModel::setShiftDown(bool down) {
    if (down == _isShiftDown) return;
    _isShiftDown = down;
    if (_multiSelectionMode) emit changed();
}
