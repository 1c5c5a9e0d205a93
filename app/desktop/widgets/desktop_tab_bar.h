#pragma once

#include <QFrame>
#include <QPointer>

class DesktopTab;
class DesktopTabController;
class QHBoxLayout;
class QScrollArea;
class QToolButton;

// The title bar of a tab host: a scrollable strip of tab items (label and, while hovered, a close
// button), the window's tail and the window buttons. The strip follows the host's controller.
class DesktopTabBar : public QFrame {
    Q_OBJECT
public:
    explicit DesktopTabBar(DesktopTab* host);
    ~DesktopTabBar() override;

    // The tab items, in tab order (none when the strip hides the only tab).
    QList<QWidget*> items() const;
    QToolButton* closeButton() const { return _close; }
    QToolButton* maximizeButton() const { return _maximize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void reportExtents();
    void updateMaximizeButton();

    DesktopTab* _host;
    // Its own link: the host's members are gone while the host deletes this bar.
    QPointer<DesktopTabController> _controller;
    QScrollArea* _scroll;
    QWidget* _strip;
    QHBoxLayout* _stripLayout;
    QToolButton* _minimize;
    QToolButton* _maximize = nullptr;
    QToolButton* _close;
};
