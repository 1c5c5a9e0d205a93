/*
 * Builds the context menu of a peer card and carries out what its entries do. showPeerCardMenu
 * awaits buildPeerCardMenu, which puts the window, anchor, peer and tab into one CardActions and
 * picks the entries by tab, platform, login and rights in the address book. The closures of the
 * entries share that object, so it outlives the building coroutine. Most work is a coroutine
 * against the core or the address book, during which the window may close: it is held by QPointer
 * and tested again after an await before further use. Failures mostly end in runAction, which logs
 * them and shows a toast.
 */
#include "common/widgets/peer_card_menu.h"

#include "common/formatter/id_formatter.h"
#include "common/links.h"
#include "common/my_theme.h"
#include "common/option_helpers.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_parts.h"
#include "common/widgets/images.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "detach.h"
#include "generated_bridge.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "qv_log.h"
#include "window_context.h"
#include "window_ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace {

using Entries = QList<std::shared_ptr<MenuEntryBase>>;
// Given to the buttons and to the relay switch alike, so that their labels start at the same
// distance from the left.
const QMargins kMenuPadding(12, 0, 3, 0);
constexpr QRgb kDeleteRed = 0xFFE04F5F;
constexpr const char* kRelayKey = "force-always-relay";

QLabel* plainLabel(const QString& text, const MenuTextStyle& style) {
    auto label = new QLabel(text);
    // Texts can contain a peer's id or a translation; as plain text, characters such as < are
    // drawn and not read as markup.
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

// A label with an icon at its right, for the favourites and delete entries.
QWidget* labelWithIcon(const QString& text, const QString& icon, const MenuTextStyle& style,
                       std::optional<QColor> colour = std::nullopt) {
    auto row = new QWidget;
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // the icon at the row's end
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 3, 0); // where the pencil's icon ends in its button
    layout->setSpacing(6);
    MenuTextStyle used = style;
    // Replaces the colour for the label and the icon together, as both are drawn from this copy of
    // the style.
    if (colour) used.color = *colour;
    layout->addWidget(plainLabel(text, used));
    layout->addStretch();
    auto picture = new QLabel;
    picture->setPixmap(svgPixmap(icon, QSize(14, 14), used.color, picture->devicePixelRatioF()));
    layout->addWidget(picture);
    return row;
}

void successToast(WindowContext* context) {
    // A null context is accepted, so coroutines can call this straight after an await without
    // testing the window themselves.
    if (context) showToast(context->ui(), context->ui()->tr(u"Successful"_qs));
}

// Runs an entry's action; a failure of the core is logged and shown, and nothing is reloaded.
void runAction(QPointer<WindowContext> context, const QString& name, QCoro::Task<> task) {
    // The lambda captures nothing and takes its data as parameters: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary closure at the first
    // suspension.
    detach(
        [](QPointer<WindowContext> window, QString what, QCoro::Task<> work) -> QCoro::Task<> {
            try {
                // An exception thrown inside the work comes out here, at the await, which is why
                // the try block encloses it.
                co_await std::move(work);
            } catch (...) {
                const QString error = currentExceptionText();
                qvLog(u"peer card "_qs + what + u": "_qs + logText(error));
                // The window may have closed while the work ran; the log line above is written in
                // either case.
                if (window) showErrorToast(window->ui(), error);
            }
        }(context, name, std::move(task)),
        u"peer card: "_qs);
}

FFI& windowFfi(WindowContext* context) {
    return context->registry().find<FFI>();
}

QCoro::Task<> reloadTab(QPointer<WindowContext> context, PeerTabIndex tab) {
    // One test is enough: at most one of the conditions below holds, so the context is not used
    // again after an await. The address book and group tabs match none and reload nothing.
    if (!context) co_return;
    if (tab == PeerTabIndex::recent) co_await context->core().mainLoadRecentPeers();
    if (tab == PeerTabIndex::fav) co_await context->core().mainLoadFavPeers();
    if (tab == PeerTabIndex::lan) co_await context->core().mainLoadLanPeers();
}

// The actions of one card, alive as long as an entry of its menu holds them.
struct CardActions : std::enable_shared_from_this<CardActions> {
    // The window and the anchor may be deleted before an entry is used, and these pointers then
    // become null. Closures therefore test them when they run, not when they are made.
    QPointer<WindowContext> context;
    QPointer<QWidget> anchor;
    std::shared_ptr<Peer> peer;
    // The tab the menu was opened on. It decides which store rename() and remove() change and
    // whether a connection takes its password from the address book.
    PeerTabIndex tab;

    // Without a window the untranslated key is returned, so callers get usable text in any case.
    QString tr(const QString& text) const { return context ? context->ui()->tr(text) : text; }

    std::shared_ptr<MenuEntryButton> button(MenuEntryButton::LabelBuilder label, std::function<void()> action) {
        return std::make_shared<MenuEntryButton>(std::move(label), std::move(action),
                                                 MenuEntryBase::Options{true, {}, {}}, kMenuPadding);
    }
    std::shared_ptr<MenuEntryButton> textButton(const QString& text, std::function<void()> action) {
        return button([text](const MenuTextStyle& style) { return plainLabel(text, style); }, std::move(action));
    }

    std::shared_ptr<MenuEntryButton> connectEntry(const QString& text, ConnectOptions kind, bool asAdmin = false) {
        // The closure's own reference keeps the card alive until the entry is destroyed, long
        // after buildPeerCardMenu has returned.
        auto self = shared_from_this();
        return textButton(text, [self, kind, asAdmin] {
            if (!self->context) return;
            // Has to come before the connection is started on the next line, so that the request
            // for administrator rights is already in place.
            if (asAdmin) setEnvTerminalAdmin(self->context);
            runAction(self->context, u"connect"_qs,
                      connectInPeerTab(self->context, self->anchor, *self->peer, self->tab, kind));
        });
    }

    // Static with the card as a parameter, so the coroutine's frame holds a reference while it
    // waits, even if the menu has closed meanwhile. With no window left the switch reads as off.
    static QCoro::Task<bool> readRelay(std::shared_ptr<CardActions> card) {
        if (!card->context) co_return false;
        const QString key = QString::fromLatin1(kRelayKey);
        const QString value = co_await card->context->core().mainGetPeerOption(card->peer->id, key);
        co_return option2bool(key, value);
    }
    static QCoro::Task<> writeRelay(std::shared_ptr<CardActions> card, bool on) {
        if (!card->context) co_return;
        const QString key = QString::fromLatin1(kRelayKey);
        // The switch receives this task directly and runAction is not involved, so the coroutine
        // has to report its own failures.
        try {
            const QString value = bool2option(key, on, card->context->core().isCustomClient());
            co_await card->context->core().mainSetPeerOption(card->peer->id, key, value);
            successToast(card->context);
        } catch (...) {
            const QString error = currentExceptionText();
            qvLog(u"peer card relay: "_qs + logText(error));
            if (card->context) showErrorToast(card->context->ui(), error);
        }
    }
    std::shared_ptr<MenuEntryBase> relayEntry() {
        auto self = shared_from_this();
        // Passes closures rather than a value: the option is fetched from the core when the switch
        // calls the first one, and stored when it calls the second.
        return MenuEntrySwitch::create(
            tr(u"Always connect via relay"_qs), [self] { return readRelay(self); },
            [self](bool on) { return writeRelay(self, on); }, MenuEntryBase::Options{true, {}, {}}, kMenuPadding);
    }

    std::shared_ptr<MenuEntryBase> rdpEntry() {
        auto self = shared_from_this();
        const QString text = tr(u"RDP"_qs);
        // The row has two targets: the pencil opens the settings, while the rest of the entry
        // starts an RDP session through the action given to button() below.
        auto label = [self, text](const MenuTextStyle& style) -> QWidget* {
            auto row = new QWidget;
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // the pencil at the row's end
            auto layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(plainLabel(text, style));
            layout->addStretch();
            auto pencil = new QToolButton;
            pencil->setObjectName(u"rdpSettingsButton"_qs);
            pencil->setAutoRaise(true);
            // A 14 pixel icon centred in 20 leaves 3 at each side. labelWithIcon uses the same 3
            // as its right margin, so the icons of all these entries end on one line.
            pencil->setFixedSize(20, 20);
            pencil->setIcon(QIcon(svgPixmap(u":/assets/icons/edit.svg"_qs, QSize(14, 14), style.color,
                                            pencil->devicePixelRatioF())));
            pencil->setToolTip(self->tr(u"RDP Settings"_qs));
            QObject::connect(pencil, &QToolButton::clicked, pencil, [self] {
                // The pencil is a button of its own inside the entry, so its handler closes the
                // menu itself before the dialog opens. Nothing is popped when no menu route is
                // found.
                if (auto* route = openMenuRoute(self->anchor); route && route->menu()->canPop())
                    route->menu()->pop();
                if (self->context) detach(rdpSettingsDialog(self->context, self->peer->id), u"rdp settings: "_qs);
            });
            layout->addWidget(pencil);
            return row;
        };
        return button(label, [self] {
            // Tested before the call because connectInPeerTab takes a plain pointer and uses it
            // without a check.
            if (!self->context) return;
            runAction(self->context, u"rdp"_qs,
                      connectInPeerTab(self->context, self->anchor, *self->peer, self->tab, {.isRDP = true}));
        });
    }

    std::shared_ptr<MenuEntryBase> shortcutEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Create desktop shortcut"_qs), [self] {
            if (!self->context) return;
            runAction(self->context, u"shortcut"_qs, self->context->core().mainCreateShortcut(self->peer->id));
            successToast(self->context);
        });
    }

    std::shared_ptr<MenuEntryBase> wolEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"WOL"_qs), [self] {
            if (self->context) runAction(self->context, u"wol"_qs, self->context->core().mainWol(self->peer->id));
        });
    }

    std::shared_ptr<MenuEntryBase> renameEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Rename"_qs), [self] { runAction(self->context, u"rename"_qs, self->rename()); });
    }

    QCoro::Task<> rename() {
        // Holds the card in the coroutine's frame. The dialog can stay open long after the menu
        // and its closures are gone, and this would dangle without it.
        auto self = shared_from_this();
        if (!context) co_return;
        // The address book keeps its own alias for the peer.
        const auto inBook = tab == PeerTabIndex::ab ? windowFfi(context).abModel().find(peer->id) : nullptr;
        // A peer missing from the book falls back to the alias option of the core, as on the other
        // tabs.
        const QString oldName =
            inBook ? inBook->alias : co_await context->core().mainGetPeerOption(peer->id, u"alias"_qs);
        if (!self->context) co_return;
        // Remains empty when the dialog is cancelled, which tells a cancel from a submitted empty
        // name. It is shared because the closure writes it while this coroutine waits.
        auto chosen = std::make_shared<std::optional<QString>>();
        // Built outside the await: a closure made inside a co_await expression is destroyed twice by g++ 12.
        const std::function<void(QString)> submit = [chosen](QString name) { *chosen = std::move(name); };
        auto dialog = renameDialog(context, oldName, submit);
        co_await std::move(dialog);
        // The dialog is gone; the new name is stored here, where the card is still held.
        if (!*chosen || **chosen == oldName || !self->context) co_return;
        // With the old name "office", submitting "office" again has ended above without a write,
        // while submitting an empty name reaches this point and is stored.
        if (self->tab == PeerTabIndex::ab) {
            // The book reports its own result.
            co_await windowFfi(self->context).abModel().changeAlias(self->peer->id, **chosen);
            // The core keeps an alias beside the book's, so both are changed, the book first.
            if (self->context) co_await self->context->core().mainSetPeerAlias(self->peer->id, **chosen);
            co_return;
        }
        co_await self->context->core().mainSetPeerAlias(self->peer->id, **chosen);
        successToast(self->context);
        // The other tabs need no reload here: buildPeerCardMenu offers renaming on recent,
        // favourites and address book only, and the last has returned above.
        if (self->tab == PeerTabIndex::recent || self->tab == PeerTabIndex::fav) co_await reloadTab(self->context, self->tab);
    }

    std::shared_ptr<MenuEntryBase> forgetPasswordEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Forget Password"_qs), [self] {
            if (!self->context) return;
            // The card is passed as an argument and not captured, because the inner closure is
            // destroyed as soon as this statement ends, while its coroutine may still be waiting
            // for the core.
            runAction(self->context, u"forget password"_qs,
                      [](std::shared_ptr<CardActions> card) -> QCoro::Task<> {
                          // The personal book's hash goes with the core's password.
                          windowFfi(card->context).abModel().changePersonalHashPassword(card->peer->id, {});
                          co_await card->context->core().mainForgetPassword(card->peer->id);
                      }(self));
        });
    }

    std::shared_ptr<MenuEntryBase> addFavEntry() {
        auto self = shared_from_this();
        const QString text = tr(u"Add to Favorites"_qs);
        return button(
            [text](const MenuTextStyle& style) {
                return labelWithIcon(text, u":/assets/icons/star_outline.svg"_qs, style);
            },
            [self] {
                if (!self->context) return;
                runAction(self->context, u"add to favorites"_qs,
                          [](std::shared_ptr<CardActions> card) -> QCoro::Task<> {
                              // The list is fetched again at the click and not taken from the
                              // building of the menu, as the whole list is written back and an
                              // older copy would undo changes made in between.
                              QStringList favs = co_await card->context->core().mainGetFav();
                              if (!card->context) co_return;
                              // With favourites a and b, adding c stores a, b, c; adding b stores
                              // nothing, so no duplicate arises, and the success toast appears all
                              // the same.
                              if (!favs.contains(card->peer->id)) {
                                  favs.append(card->peer->id);
                                  co_await card->context->core().mainStoreFav(favs);
                              }
                              successToast(card->context);
                          }(self));
            });
    }

    std::shared_ptr<MenuEntryBase> removeFavEntry() {
        auto self = shared_from_this();
        const QString text = tr(u"Remove from Favorites"_qs);
        return button(
            [text](const MenuTextStyle& style) { return labelWithIcon(text, u":/assets/icons/star.svg"_qs, style); },
            [self] {
                if (!self->context) return;
                runAction(self->context, u"remove from favorites"_qs,
                          [](std::shared_ptr<CardActions> card) -> QCoro::Task<> {
                              QStringList favs = co_await card->context->core().mainGetFav();
                              if (!card->context) co_return;
                              // False when the peer is no longer a favourite; then neither a store
                              // nor a reload is needed, and the toast still follows.
                              if (favs.removeOne(card->peer->id)) {
                                  co_await card->context->core().mainStoreFav(favs);
                                  // Only the favourites tab shows the stored list itself, so a
                                  // removal made from the recent tab leaves the cards as they are.
                                  if (card->tab == PeerTabIndex::fav && card->context)
                                      co_await card->context->core().mainLoadFavPeers();
                              }
                              successToast(card->context);
                          }(self));
            });
    }

    std::shared_ptr<MenuEntryBase> addToAbEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Add to address book"_qs), [self] {
            if (!self->context) return;
            // The reference is used within this call only, right after the window was tested; do
            // not carry it across an await.
            auto& ffi = windowFfi(self->context);
            runAction(self->context, u"add to address book"_qs,
                      addPeersToAbDialog(self->context, ffi.abModel(), ffi.peerTabModel().currentTab(),
                                         PeerList{Peer::copy(*self->peer)}));
        });
    }

    std::shared_ptr<MenuEntryBase> existInEntry() {
        auto self = shared_from_this();
        // Joined while the menu is built, so the dialog shows the books as they were then: "Home"
        // and "Team" become "Home, Team". The window must be alive at this point, as nothing tests
        // it.
        const QString names = windowFfi(context).abModel().idExistIn(peer->id).join(u", "_qs);
        return textButton(tr(u"Exist in"_qs), [self, names] {
            if (self->context) existInDialog(self->context, names);
        });
    }

    std::shared_ptr<MenuEntryBase> sharedPasswordEntry() {
        auto self = shared_from_this();
        const QString text =
            tr(peer->password().isEmpty() ? u"Set shared password"_qs : u"Change Password"_qs);
        return textButton(text, [self] {
            if (!self->context) return;
            auto& ab = windowFfi(self->context).abModel();
            // The book's name is read at the click, so the dialog works on the book that is
            // current then.
            setSharedAbPasswordDialog(self->context, ab, ab.currentName.value(), *self->peer);
        });
    }

    std::shared_ptr<MenuEntryBase> editTagEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Edit Tag"_qs), [self] {
            if (!self->context) return;
            auto& ab = windowFfi(self->context).abModel();
            QStringList tags;
            // Tags arrive as JSON values. Those that are not strings are skipped, as converting
            // one would throw.
            for (const auto& tag : ab.getPeerTags(self->peer->id))
                if (tag.is_string()) tags << QString::fromStdString(tag.get<std::string>());
            // The dialog may outlive this call and the model, so its closure keeps a guarded
            // pointer and a copy of the id instead of the reference.
            QPointer<AbModel> model = &ab;
            const QString id = self->peer->id;
            editAbTagDialog(self->context, ab, tags,
                            [model, id](QStringList chosen) { return changeTags(model, id, std::move(chosen)); });
        });
    }

    // The parameters are taken by value, which keeps the id and the tags in the coroutine's frame
    // while the book is being changed. Without a model it ends with nothing done.
    static QCoro::Task<> changeTags(QPointer<AbModel> model, QString id, QStringList tags) {
        const QStringList ids{id};
        if (model) co_await model->changeTagForPeers(ids, tags);
    }

    std::shared_ptr<MenuEntryBase> editNoteEntry() {
        auto self = shared_from_this();
        return textButton(tr(u"Edit note"_qs), [self] {
            if (self->context) editAbPeerNoteDialog(self->context, windowFfi(self->context).abModel(), self->peer->id);
        });
    }

    std::shared_ptr<MenuEntryBase> deleteEntry() {
        auto self = shared_from_this();
        const QString text = tr(u"Delete"_qs);
        return button(
            [text](const MenuTextStyle& style) {
                return labelWithIcon(text, u":/assets/icons/delete.svg"_qs, style, QColor::fromRgba(kDeleteRed));
            },
            [self] {
                if (!self->context) return;
                // An alias "office" gives the title Delete "office"?; without an alias the
                // formatted id stands in the quotes, so the question names the peer in either
                // case.
                const QString name = self->peer->alias.isEmpty() ? formatID(self->peer->id) : self->peer->alias;
                const QString title = self->tr(u"Delete"_qs) + u" \""_qs + name + u"\"?"_qs;
                // Wrapped in confirmRemove, which catches failures itself, so the dialog gets a
                // task that does not throw when the removal fails.
                auto submit = [self] { return confirmRemove(self); };
                detach(deleteConfirmDialog(self->context, submit, title), u"delete peer: "_qs);
            });
    }

    static QCoro::Task<> confirmRemove(std::shared_ptr<CardActions> card) {
        try {
            co_await card->remove();
        } catch (...) {
            const QString error = currentExceptionText();
            qvLog(u"peer card delete: "_qs + logText(error));
            if (card->context) showErrorToast(card->context->ui(), error);
        }
    }

    QCoro::Task<> remove() {
        // As in rename(), the frame needs its own reference to survive the awaits below.
        auto self = shared_from_this();
        // Used for the first call of a case only. After an await the core is reached through
        // self->context again, once that has been tested.
        auto& core = context->core();
        switch (tab) {
        case PeerTabIndex::recent:
            // Each tab removes from its own store: here the peer itself goes from the core, on
            // favourites only its id leaves the list, and on the LAN tab the discovered entry
            // goes.
            co_await core.mainRemovePeer(peer->id);
            // Detached instead of awaited, so the toast does not wait for the list to load and a
            // failed reload is not reported as a failed removal.
            if (self->context) detach(self->context->core().mainLoadRecentPeers(), u"main_load_recent_peers: "_qs);
            break;
        case PeerTabIndex::fav: {
            QStringList favs = co_await core.mainGetFav();
            if (!self->context) co_return;
            if (favs.removeOne(peer->id)) {
                co_await self->context->core().mainStoreFav(favs);
                if (self->context) detach(self->context->core().mainLoadFavPeers(), u"main_load_fav_peers: "_qs);
            }
            break;
        }
        case PeerTabIndex::lan:
            co_await core.mainRemoveDiscovered(peer->id);
            if (self->context) detach(self->context->core().mainLoadLanPeers(), u"main_load_lan_peers: "_qs);
            break;
        case PeerTabIndex::ab: {
            // The book shows its own result.
            const QStringList ids{peer->id};
            // Returning right after this call skips the toast at the end, which would repeat the
            // book's own message.
            co_await windowFfi(context).abModel().deletePeers(ids);
            co_return;
        }
        default:
            // The group tab ends here: nothing is removed and no success is shown, matching its
            // menu, which has no delete entry.
            co_return;
        }
        successToast(self->context);
    }
};

} // namespace

QCoro::Task<> connectInPeerTab(WindowContext* context, QWidget* caller, Peer peer, PeerTabIndex tab,
                               ConnectOptions kind) {
    // Outside the address book no password travels with the request.
    kind.password = QString();
    // Cleared whatever the caller passed in, so both fields are set only by the address book
    // branch below.
    kind.isSharedPassword = false;
    if (tab == PeerTabIndex::ab) {
        // Both plain pointers may dangle after the await. The guarded copies show whether the
        // window still lives and give back the caller, or null if it is gone.
        QPointer<WindowContext> window = context;
        QPointer<QWidget> origin = caller;
        co_await windowFfi(context).abModel().keepAliasForSession(peer);
        if (!window) co_return;
        // Looked up after the await, so the password and its shared flag are those the book holds
        // right before connecting. Using context is fine here because window has just proved it
        // alive.
        const auto credentials = windowFfi(context).abModel().connectPassword(peer);
        kind.password = credentials.password;
        kind.isSharedPassword = credentials.isShared;
        caller = origin;
    }
    co_await connect(context, caller, peer.id, kind);
}

QCoro::Task<Entries> buildPeerCardMenu(WindowContext* context, QWidget* anchor, std::shared_ptr<Peer> peer,
                                       PeerTabIndex tab) {
    auto card = std::make_shared<CardActions>();
    card->context = context;
    card->anchor = anchor;
    card->peer = peer;
    card->tab = tab;
    // With an alias the id is added, so alias "office" and id 123456789 give "Connect 123456789";
    // without an alias the entry is just "Connect".
    const QString connectText =
        peer->alias.isEmpty() ? card->tr(u"Connect"_qs) : card->tr(u"Connect"_qs) + u' ' + peer->id;
    Entries entries{
        card->connectEntry(connectText, {}),
        card->connectEntry(card->tr(u"Transfer file"_qs), {.isFileTransfer = true}),
        card->connectEntry(card->tr(u"View camera"_qs), {.isViewCamera = true}),
        card->connectEntry(card->tr(u"Terminal"_qs) + u" (beta)"_qs, {.isTerminal = true}),
    };
    // Decides on the administrator terminal here and on the RDP entry further down; the comparison
    // is exact, so another spelling of the platform gets neither.
    const bool isWindows = peer->platform == u"Windows"_qs;
    if (isWindows)
        entries << card->connectEntry(card->tr(u"Terminal (Run as administrator)"_qs) + u" (beta)"_qs,
                                      {.isTerminal = true}, true);
    QStringList favs;
    // Only these two tabs choose between adding and removing a favourite. On the others favs stays
    // empty and must not be read as "not a favourite".
    if (tab == PeerTabIndex::recent || tab == PeerTabIndex::lan) {
        QPointer<WindowContext> window = context;
        favs = co_await context->core().mainGetFav();
        // An empty result means that the window went away during the await; showPeerCardMenu then
        // shows nothing.
        if (!window) co_return Entries{};
    }
    if (peer->platform != u"Android"_qs)
        entries << card->connectEntry(card->tr(u"TCP tunneling"_qs), {.isTcpTunneling = true});
    entries << card->relayEntry();
    if (isWindows) entries << card->rdpEntry();

    const bool loggedIn = windowFfi(context).userModel().isLogin();
    // Captures by reference, which holds because the closure is called only inside this coroutine,
    // whose frame contains both variables.
    const auto favouriteEntry = [&card, &favs] {
        return favs.contains(card->peer->id) ? card->removeFavEntry() : card->addFavEntry();
    };
    switch (tab) {
    case PeerTabIndex::recent:
    case PeerTabIndex::fav: {
        entries << card->shortcutEntry() << std::make_shared<MenuEntryDivider>() << card->renameEntry();
        QPointer<WindowContext> window = context;
        // Another suspension, hence the guard taken just before. The card and the entries
        // collected so far live in the frame and survive it.
        const bool hasPassword = co_await context->core().mainPeerHasPassword(peer->id);
        if (!window) co_return Entries{};
        if (hasPassword) entries << card->forgetPasswordEntry();
        // On the favourites tab the list was not fetched and favouriteEntry() would offer to add
        // the peer, so removal is chosen directly.
        entries << (tab == PeerTabIndex::fav ? card->removeFavEntry() : favouriteEntry());
        if (loggedIn) entries << card->addToAbEntry();
        entries << std::make_shared<MenuEntryDivider>() << card->deleteEntry();
        break;
    }
    case PeerTabIndex::lan:
        entries << card->wolEntry() << card->shortcutEntry() << favouriteEntry();
        if (loggedIn) entries << card->addToAbEntry();
        entries << std::make_shared<MenuEntryDivider>() << card->deleteEntry();
        break;
    case PeerTabIndex::ab: {
        const auto& ab = windowFfi(context).abModel();
        // No await follows in this case, so the references to the model and its current book are
        // not held across a suspension.
        const BaseAb& book = ab.current();
        const bool writable = book.canWrite();
        entries << card->shortcutEntry();
        if (writable) {
            entries << std::make_shared<MenuEntryDivider>() << card->renameEntry();
            // Forgetting needs a stored hash and a personal book; a shared book gets the entry for
            // its shared password instead, so the two do not appear together.
            if (book.isPersonal() && !peer->hash().isEmpty()) entries << card->forgetPasswordEntry();
            if (!book.isPersonal()) entries << card->sharedPasswordEntry();
            if (!ab.currentAbTags().isEmpty()) entries << card->editTagEntry();
            entries << card->editNoteEntry();
        }
        QStringList addTo = ab.addressBooksCanWrite();
        // The current book is no target. With "Home" and "Team" writable and "Team" current,
        // "Home" remains and the entry appears; with "Team" alone the list is empty and it does
        // not.
        addTo.removeAll(ab.currentName.value());
        if (loggedIn && !addTo.isEmpty()) entries << card->addToAbEntry();
        entries << card->existInEntry();
        // A read-only book keeps the shortcut, the list of books and possibly the copy to another
        // book, but nothing that changes the book itself.
        if (writable) entries << std::make_shared<MenuEntryDivider>() << card->deleteEntry();
        break;
    }
    case PeerTabIndex::group:
        entries << card->shortcutEntry();
        if (loggedIn) entries << card->addToAbEntry();
        break;
    }
    co_return entries;
}

QCoro::Task<> showPeerCardMenu(WindowContext* context, QWidget* anchor, std::shared_ptr<Peer> peer,
                               PeerTabIndex tab, QPointF globalPosition) {
    // The anchor can be deleted while the entries are collected, since that may wait for the core
    // several times.
    QPointer<QWidget> guard = anchor;
    auto entries = co_await buildPeerCardMenu(context, anchor, std::move(peer), tab);
    if (!guard || entries.isEmpty()) co_return;
    MenuConfig config;
    config.rowHeight = 20;
    config.dividerHeight = 3;
    config.accentColor = QColor(0xFF0071FFu);
    auto rows = buildMenuRows(entries, guard, config);
    // The task is kept and awaited only at the end: QCoro tasks start when called, so the menu
    // route can be looked up and tied to the anchor in between.
    auto shown = showMenu(guard, std::move(rows), QRectF(globalPosition, QSizeF()), 8.0);
    // A menu of cards that went away (a tab switch) goes with them.
    if (auto* route = openMenuRoute(guard)) QObject::connect(guard, &QObject::destroyed, route, &QWidget::close);
    co_await std::move(shown);
}

QString filterRdpPort(const QString& text) {
    // Accepts 0 to 65535 without leading zeros, one alternative per length or range. "6553" passes
    // by the four-digit branch and "65535" by the last; "65536" and "080" match none and give an
    // empty string. Empty input also comes back empty.
    static const QRegularExpression port(
        uR"(^([0-9]|[1-9]\d|[1-9]\d{2}|[1-9]\d{3}|[1-5]\d{4}|6[0-4]\d{3}|65[0-4]\d{2}|655[0-2]\d|6553[0-5])$)"_qs);
    return port.match(text).hasMatch() ? text : QString();
}

QCoro::Task<> rdpSettingsDialog(WindowContext* context, QString id) {
    QPointer<WindowContext> window = context;
    const auto maxLength = context->core().mainMaxEncryptLen();
    // The options are read one after the other and the window is tested after each await, since
    // the next read goes through it. The id is a value parameter and so stays valid throughout.
    const QString port = co_await context->core().mainGetPeerOption(id, u"rdp_port"_qs);
    if (!window) co_return;
    const QString username = co_await window->core().mainGetPeerOption(id, u"rdp_username"_qs);
    if (!window) co_return;
    const QString password = co_await window->core().mainGetPeerOption(id, u"rdp_password"_qs);
    if (!window) co_return;
    WindowUi* ui = window->ui();
    // Everything is captured by value, because the builder uses these values in closures that live
    // as long as the dialog, after this coroutine has ended.
    auto builder = [window, ui, id, port, username, password, maxLength](DialogClose close, QWidget*) -> QWidget* {
        auto body = new QWidget;
        auto grid = new QGridLayout(body);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        grid->setColumnMinimumWidth(0, 140);
        body->setMinimumWidth(500 - 48);
        const auto addRow = [grid, ui](int row, const QString& key, QWidget* field) {
            auto label = new QLabel(ui->tr(key) + u':');
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setBuddy(field);
            grid->addWidget(label, row, 0);
            grid->addWidget(field, row, 1);
        };
        auto portField = new QLineEdit(port);
        portField->setObjectName(u"rdpPortField"_qs);
        portField->setPlaceholderText(u"3389"_qs);
        // textEdited reports edits by the user and not setText(), so the correction does not call
        // this handler again. An entry that is not a port clears the field: adding a 6 to "6553"
        // makes 65536, and nothing is kept.
        QObject::connect(portField, &QLineEdit::textEdited, portField, [portField](const QString& text) {
            const QString kept = filterRdpPort(text);
            if (kept != text) portField->setText(kept);
        });
        addRow(0, u"Port"_qs, portField);
        auto userField = new QLineEdit(username);
        userField->setObjectName(u"rdpUsernameField"_qs);
        addRow(1, u"Username"_qs, userField);
        auto passwordField = new QLineEdit(password);
        passwordField->setObjectName(u"rdpPasswordField"_qs);
        passwordField->setEchoMode(QLineEdit::Password);
        // The limit is compared in 64 bits before the conversion to int: 128 stays 128, while
        // 4294967296, which would become 0 as an int, is cut to 32767. A stored password longer
        // than the limit is truncated here.
        passwordField->setMaxLength(int(std::min<std::uint64_t>(maxLength, 32767)));
        auto eye = passwordField->addAction(QIcon(svgPixmap(u":/assets/icons/visibility_off.svg"_qs, QSize(18, 18),
                                                            MyTheme::theme(ui->brightness()).text)),
                                            QLineEdit::TrailingPosition);
        QObject::connect(eye, &QAction::triggered, passwordField, [passwordField, eye, ui] {
            // Holds the state before the click, so the true branches below set what applies after
            // it: readable text and the open eye. The icon is drawn anew each time in the theme's
            // current text colour.
            const bool hidden = passwordField->echoMode() == QLineEdit::Password;
            passwordField->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
            eye->setIcon(QIcon(svgPixmap(hidden ? u":/assets/icons/visibility.svg"_qs
                                                : u":/assets/icons/visibility_off.svg"_qs,
                                         QSize(18, 18), MyTheme::theme(ui->brightness()).text)));
        });
        addRow(2, u"Password"_qs, passwordField);
        // The field is not part of a shown window while the builder runs, so the focus is set on
        // the next turn of the event loop. Having portField as context drops the call if it is
        // deleted first.
        QTimer::singleShot(0, portField, [portField] { portField->setFocus(); });

        auto cancel = [close] { close({}); };
        auto submit = [window, id, portField, userField, passwordField, close] {
            if (!window) return;
            // The fields are read before the coroutine starts and their texts passed by value, so
            // it never touches widgets that may be gone. Only the port is trimmed, as spaces may
            // belong to a name or a password.
            const QString portText = portField->text().trimmed();
            const QString user = userField->text();
            const QString secret = passwordField->text();
            runAction(window, u"rdp settings"_qs,
                      [](QPointer<WindowContext> context, QString peer, QString p, QString u, QString s,
                         DialogClose done) -> QCoro::Task<> {
                          // Three separate writes in sequence: if the second fails, the port is
                          // already stored and the password is not written. The exception goes to
                          // runAction.
                          co_await context->core().mainSetPeerOption(peer, u"rdp_port"_qs, p);
                          if (!context) co_return;
                          co_await context->core().mainSetPeerOption(peer, u"rdp_username"_qs, u);
                          if (!context) co_return;
                          co_await context->core().mainSetPeerOption(peer, u"rdp_password"_qs, s);
                          successToast(context);
                          // Comes last, so a failed write leaves the dialog open with its input
                          // for another try.
                          done({});
                      }(window, id, portText, user, secret, close));
        };
        CustomAlertDialog::Params params;
        params.title = dialogTitle(ui, u"RDP Settings"_qs);
        params.content = body;
        params.actions << dialogButton(ui, u"Cancel"_qs, cancel, {.isOutline = true})
                       << dialogButton(ui, u"OK"_qs, submit);
        // The same closures serve the buttons and the dialog's own submit and cancel, so both ways
        // store or discard alike.
        params.onSubmit = submit;
        params.onCancel = cancel;
        auto dialog = new CustomAlertDialog(std::move(params));
        dialog->setObjectName(u"rdpSettingsDialog"_qs);
        return dialog;
    };
    // Not awaited: this coroutine ends once the dialog is handed over, and the closures above do
    // the rest.
    ui->dialogManager()->showDetached(builder);
}
