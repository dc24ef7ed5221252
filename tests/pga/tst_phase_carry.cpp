/*
 * Tests the carry's phase view at two levels: its static helpers are called directly with numbers
 * or JSON, and whole views are built to see which blocks appear and what they print. For the built
 * views, the fixture is loaded, its phase objects are replaced and the result is parsed into a
 * model. Each such test varies one block and gives the other phases a single figure. Blocks and
 * values are found by object name, so those names are part of what is tested. Malformed JSON types
 * are covered alongside missing ones.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "presentation/widgets/pga/phase/carry_phases_view.h"
#include "presentation/widgets/pga/phase/phase_buyback_timeline.h"

#include <QFile>
#include <QTest>

using namespace pga_colour;

namespace {
// If the file cannot be opened the result is an empty object, not a null, so withPhases can still
// add its keys to it.
Json fixture() {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_carry.json"));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return jr::parseJsonObject(f.readAll());
}

// The carry fixture with the given phase objects put in place.
PGADetailsModel withPhases(const Json& early, const Json& mid, const Json& late, std::int64_t duration = 2700) {
    // Non-const operator[] creates missing keys, so this also works on an empty object.
    // phase_wise_stats is replaced as a whole, and nothing from the fixture's own phases leaks
    // into a test.
    Json j = fixture();
    j["general_match_info"]["duration_seconds"] = duration;
    j["phase_wise_stats"] = Json{{"0-10_min", early}, {"10-30_min", mid}, {"30+_min", late}};
    return PGADetailsModel::fromJson(j);
}

QString shown(const QWidget& root, const QString& name) {
    auto* line = root.findChild<PhaseRunsLine*>(name);
    return line ? line->plainText() : QStringLiteral("<none>");
}

// Lets a table row say "absent" with an invalid QVariant, which becomes nullopt; integers are
// widened to double.
std::optional<double> opt(const QVariant& v) { return v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt; }
}  // namespace

class PhaseCarryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Positive numbers get a plus, negative ones keep their minus and zero has no sign. An absent
    // number is a dash in the muted colour, so it differs from a real 0, which uses the label
    // colour.
    void goldDiff_data() {
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("colour");
        QTest::newRow("1234") << QVariant(1234) << "+1,234" << good;
        QTest::newRow("-50") << QVariant(-50) << "-50" << bad;
        QTest::newRow("0") << QVariant(0) << "0" << label;
        QTest::newRow("absent") << QVariant() << "\u2014" << muted;
        QTest::newRow("-1500 grouped") << QVariant(-1500) << "-1,500" << bad;
    }
    void goldDiff() {
        QFETCH(QVariant, number);
        QFETCH(QString, text);
        QFETCH(unsigned, colour);
        const auto v = CarryPhasesView::diffValue(std::nullopt, opt(number));
        QCOMPARE(v.text, text);
        QCOMPARE(v.colour, c(colour));
    }

    void earlyGpmDiff_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("colour");
        QTest::newRow("12.6") << 12.6 << "+13" << good;
        // The sign follows the number, the digits the rounding: a small lead still reads as one.
        QTest::newRow("0.4") << 0.4 << "+0" << good;
        // The digits round to 0 and no "-0" is printed, so the colour is the only thing that still
        // marks the deficit.
        QTest::newRow("-0.4") << -0.4 << "0" << bad;
        // Halves round away from zero, so -7.5 becomes -8.
        QTest::newRow("-7.5") << -7.5 << "-8" << bad;
    }
    void earlyGpmDiff() {
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(unsigned, colour);
        // The formatter replaces the grouped default with whole numbers; the sign and colour still
        // come from the unrounded input.
        const auto v = CarryPhasesView::diffValue(std::nullopt, number, [](double d) { return CarryPhasesView::whole(d); });
        QCOMPARE(v.text, text);
        QCOMPARE(v.colour, c(colour));
    }

    // The three ways differ in more than looks. signedWhole and percent round, while grouped drops
    // the decimals: 66.6 gives +67, 67% and 66. Only grouped sets thousands separators.
    // signedWhole takes its sign from the rounded figure, so 0.4 is "0" here but "+0" in
    // diffValue.
    void numberWays_data() {
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QString>("signedWhole");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("grouped");
        // A percent within -1..1 is a share: 0.4 of the team's kills is 40%.
        QTest::newRow("0.4") << QVariant(0.4) << "0" << "40%" << "0";
        QTest::newRow("0.5") << QVariant(0.5) << "+1" << "50%" << "0";
        // The share rule covers negative values too: -0.5 becomes -50%, while -12.4 lies outside
        // the range and is only rounded.
        QTest::newRow("-0.5") << QVariant(-0.5) << "-1" << "-50%" << "0";
        QTest::newRow("66.6") << QVariant(66.6) << "+67" << "67%" << "66";
        QTest::newRow("-12.4") << QVariant(-12.4) << "-12" << "-12%" << "-12";
        QTest::newRow("12345.9") << QVariant(12345.9) << "+12346" << "12346%" << "12,345";
        QTest::newRow("absent") << QVariant() << "\u2014" << "\u2014" << "\u2014";
    }
    void numberWays() {
        QFETCH(QVariant, number);
        QFETCH(QString, signedWhole);
        QFETCH(QString, percent);
        QFETCH(QString, grouped);
        QCOMPARE(CarryPhasesView::signedWhole(opt(number)), signedWhole);
        QCOMPARE(CarryPhasesView::percent(opt(number)), percent);
        QCOMPARE(CarryPhasesView::grouped(opt(number)), grouped);
    }

    // The last entry of each series is the one shown, and the gap is hero minus opponent: 12000 -
    // 10500 = +1,500.
    void netWorth_data() {
        QTest::addColumn<QString>("velocity");
        QTest::addColumn<QString>("you");
        QTest::addColumn<QString>("opponent");
        QTest::addColumn<QString>("gap");
        QTest::addColumn<unsigned>("gapColour");
        QTest::newRow("ahead") << R"({"hero":{"networth":[5000,12000]},"opponent":{"networth":[4000,10500]}})" << "12,000" << "10,500" << "+1,500"
                               << good;
        QTest::newRow("equal") << R"({"hero":{"networth":[9000]},"opponent":{"networth":[9000]}})" << "9,000" << "9,000" << "0" << value;
        QTest::newRow("behind") << R"({"hero":{"networth":[800]},"opponent":{"networth":[2000]}})" << "800" << "2,000" << "-1,200" << bad;
        // With one side missing there is no gap to show. It must be a dash and not +12,000, which
        // is what counting the missing side as 0 would give.
        QTest::newRow("empty opponent") << R"({"hero":{"networth":[12000]},"opponent":{"networth":[]}})" << "12,000" << "\u2014" << "\u2014" << value;
        QTest::newRow("absent") << "null" << "\u2014" << "\u2014" << "\u2014" << value;
    }
    void netWorth() {
        QFETCH(QString, velocity);
        QFETCH(QString, you);
        QFETCH(QString, opponent);
        QFETCH(QString, gap);
        QFETCH(unsigned, gapColour);
        // This figure keeps the middle phase from being empty in the row that has no
        // farming_velocity.
        Json mid{{"deaths_10_30", 1}};
        const Json fv = Json::parse(velocity.toStdString());
        if (!fv.is_null()) mid["farming_velocity"] = fv;
        const CarryPhasesView view(withPhases(Json{{"lane_result", "won"}}, mid, Json{{"hero_damage_dealt", 1}}));
        QCOMPARE(shown(view, "carry-nw-you-value"), you);
        QCOMPARE(shown(view, "carry-nw-opponent-value"), opponent);
        QCOMPARE(shown(view, "carry-nw-gap-value"), gap);
        // The absent row stops here: a const null value cannot be indexed by key.
        if (!fv.is_null()) {
            std::optional<std::int64_t> y, o;
            // back() on an empty array is undefined, so an empty series leaves the optional unset,
            // which is also how the helper is told that a side is missing.
            if (!fv["hero"]["networth"].empty()) y = fv["hero"]["networth"].back().get<std::int64_t>();
            if (!fv["opponent"]["networth"].empty()) o = fv["opponent"]["networth"].back().get<std::int64_t>();
            QCOMPARE(CarryPhasesView::netWorthGap(y, o).colour, c(gapColour));
        }
    }

    // The block needs at least one death of either kind. With 3 and 0 it appears and still prints
    // the 0 for deaths outside teamfights.
    void deathSituation_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("block");
        QTest::addColumn<QString>("caughtOut");
        QTest::newRow("absent") << "null" << false << "";
        QTest::newRow("0/0") << R"({"deaths_in_teamfights":0,"deaths_not_in_teamfights":0})" << false << "";
        QTest::newRow("3/0") << R"({"deaths_in_teamfights":3,"deaths_not_in_teamfights":0})" << true << "0";
    }
    void deathSituation() {
        QFETCH(QString, situation);
        QFETCH(bool, block);
        QFETCH(QString, caughtOut);
        Json mid{{"deaths_10_30", 3}};
        const Json ds = Json::parse(situation.toStdString());
        if (!ds.is_null()) mid["death_situation"] = ds;
        const CarryPhasesView view(withPhases(Json{{"gold_diff", 1}}, mid, Json{{"hero_damage_dealt", 1}}));
        auto* w = view.findChild<QWidget*>("carry-death-situation");
        QCOMPARE(w != nullptr, block);
        // Without a block w is null, so the lookups below must not run.
        if (!block) return;
        auto* alarm = w->findChild<QWidget*>("carry-death-alarm");
        QVERIFY(alarm);
        QCOMPARE(shown(*alarm, "carry-death-count"), caughtOut);
    }

    // A missing focus, a list and a map holding the "Empty" key all hide the grid, yet the two
    // difference cells remain with zeros. The deaths come from buyback_readiness, so "/ 4" holds
    // in each row whatever the focus contains.
    void objectiveFocus_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("grid");
        QTest::addColumn<QString>("towerDiff");
        QTest::addColumn<QString>("killsDeaths");
        QTest::newRow("absent") << "null" << false << "0" << "0 / 4";
        QTest::newRow("not a map") << "[1,2]" << false << "0" << "0 / 4";
        QTest::newRow("Empty") << R"({"Empty":"none"})" << false << "0" << "0 / 4";
        // Numbers sent as text are not converted: "12" kills count as 0, while tower_damaged in
        // the same map is still read.
        QTest::newRow("kills as text") << R"({"kills":"12","tower_damaged":1500})" << true << "1,500" << "0 / 4";
        // A real number is cut, not rounded, so 3.9 kills show as 3.
        QTest::newRow("3.9") << R"({"kills":3.9,"roshan_killed":true})" << true << "0" << "3 / 4";
    }
    void objectiveFocus() {
        QFETCH(QString, focus);
        QFETCH(bool, grid);
        QFETCH(QString, towerDiff);
        QFETCH(QString, killsDeaths);
        Json late{{"buyback_readiness", {{"total_deaths", 4}}}};
        const Json f = Json::parse(focus.toStdString());
        if (!f.is_null()) late["objective_focus"] = f;
        const CarryPhasesView view(withPhases(Json{{"gold_diff", 1}}, Json{{"deaths_10_30", 1}}, late));
        QStringList diffs;
        for (auto* d : view.findChildren<QWidget*>("carry-diff")) diffs << shown(*d, "carry-diff-value");
        // The count comes first because the indexes below depend on it; cells are picked by their
        // position in the view, so adding or moving one shifts them.
        QCOMPARE(diffs.size(), 6);
        QCOMPARE(diffs[4], towerDiff);
        QCOMPARE(diffs[5], killsDeaths);
        QStringList headers;
        for (auto* h : view.findChildren<PhaseSubHeader*>()) headers << h->text();
        QCOMPARE(headers.contains("OBJECTIVE FOCUS"), grid);
    }

    // Without buyback_readiness the death count falls back to 0 and the buyback block is left out,
    // but the kills are still shown.
    void buybackAbsent() {
        const CarryPhasesView view(withPhases(Json{{"gold_diff", 1}}, Json{{"deaths_10_30", 1}}, Json{{"objective_focus", {{"kills", 2}}}}));
        QStringList diffs;
        for (auto* d : view.findChildren<QWidget*>("carry-diff")) diffs << shown(*d, "carry-diff-value");
        QCOMPARE(diffs.last(), QStringLiteral("2 / 0"));
        QVERIFY(!view.findChild<QWidget*>("phase-buyback-block"));
    }

    // A known duration is the end of the window. With duration 0 the end is the latest death plus
    // 60, but no less than 1860: 2400 gives 2460, while 1500 would give 1560 and is raised to
    // 1860.
    void buybackWindow_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QList<qint64>>("deaths");
        QTest::addColumn<qint64>("end");
        QTest::newRow("duration 2700") << qint64(2700) << QList<qint64>{2000} << qint64(2700);
        QTest::newRow("early death") << qint64(0) << QList<qint64>{1500} << qint64(1860);
        QTest::newRow("last at 2400") << qint64(0) << QList<qint64>{1900, 2400} << qint64(2460);
        // Out of time order: the latest death, not the last listed, sets the end.
        QTest::newRow("unsorted") << qint64(0) << QList<qint64>{2400, 1900} << qint64(2460);
    }
    void buybackWindow() {
        QFETCH(qint64, duration);
        QFETCH(QList<qint64>, deaths);
        QFETCH(qint64, end);
        std::vector<DeathLog> logs;
        for (qint64 t : deaths) logs.push_back(DeathLog::fromJson(Json{{"death_time", t}}));
        QCOMPARE(CarryPhasesView::buybackWindowEnd(duration, logs), end);
    }

    // Either a team_got_aegis key, whatever its value, or a non-zero hero damage on one side makes
    // the block appear. The tag is stricter: only a real boolean true names the team, so "true" as
    // text and the number 1 both read as the opponent's.
    void postAegisPresence_data() {
        QTest::addColumn<QString>("aegis");
        QTest::addColumn<bool>("block");
        QTest::addColumn<QString>("tag");
        QTest::newRow("empty") << "{}" << false << "";
        QTest::newRow("zero damages, no flag") << R"({"team_stats":{"total_hero_damage":0},"opponent_stats":{"total_hero_damage":0}})" << false << "";
        QTest::newRow("only flag false") << R"({"team_got_aegis":false})" << true << "OPPONENT GOT AEGIS";
        QTest::newRow("flag as text") << R"({"team_got_aegis":"true"})" << true << "OPPONENT GOT AEGIS";
        QTest::newRow("flag as number") << R"({"team_got_aegis":1})" << true << "OPPONENT GOT AEGIS";
        QTest::newRow("flag true") << R"({"team_got_aegis":true})" << true << "TEAM GOT AEGIS";
        QTest::newRow("damage only") << R"({"opponent_stats":{"total_hero_damage":300}})" << true << "OPPONENT GOT AEGIS";
        // Stats of the wrong type are tolerated; the flag alone still brings up the block.
        QTest::newRow("stats not maps") << R"({"team_got_aegis":true,"team_stats":[5],"opponent_stats":"x"})" << true << "TEAM GOT AEGIS";
    }
    void postAegisPresence() {
        QFETCH(QString, aegis);
        QFETCH(bool, block);
        QFETCH(QString, tag);
        const Json a = Json::parse(aegis.toStdString());
        // The helper and the built view are checked against the same flag, so the two cannot drift
        // apart.
        QCOMPARE(CarryPhasesView::postAegisApplies(a), block);
        const CarryPhasesView view(withPhases(Json{{"gold_diff", 1}}, Json{{"deaths_10_30", 1}}, Json{{"post_aegis_objective", a}}));
        auto* w = view.findChild<QWidget*>("carry-post-aegis");
        QCOMPARE(w != nullptr, block);
        if (block) QCOMPARE(shown(*w, "carry-aegis-tag-text"), tag);
    }

    // 0 against 0 is a tie as well, but unlike 5000 against 5000 it puts no emphasis on either
    // side.
    void onlyFlagFalseRowsArePlain() {
        for (auto [t, o] : {std::pair{0, 0}}) {
            const auto r = CarryPhasesView::aegisRow(t, o, false);
            QCOMPARE(r.team.text, QStringLiteral("0"));
            QCOMPARE(r.team.weight, 500);
            QCOMPARE(r.team.colour, c(label));
            QCOMPARE(r.opponent.weight, 500);
            QCOMPARE(r.opponent.colour, c(label));
        }
    }

    // The larger side is set at 600 and the other at 500 in the label colour; a tie above zero
    // goes to the team. The leader's colour depends on who holds the aegis: a leading team is good
    // with it and neutral without, a leading opponent is neutral if the team holds it and bad
    // otherwise.
    void aegisEmphasis_data() {
        QTest::addColumn<qint64>("team");
        QTest::addColumn<qint64>("opponent");
        QTest::addColumn<bool>("aegis");
        QTest::addColumn<int>("teamWeight");
        QTest::addColumn<unsigned>("teamColour");
        QTest::addColumn<int>("oppWeight");
        QTest::addColumn<unsigned>("oppColour");
        QTest::newRow("tie, aegis") << qint64(5000) << qint64(5000) << true << 600 << good << 500 << label;
        QTest::newRow("tie, no aegis") << qint64(5000) << qint64(5000) << false << 600 << value << 500 << label;
        QTest::newRow("behind, aegis") << qint64(0) << qint64(300) << true << 500 << label << 600 << value;
        QTest::newRow("behind, no aegis") << qint64(0) << qint64(300) << false << 500 << label << 600 << bad;
    }
    void aegisEmphasis() {
        QFETCH(qint64, team);
        QFETCH(qint64, opponent);
        QFETCH(bool, aegis);
        QFETCH(int, teamWeight);
        QFETCH(unsigned, teamColour);
        QFETCH(int, oppWeight);
        QFETCH(unsigned, oppColour);
        const auto r = CarryPhasesView::aegisRow(team, opponent, aegis);
        QCOMPARE(r.team.text, fmtN(team));
        QCOMPARE(r.team.weight, teamWeight);
        QCOMPARE(r.team.colour, c(teamColour));
        QCOMPARE(r.opponent.weight, oppWeight);
        QCOMPARE(r.opponent.colour, c(oppColour));
    }

    // Reads an integer without throwing. Real numbers are cut towards zero, so -3.9 gives -3;
    // text, booleans, missing keys and values that are not maps give 0.
    void lenientInt_data() {
        QTest::addColumn<QString>("map");
        QTest::addColumn<qint64>("n");
        QTest::newRow("int") << R"({"k":12})" << qint64(12);
        QTest::newRow("real") << R"({"k":-3.9})" << qint64(-3);
        QTest::newRow("text") << R"({"k":"12"})" << qint64(0);
        QTest::newRow("bool") << R"({"k":true})" << qint64(0);
        QTest::newRow("absent") << R"({})" << qint64(0);
        // 1e300 does not fit in 64 bits, and converting it would be undefined in C++, so it has to
        // be caught before the cast.
        QTest::newRow("huge") << R"({"k":1e300})" << qint64(0);
        QTest::newRow("not a map") << R"([1])" << qint64(0);
    }
    void lenientInt() {
        QFETCH(QString, map);
        QFETCH(qint64, n);
        QCOMPARE(CarryPhasesView::lenientInt(Json::parse(map.toStdString()), "k"), n);
    }

    // Phases that hold only the "Empty" key become placeholders: one for each of the three, and no
    // shell at all.
    void shortMatchShowsThreeEmptyPhases() {
        const Json empty{{"Empty", "Match ended before this phase"}};
        const CarryPhasesView view(withPhases(empty, empty, empty, 540));
        QCOMPARE(view.findChildren<PhaseEmpty*>().size(), 3);
        QVERIFY(view.findChildren<PhaseV3Shell*>().isEmpty());
    }

    // Each phase ends up as either a shell or a placeholder, so their sum must be 3 whichever of
    // them the fixture fills.
    void fixtureBuilds() {
        const CarryPhasesView view(PGADetailsModel::fromJson(fixture()));
        QCOMPARE(view.findChildren<PhaseV3Shell*>().size() + view.findChildren<PhaseEmpty*>().size(), 3);
    }
};

VEXARIN_TEST(PhaseCarryTest)
#include "tst_phase_carry.moc"
