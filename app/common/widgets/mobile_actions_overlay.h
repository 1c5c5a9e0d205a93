#pragma once

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

class DraggableKeyPosition;
class OverlayDialogManager;
class QToolButton;

// What the bar's buttons do: the session's mobile back, home and recent-apps keys, and hiding it.
struct MobileActions {
    std::function<void()> onBack;
    std::function<void()> onHome;
    std::function<void()> onApps;
    std::function<void()> onHide;
};

// The floating bar of back, home and recent-apps buttons over a session to a mobile peer. It can
// be dragged; it stays on its overlay and follows the manager's visibility flag when bound.
class MobileActionsOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBaseWidth = 200;
    static constexpr double kBaseHeight = 45;

    MobileActionsOverlay(MobileActions actions, double canvasScale, QWidget* overlay);

    // Twice the canvas scale, at least 0.85.
    static double barScale(double canvasScale);
    // Centred horizontally, 125 × scale above the bottom.
    static QPointF computeOverlayPosition(QSizeF screen, double scale);
    // The position moved so that the bar stays on the screen.
    static QPointF keepOnScreen(QPointF position, QSizeF screen, double scale);

    void setCanvasScale(double canvasScale);
    // An invalid (negative) position is placed by computeOverlayPosition.
    void setPosition(QPointF position);
    QPointF position() const { return _position; }
    void bindVisibility(OverlayDialogManager* manager);
    // Starts at the stored position (moved back into the page; the default place while none is
    // stored) and stores where the bar is dragged to.
    void bindPosition(DraggableKeyPosition* position);

signals:
    void positionChanged(QPointF position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* addButton(const QString& icon, const QString& name, std::function<void()> action);
    void relayout();

    double _scale;
    QPointF _position{-1, -1};
    QPointF _dragOffset;
};

MobileActionsOverlay* makeMobileActionsOverlayEntry(QWidget* overlay, MobileActions actions,
                                                    double canvasScale);
