#pragma once

#include <QList>
#include <QWidget>

class QListWidget;
class QStackedWidget;
class WindowContext;

// The settings pages, in the order the settings column lists them.
enum class SettingsTabKey { general, safety, network, display, account, printer, about };

// The page of the main window's Settings tab: the list of pages on the left and the chosen page.
// The security and network pages are built here; the others are not part of this build yet.
class DesktopSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSettingPage(SettingsTabKey initialPage = SettingsTabKey::general, QWidget* parent = nullptr);

    SettingsTabKey initialPage() const { return _initialPage; }
    SettingsTabKey currentPage() const { return _current; }
    // Shows the page of `key` when this window has it.
    void selectPage(SettingsTabKey key);

    // The pages this window has, by the edition flags and build-in options; computed once per window.
    static QList<SettingsTabKey> tabKeys(WindowContext* context);
    // Opens the Settings tab at `key`; a key the window does not have does nothing. Failures are logged.
    static void switch2page(WindowContext* context, SettingsTabKey key);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(WindowContext* context);

    SettingsTabKey _initialPage;
    SettingsTabKey _current;
    QList<SettingsTabKey> _keys;
    QListWidget* _list = nullptr;
    QStackedWidget* _pages = nullptr;
};
