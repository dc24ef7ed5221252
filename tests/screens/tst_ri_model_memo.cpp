// The role-insights data kept with its inputs: the same object while they are unchanged, one new
// parse per change, and the performance screen building it from the provider's statistics.
#include "performance/performance_test_env.h"
#include "test_registry.h"

#include "core/utils/icon_helpers.h"
#include "data/models/role_insights/role_insights_memo.h"
#include "presentation/screens/performance/performance_screen.h"

#include <QTest>

namespace {

// Owns the values that a view points to, so it must outlive the view. A test changes a field in
// place and takes a new view: the addresses stay the same, so the memo has to notice the change by
// content.
struct Inputs {
    Json classification = Json::parse(R"({"window":20,"carry":{"games_in_window":6,"categories":{"c":{"stats":{
        "kills":{"source":"vxn992_tagged","verdict":"strength","n":6,"score":7.5}}}}}})");
    Json distribution = Json::parse(R"({"Carry":{"games":6,"heroes":[],"percentage":100.0}})");
    Json insights = Json::parse(R"({"insights_v2":{"carry":{"strengths":[{"headline":"Kills","category":"hero impact"}]}}})");
    std::optional<qint64> total = 20;
    QString player = QStringLiteral("Tessel");
    QString rank;

    RoleInsightsInputs view() const {
        return RoleInsightsInputs{&classification, &distribution, total, player, rank, &insights};
    }
};

} // namespace

class RiModelMemoTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot once before the first test, so the rank helper is initialised before
    // any data is built.
    void initTestCase() { runTask(RankIconHelper::initialize()); }

    void sameInputsKeepTheObject() {
        Inputs in;
        RoleInsightsMemo memo;
        const auto first = memo.get(in.view());
        QVERIFY(first);
        QCOMPARE(first->window, qint64(20));
        // The insights write the category as "hero impact", in lower case with a blank, and the
        // parser must map that to the enum value.
        QCOMPARE(first->coaching.at(RiRole::carry).strengths.at(0).category, std::optional<RiCategory>(RiCategory::heroImpact));
        const Inputs copy = in; // other objects with the same contents
        // Compares addresses, not contents: a second object with equal values would fail. The copy
        // in the next line has other addresses for its JSON, so comparing the input pointers would
        // not be enough to pass.
        QCOMPARE(memo.get(in.view()).get(), first.get());
        QCOMPARE(memo.get(copy.view()).get(), first.get());
        QCOMPARE(memo.builds(), 1);
    }

    // Each input in turn changes once: one new object, then that one is kept.
    void eachInputRebuildsOnce_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("classification") << 0;
        QTest::newRow("distribution") << 1;
        QTest::newRow("matches analysed") << 2;
        QTest::newRow("player name") << 3;
        QTest::newRow("rank name appears") << 4;
        QTest::newRow("insights") << 5;
    }
    void eachInputRebuildsOnce() {
        QFETCH(int, which);
        Inputs in;
        RoleInsightsMemo memo;
        const auto first = memo.get(in.view());
        // Each case changes one input and leaves the others as they were, so a rebuild can be
        // traced to that input alone. Case 5 swaps in an empty object, which is still present and
        // not a null pointer.
        switch (which) {
        case 0: in.classification["window"] = 30; break;
        case 1: in.distribution["Carry"]["games"] = 7; break;
        case 2: in.total.reset(); break;
        case 3: in.player = QStringLiteral("Other"); break;
        case 4: in.rank = QStringLiteral("divine"); break;
        case 5: in.insights = Json::object(); break;
        }
        const auto second = memo.get(in.view());
        QVERIFY(second);
        // The first result is still held here, so its address can't be reused and a different
        // address means a new object.
        QVERIFY(second.get() != first.get());
        QCOMPARE(memo.get(in.view()).get(), second.get());
        // Three requests but two builds: one for the first inputs and one for the change.
        QCOMPARE(memo.builds(), 2);
        // The rank goes in as "divine" and comes out in its display form.
        if (which == 4) QCOMPARE(second->rankName, QStringLiteral("Divine"));
    }

    void noClassificationIsKeptToo() {
        Inputs in;
        RoleInsightsInputs v = in.view();
        v.statClassification = nullptr;
        RoleInsightsMemo memo;
        // Without a classification the result is null, and that null is remembered as a build of
        // its own. The second request is answered from it, so the count stays at 1 until a
        // classification arrives.
        QCOMPARE(memo.get(v), nullptr);
        QCOMPARE(memo.get(v), nullptr);
        QCOMPARE(memo.builds(), 1);
        QVERIFY(memo.get(in.view()));
        QCOMPARE(memo.builds(), 2);
    }

    void screenBuildsFromTheProvidersStatistics() {
        PerfEnv env;
        Json body = statsJson();
        body["stat_classification"] = Json::parse(R"({"min_games":3,"mid":{"games_in_window":4,"categories":{}}})");
        body["ai_insights_raw"] = Json::parse(R"({"insights_v2":{"mid":{"strengths":[{"headline":"Runes"}]}}})");
        env.serveStats(body);
        env.signIn();
        env.load();
        // The screen holds pointers into env, so it is declared after it and destroyed first.
        PerformanceScreen screen(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
        screen.resize(1200, 900);
        screen.show();
        pumpFrames();

        const auto first = screen.roleInsights();
        QVERIFY(first);
        QCOMPARE(first->minGames, qint64(3));
        QCOMPARE(first->playerName, QStringLiteral("Rune Keeper"));
        QCOMPARE(first->rankName, *env.performance.rankInfo());
        QCOMPARE(first->totalMatches, qint64(57));
        QCOMPARE(first->roleGames.at(RiRole::carry), qint64(33));  // from the distribution's written form
        QCOMPARE(first->roleGames.at(RiRole::mid), qint64(4));     // from the sheet
        QCOMPARE(first->coaching.at(RiRole::mid).strengths.at(0).headline, QStringLiteral("Runes"));
        // The static builder works from the provider alone. It makes its own object, so the
        // contents are compared here and not the addresses.
        QCOMPARE(*PerformanceScreen::buildRoleInsights(env.performance), *first);
        // Taken as a base, since the number of builds up to this point is not part of the test.
        // What counts is that asking again and drawing more frames add none.
        const int builds = screen.roleInsightsBuilds();
        QCOMPARE(screen.roleInsights().get(), first.get());
        pumpFrames();
        QCOMPARE(screen.roleInsights().get(), first.get());
        QCOMPARE(screen.roleInsightsBuilds(), builds);

        // The same statistics loaded again keep the object; new numbers give one new object.
        env.load();
        pumpFrames();
        QCOMPARE(screen.roleInsights().get(), first.get());
        // One number goes from 3 to 5 and the rest of the body stays, which is enough for one new
        // object.
        body["stat_classification"]["min_games"] = 5;
        env.serveStats(body);
        env.load();
        pumpFrames();
        const auto second = screen.roleInsights();
        QVERIFY(second.get() != first.get());
        QCOMPARE(second->minGames, qint64(5));
        QCOMPARE(screen.roleInsightsBuilds(), builds + 1);
    }

    void statisticsWithoutClassificationGiveNone() {
        PerfEnv env;
        Json body = statsJson();
        body.erase("stat_classification");
        env.serveStats(body);
        env.signIn();
        env.load();
        // Shows that the statistics themselves did load, so the null below comes from the missing
        // classification and not from a failed request.
        QVERIFY(env.performance.stats());
        QCOMPARE(PerformanceScreen::buildRoleInsights(env.performance), nullptr);
    }
};

VEXARIN_TEST(RiModelMemoTest)
#include "tst_ri_model_memo.moc"
