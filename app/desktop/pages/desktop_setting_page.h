#pragma once

#include <optional>

#include "observable.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class PreventMouseKey;
class QStackedWidget;
class QVBoxLayout;
class RemoteBlock;
class SettingsTabEntry;
class WindowContext;

// The settings pages, in the order the settings column lists them.
enum class SettingsTabKey { general, safety, network, display, account, printer, about };

struct SettingsTimings {
    // How often the page asks whether it may be blocked while incoming sessions run.
    static constexpr std::chrono::milliseconds kBlockCheck{1000};
    std::chrono::milliseconds blockCheck = kBlockCheck;
};

// The page of the main window's Settings tab: the column of pages on the left and the chosen page.
// While incoming sessions run (and the settings may be blocked) the whole area is veiled and takes
// no input; while a remote user's mouse is over it, it takes no input either.
class DesktopSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSettingPage(SettingsTabKey initialPage = SettingsTabKey::general, QWidget* parent = nullptr);
    ~DesktopSettingPage() override;

    SettingsTabKey initialPage() const { return _initialPage; }
    SettingsTabKey currentPage() const { return _selectedTab.value(); }
    const Observable<SettingsTabKey>& selectedTab() const { return _selectedTab; }
    // Shows the page of `key` when this window has it.
    void selectPage(SettingsTabKey key);
    // The page widget of `key`, once built; none when the window has no such page.
    QWidget* pageOf(SettingsTabKey key) const;
    // Scrolls the page of `key` to the child named `section`, once the pages exist.
    void showSection(SettingsTabKey key, const QString& section);

    bool isBlockedByIncomingSession() const;
    bool isBlockedByRemoteInput() const { return _blockedByRemoteInput.value(); }
    bool isBlockingAllowed() const { return _blockingAllowed.value(); }
    void setTimings(SettingsTimings timings);

    // The pages this window has, by the edition flags and build-in options; computed once per window.
    static QList<SettingsTabKey> tabKeys(WindowContext* context);
    // Opens the Settings tab at `key`; a key the window does not have does nothing. Failures are logged.
    // `section`: the object name of a part of the page to scroll into view.
    static void switch2page(WindowContext* context, SettingsTabKey key, const QString& section = {});

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(WindowContext* context);
    void applyStyle();
    void updateIncomingBlock();
    void checkRemoteMouse();
    QCoro::Task<> refreshBlockingAllowed();

    QPointer<WindowContext> _context;
    SettingsTabKey _initialPage;
    Observable<SettingsTabKey> _selectedTab;
    Observable<bool> _blockedByRemoteInput{false};
    Observable<bool> _blockingAllowed{false};
    QList<SettingsTabKey> _keys;
    QList<SettingsTabEntry*> _entries;
    QWidget* _column = nullptr;
    QStackedWidget* _pages = nullptr;
    std::optional<std::pair<SettingsTabKey, QString>> _pendingSection; // asked before the pages existed
    RemoteBlock* _remoteBlock = nullptr;
    PreventMouseKey* _incomingBlock = nullptr;
    QWidget* _veil = nullptr;
    QTimer _blockCheckTimer;
    SettingsTimings _timings;
};
