#pragma once

#include "consts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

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

    explicit QuorvaneMultiWindowManager(WindowContext* context);
    ~QuorvaneMultiWindowManager() override;

    // Invokes `method` on one window of the kind (the first active one, else the first).
    QCoro::Task<MultiWindowCallResult> call(WindowType type, QString methodName, QVariant arguments);

    // The named arguments of the new-session operations; each kind reads the ones it takes.
    struct SessionOptions {
        std::optional<bool> isSharedPassword;
        std::optional<QString> switchUuid; // remote desktop
        std::optional<QString> connToken;  // file transfer, camera, port forward, terminal
    };
    QCoro::Task<MultiWindowCallResult> newRemoteDesktop(QString remoteId, std::optional<QString> password,
                                                        std::optional<bool> forceRelay, SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newFileTransfer(QString remoteId, std::optional<QString> password,
                                                       std::optional<bool> forceRelay, SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newViewCamera(QString remoteId, std::optional<QString> password,
                                                     std::optional<bool> forceRelay, SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newPortForward(QString remoteId, std::optional<QString> password,
                                                      std::optional<bool> forceRelay, bool isRDP,
                                                      SessionOptions named = {});
    QCoro::Task<MultiWindowCallResult> newTerminal(QString remoteId, std::optional<bool> forceRelay,
                                                   std::optional<QString> password, SessionOptions named = {});

    QCoro::Task<> moveTabToNewWindow(int windowId, QString peerId, QString sessionId, WindowType type);
    QCoro::Task<> openMonitorSession(int windowId, QString peerId, int display, int displayCount,
                                     std::optional<QRectF> screenRect, int windowTypeIndex);

    QCoro::Task<> registerActiveWindow(int windowId);
    QCoro::Task<> unregisterActiveWindow(int windowId);
    void registerActiveWindowListener(ActiveWindowListener listener);
    QList<int> activeWindows() const;   // in insertion order
    QList<int> inactiveWindows() const; // in insertion order
    // The windows of a kind: Main gives [0], Unknown gives [].
    QList<int> windowsOfType(WindowType type) const;

    QCoro::Task<> closeAllSubWindows();
    void clearWindowType(WindowType type);

    // Main-window side: the coordinates of the other active remote-desktop windows (JSON texts).
    QCoro::Task<QStringList> getOtherRemoteWindowCoords(int windowId);
};

// Brings a window to the front: none means the current process's main window.
QCoro::Task<> windowOnTop(WindowContext* context, std::optional<int> windowId);
void reloadCurrentWindow(WindowContext* context);
QCoro::Task<> reloadAllWindows(WindowContext* context);

// Window titles and tab labels.
QString getWindowName(WindowContext* context, std::optional<WindowType> overrideType = {});
QString getWindowNameWithId(WindowContext* context, const QString& id,
                            std::optional<WindowType> overrideType = {});
QString getDesktopTabLabel(WindowContext* context, const QString& peerId, const QString& alias);
