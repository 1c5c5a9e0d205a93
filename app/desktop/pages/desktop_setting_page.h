#pragma once

#include <QList>
#include <QWidget>

class WindowContext;

// The settings pages, in the order the settings column lists them.
enum class SettingsTabKey { general, safety, network, display, account, printer, about };

// The page of the main window's Settings tab. It opens at `initialPage`; the pages themselves are
// not part of this build yet, so the tab shows an empty page.
class DesktopSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSettingPage(SettingsTabKey initialPage = SettingsTabKey::general, QWidget* parent = nullptr);

    SettingsTabKey initialPage() const { return _initialPage; }

    // The pages this window has, by the edition flags and build-in options; computed once per window.
    static QList<SettingsTabKey> tabKeys(WindowContext* context);
    // Opens the Settings tab at `key`; a key the window does not have does nothing. Failures are logged.
    static void switch2page(WindowContext* context, SettingsTabKey key);

private:
    SettingsTabKey _initialPage;
};
