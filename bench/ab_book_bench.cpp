// An address book of 5,000 peers and 200 tags, served by the fake account server on 127.0.0.1, in
// the real home page on the stand-in core, offscreen. Timed app-side: a forced pull of the book list
// and the book up to a synchronous repaint of the address-book tab, counted from the moment the
// server has written the book's last page of peers (so the tags request, the model, the cache and
// the first paint are in, the paging before it is not; each request's reply is picked up from the
// core on its 100 ms poll, so up to two such waits are in too); the cache's serialisation on its
// own; one change of the tag filter (the whole page's reaction, and the cards' share of it); one
// keystroke of a search. The group list the same way: 5,000 devices in 200 device groups, timed
// from the last page of devices to the repaint of the group tab. A hostile server's 100,000 users
// (in one page, and in pages without end): the longest gap of the UI thread during the pull and the
// resident memory it added. The baseline is one plain pass over the 5,000 IDs, measured in the same run.
#include "bench_support.h"
#include "common/formatter/id_formatter.h"
#include "common/widgets/peers_view.h"
#include "desktop/app_start.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/peer_tab_page.h"
#include "engine.h"
#include "fake_account_server.h"
#include "models/ab_model.h"
#include "models/account_pages.h"
#include "models/group_model.h"
#include "models/model.h"
#include "models/peers_view_model.h"
#include "models/user_model.h"
#include "window_context.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPeers = 5'000;
constexpr int kTags = 200;
constexpr int kHostileUsers = 100'000;
constexpr auto kTyped = "desk-42";
const std::string kUser = "ann";
const std::string kPassword = "bench-Pass-5";

using Clock = std::chrono::steady_clock;

std::string tagName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Tag %03d", i);
    return name;
}

struct Book {
    FakeAccountServer server;
    // When the server finished writing the last page of the book's peers, and of the devices.
    std::atomic<Clock::rep> lastPageWritten{0};
    std::atomic<Clock::rep> lastDevicePageWritten{0};

    Book() {
        server.addUser({.name = kUser, .password = kPassword, .displayName = "Ann", .admin = true});
        for (int i = 0; i < kTags; ++i) {
            server.addUser({.name = "member" + std::to_string(i), .displayName = "Member " + std::to_string(i)});
            server.addDeviceGroup(tagName(i));
        }
        for (int i = 0; i < kPeers; ++i)
            server.addDevice({.id = std::to_string(700000000 + 13 * i), .userName = "member" + std::to_string(i % kTags),
                              .deviceGroupName = tagName((7 * i) % kTags), .os = "linux / Debian",
                              .username = "user" + std::to_string(i % 97), .hostname = "node-" + std::to_string(i)});
        auto& books = server.addressBooks();
        const std::string guid = books.personalBook(kUser);
        for (int i = 0; i < kTags; ++i)
            books.addTag(guid, tagName(i), 0xFF000000u | std::uint32_t(i * 0x010307));
        const char* platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
        for (int i = 0; i < kPeers; ++i) {
            FakeAddressBooks::Json peer{{"id", std::to_string(600000000 + 13 * i)},
                                        {"username", "user" + std::to_string(i % 97)},
                                        {"hostname", "desk-" + std::to_string(i)},
                                        {"platform", platforms[i % 4]},
                                        {"tags", FakeAddressBooks::Json::array({tagName(i % kTags), tagName((7 * i) % kTags)})}};
            if (i % 5 == 0) peer["alias"] = "office " + std::to_string(i);
            if (i % 11 == 0) peer["note"] = "rack " + std::to_string(i % 40);
            books.addPeer(guid, std::move(peer));
        }
        // Called once a reply has been written out.
        server.http().set_logger([this](const httplib::Request& request, const httplib::Response&) {
            if (request.path == "/api/ab/peers" && isLastPage(request))
                lastPageWritten = Clock::now().time_since_epoch().count();
            if (request.path == "/api/peers" && isLastPage(request))
                lastDevicePageWritten = Clock::now().time_since_epoch().count();
        });
        server.start();
    }
    static bool isLastPage(const httplib::Request& request) {
        const int page = std::atoi(request.get_param_value("current").c_str());
        const int size = std::atoi(request.get_param_value("pageSize").c_str());
        return size > 0 && page * size >= kPeers;
    }
    std::string login() {
        httplib::Client client("127.0.0.1", server.port());
        const auto reply = client.Post("/api/login",
                                       nlohmann::json{{"type", "account"}, {"username", kUser}, {"password", kPassword}}.dump(),
                                       "application/json");
        if (!reply) throw std::runtime_error("login: no reply");
        return nlohmann::json::parse(reply->body).value("access_token", std::string());
    }
};

struct Page {
    Engine engine{{}};
    WindowContext* context = nullptr;
    ConnectionPage* page = nullptr;
    PeerTabPage* tabs = nullptr;

    explicit Page(Book& book) {
        context = new WindowContext(&engine);
        context->currentWindowType = WindowType::Main;
        PlatformFFI::Services services;
        services.coreLibraryPath = QStringLiteral(KESTRUNE_BINARY_DIR "/bundle/libquorvane.so");
        services.documentsDir = [] { return QDir::tempPath(); };
        services.deviceName = [] { return u"DESK-1"_qs; };
        context->platformFFI().setServices(services);
        finish(context->platformFFI().init(u"main"_qs), 10000);
        auto& core = context->core();
        finish(core.mainSetOption(u"api-server"_qs, QString::fromStdString(book.server.base())), 10000);
        finish(core.mainSetLocalOption(u"access_token"_qs, QString::fromStdString(book.login())), 10000);
        finish(core.mainSetLocalOption(u"user_info"_qs, QString::fromStdString(nlohmann::json{{"name", kUser}}.dump())),
               10000);
        finish(initGlobalFFI(context), 10000);
        finish(ffi().userModel().refreshCurrentUser(), 10000);
        engine.view()->resize(1200, 900);
        engine.view()->show();
        page = new ConnectionPage(context, engine.view());
        page->resize(engine.view()->size());
        page->show();
        tabs = qobject_cast<PeerTabPage*>(page->peerTabs());
        tabs->handleTabSelection(int(PeerTabIndex::ab));
        if (!runUntil([this] { return cards() && cards()->model().rowCount() == kMaxPeerCards; }, 30000))
            throw std::runtime_error("the address-book tab shows no cards");
    }
    FFI& ffi() { return context->registry().find<FFI>(); }
    AbModel& ab() { return ffi().abModel(); }
    GroupModel& groups() { return ffi().groupModel(); }
    PeersView* cards() const {
        return tabs->currentView() ? tabs->currentView()->findChild<PeersView*>() : nullptr;
    }
    void paint() { page->repaint(); }
};

Book* theBook = nullptr;
Page* thePage = nullptr;

double msSince(Clock::rep mark) {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch() - Clock::duration(mark)).count();
}

void PlainIdScan(benchmark::State& state) {
    QStringList ids;
    for (int i = 0; i < kPeers; ++i)
        ids << QString::number(600000000 + 13 * i);
    for (auto _ : state) {
        int shown = 0;
        for (const auto& id : ids)
            shown += id.contains(u"6000"_qs) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
    }
}

double worstAfterLastPage = 0;
double totalAfterLastPage = 0;
int pulls = 0;

// Whole pull over loopback; the counter is the app's share after the last page.
void PullAndPaint(benchmark::State& state) {
    auto* view = thePage->cards();
    bool reloaded = false;
    const auto link = QObject::connect(&view->model(), &PeersViewModel::reloaded, [&reloaded] { reloaded = true; });
    for (auto _ : state) {
        reloaded = false;
        theBook->lastPageWritten = 0;
        if (!finish(thePage->ab().pullAb(ForcePullAb::listAndCurrent), 30000) ||
            !runUntil([&reloaded] { return reloaded; }, 30000)) {
            state.SkipWithError("the pull did not end");
            break;
        }
        thePage->paint();
        const double after = msSince(theBook->lastPageWritten);
        worstAfterLastPage = std::max(worstAfterLastPage, after);
        totalAfterLastPage += after;
        ++pulls;
    }
    QObject::disconnect(link);
    state.counters["after_last_page_ms"] = pulls > 0 ? totalAfterLastPage / pulls : 0;
}

void CacheWrite(benchmark::State& state) {
    for (auto _ : state)
        thePage->ab().saveCache();
}

void TagFilterStep(benchmark::State& state) {
    auto& tags = thePage->ab().current().selectedTags;
    auto* view = thePage->cards();
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            tags.set({QString::fromStdString(tagName(i * 9))});
            view->list()->viewport()->repaint();
        }
        state.PauseTiming();
        tags.clear();
        state.ResumeTiming();
    }
}

// The cards' share of a tag filter step: the view's match and paint for the selection already made.
void TagFilterCards(benchmark::State& state) {
    auto& tags = thePage->ab().current().selectedTags;
    auto* view = thePage->cards();
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            state.PauseTiming();
            tags.set({QString::fromStdString(tagName(i * 9))});
            state.ResumeTiming();
            view->model().rematch();
            view->list()->viewport()->repaint();
        }
        state.PauseTiming();
        tags.clear();
        state.ResumeTiming();
    }
}

void SearchKeystroke(benchmark::State& state) {
    auto& search = PeerViewSettings::of(thePage->context).peerSearchText;
    auto* view = thePage->cards();
    const QString typed = QString::fromLatin1(kTyped);
    for (auto _ : state) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            search.set(typed.left(length));
            view->list()->viewport()->repaint();
        }
        state.PauseTiming();
        search.set({});
        state.ResumeTiming();
    }
}


double worstAfterLastDevicePage = 0;
double totalAfterLastDevicePage = 0;
int groupPulls = 0;

// The group list's pull over loopback; the counter is the app's share after the last page of devices.
void GroupPullAndPaint(benchmark::State& state) {
    thePage->tabs->handleTabSelection(int(PeerTabIndex::group));
    if (!runUntil([] { return thePage->cards() && thePage->groups().peers.size() == kPeers; }, 30000)) {
        state.SkipWithError("the group tab shows no devices");
        return;
    }
    auto* view = thePage->cards();
    bool reloaded = false;
    const auto link = QObject::connect(&view->model(), &PeersViewModel::reloaded, [&reloaded] { reloaded = true; });
    for (auto _ : state) {
        reloaded = false;
        theBook->lastDevicePageWritten = 0;
        if (!finish(thePage->groups().pull(), 30000) || !runUntil([&reloaded] { return reloaded; }, 30000)) {
            state.SkipWithError("the pull did not end");
            break;
        }
        thePage->paint();
        const double after = msSince(theBook->lastDevicePageWritten);
        worstAfterLastDevicePage = std::max(worstAfterLastDevicePage, after);
        totalAfterLastDevicePage += after;
        ++groupPulls;
    }
    QObject::disconnect(link);
    thePage->tabs->handleTabSelection(int(PeerTabIndex::ab));
    state.counters["after_last_page_ms"] = groupPulls > 0 ? totalAfterLastDevicePage / groupPulls : 0;
}

// The longest the UI thread went without running a 1 ms timer, and the memory added, while `run`
// ran on it.
struct UiGap {
    double worstMs = 0;
    double addedMegabytes = 0;
};
UiGap measureGap(const std::function<bool()>& run) {
    UiGap gap;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&gap, &since] {
        gap.worstMs = std::max(gap.worstMs, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    const double before = residentMegabytes();
    tick.start();
    since.restart();
    if (!run()) gap.worstMs = -1;
    gap.addedMegabytes = residentMegabytes() - before;
    return gap;
}

std::string hostileUsersPage(int first, int count, long long total) {
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        data.push_back({{"name", "h" + std::to_string(first + i)}, {"status", 1}});
    return nlohmann::json{{"total", total}, {"data", data}}.dump();
}

UiGap onePageGap, endlessPagesGap;

// A server that answers the users with 100,000 at once, or with pages that never end.
void HostileUsers(benchmark::State& state) {
    auto& groups = thePage->groups();
    for (auto _ : state) {
        theBook->server.failNext("/api/users", {.status = 200, .body = hostileUsersPage(0, kHostileUsers, kHostileUsers)});
        onePageGap = measureGap([&groups] { return finish(groups.pull(), 60000); });
        for (int page = 0; page < account_pages::kMaxPages + 1; ++page)
            theBook->server.failNext("/api/users", {.status = 200, .body = hostileUsersPage(page * 100, 100, kHostileUsers)});
        endlessPagesGap = measureGap([&groups] { return finish(groups.pull(), 120000); });
    }
    state.counters["worst_gap_ms"] = std::max(onePageGap.worstMs, endlessPagesGap.worstMs);
}

BENCHMARK(PlainIdScan)->Unit(benchmark::kMillisecond);
BENCHMARK(PullAndPaint)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CacheWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(TagFilterStep)->Unit(benchmark::kMillisecond);
BENCHMARK(TagFilterCards)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupPullAndPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(HostileUsers)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchCore core;
    Book book;
    theBook = &book;
    Page page(book);
    thePage = &page;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double scan = reporter.times["PlainIdScan"];
    const auto report = [&reporter, scan](const char* label, const std::string& name, double steps) {
        const double time = reporter.times[name] / steps;
        std::printf("%-58s %7.2f ms, %.1fx one plain pass over the IDs\n", label, time, scan > 0 ? time / scan : 0);
    };
    report("5,000 peers, 200 tags: pull over loopback and paint", "PullAndPaint/iterations:10", 1);
    std::printf("%-58s %7.2f ms average, %.2f ms worst\n", "  of it app-side after the last page of peers",
                pulls > 0 ? totalAfterLastPage / pulls : 0.0, worstAfterLastPage);
    report("5,000 peers, 200 tags: cache serialised", "CacheWrite", 1);
    report("5,000 peers, 200 tags: one tag filter change and paint", "TagFilterStep", 20);
    report("  of it the cards' match and paint", "TagFilterCards", 20);
    report("5,000 peers, 200 tags: one search keystroke and paint", "SearchKeystroke", double(std::strlen(kTyped)));
    report("5,000 devices, 200 groups: group pull over loopback and paint", "GroupPullAndPaint/iterations:5", 1);
    std::printf("%-58s %7.2f ms average, %.2f ms worst\n", "  of it app-side after the last page of devices",
                groupPulls > 0 ? totalAfterLastDevicePage / groupPulls : 0.0, worstAfterLastDevicePage);
    std::printf("%-58s %7.2f ms longest UI gap, %+.1f MB resident\n", "100,000 users in one hostile page",
                onePageGap.worstMs, onePageGap.addedMegabytes);
    std::printf("%-58s %7.2f ms longest UI gap, %+.1f MB resident\n", "hostile user pages without end (capped)",
                endlessPagesGap.worstMs, endlessPagesGap.addedMegabytes);
    thePage = nullptr;
    theBook = nullptr;
    return 0;
}
