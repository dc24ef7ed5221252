// Mini-goal progress for the role card: the tracker state and the goals of a role's current run,
// their sentences, the goal-category tables and the label lower-casing inside sentences.
#include "test_registry.h"

#include "core/json/json_read.h"
#include "data/models/mini_goals/mini_goals_document.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"

#include <QTest>

namespace {
// A goal written out: label|category|hits/target|outcome|per-match results|sentence, where the
// sentence marks the link as [..], a stat as {..} and a value as <..>.
QString describe(const RiMiniGoal& g) {
    // One character for each match, in playing order: "-" where there is no yes or no to read, "T"
    // for a hit and "F" for a miss. `!h` asks whether there is a value, `*h` what it is.
    QString results;
    for (const auto& h : g.matchHits) results += !h ? QStringLiteral("-") : *h ? QStringLiteral("T") : QStringLiteral("F");
    QString sentence;
    for (const RiGoalSegment& s : g.segments) {
        switch (s.emphasis) {
        case RiGoalEmphasis::plain: sentence += s.text; break;
        case RiGoalEmphasis::stat: sentence += QLatin1Char('{') + s.text + QLatin1Char('}'); break;
        case RiGoalEmphasis::value: sentence += QLatin1Char('<') + s.text + QLatin1Char('>'); break;
        case RiGoalEmphasis::benchmarkLink: sentence += QLatin1Char('[') + s.text + QLatin1Char(']'); break;
        }
    }
    // Achieved is asked first; a goal with neither flag is still open.
    const QString outcome = g.achieved ? QStringLiteral("achieved") : g.missed ? QStringLiteral("missed") : QStringLiteral("in progress");
    return QStringList{g.label, g.categoryLabel.value_or(QStringLiteral("-")), QStringLiteral("%1/%2").arg(g.hits).arg(g.target), outcome, results,
                       sentence}
        .join(QLatin1Char('|'));
}

QString doc(const char* rules, const char* roles) {
    // Both parts go in as raw JSON through a single arg() call, which replaces the markers in one
    // pass, so a "%" inside the rules is not taken for a marker.
    return QStringLiteral(R"({"schema_version":2,"rules":%1,"roles":%2})").arg(QLatin1String(rules), QLatin1String(roles));
}
}  // namespace

// Most cases go the whole way from JSON text through the document and its current run to the
// goals, which are compared as the one-line texts of describe(). That way one row checks label,
// category, count, outcome, results and sentence together.
class RiGoalsTest : public QObject {
    Q_OBJECT
private slots:
    void goalsOfTheCurrentRun_data() {
        QTest::addColumn<QString>("document");  // empty: not loaded yet
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("goals");
        // The rules most rows share: ten matches with five hits needed, so a goal with only a few
        // matches behind it is still in progress.
        const char* std = R"({"run_length":10,"hits_to_achieve":5})";

        // The last entry of a role's list is its current run. The net worth hit of the first one
        // must not turn up as a goal.
        QTest::newRow("the last run counts, earlier ones are ignored")
            << doc(std, R"({"carry":[{"goals":["net_worth"],"matches":[{"hits":{"net_worth":true}}]},
                                      {"goals":["kills"],"matches":[{"hits":{"kills":true}},{"hits":{"kills":true}}]}]})")
            << false << "carry" << int(RiMiniGoalsState::running)
            << QStringList{"Kills|HERO IMPACT|2/5|in progress|TT|Hit [the benchmark] for {kills} in 5 games"};
        // The goal's key picks the sentence: last hits links to the benchmark, deaths is something
        // to stay under, and the efficiency names its own value instead of a link. With no matches
        // the results field is empty, hence the double bar.
        QTest::newRow("the four sentence forms, no match played yet")
            << doc(std, R"({"carry":[{"goals":["last_hits","deaths","gpm_efficiency"],"matches":[]}]})") << false << "carry"
            << int(RiMiniGoalsState::running)
            << QStringList{"Last hits|ECONOMY|0/5|in progress||Hit [the benchmark] for {last hits} in 5 games",
                           "Deaths|SURVIVAL|0/5|in progress||Stay under [the benchmark] for {deaths} in 5 games",
                           "GPM efficiency|ECONOMY|0/5|in progress||Reach <100%+> {GPM efficiency} in 5 games"};
        // The second goal has a label and a sentence of its own but no category in the offlane
        // table, so it shows "-".
        QTest::newRow("the ceiling form of the offlane")
            << doc(std, R"({"offlane":[{"goals":["enemy_carry_cs_at_10","net_worth_difference_at_10"],"matches":[]}]})") << false << "offlane"
            << int(RiMiniGoalsState::running)
            << QStringList{"Pressure on enemy carry|LANE PRESSURE|0/5|in progress||Keep {the enemy carry's 10-minute CS} at <45 or fewer> in 5 games",
                           "Net worth diff vs lane|-|0/5|in progress||Reach <+500 or more> {net worth diff vs lane} in 5 games"};
        // The outcome looks ahead: 0 hits plus the 3 matches to come cannot reach 4. The run
        // itself still counts as running, since none of its matches has been played.
        QTest::newRow("a target above the run length is missed at once")
            << doc(R"({"run_length":3,"hits_to_achieve":4})", R"({"mid":[{"goals":["xpm"],"matches":[]}]})") << false << "mid"
            << int(RiMiniGoalsState::running) << QStringList{"XPM|EXPERIENCE|0/4|missed||Hit [the benchmark] for {XPM} in 4 games"};
        // All 3 matches are played, so nothing can be added: 2 hits reach the target of 2, while 1
        // hit stays below it.
        QTest::newRow("a complete run misses every goal below its target")
            << doc(R"({"run_length":3,"hits_to_achieve":2})",
                   R"({"carry":[{"goals":["net_worth","last_hits"],"matches":[{"hits":{"net_worth":true,"last_hits":true}},
                       {"hits":{"net_worth":true,"last_hits":false}},{"hits":{"net_worth":false,"last_hits":false}}]}]})")
            << false << "carry" << int(RiMiniGoalsState::complete)
            << QStringList{"Net worth|ECONOMY|2/2|achieved|TTF|Hit [the benchmark] for {net worth} in 2 games",
                           "Last hits|ECONOMY|1/2|missed|TFF|Hit [the benchmark] for {last hits} in 2 games"};
        // Four matches in a run of two still leave nothing to come, so 1 hit of 2 is missed. The
        // results keep all four matches, beyond the run length.
        QTest::newRow("more matches than the run length: nothing remains")
            << doc(R"({"run_length":2,"hits_to_achieve":2})",
                   R"({"carry":[{"goals":["kills"],"matches":[{"hits":{"kills":false}},{"hits":{"kills":true}},{"hits":{"kills":false}},{"hits":{"kills":false}}]}]})")
            << false << "carry" << int(RiMiniGoalsState::complete)
            << QStringList{"Kills|HERO IMPACT|1/2|missed|FTFF|Hit [the benchmark] for {kills} in 2 games"};
        // Only a JSON true counts as a hit and only false as a miss; null, the string "true", the
        // number 1 and a missing key all show "-". This is also the edge of the outcome: 1 hit
        // plus the 4 matches left just reaches 5, so the goal stays in progress.
        QTest::newRow("null, false, another type and a missing key are no hits")
            << doc(std, R"({"carry":[{"goals":["kills"],"matches":[{"hits":{"kills":null}},{"hits":{"kills":false}},{"hits":{"kills":"true"}},
                                      {"hits":{"kills":1}},{"hits":{}},{"hits":{"kills":true}}]}]})")
            << false << "carry" << int(RiMiniGoalsState::running)
            << QStringList{"Kills|HERO IMPACT|1/5|in progress|-F---T|Hit [the benchmark] for {kills} in 5 games"};
        // The label field keeps the key as written, while inside the sentence its first letter is
        // lowered like that of other labels.
        QTest::newRow("an unknown key is its own label")
            << doc(std, R"({"carry":[{"goals":["Zeal_index"],"matches":[]}]})") << false << "carry" << int(RiMiniGoalsState::running)
            << QStringList{"Zeal_index|-|0/5|in progress||Hit [the benchmark] for {zeal_index} in 5 games"};
        QTest::newRow("a target of one has no plural")
            << doc(R"({"run_length":10,"hits_to_achieve":1})", R"({"carry":[{"goals":["assists"],"matches":[{"hits":{"assists":true}}]}]})") << false
            << "carry" << int(RiMiniGoalsState::running)
            << QStringList{"Assists|HERO IMPACT|1/1|achieved|T|Hit [the benchmark] for {assists} in 1 game"};
        // Having a label does not mean having a category: the carry table has no entry for this
        // key.
        QTest::newRow("a key without a category for the role")
            << doc(std, R"({"carry":[{"goals":["denies"],"matches":[]}]})") << false << "carry" << int(RiMiniGoalsState::running)
            << QStringList{"Denies|-|0/5|in progress||Hit [the benchmark] for {denies} in 5 games"};
        QTest::newRow("the supports share one table")
            << doc(std, R"({"soft_support":[{"goals":["obs_placed","total_camps_stacked"],"matches":[]}]})") << false << "soft_support"
            << int(RiMiniGoalsState::running)
            << QStringList{"Observer wards|VISION CONTROL|0/5|in progress||Hit [the benchmark] for {observer wards} in 5 games",
                           "Camps stacked|XP GROWTH|0/5|in progress||Hit [the benchmark] for {camps stacked} in 5 games"};
        // An empty list and a missing role both end as no run, which differs from loading, where
        // there is no document at all.
        QTest::newRow("a role with an empty list has no run") << doc(std, R"({"mid":[]})") << false << "mid" << int(RiMiniGoalsState::none)
                                                              << QStringList{};
        QTest::newRow("a role missing from the document has no run")
            << doc(std, R"({"mid":[]})") << false << "carry" << int(RiMiniGoalsState::none) << QStringList{};
        QTest::newRow("no document yet") << QString() << false << "carry" << int(RiMiniGoalsState::loading) << QStringList{};
        // Failure decides only the state. The goals are still built from the document that is
        // there.
        QTest::newRow("a failed load wins over everything")
            << doc(std, R"({"carry":[{"goals":["kills"],"matches":[]}]})") << true << "carry" << int(RiMiniGoalsState::unavailable)
            << QStringList{"Kills|HERO IMPACT|0/5|in progress||Hit [the benchmark] for {kills} in 5 games"};
    }
    void goalsOfTheCurrentRun() {
        QFETCH(QString, document);
        QFETCH(bool, failed);
        QFETCH(QString, role);
        QFETCH(int, state);
        QFETCH(QStringList, goals);
        std::optional<MiniGoalsDocument> d;
        // An empty text leaves the document out, which gives a null run and default rules below,
        // as before the first load.
        if (!document.isEmpty()) d = MiniGoalsDocument::fromJson(Json::parse(document.toStdString()));
        const MiniGoalRun* run = d ? d->currentRun(role) : nullptr;
        const MiniGoalRules rules = d ? d->rules() : MiniGoalRules();
        QCOMPARE(int(miniGoalsStateFor(run, rules, d.has_value(), failed)), state);
        QStringList got;
        // A null run must give an empty list rather than fail. The role is dereferenced unchecked,
        // so the table may only use names that riRoleFromWire() knows. The last argument is the
        // role sheet; without one the labels come from the built-in names.
        for (const RiMiniGoal& g : buildMiniGoals(run, rules, *riRoleFromWire(role), nullptr)) got << describe(g);
        QCOMPARE(got, goals);
    }

    void theSheetLabelComesFirst() {
        const MiniGoalsDocument d =
            MiniGoalsDocument::fromJson(Json::parse(doc(R"({"run_length":10,"hits_to_achieve":5})", R"({"mid":[{"goals":["kills"],"matches":[]}]})").toStdString()));
        RiRoleSheet sheet;
        RiStat kills;
        kills.key = QStringLiteral("kills");
        // The sheet's label replaces the built-in "Kills", while the category still follows the
        // key. "KO count" also keeps its capital inside the sentence, since its second letter is a
        // capital too.
        kills.label = QStringLiteral("KO count");
        sheet.stats.push_back(kills);
        const std::vector<RiMiniGoal> goals = buildMiniGoals(d.currentRun(QStringLiteral("mid")), d.rules(), RiRole::mid, &sheet);
        QCOMPARE(goals.size(), std::size_t(1));
        QCOMPARE(describe(goals.front()), QStringLiteral("KO count|HERO IMPACT|0/5|in progress||Hit [the benchmark] for {KO count} in 5 games"));
    }

    void supportsShareOneTable() {
        const auto& tables = riGoalCategoryByRole();
        // Stricter than equal content: the two entries must share the same data. value() returns a
        // copy that still shares, so the check holds across the calls.
        QVERIFY(tables.value(QStringLiteral("soft_support")).isSharedWith(tables.value(QStringLiteral("hard_support"))));
        QVERIFY(riGoalCategoryFor(QStringLiteral("hard_support"), QStringLiteral("watchers_captured")) == RiGoalCategory::mapControl);
        QVERIFY(!riGoalCategoryFor(QStringLiteral("carry"), QStringLiteral("xpm")));
        QVERIFY(riGoalCategoryFor(QStringLiteral("offlane"), QStringLiteral("denies_at_10")) == RiGoalCategory::lanePressure);
        // An unknown role gives no category, just like an unknown key.
        QVERIFY(!riGoalCategoryFor(QStringLiteral("jungle"), QStringLiteral("kills")));
    }

    void lowerFirstLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        // The second character decides: a capital there marks an abbreviation and the label stays
        // as it is, as in "XPM" and "GPM efficiency".
        QTest::newRow("an abbreviation") << "XPM" << "XPM";
        QTest::newRow("another abbreviation") << "KDA" << "KDA";
        QTest::newRow("an abbreviation leading words") << "GPM efficiency" << "GPM efficiency";
        QTest::newRow("words") << "Last hits" << "last hits";
        QTest::newRow("a longer label") << "Net worth diff vs lane" << "net worth diff vs lane";
        QTest::newRow("empty") << "" << "";
        // The second character is a space, not a capital, so the first letter is lowered and the
        // rest left alone.
        QTest::newRow("a one-letter capital word") << "A B" << "a B";
    }
    void lowerFirstLabel() {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        // The leading `::` is needed: inside the class the plain name finds this slot, which takes
        // no arguments and hides the function under test.
        QCOMPARE(::lowerFirstLabel(label), shown);
    }
};

VEXARIN_TEST(RiGoalsTest)
#include "tst_ri_goals.moc"
