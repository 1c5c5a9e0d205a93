#pragma once

#include "desktop/pages/setting_page.h"

#include <QCoro/QCoroTask>

// The host part a proxy address is tested by: the text after the first "://" up to the next "://",
// or the whole address without one.
QString proxyHostToTest(const QString& address);

// The proxy dialog: reads the stored proxy, tests a new address with the core and stores it.
// Completes once the dialog is shown.
QCoro::Task<> changeSocks5Proxy(WindowContext* context);

// The Network page: the ID/relay servers, the proxy and the transport switches. Locked on an
// installed copy until the unlock PIN or the administrator's permission opens it.
class NetworkSettings : public SettingPage {
    Q_OBJECT
public:
    explicit NetworkSettings(WindowContext* context, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    QWidget* tile(const QString& icon, const QString& title, const QString& name, const QString& help,
                  QWidget* trailing, std::function<void()> onTap);
    // A switch tile over the main option `key`: on when its text is `on` (the boolean rules when empty).
    QWidget* switchTile(const QString& title, const QString& key, const QString& help, const QString& on,
                        std::function<void(bool)> change);
};
