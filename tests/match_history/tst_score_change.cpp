// The score change beside the player's average: its direction follows the figure as it is shown
// (one decimal), so a change that reads 0.0 % carries no arrow and no colour of gain or loss.
#include "match_history_env.h"
#include "test_registry.h"

#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/performance/game_review_header.h"
#include "presentation/widgets/performance/overall_score_card.h"

#include <QTest>

namespace {
// Polls the condition through settle with a limit of 10000, for views that change some time after
// their data is served.
bool eventuallyScoreChange(const std::function<bool()>& done) { return settle(done, 10000); }

// Starts from the full statistics fixture and swaps in one percentage. It takes raw JSON, so a row
// can send a number or a text, and it sets hidden to false so the fixture's own flag cannot decide
// the result.
PlayerStatsResponseModel statsWith(const Json& improvement) {
    Json j = Json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json")));
    j["vexarin_metrics"]["vexarin_improvement_percentage"] = improvement;
    j["vexarin_metrics"]["hidden"] = false;
    return PlayerStatsResponseModel::fromJson(j);
}
}  // namespace

// Checks the rule twice: first on the computed badge, then on the score card of a history page
// built from served data.
class ScoreChangeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // The size is rounded to one decimal before a direction is chosen, and the text carries no
    // sign. So -0.049 reads 0.0% with no direction, while -0.05 rounds away from zero to 0.1% and
    // points down.
    void theDirectionFollowsTheShownFigure_data() {
        QTest::addColumn<QString>("improvement");  // as the statistics send it (JSON)
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("direction");
        const int none = int(ScoreBadgeDirection::none), up = int(ScoreBadgeDirection::up), down = int(ScoreBadgeDirection::down);
        QTest::newRow("+0.04 reads 0.0") << "0.04" << "0.0%" << none;
        QTest::newRow("-0.04 reads 0.0") << "-0.04" << "0.0%" << none;
        QTest::newRow("-0.049 reads 0.0") << "-0.049" << "0.0%" << none;
        QTest::newRow("+0.05 reads 0.1") << "0.05" << "0.1%" << up;
        QTest::newRow("-0.05 reads 0.1") << "-0.05" << "0.1%" << down;
        QTest::newRow("0.8") << "0.8" << "0.8%" << up;
        QTest::newRow("-0.8") << "-0.8" << "0.8%" << down;
        QTest::newRow("-3.26") << "-3.26" << "3.3%" << down;
        QTest::newRow("12") << "12" << "12.0%" << up;
        // The inner quotes make this a JSON string once parsed, so a percentage sent as text must
        // read like the number.
        QTest::newRow("-0.04 as text") << "\"-0.04\"" << "0.0%" << none;
        // A plain zero reads 0% without a decimal, unlike the integer 12, which reads 12.0%.
        QTest::newRow("0") << "0" << "0%" << none;
    }
    void theDirectionFollowsTheShownFigure() {
        QFETCH(QString, improvement);
        QFETCH(QString, text);
        QFETCH(int, direction);
        const PlayerStatsResponseModel stats = statsWith(Json::parse(improvement.toStdString()));
        const ScoreImprovementBadge b = scoreImprovementBadge(&stats);
        QCOMPARE(b.text, text);
        QCOMPARE(int(b.direction), direction);
        // The optional is empty exactly when there is no direction, so "no change" cannot be
        // mistaken for a loss.
        QCOMPARE(b.deltaUp().has_value(), direction != int(ScoreBadgeDirection::none));
    }

    // On the history page the score card shows the change tag only when the figure has a direction.
    void theHistoryHeaderShowsATagOnlyForAChange_data() {
        QTest::addColumn<double>("improvement");
        QTest::addColumn<bool>("tag");
        QTest::newRow("-0.04") << -0.04 << false;
        QTest::newRow("+0.04") << 0.04 << false;
        QTest::newRow("-0.8") << -0.8 << true;
        QTest::newRow("0.8") << 0.8 << true;
    }
    // Statistics are loaded first and the history is served next, before the window is built, so
    // the header has both when the body appears.
    void theHistoryHeaderShowsATagOnlyForAChange() {
        QFETCH(double, improvement);
        QFETCH(bool, tag);
        MatchHistoryWorld w;
        Json body = Json::parse(fixtureText(QStringLiteral("player_stats/player_stats.json")));
        body["vexarin_metrics"]["vexarin_improvement_percentage"] = improvement;
        body["vexarin_metrics"]["hidden"] = false;
        w.env.backend.reply("GET", playerPath(""), FakeBackend::json(200, body.dump()));
        runTask(w.performance.loadPlayerStats(kSteam));
        QVERIFY(w.performance.stats());
        w.serveHistory(historyBody(numberedRows(3)));
        TabWindow t(w.deps());
        // The review section is looked up after the body view is reached, since the lookup result
        // is dereferenced at once.
        QVERIFY(eventuallyScoreChange([&] { return t.screen->view() == GameAnalysisScreen::View::body; }));
        auto* header = t.screen->section(QStringLiteral("review_summary"))->findChild<GameReviewHeader*>();
        QVERIFY(header && header->scoreCard());
        // Presence is tested through the child search, which gives null when the card holds no
        // tag.
        QCOMPARE(header->scoreCard()->findChild<ScoreDeltaTag*>() != nullptr, tag);
    }
};
VEXARIN_TEST(ScoreChangeTest)

#include "tst_score_change.moc"
