#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class WindowContext;

// The security settings: locked until unlocked (by the unlock PIN when one is set), then the own
// ID, the unlock PIN, two-factor login with its trusted devices and bot, and the whitelists.
class SecuritySettings : public QWidget {
    Q_OBJECT
public:
    explicit SecuritySettings(WindowContext* context, QWidget* parent = nullptr);

    bool isLocked() const { return _locked; }
    // Reads the options again and updates the switches and buttons.
    void refresh();

private:
    void unlock();
    void setLocked(bool locked);
    void toggle2fa(bool on);
    void toggleBot(bool on);
    // Turning on opens the setting's dialog; turning off asks for confirmation, then opens it.
    using ChangeDialog = QCoro::Task<> (*)(WindowContext*, std::function<void()>);
    void toggleWithDialog(bool on, ChangeDialog change, const QString& confirmKey, const QString& logPrefix);

    QPointer<WindowContext> _context;
    bool _locked = true;
    QPushButton* _unlock;
    QWidget* _content;
    QPushButton* _changeId;
    QPushButton* _setPin;
    QCheckBox* _twoFactor;
    QPushButton* _trustedDevices;
    QCheckBox* _bot;
    QPushButton* _ipWhitelist;
    QPushButton* _idWhitelist;
    QLabel* _ipWhitelistState;
    QLabel* _idWhitelistState;
};
