// The goal-setting data of the coached session: areas to focus merged by role, the hero meta per
// position with one request in flight per position, and a disposal while one is in flight.
#include "session_env.h"
#include "test_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const std::string kAreas = "/goal-setting";
const std::string kMeta = "/dota2-meta-dev/dota2-meta";

// Builds a success answer for a single role with an empty steam_id, so a test can see both how
// separate answers combine and which Steam id is kept.
std::string areasOf(const char* role, const char* area) {
    return std::string(R"({"goals":{")") + role + R"(":{"focus_areas":[")" + area
        + R"("],"games_analyzed":3,"personalized":true}},"steam_id":"","success":true})";
}
std::string metaBody() { return fixtureText(QStringLiteral("goal_setting/meta_data.json")); }
// The meta answer, sent only once the test releases it.
FakeBackend::Reply heldMeta() {
    FakeBackend::Reply r = FakeBackend::json(200, metaBody());
    // A held reply keeps the request in flight until releaseHeld(), which lets a test look at the
    // loading state without racing the answer.
    r.hold = true;
    return r;
}
}  // namespace

// Q_OBJECT in a .cpp file needs the generated .moc included at the end, or the meta-object code is
// missing at link time.
class SessionGoalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    void cleanup() { setConsoleEcho(true); }

    void areasMergeByRole() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // Before sign-in, or without roles: nothing is asked and nothing redrawn.
        runTask(goals.fetchAreasToFocus({QStringLiteral("carry")}));
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        // Drops whatever was emitted so far, sign-in included, so the signal count below covers
        // only the fetch with no roles. The request count still covers both calls.
        changed.clear();
        runTask(goals.fetchAreasToFocus({}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(env.data.backend.count("POST", kAreas), 0);

        // Each fetch takes the next scripted answer: carry first, then mid.
        env.data.backend.script("POST", kAreas, {FakeBackend::json(200, areasOf("carry", "Farm better")),
                                                 FakeBackend::json(200, areasOf("mid", "Rune control"))});
        runTask(goals.fetchAreasToFocus({QStringLiteral("carry")}));
        runTask(goals.fetchAreasToFocus({QStringLiteral("mid")}));
        QCOMPARE(env.data.backend.count("POST", kAreas), 2);
        QVERIFY(goals.areasToFocus());
        // The second answer holds only mid, so finding carry as well shows that it was merged in
        // and did not replace the first.
        QCOMPARE(goals.areasToFocus()->goals().keys(), (QStringList{QStringLiteral("carry"), QStringLiteral("mid")}));
        // The answer had no Steam id: the player's stands.
        QCOMPARE(goals.areasToFocus()->steamId(), kSteam);
        QVERIFY(!goals.isLoadingAreasToFocus());
    }

    void oneMetaRequestPerPosition() {
        SessionEnv env;
        env.data.backend.reply("GET", kMeta, heldMeta());
        GoalSettingProvider goals(env.services());
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        // All three are started before any is awaited. The two for position 3 share one request
        // and position 4 needs its own, so the backend sees 2, not 3.
        auto a = goals.fetchMetaForPosition(80, 3);
        auto b = goals.fetchMetaForPosition(80, 3);
        auto c = goals.fetchMetaForPosition(80, 4);
        QVERIFY(settle([&] { return env.data.backend.count("GET", kMeta) == 2; }));
        QCOMPARE(int(goals.metaFetchState(3)), int(MetadataFetchState::loading));
        QCOMPARE(int(goals.metaFetchState(5)), int(MetadataFetchState::initial));
        // Must come before the tasks are run to their end, since they wait on the held answers.
        env.data.backend.releaseHeld();
        runTask(std::move(a));
        runTask(std::move(b));
        runTask(std::move(c));
        QCOMPARE(int(goals.metaFetchState(3)), int(MetadataFetchState::loaded));
        QCOMPARE(int(goals.metaFetchState(4)), int(MetadataFetchState::loaded));
        QVERIFY(goals.metaByPosition().contains(3));
        // Counted again after completion: the second caller for position 3 sent no late request of
        // its own.
        QCOMPARE(env.data.backend.count("GET", kMeta), 2);
    }

    void disposalDuringAMetaRequest() {
        SessionEnv env;
        env.data.backend.reply("GET", kMeta, heldMeta());
        GoalSettingProvider goals(env.services());
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        auto pending = goals.fetchMetaForPosition(std::nullopt, 2);
        QVERIFY(settle([&] { return env.data.backend.count("GET", kMeta) == 1; }));
        // Attached only once the request is in flight, so signals from starting it are not
        // counted.
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // Disposal comes before the release, so the answer reaches a provider already disposed of.
        // The task must still finish.
        goals.dispose();
        env.data.backend.releaseHeld();
        runTask(std::move(pending));
        QCOMPARE(changed.count(), 0);
        // The state stays at loading because the late answer changes nothing: no state, no stored
        // meta, no signal.
        QCOMPARE(int(goals.metaFetchState(2)), int(MetadataFetchState::loading));
        QVERIFY(!goals.metaByPosition().contains(2));
    }
};

VEXARIN_TEST(SessionGoalsTest)
#include "tst_session_goals.moc"
