#pragma once

#include "models/platform_model.h"
#include "models/remote_window_coords.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <list>
#include <map>
#include <optional>
#include <set>

class CustomCursors;
class FFI;
class WindowContext;
struct CursorShape;

// One remote cursor shape, decoded.
struct CursorImage {
    QString id;
    QImage image;
    double hotx = 0;
    double hoty = 0;
};

// One remote cursor shape with its pixels for a native cursor: `image` at scale 1 (RGBA) is kept
// for resizing, `data` holds the pixels at `scale` as blue, green, red, alpha bytes. Either may be
// released to save memory; the shape is then fetched from the core again when needed.
struct CursorData {
    // The largest side of a native cursor raster, and the smallest one a scale may shrink it to.
    static constexpr int kMaxRasterSide = 512;
    static constexpr int kMinRasterSide = 12;

    QString peerId;
    QString id;
    QImage image;
    double scale = 1;
    std::optional<QByteArray> data;
    double hotxOrig = 0;
    double hotyOrig = 0;
    double hotx = 0;
    double hoty = 0;
    int widthOrig = 0;
    int heightOrig = 0;
    int width = 0;
    int height = 0;

    // A shape at scale 1 from RGBA pixels (`rgba` is copied).
    static CursorData fromRgba(const QString& peerId, const QString& id, const QImage& rgba, double hotx,
                               double hoty);
    bool hasPixels() const { return data.has_value(); }
    void releasePixels() {
        image = QImage();
        data.reset();
    }
    // Brings `data` to scale `s` (within the raster limits) and answers the key body for it.
    QString updateGetKey(double s);
    // The scale used for `s`: within the raster limits, the present one for an invalid `s`.
    double checkUpdateScale(double s);

private:
    double limitScale(double s);
    bool _scaleRejected = false;
};

// The built-in cursors of a window: the default one (id "-1") and the forbidden one (id "-2"), and
// the counter that gives each cursor model of the window its own key prefix.
class PredefinedCursors : public QObject {
    Q_OBJECT
public:
    static constexpr int kSide = 32;

    PredefinedCursors();
    // The window's instance, created on first use; none without a window.
    static PredefinedCursors* of(WindowContext* context);

    const CursorData& defaultCursor() const { return _default; }
    const CursorData& forbiddenCursor() const { return _forbidden; }
    CursorData& defaultCursor() { return _default; }
    CursorData& forbiddenCursor() { return _forbidden; }
    // The default cursor painted while the peer sent none (premultiplied, for painting).
    const QImage& defaultImage() const { return _defaultImage; }
    int nextInstanceId() { return _nextInstanceId++; }

private:
    CursorData _default;
    CursorData _forbidden;
    QImage _defaultImage;
    int _nextInstanceId = 0;
};

// The remote cursor of a session: where it is on the peer's desktop (remote pixels) and what it
// looks like. Shapes come from the session stream by id; a shape that is needed again after it was
// evicted is fetched from the core. Decoded shapes are bounded (kept per id, least recently used
// first). Work started before a clear() drops its result.
class CursorModel : public QObject {
    Q_OBJECT
public:
    // A larger shape is refused: no peer cursor is that large, and it would cost memory for nothing.
    static constexpr int kMaxCursorSide = 512;
    // Decoded images kept while the peer's cursor is drawn; only the current one otherwise.
    static constexpr int kImageLimit = 64;
    int imageLimit() const;
    int cachedImageCount() const { return int(_images.size()); }
    // The per-peer show-remote-cursor state; false while it is not registered.
    bool showsRemoteCursor() const;
    // Shapes no longer current keep their pixels up to this many ids.
    static constexpr int kRetainedLimit = 64;

    explicit CursorModel(FFI* parent);

    void setPeerId(const QString& peerId) { _peerId = peerId; }
    QString id() const { return _id; }
    // The current id, without asking for its shape (the shape follows on the stream).
    void setId(const QString& id) {
        if (id != _id) _unavailableId.reset();
        _id = id;
    }

    // Position in remote coordinates; -10000 until placed.
    double x() const { return _x; }
    double y() const { return _y; }
    QPointF displayOrigin() const { return {_displayOriginX, _displayOriginY}; }
    // The remote cursor relative to the shown displays' origin.
    QPointF positionInDisplay() const { return {_x - _displayOriginX, _y - _displayOriginY}; }
    // The shape to paint now (the previous one until a new id's shape arrives), or none.
    const CursorImage* image();
    bool gotMouseControl() const { return _gotMouseControl; }
    // The input model decides when the local user took the pointer back.
    void setGotMouseControl(bool got) { _gotMouseControl = got; }
    // The peer's user moved its pointer less than a second ago: local moves are held back.
    bool isPeerControlProtected() const;

    // The remote point under a point of the view (logical pixels), given the canvas.
    QPointF toRemote(QPointF viewPoint) const;
    // The part of the peer's desktop visible in the view (remote pixels).
    QRectF getVisibleRect() const;
    // The remote point under a view point when it is visible and on a shown display; none otherwise.
    std::optional<QPointF> getRemotePosInRect(QPointF viewPoint) const;
    bool isInRemoteRect(QPointF viewPoint) const { return getRemotePosInRect(viewPoint).has_value(); }
    // No area of the view holds touch input back.
    bool shouldBlock(QPointF) const { return false; }
    bool lastMoveBlocked() const { return false; }

    // Touch input: the remote cursor goes to the point under a view point (true when it went), or
    // moves by a pan step within the shown displays; the input model sends the move.
    QCoro::Task<bool> move(double x, double y);
    // A finger outside this window, over another remote-desktop window of the peer, moves the remote
    // pointer through that window's geometry.
    QCoro::Task<> updatePan(QPointF delta, QPointF localPosition);
    // The cursor goes to the remote point under the view's top-left corner (before this window tells
    // the others its geometry).
    void moveLocal();
    // A one-finger pan fetches the other windows' geometry when it starts and forgets it at its end.
    void trySetRemoteWindowCoords();
    void clearRemoteWindowCoords();
    const QList<RemoteWindowCoords>& remoteWindowCoords() const { return _remoteWindowCoords; }
    std::optional<QRectF> windowRect() const { return _windowRect; }
    void updateDisplayOrigin(double x, double y);

    // Session events.
    void updateCursorPosition(const GlobalEvent& event);
    void handleCursorId(const GlobalEvent& event);
    // A shape from the stream: `colors` must hold exactly width x height RGBA pixels.
    void updateCursorData(const QString& id, const CursorShape& shape);

    void clear();

    // The data of the current id (none while it is unknown or unavailable).
    CursorData* curData();
    int instanceId() const { return _instanceId; }
    // Native cursors: the key of a shape at a scale (brings the shape to that scale), and the
    // bookkeeping after registering and handing one out.
    QString nativeKey(CursorData& data, double scale);
    bool hasKey(const QString& key) const { return _cacheKeys.contains(key); }
    void addKey(const QString& key) { _cacheKeys.insert(key); }
    void registered(CursorData& data);
    void shown(const CursorData& data, const QString& key);
    const std::optional<QString>& lastShownKey() const { return _lastShownKey; }
    const std::set<QString>& cacheKeys() const { return _cacheKeys; }
    // The window's cursor plugin; none without a window.
    CustomCursors* customCursors() const;
    void restorePixels(const QString& id);

signals:
    void changed();

private:
    bool updateCurData();
    void switchedAway(const CursorData& data);
    void clearCache();
    QCoro::Task<> fetchShape(QString id, int generation);
    void markUnavailable(int generation, const QString& id);
    void evictImages();
    bool isConnIn2Secs();
    double devicePixelRatio() const;

    QPointer<FFI> _parent;
    QString _peerId;
    QString _id = u"-1"_qs;
    double _x = -10000;
    double _y = -10000;
    double _displayOriginX = 0;
    double _displayOriginY = 0;
    bool _gotMouseControl = true;
    std::optional<QElapsedTimer> _firstPosition;
    std::optional<QElapsedTimer> _lastPeerMouse;
    std::optional<QRectF> _windowRect;
    QList<RemoteWindowCoords> _remoteWindowCoords;
    int _panFetch = 0; // a fetch that ends after its pan ended is dropped

    std::list<CursorImage> _images; // least recently used first
    std::optional<CursorImage> _current;
    std::set<QString> _restoring;
    std::optional<QString> _unavailableId;
    int _generation = 0;

    std::map<QString, CursorData> _cacheMap;
    std::optional<QString> _curDataId;
    std::set<QString> _registeredIds;
    std::list<QString> _retainedIds; // oldest first
    std::set<QString> _cacheKeys;
    std::optional<QString> _lastShownKey;
    int _instanceId = 0;
};
