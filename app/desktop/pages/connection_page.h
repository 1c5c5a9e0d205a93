#pragma once

#include "common/connect_action.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>

class AllPeersLoader;
class IDTextEditingController;
class PeerAutocomplete;
struct Peer;
class MenuEntryBase;
class OnlineStatusWidget;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class SvgIcon;
class TextEditingController;
class WindowContext;
enum class WindowEvent;
enum class PeerTextProblem;

// The right pane of the home page: the ID panel where the user types a peer's ID and starts a session
// of one of five kinds, the peer tabs under it, and the service status line at the bottom (not in an
// outgoing-only build). While it lives, its two ID controllers are registered in the window's
// registry, so that a connection started elsewhere in the main window shows its ID in the field.
class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionPage(WindowContext* context, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    // Connects to the ID in the field (blanks removed) with the kind flag that is set; none: a remote
    // desktop. Not awaited; an empty ID does nothing, a text that names no peer shows why under the
    // field instead.
    void onConnect(ConnectOptions kind = {});

    QLineEdit* idField() const { return _field; }
    // Why the field's text was refused; hidden while there is nothing to say.
    QLabel* idError() const { return _idError; }
    QPushButton* connectButton() const { return _connect; }
    QWidget* moreButton() const { return _more; }
    // The peer tabs (a PeerTabPage in the main window). They are built just after the page's first
    // paint, so that the window shows sooner; asking for them builds them at once.
    QWidget* peerTabs();
    OnlineStatusWidget* statusLine() const { return _status; }
    bool isMoreMenuOpen() const { return _moreMenuOpen.value(); }
    bool wasMinimized() const { return _wasMinimized; }
    IDTextEditingController& idController() const { return *_idController; }
    // The suggestions under the ID field and their source.
    PeerAutocomplete* autocomplete();
    AllPeersLoader* peersLoader() const { return _peersLoader; }

    // The menu of the other connection kinds, built anew each time it opens.
    QList<std::shared_ptr<MenuEntryBase>> moreMenuEntries();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildRemoteIdPanel();
    void buildPeerTabs();
    void onWindowEvent(WindowEvent event);
    void onFocusChanged(bool focused);
    void showIdInField();
    void showIdError(PeerTextProblem problem);
    void updateAutocomplete();
    void choosePeer(const std::shared_ptr<Peer>& peer);
    bool handleAutocompleteKey(QKeyEvent* event);
    QCoro::Task<> fillLastRemoteId();
    QCoro::Task<> openMoreMenu(QPointF position);

    QPointer<WindowContext> _context;
    QPointer<IDTextEditingController> _idController; // owned by the registry while the page lives
    QPointer<TextEditingController> _fieldController;
    Observable<bool> _fieldFocused{false};
    Observable<bool> _moreMenuOpen{false};
    bool _wasMinimized = false;
    bool _syncing = false; // the field and the controllers are being brought in line
    QLineEdit* _field = nullptr;
    QLabel* _idError = nullptr;
    QPushButton* _connect = nullptr;
    QWidget* _more = nullptr;
    SvgIcon* _chevron = nullptr;
    QPointF _moreTapPosition;
    QWidget* _peerTabsSlot = nullptr; // holds the peer tabs' place in the layout until they come
    QWidget* _peerTabs = nullptr;
    bool _peerTabsQueued = false;
    AllPeersLoader* _peersLoader = nullptr;
    PeerAutocomplete* _autocomplete = nullptr;
    OnlineStatusWidget* _status = nullptr;
};
