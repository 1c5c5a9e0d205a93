/*
 * Shows one of four pages, chosen from the state of the user and group models: login, network
 * error, loading, or a searchable list of groups and users beside the devices. The models hold the
 * state: clicks and search edits are written to them, and their change signals lead back to
 * rebuild(), which picks the page and makes the rows anew. Changes of pulled data pass through
 * scheduleRebuild(), so a burst of them costs one rebuild. Rows live only until the next list
 * rebuild, so no pointer to one may be kept across it.
 */
#include "my_group.h"

#include "common/my_theme.h"
#include "custom_alert_dialog.h"
#include "desktop/widgets/refresh_widget.h"
#include "detach.h"
#include "elided_label.h"
#include "error_banner.h"
#include "images.h"
#include "login.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "peer_card.h"
#include "network_error.h"
#include "window_context.h"
#include "window_ui.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct MyGroupStyle {
    static constexpr int kAvatarSize = 20;
    static constexpr int kAvatarAlpha = 0xAF;
    static constexpr int kSearchFontPx = 14;
    static constexpr int kBadgeFontPx = 12;
    static constexpr int kRowHeight = 32;
};

// A left-list row that runs its action on a click.
class ClickableRow : public QFrame {
public:
    explicit ClickableRow(std::function<void()> onClick) : _onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(MyGroupStyle::kRowHeight);
    }

protected:
    // Acts on the release, not the press: dragging off the row before letting go cancels the
    // click. The action comes last because it can lead to a list rebuild that schedules this very
    // row for deletion.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick) _onClick();
    }

private:
    std::function<void()> _onClick;
};

// The selected row: a quarter of the accent over the panel's card, which stands out in both themes
// (the hover shade is next to invisible on the dark card). Opaque, as the row's labels paint it too.
void markSelected(QWidget* row, Brightness brightness) {
    const auto& theme = MyTheme::theme(brightness);
    // Integer mix of one channel, one part accent to three parts card: accent 255 over card 24
    // gives (255 + 72) / 4 = 81. The sum of the weights equals the divisor, so the result stays
    // within 0 to 255.
    const auto mix = [](int accent, int card) { return (accent + 3 * card) / 4; };
    const QColor mark(mix(theme.primary.red(), theme.card.red()), mix(theme.primary.green(), theme.card.green()),
                      mix(theme.primary.blue(), theme.card.blue()));
    row->setStyleSheet(u"background: %1;"_qs.arg(mark.name()));
}

// Names can hold characters that look like markup; the plain format shows them literally instead
// of letting QLabel detect rich text.
QLabel* plainLabel(const QString& text) {
    auto label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The user's initial on a disc of its name's colour.
QLabel* avatar(const QString& name, const QString& label) {
    const int size = MyGroupStyle::kAvatarSize;
    // Drawn at twice the size with a pixel ratio of 2, which keeps it sharp on dense screens: 40
    // by 40 pixels, while the painter below still works in 20 by 20 units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(str2color(name, MyGroupStyle::kAvatarAlpha));
    painter.drawEllipse(QRectF(0, 0, size, size));
    if (!label.isEmpty()) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, label.left(1).toUpper());
    }
    // The painter must let go of the pixmap before the label takes it.
    painter.end();
    auto icon = new QLabel;
    icon->setPixmap(pixmap);
    icon->setFixedSize(size, size);
    return icon;
}

// Object name under which row() finds a list row. The prefix keeps a group and a user of the same
// name apart: "dev" gives groupRow_group_dev and groupRow_user_dev.
QString rowName(bool deviceGroup, const QString& name) {
    return (deviceGroup ? u"groupRow_group_"_qs : u"groupRow_user_"_qs) + name;
}

} // namespace

// Builds the login, loading and content pages once; the network error page is made in rebuild()
// when there is an error to show. Signals are connected after the widgets exist, because rebuild()
// uses them without null checks.
MyGroup::MyGroup(WindowContext* context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(u"myGroup"_qs);
    auto& ffi = context->registry().find<FFI>();
    _groups = &ffi.groupModel();
    _user = &ffi.userModel();
    WindowUi* ui = context->ui();

    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget;
    outer->addWidget(_pages);

    _loginPage = new QWidget;
    auto loginLayout = new QVBoxLayout(_loginPage);
    QPointer<WindowContext> window = context;
    auto login = dialogButton(ui, u"Login"_qs, [window] {
        // The lambda captures nothing and takes the pointer as a parameter, since a coroutine's
        // frame keeps its parameters but not the captures of a temporary lambda. The check covers
        // a window that is gone by the time the coroutine starts.
        detach([](QPointer<WindowContext> w) -> QCoro::Task<> {
            if (w) co_await loginDialog(w);
        }(window),
               u"login: "_qs);
    });
    login->setObjectName(u"groupLogin"_qs);
    loginLayout->addStretch();
    loginLayout->addWidget(login, 0, Qt::AlignCenter);
    loginLayout->addStretch();
    _pages->addWidget(_loginPage);

    _loadingPage = new QWidget;
    auto loadingLayout = new QVBoxLayout(_loadingPage);
    auto busy = new BusyIndicator;
    busy->setObjectName(u"groupLoading"_qs);
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);

    _contentPage = new QWidget;
    auto column = new QVBoxLayout(_contentPage);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<GroupModel> groups = _groups;
    // Clears the error in the model rather than in the banner: the change schedules a rebuild,
    // which then hands the empty text to the banner.
    _banner = buildErrorBanner(ui, [groups] {
        if (groups) groups->groupLoadError.set(QString());
    });
    column->addWidget(_banner);
    auto content = new QHBoxLayout;
    content->setSpacing(PeerCardStyle::kRowGap); // the panel stands off the cards as the cards do each other
    column->addLayout(content, 1);

    auto left = new QFrame;
    left->setObjectName(u"groupLeftPanel"_qs);
    left->setFixedWidth(kLeftPanelWidth);
    left->setStyleSheet(u"QFrame#groupLeftPanel { border-radius: 6px; background: %1; }"_qs.arg(
        MyTheme::theme(ui->brightness()).card.name(QColor::HexArgb)));
    auto leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(4, 4, 4, 4);
    auto searchRow = new QHBoxLayout;
    auto searchIcon = new QLabel;
    searchIcon->setPixmap(svgPixmap(u":/assets/icons/search.svg"_qs, QSize(16, 16),
                                    MyTheme::theme(ui->brightness()).text));
    // Starts from the model's search text, so a tab built later shows the filter that is already
    // in force.
    _search = new QLineEdit(_groups->searchAccessibleItemNameText.value());
    _search->setObjectName(u"groupSearch"_qs);
    _search->setFrame(false);
    _search->setPlaceholderText(ui->tr(u"Search"_qs));
    QFont searchFont = _search->font();
    searchFont.setPixelSize(MyGroupStyle::kSearchFontPx);
    _search->setFont(searchFont);
    _search->setStyleSheet(u"background: transparent;"_qs);
    // An edit of the search always clears the selection.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!_groups) return;
        _groups->searchAccessibleItemNameText.set(text);
        _groups->selectedAccessibleItemName.set(QString());
    });
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(_search, 1);
    leftColumn->addLayout(searchRow);
    auto scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listBody = new QWidget;
    _listBody->setObjectName(u"groupList"_qs);
    _listLayout = new QVBoxLayout(_listBody);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    scroll->setWidget(_listBody);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_qs);
    leftColumn->addWidget(scroll, 1);
    content->addWidget(left);

    // Kept as a member so that setPeersView() can put another view in the place of the plain list.
    _peersColumn = new QVBoxLayout;
    _plainPeers = new QListWidget;
    _plainPeers->setObjectName(u"groupPeers"_qs);
    _peersColumn->addWidget(_plainPeers);
    content->addLayout(_peersColumn, 1);
    _pages->addWidget(_contentPage);

    // What a pull changes comes together at its end: shown once, on the next turn. What the user
    // changes is shown at once.
    for (ObservableBase* observable : std::initializer_list<ObservableBase*>{
             &_groups->groupLoading, &_groups->groupLoadError, &_groups->deviceGroups, &_groups->users, &_groups->peers})
        connect(observable, &ObservableBase::changed, this, &MyGroup::scheduleRebuild);
    for (ObservableBase* observable : std::initializer_list<ObservableBase*>{
             &_groups->isSelectedDeviceGroup, &_groups->selectedAccessibleItemName,
             &_groups->searchAccessibleItemNameText, &_user->userName, &_user->networkError})
        connect(observable, &ObservableBase::changed, this, &MyGroup::rebuild);
    // No signal has arrived yet, so the first page is chosen here.
    rebuild();
}

// Merges changes into one rebuild on the next turn of the event loop: if a pull sets groups, users
// and peers in a row, the first change starts the timer and the other two return at the flag. The
// timer is bound to this widget and does not fire after its destruction.
void MyGroup::scheduleRebuild() {
    if (_rebuildPending) return;
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can schedule another
        // one.
        _rebuildPending = false;
        rebuild();
    });
}

// Takes the plain list out of use for good. The null pointer matters at once, as
// rebuildPlainPeers() tests it, while the widget itself lives on until the event loop deletes it.
void MyGroup::setPeersView(QWidget* view) {
    if (_plainPeers) {
        _plainPeers->deleteLater();
        _plainPeers = nullptr;
    }
    _peersColumn->addWidget(view, 1);
}

QWidget* MyGroup::row(bool deviceGroup, const QString& name) const {
    return _listBody->findChild<QWidget*>(rowName(deviceGroup, name));
}

// Tests the pages in order of precedence: no login hides everything else, a network error comes
// before the group data, and the loading page is for a load with nothing to show yet. The list and
// the plain devices are refreshed only when the content page is reached.
void MyGroup::rebuild() {
    if (!_groups || !_user || !_context) return;
    // Written only when different, because setText() moves the cursor to the end, which would
    // disturb someone typing in the middle of the text.
    if (_search->text() != _groups->searchAccessibleItemNameText.value())
        _search->setText(_groups->searchAccessibleItemNameText.value());
    if (!_user->isLogin()) {
        _pages->setCurrentWidget(_loginPage);
        return;
    }
    if (!_user->networkError.value().isEmpty()) {
        // A fresh page replaces the previous one. Deletion is deferred because this can run while
        // the old page's own Retry button is still handling its click.
        if (_networkPage) _networkPage->deleteLater();
        _networkPage = netWorkErrorWidget(_context);
        _pages->addWidget(_networkPage);
        _pages->setCurrentWidget(_networkPage);
        return;
    }
    // With any groups, users or peers already there, a reload keeps the content page up and shows
    // its progress in the banner instead.
    if (_groups->groupLoading.value() && _groups->deviceGroups.isEmpty() && _groups->users.isEmpty() &&
        _groups->peers.isEmpty()) {
        _pages->setCurrentWidget(_loadingPage);
        return;
    }
    _banner->setError(_groups->groupLoadError.value());
    _banner->setLoading(_groups->groupLoading.value());
    _pages->setCurrentWidget(_contentPage);
    rebuildList();
    rebuildPlainPeers();
}

// Writes the selection to the model; the rows are marked later, by the rebuild that follows the
// change. `name` refers to the copy held by the clicked row's action, which stays valid through
// both writes because rebuildList() defers the deletion of rows.
void MyGroup::select(bool deviceGroup, const QString& name) {
    if (!_groups) return;
    _groups->isSelectedDeviceGroup.set(deviceGroup);
    // A click on the selected name clears the selection: with "ann" selected, clicking "ann" again
    // stores an empty string.
    _groups->selectedAccessibleItemName.set(_groups->selectedAccessibleItemName.value() == name ? QString() : name);
}

// `name` is the identity, used for the object name, the disc colour and the selection; `label` is
// what is displayed and may carry a suffix added by rebuildList().
QWidget* MyGroup::userRow(const QString& name, const QString& label, bool isMe, bool selected) {
    WindowUi* ui = _context->ui();
    auto row = new ClickableRow([this, name] { select(false, name); });
    row->setObjectName(rowName(false, name));
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(avatar(name, label));
    // A long name gives way to the badge.
    auto text = new ElidedLabel(label);
    text->setObjectName(u"groupRowLabel"_qs);
    layout->addWidget(text, 1);
    if (isMe) {
        auto badge = plainLabel(ui->tr(u"Me"_qs));
        badge->setObjectName(u"groupMeBadge"_qs);
        QFont font = badge->font();
        font.setPixelSize(MyGroupStyle::kBadgeFontPx);
        badge->setFont(font);
        const QColor own = (ui->isDark() ? ColorThemeExtension::dark : ColorThemeExtension::light).currentUser;
        // One colour at three strengths out of 255: 200 for the text, 20 for the fill and 100 for
        // the border. The HexArgb form is needed to carry the alpha into the stylesheet.
        auto withAlpha = [own](int alpha) {
            QColor color = own;
            color.setAlpha(alpha);
            return color.name(QColor::HexArgb);
        };
        badge->setStyleSheet(u"color: %1; background: %2; border: 1px solid %3; border-radius: 4px; padding: 0 4px;"_qs.arg(
            withAlpha(200), withAlpha(20), withAlpha(100)));
        layout->addWidget(badge);
    }
    if (selected) markSelected(row, ui->brightness());
    row->setProperty("selected", selected);
    return row;
}

QWidget* MyGroup::groupRow(const QString& name, bool selected) {
    WindowUi* ui = _context->ui();
    auto row = new ClickableRow([this, name] { select(true, name); });
    row->setObjectName(rowName(true, name));
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    auto icon = new QLabel;
    // As wide as a user's avatar, so that group names and user names start at the same x although
    // the icon is 19 pixels wide.
    icon->setFixedWidth(MyGroupStyle::kAvatarSize);
    icon->setPixmap(svgPixmap(u":/assets/icons/apps.svg"_qs, QSize(19, 19), QColor(0xFF0071FFu)));
    layout->addWidget(icon);
    auto text = new ElidedLabel(name);
    text->setObjectName(u"groupRowLabel"_qs);
    layout->addWidget(text, 1);
    if (selected) markSelected(row, ui->brightness());
    row->setProperty("selected", selected);
    return row;
}

// Empties the layout, filters groups and users by the search text, then adds the groups first and
// the users after them. An empty query matches everything; otherwise the match is a
// case-insensitive substring test, for users on either the name or the displayed name.
void MyGroup::rebuildList() {
    // takeAt() hands over the layout item, which must be deleted here; the stretch at the end has
    // no widget. The row widgets are deleted later, since the click of one of them may have caused
    // this rebuild.
    while (auto* item = _listLayout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const QString query = _groups->searchAccessibleItemNameText.value().toLower();
    const QString selected = _groups->selectedAccessibleItemName.value();
    const bool groupSelected = _groups->isSelectedDeviceGroup.value();
    // Points into the model's entries instead of copying them, so these lists must not outlive
    // this call.
    QList<const DeviceGroupPayload*> groups;
    for (const auto& group : _groups->deviceGroups.value())
        if (query.isEmpty() || group.name.toLower().contains(query)) groups.append(&group);
    QList<const UserPayload*> users;
    // Counts how often each displayed name occurs among the matching users, which has to be
    // complete before the first label is made.
    QHash<QString, int> shownNames;
    for (const auto& user : _groups->users.value())
        if (query.isEmpty() || user.name.toLower().contains(query) || user.displayNameOrName().toLower().contains(query)) {
            users.append(&user);
            ++shownNames[user.displayNameOrName()];
        }
    // Counts groups and users together against kMaxRows, without the separator lines: 300 groups
    // leave room for 700 users.
    int rows = 0;
    auto addRow = [this, &rows](QWidget* row) {
        if (rows > 0) {
            auto line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(u"color: rgba(128,128,128,60);"_qs);
            _listLayout->addWidget(line);
        }
        _listLayout->addWidget(row);
        ++rows;
    };
    for (const auto* group : groups) {
        if (rows >= kMaxRows) break;
        addRow(groupRow(group->name, groupSelected && selected == group->name));
    }
    const QString me = _user->userName.value();
    for (const auto* user : users) {
        if (rows >= kMaxRows) break;
        const QString shown = user->displayNameOrName();
        // Tells apart users who share a displayed name: two named "Ann" become "Ann (@ann1)" and
        // "Ann (@ann2)". If the search leaves just one of them, the count is 1 and the label is
        // plain "Ann". A blank display name gets no suffix.
        const QString label = shownNames.value(shown) > 1 && !user->displayName.trimmed().isEmpty()
                                  ? user->displayName + u" (@"_qs + user->name + u")"_qs
                                  : shown;
        // The group flag is part of the test, so a user is not marked when a group of the same
        // name is selected.
        addRow(userRow(user->name, label, user->name == me, !groupSelected && selected == user->name));
    }
    // Takes up the spare height, keeping a short list at the top.
    _listLayout->addStretch(1);
}

// Does nothing once a peers view has been set. The limit counts the devices listed, so those the
// filter rejects use up none of it.
void MyGroup::rebuildPlainPeers() {
    if (!_plainPeers) return;
    _plainPeers->clear();
    int shown = 0;
    for (const auto& peer : _groups->peers.value()) {
        if (shown >= kMaxRows) break;
        if (!peer || !_groups->passesFilter(*peer)) continue;
        // Hostname and login name are added only when present, for example "123  desk  (@ann)", or
        // just "123" without either.
        QString text = peer->id;
        if (!peer->hostname.isEmpty()) text += u"  "_qs + peer->hostname;
        if (!peer->loginName().isEmpty()) text += u"  (@"_qs + peer->loginName() + u")"_qs;
        _plainPeers->addItem(text);
        ++shown;
    }
}

// The button does not own the model: its action holds a guarded pointer and does nothing once the
// model is gone. The pull is detached, so the click returns without waiting for it.
RefreshWidget* makeGroupRefreshButton(WindowContext* context, GroupModel& model) {
    QPointer<GroupModel> guard = &model;
    auto button = makePeerTabRefreshButton(
        context->ui(),
        [guard] {
            if (guard) detach(guard->pull(true), u"refresh group: "_qs);
        },
        model.groupLoading);
    button->setObjectName(u"groupRefreshButton"_qs);
    return button;
}
