#pragma once

#include "desktop/pages/setting_page.h"

#include <QCoro/QCoroTask>
#include <QPointer>

// The login dialog of the account server, as the settings open it; true once a user logged in.
QCoro::Task<bool> openLoginDialog(QPointer<WindowContext> context);

// The Account page: who is logged in, with Login or Logout.
class AccountSettings : public SettingPage {
    Q_OBJECT
public:
    explicit AccountSettings(WindowContext* context, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    void logOut();
};

// The Printer page: what happens to print jobs from peers, and the virtual printer for jobs to peers.
class PrinterSettings : public SettingPage {
    Q_OBJECT
public:
    explicit PrinterSettings(WindowContext* context, QWidget* parent = nullptr);
    // The failure of the last printer install ("" for none).
    const QString& installError() const { return _installError; }

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    QWidget* outgoingCard(const SettingFacts& facts);
    QWidget* incomingCard();

    QString _installError;
};

// The About page: version, build date, fingerprint and ID of this computer, with the product links.
class AboutSettings : public SettingPage {
    Q_OBJECT
public:
    explicit AboutSettings(WindowContext* context, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;
};
