#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class DesktopTab;
class DesktopTabController;
class WindowContext;

// The page of one placeholder tab: the peer's ID and the display it was asked to show.
class SessionPlaceholderPage : public QLabel {
    Q_OBJECT
public:
    SessionPlaceholderPage(const QString& peerId, std::optional<int> display);
    std::optional<int> display() const { return _display; }
    void setDisplay(std::optional<int> display) { _display = display; }

private:
    std::optional<int> _display;
};

// The root screen of a session window: it hosts one tab per peer it was handed in the window's tab
// host, and answers the calls a session window of its kind answers. The pages come from the page
// factory (the session pages of the remote-desktop and camera windows); without one each tab is a
// placeholder that runs no session.
class SessionPlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the page of a tab from the call's argument map.
    // Builds a tab's page in the tab host's page view: a page made where it is shown is styled once.
    using PageFactory = std::function<QWidget*(const nlohmann::ordered_json& arguments, QWidget* pageView)>;
    // Asked before pages go by a close button (a tab's: its page; the window's: all of them), ahead
    // of the window's own questions; false keeps them.
    using CloseCheck = std::function<QCoro::Task<bool>(QList<QPointer<QWidget>> pages)>;

    // `params` is the window's argument map with "windowId"; its peer becomes the first tab.
    SessionPlaceholderScreen(WindowContext* context, WindowType type, nlohmann::ordered_json params,
                             QWidget* parent = nullptr, PageFactory pageFactory = {},
                             CloseCheck closeCheck = {});
    ~SessionPlaceholderScreen() override;

    WindowType type() const { return _type; }
    int windowId() const { return _windowId; }
    QStringList peers() const;
    // The peer of the selected tab, or "" without tabs.
    QString selectedPeer() const;
    DesktopTab* tabHost() const { return _host; }

    QCoro::Task<QVariant> handleCall(QString method, QVariant arguments, int fromWindowId = 0);

    // Hands the peer's tab to a new window of this kind, which takes the session over.
    QCoro::Task<> moveTabToNewWindow(QString peerId);

    // The peer's tab menu at `globalPosition`: toolbar, move, restart, keys, fingerprint, close.
    void showTabMenu(const QString& peerId, QPoint globalPosition);

private:
    // Adds the peer's tab, or selects it when it exists.
    void addOrSelect(const nlohmann::ordered_json& arguments);
    void onSelected(const QString& peerId);
    QVariant cachedSessionData(const nlohmann::ordered_json& question);
    QString sessionIdList() const;
    // The selected session's geometry for another window of the peer, or nothing.
    QVariant remoteWindowCoords();
    // A new connection in this window: out of full screen, onto its screen or at its saved frame, then
    // to the front.
    QCoro::Task<> frameNewConnection(QString peerId, int tabsBefore, std::optional<int> display,
                                     std::optional<QRectF> screenRect);
    void bringToFront();
    QString newSessionCall() const;
    bool answersDisplays() const {
        return _type == WindowType::RemoteDesktop || _type == WindowType::ViewCamera;
    }

    // The window may be torn down in either order: engine (with its context) or widgets first.
    QPointer<WindowContext> _context;
    WindowType _type;
    int _windowId = -1;
    QPointer<DesktopTabController> _controller;
    DesktopTab* _host;
    PageFactory _pageFactory;
    CloseCheck _closeCheck;
};
