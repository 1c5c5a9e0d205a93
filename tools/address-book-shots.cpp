// Renders the address-book tab of the peer tabs to PNG files, in light and dark theme: a personal
// book with tags, shared read-only and full-control books, the legacy book, the tags and tag menus,
// the panel hidden, a pull error, and every address-book dialog. The books come from
// the fake address-book server of the tests, on 127.0.0.1, through the real model and the build's
// stand-in core.
// Usage: address-book-shots <output folder>
#include "shot_sections.h"
#include "common/widgets/ab_address_book.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "window_ui.h"
#include "desktop/pages/peer_tab_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "detach.h"
#include "engine.h"
#include "fake_address_books.h"
#include "generated_bridge.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"
#include "shot_support.h"
#include "window_context.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>

#include <thread>

namespace {

using Json = nlohmann::ordered_json;

// Runs once, before the server starts, so both theme runs meet the same data. The names are relied
// on later: shoot() looks up 123456789 and 789123456 by id and switches to "Support team" and
// "Operations" by name, so a change here must be made there as well.
void fill(FakeAddressBooks& books) {
    const auto mine = books.personalBook("ann");
    const std::pair<const char*, std::uint32_t> tags[] = {
        {"office", 0xFF2E7D32}, {"servers", 0xFFC62828}, {"home", 0xFF1565C0}, {"kiosk", 0xFFEF6C00}};
    for (const auto& [name, color] : tags)
        books.addTag(mine, name, color);
    // The peers differ in which fields they carry: alias and hostname, hostname alone, alias
    // alone, one tag, two tags and none, so one picture shows the several ways a card can be
    // filled.
    books.addPeer(mine, Json{{"id", "123456789"}, {"alias", "Reception"}, {"hostname", "front-desk"}, {"tags", {"office"}}});
    books.addPeer(mine, Json{{"id", "234567891"}, {"hostname", "build-01"}, {"tags", {"servers"}}});
    books.addPeer(mine, Json{{"id", "345678912"}, {"alias", "Living room"}, {"tags", {"home", "kiosk"}}});
    books.addPeer(mine, Json{{"id", "456789123"}, {"hostname", "laptop"}});
    const auto team = books.addSharedBook("bob", "Support team");
    // The last argument is the access the share gives: the book shared with 1 is the one shot as
    // read-only, the one shared with 3 as full control.
    books.share(team, "ann", 1);
    books.addTag(team, "customers", 0xFF6A1B9A);
    books.addPeer(team, Json{{"id", "567891234"}, {"alias", "Customer A"}, {"tags", {"customers"}}});
    const auto ops = books.addSharedBook("carol", "Operations", Json{{"password", "shot-default"}});
    books.share(ops, "ann", 3);
    books.addTag(ops, "racks", 0xFF00838F);
    books.addPeer(ops, Json{{"id", "789123456"}, {"alias", "Rack 4"}, {"hostname", "rack-04"}, {"platform", "Linux"},
                            {"password", "shot-own"}, {"tags", {"racks"}}});
    // The same id as Reception in the personal book, so the dialog about books that already hold
    // an id is asked about one found in two of them.
    books.addPeer(ops, Json{{"id", "123456789"}, {"alias", "Reception"}, {"platform", "Windows"}});
}

// The menu shown from `owner`, as `<name>-<theme>.png`; then it closes.
void saveMenu(QWidget* owner, const QDir& out, const QString& name, const QString& theme) {
    // The menu opens through the event loop, so it needs a moment before openMenuRoute() can find
    // it. With no route the shot is skipped with a message and the run goes on.
    QTest::qWait(300);
    auto* route = openMenuRoute(owner);
    if (!route) {
        std::fprintf(stderr, "no menu for %s\n", qPrintable(name));
        return;
    }
    const QString path = out.filePath(name + u'-' + theme + u".png"_qs);
    route->menu()->grab().save(path);
    std::printf("%s\n", qPrintable(path));
    // Closed here, since the next call looks for a menu from the same owner and must not find this
    // one.
    route->close();
    QTest::qWait(50);
}

// An empty task for dialogs that want a coroutine to call on confirmation. The shots dismiss those
// dialogs, so nothing has to happen.
QCoro::Task<> nothing() {
    co_return;
}

// Takes all pictures of one theme on an engine of its own, while `books` is shared by both themes:
// whatever a run changes on the server is still there for the next one. The steps build on each
// other, because each shot shows the book and the selection left by the lines before it.
void shoot(Brightness brightness, const QDir& out, int port, FakeAddressBooks& books) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"main"_qs);
    auto& ffi = context->registry().put(std::make_unique<FFI>(context), {}, true);
    // Server address, token and user name are all set before the page exists, so the pull that
    // starts with the tab switch is already that of a logged-in user. The token must be the one
    // the server in addressBookShots() maps to "ann".
    shots::run(context->core().mainSetOption(u"api-server"_qs, u"http://127.0.0.1:%1"_qs.arg(port)));
    shots::run(context->core().mainSetLocalOption(u"access_token"_qs, u"tok-ann"_qs));
    shots::run(context->core().mainSetLocalOption(u"hideAbTagsPanel"_qs, QString()));
    ffi.userModel().userName.set(u"ann"_qs);
    QWidget* view = engine.view();
    view->resize(960, 600);
    auto page = new PeerTabPage(context, view);
    page->setGeometry(view->rect().adjusted(12, 12, -12, -12));
    view->show();
    const QString theme = shots::themeName(brightness);
    auto* manager = context->ui()->dialogManager();
    // Shoots the view, then dismisses whatever dialog is open. The dialogs below are opened and
    // never answered, so without this they would pile up over the following shots.
    const auto save = [view, manager, &out, &theme](const QString& name, bool close = true) {
        shots::saveShot(view, out, name, theme, 300);
        if (close) {
            manager->dismissAll();
            QTest::qWait(50);
        }
    };
    auto& model = ffi.abModel();
    // The previous theme ends in legacy mode, and the shared server would otherwise still answer
    // in it.
    books.setLegacyMode(false);
    // Switching to the tab starts a pull of its own; the shots wait for the book it brings.
    page->handleTabSelection(int(PeerTabIndex::ab));
    // Both conditions are needed: a book can be initialized and still have no peers to show. After
    // 10 seconds the run reports it and carries on.
    if (!QTest::qWaitFor([&model] { return model.current().initialized && !model.currentAbPeers().isEmpty(); }, 10000))
        std::fprintf(stderr, "the personal book did not arrive\n");
    // Set for this one picture and cleared after it, so the tag filter does not hide peers in the
    // shots that follow.
    model.current().selectedTags.set({u"office"_qs, u"servers"_qs});
    save(u"ab-personal"_qs);
    model.current().selectedTags.set({});

    auto* book = page->findChild<AddressBook*>();
    book->showTagsMenu();
    saveMenu(book, out, u"ab-tags-menu"_qs, theme);
    for (auto* chip : book->findChildren<QWidget*>(u"abTag"_qs))
        if (chip->isVisible() && chip->property("tag").toString() == u"office"_qs) {
            // A context-menu event sent straight to the chip stands in for a right click. It
            // carries the global position too, as a menu is placed on the screen and not in the
            // chip.
            QContextMenuEvent event(QContextMenuEvent::Mouse, chip->rect().center(), chip->mapToGlobal(chip->rect().center()));
            QApplication::sendEvent(chip, &event);
        }
    saveMenu(book, out, u"ab-tag-menu"_qs, theme);

    // Detached and not waited for: the dialog must stay open for the picture, and save() is what
    // closes it.
    detach(addIdToCurrentAb(context, model), u"add id: "_qs);
    QTest::qWait(100);
    // This id is already in the personal book, so Return submits a duplicate. The field is looked
    // up again for each step, and a missing one skips the step.
    if (auto field = view->findChild<QLineEdit*>(u"abAddIdField"_qs)) QTest::keyClicks(field, u"123456789"_qs);
    if (auto field = view->findChild<QLineEdit*>(u"abAddIdField"_qs)) QTest::keyClick(field, Qt::Key_Return);
    save(u"ab-add-id"_qs);
    detach(abAddTag(context, model), u"add tag: "_qs);
    QTest::qWait(100);
    // Two names with a comma and a semicolon, typed but not submitted, so the tag is not added to
    // the book.
    if (auto field = view->findChild<QLineEdit*>(u"abAddTagField"_qs)) QTest::keyClicks(field, u"lab, branch;"_qs);
    save(u"ab-add-tag"_qs);

    const auto first = model.find(u"123456789"_qs);
    existInDialog(context, model.idExistIn(first->id).join(u", "_qs));
    save(u"ab-exist-in"_qs);
    editAbTagDialog(context, model, {u"office"_qs}, [](QStringList) { return nothing(); });
    save(u"ab-edit-tag"_qs);
    editAbPeerNoteDialog(context, model, first->id);
    save(u"ab-edit-note"_qs);
    detach(renameDialog(context, first->alias, [](QString) {}), u"rename: "_qs);
    save(u"ab-rename"_qs);
    detach(deleteConfirmDialog(context, [] { return nothing(); },
                               context->ui()->tr(u"Delete"_qs) + u" \""_qs + first->alias + u"\"?"_qs),
           u"delete: "_qs);
    save(u"ab-delete"_qs);
    // The dialog gets a copy of the peer, so it does not work on the object the model holds.
    detach(addPeersToAbDialog(context, model, int(PeerTabIndex::recent), PeerList{Peer::copy(*first)}),
           u"add to book: "_qs);
    save(u"ab-add-to-book"_qs);

    // The tags panel hidden through the bar's toggle, then shown again.
    page->toggleTagsButton()->click();
    save(u"ab-tags-hidden"_qs);
    page->toggleTagsButton()->click();

    // Waited for to the end, unlike the dialogs, so the picture shows the new book and not the one
    // before.
    shots::run(model.setCurrentName(u"Support team"_qs));
    save(u"ab-shared-read-only"_qs);
    shots::run(model.setCurrentName(u"Operations"_qs));
    save(u"ab-shared-full-control"_qs);
    detach(addIdToCurrentAb(context, model), u"add id: "_qs);
    save(u"ab-add-id-shared"_qs);
    // This peer exists only in Operations, so the lookup depends on the switch just made.
    if (const auto shared = model.find(u"789123456"_qs)) {
        setSharedAbPasswordDialog(context, model, model.currentName.value(), *shared);
        save(u"ab-shared-password"_qs);
    }
    // The failure is queued first and hits the next matching request, which is the one the forced
    // pull of the current book makes.
    books.failNext("POST", "/api/ab/peers", 500, R"({"error":"the address book service is unavailable"})");
    shots::run(model.pullAb(ForcePullAb::current));
    save(u"ab-pull-error"_qs);

    books.setLegacyMode(true);
    // The tag colors are a JSON text inside the JSON document, hence the raw string. The color is
    // decimal because JSON has no hex numbers: 4280391411 is 0xFF2196F3, the same form as the
    // colors in fill().
    books.setLegacyDocument("ann",
                            Json{{"tags", {"lab"}},
                                 {"peers", {Json{{"id", "678912345"}, {"alias", "Lab bench"}, {"tags", {"lab"}}}}},
                                 {"tag_colors", R"({"lab":4280391411})"}},
                            0);
    // The list of books is pulled as well as the current book, since the change to legacy mode
    // concerns more than the one book.
    shots::run(model.pullAb(ForcePullAb::listAndCurrent));
    if (!QTest::qWaitFor([&model] { return model.legacyMode.value() && !model.currentAbPeers().isEmpty(); }, 10000))
        std::fprintf(stderr, "the legacy book did not arrive\n");
    save(u"ab-legacy"_qs);
    model.setFilterByIntersection(true); // a checked entry
    book->showTagsMenu();
    saveMenu(book, out, u"ab-legacy-tags-menu"_qs, theme);
    model.setFilterByIntersection(false);
    // Comes last, as the shots before it need a logged-in user.
    ffi.userModel().userName.set(QString());
    save(u"ab-logged-out"_qs);
    // Deleted by hand while the engine, the context and the models it uses are still alive.
    delete page;
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int addressBookShots(int argc, char** argv) {
    // The books are declared before the server whose handlers use them, so they outlive it. The
    // server answers on a thread of its own, while the shots keep the main thread, where widgets
    // must live.
    FakeAddressBooks books;
    fill(books);
    httplib::Server server;
    // Turns a request into the user it speaks for. Any token but this one gives no user.
    books.install(server, [](const httplib::Request& request) -> std::optional<std::string> {
        if (request.get_header_value("Authorization") == "Bearer tok-ann") return "ann";
        return std::nullopt;
    });
    // Bound before the thread starts, so the port is known when the shots need it. A free port
    // lets several runs work at once.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    const int result = shots::shootBothThemes(argc, argv, [port, &books](Brightness brightness, const QDir& out) {
        shoot(brightness, out, port, books);
    });
    // Makes listen_after_bind() return. Without it join() would wait forever, and a thread that is
    // not joined ends the program when it is destroyed.
    server.stop();
    serving.join();
    return result;
}

#ifndef KESTRUNE_ALL_SHOTS
// Left out when KESTRUNE_ALL_SHOTS is defined, as all-shots has a main() of its own.
int main(int argc, char** argv) {
    return addressBookShots(argc, argv);
}
#endif
