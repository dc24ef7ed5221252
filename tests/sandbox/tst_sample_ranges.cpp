/*
 * Checks the sandbox's sample documents by parsing them with the app's model readers and holding
 * the parsed numbers, spellings and cross-references to fixed rules. SampleRangeCheck takes the
 * sample data, and run() passes each reply of each answer to check(), which picks the rules by
 * request path and gathers faults as text. History rows and finished analyses are set aside on the
 * way and compared only when all replies have been read. The counters on the check mean something
 * only after run(). The Qt test class expects no faults from the shipped sample, then alters one
 * value in a temporary copy and expects the matching fault.
 */
#include "test_registry.h"

#include "sandbox_sample_data.h"

#include "data/datasources/static_data/static_data_client.h"
#include "data/models/callouts/callout_rules.h"
#include "data/models/game_analysis/game_analysis_models.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/game_session/session_analytics_model.h"
#include "data/models/goal_setting/goal_setting_models.h"
#include "data/models/lessons/lesson_review_model.h"
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "data/models/player_stats/player_stats_models.h"
#include "data/models/role_insights/role_insights_memo.h"
#include "data/models/static_data/shared_data_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {
// The sample player's documents, each read by the app's own model readers, and every value the
// screens grade or compare checked against the scale it is shown on. Returns one line per fault.
class SampleRangeCheck {
public:
    explicit SampleRangeCheck(const SandboxSampleData& d) : m_d(d) {}

    // Collects faults instead of stopping at the first. Faults and the two role counters are added
    // to and never reset, so use a new object for each run.
    QStringList run() {
        const std::string player = "/stats-api-dev/player/" + m_d.steamId().toStdString();
        std::map<QString, GameAnalysisMatchModel> rows;
        // Both answer sets are read, the one before the played match and the one after it. A match
        // that appears in both is stored under the same id, so the later reading replaces the
        // earlier one.
        for (const bool afterPlay : {false, true})
            for (const SampleAnswer& a : afterPlay ? m_d.answersAfterPlay() : m_d.answers())
                for (const auto& [status, body] : a.replies) {
                    const QString where = QString::fromStdString(a.method + " " + a.path);
                    // The try sits inside the reply loop, so a document that a reader rejects
                    // becomes one fault and the remaining replies are still checked.
                    try {
                        check(a.path, player, where, body, rows);
                    } catch (const std::exception& e) {
                        fault(where, QStringLiteral("the app's reader refuses it: ") + QString::fromUtf8(e.what()));
                    }
                }
        // Every finished history row has its analysis, and the two agree.
        for (const auto& [id, row] : rows) {
            if (row.status() != QLatin1String("completed")) continue;
            // The lookup has to wait until the loop above is done, because a history reply may be
            // read before the analyses it refers to. Without an analysis there is nothing to
            // compare, so the row is reported once and skipped.
            const auto it = m_analyses.find(id);
            if (it == m_analyses.end()) {
                fault(id, QStringLiteral("a finished history row without its analysis"));
                continue;
            }
            const HeroSpecificInfo& hero = it->second.heroSpecificInfo();
            if (hero.heroId() != row.heroId()) fault(id, QStringLiteral("hero differs between history and analysis"));
            if (hero.startTime() != row.startTime()) fault(id, QStringLiteral("start time differs between history and analysis"));
            // Scores are doubles from two documents, so they are compared with a tiny tolerance
            // rather than for equality.
            if (std::abs(hero.vexarinScore() - row.vexarinScore()) > 1e-9) fault(id, QStringLiteral("score differs between history and analysis"));
            if (hero.result() != row.result()) fault(id, QStringLiteral("result differs between history and analysis"));
            if ((hero.playerTeam() == QLatin1String("Radiant")) != row.isRadiant()) fault(id, QStringLiteral("side differs between history and analysis"));
            const GeneralMatchInfo& g = it->second.generalMatchInfo();
            // Radiant won exactly when the player's result and side are both true or both false. A
            // loss on Dire gives false == false, which is true, so "radiant_win" must be true; a
            // win on Dire gives true == false, so it must be false.
            if (g.radiantWin() != (row.isWin() == row.isRadiant())) fault(id, QStringLiteral("\"radiant_win\" disagrees with the result and side"));
            const qint64 own = row.isRadiant() ? g.radiantScore() : g.direScore();
            const qint64 other = row.isRadiant() ? g.direScore() : g.radiantScore();
            // The team's kills include the player's own, so they cannot be fewer. The winner must
            // also have strictly more kills than the loser, which makes equal totals a fault
            // whatever the result.
            if (own < row.kills() || (row.isWin() && own <= other) || (!row.isWin() && own >= other))
                fault(id, QStringLiteral("team kills %1 : %2 do not fit the result").arg(own).arg(other));
        }
        return m_faults;
    }

    // Added to for each profile reply, so with a profile in both answer sets one role can count
    // twice.
    int unlockedRoles = 0;
    int lockedByGames = 0;
    // Set, not added to: the last callout rules reply read decides the value.
    int conditionKinds = 0;

private:
    void fault(const QString& where, const QString& what) { m_faults << where + QStringLiteral(": ") + what; }
    void range(const QString& where, const QString& what, double v, double lo, double hi) {
        // Both ends are allowed. The finite test is needed because NaN compares false with
        // everything and would otherwise pass both bounds.
        if (!std::isfinite(v) || v < lo || v > hi) fault(where, QStringLiteral("%1 = %2 is outside %3..%4").arg(what).arg(v).arg(lo).arg(hi));
    }
    // Every number under a key holding one of `parts`, anywhere in a written model.
    void walk(const QString& where, const Json& node, const QString& path, const std::function<void(const QString&, const QString&, double)>& f) {
        // Calls `f` with the dotted path, the key and the value of each number that is a direct
        // member of an object. Array elements are visited under the array's own path, without an
        // index, and bare numbers in an array are skipped because they have no key. Strings,
        // booleans and nulls are passed over.
        if (node.is_object()) {
            for (const auto& [k, v] : node.items()) {
                const QString key = QString::fromStdString(k);
                if (v.is_number()) f(path + QLatin1Char('.') + key, key, v.get<double>());
                else walk(where, v, path + QLatin1Char('.') + key, f);
            }
        } else if (node.is_array()) {
            for (const Json& v : node) walk(where, v, path, f);
        }
    }
    // Applies the 0..1 scale to the keys that hold a fraction, at whatever depth they sit. The
    // benchmark files write participation as 0..100 and so do not go through here.
    void shares(const QString& where, const Json& written, const QString& block) {
        walk(where, written, block, [&](const QString& path, const QString& key, double v) {
            if (key.contains(QLatin1String("participation")) || key == QLatin1String("damage_share")
                || key == QLatin1String("tempo_setting_score"))
                range(where, path, v, 0, 1);
        });
    }

    // Chooses the rules by path; the first branch that fits wins and a path that fits none is
    // accepted unchecked. Reader exceptions are left to run(), which turns them into faults.
    void check(const std::string& path, const std::string& player, const QString& where, const Json& body,
               std::map<QString, GameAnalysisMatchModel>& rows) {
        // A prefix test: rfind with position 0 can only match at the very start of the path.
        const auto starts = [&](const std::string& prefix) { return path.rfind(prefix, 0) == 0; };
        if (path == player + "/history") {
            const GameAnalysisResponseModel h = GameAnalysisResponseModel::fromJson(body);
            for (const GameAnalysisMatchModel& m : h.matches()) {
                const QString id = QStringLiteral("history row ") + m.matchId();
                // Only finished rows have their score checked and are kept for the comparison in
                // run(). Pending and failed rows still need a known result and role, which are
                // checked below for every row.
                if (m.status() == QLatin1String("completed")) {
                    range(id, QStringLiteral("vexarin_score"), m.vexarinScore(), 0, 10);
                    rows[m.matchId()] = m;
                } else if (m.status() != QLatin1String("pending") && m.status() != QLatin1String("failed")) {
                    fault(id, QStringLiteral("status \"%1\"").arg(m.status()));
                }
                if (m.result() != QLatin1String("Won") && m.result() != QLatin1String("Lost")) fault(id, QStringLiteral("result \"%1\"").arg(m.result()));
                if (!QStringList{"carry", "mid", "offlane", "soft_support", "hard_support"}.contains(m.role()))
                    fault(id, QStringLiteral("role \"%1\"").arg(m.role()));
            }
            for (double s : h.recent20().vexarinScoreTrend()) range(where, QStringLiteral("recent_20 score"), s, 0, 10);
            range(where, QStringLiteral("stats.overall_score"), h.stats().overallScore(), 0, 10);
            range(where, QStringLiteral("stats.win_rate"), h.stats().winRate(), 0, 100);
            // The history carries its match count twice, in the statistics and as the analysed
            // total, and the two must be equal.
            if (h.stats().totalGames() != h.matchesAnalyzed())
                fault(where, QStringLiteral("stats.total_games %1 but %2 analysed").arg(h.stats().totalGames()).arg(h.matchesAnalyzed()));
        } else if (starts(player + "/pga/") && path.find("/visualizations/") == std::string::npos) {
            const PGADetailsModel a = PGADetailsModel::fromJson(body);
            // A pending or failed reply has no figures to grade and is not stored. If a match has
            // only such replies while its history row says completed, run() reports the row as
            // lacking its analysis.
            if (a.isPendingOrFailed()) return;
            const HeroSpecificInfo& hero = a.heroSpecificInfo();
            const QString id = QStringLiteral("analysis ") + QString::number(hero.matchId());
            if (QString::number(a.generalMatchInfo().matchId()) != QString::number(hero.matchId())) fault(id, QStringLiteral("two match ids"));
            // Keyed by the id as decimal text, to match the text ids of the history rows. With a
            // pending reply followed by a finished one, only the finished one gets here.
            m_analyses[QString::number(hero.matchId())] = a;
            // The first entry names std::pair so that the list's element type can be deduced; the
            // plain braces after it are then converted to that type.
            for (const auto& [what, v] : {std::pair{"vexarin_score", hero.vexarinScore()}, {"vexarin_score_0_10", hero.vexarinScore0To10()},
                                          {"vexarin_score_10_30", hero.vexarinScore10To30()}, {"vexarin_score_30_plus", hero.vexarinScore30Plus()}})
                range(id, QString::fromLatin1(what), v, 0, 10);
            for (const auto& [what, v] : {std::pair{"damage_output_efficiency_score", hero.damageOutputEfficiencyScore()},
                                          {"objective_score", hero.objectiveScore()}})
                range(id, QString::fromLatin1(what), v, 0, 5);
            for (const auto& [what, v] : {std::pair{"teamfight_participation", hero.teamfightParticipation()},
                                          {"kill_participation", hero.killParticipation()}, {"death_participation", hero.deathParticipation()}})
                range(id, QString::fromLatin1(what), v, 0, 1);
            // Efficiency may go above 1, so its upper bound is 2 and not that of the shares.
            range(id, QStringLiteral("GPM_efficiency"), hero.gpmEfficiency(), 0, 2);
            range(id, QStringLiteral("XPM_efficiency"), hero.xpmEfficiency(), 0, 2);
            if (hero.playerTeam() != QLatin1String("Radiant") && hero.playerTeam() != QLatin1String("Dire"))
                fault(id, QStringLiteral("player_team \"%1\"").arg(hero.playerTeam()));
            if (hero.result() != QLatin1String("Won") && hero.result() != QLatin1String("Lost")) fault(id, QStringLiteral("result \"%1\"").arg(hero.result()));
            // All three at zero is taken as figures that are missing; any single one may be zero.
            if (hero.playerKills() + hero.playerDeaths() + hero.playerAssists() == 0) fault(id, QStringLiteral("no kills, deaths or assists"));
            for (const auto& phase : {a.aiPhaseAnalysis().phase1(), a.aiPhaseAnalysis().phase2(), a.aiPhaseAnalysis().phase3()})
                if (phase) range(id, QStringLiteral("ai phase score"), phase->score(), 0, 10);
            // The role figures: scores 0..5, combat 0..100, shares 0..1.
            walk(id, a.roleWiseMetrics().toJson(), QStringLiteral("role_wise_metrics"), [&](const QString& p, const QString& key, double v) {
                // Numbers under a metadata path are not scores and keep no scale here.
                if (p.contains(QLatin1String("metadata"))) return;
                // "combat_score" also ends in "_score", so it must be tested first or it would be
                // held to 0..5. "tempo_setting_score" is left out because shares() holds it to
                // 0..1.
                if (key == QLatin1String("combat_score")) range(id, p, v, 0, 100);
                else if (key.endsWith(QLatin1String("_score")) && key != QLatin1String("tempo_setting_score")) range(id, p, v, 0, 5);
            });
            shares(id, a.roleWiseMetrics().toJson(), QStringLiteral("role_wise_metrics"));
            shares(id, a.phaseWiseStats().toJson(), QStringLiteral("phase_wise_stats"));
            shares(id, a.universalMetrics().toJson(), QStringLiteral("universal_metrics"));
            shares(id, a.sessionScreen().toJson(), QStringLiteral("session_screen"));
            // Held in a named variable so that the JSON lives as long as the loop over its
            // entries.
            const Json general = a.generalMatchInfo().toJson();
            for (const auto& [key, side] : jr::at(general, "team_wise_score").items())
                if (key != "Radiant" && key != "Dire") fault(id, QStringLiteral("team_wise_score key \"%1\"").arg(QString::fromStdString(key)));
        } else if (starts(player + "/pga/")) {
            // Only visualization paths get this far, since the branch above takes the other
            // analysis paths. Both an empty result and an incomplete lesson are faults.
            const std::optional<LessonReviewModel> lesson = LessonReviewModel::fromJson(body);
            if (!lesson || !lesson->isComplete()) fault(where, QStringLiteral("not a finished lesson"));
        } else if (path == player) {
            const PlayerStatsResponseModel s = PlayerStatsResponseModel::fromJson(body);
            range(where, QStringLiteral("avg_vexarin_score"), s.vexarinMetrics().avgVexarinScore(), 0, 10);
            range(where, QStringLiteral("last_vexarin_score"), s.vexarinMetrics().lastVexarinScore(), 0, 10);
            range(where, QStringLiteral("win_rate_percentage"), s.overviewSummary().winRatePercentage(), 0, 100);
            // The score is raw JSON and may be something other than a number; such a trend entry
            // is skipped, not reported.
            for (const MatchTrendModel& t : s.matchTrends())
                if (t.vexarinScore().is_number()) range(where, QStringLiteral("match trend score"), t.vexarinScore().get<double>(), 0, 10);
            for (const MostPlayedHeroModel& h : s.mostPlayedHeroes()) {
                range(where, QStringLiteral("most played win_rate"), h.winRate(), 0, 100);
                range(where, QStringLiteral("most played avg score"), h.avgVexarinScore(), 0, 10);
            }
            Json distribution, insights;
            const RoleInsightsInputs in = roleInsightsInputsOf(&s, s.rankName(), distribution, insights);
            const auto data = RoleInsightsMemo::build(in);
            // Ends the check of this reply, so neither the role counters nor the games total below
            // are touched.
            if (!data) return fault(where, QStringLiteral("no role insights"));
            for (RiRole role : kRiRoles) {
                // A locked role counts as locked by games only if it has a sheet and fewer games
                // than the minimum. One that is locked without a sheet is in neither counter.
                if (!data->isLocked(role)) ++unlockedRoles;
                else if (data->sheetFor(role) && data->gamesFor(role) < data->minGames) ++lockedByGames;
            }
            // Each analysed match belongs to one role, so the games of all role summaries must add
            // up to the profile's total.
            qint64 games = 0;
            for (const auto& [role, summary] : data->summaries) games += summary.games;
            if (games != s.overviewSummary().totalMatchesAnalyzed())
                fault(where, QStringLiteral("role games add up to %1, not %2").arg(games).arg(s.overviewSummary().totalMatchesAnalyzed()));
        } else if (path == player + "/minigoals") {
            // Parsing is the whole check here, as it is for the other branches that drop the
            // result: a reader that throws makes the fault.
            MiniGoalsDocument::fromJson(body);
        } else if (path == "/goal-setting") {
            AreasToFocusResponse::fromJson(body);
        } else if (path == "/callouts/rules") {
            const CalloutRulesState rules = CalloutRulesState::fromJson(body);
            std::set<QString> kinds;
            for (const ConditionalPrompt& p : rules.conditionalPrompts)
                for (const RuleCondition& c : p.trigger.conditions) {
                    // A fact of three dotted parts starting with "item" names an item in the
                    // middle part, which is looked up in the item catalog. Any other fact is
                    // looked up by its full name.
                    const QStringList parts = c.fact.split(QLatin1Char('.'));
                    if (parts.size() == 3 && parts[0] == QLatin1String("item")) {
                        const bool known = std::any_of(rules.factCatalog.items.begin(), rules.factCatalog.items.end(),
                                                       [&](const CatalogItem& i) { return i.key == parts[1]; });
                        if (!known) fault(where, QStringLiteral("item \"%1\" is not in the catalog").arg(parts[1]));
                        // Items add at most two kinds, bool and number, however many conditions
                        // use them. Facts add one kind for each catalog type in use, so three fact
                        // types and both item kinds make 5.
                        kinds.insert(QStringLiteral("item ") + (c.isBool() ? QStringLiteral("bool") : QStringLiteral("number")));
                        continue;
                    }
                    const auto fact = std::find_if(rules.factCatalog.facts.begin(), rules.factCatalog.facts.end(),
                                                   [&](const CatalogFact& f) { return f.key == c.fact; });
                    if (fact == rules.factCatalog.facts.end()) fault(where, QStringLiteral("fact \"%1\" is not in the catalog").arg(c.fact));
                    else kinds.insert(QStringLiteral("fact ") + fact->type);
                }
            conditionKinds = int(kinds.size());
        } else if (path == "/stats-api-dev/v1/benchmark") {
            BenchmarGCSModel::fromJson(body);
        } else if (starts("/session-summary/")) {
            SessionAnalyticsModel::fromJson(body);
        } else if (starts("/shared-data/v1/similar/")) {
            SimilarHeroesFile::fromJson(body);
        } else if (starts("/shared-data/v1/meta/")) {
            MetaDataModel::fromJson(body);
        } else if (starts("/shared-data/v1/benchmarks/") || starts("/benchmarks/hero_specific/")) {
            // The public files hold their lengths under "by_duration", the shared data under "buckets".
            const char* lengths = starts("/shared-data/v1/benchmarks/") ? "buckets" : "by_duration";
            if (!jr::at(body, lengths).is_object()) fault(where, QStringLiteral("no \"%1\"").arg(QLatin1String(lengths)));
            // Participation is a percentage in these files, 0..100, unlike the 0..1 of the
            // analyses. Other numbers have no common upper limit and must only not be negative.
            walk(where, body, QString(), [&](const QString& p, const QString& key, double v) {
                if (key.contains(QLatin1String("participation"))) range(where, p, v, 0, 100);
                else if (v < 0) fault(where, p + QStringLiteral(" is negative"));
            });
        }
    }

    // A reference, so the sample data must outlive the check.
    const SandboxSampleData& m_d;
    QStringList m_faults;
    // Filled by check() while replies are read, and used by run() afterwards.
    std::map<QString, PGADetailsModel> m_analyses;
};

} // namespace

// The sample player stays within the scales its screens show, so a broken screen is the code's.
class SandboxSampleRangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySampleDocumentIsWithinItsScale() {
        const SandboxSampleData d;
        SampleRangeCheck check(d);
        const QStringList faults = check.run();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Guards the variety of the sample: it must show at least three unlocked roles and, below,
        // at least one locked for want of games.
        QVERIFY2(check.unlockedRoles >= 3, qPrintable(QString::number(check.unlockedRoles)));
        QVERIFY(check.lockedByGames >= 1);
        // Number, yes/no and time facts, and an item's yes/no and time properties.
        QCOMPARE(check.conditionKinds, 5);
    }

    // The check itself: one value moved off its scale in a copy of the sample is caught.
    void aValueMovedOutOfRangeIsCaught_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");
        // 50.5 lies outside 0..10. The `from` text must match the file to the character, spacing
        // included.
        QTest::newRow("analysis score") << "sample/pga/8100000101.json" << "\"vexarin_score\": 5.12" << "\"vexarin_score\": 50.5"
                                        << "vexarin_score = 50.5";
        // Only the case changes, which shows that team names are compared exactly.
        QTest::newRow("side spelling") << "sample/pga/8100000103.json" << "\"player_team\": \"Radiant\"" << "\"player_team\": \"radiant\""
                                       << "player_team \"radiant\"";
        // The fault text drops trailing zeros, so 11.0 in the file is expected as 11 in the
        // message.
        QTest::newRow("history score") << "sample/match_history.json" << "\"vexarin_score\": 5.12," << "\"vexarin_score\": 11.0,"
                                       << "vexarin_score = 11";
    }
    void aValueMovedOutOfRangeIsCaught() {
        QFETCH(QString, file);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        // The change is made in a temporary copy, so the shared sample files stay as they are for
        // the other tests.
        QTemporaryDir dir;
        QVERIFY(copySampleTree(QStringLiteral(VEXARIN_SANDBOX_DATA_DIR), dir.path()));
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        // Without this, a sample whose text has changed would be left unaltered by the replace,
        // and the failure below would point at the check instead of at the outdated row.
        QVERIFY2(text.contains(from), qPrintable(from));
        text.replace(from, to);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        // Closing writes out what is still buffered before the sample is loaded from the folder.
        f.close();
        const SandboxSampleData moved(dir.path());
        const QStringList faults = SampleRangeCheck(moved).run();
        // One matching fault is enough and others may come with it: a moved score, for instance,
        // also differs from its counterpart in the history or the analysis.
        QVERIFY2(faults.filter(expected).size() >= 1, qPrintable(faults.join(QLatin1Char('\n'))));
    }
};
VEXARIN_TEST(SandboxSampleRangesTest)

#include "tst_sample_ranges.moc"
