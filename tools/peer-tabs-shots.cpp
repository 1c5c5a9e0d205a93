// Renders the connection page's peer tabs offscreen to PNG files, in light and dark theme, to look
// at them: 0, 3 and 200 peers in each card form, the other tabs, a card's menu and the selection
// bar. Runs on the stand-in core of the build with its filled peer store.
// Usage: peer-tabs-shots <output folder>
#include "shot_sections.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/peers_view.h"
#include "desktop/app_start.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/peer_tab_page.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "models/model.h"
#include "models/peer_tab_model.h"
#include "shot_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QLibrary>
#include <QTest>

#include <cstdio>

namespace {

void fillPeers(int recent, int fav, int lan) {
    QLibrary core(QStringLiteral(KESTRUNE_BUNDLE_DIR "/libquorvane.so"));
    auto fill = reinterpret_cast<int (*)(int, int, int)>(core.resolve("quorvane_standin_fill_peers"));
    if (!fill || fill(recent, fav, lan) != 0) std::fprintf(stderr, "cannot fill the peer store\n");
}

void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"main"_qs);
    context->currentWindowType = WindowType::Main;
    shots::run(initGlobalFFI(context));
    QWidget* view = engine.view();
    view->resize(960, 720);
    view->show();
    const QString theme = shots::themeName(brightness);
    const auto save = [view, &out, &theme](const QString& name) {
        QTest::qWait(400);
        const QString path = out.filePath(u"peer-tabs-"_qs + name + u'-' + theme + u".png"_qs);
        view->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    };
    auto& tabs = context->registry().find<FFI>().peerTabModel();
    auto& settings = PeerViewSettings::of(context);
    auto* page = new ConnectionPage(context, view);
    page->resize(view->size());
    page->show();
    auto* tabPage = qobject_cast<PeerTabPage*>(page->peerTabs());

    const std::array<std::pair<PeerUiType, const char*>, 3> forms{
        {{PeerUiType::grid, "grid"}, {PeerUiType::tile, "tile"}, {PeerUiType::list, "list"}}};
    for (int count : {0, 3, 200}) {
        fillPeers(count, count / 2, count);
        for (const auto& [type, name] : forms) {
            settings.peerCardUiType.set(type);
            tabPage->handleTabSelection(int(PeerTabIndex::fav));
            tabPage->handleTabSelection(int(PeerTabIndex::recent));
            save(u"recent-%1-%2"_qs.arg(count).arg(QLatin1String(name)));
        }
    }
    settings.peerCardUiType.set(PeerUiType::grid);
    tabPage->handleTabSelection(int(PeerTabIndex::fav));
    save(u"fav-200-grid"_qs);
    tabPage->handleTabSelection(int(PeerTabIndex::lan));
    save(u"lan-200-grid"_qs);
    tabPage->handleTabSelection(int(PeerTabIndex::ab));
    save(u"ab-prompt"_qs);
    // A tab held half way along the bar.
    if (auto* dragged = tabPage->tabBar()->findChild<QWidget*>(u"peerTab1"_qs)) {
        const QPoint press = dragged->rect().center();
        QTest::mousePress(dragged, Qt::LeftButton, {}, press);
        QTest::mouseMove(dragged, press + QPoint(5, 0));
        QTest::mouseMove(dragged, press + QPoint(50, 0));
        save(u"tab-drag"_qs);
        QTest::mouseRelease(dragged, Qt::LeftButton, {}, press);
    }

    fillPeers(3, 1, 3);
    settings.peerCardUiType.set(PeerUiType::tile);
    tabPage->handleTabSelection(int(PeerTabIndex::recent));
    QTest::qWait(300);
    tabPage->setSearchExpanded(true);
    tabs.setMultiSelectionMode(true);
    if (auto* peers = tabPage->peersView(); peers && peers->model().rowCount() > 1)
        tabs.select(peers->model().peerAt(1));
    save(u"selection"_qs);
    tabs.setMultiSelectionMode(false);

    if (auto* peers = tabPage->peersView(); peers && peers->model().rowCount() > 0) {
        const QRect more = peers->list()->trailingRectGlobal(0);
        peers->openMenu(0, more.center());
        QTest::qWait(500);
        if (auto* route = openMenuRoute(peers)) {
            const QString path = out.filePath(u"peer-tabs-menu-"_qs + theme + u".png"_qs);
            route->grab().save(path);
            std::printf("%s\n", qPrintable(path));
            route->close();
        }
    }
    // The suggestions under the ID field.
    page->idField()->setFocus();
    QTest::qWait(300);
    QTest::keyClicks(page->idField(), u"2000"_qs);
    save(u"autocomplete"_qs);
    // A refused character says why under the field; Tab shows the buttons' focus mark.
    page->idField()->selectAll();
    QTest::keyClicks(page->idField(), u"12 34;"_qs);
    QTest::keyClick(page->idField(), Qt::Key_Escape);
    save(u"id-refused"_qs);
    page->connectButton()->setFocus(Qt::TabFocusReason);
    save(u"connect-focus"_qs);
    delete page;
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int peerTabsShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return peerTabsShots(argc, argv);
}
#endif
