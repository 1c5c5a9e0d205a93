#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <nlohmann/json.hpp>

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

// Stands in for the root screen of a session window until the real session pages replace it: it
// hosts one tab per peer it was handed in the window's tab host, and answers the calls a session
// window of its kind answers. It runs no session.
class SessionPlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    // `params` is the window's argument map with "windowId"; its peer becomes the first tab.
    SessionPlaceholderScreen(WindowContext* context, WindowType type, nlohmann::ordered_json params,
                             QWidget* parent = nullptr);
    ~SessionPlaceholderScreen() override;

    WindowType type() const { return _type; }
    int windowId() const { return _windowId; }
    QStringList peers() const;
    // The peer of the selected tab, or "" without tabs.
    QString selectedPeer() const;
    DesktopTab* tabHost() const { return _host; }

    QCoro::Task<QVariant> handleCall(QString method, QVariant arguments);

private:
    // Adds the peer's tab, or selects it when it exists.
    void addOrSelect(const nlohmann::ordered_json& arguments);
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
};
