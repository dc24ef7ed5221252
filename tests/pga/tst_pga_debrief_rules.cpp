/*
 * Checks the rules that turn an analysis in JSON into what the debrief shows: tones, roles, rows,
 * verdicts, proof figures and the story line. Most tests parse a small JSON text into a
 * PGADetailsModel, let PgaV3DataAdapter derive rows and phase takes from it, and pass those to
 * free functions such as matchFacts or proofStats. No widget is built. The rank name table is the
 * one piece of shared state changed here, loaded and emptied within a single test.
 */
#include "test_registry.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/pga/pga_debrief_adapter.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>

namespace {
Json doc(const char* text) { return jr::parseJsonObject(QByteArray(text)); }
PGADetailsModel model(const char* text) { return PGADetailsModel::fromJson(doc(text)); }
// Loads the recorded analysis of one role. A missing file aborts the run through qFatal, since an
// empty model would fail later with a misleading message.
PGADetailsModel fixture(const QString& role) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_") + role + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture");
    return PGADetailsModel::fromJson(jr::parseJsonObject(f.readAll()));
}
// Finds the take of one phase by its key. qFatal does not return, so no value is needed after the
// loop; a row that names a phase absent from its own JSON stops the run.
PgaV3PhaseTake take(const PGADetailsModel& m, const QString& key) {
    for (const PgaV3PhaseTake& t : PgaV3DataAdapter::phaseTakes(m.aiPhaseAnalysis()))
        if (t.key == key) return t;
    qFatal("no take");
}
// Flattens an optional row into one string, so that a table column can state label, value and
// absence alike.
QString rowText(const std::optional<PgaProofRow>& r) { return r ? r->label + QStringLiteral(" = ") + r->value : QStringLiteral("none"); }
}  // namespace

class PgaDebriefRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A difference smaller than the tolerance is flat. The tolerance grows with the benchmark, 20
    // at 400, and is at least 1. Where a lower figure is better the sign turns round: 3 deaths
    // against 5 is up.
    void tone_data() {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("benchmark");
        QTest::addColumn<bool>("higher");
        QTest::addColumn<int>("tone");
        QTest::newRow("415 vs 400 within 20") << 415.0 << 400.0 << true << int(PgaV3Tone::flat);
        QTest::newRow("421 vs 400") << 421.0 << 400.0 << true << int(PgaV3Tone::up);
        QTest::newRow("379 vs 400") << 379.0 << 400.0 << true << int(PgaV3Tone::down);
        QTest::newRow("deaths 3 vs 5") << 3.0 << 5.0 << false << int(PgaV3Tone::up);
        // The limit itself already counts as a difference: 6 - 5 equals the tolerance of 1 and
        // gives down, so flat needs strictly less.
        QTest::newRow("deaths 6 vs 5: exactly the tolerance") << 6.0 << 5.0 << false << int(PgaV3Tone::down);
        QTest::newRow("0 vs 0") << 0.0 << 0.0 << true << int(PgaV3Tone::flat);
        // A tolerance taken only as a share of the benchmark would be 0 here, and any small figure
        // would then count as up.
        QTest::newRow("0.9 vs 0: tolerance at least 1") << 0.9 << 0.0 << true << int(PgaV3Tone::flat);
    }
    void tone() {
        QFETCH(double, raw);
        QFETCH(double, benchmark);
        QFETCH(bool, higher);
        QFETCH(int, tone);
        // Compared as int, so a failure prints the two numbers.
        QCOMPARE(int(PgaV3DataAdapter::toneOf(raw, benchmark, higher)), tone);
    }

    // Text is trimmed and compared without regard to case, and anything not recognised, the empty
    // text included, becomes carry.
    void roles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");
        QTest::newRow("padded Pos 4") << " Pos 4 " << "soft_support";
        // Support without a lane does not say which of the two supports is meant, so it takes the
        // default.
        QTest::newRow("support alone") << "support" << "carry";
        QTest::newRow("empty") << "" << "carry";
        QTest::newRow("2") << "2" << "mid";
        QTest::newRow("off") << "off" << "offlane";
        QTest::newRow("safelane") << "safelane" << "carry";
        // Safe and support together mean hard_support, although safelane alone is carry. The
        // combined forms therefore have to be recognised before the plain lanes, and the same goes
        // for offlanesupport against off.
        QTest::newRow("safe support") << "Safe Support" << "hard_support";
        QTest::newRow("offlane support") << "offlanesupport" << "soft_support";
    }
    void roles() {
        QFETCH(QString, text);
        QTEST(normaliseRole(text), "role");
    }

    // A label comes from display_name when that is a string. With the name absent or null, or the
    // metadata not an object or missing altogether, the key itself is used. The JSON holds one
    // example of each, and one figure with a value.
    void rowsAreLabelledFromTheMetadata() {
        const auto rows = PgaV3DataAdapter::sessionRows(model(R"({"session_screen":{
            "net_worth":{"raw":14230,"benchmark":12100},
            "metadata":{"net_worth":{"display_name":"Net worth"},"xpm":{"tool_tip":"x"},"kills":{"display_name":null},
                        "deaths":"not an object","denies":{"display_name":""}}}})").sessionScreen());
        // All 11 rows exist whatever the JSON holds, in a fixed order, so the indexes below are
        // stable.
        QCOMPARE(rows.size(), size_t(11));
        QCOMPARE(rows[0].key, QStringLiteral("net_worth"));
        QCOMPARE(rows[0].label, QStringLiteral("Net worth"));
        // 14230 is 2130 above 12100, well past the tolerance.
        QCOMPARE(int(rows[0].tone), int(PgaV3Tone::up));
        QCOMPARE(rows[1].label, QStringLiteral("xpm"));
        QCOMPARE(rows[3].label, QString());  // an empty display name stays empty
        QCOMPARE(rows[4].label, QStringLiteral("kills"));
        QCOMPARE(rows[5].label, QStringLiteral("deaths"));
        QCOMPARE(rows[9].label, QStringLiteral("observer_wards_placed"));
        // A missing statistic is a flat 0 against 0, so the hero section always has its bars.
        QCOMPARE(rows[2].raw, 0.0);
        QCOMPARE(int(rows[2].tone), int(PgaV3Tone::flat));
        QCOMPARE(heroBenchmarkRows(rows).size(), size_t(5));
        // Asked directly, a missing statistic is reported as absent. Only sessionRows turns it
        // into 0 against 0.
        QVERIFY(!PgaV3DataAdapter::statFor(SessionScreen(), QStringLiteral("gpm")));
    }

    // An empty session screen is enough, because the choice of rows, their order and their flags
    // do not depend on the figures. Of the two participation rows, both are percentages but only
    // death_participation is better when low.
    void heroRowsKeepTheirOrderAndFlags() {
        const auto rows = heroBenchmarkRows(PgaV3DataAdapter::sessionRows(SessionScreen()));
        QStringList keys;
        for (const auto& r : rows) keys << r.row.key;
        QCOMPARE(keys, QStringList({"net_worth", "xpm", "kill_participation", "death_participation", "last_hits"}));
        QVERIFY(rows[2].isPercent && rows[3].isPercent && !rows[0].isPercent);
        QVERIFY(!rows[3].higherIsBetter && rows[2].higherIsBetter);
    }

    // Items are sorted by time, and those bought at the same second keep the order of the
    // document. Power Treads and Blink Dagger are both at 600; sorting ties by id or by name would
    // put Blink Dagger first and fail here.
    void keyItemsAtTheSameSecondKeepTheirOrder() {
        const auto items = PgaV3DataAdapter::keyItems(model(R"({"key_items_timing":{
            "Power Treads":{"id":63,"time":600,"count":1},"Tango":{"id":44,"time":-30,"count":3},
            "Blink Dagger":{"id":1,"time":600},"Magic Wand":{"id":36,"time":420}}})").keyItemsTiming());
        QStringList names;
        for (const auto& i : items) names << i.name;
        // Tango leads because a negative time sorts like any other number, -30 before 420.
        QCOMPARE(names, QStringList({"Tango", "Magic Wand", "Power Treads", "Blink Dagger"}));
        QCOMPARE(items[0].count, qint64(3));
        QVERIFY(PgaV3DataAdapter::keyItems(OrderedMap<KeyItem>()).empty());
    }

    // A phase missing from the review is left out and not replaced by an empty take, so the first
    // take need not be the laning phase. Look takes up by key, not by index.
    void aReviewWithoutLaningStartsWithTheMidGame() {
        const auto takes = PgaV3DataAdapter::phaseTakes(
            model(R"({"ai_phase_analysis":{"10_30_min":{"score":6},"30_plus_min":{"score":4}}})").aiPhaseAnalysis());
        QCOMPARE(takes.size(), size_t(2));
        QCOMPARE(takes[0].title, QStringLiteral("Mid game"));
        QCOMPARE(takes[0].rangeLabel, QStringLiteral("10 \u2014 30 min"));
        QCOMPARE(takes[1].rangeLabel, QStringLiteral("30+ min"));
    }

    // The result and the side are read without regard to case. The empty position is passed over
    // in favour of actual_position, and with no comparison rank the label falls back to the
    // general benchmark.
    void matchFactsReadTheSideInAnyCase() {
        const PGADetailsModel m = model(R"({"hero_specific_info":{"result":"WON","player_team":"radiant","position":"","actual_position":"pos 2"},
            "general_match_info":{"radiant_score":31,"dire_score":18}})");
        const PgaMatchFacts f = matchFacts(m);
        QVERIFY(f.won);
        // "radiant" is the Radiant side too: a lower-case side must not swap the score line.
        QCOMPARE(f.ownScore, qint64(31));
        QCOMPARE(f.otherScore, qint64(18));
        QCOMPARE(f.role, QStringLiteral("mid"));
        QCOMPARE(f.versusLabel, QStringLiteral("VS BENCHMARK"));
        // A position that is filled in wins over actual_position, even when the two disagree.
        QCOMPARE(matchFacts(model(R"({"hero_specific_info":{"position":"5","actual_position":"mid"}})")).role, QStringLiteral("hard_support"));
    }

    void versusLabelNamesTheBracket() {
        // Rank names come from a table that has to be loaded first; waitFor blocks until the load
        // is done.
        QCoro::waitFor(RankIconHelper::initialize());
        // The first digit gives the medal and the second the star, so 43 is Archon 3.
        const PgaMatchFacts f = matchFacts(model(R"({"general_match_info":{"comparison_rank":43}})"));
        QCOMPARE(f.bracketName, QStringLiteral("Archon 3"));
        QCOMPARE(f.versusLabel, QStringLiteral("VS ARCHON 3"));
        // A rank the table does not know has no name.
        QCOMPARE(matchFacts(model(R"({"general_match_info":{"comparison_rank":3}})")).versusLabel, QStringLiteral("VS BENCHMARK"));
        // The table is shared by the process, so it is emptied again and later tests start without
        // names.
        RankIconHelper::resetForTest();
    }

    // A defining statement wins and is used untouched, its outer spaces included. Without one, the
    // line is composed from the phase scores and the result.
    void story_data() {
        // The bodies are wrapped in QByteArray because a bare literal streamed into a row is
        // stored as QString, which would not match this column's type.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("won");
        QTest::addColumn<QString>("line");
        QTest::newRow("defining statement as it stands") << QByteArray(R"({"summary":{"defining_statement":"  Held the lane. "}})") << true
                                                         << "  Held the lane. ";
        // From 8.0 down to 5.9 the match slipped, and having won does not soften the line.
        QTest::newRow("8.0 6.0 5.9 won: slipped") << QByteArray(R"({"ai_phase_analysis":{"0_10_min":{"score":8.0},"10_30_min":{"score":6.0},"30_plus_min":{"score":5.9}}})")
                                                  << true << "You opened strong. Then you lost the rhythm and the game slipped.";
        QTest::newRow("rising") << QByteArray(R"({"ai_phase_analysis":{"0_10_min":{"score":4},"30_plus_min":{"score":6}}})") << false
                                << "You started slow. Then you found the shape and closed the match.";
        // A score of 0 counts neither as a slow start nor as a late slip: with 7.2 between two
        // zeros the line still speaks of control through every phase.
        QTest::newRow("0 7.2 0 won") << QByteArray(R"({"ai_phase_analysis":{"0_10_min":{"score":0},"10_30_min":{"score":7.2},"30_plus_min":{"score":0}}})")
                                     << true << "You controlled the tempo through every phase and closed the deal.";
        // With no scores to go by, the result alone picks the closing line.
        QTest::newRow("no takes, lost") << QByteArray("{}") << false
                                        << "The laning traded even. The mid game was where the match turned against you.";
    }
    void story() {
        QFETCH(QByteArray, body);
        QFETCH(bool, won);
        const PGADetailsModel m = PGADetailsModel::fromJson(jr::parseJsonObject(body));
        // Both the model and the data derived from it are passed: the defining statement belongs
        // to the summary, the scores to the takes.
        QTEST(storyLine(m, PgaV3DataAdapter::fromDetails(m), won), "line");
    }

    // 7 and above is good, 5 up to 7 is caution, and below 5 is a fix. The sentence in the last
    // column is the one used when the review gives no justification.
    void verdicts_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("7") << 7.0 << "KEEP DOING" << int(PgaVerdictKind::good) << "Laning scored 7.0/10, your strongest stretch.";
        QTest::newRow("5") << 5.0 << "TIGHTEN THIS" << int(PgaVerdictKind::caution) << "Laning scored 5.0/10, room to grow.";
        // 0 lies below 5 yet gets the caution verdict and not the fix, so it needs its own case
        // ahead of the lower limit.
        QTest::newRow("0") << 0.0 << "TIGHTEN THIS" << int(PgaVerdictKind::caution) << "Laning scored 0.0/10, room to grow.";
        // The verdict uses the unrounded score, so 4.99 is a fix even though the sentence prints
        // 5.0.
        QTest::newRow("4.99") << 4.99 << "FIX THIS" << int(PgaVerdictKind::fix) << "Laning scored 5.0/10, room to grow.";
    }
    void verdicts() {
        QFETCH(double, score);
        PgaV3PhaseTake t{QStringLiteral("0_10_min"), QStringLiteral("0 \u2014 10 min"), QStringLiteral("Laning"),
                         AiPhase::fromJson(Json{{"score", score}, {"score_justification", "   "}})};
        QFETCH(int, kind);
        QTEST(phaseVerdict(t).label, "label");
        QCOMPARE(int(phaseVerdict(t).kind), kind);
        QTEST(phaseTakeText(t), "fallback");
        // A real justification replaces that sentence whatever the score is, and loses its outer
        // spaces.
        t.phase = AiPhase::fromJson(Json{{"score", score}, {"score_justification", " Good trades. "}});
        QCOMPARE(phaseTakeText(t), QStringLiteral("Good trades."));
    }

    // Each row gives a review, a phase and the two figures expected to back it up. A stat or
    // concern named by the review comes first; otherwise rules that depend on role and phase pick
    // one from the statistics, or no concern at all.
    void proof_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("strength");
        QTest::addColumn<QString>("concern");
        // 0 last hits is shown as a dash, as if no figure had been recorded, and 0 deaths is no
        // concern.
        QTest::newRow("mid laning, 0 last hits")
            << QByteArray(R"({"hero_specific_info":{"position":"mid","last_hits_at_10":0},"phase_wise_stats":{"0-10_min":{"deaths_at_10":0}},
                 "ai_phase_analysis":{"0_10_min":{"score":6}}})")
            << "0_10_min" << "Last hits @ 10 = \u2014" << "none";
        // Without last_hits_at_10 the figure is taken from lh_10 in the phase block. The net worth
        // deficit is tried before deaths, so the 2 deaths do not show.
        QTest::newRow("carry laning falls back to lh_10, NW deficit first")
            << QByteArray(R"({"hero_specific_info":{"position":"carry","net_worth_difference_at_10":-850},
                 "phase_wise_stats":{"0-10_min":{"lh_10":52,"deaths_10":2}},"ai_phase_analysis":{"0_10_min":{"score":6}}})")
            << "0_10_min" << "Last hits @ 10 = 52" << "NW deficit @ 10 = -850";
        // In the laning phase a single death is enough, whereas the mid game needs two, as the
        // rows further down show.
        QTest::newRow("laning: one death is a concern")
            << QByteArray(R"({"hero_specific_info":{"position":"pos3","last_hits_at_10":41},"phase_wise_stats":{"0-10_min":{"deaths_at_10":1}},
                 "ai_phase_analysis":{"0_10_min":{"score":6}}})")
            << "0_10_min" << "Last hits @ 10 = 41" << "Deaths = 1";
        // A half is rounded away from zero: -42.5 prints as -43.
        QTest::newRow("carry laning GPM deficit")
            << QByteArray(R"({"hero_specific_info":{"position":"1"},"phase_wise_stats":{"0-10_min":{"gpm_diff":-42.5}},
                 "ai_phase_analysis":{"0_10_min":{"score":6}}})")
            << "0_10_min" << "Last hits @ 10 = \u2014" << "GPM deficit = -43";
        // Just outside every concern of the mid game: one death is still accepted, the GPM
        // difference is positive, and a teamfight share of exactly 0.5 is not yet low.
        QTest::newRow("mid game, one death, no deficit, teamfight 0.5")
            << QByteArray(R"({"hero_specific_info":{"position":"mid","GPM":612,"teamfight_participation":0.5},
                 "phase_wise_stats":{"10-30_min":{"deaths_10_30":1,"gpm_diff_vs_opponent":12}},"ai_phase_analysis":{"10_30_min":{"score":6}}})")
            << "10_30_min" << "GPM = 612" << "none";
        // The share is stored as a fraction and printed as a percentage, 0.42 as 42%. A missing
        // GPM prints 0, unlike missing last hits, which print a dash.
        QTest::newRow("mid game teamfight 0.42")
            << QByteArray(R"({"hero_specific_info":{"position":"pos4","teamfight_participation":0.42},
                 "phase_wise_stats":{"10-30_min":{"deaths_10_30":1}},"ai_phase_analysis":{"10_30_min":{"score":6}}})")
            << "10_30_min" << "GPM = 0" << "Teamfight % = 42%";
        QTest::newRow("mid game two deaths")
            << QByteArray(R"({"hero_specific_info":{"position":"pos4"},"phase_wise_stats":{"10-30_min":{"deaths_10_30":2}},
                 "ai_phase_analysis":{"10_30_min":{"score":6}}})")
            << "10_30_min" << "GPM = 0" << "Deaths = 2";
        // Late deaths are nested one level deeper here, under KDA_info. Hero damage from the rules
        // is shortened above a thousand, 12345 to 12.3k, while the 987 in the next row stays as it
        // is.
        QTest::newRow("hard support deaths from KDA info")
            << QByteArray(R"({"hero_specific_info":{"position":"pos5","hero_damage":12345},"phase_wise_stats":{"30+_min":{"KDA_info":{"deaths":3}}},
                 "ai_phase_analysis":{"30_plus_min":{"score":6}}})")
            << "30_plus_min" << "Hero damage = 12.3k" << "Deaths = 3";
        QTest::newRow("carry late teamfight impact")
            << QByteArray(R"({"hero_specific_info":{"position":"carry","hero_damage":987},"phase_wise_stats":{"30+_min":{"teamfight_impact":41.6}},
                 "ai_phase_analysis":{"30_plus_min":{"score":6}}})")
            << "30_plus_min" << "Hero damage = 987" << "Teamfight impact = 42";
        // With no late statistics at all the strength still has a row, showing 0, and no concern
        // is made up.
        QTest::newRow("late game ended before it started")
            << QByteArray(R"({"hero_specific_info":{"position":"carry"},"ai_phase_analysis":{"30_plus_min":{"score":6}}})")
            << "30_plus_min" << "Hero damage = 0" << "none";
        // The review's own figures win over the rules, so the deficit of -300 is not used.
        // Underscores in the names become spaces.
        QTest::newRow("key stat and concern from the review")
            << QByteArray(R"({"hero_specific_info":{"position":"mid","net_worth_difference_at_10":-300},
                 "ai_phase_analysis":{"0_10_min":{"score":6,"key_stat":{"name":"runes_secured","value":"7"},
                                                    "concern":{"name":"lane_deaths","value":"2","note":"n"}}}})")
            << "0_10_min" << "runes secured = 7" << "lane deaths = 2";
        // Plain digits get thousands separators whether they arrive as a number or as text. They
        // are not shortened the way the rules' own hero damage is: 10968 becomes 10,968 and not
        // 11.0k.
        QTest::newRow("key stat and concern given as bare numbers")
            << QByteArray(R"({"hero_specific_info":{"position":"carry"},
                 "ai_phase_analysis":{"10_30_min":{"score":6,"key_stat":{"name":"Hero damage","value":10968},
                                                     "concern":{"name":"Building damage","value":"3340","note":"n"}}}})")
            << "10_30_min" << "Hero damage = 10,968" << "Building damage = 3,340";
        // A value that already carries a sign, a comma or a percent sign is not a bare number and
        // passes through unchanged.
        QTest::newRow("figures already written keep their text")
            << QByteArray(R"({"hero_specific_info":{"position":"carry"},
                 "ai_phase_analysis":{"10_30_min":{"score":6,"key_stat":{"name":"Net worth","value":"+1,406"},
                                                     "concern":{"name":"Teamfight participation","value":"42%","note":"n"}}}})")
            << "10_30_min" << "Net worth = +1,406" << "Teamfight participation = 42%";
        // A value without a name could not be labelled, so the whole concern is dropped, its 2
        // included, and the rules supply the deficit instead.
        QTest::newRow("concern without a name falls back to the rules")
            << QByteArray(R"({"hero_specific_info":{"position":"mid","net_worth_difference_at_10":-300},
                 "ai_phase_analysis":{"0_10_min":{"score":6,"concern":{"name":"","value":"2"}}}})")
            << "0_10_min" << "Last hits @ 10 = \u2014" << "NW deficit @ 10 = -300";
    }
    void proof() {
        QFETCH(QByteArray, body);
        QFETCH(QString, phase);
        const PGADetailsModel m = PGADetailsModel::fromJson(jr::parseJsonObject(body));
        // The phase picks which take is judged, while the model supplies the role and the
        // statistics the rules fall back on.
        const PgaProofStats p = proofStats(take(m, phase), m);
        QTEST(rowText(p.strength), "strength");
        QTEST(rowText(p.concern), "concern");
    }

    void phaseDeathsByClass() {
        // The same analysis read for another role holds none of these fields: no deaths, no crash.
        const PGADetailsModel m = model(R"({"hero_specific_info":{"position":"pos5"},"phase_wise_stats":{"0-10_min":{"deaths_10":4}}})");
        QCOMPARE(phaseDeaths(phaseBlockFor(m, QStringLiteral("0_10_min")), QStringLiteral("0_10_min")), qint64(0));
        // A null block stands for a phase without statistics, so both helpers accept it: deaths
        // read as 0, last hits as a dash.
        QCOMPARE(phaseDeaths(nullptr, QStringLiteral("10_30_min")), qint64(0));
        QCOMPARE(lastHitsAt10Fallback(nullptr), QStringLiteral("\u2014"));
    }

    // Each point of the review becomes a row of its own, and a side without points gets one
    // placeholder row. Two good points and no concerns therefore give three rows, the last one
    // being the placeholder for what to fix.
    void insights() {
        PgaV3PhaseTake t{QStringLiteral("10_30_min"), QStringLiteral("10 \u2014 30 min"), QStringLiteral("Mid game"),
                         AiPhase::fromJson(Json{{"did_well", Json::array({"Stacked camps", "Rotated early"})}})};
        auto rows = insightRows(t);
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0].eyebrow, QStringLiteral("What worked"));
        QCOMPARE(rows[0].tag, QStringLiteral("10 \u2014 30 min"));
        QCOMPARE(rows[1].text, QStringLiteral("Rotated early"));
        QVERIFY(rows[2].placeholder);
        QCOMPARE(rows[2].title, QStringLiteral("WHAT TO FIX"));
        QCOMPARE(rows[2].text, QStringLiteral("No clear concerns this phase."));
        QCOMPARE(int(rows[2].kind), int(PgaVerdictKind::fix));
        QVERIFY(showsInsights(t));
        t.phase = AiPhase();
        QVERIFY(!showsInsights(t));
        // Even an empty phase gives placeholder rows, so the rows alone do not tell whether there
        // is anything to show. That is what showsInsights answers.
        QCOMPARE(insightRows(t)[0].text, QStringLiteral("Nothing standout here."));
    }

    // Runs recorded analyses of the five roles through the whole path. The role names both the
    // fixture file and the result expected from matchFacts, so a new role needs a file with the
    // same spelling.
    void everyRoleFixtureReadsWithoutGaps() {
        for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"}) {
            const PGADetailsModel m = fixture(QString::fromUtf8(role));
            const PgaV3DebriefData d = PgaV3DataAdapter::fromDetails(m);
            QCOMPARE(d.rows.size(), size_t(11));
            QCOMPARE(matchFacts(m).role, QString::fromUtf8(role));
            for (const PgaV3PhaseTake& t : d.phaseTakes) {
                const PgaProofStats p = proofStats(t, m);
                // A strength must be present with some text for each take, though a dash or a 0
                // would pass as well; a concern may be absent.
                QVERIFY(p.strength && !p.strength->value.isEmpty());
            }
        }
    }

};

VEXARIN_TEST(PgaDebriefRulesTest)
#include "tst_pga_debrief_rules.moc"
