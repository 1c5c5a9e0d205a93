#pragma once

#include "observable.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One remote monitor.
struct RemoteDisplay {
    double x = 0;
    double y = 0;
    int width = 1080;
    int height = 720;
    bool cursorEmbedded = false;
    int originalWidth = -1;  // -1: unknown
    int originalHeight = -1; // 0 x 0: a virtual display
    double scale = 1.0;

    // At its original size: the original one times the display's scale, as a scaled peer lays its
    // displays out in logical pixels.
    bool isOriginalResolution() const;

    // Only the position, the size and the embedded cursor count.
    friend bool operator==(const RemoteDisplay& a, const RemoteDisplay& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               a.cursorEmbedded == b.cursorEmbedded;
    }
};

// A display record of the peer information (numbers as JSON numbers); throws on a malformed map.
RemoteDisplay evtToDisplay(const nlohmann::ordered_json& record);

// A peer's display positions and sizes are bounded where they are read: numbers far past any
// screen would overflow the rectangles computed from them. Not a number reads as 0.
inline constexpr double kMaxDisplayNumber = 1 << 24;
double boundedDisplayNumber(double value);

struct Resolution {
    int width = 0;
    int height = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The peer's facts from its "peer_info": one per FfiModel, replaced by a fresh one on clear.
class PeerInfo : public QObject {
    Q_OBJECT
public:
    QString version;
    QString username;
    QString hostname;
    QString platform;
    bool sasEnabled = false;
    bool isSupportMultiUiSession = false;
    int currentDisplay = 0; // -1: all displays at once
    int primaryDisplay = -1;
    QList<RemoteDisplay> displays;
    bool featurePrivacyMode = false;
    QList<Resolution> resolutions;
    nlohmann::ordered_json platformAdditions = nlohmann::ordered_json::object();
    Observable<int> displaysCount{0};
    Observable<bool> isSet{false};

    // None without displays; the first one when the current display is -1 or out of range.
    std::optional<RemoteDisplay> tryGetDisplay() const;
    QList<RemoteDisplay> getCurDisplays() const;
    bool isInstalled() const;

signals:
    void changed();
};
