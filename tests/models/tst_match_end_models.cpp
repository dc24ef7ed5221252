/*
 * Checks the models behind the end of a match and the analysis of a session: reading the body with
 * its aliases and defaults, the display texts, the benchmark, the session analytics and the report
 * of a failed analysis. JSON goes in through fromJson, and results are mostly compared as written
 * text, which also shows whether a number is a real or an integer. Reading is lenient about
 * missing members but throws JsonTypeError for many wrong kinds, and the tables mark where that
 * line runs. Some code prints or reports, so the console and the error handler are captured or
 * replaced around those checks.
 */
#include "test_registry.h"
#include "model_fixtures.h"
#include "core/json/json_read.h"

#include "core/services/error_reporting.h"
#include "core/utils/console_log.h"
#include "data/models/game_session/match_data.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/game_session/session_analytics_model.h"

#include <QFile>
#include <QTest>

namespace {
using model_fixtures::fixture;
// The session data is pasted into the body as it stands, so each row has to supply valid JSON.
Json body(const QByteArray& sessionData) {
    return jr::parseJsonText("{\"match_id\":\"1\",\"session_data\":" + sessionData + "}");
}
} // namespace

class MatchEndModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function and again for each data row, so the console
    // echo is off whichever test is run alone.
    void init() { setConsoleEcho(false); }

    // The number given as match_id is written back as text. Absent members take defaults that
    // aren't all zero: is_radiant is true, hero_facet is 1 and the result is "Loss". The two
    // participation figures are reals and are written as 0.0.
    void emptyDataTakesEveryDefault() {
        const auto m = MatchEndModel::fromJson(jr::parseJsonText(R"({"match_id":7981234567,"session_data":{}})"));
        QCOMPARE(jr::toJsonText(m.toJson()),
                 QByteArray(R"({"match_id":"7981234567","hero_id":0,"is_radiant":true,"hero_facet":1,)"
                            R"("facet_selected":"Unknown","result":"Loss","role":"Unknown","game_time":0,"date":"",)"
                            R"("networth":0,"xpm":0,"last_hit":0,"denies":0,"death_participant":0.0,"sentry_ward":0,)"
                            R"("observer_ward":0,"kill_participant":0.0,"kills":0,"deaths":0,"assists":0})"));
        // Anything but an object under "session_data" reads as an empty one.
        QCOMPARE(jr::toJsonText(MatchEndModel::fromJson(jr::parseJsonText(R"({"session_data":[1,2]})")).toJson()),
                 jr::toJsonText(MatchEndModel::fromJson(Json::object()).toJson()));
    }

    // One written key of the flat form per row.
    void readsFields_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Both members can feed game_time. The duration wins when it has a value, and a null one
        // counts as absent, so 1800 is used two rows below.
        QTest::newRow("duration wins over game time") << QByteArray(R"({"duration_seconds":2400,"game_time":1800})") << "game_time" << "2400";
        QTest::newRow("game time alone") << QByteArray(R"({"game_time":1800})") << "game_time" << "1800";
        QTest::newRow("null duration falls back") << QByteArray(R"({"duration_seconds":null,"game_time":1800})") << "game_time" << "1800";
        QTest::newRow("real truncated") << QByteArray(R"({"kills":7.9})") << "kills" << "7";
        QTest::newRow("kill alias") << QByteArray(R"({"kill":4})") << "kills" << "4";
        QTest::newRow("net_worth alias") << QByteArray(R"({"networth":900})") << "networth" << "900";
        QTest::newRow("lasthit alias") << QByteArray(R"({"lasthit":12})") << "last_hit" << "12";
        QTest::newRow("radiant no") << QByteArray(R"({"is_radiant":"no"})") << "is_radiant" << "false";
        // A text that is neither yes nor no gives no answer, so the default true stays. "no" in
        // the row above is understood and gives false.
        QTest::newRow("radiant maybe") << QByteArray(R"({"is_radiant":"maybe"})") << "is_radiant" << "true";
        // facet_selected is a name for writing, not for reading: a value under it is ignored and
        // the default "Unknown" stays.
        QTest::newRow("facet key is case-exact") << QByteArray(R"({"facet_selected":"Other"})") << "facet_selected" << "Unknown";
        // An integer given for a participation figure becomes a real, so 54 is written as "54.0".
        QTest::newRow("participation stays real") << QByteArray(R"({"kill_participant":54})") << "kill_participant" << "54.0";
        // The result is trimmed and compared without regard to case, so "WON " is a win. An
        // unknown word such as "Victory" counts as a loss.
        QTest::newRow("result won padded") << QByteArray(R"({"result":"WON "})") << "result" << "Win";
        QTest::newRow("result other word") << QByteArray(R"({"result":"Victory"})") << "result" << "Loss";
        // An empty result is treated as absent, so the member "Win" decides. A result with text
        // goes first, as the last row shows: "loss" stands against a Win of true.
        QTest::newRow("empty result, Win true") << QByteArray(R"({"result":"","Win":true})") << "result" << "Win";
        QTest::newRow("Win false text") << QByteArray(R"({"Win":"false"})") << "result" << "Loss";
        QTest::newRow("no result, no Win") << QByteArray(R"({})") << "result" << "Loss";
        QTest::newRow("Win true text") << QByteArray(R"({"Win":"true"})") << "result" << "Win";
        QTest::newRow("Win 1") << QByteArray(R"({"Win":1})") << "result" << "Win";
        QTest::newRow("Win word") << QByteArray(R"({"Win":" won"})") << "result" << "Win";
        QTest::newRow("result beats Win") << QByteArray(R"({"result":"loss","Win":true})") << "result" << "Loss";
    }
    void readsFields() {
        QFETCH(QByteArray, data);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The comparison uses the text form of the written member, so one string column can serve
        // integers, reals, booleans and texts alike.
        QCOMPARE(jr::textForm(MatchEndModel::fromJson(body(data)).toJson()[jr::ss(key)]), expected);
    }

    void wrongKindFailsTheBody_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("duration as text") << QByteArray(R"({"duration_seconds":"2400"})");
        // An alias is no rescue for a bad value: "kills" is present with the wrong kind, so the
        // read throws even though "kill" holds a usable 7.
        QTest::newRow("bad first key, good second") << QByteArray(R"({"kills":"7","kill":7})");
        QTest::newRow("hero as text") << QByteArray(R"({"hero_id":"74"})");
        QTest::newRow("participation as bool") << QByteArray(R"({"death_participant":true})");
    }
    void wrongKindFailsTheBody() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, MatchEndModel::fromJson(body(data)));
    }

    void displayTexts_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("65") << qint64(65) << "01:05";
        QTest::newRow("hour") << qint64(3600) << "60:00";
        // Minutes don't roll over into hours: 3725 seconds are 62 * 60 + 5 and show as 62:05, just
        // as 3600 shows as 60:00.
        QTest::newRow("uncapped") << qint64(3725) << "62:05";
    }
    void displayTexts() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(minutesSecondsText(seconds), text);
    }

    void fixtureReadsAsTheCoachSentIt() {
        const auto m = MatchEndModel::fromJson(fixture("game_session/match_end.json"));
        QCOMPARE(m.gameTime(), qint64(2531));
        QCOMPARE(m.xpm(), qint64(812));
        QVERIFY(!m.isRadiant());
        QCOMPARE(m.killParticipationText(), QStringLiteral("55%"));
        QCOMPARE(m.deathParticipationText(), QStringLiteral("19%"));
        // The time in this text comes from the 2531 seconds checked above: 42 * 60 = 2520, which
        // leaves 11.
        QCOMPARE(m.toString(), QStringLiteral("MatchSession(7981234567: 11/3/9, Win, mid, 42:11)"));
    }

    void benchmarkWritesItsOwnNames() {
        const auto b = BenchmarGCSModel::fromJson(fixture("game_session/benchmark.json"));
        const Json out = b.toJson();
        // The count guards against a member being added or lost unnoticed, as just some of them
        // are compared below.
        QCOMPARE(out.size(), size_t(19));
        QCOMPARE(jr::textForm(out["gold"]), QStringLiteral("19850.0"));
        // The same figure is written under two names, "gold" and "net_worth", so a change to one
        // has to reach the other.
        QCOMPARE(jr::textForm(out["net_worth"]), QStringLiteral("19850.0"));
        QCOMPARE(jr::textForm(out["observer_ward"]), QStringLiteral("0.4"));
        QCOMPARE(jr::textForm(out["xpm"]), QStringLiteral("745.2"));
        QCOMPARE(jr::textForm(out["hero_healing"]), QStringLiteral("0.0"));
        QCOMPARE(b.toString(), QStringLiteral("BenchmarkModel(netWorth: 19850.0, kda: 4.3, xpm: 745.2, gpm: 612.0)"));
        // Without input each member is written as the real 0.0, so no figure is left out and none
        // turns into an integer.
        for (const auto& v : BenchmarGCSModel::fromJson(Json::object()).toJson()) QCOMPARE(jr::textForm(v), QStringLiteral("0.0"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, BenchmarGCSModel::fromJson(jr::parseJsonText(R"({"kda":"2.5"})")));
    }

    void sessionAnalyticsFixture() {
        // The capture has to exist before the read, because fromJson itself prints the two lines
        // checked next.
        ConsoleCapture console;
        const auto s = SessionAnalyticsModel::fromJson(fixture("game_session/session_analytics.json"));
        // The keys are listed in the order of the document, so reordering the fixture's members
        // would change this line.
        QCOMPARE(console.lines(), (QStringList{"[Parsing] SessionAnalyticsModel keys: [task_id, status, result]",
                                               "[Parsing] Has result? true"}));
        const SessionResult& r = s.result();
        QCOMPARE(r.sessionId(), QStringLiteral("sess_20250307_1942"));
        QVERIFY(r.llmSummary().startsWith(QStringLiteral("Strong mid games")));
        // Roles compare as a map of counts, with two games as mid and one as carry.
        QCOMPARE(r.sessionOverview().rolesPlayed(), (CountMap{{"mid", 2}, {"carry", 1}}));
        QCOMPARE(r.benchmarkComparisons().size(), size_t(2));
        QCOMPARE(r.gameAnalysis()[0].matchId(), QStringLiteral("7981234567"));
        QCOMPARE(r.gameAnalysis()[0].stats().netWorth(), qint64(24310));
        QCOMPARE(r.heroUtilization().find("Invoker")->avgPerformance().kda(), 5.3);
    }

    // The kinds aren't treated alike. Wrong kinds for comparisons, games, role counts or the
    // result itself throw, while a list under "hero_utilization" or a number under "llm_summary"
    // is tolerated. Once the utilization is an object, though, its values have to be objects as
    // well.
    void sessionAnalyticsKinds_data() {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("fails");
        QTest::newRow("comparisons as object") << QByteArray(R"({"benchmark_comparisons":{}})") << true;
        QTest::newRow("game element a number") << QByteArray(R"({"game_analysis":[3]})") << true;
        QTest::newRow("null role count") << QByteArray(R"({"session_overview":{"roles_played":{"carry":null}}})") << true;
        QTest::newRow("roles as list") << QByteArray(R"({"session_overview":{"roles_played":[]}})") << true;
        QTest::newRow("utilization value a number") << QByteArray(R"({"hero_utilization":{"Invoker":3}})") << true;
        QTest::newRow("utilization as list") << QByteArray(R"({"hero_utilization":[1]})") << false;
        QTest::newRow("summary as number") << QByteArray(R"({"llm_summary":5})") << false;
        QTest::newRow("result as text") << QByteArray(R"("done")") << true;
    }
    void sessionAnalyticsKinds() {
        QFETCH(QByteArray, result);
        QFETCH(bool, fails);
        // Takes up the lines that reading prints, so they don't clutter the test output.
        ConsoleCapture quiet;
        const Json j = jr::parseJsonText("{\"task_id\":\"t\",\"result\":" + result + "}");
        bool threw = false;
        // Just JsonTypeError sets the flag. A different exception isn't mistaken for the expected
        // refusal and fails the row.
        try { SessionAnalyticsModel::fromJson(j); } catch (const JsonTypeError&) { threw = true; }
        QCOMPARE(threw, fails);
    }

    void analysisFailureIsAMaskedWarning() {
        QList<ErrorReport> reports;
        // The handler is shared by the whole program and captures the local list by reference, so
        // the previous one is kept to be put back.
        const auto previous = setErrorReportHandler([&](const ErrorReport& r) { reports.append(r); });
        reportBackendAnalysisFailure(Json("replay 7981234567 for 76561198000000001 not found"));
        reportBackendAnalysisFailure(Json());
        // Restored before the checks, because a failed check returns at once. The handler would
        // then stay installed with a reference to a list that no longer exists.
        setErrorReportHandler(previous);
        QCOMPARE(reports.size(), 2);
        QVERIFY(reports[0].warning);
        QCOMPARE(reports[0].error, QStringLiteral("Backend analysis task failed"));
        // Both long numbers are masked, the match id and the account id, while the words around
        // them stay readable.
        QCOMPARE(reports[0].extras.value("backend_error").toString(), QStringLiteral("replay <id> for <id> not found"));
        // A null error text still produces a report, with "-" in place of the missing detail.
        QCOMPARE(reports[1].extras.value("backend_error").toString(), QStringLiteral("-"));
    }

    // ISO dates, with or without a time, are turned into day/month/year. A text that isn't such a
    // date is shown as it came.
    void matchCardDate_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shown");
        QTest::newRow("iso") << "2025-03-07T19:42:10Z" << "07/03/2025";
        QTest::newRow("plain date") << "2025-03-07" << "07/03/2025";
        QTest::newRow("already shown") << "07/03/2025" << "07/03/2025";
        QTest::newRow("not a date") << "yesterday" << "yesterday";
        // The pattern fits but February has no 30th day, so the text stays unchanged and isn't
        // moved on to a day in March.
        QTest::newRow("impossible day") << "2025-02-30" << "2025-02-30";
    }
    void matchCardDate() {
        QFETCH(QString, date);
        QFETCH(QString, shown);
        QCOMPARE(MatchData::displayDate(date), shown);
    }

    void matchCardLoss_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("isLoss");
        // The check trims and ignores case, so " LOSS " counts as a loss without the text being
        // tidied first.
        QTest::newRow("padded upper") << " LOSS " << true;
        QTest::newRow("win") << "Win" << false;
    }
    void matchCardLoss() {
        QFETCH(QString, result);
        QFETCH(bool, isLoss);
        const MatchData card(QStringLiteral("1"), "Invoker", "", "mid", "Unknown", "07/03/2025", "42:11", {}, std::nullopt, result);
        QCOMPARE(card.isLoss(), isLoss);
    }
};

VEXARIN_TEST(MatchEndModelsTest)
#include "tst_match_end_models.moc"
