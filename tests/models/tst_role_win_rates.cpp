// A role's win rate on the goal-setting tiles: its heroes' wins over their games, the figure the
// profile's role cards show for the same distribution.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/json/model_support.h"
#include "data/models/player_stats/player_stats_models.h"
#include "data/models/role_insights/role_insights_payload.h"

#include <QTest>

#include <cmath>

namespace {
// "games:rate,games:rate" -> the heroes list of a role.
QByteArray heroesJson(const QByteArray& gamesAndRates) {
    QByteArray out;
    int id = 1;
    for (const QByteArray& pair : gamesAndRates.split(',')) {
        if (pair.isEmpty()) continue;
        const QList<QByteArray> parts = pair.split(':');
        out += (out.isEmpty() ? "" : ",") + QByteArray("{\"hero_id\":") + QByteArray::number(id++) + ",\"games_played\":" + parts.at(0)
               + ",\"win_rate\":" + parts.at(1) + "}";
    }
    return "[" + out + "]";
}
}  // namespace

class RoleWinRatesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tileWinRateWeighsEachHeroByItsGames_data() {
        QTest::addColumn<qint64>("games");
        QTest::addColumn<QByteArray>("heroes");
        QTest::addColumn<qint64>("winRate");
        // 1 of 1 and 1 of 2: 2 wins in 3 games, never the 75 % of the plain mean.
        QTest::newRow("three games") << qint64(3) << QByteArray("1:100,2:50") << qint64(67);
        // 4 wins in 8 games, where the plain mean of 100, 50 and 25 would say 58.
        QTest::newRow("eight games") << qint64(8) << QByteArray("2:100,2:50,4:25") << qint64(50);
        QTest::newRow("one hero") << qint64(5) << QByteArray("5:60") << qint64(60);
        QTest::newRow("half rounds away from zero") << qint64(4) << QByteArray("2:51,2:50") << qint64(51);
        QTest::newRow("just under a half rounds down") << qint64(4) << QByteArray("1:51,3:50") << qint64(50);
        // A hero without games carries no weight; with no games at all there is no rate.
        QTest::newRow("hero without games") << qint64(4) << QByteArray("4:25,0:100") << qint64(25);
        QTest::newRow("no hero games") << qint64(2) << QByteArray("0:100,0:0") << qint64(0);
        QTest::newRow("no heroes") << qint64(0) << QByteArray("") << qint64(0);
    }
    void tileWinRateWeighsEachHeroByItsGames() {
        QFETCH(qint64, games);
        QFETCH(QByteArray, heroes);
        QFETCH(qint64, winRate);
        // The role's own "win_rate" is left out, so the profile too works from the heroes.
        const QByteArray role = "{\"games\":" + QByteArray::number(games) + ",\"heroes\":" + heroesJson(heroes) + "}";
        const Json distribution = jr::parseJsonText("{\"soft_support\":" + role + "}");

        const RoleDistributionModel model = RoleDistributionModel::fromJson(distribution);
        const auto tiles = RoleDistributionModel::rolesWithIcons(&model);
        const RoleModel& soft = tiles.at(3);
        QCOMPARE(soft.key(), QStringLiteral("soft_support"));
        QCOMPARE(soft.games(), games);
        QCOMPARE(soft.winRate(), winRate);

        // The profile's role card reads the same distribution: both screens give one figure.
        Json payload = Json::object();
        payload["role_distribution"] = distribution;
        const RoleInsightsData profile = RoleInsightsPayload::parse(payload, Json::object());
        const auto it = profile.summaries.find(RiRole::softSupport);
        QVERIFY(it != profile.summaries.end());
        QCOMPARE(mr::roundHalfAway(it->second.effectiveWinRate()), winRate);
    }
};

VEXARIN_TEST(RoleWinRatesTest)
#include "tst_role_win_rates.moc"
