#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class QListWidget;
class WindowContext;

// Stands in for the root screen of a session window until the real session pages replace it: it
// holds the peers it was handed, lists them, and answers the calls a session window of its kind
// answers. It runs no session.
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

    QCoro::Task<QVariant> handleCall(QString method, QVariant arguments);

private:
    struct Tab {
        QString peerId;
        std::optional<int> display;
    };
    // Adds the peer's tab, or selects it when it exists.
    void addOrSelect(const nlohmann::ordered_json& arguments);
    void select(int index);
    void bringToFront();
    QString newSessionCall() const;
    bool answersDisplays() const {
        return _type == WindowType::RemoteDesktop || _type == WindowType::ViewCamera;
    }

    // The window may be torn down in either order: engine (with its context) or widgets first.
    QPointer<WindowContext> _context;
    WindowType _type;
    int _windowId = -1;
    std::vector<Tab> _tabs;
    int _selected = -1;
    QListWidget* _list;
};
