#pragma once

#include "desktop/pages/setting_page.h"

class ServerModel;

// The Security page: who may connect and what an incoming session may do. Locked on an installed
// copy until the unlock PIN or the administrator's permission opens it.
class SecuritySettings : public SettingPage {
    Q_OBJECT
public:
    // The object name of the password card, which the home page's "Change Password" shows.
    static constexpr const char* kPasswordSection = "passwordCard";
    explicit SecuritySettings(WindowContext* context, QWidget* parent = nullptr);

    // The permission switches, in the order the page lists them.
    static QList<OptionRow> permissionRows();

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    ServerModel* serverModel() const;
    QWidget* permissionsCard(const SettingFacts& facts);
    QWidget* passwordCard(const SettingFacts& facts);
    QWidget* twoFactorCard();
    QWidget* idCard();
    QWidget* securityCard(const SettingFacts& facts);
    QWidget* whitelistRow(const QString& label, const QString& key, const QString& tip, bool idList);
    QWidget* portRow(const QString& label, const QString& key, const QString& switchKey, const QString& hint);
    // A switch whose change goes through a dialog; `read` gives the state it shows and follows.
    QWidget* dialogSwitch(const QString& label, const QString& name, std::function<bool()> read, bool enabled,
                          std::function<void(bool on)> change, const QString& tip = {});
    // The reader of a main option's text, for the controls' watches.
    std::function<QString()> mainOptionReader(const QString& key) const;
    void chooseVerificationMethod(const QString& method);
};
