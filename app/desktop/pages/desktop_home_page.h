#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class ConnectionPage;
class HomeHelpCards;
class OnlineStatusWidget;
class QLineEdit;
class QTimer;
class QVBoxLayout;
class RemoteBlock;
class ServerModel;
class SupportHomePage;
class WindowContext;

// The Home tab: on the left this computer's ID and one-time password, the tip and the help card; on
// the right the connection page (none in an incoming-only build). It refreshes the own ID, the core's
// error text and the service-stopped flag every second and publishes that flag under "stop-service"
// while it lives.
class DesktopHomePage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopHomePage(WindowContext* context, QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    bool isServiceStopped() const { return _serviceStopped && _serviceStopped->value(); }
    QString errorText() const;
    HomeHelpCards* helpCards() const { return _helpCards; }
    ConnectionPage* connectionPage() const { return _connectionPage; }
    OnlineStatusWidget* statusLine() const { return _statusLine; }
    // The support edition's branded page (nullptr in the full edition).
    SupportHomePage* supportHome() const { return _supportHome; }
    QLineEdit* idField() const { return _idField; }
    QLineEdit* passwordField() const { return _passwordField; }
    // Whether the one-time password counts as shown (approve mode and verification method allow it).
    bool isOneTimePasswordShown() const;
    Observable<bool>& blocked() { return _blocked; }

    // One refresh run: own ID, core error, service flag, each awaited in turn.
    QCoro::Task<> refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildLeftPane(QWidget* parent);
    QWidget* buildTip(QWidget* parent);
    QWidget* buildIdBoard(QWidget* parent);
    QWidget* buildPasswordBoard(QWidget* parent);
    QWidget* buildSettingsIcon(QWidget* parent);
    void updatePasswordBoard();
    void copyField(QLineEdit* field);
    void refitLater();
    void updateWindowSize();
    ServerModel* serverModel() const;

    QPointer<WindowContext> _context;
    QPointer<Observable<bool>> _serviceStopped; // owned by the registry under "stop-service"
    Observable<bool> _blocked{false};
    bool _incomingOnly = false;
    bool _outgoingOnly = false;
    bool _shownOnce = false;
    QWidget* _leftColumn = nullptr;
    QLineEdit* _idField = nullptr;
    QLineEdit* _passwordField = nullptr;
    QWidget* _refreshPassword = nullptr;
    HomeHelpCards* _helpCards = nullptr;
    ConnectionPage* _connectionPage = nullptr;
    OnlineStatusWidget* _statusLine = nullptr;
    RemoteBlock* _block = nullptr;
    SupportHomePage* _supportHome = nullptr;
    QTimer* _refreshTimer = nullptr;
};
