#pragma once

#include "models/svc_status.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class ServerModel;
class WindowContext;

// The support edition's branded Home tab: logo, this computer's ID and one-time password with copy
// and refresh, the maker's notes, the service state, the install button and a footer with the
// settings and About. It keeps the service state current itself (there is no connection page).
class SupportHomePage : public QWidget {
    Q_OBJECT
public:
    SupportHomePage(WindowContext* context, Observable<bool>* serviceStopped, QWidget* parent = nullptr);

    // The status row's text and circle colour for a service state.
    struct StatusRow {
        QString text;
        QColor colour;
    };
    static StatusRow statusRow(bool serviceStopped, SvcStatus status);
    // The service state a connection-status text gives; nullopt when it cannot be read.
    static std::optional<SvcStatus> svcStatusFromConnectStatus(const QString& json);

    QString idText() const;
    QString passwordText() const;
    QLabel* statusText() const { return _statusText; }

    // One refresh run: own ID, connection status, service flag, each awaited in turn.
    QCoro::Task<> refresh();

private:
    QWidget* buildIdCard();
    QWidget* buildInfoCard();
    QWidget* buildInstallButton();
    QWidget* buildFooter();
    void updateStatus();
    void updateFields();
    ServerModel* serverModel() const;
    void copy(const QString& text);

    QPointer<WindowContext> _context;
    QPointer<Observable<bool>> _serviceStopped;
    QLabel* _id = nullptr;
    QLabel* _password = nullptr;
    QWidget* _statusDot = nullptr;
    QLabel* _statusText = nullptr;
    QTimer* _refreshTimer = nullptr;
};
