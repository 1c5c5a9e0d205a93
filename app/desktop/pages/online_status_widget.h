#pragma once

#include "models/svc_status.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class WindowContext;

// The one-line service status: a coloured dot and the state of the incoming-connection service, with
// "Start service" while the service is stopped and the setup-server tip while the public server is in
// use. It polls the core every second and writes the service status and the video-connection count
// of the window's StateGlobal. The service-stopped flag is the home page's ("stop-service").
class OnlineStatusWidget : public QWidget {
    Q_OBJECT
public:
    // `onStatusTextBuilt` runs each time the status text is built.
    explicit OnlineStatusWidget(WindowContext* context, std::function<void()> onStatusTextBuilt = {},
                                QWidget* parent = nullptr);

    // What is shown, by the service-stopped flag, the service status and the public-server flag.
    struct Look {
        QString text; // untranslated key
        QColor dot;
        bool showStartService = false;
        bool showSetupServerTip = false;
        bool operator==(const Look&) const = default;
    };
    static Look lookFor(bool serviceStopped, SvcStatus status, bool usingPublicServer);
    // "status_num" of the core's connect status: 0 connecting, 1 ready, anything else not ready.
    static SvcStatus statusFromNumber(int statusNum);

    const Look& look() const { return _look; }
    bool usingPublicServer() const { return _usingPublicServer.value(); }
    // One poll of the core; a reply without an integer "status_num" changes nothing.
    QCoro::Task<> updateStatus();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QPointer<WindowContext> _context;
    QPointer<Observable<bool>> _serviceStopped;
    Observable<bool> _usingPublicServer{true};
    std::function<void()> _onStatusTextBuilt;
    bool _incomingOnly;
    Look _look;
    QWidget* _dot;
    QLabel* _text;
    QLabel* _startService;
    QLabel* _setupServerTip;
    QWidget* _setupServerRow = nullptr; // the comma and the tip; none in the incoming-only layout
    QTimer* _statusTimer;
};
