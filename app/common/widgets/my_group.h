#pragma once

#include <QPointer>
#include <QWidget>

class GroupModel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;
class RefreshWidget;
class UserModel;
class WindowContext;
class ErrorBanner;

// The group tab of the peer tabs: the account's device groups and users with a search field on the
// left, the devices they reach on the right. Reads the window-wide GroupModel and UserModel and
// writes only the model's selection and search text. The peer tab page hosts it and may hand it its
// own peers view (setPeersView); until then the devices show as a plain list.
class MyGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeftPanelWidth = 150;
    static constexpr int kMaxRows = 1000; // rows of the left list and of the plain device list

    explicit MyGroup(WindowContext* context, QWidget* parent = nullptr);

    void setPeersView(QWidget* view);
    QLineEdit* searchField() const { return _search; }
    // The plain device list (absent once a peers view was given).
    QListWidget* plainPeers() const { return _plainPeers; }
    // The left list's row of a user or a device group, for tests.
    QWidget* row(bool deviceGroup, const QString& name) const;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildList();
    void rebuildPlainPeers();
    void select(bool deviceGroup, const QString& name);
    QWidget* userRow(const QString& name, const QString& label, bool isMe, bool selected);
    QWidget* groupRow(const QString& name, bool selected);

    QPointer<WindowContext> _context;
    QPointer<GroupModel> _groups;
    QPointer<UserModel> _user;
    QStackedWidget* _pages;
    QWidget* _loginPage;
    QWidget* _networkPage = nullptr;
    QWidget* _loadingPage;
    QWidget* _contentPage;
    ErrorBanner* _banner;
    QLineEdit* _search;
    QWidget* _listBody;
    QVBoxLayout* _listLayout;
    QVBoxLayout* _peersColumn;
    QListWidget* _plainPeers;
    bool _rebuildPending = false;
};

// The group tab's action of the peer tab bar: pulls the groups now (forced) and spins while they load.
RefreshWidget* makeGroupRefreshButton(WindowContext* context, GroupModel& model);
