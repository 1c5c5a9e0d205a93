#pragma once

#include "common/zelqs/record_json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class WindowContext;

// One remote computer as every peer list shows it. Lists hold shared pointers, so an edit or an
// online flag set through one list is seen by every list that holds the same record.
struct Peer {
    QString id;
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    zelqs::Json tags = zelqs::Json::array(); // tag names; the elements are taken as they come
    bool forceAlwaysRelay = false;
    bool online = false; // never serialised: only the lists' online logic sets it
    std::optional<bool> sameServer;

    // Most peers leave these empty: they live in a block made only once one of them is set.
    const QString& hash() const { return rare().hash; }
    const QString& password() const { return rare().password; }
    const QString& rdpPort() const { return rare().rdpPort; }
    const QString& rdpUsername() const { return rare().rdpUsername; }
    const QString& loginName() const { return rare().loginName; }
    const QString& deviceGroupName() const { return rare().deviceGroupName; }
    const QString& note() const { return rare().note; }
    void setHash(QString value) { setRare(&RareFields::hash, std::move(value)); }
    void setPassword(QString value) { setRare(&RareFields::password, std::move(value)); }
    void setRdpPort(QString value) { setRare(&RareFields::rdpPort, std::move(value)); }
    void setRdpUsername(QString value) { setRare(&RareFields::rdpUsername, std::move(value)); }
    void setLoginName(QString value) { setRare(&RareFields::loginName, std::move(value)); }
    void setDeviceGroupName(QString value) { setRare(&RareFields::deviceGroupName, std::move(value)); }
    void setNote(QString value) { setRare(&RareFields::note, std::move(value)); }

    // Absent or null keys take their defaults; a value of the wrong kind throws
    // zelqs::RecordTypeError. "forceAlwaysRelay" is true only for the text "true"; a "note" that
    // is not text reads as "".
    static Peer fromJson(const zelqs::Json& json);
    // A new shared record with every field of `other`, `online` included.
    static std::shared_ptr<Peer> copy(const Peer& other);

    zelqs::Json toJson() const;
    // The address-book cache and upload form; "hash" only when asked for, then last.
    zelqs::Json toCustomJson(bool includingHash) const;
    zelqs::Json toGroupCacheJson() const;

    // What stands for the peer in sorted lists.
    QString getId() const { return alias.isEmpty() ? id : alias; }

private:
    struct RareFields {
        QString hash;
        QString password;
        QString rdpPort;
        QString rdpUsername;
        QString loginName;
        QString deviceGroupName;
        QString note;
    };
    // Copies with the peer; none while every field is empty.
    class RareBlock {
    public:
        RareBlock() = default;
        RareBlock(const RareBlock& other)
            : _fields(other._fields ? std::make_unique<RareFields>(*other._fields) : nullptr) {}
        RareBlock(RareBlock&&) noexcept = default;
        RareBlock& operator=(const RareBlock& other) {
            if (this != &other)
                _fields = other._fields ? std::make_unique<RareFields>(*other._fields) : nullptr;
            return *this;
        }
        RareBlock& operator=(RareBlock&&) noexcept = default;
        ~RareBlock() = default;

        const RareFields* get() const { return _fields.get(); }
        RareFields& make() {
            if (!_fields) _fields = std::make_unique<RareFields>();
            return *_fields;
        }

    private:
        std::unique_ptr<RareFields> _fields;
    };

    const RareFields& rare() const {
        static const RareFields none;
        return _rare.get() ? *_rare.get() : none;
    }
    void setRare(QString RareFields::*field, QString value) {
        if (value.isEmpty() && !_rare.get()) return;
        _rare.make().*field = std::move(value);
    }

    RareBlock _rare;
};

using PeerList = QList<std::shared_ptr<Peer>>;

// The fields of a peer the search looks at.
struct PeerSearchFields {
    QString id;
    QString hostname;
    QString username;
    QString alias;
    QString note;
};

// The peer search: an empty text matches every peer; otherwise `searchText` (trimmed and lower-cased by
// the caller) must occur in the lower-cased ID, host name, user name or alias, or, when `searchNote`
// (the address-book and group tabs), in the note.
bool matchPeer(const QString& searchText, const PeerSearchFields& peer, bool searchNote);

enum class UpdateEvent { online, load };

// A notifying peer list, refilled by the global event `loadEvent` and kept in step with the core's
// online-state event. Both handlers register under `name` and never replace one already there, so
// only the first list of a name in a window receives events.
class Peers : public QObject {
    Q_OBJECT
public:
    // When set, each load takes its list from here (the owning model's own list object) instead of
    // from the event; none means an empty list.
    using GetInitPeers = std::function<std::shared_ptr<PeerList>()>;

    Peers(QString loadEvent, QString name, WindowContext* context, GetInitPeers getInitPeers = {});

    const QString& loadEvent() const { return _loadEvent; }
    const QString& name() const { return _name; }
    const PeerList& peers() const { return *_peers; }
    // The "ids" of the last load event; empty when it had none.
    const QStringList& ids() const { return _ids; }
    UpdateEvent event() const { return _event; }

signals:
    // After every load, and after an online-state event that changed a flag.
    void changed();

private:
    std::shared_ptr<PeerList> initPeers() const;
    void updatePeers(const zelqs::Json& event);
    void updateOnlineState(const zelqs::Json& event);
    QHash<QString, bool> getOnlineStates() const;
    static PeerList decodePeers(const std::string& text);

    QString _loadEvent;
    QString _name;
    GetInitPeers _getInitPeers;
    std::shared_ptr<PeerList> _peers;
    QStringList _ids;
    UpdateEvent _event = UpdateEvent::load;
};
