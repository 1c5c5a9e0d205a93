#pragma once

#include "desktop/pages/desktop_setting_page.h"

#include <QWidget>

class DesktopHomePage;
class DesktopTab;
class WindowContext;

// The main window's body: the tab host with the permanent "Home" tab and the closable "Settings" tab
// added on demand. The Settings button sits in the title bar unless the edition hides it. In an
// incoming-only build the Home tab fits the window to the home pane and locks its size; Settings
// makes it 768 x 600 and resizable.
class DesktopTabPage : public QWidget {
    Q_OBJECT
public:
    DesktopTabPage(WindowContext* context, QWidget* parent = nullptr);
    ~DesktopTabPage() override;

    DesktopTab* tabHost() const { return _host; }
    DesktopHomePage* homePage() const { return _home; }

    // Adds the Settings tab at `initialPage`, or selects it when it is there. Failures are only logged.
    static void onAddSetting(WindowContext* context, SettingsTabKey initialPage = SettingsTabKey::general);

private:
    DesktopHomePage* _home;
    DesktopTab* _host;
};
