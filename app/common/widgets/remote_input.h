#pragma once

// The widgets that connect a session view's keyboard and pointer to its InputModel, which decides
// what reaches the peer. Each wraps one child (the painted image or an overlay) and forwards
// unconditionally.
#include "models/input_model.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

// Holds the keyboard focus of a session view and hands every key event to the input model. Keys
// never travel on to enclosing handlers (no focus chain, no shortcuts) while it has the focus.
class RawKeyFocusScope : public QWidget {
    Q_OBJECT
public:
    RawKeyFocusScope(InputModel* inputModel, QWidget* child, std::function<void(bool)> onFocusChange,
                     QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<InputModel> _inputModel;
    std::function<void(bool)> _onFocusChange;
};

// What a page gives a pointer region.
struct PointerRegionOptions {
    // The region around the painted image tells the input model where the image sits in the window
    // (for the mapping and relative mouse mode); one around an overlay does not.
    bool isImage = true;
    std::function<void(QPointF windowPosition)> onEnter;
    std::function<void(QPointF windowPosition)> onExit;
    std::function<void()> onPointerDown; // before the input model sees the press
};

// Hands every mouse, wheel and trackpad event over its child to the input model, and reports the
// pointer entering and leaving. Positions go to the model in window coordinates.
class RawPointerMouseRegion : public QWidget {
    Q_OBJECT
public:
    RawPointerMouseRegion(InputModel* inputModel, QWidget* child, PointerRegionOptions options = {},
                          std::optional<Qt::CursorShape> cursor = std::nullopt, QWidget* parent = nullptr);

    // The pointer input of a Qt event, or none for events this region does not forward.
    static PointerInput pointerInput(const QSinglePointEvent& event, const QWidget& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool handle(QEvent* event);
    void updateCursor();
    void reportArea();

    QPointer<InputModel> _inputModel;
    QPointer<QWidget> _child;
    PointerRegionOptions _options;
    std::optional<Qt::CursorShape> _cursor;
    QRectF _reportedArea;
    double _pinchScale = 1.0;
};

// The camera-view variant: reports the hovering pointer's window position to the mapping (which
// moves the view and the local cursor) and sends no button, wheel or trackpad input.
class CameraRawPointerMouseRegion : public QWidget {
    Q_OBJECT
public:
    CameraRawPointerMouseRegion(InputModel* inputModel, QWidget* child, PointerRegionOptions options = {},
                                QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<InputModel> _inputModel;
    QPointer<QWidget> _child;
    PointerRegionOptions _options;
};
