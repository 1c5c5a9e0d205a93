#pragma once

#include "common/zelqs/peer_payload.h"
#include "common/zelqs/user_payload.h"
#include "models/account_pages.h"
#include "models/forwarding_sub_model.h"
#include "models/peer_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class UserModel;
class WindowContext;

// What the logged-in account may see of its organisation: device groups, users and devices, pulled
// page by page from the account server and cached in the core for the next start. Also holds the
// group tab's selection and filter.
class GroupModel : public ForwardingSubModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = account_pages::kPageSize;

    GroupModel(WindowContext* context, UserModel* userModel, QObject* parent = nullptr);
    ~GroupModel() override;

    Observable<bool> groupLoading;
    Observable<QString> groupLoadError;
    ObservableList<DeviceGroupPayload> deviceGroups;
    ObservableList<UserPayload> users;
    ObservableList<std::shared_ptr<Peer>> peers;
    Observable<bool> isSelectedDeviceGroup;
    Observable<QString> selectedAccessibleItemName;
    Observable<QString> searchAccessibleItemNameText;

    bool initialized() const { return _initialized; }
    int lastStatusCode() const { return _lastStatusCode; }
    // The group tab's peer list, made at its first use; it reads the model's own list object.
    Peers& peersModel();

    QCoro::Task<> pull(bool force = true);
    QCoro::Task<> loadCache();
    QCoro::Task<> reset();

    // Whether the group tab's peers view shows `peer`: by the search text against the users' names
    // and the device groups, then by the selected device group or user.
    bool passesFilter(const Peer& peer) const;

    // The connect page's peer loader, kept under one name: a new one replaces the old.
    void addPeerUpdateListener(std::function<void()> callback);
    void removePeerUpdateListener();

private:
    struct Pulled;
    QCoro::Task<> _pull();
    // Fetches every page of `path`; none when the fetch failed (after logging it).
    template <typename Item>
    QCoro::Task<std::optional<QList<Item>>> fetchPages(QString path, bool withStatus, QString logPrefix,
                                                      bool setsLoadError);
    void _tryHandlePullError();
    void _saveCache();
    void notifyPeerListeners();
    QString tr(const QString& text) const;

    QPointer<WindowContext> _context;
    QPointer<UserModel> _userModel;
    bool _initialized = false;
    bool _cacheLoadTried = false;
    int _lastStatusCode = 200;
    std::vector<std::pair<QString, std::function<void()>>> _peerUpdateListeners;
    std::shared_ptr<PeerList> _peerList = std::make_shared<PeerList>(); // `peers`, refilled in place
    std::unique_ptr<Peers> _peersModel;
};
