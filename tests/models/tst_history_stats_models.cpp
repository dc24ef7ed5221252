/*
 * Pins how the match history and player statistics models read JSON, what they write back, and the
 * figures they derive. Most tests parse a short document, write the model out again and compare
 * single values or the whole text, so the reading and the writing are checked together. Others pin
 * which wrong kinds throw a type error and which fall back quietly. The rest cover derived results
 * such as wins, unrecorded replays, role win rates and the date text.
 */
#include "test_registry.h"
#include "model_fixtures.h"

#include "data/models/game_analysis/game_analysis_models.h"
#include "data/models/player_stats/player_stats_models.h"

#include <QFile>
#include <QTest>

namespace {
using model_fixtures::fixture;
using model_fixtures::fails;
} // namespace

class HistoryStatsModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The comparison is on exact text, so it fixes the key order and the number kinds as well as
    // the values: averages are written as 0 but rates as 0.0. The page limit defaults to 20, not
    // to zero.
    void emptyHistoryTakesTheConstants() {
        const auto m = GameAnalysisResponseModel::fromJson(Json::object());
        QCOMPARE(jr::toJsonText(m.toJson()),
                 QByteArray(R"({"matches":[],"pagination":{"has_more":false,"limit":20,"offset":0,"total":0},)"
                            R"("recent_20":{"losses":0,"vexarin_score_trend":[],"win_rate":0.0,"wins":0},)"
                            R"("stats":{"avg_gpm":0,"avg_kda":"0/0/0","avg_xpm":0,"games_with_vexarin":0,)"
                            R"("most_played_hero":{"hero_id":0,"hero_name":"","matches":0},"most_played_role":"",)"
                            R"("overall_score":0.0,"total_games":0,"win_rate":0.0},"steam_id":"","state":"",)"
                            R"("data_status":{"matches_analyzed":0,"matches_failed":0,"matches_pending":0,"total_matches":0}})"));
    }

    // A row never fails on a value's kind: each key takes its lenient reading.
    void historyRowReadings_data() {
        // Text counts as an integer when all of it is one, so "7" gives 7 but "7.0" gives 0. For
        // coached, the word true is taken in any case and "yes" is not. A missing facet is written
        // as null and not left out, and an object where a number belongs reads as 0.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer match id") << QByteArray(R"({"match_id":7981234567})") << "match_id" << "7981234567";
        QTest::newRow("kills text") << QByteArray(R"({"kills":"7"})") << "kills" << "7";
        QTest::newRow("kills real text") << QByteArray(R"({"kills":"7.0"})") << "kills" << "0";
        QTest::newRow("score text") << QByteArray(R"({"vexarin_score":"88.5"})") << "vexarin_score" << "88.5";
        QTest::newRow("coached TRUE") << QByteArray(R"({"coached":"TRUE"})") << "coached" << "true";
        QTest::newRow("coached yes") << QByteArray(R"({"coached":"yes"})") << "coached" << "false";
        QTest::newRow("radiant 1") << QByteArray(R"({"is_radiant":1})") << "is_radiant" << "true";
        QTest::newRow("facet absent") << QByteArray(R"({})") << "facet" << "null";
        QTest::newRow("facet number") << QByteArray(R"({"facet":2})") << "facet" << "2";
        QTest::newRow("hero as object") << QByteArray(R"({"hero_id":{}})") << "hero_id" << "0";
    }
    void historyRowReadings() {
        QFETCH(QByteArray, row);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto m = GameAnalysisResponseModel::fromJson(jr::parseJsonText("{\"matches\":[" + row + "]}"));
        // The value is taken from the written row and turned into text, so one string column can
        // serve numbers, bools and null.
        QCOMPARE(jr::textForm(m.matches().at(0).toJson()[jr::ss(key)]), expected);
    }

    // Trend entries that are null or not numeric become 0.0 instead of being dropped, so the list
    // keeps its length and positions. A "yes" is true for has_more, though the coached key of a
    // row refuses that word. A null limit takes the default of 20.
    void historyPageAndTrend() {
        const auto m = GameAnalysisResponseModel::fromJson(jr::parseJsonText(
            R"({"pagination":{"has_more":"yes","limit":"50"},"recent_20":{"vexarin_score_trend":[1,"2.5",null,"x"]}})"));
        QVERIFY(m.pagination().hasMore());
        QCOMPARE(m.pagination().limit(), qint64(50));
        QCOMPARE(m.recent20().vexarinScoreTrend(), (std::vector<double>{1.0, 2.5, 0.0, 0.0}));
        QCOMPARE(GameAnalysisPaginationModel::fromJson(jr::parseJsonText(R"({"limit":null})")).limit(), qint64(20));
    }

    // Containers of the wrong kind throw, and so do numbers in text keys such as hero_name,
    // avg_kda and steam_id. Counts and rates are lenient: "many" as a count or an object as a win
    // rate is accepted.
    void historyStrictKeys_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::newRow("matches object") << QByteArray(R"({"matches":{}})") << true;
        QTest::newRow("row a number") << QByteArray(R"({"matches":[1]})") << true;
        QTest::newRow("trend text") << QByteArray(R"({"recent_20":{"vexarin_score_trend":"1,2"}})") << true;
        QTest::newRow("data status list") << QByteArray(R"({"data_status":[]})") << true;
        QTest::newRow("pagination text") << QByteArray(R"({"pagination":"1"})") << true;
        QTest::newRow("hero name number") << QByteArray(R"({"stats":{"most_played_hero":{"hero_name":1}}})") << true;
        QTest::newRow("avg kda number") << QByteArray(R"({"stats":{"avg_kda":7}})") << true;
        QTest::newRow("steam id number") << QByteArray(R"({"steam_id":76561198000000001})") << true;
        QTest::newRow("count text") << QByteArray(R"({"data_status":{"total_matches":"many"}})") << false;
        QTest::newRow("win rate object") << QByteArray(R"({"stats":{"win_rate":{}}})") << false;
    }
    void historyStrictKeys() {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        const Json j = jr::parseJsonText(json);
        // The leading colons reach the helper, which the fetched bool of the same name hides here.
        QCOMPARE(::fails([&] { GameAnalysisResponseModel::fromJson(j); }), fails);
    }

    // A win is the word "won" in any case; "win" does not count. An unrecorded replay needs both a
    // failed status, in any case, and the reason in its exact spelling. The reason alone is not
    // enough, as the completed row shows.
    void winAndReplayTests_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<bool>("win");
        QTest::addColumn<bool>("unrecorded");
        QTest::newRow("Won failed unrecorded") << "Won" << "FAILED" << QByteArray("\"replay_never_recorded\"") << true << true;
        QTest::newRow("WON reason other case") << "WON" << "failed" << QByteArray("\"Replay_Never_Recorded\"") << true << false;
        QTest::newRow("win no reason") << "win" << "failed" << QByteArray("null") << false << false;
        QTest::newRow("empty completed") << "" << "completed" << QByteArray("\"replay_never_recorded\"") << false << false;
    }
    void winAndReplayTests() {
        QFETCH(QString, result);
        QFETCH(QString, status);
        QFETCH(QByteArray, reason);
        QFETCH(bool, win);
        QFETCH(bool, unrecorded);
        // The reason goes in without added quotes, so a row can pass null; rows with a text reason
        // bring their own quotes.
        const auto row = GameAnalysisMatchModel::fromJson(jr::parseJsonText(
            "{\"result\":\"" + result.toUtf8() + "\",\"status\":\"" + status.toUtf8() + "\",\"failure_reason\":" + reason + "}"));
        QCOMPARE(row.isWin(), win);
        QCOMPARE(row.isReplayNeverRecorded(), unrecorded);
    }

    // Filtering returns a new list and leaves the page's own matches as they were read.
    void unrecordedMatchesAreLeftOut() {
        const auto page = GameAnalysisResponseModel::fromJson(fixture("game_analysis/history_page.json"));
        const auto shown = excludeUnrecordedMatches(page.matches());
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].matchId(), QStringLiteral("7981234567"));
    }

    // Missing parts stay distinct from empty ones: absent roles are null, and absent raw insights
    // and classification are not written at all. The role list still has five entries, filled with
    // zeros, even when the distribution pointer is null, so a caller can index it without checking
    // for data.
    void emptyProfile() {
        const auto p = PlayerStatsResponseModel::fromJson(Json::object());
        QCOMPARE(p.rankInfo(), qint64(0));
        QVERIFY(p.matchTrends().empty() && p.mostPlayedHeroes().empty());
        QVERIFY(!p.roleDistribution().carry() && !p.roleDistribution().hardSupport());
        QVERIFY(!p.aiInsightsRaw() && !p.statClassification());
        // The percentage is held as JSON, so whether it was an integer or a real number survives;
        // the default is an integer.
        QVERIFY(p.vexarinMetrics().vexarinImprovementPercentage().is_number_integer());
        const Json out = p.toJson();
        QVERIFY(!out.contains("ai_insights_raw") && !out.contains("stat_classification"));
        const auto roles = RoleDistributionModel::rolesWithIcons(&p.roleDistribution());
        QCOMPARE(roles.size(), size_t(5));
        for (const RoleModel& r : roles) QVERIFY(r.winRate() == 0 && r.games() == 0 && r.heroes().empty());
        QCOMPARE(RoleDistributionModel::rolesWithIcons(nullptr)[3].key(), QStringLiteral("soft_support"));
    }

    // Numbers keep their kind where it matters: a gpm of 512 stays an integer and a start time of
    // 1741375330.5 keeps its fraction, while a rank of 7.9 is cut to 7. For hidden, "Yes" is true
    // but "y" is false. The ai_insights object also fills ai_insights_raw when that key is not
    // sent.
    void profileReadings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path"); // JSON pointer into the written form
        QTest::addColumn<QString>("expected");
        QTest::newRow("rank text") << QByteArray(R"({"rank_info":"7"})") << "/rank_info" << "7";
        QTest::newRow("rank real") << QByteArray(R"({"rank_info":7.9})") << "/rank_info" << "7";
        QTest::newRow("hidden Yes") << QByteArray(R"({"vexarin_metrics":{"hidden":"Yes"}})") << "/vexarin_metrics/hidden" << "true";
        QTest::newRow("hidden y") << QByteArray(R"({"vexarin_metrics":{"hidden":"y"}})") << "/vexarin_metrics/hidden" << "false";
        QTest::newRow("improvement real") << QByteArray(R"({"vexarin_metrics":{"vexarin_improvement_percentage":-3.5}})")
                                          << "/vexarin_metrics/vexarin_improvement_percentage" << "-3.5";
        QTest::newRow("strengths null") << QByteArray(R"({"ai_insights":{"carry":{"strengths":null}}})") << "/ai_insights/carry/strengths" << "[]";
        QTest::newRow("trend integer gpm") << QByteArray(R"({"match_trends":[{"gpm":512}]})") << "/match_trends/0/gpm" << "512";
        QTest::newRow("trend real start") << QByteArray(R"({"match_trends":[{"start_time":1741375330.5}]})") << "/match_trends/0/start_time" << "1741375330.5";
        QTest::newRow("trend coached 1") << QByteArray(R"({"match_trends":[{"coached":1}]})") << "/match_trends/0/coached" << "true";
        QTest::newRow("raw insights kept") << QByteArray(R"({"ai_insights":{"performance_summary":"ok"}})") << "/ai_insights_raw/performance_summary" << "ok";
        QTest::newRow("steam id raw") << QByteArray(R"({"player_steam_id":76561198000000001})") << "/player_steam_id" << "76561198000000001";
    }
    void profileReadings() {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const Json out = PlayerStatsResponseModel::fromJson(jr::parseJsonText(json)).toJson();
        const Json& v = out.at(Json::json_pointer(jr::ss(path)));
        // Arrays are compared by their JSON dump and other values by their text form, which is why
        // the empty strengths list is expected as "[]".
        QCOMPARE(v.is_array() ? jr::qs(v.dump()) : jr::textForm(v), expected);
    }

    // Wrong containers, and numbers inside lists of texts, throw. A role whose value is a number
    // does not, and neither does a games count sent as an object.
    void profileStrictKeys_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::newRow("roles text") << QByteArray(R"({"most_played_heroes":[{"roles":"carry"}]})") << true;
        QTest::newRow("roles with number") << QByteArray(R"({"most_played_heroes":[{"roles":["carry",1]}]})") << true;
        QTest::newRow("distribution list") << QByteArray(R"({"role_distribution":[]})") << true;
        QTest::newRow("heroes element number") << QByteArray(R"({"role_distribution":{"carry":{"heroes":[1]}}})") << true;
        QTest::newRow("insights raw text") << QByteArray(R"({"ai_insights_raw":"x"})") << true;
        QTest::newRow("radiant list") << QByteArray(R"({"faction_winrates":{"radiant":[]}})") << true;
        QTest::newRow("kda number") << QByteArray(R"({"most_played_heroes":[{"kda":3}]})") << true;
        QTest::newRow("role value a number") << QByteArray(R"({"role_distribution":{"Hard Support":5}})") << false;
        QTest::newRow("games as object") << QByteArray(R"({"faction_winrates":{"dire":{"games":{}}}})") << false;
    }
    void profileStrictKeys() {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        const Json j = jr::parseJsonText(json);
        QCOMPARE(::fails([&] { PlayerStatsResponseModel::fromJson(j); }), fails);
    }

    // Case and spaces in role names are evened out, so "Hard Support" and "hard_support" name the
    // same role. The 7 is no object and leaves that role empty. "MID" and "mid" meet in one role,
    // where the later value replaces the earlier one and the games are not added up: 4, not 5.
    void roleKeysAreNormalised() {
        const auto d = RoleDistributionModel::fromJson(jr::parseJsonText(
            R"({"Carry":{"games":3},"soft_support":{"games":2},"Hard Support":7,"MID":{"games":1},"mid":{"games":4}})"));
        QCOMPARE(d.carry()->games(), qint64(3));
        QCOMPARE(d.softSupport()->games(), qint64(2));
        QCOMPARE(d.mid()->games(), qint64(4)); // the later of two equal keys wins
        QVERIFY(!d.hardSupport() && !d.offlane());
        // The first 22 characters reach just into the second key of the role, enough to pin the
        // display name, the games count and the key order.
        QCOMPARE(jr::toJsonText(d.toJson()).left(22), QByteArray(R"({"Carry":{"games":3,"h)"));
        QVERIFY(d.toJson().contains("Soft Support"));
        QVERIFY(!d.carry()->toJson().contains("win_rate"));
    }

    // The rate is the sum of games times win rate over the sum of games, rounded to a whole
    // number. For "1:100,2:50" that is (100 + 100) / 3 = 66.67, so 67; an exact 50.5 becomes 51.
    // With no heroes the result is 0 and nothing is divided by zero.
    void gridWinRateWeighsTheHeroesByTheirGames_data() {
        QTest::addColumn<QByteArray>("rates");
        QTest::addColumn<qint64>("winRate");
        QTest::newRow("equal games") << QByteArray("1:50.0,1:51.0,1:52.5") << qint64(51);
        QTest::newRow("weighted") << QByteArray("1:100,2:50") << qint64(67);
        QTest::newRow("half rounds up") << QByteArray("2:50.5") << qint64(51);
        QTest::newRow("no heroes") << QByteArray("") << qint64(0);
    }
    void gridWinRateWeighsTheHeroesByTheirGames() {
        QFETCH(QByteArray, rates);
        QFETCH(qint64, winRate);
        QByteArray heroes;
        // Splitting an empty text still gives one empty piece, which has to be skipped or the "no
        // heroes" row would build a broken hero.
        for (const QByteArray& r : rates.split(','))
            if (!r.isEmpty()) heroes += (heroes.isEmpty() ? "" : ",") + QByteArray("{\"games_played\":") + r.split(':').at(0) + QByteArray(",\"win_rate\":") + r.split(':').at(1) + "}";
        // The role's own win_rate of 99 is a decoy that must not show up in the result, while its
        // games count of 9 is taken as it stands.
        const auto d = RoleDistributionModel::fromJson(jr::parseJsonText("{\"offlane\":{\"games\":9,\"win_rate\":99,\"heroes\":[" + heroes + "]}}"));
        // The entry is copied out because the returned list is a temporary that ends with this
        // statement.
        const RoleModel offlane = RoleDistributionModel::rolesWithIcons(&d)[1];
        QCOMPARE(offlane.key(), QStringLiteral("offlane"));
        QCOMPARE(offlane.iconAsset(), QStringLiteral("assets/icons/offlane-white.svg"));
        QCOMPARE(offlane.winRate(), winRate);
        QCOMPARE(offlane.games(), qint64(9));
    }

    // The copy gets the three new trend rows while the source keeps its two. With the trends
    // removed from both written forms, all the rest must match, and a call without arguments must
    // reproduce the source exactly.
    void copyWithSwapsOnlyTheTrend() {
        const auto p = PlayerStatsResponseModel::fromJson(fixture("player_stats/player_stats.json"));
        const auto longer = PlayerStatsResponseModel::fromJson(jr::parseJsonText(
            R"({"match_trends":[{"match_id":"1"},{"match_id":"2"},{"match_id":"3"}]})")).matchTrends();
        const auto swapped = p.copyWith(longer);
        QCOMPARE(swapped.matchTrends().size(), size_t(3));
        QCOMPARE(p.matchTrends().size(), size_t(2));
        Json a = swapped.toJson(), b = p.toJson();
        a.erase("match_trends");
        b.erase("match_trends");
        QCOMPARE(jr::toJsonText(a), jr::toJsonText(b));
        QCOMPARE(jr::toJsonText(p.copyWith().toJson()), jr::toJsonText(p.toJson()));
    }

    // The expected day is worked out in the machine's own time zone. The moment is 19:22:10 UTC on
    // 7 March, so zones five or more hours ahead already show the 8th. The year is 2025 in every
    // zone, which is why it can be written out.
    void lastMatchDateIsALocalShortDate() {
        const auto o = OverviewSummaryModel::fromJson(jr::parseJsonText(R"({"last_match_date":1741375330})"));
        const QDate local = QDateTime::fromSecsSinceEpoch(1741375330).toLocalTime().date();
        QCOMPARE(o.lastMatchDateText(), QString::number(local.day()) + QLatin1Char(' ') + QLocale().monthName(local.month(), QLocale::ShortFormat) + QStringLiteral(" 2025"));
    }
};

VEXARIN_TEST(HistoryStatsModelsTest)
#include "tst_history_stats_models.moc"
