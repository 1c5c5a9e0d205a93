#pragma once

#include "desktop/widgets/toolbar/toolbar_docking.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class MinimizedMonitorSwitchButton;
class QBoxLayout;
class SvgIcon;
class ToolbarHandleButton;

// The bar beside the button strip that faces the middle of the page: the drag grip, the switch
// button of the collapsed toolbar, full screen, minimise and collapse. It only shows; the toolbar
// acts on its buttons and on the grip's drag.
class ToolbarHandleBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggleFullscreen;
        std::function<void()> minimize;
        std::function<void()> toggleCollapse;
    };
    ToolbarHandleBar(Actions actions, QWidget* translateContext, QWidget* parent = nullptr);

    // The grip that starts a drag of the toolbar.
    QWidget* grip() const;
    void setMonitorSwitch(MinimizedMonitorSwitchButton* button);
    MinimizedMonitorSwitchButton* monitorSwitch() const { return _monitorSwitch; }
    // Lays the bar out for `edge`, collapsed or not, and in or out of full screen.
    void applyState(ToolbarEdge edge, bool collapsed, bool fullscreen);
    // While the toolbar is dragged the bar keeps its place but is neither drawn nor hit.
    void setGhost(bool ghost);
    bool isGhost() const { return _ghost; }

    ToolbarHandleButton* fullscreenButton() const { return _fullscreen; }
    ToolbarHandleButton* minimizeButton() const { return _minimize; }
    ToolbarHandleButton* collapseButton() const { return _collapse; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tr(const QString& text) const;

    QPointer<QWidget> _translateContext;
    QBoxLayout* _layout;
    QWidget* _grip;
    SvgIcon* _gripIcon = nullptr;
    QList<QPointer<QWidget>> _hiddenByGhost;
    MinimizedMonitorSwitchButton* _monitorSwitch = nullptr;
    ToolbarHandleButton* _fullscreen;
    SvgIcon* _fullscreenIcon;
    ToolbarHandleButton* _minimize;
    ToolbarHandleButton* _collapse;
    SvgIcon* _chevron;
    ToolbarEdge _edge = ToolbarEdge::top;
    bool _ghost = false;
};
