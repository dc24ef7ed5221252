/*
 * Sets evidence about the running game against the gate that delivers a posted match end or
 * session end at once, holds it, drops it or calls it a repeat. World keeps that evidence in plain
 * fields which the gate's evidenceProvider reads anew at each call, so a test changes a field,
 * calls end(), session() or releaseHeld(), and then reads the delivered and log lists. Time comes
 * from a ManualClock that the tests advance. One test puts the same evidence behind a
 * WebhookServer and lets GameMonitor start the release.
 */
#include "test_registry.h"
#include "webhook_test_util.h"

#include "core/services/game_monitor.h"
#include "core/services/live_match_gate.h"
#include "core/services/webhook/webhook_server.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QTest>

namespace {
const QString kLive = QStringLiteral("DOTA_GAMERULES_STATE_GAME_IN_PROGRESS");
Json matchEnd(const char* id) { return Json{{"match_id", id}}; }
} // namespace

class LiveMatchGateTest : public QObject {
    Q_OBJECT

    // A gate whose evidence is whatever the test says the world looks like right now.
    struct World {
        ManualClock clock;
        bool dotaRunning = false;
        std::optional<QString> state;
        std::optional<QString> matchId;
        qint64 heartbeatAgeMs = 2000;
        bool heartbeatPresent = true;
        bool providerFails = false;
        QStringList delivered;
        QStringList log;
        LiveMatchWebhookGate gate;

        // The callbacks capture this, so a World has to stay where it was built and outlive
        // anything that copies them. They read the fields when called, not when set, which lets a
        // test change the evidence between two posts.
        World() {
            gate.evidenceProvider = [this]() -> QCoro::Task<LiveMatchEvidence> {
                // Thrown inside the coroutine, so the exception is kept in the task and reaches
                // the gate when it awaits the evidence.
                if (providerFails) throw std::runtime_error("runtime dir unreadable");
                LiveMatchEvidence e;
                e.dotaRunning = dotaRunning;
                // The heartbeat's time is worked out from this same instant, so its age stays at
                // heartbeatAgeMs however far a test advances the clock: after 10 s more, the
                // default is still 2 s old. The division by 1000.0 keeps the milliseconds in the
                // fraction.
                e.at = clock.nowUtc();
                if (heartbeatPresent)
                    e.heartbeat = LiveHeartbeat{double(e.at.toMSecsSinceEpoch() - heartbeatAgeMs) / 1000.0, matchId, state};
                co_return e;
            };
            gate.deliverMatchEnd = [this](const Json& p) {
                delivered << QStringLiteral("match_end ") + jr::textForm(jr::at(p, "match_id"));
                return MatchEndDisposition::recorded;
            };
            gate.deliverSessionEnd = [this](const Json&) { delivered << QStringLiteral("session_end"); };
            gate.log = [this](const QString& t) { log << t; };
        }
        // Passing nullptr gives a live game whose heartbeat names no match, which contradicts no
        // id and so holds whatever match end comes.
        void live(const char* id) {
            dotaRunning = true;
            state = kLive;
            matchId = id ? std::optional<QString>(QString::fromLatin1(id)) : std::nullopt;
        }
        LiveMatchWebhookGate::MatchEndResult end(const char* id) { return QCoro::waitFor(gate.gateMatchEnd(matchEnd(id))); }
        GatedSessionEnd session() { return QCoro::waitFor(gate.gateSessionEnd(Json::object())); }
    };

private Q_SLOTS:
    void matchEndAgainstEvidence_data() {
        QTest::addColumn<bool>("dotaRunning");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("heartbeatMatch");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("held");

        const QStringList none;
        const QStringList held42{"42"};
        QTest::newRow("live, same match: hold") << true << kLive << "42" << qint64(2000) << "deferredLiveMatch" << held42;
        // A live game with another known match contradicts the post, so 42 is neither delivered
        // nor held.
        QTest::newRow("live, other match: drop") << true << kLive << "43" << qint64(2000) << "ignoredNotLiveMatch" << none;
        // The text None counts as no match id; taken as an id it would differ from 42 and drop the
        // post.
        QTest::newRow("live, match None: hold") << true << kLive << "None" << qint64(2000) << "deferredLiveMatch" << held42;
        QTest::newRow("live, hero selection: hold") << true << "DOTA_GAMERULES_STATE_HERO_SELECTION" << "" << qint64(0)
                                                    << "deferredLiveMatch" << held42;
        // With the next row it fixes the limit: 30000 ms is still fresh, 31000 ms is not, and
        // stale evidence counts for nothing.
        QTest::newRow("stale heartbeat: deliver") << true << kLive << "42" << qint64(31000) << "dispatched" << none;
        QTest::newRow("exactly 30 s old is fresh") << true << kLive << "42" << qint64(30000) << "deferredLiveMatch" << held42;
        // A heartbeat 31 s ahead of the clock has a negative age, which a plain upper limit would
        // accept as fresh.
        QTest::newRow("heartbeat from the future") << true << kLive << "42" << qint64(-31000) << "dispatched" << none;
        QTest::newRow("post-game state: deliver") << true << "DOTA_GAMERULES_STATE_POST_GAME" << "42" << qint64(2000)
                                                  << "dispatched" << none;
        QTest::newRow("dota not running: deliver") << false << kLive << "42" << qint64(2000) << "dispatched" << none;
    }

    void matchEndAgainstEvidence() {
        QFETCH(bool, dotaRunning);
        QFETCH(QString, state);
        QFETCH(QString, heartbeatMatch);
        QFETCH(qint64, ageMs);
        QFETCH(QString, outcome);
        QFETCH(QStringList, held);
        World w;
        w.dotaRunning = dotaRunning;
        w.state = state;
        w.matchId = heartbeatMatch.isEmpty() ? std::nullopt : std::optional<QString>(heartbeatMatch);
        w.heartbeatAgeMs = ageMs;
        const auto [result, disposition] = w.end("42");
        QCOMPARE(gatedMatchEndName(result), outcome);
        QCOMPARE(w.gate.heldMatchIds(), held);
        QCOMPARE(w.delivered.size(), outcome == "dispatched" ? 1 : 0);
        // The consumer's disposition exists only if the consumer was called, so it is set for a
        // dispatched post alone.
        QCOMPARE(disposition.has_value(), outcome == "dispatched");
        if (outcome == "ignoredNotLiveMatch") {
            QCOMPARE(w.log, QStringList{QStringLiteral("match_end 42 ignored: contradicted by live state — match 43 is being "
                                                       "played (dota_running=true, heartbeat=%1 match=43 age=2s)").arg(kLive)});
            // Not remembered: the same post is examined afresh once the evidence ends.
            w.dotaRunning = false;
            QCOMPARE(w.end("42").first, GatedMatchEnd::dispatched);
        }
    }

    void heldMatchEndIsReleasedWhenDotaExits() {
        World w;
        w.live("42");
        TestWebhookAuth auth;
        // Declared after w because the provider and the delivery callback given to it point into
        // w, which must be destroyed later.
        WebhookServer server(&auth);
        // The server's own gate, with this world's evidence, so the game monitor's change drives it.
        server.gate().evidenceProvider = w.gate.evidenceProvider;
        QStringList backend;
        server.backendLog = [&](const QString& l) { backend << l; };
        server.onMatchEnded = w.gate.deliverMatchEnd;
        server.setPortRange(freePortBlock(1), 1);

        // The monitor asks the detector and the gate asks the evidence provider, two separate
        // answers; both have to say the game is gone before the clock moves, or the release would
        // find the match still live.
        bool gameRuns = true;
        GameMonitor::setDetector([&]() -> QCoro::Task<bool> { co_return gameRuns; });
        GameMonitor::instance().resetForTest();
        server.start();
        GameMonitor::instance().start();
        QCOMPARE(QCoro::waitFor(server.gate().gateMatchEnd(matchEnd("42"))).first, GatedMatchEnd::deferredLiveMatch);
        QVERIFY(w.delivered.isEmpty());

        gameRuns = false;
        w.dotaRunning = false;
        // One polling interval lets the monitor see the exit, and the release is done by the time
        // advance() returns, as the next line reads the list without waiting.
        w.clock.advance(GameMonitor::runningIntervalMs);
        QCOMPARE(w.delivered, QStringList{"match_end 42"});
        QVERIFY(backend.last().startsWith("[Webhook] deferred match_end 42 released (Dota exited): live evidence ended "
                                          "(dota_running=false, heartbeat="));
        QVERIFY(!server.gate().hasHeld());
        GameMonitor::instance().resetForTest();
        // The detector holds a reference to the local gameRuns, so it must not stay installed
        // after this function.
        GameMonitor::setDetector({});
    }

    void duplicatesAndTheirMemory() {
        World w;
        QCOMPARE(w.end("7").first, GatedMatchEnd::dispatched);
        QCOMPARE(w.end("7").first, GatedMatchEnd::duplicate);
        QCOMPARE(w.log.last(), QStringLiteral("match_end 7 ignored: duplicate (already handled)"));
        // Adds 31 ids, 100 to 130, so with 7 the memory holds 32. Asking for 7 again does not
        // renew its place: 999 comes next and pushes it out.
        for (int i = 0; i < LiveMatchWebhookGate::maxHandledMatchIds - 1; ++i)
            QCOMPARE(w.end(QByteArray::number(100 + i).constData()).first, GatedMatchEnd::dispatched);
        QCOMPARE(w.end("7").first, GatedMatchEnd::duplicate); // 32 remembered: still known
        QCOMPARE(w.end("999").first, GatedMatchEnd::dispatched);
        QCOMPARE(w.end("7").first, GatedMatchEnd::dispatched); // forgotten after 32 others
        // A match end without an id is always delivered, never tracked.
        QCOMPARE(w.end("").first, GatedMatchEnd::dispatched);
        QCOMPARE(w.end("").first, GatedMatchEnd::dispatched);
    }

    void concurrentPostsOfOneMatchDeliverOnce() {
        World w;
        // Evidence that takes a while: both posts arrive during one gathering.
        auto inner = w.gate.evidenceProvider;
        // inner is a copy of the former provider, captured by value to live as long as this
        // callback; calling the member itself here would recurse without end.
        w.gate.evidenceProvider = [&, inner]() -> QCoro::Task<LiveMatchEvidence> {
            co_await Clock::instance().delay(1000);
            co_return co_await inner();
        };
        // QCoro tasks run at once up to their first wait, so both posts pass any check made before
        // the evidence and wait in delay() together. Only a check made after that wait can tell
        // that the second is a repeat.
        auto first = w.gate.gateMatchEnd(matchEnd("9"));
        auto second = w.gate.gateMatchEnd(matchEnd("9"));
        w.clock.advance(1000);
        QCOMPARE(QCoro::waitFor(first).first, GatedMatchEnd::dispatched);
        QCOMPARE(QCoro::waitFor(second).first, GatedMatchEnd::duplicate);
        QCOMPARE(w.delivered, QStringList{"match_end 9"});
    }

    void tooManyHeldDropsTheOldest() {
        World w;
        w.live(nullptr);
        // Eight can be held, so the ninth pushes out 1, the oldest, and it is dropped, not
        // delivered.
        for (int i = 1; i <= 9; ++i) QCOMPARE(w.end(QByteArray::number(i).constData()).first, GatedMatchEnd::deferredLiveMatch);
        QCOMPARE(w.gate.heldMatchIds(), (QStringList{"2", "3", "4", "5", "6", "7", "8", "9"}));
        QVERIFY(w.log.contains(QStringLiteral("deferred match_end 1 dropped: too many held")));
        // A newer live match drops the held ones that are not it.
        w.matchId = QStringLiteral("9");
        QCoro::waitFor(w.gate.releaseHeld(QStringLiteral("heartbeat")));
        QCOMPARE(w.gate.heldMatchIds(), QStringList{"9"});
        QVERIFY(w.log.contains(QStringLiteral("deferred match_end 2 dropped: match 9 is live now")));
        QVERIFY(w.delivered.isEmpty());
    }

    void sessionEndFlow() {
        World w;
        w.live(nullptr);
        QCOMPARE(w.end("5").first, GatedMatchEnd::deferredLiveMatch);
        QCOMPARE(w.session(), GatedSessionEnd::deferredLiveMatch);
        w.clock.advance(10000);
        QCOMPARE(w.session(), GatedSessionEnd::duplicate); // even though the first was held
        QCOMPARE(w.log.last(), QStringLiteral("session_end ignored: duplicate within 30s of the previous one"));

        // A heartbeat tick in a non-live state releases the match end but not the session end.
        w.state = QStringLiteral("DOTA_GAMERULES_STATE_POST_GAME");
        // Dota still runs here: that the match is over is enough for the match end, while the
        // session end waits for the process to exit.
        QCoro::waitFor(w.gate.releaseHeld(QStringLiteral("heartbeat")));
        QCOMPARE(w.delivered, QStringList{"match_end 5"});
        QVERIFY(w.gate.hasHeld());

        w.dotaRunning = false;
        QCoro::waitFor(w.gate.releaseHeld(QStringLiteral("Dota exited")));
        QCOMPARE(w.delivered, (QStringList{"match_end 5", "session_end"}));
        QCOMPARE(w.log.last(), QStringLiteral("session_end released (Dota exited): Dota is no longer running"));
        QVERIFY(!w.gate.hasHeld());

        // Exactly 30 s after the release is not a duplicate; a passing session end first delivers held match ends.
        w.clock.advance(30000);
        w.live(nullptr);
        QCOMPARE(w.end("6").first, GatedMatchEnd::deferredLiveMatch);
        w.dotaRunning = false;
        QCOMPARE(w.session(), GatedSessionEnd::dispatched);
        QCOMPARE(w.delivered, (QStringList{"match_end 5", "session_end", "match_end 6", "session_end"}));
        QVERIFY(w.log.contains(QStringLiteral("deferred match_end 6 released: live evidence ended (dota_running=false, "
                                              "heartbeat=%1 match=none age=2s)").arg(kLive)));
    }

    void failingEvidenceTrustsTheWebhook() {
        World w;
        w.live("42");
        w.providerFails = true;
        QCOMPARE(w.end("42").first, GatedMatchEnd::dispatched);
        QCOMPARE(w.session(), GatedSessionEnd::dispatched);
        QCOMPARE(w.log.filter("live-match evidence unavailable (runtime dir unreadable); trusting the webhook").size(), 2);
    }

    void evidenceValues_data() {
        QTest::addColumn<QByteArray>("heartbeat");
        QTest::addColumn<QString>("describe");
        // The text holds the very second the clock stands at, so if it were read as a number the
        // age would be 0 s; as text it gives no age and counts as stale.
        QTest::newRow("text ts never fresh") << QByteArray("{\"ts\":\"1767268800\",\"state\":\"" + kLive.toLatin1() + "\"}")
                                             << "dota_running=true, heartbeat=" + kLive + " match=none age=? (stale)";
        // From 1767268798.6 to the clock's 1767268800 is 1.4 s, shown as whole seconds; the
        // numeric id is written out in digits like a text one.
        QTest::newRow("numeric match id") << QByteArray("{\"ts\":1767268798.6,\"match_id\":8123456789,\"state\":\"" +
                                                        kLive.toLatin1() + "\"}")
                                          << "dota_running=true, heartbeat=" + kLive + " match=8123456789 age=1s";
    }

    void evidenceValues() {
        QFETCH(QByteArray, heartbeat);
        QFETCH(QString, describe);
        ManualClock clock(QDateTime::fromSecsSinceEpoch(1767268800, Qt::UTC));
        const LiveMatchEvidence e{true, LiveHeartbeat::fromJson(jr::parseJsonText(heartbeat)), clock.nowUtc()};
        QCOMPARE(e.describe(), describe);
    }
};

VEXARIN_TEST(LiveMatchGateTest)
#include "tst_live_match_gate.moc"
