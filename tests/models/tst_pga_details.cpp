/*
 * Checks how a match analysis document becomes a PGADetailsModel and is written back as cache
 * JSON. The role text in the document decides which stats class a phase gets and which metrics
 * class the document gets, and small helpers turn those classes into short names that table rows
 * can compare. Some tests read whole fixtures, others build small bodies for one rule: status
 * words, role aliases, wrong kinds that throw, mistakes that fall back to defaults, and long ids.
 * The last test runs the same parse in the background and compares it with the direct one.
 */
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "data/models/pga_detailed/pga_details_model.h"

#include <QFile>
#include <QTest>

namespace {
// A missing file stops the whole run through qFatal. The QVERIFY macro is no choice here, since it
// leaves the function with a plain return and this one must give back a value.
Json pgaFixture(const QString& name) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture");
    return jr::parseJsonObject(f.readAll());
}
Json doc(const char* text) { return jr::parseJsonObject(QByteArray(text)); }

// The keys come out in the order in which the object yields them, so comparing the list checks the
// order as well as the presence of keys.
QStringList keysOf(const Json& o) {
    QStringList out;
    for (auto it = o.begin(); it != o.end(); ++it) out << jr::qs(it.key());
    return out;
}

// Names the class that a phase holds by trying one cast after another. The empty case is asked
// first so that a phase without stats gets no role name, and "hard" is what remains when the four
// casts fail, not the result of a cast of its own.
QString phaseClass(const PhaseData& p) {
    if (p.isEmpty()) return QStringLiteral("empty");
    if (p.statsAs<CarryPhaseStats>()) return QStringLiteral("carry");
    if (p.statsAs<MidPhaseStats>()) return QStringLiteral("mid");
    if (p.statsAs<OfflanePhaseStats>()) return QStringLiteral("offlane");
    if (p.statsAs<SoftSupportPhaseStats>()) return QStringLiteral("soft");
    return QStringLiteral("hard");
}
// Carry, mid and offlane share one metrics class, so "core" stands for all three and is also the
// answer when neither support class matches.
QString metricsClass(const RoleWiseMetricsModel& m) {
    if (m.metricsAs<SoftSupportRoleMetrics>()) return QStringLiteral("soft");
    if (m.metricsAs<HardSupportRoleMetrics>()) return QStringLiteral("hard");
    return QStringLiteral("core");
}
} // namespace

// Qt Test pairs a test function with the function of the same name ending in _data and runs it
// once for each row. A failed check leaves only the current row, and the next row still runs.
class PgaDetailsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test function, so the setting is in place for all
    // of them.
    void initTestCase() { setConsoleEcho(false); }

    void fixturesParseAndRoundTrip_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("phaseRole");
        QTest::addColumn<QString>("metricsRole");
        QTest::addColumn<QString>("state");
        QTest::newRow("carry") << "analysis_carry.json" << "carry" << "core" << "finished";
        QTest::newRow("mid") << "analysis_mid.json" << "mid" << "core" << "finished";
        QTest::newRow("offlane") << "analysis_offlane.json" << "offlane" << "core" << "finished";
        QTest::newRow("soft support") << "analysis_soft_support.json" << "soft" << "soft" << "finished";
        QTest::newRow("hard support") << "analysis_hard_support.json" << "hard" << "hard" << "finished";
        // An unfinished analysis has no phase stats, yet its metrics still count as "core",
        // because the metrics have no empty case in metricsClass.
        QTest::newRow("pending") << "analysis_pending.json" << "empty" << "core" << "pending";
        QTest::newRow("failed") << "analysis_failed.json" << "empty" << "core" << "failed";
    }
    void fixturesParseAndRoundTrip() {
        QFETCH(QString, file);
        QFETCH(QString, phaseRole);
        QFETCH(QString, metricsRole);
        QFETCH(QString, state);
        const PGADetailsModel m = PGADetailsModel::fromJson(pgaFixture(file));
        QCOMPARE(phaseClass(m.phaseWiseStats().phase1()), phaseRole);
        QCOMPARE(metricsClass(m.roleWiseMetrics()), metricsRole);
        QCOMPARE(m.isPending() ? "pending" : m.isFailed() ? "failed" : "finished", state);
        // The combined question must agree with the two single ones, so "finished" here means
        // neither pending nor failed.
        QCOMPARE(m.isPendingOrFailed(), state != QLatin1String("finished"));

        const Json cache = m.toJson();
        // This runs for the pending and failed rows too, so the full set of blocks must be written
        // in this order even when the analysis has no results.
        QCOMPARE(keysOf(cache), QStringList({"status", "failure_display", "failure_reason", "detection_vision", "general_match_info",
                                            "graph_info", "hero_specific_info", "key_items_timing", "level_progress", "phase_wise_stats",
                                            "role_wise_metrics", "session_screen", "summary", "total_hero_healing_done",
                                            "universal_metrics", "ai_phase_analysis"}));
        // The hero block has the same 63 keys in each row, so a new field in that block needs a
        // new number here.
        QCOMPARE(cache["hero_specific_info"].size(), std::size_t(63));
        // The cache text read back gives an equal model, which writes the same text in the same key order.
        const QByteArray text = jr::toJsonText(cache);
        const PGADetailsModel back = PGADetailsModel::fromJson(jr::parseJsonObject(text));
        // Two checks are needed: equality alone would miss a field that the comparison operator
        // leaves out, and equal text alone would miss a field that is never written.
        QVERIFY(back == m);
        QCOMPARE(jr::toJsonText(back.toJson()), text);
    }

    void finishedFixtureContents() {
        const PGADetailsModel carry = PGADetailsModel::fromJson(pgaFixture("analysis_carry.json"));
        const auto* p1 = carry.phaseWiseStats().phase1().statsAs<CarryPhaseStats>();
        const auto* p2 = carry.phaseWiseStats().phase2().statsAs<CarryPhaseStats>();
        const auto* p3 = carry.phaseWiseStats().phase3().statsAs<CarryPhaseStats>(); // sent as "30_plus_min"
        // A cast to the wrong class gives a null pointer, so all three are checked before the
        // lines below use them.
        QVERIFY(p1 && p2 && p3);
        QCOMPARE(p1->gpmDiffPhase1(), std::optional<double>(48.5));
        // One class serves all three phases but has separate fields for them. The difference of
        // 48.5 sits in the phase 1 field and 61.25 in the phase 2 field, the other field stays
        // unset, and phase 3 has neither and writes no key for it.
        QVERIFY(!p1->gpmDiffPhase2());
        QCOMPARE(p2->gpmDiffPhase2(), std::optional<double>(61.25));
        QVERIFY(!p3->gpmDiffPhase1() && !p3->gpmDiffPhase2());
        QVERIFY(!carry.phaseWiseStats().toJson()["30+_min"].contains("gpm_diff"));
        QCOMPARE(p1->buybackReadiness()->totalDeaths(), 0);    // {"Empty": ...}
        QCOMPARE(p3->buybackReadiness()->deathLogs().size(), std::size_t(0)); // a text reads as {}
        QCOMPARE(p2->buybackReadiness()->deathLogs().at(1).hadBuyback(), true); // "yes"
        QVERIFY(p1->postAegisObjective().empty());
        // An empty record is left out of the written phase instead of appearing as an empty
        // object.
        QVERIFY(!carry.phaseWiseStats().toJson()["0-10_min"].contains("post_aegis_objective"));
        const auto& meta = *carry.phaseWiseStats().phase1().metadata();
        QCOMPARE(meta.details().size(), std::size_t(2)); // "note" is a text and skipped
        QCOMPARE(meta.details().value("gpm")->toolTip(), QStringLiteral("Gold earned each minute."));
        QVERIFY(meta.details().value("kills_10_30")->subDetails().contains("breakdown"));

        QCOMPARE(carry.status(), QStringLiteral("completed"));
        QCOMPARE(carry.heroSpecificInfo().steamId(), qint64(76561198012345678LL));
        QCOMPARE(carry.heroSpecificInfo().gpm(), 607);
        QCOMPARE(carry.heroSpecificInfo().comparisonRank(), QStringLiteral("3"));
        // The kind is checked on the written JSON, because a double from an accessor could not
        // tell whether the number was stored as 3 or as 3.0.
        QVERIFY(carry.toJson()["hero_specific_info"]["KDA"].is_number_float());
        QCOMPARE(carry.generalMatchInfo().radiantWin(), true);
        QCOMPARE(carry.keyItemsTiming().size(), std::size_t(3));
        QCOMPARE(carry.keyItemsTiming().value("blink")->count(), 1);
        QCOMPARE(carry.levelProgress().size(), std::size_t(3));
        QCOMPARE(*carry.levelProgress().value("6"), QStringLiteral("410"));
        // Level values are texts, so "null" is an ordinary value here and its level still counts
        // among the three entries.
        QCOMPARE(*carry.levelProgress().value("18"), QStringLiteral("null"));
        QVERIFY(carry.toJson()["total_hero_healing_done"].is_number_float());
        QCOMPARE(carry.graphInfo().gold(), (std::vector<std::int64_t>{0, 610, 1290, 2930, 3820}));
        // The benchmark series may have gaps and keeps them as empty entries, so 2700 stays at
        // index 4 and lines up with 3820 in the hero's gold. Dropping the gaps would shift later
        // values to the wrong minute.
        QCOMPARE(carry.graphInfo().benchmarkGold(), (BenchmarkSeries{0, 560, 1200, std::nullopt, 2700, std::nullopt}));
        QVERIFY(carry.graphInfo().metadata().benchmarkGold() && !carry.graphInfo().metadata().benchmarkXp());
        QCOMPARE(carry.universalMetrics().combatEffectiveness().size(), std::size_t(2));
        QCOMPARE(carry.summary().keyStats().at(0).deltaPercent(), 12.5);
        // Figures of the same block keep their own kind of number: kills stay an integer and xpm
        // stays a real.
        QVERIFY(carry.toJson()["session_screen"]["kills"]["raw"].is_number_integer());
        QVERIFY(carry.toJson()["session_screen"]["xpm"]["raw"].is_number_float());
        const auto& ai = carry.aiPhaseAnalysis();
        // The third phase has no analysis and must be reported as absent, not as a record full of
        // defaults.
        QVERIFY(ai.phase1() && ai.phase2() && !ai.phase3());
        QCOMPARE(ai.phase1()->areasForImprovement(), QStringList({"Ward the river before minute 4", "5"}));
        QCOMPARE(ai.phase1()->keyStat()->value(), QStringLiteral("58"));
        QCOMPARE(ai.fallback(), false);
        const auto* core = carry.roleWiseMetrics().metricsAs<CoreRoleMetrics>();
        // The score is a real zero, which must stay distinct from an unset one. A test for truth
        // on the number itself would mix up the two.
        QCOMPARE(core->earlyGameImpactScore(), std::optional<double>(0.0));
        QVERIFY(carry.roleWiseMetrics().metadata()->details().contains("resilience_score"));

        const PGADetailsModel hard = PGADetailsModel::fromJson(pgaFixture("analysis_hard_support.json"));
        const auto* h1 = hard.phaseWiseStats().phase1().statsAs<HardSupportPhaseStats>();
        QVERIFY(h1->kdaInfoPhase1() && !h1->teamfightParticipationPhase2() && !h1->lastHits10To30());
        // The phase key is passed in when one phase is written, and the teamfight key must not
        // appear for phase 1, where its field is unset.
        QCOMPARE(keysOf(h1->toJson(phase_key::phase1)).contains("teamfight_participation"), false);
        QVERIFY(hard.phaseWiseStats().phase2().statsAs<HardSupportPhaseStats>()->shrineOfWisdomTimePhase2().empty());
        QCOMPARE(hard.roleWiseMetrics().metricsAs<HardSupportRoleMetrics>()->watchersCaptured(), std::optional<std::int64_t>(2));

        const PGADetailsModel mid = PGADetailsModel::fromJson(pgaFixture("analysis_mid.json"));
        QVERIFY(mid.phaseWiseStats().phase3().isEmpty());
        // An empty phase keeps the text that explains why it is empty and writes it back under
        // "Empty".
        QVERIFY(mid.phaseWiseStats().toJson()["30+_min"] == Json({{"Empty", "Match ended before this phase"}}));
        // The whole object is compared, so a damage field that was not set must be absent instead
        // of being written as zero.
        QVERIFY(mid.phaseWiseStats().toJson()["0-10_min"]["objective_damage"] == Json({{"building_damage", 610}}));

        const PGADetailsModel soft = PGADetailsModel::fromJson(pgaFixture("analysis_soft_support.json"));
        const auto& save = *soft.phaseWiseStats().phase2().statsAs<SoftSupportPhaseStats>()->saveItemsOnAlliesPhase2();
        QCOMPARE(save.itemsPurchased().at(0).internalName(), QStringLiteral("item_glimmer_cape"));
        QCOMPARE(save.itemsPurchased().at(0).item(), QStringLiteral("item_glimmer_cape"));
        QCOMPARE(save.itemsPurchased().at(1).purchaseTime(), 612);
        QCOMPARE(save.usageDetails().value("item_glimmer_cape")->alliesHealed(), QStringList({"Juggernaut", "null"}));
    }

    void statusRecognition_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pendingOrFailed");
        QTest::newRow("capitals") << QByteArray(R"({"status":"PENDING"})") << "pending" << true;
        QTest::newRow("failed") << QByteArray(R"({"status":"failed"})") << "failed" << true;
        // A trailing blank from the backend must not turn a failure into a finished analysis.
        QTest::newRow("failed blank") << QByteArray(R"({"status":"failed "})") << "failed" << true;
        // Only the two words pending and failed mark an unfinished analysis. A number is read as
        // its text, so 3 becomes "3", and a missing status becomes an empty text, and both count
        // as finished.
        QTest::newRow("number") << QByteArray(R"({"status":3})") << "3" << false;
        QTest::newRow("absent") << QByteArray("{}") << "" << false;
        QTest::newRow("other") << QByteArray(R"({"status":"Completed"})") << "completed" << false;
    }
    void statusRecognition() {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(bool, pendingOrFailed);
        const PGADetailsModel m = PGADetailsModel::fromJson(jr::parseJsonObject(body));
        QCOMPARE(m.status(), status);
        QCOMPARE(m.isPendingOrFailed(), pendingOrFailed);
    }

    // A failed analysis still gives a complete model whose accessors return empty texts, zeros and
    // empty maps. A caller must therefore ask isPendingOrFailed before it takes such a zero for a
    // measured value.
    void failureBodyHoldsDefaults() {
        const PGADetailsModel m = PGADetailsModel::fromJson(pgaFixture("analysis_failed.json"));
        QCOMPARE(m.failureDisplay(), QStringLiteral("Replay unavailable"));
        QVERIFY(m.keyItemsTiming().isEmpty() && m.levelProgress().isEmpty());
        QCOMPARE(m.heroSpecificInfo().position(), QString());
        QCOMPARE(m.generalMatchInfo().matchId(), 0);
        QVERIFY(m.aiPhaseAnalysis() == AiPhaseAnalysisModel::empty());
        QVERIFY(m.phaseWiseStats().phase1().isEmpty() && m.phaseWiseStats().phase3().isEmpty());
        QVERIFY(m.toJson()["session_screen"]["kills"] == Json({{"benchmark", 0}, {"raw", 0}}));
        QVERIFY(m.toJson()["session_screen"]["metadata"].is_null());
    }

    // Both blocks go through one alias table, so a document is never read as two different roles.
    void roleSelection_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("phaseRole");
        QTest::addColumn<QString>("metricsRole");
        QTest::addColumn<bool>("debugLine");
        QTest::newRow("pos 4") << "Pos 4" << "soft" << "soft" << false;
        QTest::newRow("pos4") << "pos4" << "soft" << "soft" << false;
        QTest::newRow("soft_support key") << "soft_support" << "soft" << "soft" << false;
        QTest::newRow("hard_support key") << "hard_support" << "hard" << "hard" << false;
        QTest::newRow("safe support") << " Safe Support " << "hard" << "hard" << false;
        QTest::newRow("offlane support") << "Offlane Support" << "soft" << "soft" << false;
        QTest::newRow("safe core") << "safe core" << "carry" << "core" << false;
        QTest::newRow("offlane core") << "offlane core" << "offlane" << "core" << false;
        QTest::newRow("mid") << "MID" << "mid" << "core" << false;
        QTest::newRow("pos 1") << "pos 1" << "carry" << "core" << false;
        // An unknown role gets the same two classes as a real carry, so the debug line is the only
        // sign that tells the fallback from a match.
        QTest::newRow("empty") << "" << "carry" << "core" << true;
        QTest::newRow("core") << "core" << "carry" << "core" << true;
        // A hyphen is not treated like the blank or underscore of the accepted forms, so this text
        // falls back to carry.
        QTest::newRow("hyphen") << "hard-support" << "carry" << "core" << true;
        // The texts the analysis views normalise choose the same class here.
        QTest::newRow("padded Pos 4") << " Pos 4 " << "soft" << "soft" << false;
        QTest::newRow("support alone") << "support" << "carry" << "core" << true;
        QTest::newRow("number 2") << "2" << "mid" << "core" << false;
        QTest::newRow("number 5") << "5" << "hard" << "hard" << false;
        QTest::newRow("off") << "off" << "offlane" << "core" << false;
        QTest::newRow("safelane") << "safelane" << "carry" << "core" << false;
    }
    void roleSelection() {
        QFETCH(QString, role);
        QFETCH(QString, phaseRole);
        QFETCH(QString, metricsRole);
        QFETCH(bool, debugLine);
        // The phase needs some content, because an empty object would be read as an empty phase
        // and show no role class at all.
        Json body = doc(R"({"phase_wise_stats":{"0-10_min":{"lane_result":"won"}},"role_wise_metrics":{}})");
        body["hero_specific_info"] = Json{{"position", jr::ss(role)}};
        // The capture must exist before the parse, since the debug line is printed while fromJson
        // runs.
        ConsoleCapture capture;
        const PGADetailsModel m = PGADetailsModel::fromJson(body);
        QCOMPARE(phaseClass(m.phaseWiseStats().phase1()), phaseRole);
        QCOMPARE(metricsClass(m.roleWiseMetrics()), metricsRole);
        // The message quotes the normalised role, so the expected text is built with the same
        // function. The result is compared in both directions: a recognised role must not print
        // the line.
        QCOMPARE(capture.contains(QStringLiteral("DEBUG RoleWiseMetrics: Role '") + normalisePgaRoleText(role) +
                                  QStringLiteral("' did not match any. Defaulting to CoreRoleMetrics.")),
                 debugLine);
    }

    void documentRole() {
        QCOMPARE(pgaDocumentRole(doc(R"({"hero_specific_info":{"position":"pos4"}})")), QStringLiteral("pos4"));
        // A null position and a missing block both give "carry", which is a known role. An empty
        // text is different: in roleSelection it ends in the fallback and prints the debug line.
        QCOMPARE(pgaDocumentRole(doc(R"({"hero_specific_info":{"position":null}})")), QStringLiteral("carry"));
        QCOMPARE(pgaDocumentRole(doc("{}")), QStringLiteral("carry"));
    }

    // Each row has one value of the wrong kind. Rows for fields of a certain role also set the
    // position, because a document without one is read as carry and its classes would be used for
    // the block.
    void wrongKindsFailTheDocument_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("block as text") << QByteArray(R"({"detection_vision":"x"})");
        QTest::newRow("healing as text") << QByteArray(R"({"total_hero_healing_done":"12"})");
        QTest::newRow("item as list") << QByteArray(R"({"key_items_timing":{"blink":[]}})");
        // Null is refused for an entry of the map, although a whole block such as detection_vision
        // may be null, as lenientKeysNeverFail shows.
        QTest::newRow("item as null") << QByteArray(R"({"key_items_timing":{"blink":null}})");
        QTest::newRow("item time text") << QByteArray(R"({"key_items_timing":{"blink":{"time":"12:30"}}})");
        QTest::newRow("phase int as text") << QByteArray(R"({"phase_wise_stats":{"10-30_min":{"kills_10_30":"7"}}})");
        QTest::newRow("phase record as list") << QByteArray(R"({"hero_specific_info":{"position":"mid"},"phase_wise_stats":{"0-10_min":{"level_at_10":[]}}})");
        QTest::newRow("death log not object") << QByteArray(R"({"hero_specific_info":{"position":"mid"},"phase_wise_stats":{"0-10_min":{"buyback_readiness":{"death_logs":[1]}}}})");
        QTest::newRow("rune count null") << QByteArray(R"({"hero_specific_info":{"position":"mid"},"phase_wise_stats":{"0-10_min":{"runes_secured_0_10":{"rune_breakdown":{"haste":null}}}}})");
        // A gap is an error in this series, unlike in the benchmark series of the graph, where
        // null marks a missing value.
        QTest::newRow("velocity gap") << QByteArray(R"({"phase_wise_stats":{"0-10_min":{"farming_velocity":{"hero":{"gold":[100,null]}}}}})");
        QTest::newRow("usage null") << QByteArray(R"({"hero_specific_info":{"position":"pos4"},"phase_wise_stats":{"10-30_min":{"save_items_on_allies":{"usage_details":{"x":null}}}}})");
        QTest::newRow("gpm as text") << QByteArray(R"({"hero_specific_info":{"GPM":"512"}})");
        // The role must be a text: the number 4 fails, while the text "5" is accepted as a role in
        // roleSelection.
        QTest::newRow("position as number") << QByteArray(R"({"hero_specific_info":{"position":4}})");
        QTest::newRow("metrics int as text") << QByteArray(R"({"hero_specific_info":{"position":"pos5"},"role_wise_metrics":{"camps_stacked":"3"}})");
        QTest::newRow("metrics metadata text") << QByteArray(R"({"role_wise_metrics":{"metadata":"x"}})");
        QTest::newRow("tool tip number") << QByteArray(R"({"role_wise_metrics":{"metadata":{"gpm":{"tool_tip":3}}}})");
        QTest::newRow("graph raw text") << QByteArray(R"({"graph_info":{"raw":"x"}})");
        QTest::newRow("series text") << QByteArray(R"({"graph_info":{"gold":[100,"250"]}})");
        QTest::newRow("team score list") << QByteArray(R"({"general_match_info":{"team_wise_score":[]}})");
        QTest::newRow("attempt count text") << QByteArray(R"({"ai_phase_analysis":{"attempt_count":"2"}})");
        QTest::newRow("key stat text number") << QByteArray(R"({"summary":{"key_stats":[{"stat":5}]}})");
        QTest::newRow("key stats element") << QByteArray(R"({"summary":{"key_stats":[3]}})");
        QTest::newRow("strategic text") << QByteArray(R"({"universal_metrics":{"strategic_decision_making":"0.7"}})");
        QTest::newRow("figure list") << QByteArray(R"({"session_screen":{"kills":[]}})");
    }
    void wrongKindsFailTheDocument() {
        QFETCH(QByteArray, body);
        // The text is parsed outside the check, so a typing mistake in a row's JSON cannot pass
        // for the expected type error.
        const Json j = jr::parseJsonObject(body);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, PGADetailsModel::fromJson(j));
    }

    // The same kinds of mistakes under lenient rules give defaults instead of failing.
    void lenientKeysNeverFail() {
        const PGADetailsModel m = PGADetailsModel::fromJson(doc(R"({
            "key_items_timing": ["x"], "level_progress": "x", "ai_phase_analysis": [1],
            "detection_vision": null,
            "hero_specific_info": {"steam_id": 7.65e16, "comparison_rank": 12, "position": "pos5"},
            "role_wise_metrics": {"vision": [], "dewarding": "x", "watchers_captured": 2.9},
            "phase_wise_stats": {"0-10_min": {"error": "timeout"}, "10-30_min": {"Empty": true},
                                 "30+_min": {"hero_damage_dealt": {"Empty": "x"}, "lane_result": "won"}},
            "general_match_info": {"radiant_win": "maybe", "team_wise_score": {"dire": 3}},
            "summary": {"key_stats": [{"raw": "n/a", "benchmark": true}]},
            "universal_metrics": {"combat_effectiveness": {"metadata": 1, "kda": 3, "note": "high"}}
        })"));
        QVERIFY(m.keyItemsTiming().isEmpty() && m.levelProgress().isEmpty());
        QVERIFY(m.aiPhaseAnalysis() == AiPhaseAnalysisModel::empty());
        QVERIFY(m.toJson()["ai_phase_analysis"]["schema_version"] == Json(0));
        // An id sent as a real number is given up and becomes 0, since its last digits may already
        // be lost.
        QCOMPARE(m.heroSpecificInfo().steamId(), 0);
        QCOMPARE(m.heroSpecificInfo().comparisonRank(), QStringLiteral("12"));
        const auto* hard = m.roleWiseMetrics().metricsAs<HardSupportRoleMetrics>();
        QVERIFY(hard && !hard->vision() && !hard->dewarding());
        // A real number for an optional count is cut, not rounded: 2.9 becomes 2.
        QCOMPARE(*hard->watchersCaptured(), 2);
        // Each phase is empty for its own reason: an "error" key, an "Empty" key with a value that
        // is not a text, and an "Empty" marker inside hero_damage_dealt. The last one empties the
        // whole phase, although lane_result is present.
        QVERIFY(m.phaseWiseStats().phase1().isEmpty() && m.phaseWiseStats().phase2().isEmpty() && m.phaseWiseStats().phase3().isEmpty());
        QCOMPARE(m.generalMatchInfo().radiantWin(), false);
        // A bare number is not the form expected for a team's score, so the 3 is ignored and the
        // default stays.
        QCOMPARE(m.generalMatchInfo().teamWiseScore().dire(), 0.0);
        QCOMPARE(m.summary().keyStats().at(0).raw(), 0.0);
        // Of the three entries only kda is a usable number. The metadata key and the text "high"
        // are skipped without an error.
        QCOMPARE(m.universalMetrics().combatEffectiveness().size(), std::size_t(1));
        QCOMPARE(*m.universalMetrics().combatEffectiveness().value("kda"), 3.0);
    }

    // Ids of this size lie above 2 to the power of 53, where a double no longer holds every
    // integer. Near this value doubles are 16 apart, so 76561198000000001 would turn into
    // 76561198000000000 on a detour through one. The id must stay a 64-bit integer all the way.
    void seventeenDigitIdsStayExact() {
        const qint64 id = 76561198000000001LL;
        for (const char* body : {R"({"hero_specific_info":{"steam_id":76561198000000001}})",
                                 R"({"hero_specific_info":{"steam_id":" 76561198000000001 "}})"}) {
            const PGADetailsModel m = PGADetailsModel::fromJson(doc(body));
            QCOMPARE(m.heroSpecificInfo().steamId(), id);
            // The written text is searched as well, because the id must leave as plain digits
            // without quotes, even when it came in as a padded text.
            QVERIFY(jr::toJsonText(m.toJson()).contains("\"steam_id\":76561198000000001"));
        }
        const PGADetailsModel big = PGADetailsModel::fromJson(doc(R"({"general_match_info":{"match_id":81234567890123456}})"));
        QCOMPARE(big.generalMatchInfo().matchId(), 81234567890123456LL);
    }

    void phaseThreeAliasAndPrecedence() {
        const Json alt = doc(R"({"30_plus_min":{"kills_30_plus":4}})");
        const PhaseWiseStatsModel a = PhaseWiseStatsModel::fromJson(alt, QStringLiteral("carry"));
        QCOMPARE(a.phase3().statsAs<CarryPhaseStats>()->kills30Plus(), std::optional<std::int64_t>(4));
        // Both spellings of the key are read but only "30+_min" is written, so a cached document
        // no longer has the alias.
        QVERIFY(a.toJson().contains("30+_min") && !a.toJson().contains("30_plus_min"));
        QVERIFY(PhaseWiseStatsModel::fromJson(a.toJson(), QStringLiteral("carry")) == a);
        const Json both = doc(R"({"30+_min":{"kills_30_plus":1},"30_plus_min":{"kills_30_plus":4}})");
        // When both keys are present the one with the plus sign wins, so the result is 1 and not
        // 4.
        QCOMPARE(PhaseWiseStatsModel::fromJson(both, QStringLiteral("carry")).phase3().statsAs<CarryPhaseStats>()->kills30Plus(),
                 std::optional<std::int64_t>(1));
        // A non-empty phase holding nothing is written as {} and reads back as an empty phase.
        const PhaseWiseStatsModel bare = PhaseWiseStatsModel::fromJson(doc(R"({"0-10_min":{"gpm_diff":null,"x":1}})"), QString());
        QVERIFY(!bare.phase1().isEmpty());
        QVERIFY(bare.toJson()["0-10_min"] == Json::object());
    }

    void backgroundParse() {
        const Json body = pgaFixture("analysis_offlane.json");
        const PGADetailsModel direct = parsePGADetailsForCompute(body);
        // The wait blocks this test until the background task is done, and the result must equal
        // the one parsed directly from the same body.
        QVERIFY(QCoro::waitFor(parsePGADetailsInBackground(body)) == direct);
        // The worker's parse error reaches the awaiting coroutine as the same exception.
        auto failsInCaller = [](Json bad) -> QCoro::Task<bool> {
            try {
                // The await has to stand inside the try block, because the exception is thrown
                // again at this point when the coroutine resumes.
                co_await parsePGADetailsInBackground(std::move(bad));
            } catch (const JsonTypeError&) {
                co_return true;
            }
            // Reached only when the parse did not throw, which makes the check below fail.
            co_return false;
        };
        QVERIFY(QCoro::waitFor(failsInCaller(doc(R"({"graph_info":{"raw":1}})"))));
    }
};
// The moc include has to follow the class, since the class with Q_OBJECT is defined in this source
// file and the generated code needs its full definition.
VEXARIN_TEST(PgaDetailsTest)
#include "tst_pga_details.moc"
