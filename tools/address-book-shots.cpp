// Renders the address-book tab to PNG files, in light and dark theme: a personal book with tags, a
// shared read-only book, the legacy book, the tags menu and the add dialogs. The books come from
// the fake address-book server of the tests, on 127.0.0.1, through the real model and the build's
// stand-in core.
// Usage: address-book-shots <output folder>
#include "shot_sections.h"
#include "common/widgets/ab_address_book.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/window_ui.h"
#include "detach.h"
#include "engine.h"
#include "fake_address_books.h"
#include "generated_bridge.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "shot_support.h"
#include "window_context.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <thread>

namespace {

using Json = nlohmann::ordered_json;

void fill(FakeAddressBooks& books) {
    const auto mine = books.personalBook("ann");
    const std::pair<const char*, std::uint32_t> tags[] = {
        {"office", 0xFF2E7D32}, {"servers", 0xFFC62828}, {"home", 0xFF1565C0}, {"kiosk", 0xFFEF6C00}};
    for (const auto& [name, color] : tags)
        books.addTag(mine, name, color);
    books.addPeer(mine, Json{{"id", "123456789"}, {"alias", "Reception"}, {"hostname", "front-desk"}, {"tags", {"office"}}});
    books.addPeer(mine, Json{{"id", "234567891"}, {"hostname", "build-01"}, {"tags", {"servers"}}});
    books.addPeer(mine, Json{{"id", "345678912"}, {"alias", "Living room"}, {"tags", {"home", "kiosk"}}});
    books.addPeer(mine, Json{{"id", "456789123"}, {"hostname", "laptop"}});
    const auto team = books.addSharedBook("bob", "Support team");
    books.share(team, "ann", 1);
    books.addTag(team, "customers", 0xFF6A1B9A);
    books.addPeer(team, Json{{"id", "567891234"}, {"alias", "Customer A"}, {"tags", {"customers"}}});
    const auto ops = books.addSharedBook("carol", "Operations");
    books.share(ops, "ann", 3);
}

void shoot(Brightness brightness, const QDir& out, int port, FakeAddressBooks& books) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"main"_qs);
    auto& ffi = context->registry().put(std::make_unique<FFI>(context), {}, true);
    shots::run(context->core().mainSetOption(u"api-server"_qs, u"http://127.0.0.1:%1"_qs.arg(port)));
    shots::run(context->core().mainSetLocalOption(u"access_token"_qs, u"tok-ann"_qs));
    ffi.userModel().userName.set(u"ann"_qs);
    QWidget* view = engine.view();
    view->resize(900, 560);
    auto page = new AddressBook(context, ffi.abModel(), ffi.userModel(), view);
    page->setGeometry(view->rect().adjusted(12, 12, -12, -12));
    view->show();
    const QString theme = shots::themeName(brightness);
    auto* manager = context->ui()->dialogManager();
    const auto save = [view, manager, &out, &theme](const QString& name, bool close = true) {
        shots::saveShot(view, out, name, theme, 300);
        if (close) {
            manager->dismissAll();
            QTest::qWait(50);
        }
    };
    auto& model = ffi.abModel();
    books.setLegacyMode(false);
    shots::run(model.pullAb(ForcePullAb::listAndCurrent));
    model.current().selectedTags.set({u"office"_qs, u"servers"_qs});
    save(u"ab-personal"_qs);

    page->showTagsMenu();
    QTest::qWait(200);
    for (auto* menu : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<QMenu*>(menu); popup && popup->isVisible()) {
            const QString path = out.filePath(u"ab-tags-menu-"_qs + theme + u".png"_qs);
            popup->grab().save(path);
            std::printf("%s\n", qPrintable(path));
            popup->close();
        }

    detach(addIdToCurrentAb(context, model), u"add id: "_qs);
    QTest::qWait(100);
    if (auto field = view->findChild<QLineEdit*>(u"abAddIdField"_qs)) QTest::keyClicks(field, u"123456789"_qs);
    if (auto field = view->findChild<QLineEdit*>(u"abAddIdField"_qs)) QTest::keyClick(field, Qt::Key_Return);
    save(u"ab-add-id"_qs);
    detach(abAddTag(context, model), u"add tag: "_qs);
    QTest::qWait(100);
    if (auto field = view->findChild<QLineEdit*>(u"abAddTagField"_qs)) QTest::keyClicks(field, u"lab, branch;"_qs);
    save(u"ab-add-tag"_qs);

    shots::run(model.setCurrentName(u"Support team"_qs));
    save(u"ab-shared-read-only"_qs);
    shots::run(model.setCurrentName(u"Operations"_qs));
    detach(addIdToCurrentAb(context, model), u"add id: "_qs);
    save(u"ab-add-id-shared"_qs);

    books.setLegacyMode(true);
    books.setLegacyDocument("ann",
                            Json{{"tags", {"lab"}},
                                 {"peers", {Json{{"id", "678912345"}, {"alias", "Lab bench"}, {"tags", {"lab"}}}}},
                                 {"tag_colors", R"({"lab":4280391411})"}},
                            0);
    shots::run(model.pullAb(ForcePullAb::listAndCurrent));
    save(u"ab-legacy"_qs);
    ffi.userModel().userName.set(QString());
    save(u"ab-logged-out"_qs);
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int addressBookShots(int argc, char** argv) {
    QApplication application(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    FakeAddressBooks books;
    fill(books);
    httplib::Server server;
    books.install(server, [](const httplib::Request& request) -> std::optional<std::string> {
        if (request.get_header_value("Authorization") == "Bearer tok-ann") return "ann";
        return std::nullopt;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    for (auto brightness : {Brightness::light, Brightness::dark})
        shoot(brightness, out, port, books);
    server.stop();
    serving.join();
    return 0;
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return addressBookShots(argc, argv);
}
#endif
