// The performance tab over the real providers: which view it shows, its open and close events, the
// first load and the retry, the trend slot and the panel arguments.
#include "performance_test_env.h"
#include "test_registry.h"

#include "data/models/player_stats/hero_sorter.h"
#include "core/utils/icon_helpers.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/widgets/performance/overall_stats_section.h"
#include "presentation/widgets/performance/faction_winrate_card.h"
#include "presentation/widgets/performance/most_played_hero_widget.h"
#include "presentation/widgets/performance/performance_locked_view.h"
#include "presentation/widgets/performance/profile_overview_card.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "presentation/widgets/role_insights/role_insights_section.h"
#include "presentation/widgets/tour/tour_anchors.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {
// Lays the screen out at a fixed size and pumps frames, so work it puts off until after its first
// frame has begun by the time the caller checks anything. The screen keeps pointers into `env`, so
// `env` must outlive it; callers get this by declaring `env` first.
std::unique_ptr<PerformanceScreen> openScreen(PerfEnv& env) {
    auto s = std::make_unique<PerformanceScreen>(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
    s->resize(1200, 900);
    s->show();
    pumpFrames();
    return s;
}

// The numbers are taken as Json rather than as integers so that a test can also pass null or text,
// such as `"7.5"`, and see how the model reads it.
Json trendRow(Json score, Json gpm, Json xpm, Json start, const char* id) {
    return {{"gpm", gpm}, {"hero_id", 1}, {"match_id", id}, {"vexarin_score", score}, {"result", "Won"}, {"start_time", start}, {"xpm", xpm}, {"coached", false}};
}

// Calls `fn` whenever `target` receives an event of `type`.
class EventProbe : public QObject {
public:
    // The probe does not own `target`. Qt drops the filter when the probe is destroyed, so a probe
    // on the stack stops watching at the end of its scope.
    EventProbe(QObject* target, QEvent::Type type, std::function<void()> fn) : m_type(type), m_fn(std::move(fn)) { target->installEventFilter(this); }
    // The callback runs before the target handles the event, so it sees the state just ahead of,
    // say, a paint. Returning false lets the event carry on to the target.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == m_type) m_fn();
        return false;
    }
private:
    QEvent::Type m_type;
    std::function<void()> m_fn;
};

// `receivers()` is protected in QObject, so counting the connections takes a subclass.
class CountingBar : public QScrollBar {
public:
    CountingBar() : QScrollBar(Qt::Vertical) {}
    // This counts every connection to the signal, including those the scroll area makes for
    // itself. A caller has to take a baseline first and compare against it.
    int listeners() const { return receivers(SIGNAL(valueChanged(int))); }
};

// Reduces the points to their ids in list order, so one comparison checks both which rows were
// kept and how they were sorted.
QStringList idsOf(const QVariantList& points) {
    QStringList out;
    for (const QVariant& p : points) out << p.toMap().value(QStringLiteral("match_id")).toString();
    return out;
}
}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus `_data`. Tests that need providers build a fresh PerfEnv, so request counts and logged
// events do not carry over. The usual order is to set the reply, sign in, load, then open the
// screen, which then finds statistics already held.
class PerformanceScreenTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and waits for the helper to finish initializing, so that no test
    // starts with it half loaded.
    void initTestCase() { runTask(RankIconHelper::initialize()); }

    void viewChoice_data() {
        QTest::addColumn<int>("status");  // -1: no status
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("stats");
        QTest::addColumn<int>("view");
        // The lock wins over a load still in progress: with status 16 the state is not consulted.
        QTest::newRow("16 without statistics") << 16 << int(PlayerStatsState::loading) << false << int(PerformanceView::locked);
        QTest::newRow("15 with statistics") << 15 << int(PlayerStatsState::loaded) << true << int(PerformanceView::locked);
        // 14 is the highest status here that still shows the panels; 15 and 16 lock, with
        // statistics or without.
        QTest::newRow("14 with statistics") << 14 << int(PlayerStatsState::loaded) << true << int(PerformanceView::panels);
        // A failed reload does not take away statistics already on screen. The error view is for a
        // failure with nothing to show, as in the next row.
        QTest::newRow("failure keeps shown statistics") << -1 << int(PlayerStatsState::error) << true << int(PerformanceView::panels);
        QTest::newRow("error") << -1 << int(PlayerStatsState::error) << false << int(PerformanceView::error);
        QTest::newRow("loading") << -1 << int(PlayerStatsState::loading) << false << int(PerformanceView::loading);
        // Status 0 is a real value, not the absence of one, and it must not lock the screen.
        QTest::newRow("not started") << 0 << int(PlayerStatsState::initial) << false << int(PerformanceView::loading);
        // A load that ended without statistics offers its retry instead of loading for ever.
        QTest::newRow("loaded without statistics") << -1 << int(PlayerStatsState::loaded) << false << int(PerformanceView::error);
    }
    void viewChoice() {
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(bool, stats);
        QFETCH(int, view);
        // The data column is a plain int, so a negative number stands for no status: -1 becomes
        // `nullopt`, while 0 becomes an optional that holds 0.
        const std::optional<qint64> s = status < 0 ? std::nullopt : std::optional<qint64>(status);
        QCOMPARE(int(performanceViewFor(s, PlayerStatsState(state), stats)), view);
    }

    // With the player request left hanging there are no statistics, yet the status alone must
    // bring up the locked view over panels built from fallbacks.
    void status16WithoutStatisticsLocksOverEmptyPanels() {
        PerfEnv env;
        env.backend.reply("GET", playerPath(""), FakeBackend::held());
        env.signIn();
        env.check(R"({"status":16,"result_type":"x"})");
        auto screen = openScreen(env);
        QCOMPARE(int(screen->view()), int(PerformanceView::locked));
        auto* locked = qobject_cast<PerformanceLockedView*>(screen->currentView());
        QVERIFY(locked);
        // The locked view wraps the screen's own panels widget, not a second copy, so
        // `profileCard()` below still reaches the card shown behind the lock.
        QCOMPARE(locked->body(), screen->panels());
        QVERIFY(!locked->ctaCard());
        QCOMPARE(screen->profileCard()->config().playerName, QStringLiteral("Unknown"));
        // Answers the held request while `env` still exists, so the test does not end with it
        // pending.
        env.backend.releaseHeld();
    }

    // A check that was answered but carried no status must be told apart from one that never ran:
    // `hasChecked()` is true and there is still no status. The view then follows the statistics
    // alone.
    void checkAnswerWithoutStatusIsNoStatus() {
        PerfEnv env;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        env.check(R"({"result_type":"x"})");
        QVERIFY(env.profile.hasChecked());
        QVERIFY(!publicCheckStatus(&env.profile));
        auto screen = openScreen(env);
        QCOMPARE(int(screen->view()), int(PerformanceView::panels));
    }

    void errorViewRetriesWithTheProvidersSteamId() {
        PerfEnv env;
        env.backend.reply("GET", playerPath(""), FakeBackend::json(404, "{}"));
        env.signIn();
        env.load();
        // The baseline is taken after the failed load, so the request the screen makes on opening
        // shows up as exactly one more.
        const int loaded = env.statsRequests();
        auto screen = openScreen(env);
        // Opened on a failure, the screen asks once more after its first frame; the error view shows
        // before that answer comes, so the count is taken once it has.
        QVERIFY2(settle([&] {
            return env.statsRequests() == loaded + 1 && env.performance.state() == PlayerStatsState::error &&
                   screen->view() == PerformanceView::error;
        }), qPrintable(QString::number(int(screen->view())) + QLatin1Char(' ') + env.statsQueries()));
        // The lookup is by type within the current view, so it relies on the retry being the first
        // CustomButton found there.
        auto* retry = screen->currentView()->findChild<CustomButton*>();
        QVERIFY(retry);
        // The good reply has to be in place before the click, or the retry would meet the 404
        // again.
        env.serveStats(statsJson());
        const int before = env.statsRequests();
        retry->click();
        QVERIFY(settle([&] { return screen->view() == PerformanceView::panels; }));
        // The retry, and the trend chart's reload of its last 20 matches once it has been drawn.
        QVERIFY(settle([&] {
            auto* chart = qobject_cast<TrendAnalysisChart*>(screen->trendSlot()->chart());
            return chart && chart->trendLoadRequested() && !env.performance.isUpdatingTrend();
        }));
        QVERIFY2(env.statsRequests() == before + 2, qPrintable(env.statsQueries()));
    }

    void openAndCloseAreLoggedWithTheElapsedTime() {
        PerfEnv env;
        // Time moves only through `advance()`, which is what allows the duration below to be
        // compared exactly. The clock has to exist before the screen opens, because the opening
        // time is the start of the measurement.
        ManualClock clock;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        // The log holds the newest event first.
        QStringList names = env.eventNames();
        // Turned oldest first, "directly after" becomes index plus one, which is how the next
        // checks express that the tab opening follows the profile view.
        std::reverse(names.begin(), names.end());
        const int view = names.indexOf(QStringLiteral("pprofile_view"));
        QVERIFY(view >= 0);
        QCOMPARE(names.indexOf(QStringLiteral("tab_pprofile_open")), view + 1);
        clock.advance(1234);
        // Destroying the screen is what logs the close event, so everything about it is read from
        // the log afterwards.
        screen.reset();
        const std::optional<EventEntry> close = env.lastEvent(QStringLiteral("tab_pprofile_close"));
        QVERIFY(close);
        // The default of -1 turns a missing property into a failed comparison, since it can never
        // equal 1234.
        QCOMPARE(close->properties.value("duration_ms", Json(-1)).get<qint64>(), 1234);
        QCOMPARE(env.eventNames().count(QStringLiteral("tab_pprofile_close")), 1);
    }

    void ensureStatsLoadsOnlyForAnotherPlayerAndForwardsTheHeldRank_data() {
        QTest::addColumn<bool>("sameId");
        QTest::newRow("held for the current id") << true;
        QTest::newRow("held for another id") << false;
    }
    void ensureStatsLoadsOnlyForAnotherPlayerAndForwardsTheHeldRank() {
        QFETCH(bool, sameId);
        PerfEnv env;
        Json body = statsJson();
        // 54 is the rank the test later expects the goals provider to hold as "Legend 4".
        body["rank_info"] = 54;
        env.serveStats(body);
        // The other player's answer is held back so that the state stays at loading while the
        // checks run.
        env.backend.reply("GET", statsPath("/player/" + kOtherSteam.toStdString()), FakeBackend::held());
        env.signIn();
        env.load();
        // Switching the player after the load leaves the first player's statistics in the provider
        // under a new current id, the case in which the screen has to load again.
        if (!sameId) env.signIn(kOtherSteam);
        auto screen = openScreen(env);
        // The rank of the statistics held when the first frame ended, whichever load that started.
        QVERIFY(settle([&] { return env.goals.playerRank() == QStringLiteral("Legend 4"); }));
        if (sameId) {
            QCOMPARE(int(env.performance.state()), int(PlayerStatsState::loaded));
            QCOMPARE(env.performance.loadedSteamId(), std::optional<QString>(kSteam));
            // The trend chart's own reload of its last 20 matches after its first frame is the only
            // other statistics request.
            QVERIFY(settle([&] {
                auto* chart = qobject_cast<TrendAnalysisChart*>(screen->trendSlot()->chart());
                return chart && chart->trendLoadRequested() && !env.performance.isUpdatingTrend();
            }));
            // The two requests are `env.load()` above and the chart's reload. A third would mean
            // the screen had asked again for a player it already holds.
            QVERIFY2(env.statsRequests() == 2, qPrintable(env.statsQueries()));
        } else {
            QCOMPARE(int(env.performance.state()), int(PlayerStatsState::loading));
            // The id changes when the load starts, not when it is answered: it already names the
            // other player while that request is still held.
            QCOMPARE(env.performance.loadedSteamId(), std::optional<QString>(kOtherSteam));
            QVERIFY(settle([&] { return env.requestsTo(statsPath("/player/" + kOtherSteam.toStdString())) == 1; }));
            // The statistics still held are shown meanwhile.
            QCOMPARE(int(screen->view()), int(PerformanceView::panels));
        }
        env.backend.releaseHeld();
    }

    // The current id comes first, then the id of the last request, and with neither the reload
    // sends nothing.
    void reloadStatsPicksTheSteamId() {
        PerfEnv env;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        const int before = env.statsRequests();
        // The current id cleared: the last request's id is used.
        env.performance.updateAuth({QString(), kPerfKey}, false);
        runTask(screen->reloadStats());
        QVERIFY2(env.statsRequests() == before + 1, qPrintable(env.statsQueries()));
        // Both empty: nothing.
        env.performance.reset();
        env.performance.updateAuth({QString(), kPerfKey}, false);
        runTask(screen->reloadStats());
        // The count is still `before + 1`, the one request from the first reload, so the second
        // call added none.
        QVERIFY2(env.statsRequests() == before + 1, qPrintable(env.statsQueries()));
    }

    void reloadStatsDoesNothingWhileLoading() {
        PerfEnv env;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        env.backend.reply("GET", playerPath(""), FakeBackend::held());
        // No frames are pumped before the next check, so the call itself must already have put the
        // provider into loading.
        auto pending = env.performance.loadPlayerStats(kSteam);
        QCOMPARE(int(env.performance.state()), int(PlayerStatsState::loading));
        // Another player now: a reload that ran would ask for them.
        env.performance.updateAuth({kOtherSteam, kPerfKey}, false);
        runTask(screen->reloadStats());
        // Both checks are needed: the id shows the running load was not redirected, and the
        // request count shows nothing was sent for the other player.
        QCOMPARE(env.performance.loadedSteamId(), std::optional<QString>(kSteam));
        QCOMPARE(env.requestsTo(statsPath("/player/" + kOtherSteam.toStdString())), 0);
        env.backend.releaseHeld();
    }

    void blankSummaryShowsTheFallback_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("fallback");
        // Whitespace counts as blank, so a plain test for an empty string would not be enough.
        QTest::newRow("spaces") << "   \t " << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("text") << "You farm well." << false;
    }
    void blankSummaryShowsTheFallback() {
        QFETCH(QString, summary);
        QFETCH(bool, fallback);
        PerfEnv env;
        Json body = statsJson();
        body["ai_insights"]["performance_summary"] = summary.toStdString();
        env.serveStats(body);
        env.signIn();
        env.load();
        // The text comes from a static function over the provider, so no screen is opened. A
        // summary that is not blank must come through unchanged.
        QCOMPARE(PerformanceScreen::summaryText(env.performance), fallback ? PerformanceScreen::summaryFallback() : summary);
    }

    void unchangedTrendSelectionDoesNotRebuild() {
        PerfEnv env;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        // The chart's own first reload (20 matches) has come back: its answer is read on a worker.
        QVERIFY(settle([&] { return !env.performance.isUpdatingTrend() && !screen->trendSlot()->dimmer(); }));
        const int rebuilds = screen->trendRebuilds();
        // Comparing the pointer as well as the counter catches a chart that was replaced without
        // being counted.
        QWidget* chart = screen->trendSlot()->chart();
        // A reload answering the same statistics keeps the trend area; other notifications too.
        env.load();
        // Gives a rebuild that was queued for a later frame the chance to happen, so the unchanged
        // count below means something.
        pumpFrames();
        QCOMPARE(screen->trendRebuilds(), rebuilds);
        QCOMPARE(screen->trendSlot()->chart(), chart);
        // Two separate calls must compare equal when nothing changed. If they did not, every
        // notification would look like a new selection and rebuild the chart.
        QVERIFY(PerformanceScreen::trendSelection(env.performance) == PerformanceScreen::trendSelection(env.performance));
        // The trends updating dims the chart: the pair changed.
        env.backend.reply("GET", playerPath(""), FakeBackend::held());
        auto update = env.performance.updateTrendData(50);
        QVERIFY(env.performance.isUpdatingTrend());
        // Checked without pumping frames, so the rebuild has to follow directly from the
        // provider's notification.
        QCOMPARE(screen->trendRebuilds(), rebuilds + 1);
        QVERIFY(screen->trendSlot()->dimmer());
        env.backend.releaseHeld();
    }

    void trendRowsAreFilteredAndReversed() {
        const std::vector<MatchTrendModel> rows = {
            MatchTrendModel::fromJson(trendRow(7.0, 0, 600, 1741375330, "first")),
            MatchTrendModel::fromJson(trendRow(6.5, 500, 610, 1741375000, "second")),
            MatchTrendModel::fromJson(trendRow(8.0, 520, 620, 1741374000, "third")),
        };
        const QVariantList points = trendPoints(rows);
        // "first" has a gpm of 0 and is dropped. The other two are put oldest first: 1741374000
        // ("third") comes before 1741375000 ("second").
        QCOMPARE(idsOf(points), (QStringList{"third", "second"}));
        const QVariantMap first = points.at(0).toMap();
        // Games are numbered after filtering and sorting, so the oldest kept row is 1 whatever its
        // place in the input.
        QCOMPARE(first.value("game").toInt(), 1);
        QCOMPARE(first.value("vexarin_score").toDouble(), 8.0);
        QCOMPARE(first.value("gpm").toLongLong(), 520);
        QCOMPARE(first.value("start_time").toLongLong(), 1741374000);
        QCOMPARE(first.value("isVexairn").toBool(), false);
        QCOMPARE(first.value("result").toString(), QStringLiteral("Won"));
        // QVariantMap returns its keys sorted, so the expected list must be alphabetical.
        // Comparing the whole list also catches an extra key, such as `hero_id`, reaching the
        // chart.
        QCOMPARE(QStringList(first.keys()),
                 (QStringList{"game", "gpm", "isVexairn", "match_id", "result", "start_time", "vexarin_score", "xpm"}));
    }

    void trendPointsRunOldestFirst_data() {
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newest first") << QList<qint64>{1741375330, 1741375000, 1741374000} << QStringList{"c", "b", "a"};
        QTest::newRow("oldest first") << QList<qint64>{1741374000, 1741375000, 1741375330} << QStringList{"a", "b", "c"};
        // The ids follow input position, so "a" starts at 1741375000, "b" at 1741374000 and "c" at
        // 1741375330. Sorted by start that gives b, a, c, which neither keeping nor reversing the
        // input would produce.
        QTest::newRow("shuffled") << QList<qint64>{1741375000, 1741374000, 1741375330} << QStringList{"b", "a", "c"};
    }

    // Point 1 is the oldest match whichever order the list arrives in, so the trend reads left to
    // right the way the match-history graph does.
    void trendPointsRunOldestFirst() {
        QFETCH(QList<qint64>, starts);
        QFETCH(QStringList, expected);
        std::vector<MatchTrendModel> rows;
        // One id per input position; a data row with more than three starts would read past this
        // array.
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < starts.size(); ++i) rows.push_back(MatchTrendModel::fromJson(trendRow(7.0, 500, 600, starts[i], ids[i])));
        const QVariantList points = trendPoints(rows);
        QCOMPARE(idsOf(points), expected);
        for (int i = 1; i < points.size(); ++i)
            QVERIFY(points[i - 1].toMap().value("start_time").toLongLong() < points[i].toMap().value("start_time").toLongLong());
        QCOMPARE(points.front().toMap().value("game").toInt(), 1);
    }

    // A null score and numbers sent as text are still usable. A start time of 0 is what makes the
    // third row broken.
    void trendRowsMissingOrAsTextAreKept() {
        const std::vector<MatchTrendModel> rows = {
            MatchTrendModel::fromJson(trendRow(nullptr, 500, 610, 1741375000, "missing")),
            MatchTrendModel::fromJson(trendRow("7.5", "500", "0", "1741375000", "text")),
            MatchTrendModel::fromJson(trendRow(7.5, 500, 610, 0, "no start")),
        };
        // Both kept rows start at 1741375000, and the expected order is the reverse of the input,
        // so the handling of equal start times is fixed here too.
        QCOMPARE(idsOf(trendPoints(rows)), (QStringList{"text", "missing"}));
        QVERIFY(!isBrokenTrendPoint(rows[1]));
        QVERIFY(isBrokenTrendPoint(rows[2]));
    }

    void everyTrendRowBrokenLeavesNoChartAndThePanelIntact() {
        PerfEnv env;
        Json body = statsJson();
        // Each row is broken in its own way: "a" has a score of 0, "b" a start time of 0. A score
        // of 0 is not treated like the null score kept in the test above.
        body["match_trends"] = Json::array({trendRow(0, 500, 600, 1741375000, "a"), trendRow(7.0, 500, 600, 0, "b")});
        env.serveStats(body);
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        QVERIFY(!screen->trendSlot()->chart());
        // Without a chart the slot must collapse completely, leaving no gap in the panel.
        QCOMPARE(screen->trendSlot()->height(), 0);
        QVERIFY(screen->overallStats());
        // The row of totals is registered as the `overview_summary` section, so looking up that
        // section must give this very widget.
        QCOMPARE(screen->overallStats()->statsRow(), screen->sectionKey(QStringLiteral("overview_summary")));
        QVERIFY(screen->overallStats()->findChild<QWidget*>(QStringLiteral("overall-stats-wins")));
    }

    void panelArgumentsFromTheStatistics_data() {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<qint64>("lastMatch");
        QTest::addColumn<QString>("shownPhoto");
        QTest::addColumn<bool>("lastPlayed");
        QTest::newRow("own photo") << "https://img.example/p.jpg" << qint64(1741375330) << "https://img.example/p.jpg" << true;
        // Steam's default avatar is treated as having no photo, so its address is not passed on to
        // the card.
        QTest::newRow("steam default") << "https://avatars.steamstatic.com/fef49e7fa7e1997310d705b2a6158ff8dc1cdfeb_full.jpg" << qint64(1741375330)
                                       << "" << true;
        // A last match date of 0 means no date: the card gets an empty optional, not a time of
        // zero.
        QTest::newRow("no last match") << "" << qint64(0) << "" << false;
    }
    void panelArgumentsFromTheStatistics() {
        QFETCH(QString, photo);
        QFETCH(qint64, lastMatch);
        QFETCH(QString, shownPhoto);
        QFETCH(bool, lastPlayed);
        PerfEnv env;
        Json body = statsJson();
        body["player_photo"] = photo.toStdString();
        body["overview_summary"]["last_match_date"] = lastMatch;
        env.serveStats(body);
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        const ProfileOverviewCardConfig& c = screen->profileCard()->config();
        QCOMPARE(c.photoUrl, shownPhoto);
        QCOMPARE(c.lastPlayed.has_value(), lastPlayed);
        QCOMPARE(c.playerName, QString::fromStdString(body["player_name"].get<std::string>()));
        // The card counts the matches analyzed. That is a different field from
        // `total_matches_available`, which decides whether the role insights show.
        QCOMPARE(c.matchCount, int(body["overview_summary"]["total_matches_analyzed"].get<qint64>()));
        // The card must be given the tour's own anchor object, hence the comparison of addresses.
        QCOMPARE(c.summaryKey, &PpTour::aiSummary());
        QCOMPARE(PpTour::avatar().widget(), screen->profileCard());
        // "Your top picks" talks about the roles and their heroes: it points at the role insights once
        // they show, and at the most-played table before.
        QVERIFY(PpTour::topPicks().widget());
        if (auto* insights = screen->findChild<RoleInsightsSection*>())
            QCOMPARE(PpTour::topPicks().widget(), static_cast<QWidget*>(insights));
        else
            QCOMPARE(PpTour::topPicks().widget()->findChild<QWidget*>(QStringLiteral("section:most_played_heroes")),
                     screen->sectionKey(QStringLiteral("most_played_heroes")));
        // Last played "Not Available" rather than the first day of 1970.
        if (!lastPlayed)
            QVERIFY(screen->profileCard()->findChild<KitText*>(QStringLiteral("profile-last-played"))->text().startsWith(QStringLiteral("Last played Not Available")));
    }

    void roleInsightsFromFiveMatches_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("shown");
        QTest::newRow("4") << 4 << false;
        QTest::newRow("5") << 5 << true;
    }
    // The rows sit on both sides of the limit: 4 matches hide the section and 5 show it.
    void roleInsightsFromFiveMatches() {
        QFETCH(int, available);
        QFETCH(bool, shown);
        PerfEnv env;
        Json body = statsJson();
        body["total_matches_available"] = available;
        env.serveStats(body);
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        QWidget* section = screen->sectionKey(QStringLiteral("strength_areas"));
        // `isVisibleTo` asks whether the section would show whenever the screen does, so the
        // result does not depend on the window itself being visible.
        QCOMPARE(section->isVisibleTo(screen.get()), shown);
        // Below the limit the insights widget is not merely hidden, it is not created. The
        // surrounding section exists in both cases.
        QCOMPARE(section->findChild<RoleInsightsSection*>() != nullptr, shown);
    }

    void factionAndHeroesArguments() {
        PerfEnv env;
        Json body = statsJson();
        body["faction_winrates"] = {{"radiant", {{"games", 10}, {"wins", 7}, {"win_rate_percentage", 70.9}}}};
        env.serveStats(body);
        env.signIn();
        env.load();
        auto screen = openScreen(env);
        auto* faction = screen->findChild<FactionWinrateCard*>();
        QVERIFY(faction);
        FactionWinrateCardData expectedFaction;
        // 70.9 is cut to 70, where rounding would give 71. The losses are derived as 10 games
        // minus 7 wins, which is 3.
        expectedFaction.radiantWinRate = 70;
        expectedFaction.radiantWins = 7;
        expectedFaction.radiantLosses = 3;
        // Only the radiant side is in the body, so the fields not set above must still hold their
        // defaults on the card.
        QCOMPARE(faction->data(), expectedFaction);
        auto* heroes = screen->findChild<MostPlayedHeroWidget*>();
        QVERIFY(heroes);
        QList<qint64> expected, shown;
        // The expected order comes from running the same sorter over the same body. This checks
        // that the widget shows the sorted list, not the sorting rules themselves.
        for (const MostPlayedHeroModel& h : HeroSorter::sortMostPlayed(PlayerStatsResponseModel::fromJson(body).mostPlayedHeroes())) expected << h.heroId();
        for (const MostPlayedHeroModel& h : heroes->heroes()) shown << h.heroId();
        QCOMPARE(shown, expected);
    }

    void dependencyChangesKeepOneScrollListener() {
        PerfEnv env;
        env.serveStats(statsJson());
        env.signIn();
        env.load();
        QScrollArea area;
        // The scroll area takes ownership of the bar, and later of the screen, so neither is
        // deleted here.
        auto* bar = new CountingBar;
        area.setVerticalScrollBar(bar);
        area.setWidgetResizable(true);
        // Taken once the bar is installed but before the screen is added, so it holds only the
        // area's own connections.
        const int own = bar->listeners();
        auto* screen = new PerformanceScreen(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
        area.setWidget(screen);
        area.resize(1200, 700);
        area.show();
        pumpFrames();
        // Three bare notifications stand for dependency changes. A screen that connected again
        // each time without letting go would end at `own + 4` instead of `own + 1`.
        for (int i = 0; i < 3; ++i) {
            Q_EMIT env.performance.changed();
            pumpFrames();
        }
        QCOMPARE(bar->listeners(), own + 1);
    }

    // The tab page under another page of the window (the session summary after a session end)
    // takes no rebuild from a reload: it catches up once, as it is shown again, and its first frame
    // already shows the new statistics.
    void coveredPageCatchesUpWhenShownAgain() {
        PerfEnv env;
        Json body = statsJson();
        body["player_name"] = "Before";
        env.serveStats(body);
        env.signIn();
        env.load();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* cover = new QWidget;
        auto* screen = new PerformanceScreen(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
        column->addWidget(cover);
        column->addWidget(screen);
        window.resize(1200, 900);
        window.show();
        // The window must really be on screen before the page is hidden, or later paints and
        // visibility changes would prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        pumpFrames();
        QCOMPARE(screen->profileCard()->config().playerName, QStringLiteral("Before"));
        // Only the page is hidden; the window stays open with the cover in it, as when another
        // page lies on top.
        screen->hide();
        pumpFrames();

        // The QPointer turns null if the card is deleted, so the comparison below fails on a
        // rebuild even if a new card happened to reuse the old address.
        QPointer<ProfileOverviewCard> heldCard = screen->profileCard();
        body["player_name"] = "After";
        env.serveStats(body);
        env.load();
        pumpFrames();
        // Shows that the new statistics did reach the provider, so the old name on the card comes
        // from the screen holding back its rebuild.
        QCOMPARE(env.performance.stats()->playerName(), QStringLiteral("After"));
        // Nothing of the covered page was built again: the same card, still the old name.
        QCOMPARE(screen->profileCard(), heldCard.data());
        QCOMPARE(screen->profileCard()->config().playerName, QStringLiteral("Before"));
        QVERIFY(screen->rebuildWhenShown()->behind());
        QVERIFY(screen->rebuildWhenShown()->held() >= 2);  // the load's start and its end at least

        // The first frame after show() comes later: the card is new before anything is painted.
        bool paintedStale = false;
        // The filter looks at the card just before the screen paints, and `|=` remembers a single
        // stale paint even if later ones are right.
        EventProbe probe(screen, QEvent::Paint, [&] { paintedStale |= screen->profileCard()->config().playerName != QStringLiteral("After"); });
        cover->hide();
        screen->show();
        // Nothing is pumped after `show()`, so the catching up must happen within that call. The
        // checks after the pumped frames then cover the painting itself.
        QCOMPARE(screen->profileCard()->config().playerName, QStringLiteral("After"));
        QVERIFY(!screen->rebuildWhenShown()->behind());
        pumpFrames();
        QVERIFY(!paintedStale);
        QCOMPARE(int(screen->view()), int(PerformanceView::panels));
    }

};

// The moc include has to follow because the class with Q_OBJECT is defined in this .cpp, and its
// generated code needs to see the full definition.
VEXARIN_TEST(PerformanceScreenTest)
#include "tst_performance_screen.moc"
