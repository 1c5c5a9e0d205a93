#pragma once

#include "desktop/pages/setting_page.h"

#include <QPointer>

template <typename T> class Observable;

// The General page: service, theme, language, hardware codec, audio input, recording, the Wayland
// screen selection and the other options.
class GeneralSettings : public SettingPage {
    Q_OBJECT
public:
    explicit GeneralSettings(WindowContext* context, QWidget* parent = nullptr);

    // The rows of the "Other" card that are plain check boxes over one option each.
    static QList<OptionRow> otherOptionRows();
    // Whether the relay fallback delay may be applied: not ending with "." and not zero.
    static bool isRelayFallbackDelayApplicable(const QString& text);

protected:
    void build(QVBoxLayout* column, const SettingFacts& facts) override;

private:
    QWidget* serviceCard(const SettingFacts& facts);
    QWidget* themeCard();
    QWidget* languageCard();
    QWidget* hwcodecCard();
    QWidget* audioInputCard(const SettingFacts& facts);
    QWidget* recordingCard(const SettingFacts& facts);
    QWidget* waylandCard();
    QWidget* otherCard(const SettingFacts& facts);
    QWidget* wallpaperRow();
    QWidget* relayFallbackDelayRow();

    QPointer<Observable<bool>> _serviceStopped; // the home page's, under "stop-service"
    bool _serviceButtonEnabled = true;
};
