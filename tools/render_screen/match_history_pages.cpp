// The match-history tab in its states, fed by the real history, statistics and profile providers
// from a loopback responder: loading (request held), error, empty, six and seven rows, 45 rows
// with a hovered row and a copied id, a page loading at the end, and both locked variants; the
// recent-matches card with 0, 1, 7 and 20 matches (a point card open on the fuller ones); and the
// lesson viewer.
#include "page_registry.h"
#include "render_support.h"
#include "loopback_responder.h"

#include "core/network/backend_config.h"
#include "core/network/network_info.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/icon_helpers.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "core/json/json_read.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/match_history/game_analysis_screen.h"
#include "presentation/screens/match_history/lesson_viewer_screen.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/match_history/recent_matches_graph.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace {

// A history of `total` matches, newest first, like the fixture's rows.
Json historyRow(int i, int total) {
    // The heroes are used in turn, so row 8 is Anti-Mage again. An empty facet is written to the
    // JSON as null, not as empty text.
    static const struct {
        int id;
        const char* name;
        const char* role;
        const char* facet;
    } heroes[] = {{1, "Anti-Mage", "carry", "Retrograde"}, {86, "Rubick", "soft_support", ""},   {11, "Shadow Fiend", "mid", "Lasting Presence"},
                  {2, "Axe", "offlane", ""},                {5, "Crystal Maiden", "hard_support", ""}, {8, "Juggernaut", "carry", ""},
                  {74, "Invoker", "mid", "Agnostic"},       {129, "Mars", "offlane", ""}};
    const auto& h = heroes[i % 8];
    // Repeats every five rows as lost, won, won, lost, won. Twenty rows therefore hold 12 wins and
    // 8 losses, the same figures historyPage writes into recent_20.
    const bool won = (i * 7 + 3) % 5 < 3;
    // Rows 4, 13, 22 and so on score 0. The others lie between 1.2 and 9.4: row 0 gets 1.2, row 1
    // gets (37 + 12) / 10 = 4.9.
    const double score = (i % 9 == 4) ? 0.0 : double(((i * 37) % 83) + 12) / 10.0;
    Json r = Json::object();
    // Ids fall by 1013 per row, so they are unique and the newest match has the highest: row 1 is
    // 7981233554. The LL suffix keeps the arithmetic in 64 bits.
    r["match_id"] = std::to_string(7981234567LL - i * 1013);
    r["hero_id"] = h.id;
    r["hero_name"] = h.name;
    r["role"] = h.role;
    r["facet"] = std::string(h.facet).empty() ? Json(nullptr) : Json(h.facet);
    r["is_radiant"] = i % 3 != 1;
    r["result"] = won ? "Won" : "Lost";
    // to_string does not pad, so the seconds run from 10 to 59 or are the literal "00". Row 0
    // lasts 24:00, row 1 lasts 29:23.
    r["duration"] = std::to_string(24 + (i * 5) % 30) + ":" + (i % 6 == 0 ? std::string("00") : std::to_string(10 + (i * 13) % 50));
    // The same three numbers feed the separate fields and the kda text, so they cannot disagree.
    // Row 1 gives 5, 6 and 10, hence "5/6/10". Deaths start at 1.
    const int k = 2 + (i * 3) % 12, d = 1 + (i * 5) % 9, a = 3 + (i * 7) % 15;
    r["kills"] = k;
    r["deaths"] = d;
    r["assists"] = a;
    r["kda"] = std::to_string(k) + "/" + std::to_string(d) + "/" + std::to_string(a);
    r["net_worth"] = 6000 + (i * 2713) % 22000;
    r["coached"] = i % 4 != 2;
    r["vexarin_score"] = score > 10 ? 10.0 : score;
    // Seconds since the epoch, going back 43200 (twelve hours) per row; row 44 is 22 days older
    // than row 0.
    r["start_time"] = 1741375330LL - i * 86400LL / 2;
    // Row 2 is pending and row 5 has failed, so a history needs at least three rows to show the
    // first and six to show the second. The failure reason below is tied to the same row.
    r["status"] = i == 5 ? "failed" : (i == 2 ? "pending" : "completed");
    r["failure_reason"] = i == 5 ? Json("replay_expired") : Json(nullptr);
    r["gpm"] = 400 + i;
    r["xpm"] = 500 + i;
    (void)total;
    return r;
}

// Takes the fixture as a base and replaces the rows and counters, so its other fields stay as they
// are. Rows run from `offset` and are cut off at `total`: offset 40, count 20, total 45 gives rows
// 40 to 44 and has_more false, as 60 is not below 45. With total 0 the list is empty.
QByteArray historyPage(int offset, int count, int total) {
    Json base = Json::parse(renderFixture(QStringLiteral("game_analysis/history_page.json")).toStdString());
    Json rows = Json::array();
    for (int i = offset; i < std::min(offset + count, total); ++i) rows.push_back(historyRow(i, total));
    base["matches"] = rows;
    base["pagination"] = {{"has_more", offset + count < total}, {"limit", 20}, {"offset", offset}, {"total", total}};
    base["recent_20"]["wins"] = 12;
    base["recent_20"]["losses"] = 8;
    base["recent_20"]["win_rate"] = 60.0;
    // Follows historyRow: the pending row has index 2, so it exists once there are more than two
    // matches.
    base["data_status"]["matches_pending"] = total > 2 ? 1 : 0;
    base["data_status"]["matches_failed"] = total > 5 ? 3 : 0;
    return QByteArray::fromStdString(base.dump());
}

// Has to equal the key LoopbackResponder builds: method, a space, and the path without its query.
// Pages at different offsets therefore share this one key, and a test page must swap the body
// before asking for the next.
QString historyKey() { return QStringLiteral("GET /stats-api-dev/player/") + kRenderSteamId + QStringLiteral("/history"); }
QString statsKey() { return QStringLiteral("GET /stats-api-dev/player/") + kRenderSteamId; }
// The path hangs directly below cloudFunctionsRoot, whereas the two keys above include the
// /stats-api-dev part of statsApiRoot. Changing either root in makeWorld means changing the keys.
QString checkKey() { return QStringLiteral("GET /public-check-dev"); }

// Plain pointers without ownership. The objects are given the owner passed to makeWorld, so a
// World may be copied freely but must not be used after that owner is gone.
struct World {
    LoopbackResponder* server = nullptr;
    GameAnalysisProvider* history = nullptr;
    PerformanceProvider* performance = nullptr;
    ProfileProvider* profile = nullptr;
};

ConsentService& renderConsent() {
    // Static objects are destroyed in reverse order, so `api` outlives the service built on it.
    // Its address is not the responder's, so consent requests do not reach the answer table.
    static ConsentApiService api(QStringLiteral("http://127.0.0.1:9"));
    static ConsentService consent(api);
    return consent;
}

// Wires the providers to a responder of their own. The responder has to be listening before its
// port can go into the endpoints, and the endpoints are installed before the providers are
// created, so that their requests go to it.
World makeWorld(QObject* owner) {
    StorageService& storage = renderStorage();
    World w;
    w.server = new LoopbackResponder;
    w.server->setParent(owner);
    BackendEndpoints e = BackendEndpoints::current();
    e.statsApiRoot = w.server->url() + QStringLiteral("/stats-api-dev");
    e.cloudFunctionsRoot = w.server->url();
    // Replaces the endpoints for the whole program, so a later world takes over from an earlier
    // one.
    BackendEndpoints::install(e);
    // The statistics fixture with an average on the history's 0 to 10 scale.
    Json stats = Json::parse(renderFixture(QStringLiteral("player_stats/player_stats.json")).toStdString());
    stats["vexarin_metrics"]["avg_vexarin_score"] = 5.2;
    w.server->bodies.insert(statsKey(), QByteArray::fromStdString(stats.dump()));
    w.history = new GameAnalysisProvider(storage, owner);
    w.history->updateAuth({kRenderSteamId, QStringLiteral("render-token")});
    w.performance = new PerformanceProvider(storage, renderConsent(), owner);
    w.performance->updateAuth({kRenderSteamId, QStringLiteral("render-token")}, false);
    // Built last because it is given the performance provider. The three providers get the same
    // Steam id and token.
    w.profile = new ProfileProvider(w.performance, std::make_shared<const LocalPublicCheckUnlockStore>(storage), {}, {}, owner);
    w.profile->updateAuth(true, {kRenderSteamId, QStringLiteral("render-token")});
    return w;
}

// Jumps the entrance and chart animations to their end. It reaches just the widgets that exist at
// the time, so callers load and pump first.
void settle(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (MostRecentMatchesLineChart* c : root->findChildren<MostRecentMatchesLineChart*>()) c->finishChange();
}

// The tab inside a page scroll area, as the main layout holds it.
struct TabPage {
    // The widget a page hands back. The responder and the providers are tied to it, so they live
    // on while main draws the page.
    QWidget* root = nullptr;
    MainLayoutPageArea* area = nullptr;
    GameAnalysisScreen* screen = nullptr;
    World world;
};

// Builds the tab without pumping events itself. The responder answers from the event loop, so
// callers still have time to set bodies, statuses or held keys after this returns, as long as they
// do it before their first pump.
TabPage tabPage() {
    TabPage t;
    t.root = new QWidget;
    t.root->setAutoFillBackground(true);
    QPalette pal = t.root->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(AppPalette::scaffold));
    t.root->setPalette(pal);
    t.world = makeWorld(t.root);
    auto* l = new QVBoxLayout(t.root);
    l->setContentsMargins(0, 24, 0, 0);
    t.area = new MainLayoutPageArea(QStringLiteral("game-analysis"), false, {});
    l->addWidget(t.area);
    Reveal::markSeen(QStringLiteral("game_analysis.rows"));
    GameAnalysisDeps deps;
    deps.history = t.world.history;
    deps.performance = t.world.performance;
    deps.profile = t.world.profile;
    deps.go = [](const QString&) {};
    t.screen = new GameAnalysisScreen(deps);
    t.area->setPage(t.screen);
    // The size at which the page loads and scrolls. main resizes the widget afterwards, so with
    // another --size the scroll offset was still worked out for 1440 by 900.
    t.root->resize(1440, 900);
    t.root->show();
    return t;
}

// The call starts the request and the pump lets it finish. The responder lives on this same
// thread, so a blocking wait would keep it from answering.
void loadStats(World& w) {
    auto load = w.performance->loadPlayerStats(kRenderSteamId);
    Q_UNUSED(load);
    renderPumpUntil([&w] { return w.performance->stats().has_value(); });
}

// Starts no load of its own; it waits for the first page that is already on its way. An error ends
// the wait too, which lets the error page use it.
void loadHistory(World& w) {
    renderPumpUntil([&w] { return w.history->state() == GameAnalysisState::loaded || w.history->state() == GameAnalysisState::error; });
}

// Pumps first so that the layout has given `target` its final place. A target at y 500 scrolls to
// 476, one at y 10 to 0 instead of a negative value. Without a target the position stays.
void scrollTo(TabPage& t, QWidget* target, int above = 24) {
    renderPumpFor(150);
    if (!target) return;
    const QPoint at = target->mapTo(t.area->widget(), QPoint(0, 0));
    t.area->verticalScrollBar()->setValue(std::max(0, at.y() - above));
    renderPumpFor(50);
}

// Loads `total` rows in pages of 20. For 45 rows the first answer holds 0 to 19, and the loop asks
// twice more, at offsets 20 and 40, waiting for each load to end before it replaces the shared
// body.
QWidget* historyWithRows(int total, bool hover = false) {
    TabPage t = tabPage();
    t.world.server->bodies.insert(historyKey(), historyPage(0, std::min(total, 20), total));
    loadStats(t.world);
    loadHistory(t.world);
    // Further pages, one after another, as the player scrolls.
    for (int offset = 20; offset < total; offset += 20) {
        t.world.server->bodies.insert(historyKey(), historyPage(offset, 20, total));
        auto more = t.world.history->loadMoreMatches();
        Q_UNUSED(more);
        renderPumpUntil([&t] { return !t.world.history->isLoadingMore(); });
    }
    renderPumpFor(200);
    settle(t.root);
    if (hover && t.screen->table()) {
        // Hovers the second row but copies the id of the first, so the two effects appear on
        // different rows. The pumping inside scrollTo gives both time to be painted.
        t.screen->table()->rowEntered(1);
        if (CommonTableRow* row = t.screen->table()->rowWidget(0))
            if (auto* id = row->findChild<CopyableMatchId*>()) id->handleCopy();
    }
    scrollTo(t, t.screen->section(QStringLiteral("matches_table")));
    return t.root;
}

const RenderPageRegistrar full("match-history", "Match history with 45 rows, a hovered row and a copied id",
                               [] { return historyWithRows(45, true); });
const RenderPageRegistrar six("match-history-six-rows", "Match history with six rows (a plain column)", [] { return historyWithRows(6); });
const RenderPageRegistrar seven("match-history-seven-rows", "Match history with seven rows (the capped list)", [] { return historyWithRows(7); });
const RenderPageRegistrar emptyMatchHistory("match-history-empty", "Match history without any match", [] {
    TabPage t = tabPage();
    // An empty history is still a valid answer with status 200, so the provider ends up loaded
    // rather than in error.
    t.world.server->bodies.insert(historyKey(), historyPage(0, 0, 0));
    loadHistory(t.world);
    renderPumpFor(200);
    settle(t.root);
    return t.root;
});
const RenderPageRegistrar loading("match-history-loading", "Match history while the first page is requested", [] {
    TabPage t = tabPage();
    // The responder reads a held request but writes nothing back, so the provider stays in its
    // loading state until the picture is taken.
    t.world.server->held << historyKey();
    renderPumpUntil([&t] { return t.world.history->state() == GameAnalysisState::loading; });
    renderPumpFor(200);
    return t.root;
});
const RenderPageRegistrar error("match-history-error", "Match history after the backend refused the first page", [] {
    TabPage t = tabPage();
    // The body falls back to the responder's "{}"; the status alone makes this a refusal.
    t.world.server->statuses.insert(historyKey(), 500);
    loadHistory(t.world);
    renderPumpFor(200);
    return t.root;
});
const RenderPageRegistrar loadingMore("match-history-loading-more", "Match history while the next page loads", [] {
    TabPage t = tabPage();
    // With 20 of 60 rows delivered, has_more is true, so there is a next page to ask for.
    t.world.server->bodies.insert(historyKey(), historyPage(0, 20, 60));
    loadStats(t.world);
    loadHistory(t.world);
    // Held only once the first page has arrived: both pages share one key, and holding it earlier
    // would stall the first as well.
    t.world.server->held << historyKey();
    auto more = t.world.history->loadMoreMatches();
    Q_UNUSED(more);
    renderPumpUntil([&t] { return t.world.history->isLoadingMore(); });
    renderPumpFor(200);
    settle(t.root);
    if (t.screen->table() && t.screen->table()->list()) {
        QScrollBar* bar = t.screen->table()->list()->verticalScrollBar();
        // Resting just above the end: the loading row shows and no further page is asked for.
        bar->setValue(bar->maximum());
    }
    scrollTo(t, t.screen->section(QStringLiteral("matches_table")));
    return t.root;
});

// The history loads normally, 20 rows of 45, so the lock comes from the check's status and not
// from missing matches. The check is started last and answered with a body such as {"status":15}.
QWidget* lockedPage(int status) {
    TabPage t = tabPage();
    t.world.server->bodies.insert(historyKey(), historyPage(0, 20, 45));
    t.world.server->bodies.insert(checkKey(), QByteArray("{\"status\":") + QByteArray::number(status) + "}");
    loadStats(t.world);
    loadHistory(t.world);
    auto check = t.world.profile->checkPublicProfile();
    Q_UNUSED(check);
    // Waits for a result and for the check to have wound down, so the screen is not caught
    // halfway.
    renderPumpUntil([&t] { return t.world.profile->checkResult().has_value() && !t.world.profile->isCheckInFlight(); });
    renderPumpFor(300);
    settle(t.root);
    return t.root;
}
const RenderPageRegistrar locked15("match-history-locked-15", "Match history locked: the match data is not public", [] { return lockedPage(15); });
const RenderPageRegistrar locked16("match-history-locked-16", "Match history locked: nothing analysable played yet", [] { return lockedPage(16); });

// --- recent-matches card -------------------------------------------------------------------------

QWidget* graphPage(int count, std::optional<int> hoverIndex) {
    renderLoadLookupTables();
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(AppPalette::scaffold));
    root->setPalette(pal);
    auto* l = new QVBoxLayout(root);
    l->setContentsMargins(96, 48, 96, 48);
    // Parses the generated page directly, so this card needs neither responder nor providers.
    // `count` is also the total: seven matches make a complete history with nothing further to
    // load.
    const GameAnalysisResponseModel page = GameAnalysisResponseModel::fromJson(Json::parse(historyPage(0, count, count).toStdString()));
    MostRecentMatchesGraph::Data data;
    data.failedCount = page.matchesFailed();
    data.pendingCount = page.matchesPending();
    data.recent = page.recent20();
    // The rows pass through a filter, while the failed and pending counts above come from the page
    // as parsed.
    data.matches = excludeUnrecordedMatches(page.matches());
    auto* graph = new MostRecentMatchesGraph(data, [](const QString&) {});
    l->addWidget(graph);
    l->addStretch(1);
    root->resize(1440, 900);
    root->show();
    renderPumpFor(100);
    // Ends the chart's transition before its hit boxes are looked up, so a card opens over a chart
    // at rest.
    graph->chart()->finishChange();
    if (hoverIndex) {
        // Finds the point by the index stored on its hit box, then opens the card through the
        // surrounding hover container. An index without a match opens nothing and the card is
        // drawn plain.
        for (QWidget* hit : graph->chart()->hitBoxes())
            if (hit->property("pointIndex").toInt() == *hoverIndex)
                if (auto* hover = qobject_cast<CustomHoverContainer*>(hit->parentWidget())) hover->showTipNow();
        renderPumpFor(50);
    }
    return root;
}
const RenderPageRegistrar graph0("recent-graph-0", "Recent-matches card without matches", [] { return graphPage(0, std::nullopt); });
const RenderPageRegistrar graph1("recent-graph-1", "Recent-matches card with one match", [] { return graphPage(1, std::nullopt); });
// Points are counted from 0, so index 3 is the middle one of seven.
const RenderPageRegistrar graph7("recent-graph-7", "Recent-matches card with seven matches and a point card open", [] { return graphPage(7, 3); });
const RenderPageRegistrar graph20("recent-graph-20", "Recent-matches card with twenty matches and a point card open", [] { return graphPage(20, 12); });

const RenderPageRegistrar lesson("lesson-viewer", "The lesson viewer of a match", []() -> QWidget* {
    // Uses the id of row 0 in the generated history, but is built alone, without a responder or
    // providers.
    return new LessonViewerScreen(QStringLiteral("7981234567"), QString(), {});
});
}  // namespace
