// The performance tab in its views (panels, loading, error, locked), the no-data and private-data
// screens, the overall score card at compact sizes and the review header in its three layouts. The
// providers are the real ones, fed by a loopback responder from the statistics fixture; nothing
// leaves the machine.
#include "page_registry.h"
#include "loopback_responder.h"
#include "render_support.h"

#include "core/network/backend_config.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/icon_helpers.h"
#include "core/json/json_read.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/performance/performance_profile_empty_screen.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/performance/game_review_header.h"
#include "presentation/widgets/performance/overall_score_card.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>

namespace {
// Builds sample pages for the performance tab, its two empty screens, the score card and the
// review header, and registers each under a name. The tab and empty pages share PerfPageEnv: a
// page first sets the responder's replies, then signs in and loads statistics or runs the profile
// check, and only then is the screen built, so it opens on the state the providers have reached.
// The card and header pages need no providers and put sample values straight into widget configs.
// Each page goes through settle() before it is returned, so a still picture shows end values
// rather than a moment of an animation.
const QString kKey = QStringLiteral("render-key");

// Declared ahead because throwawayStorage() calls it before its definition.
void lookupTables();

// Has to run before a PerfPageEnv is made, since its performance provider is built on the shared
// StorageService. The folder is static, so it lasts until the process ends and is removed then.
void throwawayStorage() {
    lookupTables();
    static QTemporaryDir dir;
    // Set before init(), so that a data path looked up from there on falls inside the temporary
    // folder and not in the user's own data. An exception from init() is swallowed and the page is
    // still built.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    try {
        StorageService::instance().init();
    } catch (...) {
    }
}

// Runs the event loop until the condition holds or the time is up, and does not tell the caller
// which of the two happened. A condition that stays false turns it into a plain wait, which is how
// the pages below let a shown window lay itself out.
void pumpUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The rank and hero tables the app loads at start-up.
void lookupTables() {
    static bool done = false;
    if (done) return;
    // Set before the wait, because the wait turns the event loop and a nested call must return at
    // once instead of starting the tables again. If a table does not report ready within 3
    // seconds, the page goes on without it.
    done = true;
    auto ranks = RankIconHelper::initialize();
    auto heroes = HeroIconHelper::initialize();
    pumpUntil([] { return RankIconHelper::isInitialized() && HeroIconHelper::isInitialized(); });
}

// Reaches only the widgets that exist at the time of the call, at any depth below root. Callers
// that show the page therefore pump events first, so that late-built children are included.
void settle(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : root->findChildren<MarkLoader*>()) m->finishFade();
    for (CountUpText* t : root->findChildren<CountUpText*>()) t->finishNow();
}

// The match count is a parameter so that one fixture serves the pages with 0, 4 and 5 available
// matches. The other overrides are the same for all of them.
Json statsFixture(int matchesAvailable) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/player_stats/player_stats.json"));
    f.open(QIODevice::ReadOnly);
    // Parsed with exceptions off: missing or malformed text gives a discarded value, which the
    // next line turns into an empty object. The fields set below are then all that is served.
    Json j = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (j.is_discarded()) j = Json::object();
    j["total_matches_available"] = matchesAvailable;
    // The profile shows the score on its 0-10 scale.
    j["vexarin_metrics"]["avg_vexarin_score"] = 7.24;
    j["player_photo"] = "";
    Json trends = Json::array();
    const double scores[] = {6.1, 7.4, 5.2, 8.3, 7.0, 6.6, 7.9, 4.8};
    // Entry 0 is the newest match and each later one is a day (86400 seconds) older. The result
    // follows i % 3, so entries 0, 3 and 6 are lost and the other five won; gpm climbs from 480 to
    // 564 and every second match is coached.
    for (int i = 0; i < 8; ++i)
        trends.push_back({{"gpm", 480 + 12 * i}, {"hero_id", 1 + i}, {"match_id", std::to_string(7981234500 + i)}, {"vexarin_score", scores[i]},
                          {"result", i % 3 ? "Won" : "Lost"}, {"start_time", 1741375330 - 86400 * i}, {"xpm", 620 + 9 * i}, {"coached", i % 2 == 0}});
    j["match_trends"] = trends;
    return j;
}

// The providers on the responder, signed in as one player.
struct PerfPageEnv : QObject {
    // The member order matters: consentApi needs the responder's URL, consent needs consentApi,
    // performance needs consent, and profile takes a pointer to performance. Destruction runs the
    // other way round, so no member outlives one it was built on.
    LoopbackResponder server;
    ConsentApiService consentApi{server.url()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{StorageService::instance(), consent};
    ProfileProvider profile{&performance};

    PerfPageEnv() {
        // Starts from the current endpoints and replaces two roots, leaving the rest as they are.
        // This happens before signIn(), load() or check() can be called, so their requests find
        // the responder's address installed.
        BackendEndpoints e = BackendEndpoints::current();
        e.cloudFunctionsRoot = server.url();
        e.statsApiRoot = server.url() + QStringLiteral("/stats");
        BackendEndpoints::install(e);
        // The same key that signIn() and check() hand to the providers.
        consentApi.setCachedApiKey(kKey);
        server.bodies.insert(QStringLiteral("GET /consent/records"), R"({"records":[]})");
        // The statistics fixture has no mini-goal reply to go with it, so this path answers 404 on
        // every page.
        server.statuses.insert(QStringLiteral("GET /stats/player/") + kRenderSteamId + QStringLiteral("/minigoals"), 404);
    }
    // Call it before load(), which needs the reply in place. The path starts with /stats because
    // the constructor put that prefix on the statistics root.
    void serveStats(int matchesAvailable) {
        server.bodies.insert(QStringLiteral("GET /stats/player/") + kRenderSteamId, QByteArray::fromStdString(statsFixture(matchesAvailable).dump()));
    }
    void signIn() { performance.updateAuth({kRenderSteamId, kKey}, false); }
    // Waits for any state other than loading, so a load that ends in an error finishes the wait
    // just as a successful one does. The task is held in a local until the pump returns.
    void load() {
        auto task = performance.loadPlayerStats(kRenderSteamId);
        pumpUntil([this] { return performance.state() != PlayerStatsState::loading; });
    }
    // Signs the profile provider in and waits until its check has been made and none is in flight.
    // The reply is inserted first because the sign-in is what leads to the check; with 15 the body
    // reads {"status":15,"result_type":"x"}.
    void check(int status) {
        server.bodies.insert(QStringLiteral("GET /public-check-dev"), QStringLiteral(R"({"status":%1,"result_type":"x"})").arg(status).toUtf8());
        profile.updateAuth(true, {kRenderSteamId, kKey});
        pumpUntil([this] { return profile.hasChecked() && !profile.isCheckInFlight(); });
    }
};

class PageBackdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(AppPalette::scaffold)); }
};

// The tab inside the frame's page area, as the main layout shows it.
QWidget* framed(QWidget* page, QObject* owner) {
    // The returned widget becomes the owner of the whole page, environment included, so deleting
    // it is enough to clean up.
    auto* w = new PageBackdrop;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* area = new MainLayoutPageArea(QStringLiteral("render"), false, {});
    area->setPage(page);
    l->addWidget(area);
    // Done after the area was added: Qt deletes children in the order they were added, so the area
    // goes before the providers that its page points to.
    owner->setParent(w);
    return w;
}

QWidget* performancePage(std::function<void(PerfPageEnv&)> prepare) {
    throwawayStorage();
    // Marked before the screen is built, so that these two entrances are already on record as seen
    // when their widgets appear.
    for (const char* id : {"performance.header", "performance.panels"}) Reveal::markSeen(QString::fromUtf8(id));
    auto* env = new PerfPageEnv;
    // Runs before the screen exists, so each page decides here which state the screen finds on
    // opening.
    prepare(*env);
    auto* screen = new PerformanceScreen({&env->performance, &env->profile, nullptr});
    QWidget* w = framed(screen, env);
    w->resize(1440, 900);
    w->show();
    // A fixed wait of 300 ms, as the condition is never true. It gives the shown screen time to
    // build and lay out its content before settle() looks for animations.
    pumpUntil([] { return false; }, 300);
    settle(w);
    return w;
}
}  // namespace

static RenderPageRegistrar perfPanels("performance", "The performance tab's panels (four matches available)", [] {
    return performancePage([](PerfPageEnv& e) {
        e.serveStats(4);
        e.signIn();
        e.load();
    });
});
static RenderPageRegistrar perfPanels5("performance-5", "The performance tab's panels with the role insights (five matches available)", [] {
    return performancePage([](PerfPageEnv& e) {
        e.serveStats(5);
        e.signIn();
        e.load();
    });
});
static RenderPageRegistrar perfLoading("performance-loading", "The performance tab while the profile is built", [] {
    return performancePage([](PerfPageEnv& e) {
        // The reply is held back, so the provider stays in its loading state. load() is not used
        // here because its wait would run the full 3 seconds for a state that does not change.
        e.server.held << QStringLiteral("GET /stats/player/") + kRenderSteamId;
        e.signIn();
        auto task = e.performance.loadPlayerStats(kRenderSteamId);
    });
});
static RenderPageRegistrar perfError("performance-error", "The performance tab after a failed load", [] {
    return performancePage([](PerfPageEnv& e) {
        // No statistics body is set on this page; the 404 is the whole answer, and load() returns
        // once the provider leaves loading.
        e.server.statuses.insert(QStringLiteral("GET /stats/player/") + kRenderSteamId, 404);
        e.signIn();
        e.load();
    });
});
static RenderPageRegistrar perfLocked15("performance-locked-15", "The performance tab locked: match data not public", [] {
    return performancePage([](PerfPageEnv& e) {
        e.serveStats(5);
        e.signIn();
        e.load();
        // Checked after the load, so the lock falls on a tab that already has its statistics.
        e.check(15);
    });
});
static RenderPageRegistrar perfLocked16("performance-locked-16", "The performance tab locked without statistics yet", [] {
    return performancePage([](PerfPageEnv& e) {
        // Held so that a statistics request made on the way gets no answer, and load() is not
        // called. The lock from the check is then shown with no statistics behind it.
        e.server.held << QStringLiteral("GET /stats/player/") + kRenderSteamId;
        e.signIn();
        e.check(16);
    });
});

namespace {
QWidget* emptyPage(bool isNoData) {
    throwawayStorage();
    auto* env = new PerfPageEnv;
    // Both empty pages use the same data with no matches available; only the isNoData flag chooses
    // between their texts.
    env->serveStats(0);
    env->signIn();
    env->load();
    auto* screen = new PerformanceProfileEmptyScreen(isNoData, &env->performance, PerformanceEmptyActions{{}, nullptr, &env->profile});
    QWidget* w = framed(screen, env);
    settle(w);
    return w;
}
}  // namespace

static RenderPageRegistrar perfNoData("performance-no-data", "The no-match-data screen", [] { return emptyPage(true); });
static RenderPageRegistrar perfPrivate("performance-private", "The private-match-data screen", [] { return emptyPage(false); });

namespace {
class Sheet : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(AppPalette::scaffold)); }
};

QWidget* label(const QString& text) {
    return new KitText(text, KitText::fixed(AppTheme::caption11Fixed()), {});
}

// Shown once at the design window so the count-ups and entrances can be finished before the shot.
QWidget* shown(QWidget* w) {
    // These pages do not go through throwawayStorage(), so the rank and hero tables are loaded
    // here.
    lookupTables();
    w->resize(1440, 900);
    w->show();
    pumpUntil([] { return false; }, 200);
    settle(w);
    return w;
}
}  // namespace

static RenderPageRegistrar scoreCompact("score-card-compact", "The score card at 380x240, 380x170 (short), 190x200 and 560x220", [] {
    auto* w = new Sheet;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(40, 40, 40, 40);
    l->setSpacing(16);
    // Every card carries the same change text, while the direction may be up, down or absent. The
    // size is multiplied by the zoom again whenever the scale changes: at a zoom of 1.25, 380 x
    // 240 becomes 475 x 300 pixels.
    const auto card = [](double score, int matches, QSize size, std::optional<bool> up) {
        OverallScoreCardConfig c;
        c.score = score;
        c.matchCount = matches;
        c.deltaText = QStringLiteral("4.5%");
        c.deltaUp = up;
        auto* s = new OverallScoreCard(c);
        // The sizes are the card's own (layout pixels), under the window's zoom.
        watchUiScale(s, [s, size](const UiMetrics& m) { s->setFixedSize(qRound(size.width() * m.zoom), qRound(size.height() * m.zoom)); });
        return s;
    };
    l->addWidget(label(QStringLiteral("380 x 240")));
    l->addWidget(card(7.456, 12, QSize(380, 240), true));
    l->addWidget(label(QStringLiteral("380 x 170")));
    l->addWidget(card(3.2, 128, QSize(380, 170), false));
    l->addWidget(label(QStringLiteral("190 x 200: the change tag scaled down")));
    l->addWidget(card(8.1, 7, QSize(190, 200), true));
    l->addWidget(label(QStringLiteral("560 x 220")));
    // No matches and no direction, though the change text is still set.
    l->addWidget(card(5.5, 0, QSize(560, 220), std::nullopt));
    // Takes the height left over, so the cards stay together at the top.
    l->addStretch(1);
    return shown(w);
});

namespace {
GameAnalysisStatsModel reviewStats() {
    return GameAnalysisStatsModel::fromJson(Json::parse(R"({"total_games": 142, "games_with_vexarin": 38, "win_rate": 54.2,
        "avg_kda": "7.1 / 3.4 / 9.8", "avg_gpm": 512, "avg_xpm": 634, "most_played_role": "mid",
        "most_played_hero": {"hero_id": 1, "hero_name": "anti-Mage", "matches": 21}})"));
}

// Only the statistics can be absent; the score, badge and match count are set either way.
QWidget* reviewHeader(std::optional<GameAnalysisStatsModel> stats) {
    lookupTables();
    GameReviewHeaderConfig c;
    c.stats = std::move(stats);
    c.averageScore = 6.82;
    c.badgeText = QStringLiteral("3.3%");
    c.badgeDirection = ScoreBadgeDirection::down;
    // Equal to games_with_vexarin in reviewStats(), so the two figures on the header agree.
    c.matchesAnalysed = 38;
    return new GameReviewHeader(c);
}
}  // namespace

static RenderPageRegistrar reviewHeaderPage("review-header", "The review header: one row at the window's width, two rows at 1100, narrow at 560, and without a response", [] {
    auto* w = new Sheet;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(40, 24, 40, 24);
    l->setSpacing(12);
    l->addWidget(label(QStringLiteral("full width")));
    // Without a fixed width the header fills the column: 1440 less two margins of 40 leaves 1360
    // pixels.
    l->addWidget(reviewHeader(reviewStats()));
    l->addWidget(label(QStringLiteral("900 wide: two rows")));
    QWidget* two = reviewHeader(reviewStats());
    two->setFixedWidth(900);
    l->addWidget(two);
    l->addWidget(label(QStringLiteral("no response")));
    QWidget* none = reviewHeader(std::nullopt);
    none->setFixedWidth(900);
    l->addWidget(none);
    l->addStretch(1);
    return shown(w);
});

static RenderPageRegistrar reviewHeaderNarrow("review-header-narrow", "The review header in a window under 600 wide (render at 560x900)", [] {
    auto* w = new Sheet;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(16, 24, 16, 24);
    // The header follows the page's width, and shown() opens the page at 1440. The narrow layout
    // therefore depends on the renderer's window size: at 560 the header gets 560 - 2 * 16 = 528
    // pixels.
    l->addWidget(reviewHeader(reviewStats()));
    l->addStretch(1);
    return shown(w);
});
