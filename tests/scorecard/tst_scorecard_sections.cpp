/*
 * Checks the sections of the scorecard on two levels. The first builds card descriptions from
 * fixture JSON, edited per test, and compares titles, values, tips and order without a widget. The
 * second puts the built widgets into a host window of a given width and reads back their geometry,
 * texts and visibility. Tests that come with a data function run once for each row it adds.
 */
#include "test_registry.h"

#include "scorecard_fixture.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/pga/phase/phase_kit.h"
#include "presentation/widgets/pga/phase/phase_wise_section.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "presentation/widgets/pga/scorecard/sc_atoms.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"
#include "presentation/widgets/pga/scorecard/sc_role_grid.h"

#include <QCoroTask>
#include <QTest>

#include "test_metatypes.h"

namespace {
// Squeezes each card into its title and row count, such as "Vision:6", so one list comparison
// covers which cards exist, their order and their size.
QStringList cardTitles(const std::vector<ScRoleCardDesc>& cards) {
    QStringList out;
    for (const auto& c : cards) out << QStringLiteral("%1:%2").arg(c.title).arg(c.rowCount());
    return out;
}

// Searches cards, blocks and rows in order and returns the first match, or null. Rows without a
// metric key never match. The pointer refers into cards, so the caller has to keep that vector
// alive and unchanged.
const ScKvDesc* rowNamed(const std::vector<ScRoleCardDesc>& cards, const QString& metricKey) {
    for (const auto& c : cards)
        for (const auto& b : c.blocks)
            for (const auto& r : b.rows)
                if (r.metricKey == metricKey) return &r;
    return nullptr;
}

// The root may be the shell itself or a widget around it. Both are tried because findChild() looks
// only at descendants. Without a shell the result is an empty string.
QString subtitleOf(const QWidget* root) {
    auto* shell = qobject_cast<const ScSectionShell*>(root);
    if (!shell) shell = root->findChild<ScSectionShell*>();
    return shell ? shell->subtitle() : QString();
}
}  // namespace

class ScorecardSectionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test. Waiting for the coroutine here means the rank
    // helper has finished its start-up before a section is built.
    void initTestCase() { QCoro::waitFor(RankIconHelper::initialize()); }

    // The rows column lists the number of cards on each line from top to bottom. Four cards where
    // three columns would fit are expected as 2 and 2, not as 3 and 1, so no card is left alone on
    // a line.
    void overviewGrid_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("width");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::newRow("700: three columns, four cards in two rows") << "carry" << 700 << std::vector<int>{2, 2};
        QTest::newRow("400: one column") << "carry" << 400 << std::vector<int>{1, 1, 1, 1};
        QTest::newRow("support at full width") << "soft_support" << 1400 << std::vector<int>{3, 3};
        QTest::newRow("carry at full width") << "carry" << 1400 << std::vector<int>{4};
    }
    void overviewGrid() {
        QFETCH(QString, role);
        QFETCH(int, width);
        QFETCH(std::vector<int>, rows);
        // The temporary from toLatin1() lives until the end of this statement, which is long
        // enough for the pointer taken from it. The host's layout gives the new section to the
        // window, which deletes it.
        ScHost host(buildScorecardOverview(scModel(role.toLatin1().constData())), width);
        const auto cards = host.content->findChildren<ScStatCard*>();
        QCOMPARE(host.rowsOf(cards), rows);
        // Tiles of a row share its width, 12 apart, and fill it.
        const double z = host.zoom();
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge
        // that is compared with the width.
        int right = 0;
        for (auto* c : cards) right = std::max(right, host.rectOf(c).right() + 1);
        QVERIFY(std::abs(right - host.content->width()) <= 1);
        // Needs two tiles side by side, so the single column skips it, and so does the single row
        // of four. The gap of 12 is in unscaled units and grows with the zoom.
        if (rows.size() > 1 && rows[0] > 1) {
            const QRect a = host.rectOf(cards[0]), b = host.rectOf(cards[1]);
            QVERIFY(std::abs(b.left() - a.right() - 1 - 12 * z) <= 1);
        }
    }

    void overviewCardsFromTheStats() {
        Json j = scFixture("carry");
        // Deaths are better when low, so 3 against 6 has to come out as a good tone. Denies are 0
        // against 0, and such a pair gives no card.
        j["session_screen"]["deaths"] = Json{{"raw", 3}, {"benchmark", 6}};
        j["session_screen"]["denies"] = Json{{"raw", 0}, {"benchmark", 0}};
        // Replaces the metadata as a whole. The name for kills holds markup that must come through
        // as written. The name for assists is a number, so the built-in title is used, and its
        // missing tip must stay unset.
        j["session_screen"]["metadata"] = Json{{"kills", {{"display_name", "<b>Kills</b>"}, {"tool_tip", "Heroes you killed."}}},
                                               {"assists", {{"display_name", 7}}}};
        const auto cards = scOverviewCards(PGADetailsModel::fromJson(j));
        QCOMPARE(int(cards.size()), 3);  // denies 0/0 skipped
        QCOMPARE(cards[0].title, QStringLiteral("<b>Kills</b>"));
        QCOMPARE(cards[0].info, std::optional<QString>(QStringLiteral("Heroes you killed.")));
        // The note does not come from the metadata set above, which has only a name and a tip for
        // kills.
        QCOMPARE(cards[0].note, QStringLiteral("Enemy heroes you finished off"));
        QCOMPARE(cards[1].key, QStringLiteral("deaths"));
        QVERIFY(!cards[1].higherIsBetter);
        QCOMPARE(int(cards[1].tone), int(PgaV3Tone::up));  // fewer deaths than the benchmark
        QCOMPARE(cards[2].title, QStringLiteral("Assists"));  // a display name that is not text
        QVERIFY(!cards[2].info);
    }

    void carryWithoutStatsShowsOnlyTheHeader() {
        Json j = scFixture("carry");
        // With each pair at 0 against 0 the cards are all skipped. The section must still show its
        // title, with a body that takes no height.
        for (const char* k : {"denies", "kills", "deaths", "assists"}) j["session_screen"][k] = Json{{"raw", 0}, {"benchmark", 0}};
        ScHost host(buildScorecardOverview(PGADetailsModel::fromJson(j)), 1200);
        auto* shell = qobject_cast<ScSectionShell*>(host.content);
        QVERIFY(shell);
        QCOMPARE(shell->title(), QStringLiteral("Overview"));
        QVERIFY(shell->header()->isVisible());
        QVERIFY(host.content->findChildren<ScStatCard*>().isEmpty());
        QCOMPARE(shell->body()->height(), 0);
    }

    // Rank 54 reads as Legend 4. Rank 3 has no name and falls back to "your rank". A description
    // in the metadata replaces the whole sentence, even when the rank has a name.
    void overviewSubtitle_data() {
        QTest::addColumn<int>("rank");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("named rank") << 54 << "" << "Match summary benchmarked against Legend 4";
        QTest::newRow("rank without a name") << 3 << "" << "Match summary benchmarked against your rank";
        QTest::newRow("description wins") << 54 << "Your night in numbers" << "Your night in numbers";
    }
    void overviewSubtitle() {
        QFETCH(int, rank);
        QFETCH(QString, description);
        QFETCH(QString, subtitle);
        Json j = scFixture("carry");
        j["general_match_info"]["comparison_rank"] = rank;
        // Left out when the row has no description, so those rows test a key that was not set here
        // rather than an empty one.
        if (!description.isEmpty()) j["session_screen"]["metadata"]["_description"] = description.toStdString();
        QCOMPARE(scOverviewSubtitle(PGADetailsModel::fromJson(j)), subtitle);
    }

    void generalStats() {
        Json j = scFixture("mid");
        // Raw figures chosen to show the rounding: 0.456 becomes 46% and 1.176 becomes 1.18.
        j["hero_specific_info"]["teamfight_participation"] = 0.456;
        j["hero_specific_info"]["GPM_efficiency"] = 1.176;
        // The keys are out of order on purpose. As text "11" would come before "6", but the
        // expected order goes by number, with the key that is not a number first. The null keeps
        // its level and shows a dash as its time.
        j["level_progress"] = Json{{"11", "9:10"}, {"6", "4:02"}, {"x", "?"}, {"16", nullptr}};
        // Gives a usable tip to one metric and a number in place of a tip to another. Only the
        // first may produce an info text.
        j["universal_metrics"]["metadata"] = Json{{"combat_effectiveness", {{"tool_tip", "Damage for your gold."}}},
                                                  {"strategic_decision_making", {{"tool_tip", 3}}}};
        const auto cards = scGeneralStatsCards(PGADetailsModel::fromJson(j));
        QCOMPARE(int(cards.size()), 3);
        QCOMPARE(cards[0].rows[0].value, QStringLiteral("1.18"));
        QVERIFY(!cards[0].rows[0].info);  // no economic_efficiency in the metadata
        QVERIFY(!cards[0].rows[1].info);
        QCOMPARE(cards[1].rows[0].info, std::optional<QString>(QStringLiteral("Damage for your gold.")));
        QCOMPARE(cards[1].rows[1].value, QStringLiteral("46%"));
        QCOMPARE(cards[1].rows[1].verdict->label, QStringLiteral("On par"));
        QVERIFY(!cards[2].rows[0].info);  // a tool tip that is not text
        QVERIFY(!cards[0].rows[0].suffix);
        std::vector<QString> order;
        for (const auto& [k, v] : cards[0].levels) order.push_back(k);
        QCOMPARE(order, (std::vector<QString>{"x", "6", "11", "16"}));
        QCOMPARE(cards[0].levels[1].second, QStringLiteral("4:02"));
        QCOMPARE(cards[0].levels[3].second, QStringLiteral("\u2014"));  // sent without a time

        // The same JSON goes through the widgets, to show that the chips keep the order of the
        // description and that the heading above them is set in capitals.
        ScHost host(buildScorecardGeneralStats(PGADetailsModel::fromJson(j)), 1200);
        QList<QString> chips;
        for (auto* chip : host.content->findChildren<ScLevelChip*>()) chips << chip->key();
        QCOMPARE(chips, (QList<QString>{"x", "6", "11", "16"}));
        QCOMPARE(host.content->findChild<ScSubhead*>()->shownText(), QStringLiteral("LEVEL TIMING"));
        // Equal-height rows: the three cards stand side by side, all as tall as the tallest.
        const auto shown = host.content->findChildren<ScCard*>();
        // One entry of 3 means that the three cards share a top edge. A fourth card, or a wrapped
        // one, would change the list.
        QCOMPARE(host.rowsOf(shown), std::vector<int>{3});
        QCOMPARE(shown[1]->height(), shown[0]->height());
    }

    void generalStatsWithoutLevels() {
        Json j = scFixture("mid");
        // An empty map must remove the heading along with the chips, so that no title stands over
        // nothing. The section keeps its subtitle.
        j["level_progress"] = Json::object();
        const auto cards = scGeneralStatsCards(PGADetailsModel::fromJson(j));
        QVERIFY(cards[0].levels.empty());
        ScHost host(buildScorecardGeneralStats(PGADetailsModel::fromJson(j)), 1200);
        QVERIFY(!host.content->findChild<ScSubhead*>());
        QCOMPARE(subtitleOf(host.content), QStringLiteral("Scores that apply to every role."));
    }

    // The expected cards are written as title and row count, in display order. The two core roles
    // listed here share the same cards, while each support has its own set.
    void roleCardsOfEachRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("carry") << "carry" << "Role specific \u00B7 Carry \u00B7 Pos 1" << QStringList{"Core Scores:4", "Rune Control:3"};
        QTest::newRow("offlane") << "offlane" << "Role specific \u00B7 Offlane \u00B7 Pos 3" << QStringList{"Core Scores:4", "Rune Control:3"};
        QTest::newRow("soft support") << "soft_support" << "Role specific \u00B7 Soft Support \u00B7 Pos 4"
                                      << QStringList{"Core Scores:3", "Roaming Impact:3", "Hero Healing Provided:1", "Vision:6"};
        QTest::newRow("hard support") << "hard_support" << "Role specific \u00B7 Hard Support \u00B7 Pos 5"
                                      << QStringList{"Core Scores:4", "Vision:6", "Dewarding:2"};
    }
    void roleCardsOfEachRole() {
        QFETCH(QString, role);
        QFETCH(QString, title);
        QFETCH(QStringList, cards);
        const PGADetailsModel m = scModel(role.toLatin1().constData());
        QCOMPARE(scRoleSpecificTitle(m), title);
        QCOMPARE(scRoleSpecificSubtitle(m), QStringLiteral("Role figures."));
        QCOMPARE(cardTitles(scRoleCards(m)), cards);
    }

    void roleRows() {
        // Rows directly in the role metrics have a bare key such as "gank_participation". Rows
        // directly in a group have the group in front, as in "vision.obs_placed".
        const auto soft = scRoleCards(scModel("soft_support"));
        // The metadata names "Resilience_Score"; details are found ignoring case.
        QCOMPARE(rowNamed(soft, "resilience_score")->label, QStringLiteral("Resilience"));
        QCOMPARE(rowNamed(soft, "resilience_score")->info, std::optional<QString>(QStringLiteral("How well you recover from deaths.")));
        QCOMPARE(rowNamed(soft, "gank_participation")->value, QStringLiteral("62%"));
        QCOMPARE(rowNamed(soft, "roaming_impact.kill_participation")->value, QStringLiteral("70%"));
        QCOMPARE(rowNamed(soft, "vision.obs_placed")->label, QStringLiteral("Observer Placed"));
        QVERIFY(!rowNamed(soft, "vision.obs_placed")->verdict);

        const auto hard = scRoleCards(scModel("hard_support"));
        // The third card of this role, after Core Scores and Vision. The reference is good as long
        // as hard lives.
        const ScRoleCardDesc& dewarding = hard[2];
        QCOMPARE(int(dewarding.blocks.size()), 2);
        QVERIFY(!dewarding.blocks[0].subhead);
        // A map nested in the group becomes a block of its own with a heading made from its key.
        // Rows in such a block carry the bare key, without the group in front.
        QCOMPARE(dewarding.blocks[1].subhead, std::optional<QString>(QStringLiteral("Sentry Effectiveness")));
        QCOMPARE(dewarding.blocks[1].rows[0].metricKey, std::optional<QString>(QStringLiteral("total_observers_revealed")));
        QVERIFY(!rowNamed(hard, "my_kills"));  // a map two levels down is not shown
    }

    void survivalOnHardSupport() {
        Json j = scFixture("hard_support");
        // Adds a measured value, that is, a map with raw and benchmark, to a role whose fixture
        // may not hold one. The raw figure becomes the value and the benchmark the suffix.
        j["role_wise_metrics"]["survival_score"] = Json{{"raw", 0.5}, {"benchmark", 0.6}};
        const auto cards = scRoleCards(PGADetailsModel::fromJson(j));
        // Points into cards, which therefore has to outlive both the checks and the widget built
        // from the row below.
        const ScKvDesc* row = rowNamed(cards, "survival_score");
        QVERIFY(row);
        QCOMPARE(row->value, QStringLiteral("0.50"));
        QCOMPARE(row->suffix, std::optional<QString>(QStringLiteral("0.60")));
        QCOMPARE(row->verdict->label, QStringLiteral("Strong"));
        // The fill is on a scale of 0 to 100. It is not the plain ratio, since 0.5 / 0.6 would
        // give about 83.
        QVERIFY(std::fabs(row->verdict->fill - 60) < 1e-9);
        // The widget joins value and suffix with a slash, puts the verdict's label in capitals and
        // colours the value. The same row without a verdict would have neither pill nor bar, as
        // kvWithoutVerdict() shows.
        ScKv kv(*row);
        QCOMPARE(kv.valueLine(), QStringLiteral("0.50 / 0.60"));
        QCOMPARE(kv.pill()->shownText(), QStringLiteral("STRONG"));
        QCOMPARE(kv.valueColour(), QColor::fromRgba(0xFF44D37A));
        QCOMPARE(kv.note(), QStringLiteral("Your death rate vs the expected rate"));
    }

    void measuredWithOnlyABenchmark() {
        Json j = scFixture("hard_support");
        // Without a raw figure the row is still kept. It shows a dash and the benchmark, and gets
        // no verdict because there is no value to judge.
        j["role_wise_metrics"]["survival_score"] = Json{{"benchmark", 0.6}};
        const auto cards = scRoleCards(PGADetailsModel::fromJson(j));
        const ScKvDesc* row = rowNamed(cards, "survival_score");
        QVERIFY(row);
        QCOMPARE(row->value, QStringLiteral("\u2014"));
        QCOMPARE(row->suffix, std::optional<QString>(QStringLiteral("0.60")));
        QVERIFY(!row->verdict);
    }

    // Covers what becomes a row. Lists and nulls are dropped, and a group is read one nested map
    // deep, so a group holding only deeper maps gives no card. In the fourth case "combat_score"
    // and "m" make the two Core Scores rows, "g" gives one row, and "h" gives only its "x".
    void roleClassification_data() {
        QTest::addColumn<QString>("metrics");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("empty") << "{}" << QStringList{};
        QTest::newRow("only lists and none") << R"({"a": [1, 2], "b": null, "c": []})" << QStringList{};
        QTest::newRow("group of deeper maps only") << R"({"g": {"s": {"deep": {"x": 1}}, "t": {"u": {"v": 2}}}})" << QStringList{};
        QTest::newRow("plain, measured and groups in order")
            << R"({"g": {"n": 1}, "combat_score": 50, "m": {"raw": 1, "benchmark": 2}, "h": {"s": {"x": 1, "deep": {"y": 1}, "l": [1]}, "k": null}})"
            << QStringList{"Core Scores:2", "G:1", "H:1"};
        QTest::newRow("plain before measured in a group") << R"({"g": {"m": {"raw": 1}, "p": 2, "s": {"q": "text"}}})" << QStringList{"G:3"};
    }
    void roleClassification() {
        QFETCH(QString, metrics);
        QFETCH(QStringList, cards);
        const auto built = scRoleCards(jr::parseJsonText(metrics.toUtf8()), std::nullopt);
        QCOMPARE(cardTitles(built), cards);
        // Picks out the last data row by its text. There "p" is plain and "m" measured, and "p"
        // must come first although "m" is written first. The nested map follows as the second
        // block.
        if (metrics.contains(QLatin1String("\"p\": 2"))) {
            QCOMPARE(built[0].blocks[0].rows[0].metricKey, std::optional<QString>(QStringLiteral("g.p")));
            QCOMPARE(built[0].blocks[0].rows[1].metricKey, std::optional<QString>(QStringLiteral("g.m")));
            QCOMPARE(built[0].blocks[1].rows[0].value, QStringLiteral("text"));
        }
    }

    void roleSectionLeftOut() {
        Json j = scFixture("hard_support");
        // With no role metrics there are no role cards, so the role section has nothing to show.
        j["role_wise_metrics"] = Json::object();
        auto* view = new PgaScorecardView(PGADetailsModel::fromJson(j), pgaSectionKeyMap(PgaScorecardView::sectionNames()));
        ScHost host(view, 1300);
        QVERIFY(!view->findChild<ScSectionShell*>("sc-role-specific"));
        // The place of the section stays in the list, which keeps the indexes of the others
        // stable: 0 overview, 1 general stats, 2 role, 3 phase.
        QCOMPARE(view->sections()[2]->height(), 0);
        const QRect general = host.rectOf(view->sections()[1]);
        const QRect phase = host.rectOf(view->sections()[3]);
        // One gap of 80, scaled, has to separate the neighbours. If the empty section kept a gap
        // of its own, the distance would be two gaps.
        QCOMPARE(phase.top() - (general.bottom() + 1), qRound(80 * host.zoom()));
    }

    void sectionKeys() {
        // Three of the four sections get a key and the role section is left out on purpose. After
        // the view is built, looking up a key in this map must give the matching section's widget.
        PgaSectionKeyMap keys = pgaSectionKeyMap({PgaScorecardView::kOverview, PgaScorecardView::kGeneralStats, PgaScorecardView::kPhaseWise});
        auto* view = new PgaScorecardView(scModel("carry"), keys);
        ScHost host(view, 1300);
        QCOMPARE(keys.find(PgaScorecardView::kOverview)->widget(), view->sections()[0]);
        QCOMPARE(keys.find(PgaScorecardView::kGeneralStats)->widget(), view->sections()[1]);
        QCOMPARE(keys.find(PgaScorecardView::kPhaseWise)->widget(), view->sections()[3]);
        // The unkeyed section is still there and shown.
        QVERIFY(view->sections()[2]->objectName().isEmpty());
        auto* role = view->findChild<ScSectionShell*>("sc-role-specific");
        QVERIFY(role && role->isVisible() && role->height() > 0);
        QCOMPARE(view->sections()[0]->objectName(), QStringLiteral("scorecard_overview"));
        // All four sections take part in the reveal, the one without a key included.
        QCOMPARE(view->reveal()->items().size(), 4);
        QCOMPARE(PgaScorecardView::revealId(scModel("carry")), QStringLiteral("pga.scorecard.8123456789"));
        auto* phase = view->findChild<PhaseWiseSection*>();
        QVERIFY(phase);
        QCOMPARE(subtitleOf(view->sections()[3]), QStringLiteral("Carry layout \u00B7 farm, fights, late-game closer"));
    }

    // The benchmark sits at half the bar, so the fill is value / (2 * benchmark) where higher is
    // better: 3.456 / 8 = 0.432. The difference is value minus benchmark and is not turned round
    // when lower is better, so 0 against 5 shows -5 with a full bar. A gain of 0.006 shows as
    // +0.01 instead of vanishing as 0, while -0.544 shows as -1. A benchmark of 0 leaves the bar
    // empty.
    void statCard_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("benchmark");
        QTest::addColumn<bool>("higher");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<QString>("benchText");
        QTest::addColumn<QString>("delta");
        QTest::addColumn<double>("fill");
        QTest::newRow("equal") << 6.0 << 6.0 << true << "6" << "vs 6" << "0" << 0.5;
        QTest::newRow("fraction") << 3.456 << 4.0 << true << "3.46" << "vs 4" << "-1" << 0.432;
        QTest::newRow("benchmark 0") << 2.0 << 0.0 << true << "2" << "vs 0" << "+2" << 0.0;
        QTest::newRow("lower is better, none") << 0.0 << 5.0 << false << "0" << "vs 5" << "-5" << 1.0;
        QTest::newRow("tiny gain") << 1.006 << 1.0 << true << "1.01" << "vs 1" << "+0.01" << 0.503;
    }
    void statCard() {
        QFETCH(double, value);
        QFETCH(double, benchmark);
        QFETCH(bool, higher);
        QFETCH(QString, valueText);
        QFETCH(QString, benchText);
        QFETCH(QString, delta);
        QFETCH(double, fill);
        ScStatCardDesc desc;
        desc.title = QStringLiteral("Kills");
        desc.value = value;
        desc.benchmark = benchmark;
        desc.higherIsBetter = higher;
        auto* card = new ScStatCard(desc);
        ScHost host(card, 400);
        QCOMPARE(card->findChild<KitText*>("sc-stat-value")->text(), valueText);
        QCOMPARE(card->findChild<KitText*>("sc-stat-bench")->text(), benchText);
        QCOMPARE(card->findChild<KitText*>("sc-stat-delta")->text(), delta);
        ScStatBar* bar = card->bar();
        QWidget* shownFill = card->findChild<QWidget*>("sc-stat-fill");
        // Widths are whole pixels while the share is a fraction, hence the tolerance of one pixel.
        QVERIFY(std::abs(shownFill->width() - fill * bar->width()) <= 1);
        QCOMPARE(shownFill->x(), 0);
        // The mark's right edge lies exactly on the middle of the bar. A value equal to its
        // benchmark therefore ends where the mark ends, which the next check tests.
        QCOMPARE(bar->mark()->geometry().right() + 1, bar->width() / 2);
        if (fill == 0.5) QVERIFY(std::abs(shownFill->geometry().right() - bar->mark()->geometry().right()) <= 1);
        // The value and the benchmark text stand on one baseline row beside each other.
        const QRect v = host.rectOf(card->findChild<KitText*>("sc-stat-value"));
        const QRect b = host.rectOf(card->findChild<KitText*>("sc-stat-bench"));
        // The benchmark must start to the right of the value and may not reach lower than it,
        // apart from one pixel.
        QVERIFY(b.left() >= v.right());
        QVERIFY(b.bottom() <= v.bottom() + 1);
        QVERIFY(!card->findChild<KitText*>("sc-note"));  // no note given
    }

    // The fill is given in percent and is kept within 0 and 100: 150 fills the bar, -5 leaves it
    // empty, and 40 covers 0.4 of its width.
    void verdictBar_data() {
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("share");
        QTest::newRow("150 is full") << 150.0 << 1.0;
        QTest::newRow("-5 is empty") << -5.0 << 0.0;
        QTest::newRow("40") << 40.0 << 0.4;
    }
    void verdictBar() {
        QFETCH(double, fill);
        QFETCH(double, share);
        auto* bar = new ScVerdictBar(fill, Qt::green);
        ScHost host(bar, 300);
        QCOMPARE(bar->filledWidth(), share * bar->width());
        QCOMPARE(bar->height(), qRound(5 * host.zoom()));
    }

    // An info text that is present but empty counts as none, so no tip mark appears that would
    // open on nothing.
    void titleTips_data() {
        QTest::addColumn<std::optional<QString>>("info");
        QTest::addColumn<bool>("tip");
        QTest::newRow("none") << std::optional<QString>() << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("text") << std::optional<QString>(QStringLiteral("<i>why</i>")) << true;
    }
    void titleTips() {
        QFETCH(std::optional<QString>, info);
        QFETCH(bool, tip);
        ScCard card(QStringLiteral("Economic Efficiency"), info, new QWidget);
        QCOMPARE(card.titleRow()->shownTitle(), QStringLiteral("ECONOMIC EFFICIENCY"));
        QCOMPARE(card.findChild<ScInfoTip*>() != nullptr, tip);
        // The optional is read only where a tip is expected, since in the first row it holds no
        // value. The message has to keep its tags as they were sent.
        if (tip) QCOMPARE(card.findChild<ScInfoTip*>()->message(), *info);
        ScStatCardDesc desc;
        desc.title = QStringLiteral("Kills");
        desc.info = info;
        // The stat card follows the same rule as the plain card, so both are tested with the same
        // rows.
        ScStatCard stat(desc);
        QCOMPARE(stat.findChild<ScInfoTip*>() != nullptr, tip);
    }

    void kvWithoutVerdict() {
        ScKvDesc desc;
        desc.label = QStringLiteral("<b>Camps</b> & stacks");
        desc.value = QStringLiteral("<i>5</i>");
        ScKv kv(desc);
        // The neutral colour, used when no verdict colours the value. With a strong verdict the
        // survival test expects green.
        QCOMPARE(kv.valueColour(), QColor::fromRgba(0xFFC5DCFF));
        QVERIFY(!kv.pill() && !kv.bar());
        QVERIFY(kv.note().isEmpty());
        QCOMPARE(kv.findChild<KitText*>("sc-kv-label")->text(), desc.label);  // shown as written
        QCOMPARE(kv.valueLine(), desc.value);
        // An empty key must behave like an absent one and give no note.
        desc.metricKey = QString();
        QVERIFY(ScKv(desc).note().isEmpty());
    }

    // Rows are dealt down each column first, with the rows divided by the columns and rounded up
    // as the column height. Five in three gives 2, so 2, 2, 1. Four in three also gives 2, which
    // leaves the last column empty.
    void roleCardColumns_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<std::vector<int>>("columns");
        QTest::newRow("five in three") << 5 << 3 << std::vector<int>{2, 2, 1};
        QTest::newRow("four in three") << 4 << 3 << std::vector<int>{2, 2, 0};
        QTest::newRow("one column") << 4 << 1 << std::vector<int>{4};
    }
    void roleCardColumns() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(std::vector<int>, columns);
        ScRoleCardDesc desc{QStringLiteral("Vision"), std::nullopt, {ScRoleBlock{}}};
        for (int i = 0; i < rows; ++i) desc.blocks[0].rows.push_back(ScKvDesc{QStringLiteral("Row %1").arg(i), QStringLiteral("1")});
        auto* card = new ScRoleCard(desc, cols);
        ScHost host(card, 1300);
        QVERIFY(!card->isTile());
        QCOMPARE(card->columnItems(), columns);
        const auto kvs = card->findChildren<ScKv*>();
        // The top line holds one row from each column that is not empty: 3, 2 and 1 for the three
        // cases.
        QCOMPARE(host.rowsOf(kvs)[0], int(std::count_if(columns.begin(), columns.end(), [](int n) { return n > 0; })));
    }

    // A card with one row turns into a tile only when its block has no subhead. With a subhead the
    // normal layout is kept, because the tile would have no place shown here for the heading.
    void oneRowCards() {
        const ScKvDesc row{QStringLiteral("Healing"), QStringLiteral("2,140")};
        ScRoleCard tile(ScRoleCardDesc{QStringLiteral("Hero Healing Provided"), std::nullopt, {ScRoleBlock{std::nullopt, {row}}}}, 1);
        QVERIFY(tile.isTile());
        QCOMPARE(tile.tile()->valueLine(), QStringLiteral("2,140"));
        ScRoleCard withSubhead(ScRoleCardDesc{QStringLiteral("Dewarding"), std::nullopt, {ScRoleBlock{QStringLiteral("Sentries"), {row}}}}, 1);
        QVERIFY(!withSubhead.isTile());
        QCOMPARE(withSubhead.findChild<ScSubhead*>()->shownText(), QStringLiteral("SENTRIES"));
        QCOMPARE(withSubhead.findChildren<ScKv*>().size(), 1);
    }

    // The three cards stand as 2 and 1 in both thirds and halves, so the row counts alone cannot
    // tell these modes apart and the mode is compared as well.
    void roleGridAtWidths_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::newRow("thirds") << 1300 << int(ScRoleGridMode::thirds) << std::vector<int>{2, 1};
        QTest::newRow("halves") << 800 << int(ScRoleGridMode::halves) << std::vector<int>{2, 1};
        QTest::newRow("single") << 500 << int(ScRoleGridMode::single) << std::vector<int>{1, 1, 1};
    }
    void roleGridAtWidths() {
        QFETCH(int, width);
        QFETCH(int, mode);
        QFETCH(std::vector<int>, rows);
        auto* grid = new ScRoleGrid(scRoleCards(scModel("hard_support")), 12);
        ScHost host(grid, width);
        QCOMPARE(int(grid->mode()), mode);
        const auto shown = grid->shownCards();
        // Copied into a QList because rowsOf() takes one.
        QList<ScRoleCard*> list(shown.begin(), shown.end());
        QCOMPARE(host.rowsOf(list), rows);
        // The height the grid promises for a width must be the height it is given, or the section
        // below would overlap it or leave a hole.
        QCOMPARE(grid->height(), grid->heightForWidth(width));
        // Every full row reaches the grid's right edge.
        int right = 0;
        for (auto* c : shown) right = std::max(right, host.rectOf(c).right() + 1);
        QVERIFY(std::abs(right - width) <= 2);
        // Cards of another mode are not shown.
        for (auto* c : grid->findChildren<ScRoleCard*>())
            QCOMPARE(c->isVisible(), std::find(shown.begin(), shown.end(), c) != shown.end());
    }

    void roleGridFollowsItsWidth() {
        auto* grid = new ScRoleGrid(scRoleCards(scModel("soft_support")), 12);
        ScHost host(grid, 1300);
        QCOMPARE(int(grid->mode()), int(ScRoleGridMode::thirds));
        const auto wide = grid->shownCards();
        // Tall enough for the single column, and narrow enough to change the mode. The resize
        // reaches the grid only when the events are processed.
        host.window->resize(500, 4000);
        QApplication::processEvents();
        QCOMPARE(int(grid->mode()), int(ScRoleGridMode::single));
        const auto narrow = grid->shownCards();
        QCOMPARE(narrow.size(), wide.size());
        // The cards of the wide mode are still used here after the switch, so the grid has to hide
        // them and not delete them.
        for (auto* c : wide) QVERIFY(!c->isVisible());
        for (auto* c : narrow) QVERIFY(c->isVisible() && c->width() == grid->width());
        // The vision card's six rows stand in three columns when wide and in one when narrow.
        QCOMPARE(wide.back()->columnItems(), (std::vector<int>{2, 2, 2}));
        QCOMPARE(narrow.back()->columnItems(), std::vector<int>{6});
    }

    void tileTips() {
        ScKvDesc kv{QStringLiteral("Healing"), QStringLiteral("1")};
        kv.info = QStringLiteral("From the row");
        // The card's own tip comes first. An absent or an empty one falls back to the tip of the
        // row.
        QCOMPARE(ScRoleTile::tipText(std::nullopt, kv), QStringLiteral("From the row"));
        QCOMPARE(ScRoleTile::tipText(QString(), kv), QStringLiteral("From the row"));
        QCOMPARE(ScRoleTile::tipText(QStringLiteral("From the card"), kv), QStringLiteral("From the card"));
        ScRoleTile tile(QStringLiteral("Hero Healing Provided"), std::nullopt, kv);
        QVERIFY(tile.tip());
        QCOMPARE(tile.tip()->message(), QStringLiteral("From the row"));
        // With neither a card tip nor a row tip the tile must not create a tip at all.
        kv.info.reset();
        ScRoleTile bare(QStringLiteral("Hero Healing Provided"), std::nullopt, kv);
        QVERIFY(!bare.tip());
    }

    // Without cards both the height for a width and the size hint are zero, so an empty grid asks
    // its layout for no room.
    void emptyRoleGridTakesNoSpace() {
        ScRoleGrid grid({}, 12);
        QCOMPARE(grid.heightForWidth(1200), 0);
        QCOMPARE(grid.sizeHint(), QSize(0, 0));
        QVERIFY(grid.shownCards().empty());
    }

    // The same rule for the general grid, which is created here without a single item in it. The
    // box owns the grid and deletes it.
    void emptyResponsiveGridTakesNoSpace() {
        QWidget box;
        auto* grid = new ScResponsiveGrid(4, 220, false, &box);
        QCOMPARE(grid->heightForWidth(1000), 0);
        QCOMPARE(grid->sizeHint(), QSize(0, 0));
    }
};

VEXARIN_TEST(ScorecardSectionsTest)
#include "tst_scorecard_sections.moc"
