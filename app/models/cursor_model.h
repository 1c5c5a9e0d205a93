#pragma once

#include "models/platform_model.h"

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

class FFI;
struct CursorShape;

// One remote cursor shape, decoded.
struct CursorImage {
    QString id;
    QImage image;
    double hotx = 0;
    double hoty = 0;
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
    static constexpr int kImageLimit = 64;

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
    QCoro::Task<> updatePan(QPointF delta, QPointF localPosition);
    void updateDisplayOrigin(double x, double y);

    // Session events.
    void updateCursorPosition(const GlobalEvent& event);
    void handleCursorId(const GlobalEvent& event);
    // A shape from the stream: `colors` must hold exactly width x height RGBA pixels.
    void updateCursorData(const QString& id, const CursorShape& shape);

    void clear();

signals:
    void changed();

private:
    bool updateCurData();
    void restorePixels(const QString& id);
    QCoro::Task<> fetchShape(QString id, int generation);
    void markUnavailable(int generation, const QString& id);
    void evictImages();
    bool isConnIn2Secs();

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

    std::list<CursorImage> _images; // least recently used first
    std::optional<CursorImage> _current;
    std::set<QString> _restoring;
    std::optional<QString> _unavailableId;
    int _generation = 0;
};
