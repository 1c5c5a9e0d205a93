#pragma once

#include "desktop/pages/terminal_page.h"
#include "models/terminal_clipboard.h"
#include "models/terminal_connection_manager.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class DesktopTab;
class DesktopTabController;
class QKeyEvent;
class TerminalClipboardNotice;
class TerminalPage;
class WindowContext;

// A tab key: the peer id, "_" and the terminal id; none (logged) when it does not parse.
struct TerminalTabKey {
    QString peerId;
    int terminalId = 0;
    static std::optional<TerminalTabKey> parse(const QString& key);
    QString text() const { return peerId + u'_' + QString::number(terminalId); }
};

// Root screen of a terminal window: one tab per remote terminal, tabs of one peer sharing its
// connection. It adds and closes tabs (closing the remote terminals unless the peer keeps them),
// restores terminals that lived on at the peer, answers the window's calls and hosts the
// clipboard-write notice.
class DesktopTerminalScreen : public QWidget {
    Q_OBJECT
public:
    DesktopTerminalScreen(WindowContext* context, nlohmann::ordered_json params, QWidget* parent = nullptr);
    ~DesktopTerminalScreen() override;

    DesktopTabController* tabController() const { return _controller; }
    TerminalPage* page(const QString& key) const;
    TerminalPage* selectedPage() const;
    int nextTerminalId() const { return _nextTerminalId; }
    TerminalClipboardNoticeCoordinator& noticeCoordinator() { return _noticeCoordinator; }
    TerminalClipboardNotice* notice() const { return _notice; }

    void addNewTerminalForCurrentPeer();
    void addNewTerminal(const QString& peerId, std::optional<int> terminalId = std::nullopt);
    QCoro::Task<> closeTab(QString tabKey);
    QCoro::Task<> closeAllTabs();
    QCoro::Task<bool> handleWindowCloseButton();
    QCoro::Task<QVariant> handleCall(QString method, QVariant arguments, int fromWindowId);
    QCoro::Task<> restoreSessions(QString arguments);
    bool handleKeyEvent(QKeyEvent* event);
    // The notice's buttons.
    void positiveClipboardAction();
    void negativeClipboardAction();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addTab(const TerminalPageArgs& args);
    QCoro::Task<> closeTerminalSessionIfNeeded(QString tabKey, std::optional<int> peerTabCount,
                                               bool persistAll);
    int tabCountOf(const QString& peerId) const;
    // The end-of-connection note of the tab's session, when it is asked for: true keeps the tab.
    QCoro::Task<bool> tabAuditDialogCloseCancelled(QString tabKey);
    void showTabMenu(const QString& key, QPoint globalPosition);
    void handleClipboardWriteBlocked(const TerminalClipboardSource& source, const QString& text);
    void handleClipboardWriteSucceeded(const TerminalClipboardSource& source);
    bool canWriteTerminalClipboard(const TerminalClipboardSource& source) const;
    bool canConfigureTerminalClipboardPermission() const;
    bool canHandleTerminalClipboardWriteRequest() const;
    void closeTerminalClipboardNotice();
    void closeTerminalClipboardNoticeForTab(const QString& tabKey);
    void placeNotice();
    QString localOption(const QString& key) const;

    QPointer<WindowContext> _context;
    DesktopTabController* _controller = nullptr;
    DesktopTab* _host = nullptr;
    TerminalClipboardNotice* _notice = nullptr;
    std::optional<int> _windowId;
    TerminalPageArgs _firstArgs;
    int _nextTerminalId = 1;
    QSet<QString> _closingTabKeys;
    bool _closingAll = false;
    TerminalClipboardNoticeCoordinator _noticeCoordinator;
};
