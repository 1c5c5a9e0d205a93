#pragma once

#include <QWidget>

#include <memory>

class DesktopTab;
class WindowContext;

// The main window's home: the tab host with the home tab "Home". The main-window pages fill it; for
// now the home page shows its title. It also follows the links this process receives, answers the
// other windows' calls and ends the program when no window is active any more.
class DesktopTabPage : public QWidget {
    Q_OBJECT
public:
    DesktopTabPage(WindowContext* context, QWidget* parent = nullptr);
    ~DesktopTabPage() override;

    DesktopTab* tabHost() const { return _host; }

private:
    std::unique_ptr<QObject> _uniLinksSubscription;
    DesktopTab* _host;
};
