#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AbModel;
class MenuEntryBase;
class MenuEntryButton;
class ActionIcon;
class RefreshWidget;
class ErrorBanner;
struct Peer;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QStackedLayout;
class QToolButton;
class UserModel;
class WindowContext;

using AbMenuEntries = QList<std::shared_ptr<MenuEntryBase>>;

// An entry of the address-book menus: the text in the menu's style; a click closes the menu, then acts.
std::shared_ptr<MenuEntryButton> getEntry(const QString& text, std::function<void()> action);

// Whether a peer passes the tag selection: any or all of the selected tags; "Untagged" stands for
// the peers without tags.
bool peerHasSelectedTags(const Peer& peer, const QStringList& selected, bool intersection);

// The address-book page of the peer tabs: a login prompt while logged out, else the book selector,
// the tags of the current book, its access marks, the two error banners and the book's peers
// filtered by the selected tags. Every change goes through the address-book model.
class AddressBook : public QWidget {
    Q_OBJECT
public:
    AddressBook(WindowContext* context, AbModel& model, UserModel& user, QWidget* parent = nullptr);

    // Shows the book's peers in `view` instead of the plain list.
    void setPeersView(QWidget* view);
    // Opens the tags menu below its button; not while the tags panel is hidden.
    void showTagsMenu();
    // The entries of the tags menu and of a tag's menu, built afresh from the model.
    AbMenuEntries tagsMenuEntries();
    AbMenuEntries tagMenuEntries(const QString& tag);

signals:
    void loginRequested();

private:
    void rebuild();
    void rebuildBooks();
    void rebuildTags();
    void rebuildMarks();
    void rebuildPeers();
    void followTagsPanel();
    void followCurrentBook();
    QWidget* buildContent();
    QWidget* tagChip(const QString& tag, bool withMenu);
    void showTagMenu(const QString& tag, QPoint at);

    QPointer<WindowContext> _context;
    QPointer<AbModel> _model;
    QPointer<UserModel> _user;
    QStackedLayout* _pages;
    QLabel* _networkError;
    QProgressBar* _loading;
    ErrorBanner* _pullBanner;
    ErrorBanner* _pushBanner;
    QWidget* _leftPanel;
    QComboBox* _books;
    QWidget* _tags;
    QWidget* _marks;
    QToolButton* _more;
    QListWidget* _peers; // the plain list, until a peers view takes its place
    QHBoxLayout* _peersRow = nullptr;
    // What the tag chips show; a change of only the selection restyles them in place.
    QStringList _shownTags;
    QList<QRgb> _shownTagColors;
    bool _shownTagsWritable = false;
    QObject* _currentLinks = nullptr; // the links to the book on show, rebuilt with it
    bool _updatingBooks = false;
};

// The address-book actions of the peer tab bar. The refresh pulls the book list and the current book
// now and spins while the current book loads; its errors reach the tab's banners.
RefreshWidget* makeAbRefreshButton(WindowContext* context, AbModel& model);
// "Toggle Tags" shows or hides the tags panel of the tab, keeping the choice in the local option
// "hideAbTagsPanel"; made once with the peer tab page, it reads that option then.
ActionIcon* makeToggleTagsButton(WindowContext* context, AbModel& model);
