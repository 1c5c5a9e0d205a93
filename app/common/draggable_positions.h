#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

class WindowUi;

// The stored position of one session overlay (local UI option `key`, text "x,y").
class DraggableKeyPosition : public QObject {
    Q_OBJECT
public:
    static constexpr QPointF kInvalid{-999999, -999999};

    explicit DraggableKeyPosition(QString key, QObject* parent = nullptr);

    const QString& key() const { return _key; }
    QPointF pos() const { return _pos; }
    bool isInvalid() const { return _pos == kInvalid; }

    // Reads the stored position; anything but two numbers around one "," reads as invalid.
    void load(WindowUi* ui);
    // Moves the overlay; the last position of a burst is stored once it rests.
    void update(QPointF pos);
    // Moves an overlay of width x height (times `scale`) back into a window of `window` size, keeping
    // the tab bar's height free at the bottom.
    void tryAdjust(double width, double height, double scale, QSizeF window);

    static QPointF parse(const QString& stored);
    static QString format(QPointF pos);

private:
    QString _key;
    QPointF _pos = kInvalid;
    QPointer<WindowUi> _ui;
    QTimer _storeTimer;
};

// The stored positions of a window's overlays: the chat window, the mobile-actions bar and the
// position kept for the phone peers' bar. One per window.
class DraggablePositions : public QObject {
    Q_OBJECT
public:
    explicit DraggablePositions(QObject* parent = nullptr);

    DraggableKeyPosition chat{u"draggablePositionChat"_qs, this};
    DraggableKeyPosition mobileActions{u"draggablePositionMobile"_qs, this};
    DraggableKeyPosition iOS{u"draggablePositionIOS"_qs, this};

    void load(WindowUi* ui);
};
