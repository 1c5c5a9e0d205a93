#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;
class QWidget;
class WindowContext;

// The kind of a tab host.
enum class DesktopTabType {
    main,
    cm,
    remoteScreen,
    fileTransfer,
    viewCamera,
    portForward,
    terminal,
    install
};

// The kinds driven through the main-window manager; the others through the multi-window layer.
bool isMainWindowKind(DesktopTabType type);
// The kinds whose strip hides its only tab ("Home", "install").
bool isMainOrInstall(DesktopTabType type);

// One tab; never changed once added. The page belongs to the host while the tab is listed.
struct TabInfo {
    QString key;
    QString label;
    QIcon selectedIcon; // the strip shows an icon only when both are set
    QIcon unselectedIcon;
    bool closable = true;
    std::function<void()> onClose; // empty: the close button removes the tab
    std::function<void()> onTap;   // after a click has selected the tab
    QPointer<QWidget> page;        // the window's widget: held here, used only where QWidget is known
};

// The page view's controller: which page is shown. A view attaches to follow it.
class TabPageController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int page() const { return _page; }
    bool hasClients() const { return _clients > 0; }
    void attach() { ++_clients; }
    void detach() { --_clients; }
    void jumpToPage(int page);

signals:
    void pageChanged(int page);

private:
    int _page = 0;
    int _clients = 0;
};

// Where scrolling tab `index` into view takes a strip whose items all share one extent; none when it
// is already in view.
std::optional<double> tabScrollTarget(double offset, double viewportExtent, double maxScrollExtent,
                                      int itemCount, int index);

// The strip's scroll controller: the offset the strip view shows and the item count it scrolls over.
// The view attaches, reports its extents and follows `offsetChanged`.
class TabStripScrollController : public QObject {
    Q_OBJECT
public:
    explicit TabStripScrollController(QObject* parent = nullptr);

    int itemCount = 0;

    double offset() const { return _offset; }
    double viewportExtent() const { return _viewportExtent; }
    double maxScrollExtent() const { return _maxScrollExtent; }
    bool hasClients() const { return _clients > 0; }
    void attach() { ++_clients; }
    void detach() { --_clients; }

    void setExtents(double viewportExtent, double maxScrollExtent);
    // The view moved itself (the user scrolled).
    void setOffset(double offset);
    // Over the strip's scroll duration unless another is given.
    void animateTo(double target, std::optional<std::chrono::milliseconds> duration = std::nullopt);
    void scrollToIndex(int index);

signals:
    void offsetChanged(double offset);

private:
    double _offset = 0;
    double _viewportExtent = 0;
    double _maxScrollExtent = 0;
    // A tab to scroll to once the strip is laid out (asked before its extents were known).
    std::optional<int> _pendingIndex;
    int _clients = 0;
    QVariantAnimation* _animation;
};

// The state of one host.
struct DesktopTabState {
    QList<TabInfo> tabs;
    int selected = 0;
};

// The model behind a window's tab host: the ordered tabs, the selection, the strip and page
// controllers and the callbacks through which the window learns of selections and removals. Each
// window registers exactly one in its registry.
class DesktopTabController : public QObject {
    Q_OBJECT
public:
    // Asked on every selection: in an incoming-only or outgoing-only build `onSelected` also runs for
    // the selections that `add` makes. Empty: neither.
    struct Services {
        std::function<bool()> isIncomingOnly;
        std::function<bool()> isOutgoingOnly;
    };

    explicit DesktopTabController(DesktopTabType tabType, Services services = {}, QObject* parent = nullptr);
    ~DesktopTabController() override;

    DesktopTabType tabType() const { return _tabType; }
    const DesktopTabState& state() const { return _state; }
    TabStripScrollController& scrollController() { return *_scrollController; }
    TabPageController& pageController() { return *_pageController; }

    std::function<void(const QString& key)> onSelected;
    std::function<void(int index, const QString& key)> onRemoved;
    // After `clear` (a window closed with its tabs): the keys of the tabs that went.
    std::function<void(const QStringList& keys)> onCleared;
    // The display the session of a tab's page shows; lets `jumpToByKeyAndDisplay` find a tab of a
    // peer by display. Empty: no page answers.
    std::function<std::optional<int>(const QPointer<QWidget>& page, bool isCamera)> displayOfPage;

    // Adds the tab, or selects the listed tab with its key (the new record is then dropped).
    void add(TabInfo tab);
    // False for a negative index; an index past the end is taken as it is.
    bool jumpTo(int index, bool callOnSelected = true);
    bool jumpToByKey(const QString& key);
    bool jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera = false);
    // Removes the tab with `key`, or the selected tab without a key.
    void closeBy(std::optional<QString> key = std::nullopt);
    void remove(int index);
    // Empties the list at once; selection and callbacks are left alone.
    void clear();

    int length() const { return static_cast<int>(_state.tabs.size()); }
    int indexOf(const QString& key) const;
    // A template so that only code that knows QWidget instantiates it: the tab model itself is headless.
    template <typename Page = QWidget> Page* widget(const QString& key) const {
        const int index = indexOf(key);
        if (index < 0) return nullptr;
        const QPointer<Page>& page = _state.tabs[index].page;
        return page.data();
    }

signals:
    // Every update of the state: the strip, the page view and the window's own elements follow it.
    void stateChanged();

private:
    bool callsOnSelectedAlways() const;

    DesktopTabType _tabType;
    Services _services;
    DesktopTabState _state;
    TabStripScrollController* _scrollController;
    TabPageController* _pageController;
};

// Whether the window's tab controller has its first tab selected (false without a controller).
bool isInHomePage(WindowContext* context);
