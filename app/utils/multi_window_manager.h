#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

class MultiWindowController;
class TopLevelWindow;
class WindowContext;

// The reply of the window an inter-window call addressed; empty when none was addressed.
struct MultiWindowCallResult {
    std::optional<QVariant> reply;
};

// Opens, finds, reuses, tracks and closes the session windows, and carries the calls between
// windows. One per window (each window has its own); only the main window's holds session windows.
class QuorvaneMultiWindowManager : public QObject {
    Q_OBJECT
public:
    using ActiveWindowListener = std::function<QCoro::Task<>()>;

    // What the manager needs from other parts of the window, connected by the window's start-up.
    // An empty function is skipped.
    struct Services {
        // Restores the saved frame of a reused session window for the peer.
        std::function<QCoro::Task<>(WindowType type, int windowId, QString peerId)> restoreWindowPosition;
        // Saves the frame of a session window before it is closed for good.
        std::function<QCoro::Task<>(WindowType type, int windowId)> saveWindowPosition;
        // Rebuilds the window's whole widget tree (its refresh wrapper); empty until the window has one.
        std::function<void()> rebuildWindow;
    };

    explicit QuorvaneMultiWindowManager(WindowContext* context);
    ~QuorvaneMultiWindowManager() override;

    void setServices(Services services) { _services = std::move(services); }
    const Services& services() const { return _services; }

    // Invokes `method` on one window of the kind (the first active one, else the first).
    QCoro::Task<MultiWindowCallResult> call(WindowType type, QString methodName, QVariant arguments);

    // The named arguments of the new-session operations; each kind reads the ones it takes.
    struct SessionOptions {
        std::optional<bool> isSharedPassword;
        std::optional<QString> switchUuid; // remote desktop
        std::optional<QString> connToken;  // file transfer, camera, port forward, terminal
    };
    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(QString remoteId, std::optional<QString> password,
                                                        std::optional<bool> forceRelay,
                                                        SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newFileTransfer(QString remoteId, std::optional<QString> password,
                                                       std::optional<bool> forceRelay,
                                                       SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newViewCamera(QString remoteId, std::optional<QString> password,
                                                     std::optional<bool> forceRelay,
                                                     SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newPortForward(QString remoteId, std::optional<QString> password,
                                                      std::optional<bool> forceRelay, bool isRDP,
                                                      SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newTerminal(QString remoteId, std::optional<bool> forceRelay,
                                                   std::optional<QString> password,
                                                   SessionOptions named = {});

    // Creates a session window of the kind with `argumentText` as its argument map, framed and
    // titled, marks it active and returns its id (-1 without a multi-window host).
    int newSessionWindow(WindowType type, const QString& remoteId, const QString& argumentText,
                         bool withScreenRect);

    QCoro::Task<> moveTabToNewWindow(int windowId, QString peerId, QString sessionId, WindowType type);
    QCoro::Task<> openMonitorSession(int windowId, QString peerId, int display, int displayCount,
                                     std::optional<QRectF> screenRect, int windowTypeIndex);

    QCoro::Task<> registerActiveWindow(int windowId);
    QCoro::Task<> unregisterActiveWindow(int windowId);
    void registerActiveWindowListener(ActiveWindowListener listener);
    // The main window's listener: an empty active set closes every window and so ends the program.
    QCoro::Task<> onActiveWindowChanged();
    QList<int> activeWindows() const;   // in insertion order
    QList<int> inactiveWindows() const; // in insertion order
    // The windows of a kind: Main gives [0], Unknown gives [].
    QList<int> windowsOfType(WindowType type) const;

    QCoro::Task<> closeAllSubWindows();
    void clearWindowType(WindowType type);

    // Main-window side: the coordinates of the other active remote-desktop windows (JSON texts).
    QCoro::Task<QStringList> getOtherRemoteWindowCoords(int windowId);
    // Session-window side: the same list asked of the main window, each entry decoded as a JSON object
    // (undecodable entries are logged and left out).
    QCoro::Task<std::vector<nlohmann::ordered_json>> getOtherRemoteWindowCoordsFromMain();

private:
    QCoro::Task<MultiWindowCallResult>
    newSession(WindowType type, QString methodName, QString remoteId, std::optional<bool> forceRelay,
               std::optional<bool> isSharedPassword, std::optional<QString> password,
               std::optional<QString> connToken = {}, std::optional<bool> isRDP = {},
               std::optional<QString> switchUuid = {});
    QCoro::Task<MultiWindowCallResult> placeSession(bool openInTabs, WindowType type, QString methodName,
                                                    QString remoteId, QString argumentText,
                                                    std::optional<QRectF> screenRect = {});
    // Sends `methodName` with `argument` to each window in turn; true at the first true reply.
    QCoro::Task<bool> askWindows(QList<int> windowIds, QString methodName, QVariant argument);
    QCoro::Task<> closeWindows(WindowType type);
    QCoro::Task<> notifyActiveWindow();
    QList<int>* windowList(WindowType type);
    MultiWindowController* controller() const;
    TopLevelWindow* window(int windowId) const;

    WindowContext* _context;
    Services _services;
    QList<int> _inactiveWindows;
    QList<int> _activeWindows;
    std::vector<ActiveWindowListener> _activeWindowListeners;
    QList<int> _remoteDesktopWindows;
    QList<int> _fileTransferWindows;
    QList<int> _viewCameraWindows;
    QList<int> _portForwardWindows;
    QList<int> _terminalWindows;
};

// The argument map of a new session, in the order its readers expect: "type", "id", "password",
// "forceRelay", then each of "switch_uuid", "isRDP", "isSharedPassword", "connToken" that is given.
nlohmann::ordered_json newSessionArguments(WindowType type, const QString& peerId,
                                           const std::optional<QString>& password,
                                           std::optional<bool> forceRelay,
                                           const std::optional<QString>& switchUuid,
                                           std::optional<bool> isRDP, std::optional<bool> isSharedPassword,
                                           const std::optional<QString>& connToken);
// A terminal's argument map always holds exactly "type", "id", "password", "forceRelay",
// "isSharedPassword" and "connToken" (null when not given).
nlohmann::ordered_json newTerminalArguments(const QString& peerId, const std::optional<QString>& password,
                                            std::optional<bool> forceRelay,
                                            std::optional<bool> isSharedPassword,
                                            const std::optional<QString>& connToken);
// {"l", "t", "r", "b"} of a rectangle.
nlohmann::ordered_json screenRectJson(const QRectF& rect);

// Brings a window to the front: none means the current process's main window.
QCoro::Task<> windowOnTop(WindowContext* context, std::optional<int> windowId);
void reloadCurrentWindow(WindowContext* context);
QCoro::Task<> reloadAllWindows(WindowContext* context);

// Window titles and tab labels.
QString getWindowName(WindowContext* context, std::optional<WindowType> overrideType = {});
QString getWindowNameWithId(WindowContext* context, const QString& id,
                            std::optional<WindowType> overrideType = {});
QString getDesktopTabLabel(WindowContext* context, const QString& peerId, const QString& alias);

// Asks the main window to open `display` of the peer (-1: all of them) in another tab or window,
// without waiting.
void openMonitorInNewTabOrWindow(WindowContext* context, int display, const QString& peerId, int displayCount,
                                 std::optional<QRectF> screenRect = {});

// The steps of switching displays that belong to the session model.
struct SessionDisplaySteps {
    // Records `display` as the user's choice and cancels a pending restore of a display choice.
    std::function<void(int display)> recordSelection;
    // Clears the session's current image.
    std::function<void()> clearImage;
    std::function<void(int display, QUuid sessionId, QString peerId, bool updateCursorPos)>
        switchToNewDisplay;
};
// Shows `display` (-1: all) of the session in its own tab. `currentDisplay` is the peer's current
// display (-1 while all are shown together).
void openMonitorInTheSameTab(WindowContext* context, int display, QUuid sessionId, const QString& peerId,
                             int currentDisplay, int displayCount, const SessionDisplaySteps& steps,
                             bool recordSelection = true, bool updateCursorPos = true);
// Asks the core to refresh the video of the current display, or of every display while all are shown.
QCoro::Task<> sessionRefreshVideo(WindowContext* context, QUuid sessionId, int currentDisplay,
                                  int displayCount);
