#pragma once

#include "back_navigation.h"
#include "common/my_theme.h"
#include "common/translate.h"
#include "ui_constants.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class OverlayDialogManager;
class PlatformBrightness;
class WindowContext;

// What the common UI needs from the core and the window's pages. The window fills these in once
// the core binding and the tab controller exist; the defaults keep the UI usable without them.
struct UiHooks {
    Translator translate;                                           // empty: identity
    std::function<QString(const QString& key)> localFrontendOption; // empty: ""
    std::function<void(const QString& key, const QString& value)> setLocalFrontendOption;
    std::function<QString(const QString& key)> buildinOption; // empty: ""
    std::function<QCoro::Task<>(QString sessionId, QString key, QString value)> sessionSetCommon;
    std::function<QCoro::Task<bool>()> isPresetPassword; // empty: false
    // Set by the window's tab controller: closes the tab of a peer (without one, the selected tab).
    std::function<void(std::optional<QString> peerId)> closeTab;
    // Set only while the window's tabs are terminal tabs whose page installed its close-window
    // callback: closes the terminal tabs and then the window.
    std::function<QCoro::Task<>()> closeTerminalWindow;
    std::function<void(const QUrl& url)> launchUrl; // empty: the desktop's browser
};

// The common UI of one window: its theme brightness, its overlay dialog manager, its back
// navigation, its translator and hooks, and the timings of transient UI.
class WindowUi : public QObject {
    Q_OBJECT
public:
    explicit WindowUi(WindowContext* window);
    ~WindowUi() override;

    WindowContext* window() const { return _window; }
    QWidget* root() const;

    UiHooks hooks;
    UiTimings timings;
    BackNavigation backNavigation;

    // The window-wide manager; session pages make their own with `new OverlayDialogManager(ui)`.
    OverlayDialogManager* dialogManager() const { return _dialogManager; }

    // The window's UI text for `text` (translate's rule over the translate hook).
    QString tr(const QString& text) const { return translate(hooks.translate, text); }
    QString localFrontendOption(const QString& key) const;
    void setLocalFrontendOption(const QString& key, const QString& value);
    QString buildinOption(const QString& key) const;

    // Opens an http:// or https:// address with the launcher; anything else is refused (false).
    bool openLink(const QString& link) const;
    static bool isWebLink(const QString& link);

    // Requests of headless code (models) that the window shows: a toast, a loading overlay (its
    // tag, "" without an overlay), and dismissing an overlay by tag.
    void showToast(const QString& text);
    void showErrorToast(const QString& text);
    QString showLoading(const QString& text);
    void dismissDialog(const QString& tag);

    // Closes the current session tab, or the terminal window when its tabs are terminal tabs.
    void closeConnection(std::optional<QString> peerId = std::nullopt) const;

    // The window is drawn in the brightness of its theme mode (WindowContext::themeMode()); the
    // system mode follows the platform's brightness. Each change re-applies the palette and style
    // sheet to the root and emits `brightnessChanged`.
    Brightness brightness() const { return _brightness; }
    bool isDark() const { return _brightness == Brightness::dark; }
    PlatformBrightness& platformBrightness() const { return *_platformBrightness; }
    // Applies the current theme to the root again (also when the brightness did not change).
    void reapplyTheme();

signals:
    void brightnessChanged(Brightness brightness);

protected:
    // The mouse's back button and the Back key reach the back-navigation handlers.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateBrightness();

    WindowContext* _window;
    OverlayDialogManager* _dialogManager;
    PlatformBrightness* _platformBrightness;
    Brightness _brightness = Brightness::light;
};
