#pragma once

#include "desktop/pages/setting_page.h"

#include <QCoro/QCoroTask>

// One entry of the "Other Default Options": a label (translation key) over a default session option.
struct OtherDefaultSetting {
    QString label;
    QString key;
};

// The default options of new sessions that are plain switches, in the order the page lists them.
QList<OtherDefaultSetting> otherDefaultSettings();
// The stored text: "allow-terminal-clipboard-write" is a local option, every other one a user default.
QString getOtherDefaultSettingOption(WindowContext* context, const QString& key);
QCoro::Task<> setOtherDefaultSettingOption(WindowContext* context, QString key, QString value);
bool isOtherDefaultSettingReadOnly(WindowContext* context, const QString& key);
// What turning a switch on or off stores: "Y"; off "N" for "enable-file-copy-paste", otherwise the
// edition's "off" text ("" normally, "N" in a custom client).
QString otherDefaultSettingValue(const QString& key, bool on, bool customClient);

// The Display page: how new outgoing sessions start.
class DisplaySettings : public SettingPage {
    Q_OBJECT
public:
    explicit DisplaySettings(WindowContext* context, QWidget* parent = nullptr);

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    // Radio rows over a user-default option; choosing stores and rebuilds.
    QWidget* radioCard(const QString& title, const QString& key, const QList<std::pair<QString, QString>>& rows);
    QWidget* viewStyleCard();
    QWidget* scrollStyleCard();
    QWidget* imageQualityCard();
    QWidget* codecCard();
    QWidget* trackpadSpeedCard();
    QWidget* privacyModeCard();
    QWidget* otherDefaultsCard(const SettingFacts& facts);
    void storeDefault(const QString& key, const QString& value, bool rebuildAfter = true);
    // The reader of a default session option, for the controls' watches.
    std::function<QString()> userDefaultReader(const QString& key) const;
};
