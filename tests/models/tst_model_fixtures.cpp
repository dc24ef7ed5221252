/*
 * Sends stored fixtures through the fromJson and toJson methods of six model types and checks that
 * nothing is lost on the way. A table pairs each fixture with a function that reads and writes one
 * type, so a single test body serves them all. Two further tests go through toJsonString, one with
 * fixture data and accessor checks, the other with real numbers that JSON cannot hold as numbers.
 */
#include "test_registry.h"
#include "model_fixtures.h"

#include "core/services/coach/coach_manifest.h"
#include "data/models/game_analysis/game_analysis_models.h"
#include "data/models/goal_setting/goal_setting_models.h"
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "data/models/player_stats/player_stats_models.h"

#include <QFile>
#include <QTest>

#include <functional>

namespace {
using model_fixtures::fixture;
using Writer = std::function<Json(const Json&)>; // fromJson then toJson
// Hides the model type behind one function signature, so that rows for different models fit the
// same table column.
template <class M>
Writer through() { return [](const Json& j) { return M::fromJson(j).toJson(); }; }
} // namespace
// Qt Test keeps the table cells by meta type, so the function type is declared to Qt before it
// serves as a column.
Q_DECLARE_METATYPE(Writer)

// The cached and stored forms: each fixture is written in the form the model writes, so reading it
// and writing it again must give the very same text (every field kept, keys in their order), and
// reading that text again must give it once more.
class ModelFixturesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenFormsRoundTrip_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Writer>("write");
        QTest::newRow("history page") << "game_analysis/history_page.json" << through<GameAnalysisResponseModel>();
        QTest::newRow("player stats") << "player_stats/player_stats.json" << through<PlayerStatsResponseModel>();
        QTest::newRow("areas to focus") << "goal_setting/areas_to_focus.json" << through<AreasToFocusResponse>();
        QTest::newRow("meta") << "goal_setting/meta_data.json" << through<MetaDataModel>();
        QTest::newRow("hotkeys") << "hotkey/hotkey_bindings.json" << through<HotkeyBindingModel>();
        QTest::newRow("coach manifest") << "coach_manifest/manifest.json" << through<CoachManifest>();
    }
    void writtenFormsRoundTrip() {
        QFETCH(QString, file);
        QFETCH(Writer, write);
        const Json source = fixture(file);
        const QByteArray once = jr::toJsonText(write(source));
        // The fixture is parsed and written again for the comparison, so its own spacing does not
        // count, only values and key order.
        QCOMPARE(once, jr::toJsonText(source));
        QCOMPARE(jr::toJsonText(write(jr::parseJsonObject(once))), once);
    }

    void cacheTextsReadBackEqual() {
        const auto history = GameAnalysisResponseModel::fromJson(fixture("game_analysis/history_page.json"));
        const auto again = GameAnalysisResponseModel::fromJson(jr::parseJsonObject(history.toJsonString()));
        // A wrong size ends the test here, before the indexes below are used.
        QCOMPARE(again.matches().size(), size_t(2));
        QVERIFY(again.matches()[0].isRadiant() && again.matches()[0].coached());
        QVERIFY(!again.matches()[1].facet().has_value());
        QCOMPARE(again.matches()[1].failureReason(), std::optional<QString>(QStringLiteral("replay_never_recorded")));
        QCOMPARE(again.totalMatches(), qint64(57));

        const auto stats = PlayerStatsResponseModel::fromJson(fixture("player_stats/player_stats.json"));
        const auto back = PlayerStatsResponseModel::fromJson(jr::parseJsonObject(stats.toJsonString()));
        QCOMPARE(back.mostPlayedHeroes()[0].roles(), (QStringList{"Carry", "Escape", "Nuker"}));
        // The kind of number is checked too, because a real that came back as an integer would
        // change the cached text.
        QVERIFY(back.matchTrends()[1].startTime().is_number_float());
        QVERIFY(back.matchTrends()[1].vexarinScore().is_null());
        QVERIFY(!back.roleDistribution().softSupport()->winRate().has_value());
        QCOMPARE(jr::toJsonText(back.toJson()), jr::toJsonText(stats.toJson()));
    }

    void nonFiniteRealIsCachedAsItsKind() {
        const auto m = GameAnalysisResponseModel::fromJson(jr::parseJsonText(R"({"recent_20":{"vexarin_score_trend":["NaN", "-Infinity"]}})"));
        // NaN is not equal to itself, so it is asked for by isnan.
        QVERIFY(std::isnan(m.recent20().vexarinScoreTrend()[0]));
        const auto back = GameAnalysisResponseModel::fromJson(jr::parseJsonObject(m.toJsonString()));
        QVERIFY(std::isnan(back.recent20().vexarinScoreTrend()[0]));
        QCOMPARE(back.recent20().vexarinScoreTrend()[1], -std::numeric_limits<double>::infinity());
    }
};

VEXARIN_TEST(ModelFixturesTest)
#include "tst_model_fixtures.moc"
