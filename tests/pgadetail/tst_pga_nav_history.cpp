// An analysis opened by its own route, before the history tab was ever shown: the screen loads the
// player's history so Prev and Next follow it, and leaves a history already loaded for the player
// alone.
#include "pga_detail_env.h"
#include "test_registry.h"

#include "presentation/providers/game_analysis_provider.h"
#include "presentation/widgets/pga/pga_match_nav_bar.h"

#include <QTest>

namespace {
const std::string kHistory = playerPath("/history");

// Builds a history of a single page whose rows keep the order of the ids. Three ids give a total
// of 3, and has_more is false so that no further page is announced.
std::string historyOf(const QStringList& ids) {
    Json rows = Json::array();
    for (const QString& id : ids) rows.push_back({{"match_id", id.toStdString()}, {"status", "completed"}});
    Json body = {{"matches", rows},
                 {"pagination", {{"has_more", false}, {"limit", 20}, {"offset", 0}, {"total", int(ids.size())}}},
                 {"total_matches", int(ids.size())}};
    return body.dump();
}

// The order matters: the newest match comes first, so Prev leads to a lower index and Next to a
// higher one. For the middle id, Prev is kIds[0] and Next is kIds[2].
const QStringList kIds = {QStringLiteral("7411000003"), QStringLiteral("7411000002"), QStringLiteral("7411000001")};
}  // namespace

class PgaNavHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // An empty id stands for a button without a target: the two ends of the history lack one
    // neighbour, and a match outside it has none.
    void openedByItsRouteTheButtonsFollowTheHistory_data() {
        QTest::addColumn<QString>("match");
        QTest::addColumn<QString>("prev");  // the target's id, empty: disabled
        QTest::addColumn<QString>("next");
        QTest::newRow("newest") << kIds[0] << "" << kIds[1];
        QTest::newRow("middle") << kIds[1] << kIds[0] << kIds[2];
        QTest::newRow("oldest") << kIds[2] << kIds[1] << "";
        QTest::newRow("not in the history") << QStringLiteral("7411000099") << "" << "";
    }
    void openedByItsRouteTheButtonsFollowTheHistory() {
        QFETCH(QString, match);
        QFETCH(QString, prev);
        QFETCH(QString, next);
        DetailEnv env;
        GameAnalysisProvider history(env.storage);
        env.serveFixture(match, "analysis_carry.json");
        env.backend.reply("GET", kHistory, FakeBackend::json(200, historyOf(kIds)));
        env.signInNow();
        history.updateAuth({kSteam, kApiKey});
        // Signing the provider in does not load anything, so a history found later must have been
        // requested by the screen.
        QVERIFY(!history.response());
        PgaDetailDeps d = env.deps();
        d.history = &history;
        PgaDetailScreen screen(match, d);
        screen.resize(1440, 900);
        screen.show();
        pumpFrames();
        QVERIFY(env.settled(screen));
        QCOMPARE(screen.content(), PgaDetailScreen::Content::body);
        // settled() is about the analysis. The history arrives through another provider and has to
        // be awaited separately, or the buttons could be read too early.
        QVERIFY(settle([&] { return history.state() == GameAnalysisState::loaded; }));
        pumpFrames();
        QCOMPARE(env.requestsTo(kHistory), 1);
        PgaMatchNavBar* bar = screen.navBar();
        QVERIFY(bar);
        // A button without a target reads as an empty id, which matches the empty cells of the
        // data rows.
        const auto targetOf = [](PgaNavButton* b) { return b->target() ? b->target()->matchId() : QString(); };
        QCOMPARE(targetOf(bar->previousButton()), prev);
        QCOMPARE(targetOf(bar->nextButton()), next);
        // Another match of the same history opens without asking for the history again.
        screen.setMatchId(kIds[1]);
        env.serveFixture(kIds[1], "analysis_carry.json");
        pumpFrames();
        QVERIFY(env.settled(screen));
        // The count stays at 1 because the loaded history belongs to the same player and still
        // serves the new match.
        QCOMPARE(env.requestsTo(kHistory), 1);
    }

    // A history already loaded for this player is not loaded again by the analysis.
    void aLoadedHistoryIsNotLoadedAgain() {
        DetailEnv env;
        GameAnalysisProvider history(env.storage);
        env.serveFixture(kIds[1], "analysis_carry.json");
        env.backend.reply("GET", kHistory, FakeBackend::json(200, historyOf(kIds)));
        env.signInNow();
        history.updateAuth({kSteam, kApiKey});
        // Loads the history before the screen exists. The count of 1 that follows is the baseline
        // the screen must not raise.
        runTask(history.loadGameAnalysis(kSteam));
        QCOMPARE(env.requestsTo(kHistory), 1);
        PgaDetailDeps d = env.deps();
        d.history = &history;
        PgaDetailScreen screen(kIds[1], d);
        screen.resize(1440, 900);
        screen.show();
        pumpFrames();
        QVERIFY(env.settled(screen));
        pumpFrames();
        QCOMPARE(env.requestsTo(kHistory), 1);
        // The middle match has neighbours on both sides, so two active buttons show that the
        // screen used the history it was given.
        QVERIFY(screen.navBar()->previousButton()->isActive() && screen.navBar()->nextButton()->isActive());
    }
};
VEXARIN_TEST(PgaNavHistoryTest)

#include "tst_pga_nav_history.moc"
