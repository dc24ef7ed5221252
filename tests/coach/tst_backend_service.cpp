#include "coach_fixture.h"
#include "event_wait.h"
#include "list_compare.h"
#include "test_ports.h"
#include "test_registry.h"

#include "core/services/coach/coach_launch_auth.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Stops the coach and moves the manual clock on until the stop has returned and `ended` holds;
// false when that took more than 20 s.
bool stopAndAdvance(VexarinBackendService& s, ManualClock& clock, const std::function<bool()>& ended) {
    // The flag is the stop's own, so a stop that outlasts this wait writes nothing of this frame.
    auto stopped = std::make_shared<bool>(false);
    auto stop = [](VexarinBackendService& s, std::shared_ptr<bool> stopped) -> QCoro::Task<void> {
        try { co_await s.stopBackend(); } catch (const std::exception&) {}
        *stopped = true;
    };
    auto t = stop(s, stopped);
    for (QDeadlineTimer limit(20000); !(*stopped && ended());) {
        if (limit.hasExpired()) return false;
        clock.advance(500);
        waitForEvents(20);
    }
    return true;
}
} // namespace

class BackendServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void spawnsToReadyWithTheEnvironmentTheChildReceives() {
        CoachFixture fx;
        qputenv("VEXARIN_GSI_AUTH_TOKEN", "inherited-token-must-not-reach-the-coach");
        auto& s = VexarinBackendService::instance();
        s.coachInBotLobbies = [] { return true; };
        QSignalSpy ready(&s, &VexarinBackendService::ready);
        QCOMPARE(runToEnd(s.startBackend()), QString());
        qunsetenv("VEXARIN_GSI_AUTH_TOKEN");
        QCOMPARE(ready.count(), 1);
        QVERIFY(s.hasProcess());

        const QJsonObject launch = fx.launchOf(s.processId());
        const QJsonObject env = launch.value(QStringLiteral("env")).toObject();
        QCOMPARE(env.value(QStringLiteral("PYTHONUNBUFFERED")).toString(), QStringLiteral("1"));
        QCOMPARE(env.value(QStringLiteral("LOGURU_LEVEL")).toString(), QStringLiteral("INFO"));
        QCOMPARE(env.value(QStringLiteral("VEXARIN_COACH_HTTP_PORT")).toString(), QString::number(CoachPorts::coachHttp));
        QCOMPARE(env.value(QStringLiteral("VEXARIN_GSI_PORT")).toString(), QString::number(CoachPorts::gsi));
        QCOMPARE(env.value(QStringLiteral("VEXARIN_WEBHOOK_PORT")).toString(), QString::number(CoachPorts::webhook));
        QCOMPARE(env.value(QStringLiteral("VEXARIN_RUNTIME_DIR")).toString(), fx.runtimeDir());
        QCOMPARE(env.value(QStringLiteral("VEXARIN_COACH_ENABLE_BOT_LOBBY")).toString(), QStringLiteral("1"));
        QCOMPARE(env.value(QStringLiteral("ESPEAK_DATA_PATH")).toString(),
                 fx.bundleDir() + QStringLiteral("/Vexarin Coach/_internal/espeakng_loader/espeak-ng-data"));
        QVERIFY(!env.contains(QStringLiteral("VEXARIN_GSI_AUTH_TOKEN")));
        const QString control = env.value(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN")).toString();
        const QString webhook = env.value(QStringLiteral("VEXARIN_APP_WEBHOOK_TOKEN")).toString();
        QCOMPARE(control.size(), 43);
        QCOMPARE(webhook.size(), 43);
        QVERIFY(control != webhook);
        // Spawned behind setpriv, so the kernel will SIGTERM it when we die.
        QCOMPARE(launch.value(QStringLiteral("pdeathsig")).toInt(), int(SIGTERM));
        QCOMPARE(launch.value(QStringLiteral("argv")).toArray().size(), 1);
        QCOMPARE(launch.value(QStringLiteral("cwd")).toString(), fx.bundleDir() + QStringLiteral("/Vexarin Coach"));
        // The token goes only to a listener proved ours, so a readiness probe sent while the coach
        // was still binding its port may go without it (and is refused). Every other request, and
        // the probe that found it ready, carried it.
        const auto reqs = fx.requests(s.processId());
        QVERIFY(!reqs.isEmpty());
        QStringList untokened;
        QJsonObject lastReady;
        for (const auto& r : reqs) {
            const bool ready = r.value(QStringLiteral("path")).toString() == QLatin1String("/ready");
            if (ready) lastReady = r;
            if (!ready && !r.value(QStringLiteral("token_ok")).toBool())
                untokened << QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
        }
        QVERIFY2(untokened.isEmpty(), qPrintable(untokened.join(QLatin1Char('\n'))));
        QVERIFY(lastReady.value(QStringLiteral("token_ok")).toBool());

        const QString log = fx.readBackendLog();
        QVERIFY(log.contains(QStringLiteral("(parent-death protected)")));
        QVERIFY(log.contains(QStringLiteral("✅ Backend is running and ready")));
        QVERIFY(log.contains(QStringLiteral("GSI auth for this launch: not provisioned (cfg not migrated yet)")));
        QVERIFY(!log.contains(control));
        QVERIFY(!log.contains(webhook));
    }

    // A coach that is not ours (not our child, no pid of it in our runtime directory, not an
    // executable of our install folder, and deaf to our token) holds the coach port: it is sent
    // nothing, left running, and our coach takes the next port.
    void foreignListenerOnTheCoachPortIsLeftAlone() {
        CoachFixture fx;
        // The foreign coach takes the first free port of this process's coach probe.
        const int base = findFreeLoopbackPort(CoachPorts::baseCoachHttp);
        QTemporaryDir foreignDir;
        QProcess foreign;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), foreignDir.path());
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(base));
        env.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), QStringLiteral("another-users-token-0123456789abcdef"));
        env.remove(QStringLiteral("FAKE_COACH_IGNORE_STOP"));
        foreign.setProcessEnvironment(env);
        foreign.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
        QVERIFY(foreign.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(foreign.canReadLine(), 30000);
        QVERIFY(isLoopbackPortBusy(base));

        auto& s = VexarinBackendService::instance();
        ConsoleCapture console;
        QCOMPARE(runToEnd(s.startBackend()), QString());
        QVERIFY(s.hasProcess());
        QVERIFY(CoachPorts::coachHttp != base);
        QCOMPARE(fx.launchOf(s.processId()).value(QStringLiteral("env")).toObject().value(QStringLiteral("VEXARIN_COACH_HTTP_PORT")).toString(),
                 QString::number(CoachPorts::coachHttp));
        QCOMPARE(runToEnd(s.stopBackend()), QString());

        // Nothing reached it, and it still runs and answers on its port.
        QFile requests(foreignDir.filePath(QStringLiteral("fake_coach_requests.jsonl")));
        QVERIFY2(!requests.exists() || (requests.open(QIODevice::ReadOnly) && requests.readAll().isEmpty()),
                 "the foreign listener was sent a request");
        QVERIFY(console.contains(QStringLiteral("is held by a program that is not our coach; left alone")));
        QCOMPARE(foreign.state(), QProcess::Running);
        QVERIFY(isLoopbackPortBusy(base));
        foreign.kill();
        foreign.waitForFinished(5000);
    }

    void secondCallerJoinsBeforeAndAfterLaunch_data() {
        QTest::addColumn<bool>("afterLaunch");
        QTest::newRow("before launch") << false;
        QTest::newRow("after launch") << true;
    }
    void secondCallerJoinsBeforeAndAfterLaunch() {
        QFETCH(bool, afterLaunch);
        CoachFixture fx;
        // The coach stays unready until the test has seen the second caller join.
        const QString readyFile = fx.root() + QStringLiteral("/coach-may-be-ready");
        fx.behave("FAKE_COACH_READY_FILE", readyFile.toUtf8());
        auto& s = VexarinBackendService::instance();
        ConsoleCapture console;
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        bool firstDone = false, secondDone = false;
        QString firstError = QStringLiteral("-"), secondError = QStringLiteral("-");
        auto first = [&]() -> QCoro::Task<void> {
            try { co_await s.startBackend(); firstError.clear(); } catch (const std::exception& e) { firstError = QString::fromStdString(e.what()); }
            firstDone = true;
        };
        auto second = [&]() -> QCoro::Task<void> {
            try { co_await s.startBackend(); secondError.clear(); } catch (const std::exception& e) { secondError = QString::fromStdString(e.what()); }
            secondDone = true;
        };
        auto t1 = first();
        if (afterLaunch) QTRY_COMPARE_WITH_TIMEOUT(spawned.count(), 1, 20000);
        auto t2 = second();
        if (afterLaunch) {
            QTRY_VERIFY_WITH_TIMEOUT(console.contains(QStringLiteral("process already spawned by another caller")), 20000);
        } else {
            QVERIFY(console.contains(QStringLiteral("another start is in progress")));
            // Released at the launch, before the coach was ready.
            QTRY_VERIFY_WITH_TIMEOUT(secondDone, 20000);
            QCOMPARE(secondError, QString());
            QCOMPARE(spawned.count(), 1);
            QVERIFY(!firstDone);
        }
        QFile gate(readyFile);
        QVERIFY(gate.open(QIODevice::WriteOnly));
        gate.close();
        QTRY_VERIFY_WITH_TIMEOUT(firstDone && secondDone, 30000);
        QCOMPARE(firstError, QString());
        QCOMPARE(secondError, QString());
        QCOMPARE(spawned.count(), 1);
        if (afterLaunch) QVERIFY(console.contains(QStringLiteral("(concurrent-spawn wait)")));
    }

    void joiningCallerGivesUpAfter700Probes() {
        CoachFixture fx;
        fx.behave("FAKE_COACH_NEVER_READY", "1");
        auto& s = VexarinBackendService::instance();
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        bool firstDone = false;
        auto first = [&]() -> QCoro::Task<void> {
            try { co_await s.startBackend(); } catch (const std::exception&) {}
            firstDone = true;
        };
        auto t1 = first();
        QTRY_COMPARE_WITH_TIMEOUT(spawned.count(), 1, 20000);
        ManualClock clock;
        bool done = false;
        QString error;
        auto join = [&]() -> QCoro::Task<void> {
            try { co_await s.startBackend(); } catch (const BackendConcurrentSpawnTimeoutException& e) { error = e.toString(); }
            done = true;
        };
        auto t2 = join();
        // Should the test leave early, both starts end here, before the locals they write go: they
        // would otherwise resume in a later test function, on a stack that is no longer theirs.
        auto settle = qScopeGuard([&] { stopAndAdvance(s, clock, [&] { return firstDone && done; }); });
        // Each probe is answered 503 at once; the 500 ms pauses between them run on the manual clock.
        // The loop waits for an answer to start its pause rather than spinning, which would take the
        // core the coach answers on.
        QDeadlineTimer guard(120000);
        while (!done && !guard.hasExpired()) {
            if (clock.hasTimerDueIn(500)) clock.advance(500);
            else waitForEvents(20);
        }
        QVERIFY2(done, qPrintable(QStringLiteral("%1 probes in two minutes").arg(fx.requests(s.processId()).size())));
        QCOMPARE(error, QStringLiteral("BackendConcurrentSpawnTimeoutException: /ready never returned 200 within 350s during concurrent-spawn wait"));
        const int joinProbes = fx.requests(s.processId()).size();
        QVERIFY(joinProbes >= 700);
        // The first start still waits for this coach. It is ended here, with the coach, so none of its
        // probes can reach a coach of the next test.
        settle.dismiss();
        QVERIFY(stopAndAdvance(s, clock, [&] { return firstDone; }));
    }

    void stopEndsTheCoach_data() {
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("cooperative") << false;
        QTest::newRow("ignores stop and SIGTERM") << true;
    }
    void stopEndsTheCoach() {
        QFETCH(bool, stubborn);
        CoachFixture fx;
        if (stubborn) {
            fx.behave("FAKE_COACH_IGNORE_SIGTERM", "1");
            fx.behave("FAKE_COACH_IGNORE_STOP", "1");
        }
        auto& s = VexarinBackendService::instance();
        QCOMPARE(runToEnd(s.startBackend()), QString());
        const qint64 pid = s.processId();
        QSignalSpy exited(&s, &VexarinBackendService::exited);
        ManualClock clock;
        bool done = false;
        auto stop = [&]() -> QCoro::Task<void> { co_await s.stopBackend(); done = true; };
        auto t = stop();
        if (stubborn) {
            // The bound after SIGTERM runs on the clock: nothing is killed before it. It is told from
            // the stop request's own limit, still running while the answer is on its way.
            QTRY_VERIFY_WITH_TIMEOUT(fx.paths(pid).contains(QStringLiteral("/stop")) &&
                                         clock.hasTimerDueIn(VexarinBackendService::kStopKillAfterMs),
                                     10000);
            QCoreApplication::processEvents();
            clock.advance(VexarinBackendService::kStopKillAfterMs - 100);
            QVERIFY(!done);
            QVERIFY(isPidAlive(pid));
            clock.advance(100);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(!isPidAlive(pid));
        QVERIFY(!s.hasProcess());
        QCOMPARE(exited.count(), 1);
        QCOMPARE(exited.at(0).at(1).toBool(), true);  // requested
        const QString log = fx.readBackendLog();
        QVERIFY(log.contains(QStringLiteral("✅ Backend stopped")));
        QCOMPARE(log.contains(QStringLiteral("sending SIGKILL")), stubborn);
        QVERIFY(log.indexOf(QStringLiteral("Backend process exited with code:")) < log.indexOf(QStringLiteral("✅ Backend stopped")));
        Clock::setInstance(nullptr);
    }

    void exit42RelaunchesButNotDuringAStop() {
        CoachFixture fx;
        fx.behave("FAKE_COACH_EXIT42_ONCE_FILE", (fx.root() + QStringLiteral("/exit42-done")).toUtf8());
        auto& s = VexarinBackendService::instance();
        QSignalSpy ready(&s, &VexarinBackendService::ready);
        QSignalSpy exited(&s, &VexarinBackendService::exited);
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        QCOMPARE(runToEnd(s.startBackend()), QString());
        // The coach applies a plug-in update and exits 42: it is started again, not reported as a crash.
        // On a busy machine the relaunch may be under way before the first start's caller resumes, so
        // the coaches are told apart by their spawns.
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() == 2, 30000);
        QCOMPARE(spawned.count(), 2);
        const qint64 first = spawned.at(0).at(0).toLongLong();
        QVERIFY(first > 0);
        QCOMPARE(s.processId(), spawned.at(1).at(0).toLongLong());
        QVERIFY(s.processId() != first);
        QCOMPARE(exited.count(), 0);
        QVERIFY(fx.readBackendLog(true).contains(QStringLiteral("Plugin update applied (exit 42) — relaunching backend (1/3)...")));

        // The same code answering our own stop ends it for good.
        qputenv("FAKE_COACH_STOP_EXIT_CODE", "42");
        CoachFixture* keep = &fx;
        Q_UNUSED(keep);
        QCOMPARE(runToEnd(s.stopBackend()), QString());
        qunsetenv("FAKE_COACH_STOP_EXIT_CODE");
        QVERIFY(!s.hasProcess());
        QCOMPARE(ready.count(), 2);
    }

    void stopAnsweredWith42IsARequestedExit() {
        CoachFixture fx;
        fx.behave("FAKE_COACH_STOP_EXIT_CODE", "42");
        auto& s = VexarinBackendService::instance();
        QSignalSpy spawned(&s, &VexarinBackendService::spawned);
        QSignalSpy exited(&s, &VexarinBackendService::exited);
        QCOMPARE(runToEnd(s.startBackend()), QString());
        QCOMPARE(runToEnd(s.stopBackend()), QString());
        QCOMPARE(exited.count(), 1);
        QCOMPARE(exited.at(0).at(0).toInt(), 42);
        QCOMPARE(exited.at(0).at(1).toBool(), true);
        QCoreApplication::processEvents();
        QCOMPARE(spawned.count(), 1);
        QVERIFY(!fx.readBackendLog().contains(QStringLiteral("relaunching backend")));
    }

    void playerConfigurationIsSentAndReappliedAfterRespawn() {
        CoachFixture fx;
        auto& s = VexarinBackendService::instance();
        QCOMPARE(runToEnd(s.startBackend()), QString());
        const qint64 first = s.processId();
        Json reply;
        QCOMPARE(runToEnd([&]() -> QCoro::Task<void> {
                     reply = co_await s.configurePlayer(QStringLiteral("key-abcdefgh-123"), true, QStringLiteral("76561198000000001"));
                 }()), QString());
        QCOMPARE(QString::fromStdString(reply["status"].get<std::string>()), QStringLiteral("success"));
        QVERIFY(QCoro::waitFor(s.callRoleOverride(QStringLiteral("mid"))));
        QCOMPARE(runToEnd(s.setTtsVolume(40)), QString());
        const auto sent = fx.requests(first);
        const QJsonObject setPlayer = [&] { for (const auto& r : sent) if (r.value(QStringLiteral("path")) == QStringLiteral("/set_player")) return r; return QJsonObject(); }();
        QCOMPARE(setPlayer.value(QStringLiteral("body")).toString(),
                 QStringLiteral(R"({"steam_id":"76561198000000001","api_key":"key-abcdefgh-123","force":false,"match_log_auto_upload":true})"));

        // The coach dies; the respawn re-applies what was sent, in order.
        ::kill(static_cast<pid_t>(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!s.hasProcess(), 10000);
        QCOMPARE(runToEnd(s.relaunchAfterUnexpectedExit()), QString());
        const qint64 second = s.processId();
        QVERIFY(second != first && second > 0);
        const QStringList paths = fx.paths(second);
        COMPARE_LISTS(paths, (QStringList{QStringLiteral("/set_player"), QStringLiteral("/role_override"), QStringLiteral("/volume_set")}));
        const auto again = fx.requests(second);
        for (const auto& r : again) {
            if (r.value(QStringLiteral("path")) == QStringLiteral("/set_player"))
                QVERIFY(r.value(QStringLiteral("body")).toString().contains(QStringLiteral("\"force\":true")));
            if (r.value(QStringLiteral("path")) == QStringLiteral("/volume_set"))
                QCOMPARE(r.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"volume":40})"));
            if (r.value(QStringLiteral("path")) == QStringLiteral("/role_override"))
                QCOMPARE(r.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"role":"mid"})"));
        }
        const QString log = fx.readBackendLog();
        QVERIFY(log.contains(QStringLiteral("✅ Restored player config after respawn")));
        QVERIFY(log.contains(QStringLiteral("✅ Restored role override \"mid\" after respawn")));
        QVERIFY(!log.contains(QStringLiteral("key-abcdefgh-123")));
    }

    void crashBeforeReadyFailsTheStart() {
        CoachFixture fx;
        fx.behave("FAKE_COACH_NEVER_READY", "1");
        fx.behave("FAKE_COACH_EXIT_AFTER_MS", "300");
        fx.behave("FAKE_COACH_EXIT_CODE", "3");
        auto& s = VexarinBackendService::instance();
        QSignalSpy exited(&s, &VexarinBackendService::exited);
        QString error;
        bool done = false;
        auto start = [&]() -> QCoro::Task<void> {
            co_await catchInto(s.startBackend(), &error);
            done = true;
        };
        auto task = start();
        // The coach exits by itself on the real clock; the rounds the start then waits out before it
        // gives up run on the manual clock.
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, 20000);
        ManualClock clock;
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(500), done), 20000);
        QCOMPARE(error, QStringLiteral("Backend process exited before becoming ready"));
        QCOMPARE(exited.count(), 1);
        QCOMPARE(exited.at(0).at(0).toInt(), 3);
        QCOMPARE(exited.at(0).at(1).toBool(), false);
        QVERIFY(fx.readBackendLog().contains(QStringLiteral("Backend process exited with code: 3")));
        QVERIFY(fx.readBackendLog().contains(QStringLiteral("Final stdout: INFO - fake coach starting")));
    }

    // A start whose coach died before it was ready waits on for the coach a respawn launched
    // meanwhile, as the respawn's own start does: the coach is announced ready once, so the player
    // of the run is given back to it once.
    void aCoachTwoStartsWaitForIsAnnouncedReadyOnce() {
        CoachFixture fx;
        auto& s = VexarinBackendService::instance();
        QCOMPARE(runToEnd(s.startBackend()), QString());
        Json reply;
        QCOMPARE(runToEnd([&]() -> QCoro::Task<void> {
                     reply = co_await s.configurePlayer(QStringLiteral("key-abcdefgh-123"), true, QStringLiteral("76561198000000001"),
                                                        std::nullopt, true);
                 }()),
                 QString());
        QCOMPARE(runToEnd(s.stopBackend()), QString());
        // The next start's coach exits before it is ready; the one after comes up.
        const QString counter = fx.root() + QStringLiteral("/coach_starts");
        QFile count(counter);
        QVERIFY(count.open(QIODevice::WriteOnly));
        count.write("1");
        count.close();
        fx.behave("FAKE_COACH_FAIL_STARTS", "2");
        fx.behave("FAKE_COACH_START_COUNT_FILE", counter.toUtf8());

        QSignalSpy ready(&s, &VexarinBackendService::ready);
        QSignalSpy exited(&s, &VexarinBackendService::exited);
        int done = 0;
        QString firstError = QStringLiteral("unfinished"), respawnError = QStringLiteral("unfinished");
        auto start = [&](bool respawn, QString* error) -> QCoro::Task<void> {
            *error = QString();
            co_await catchInto(s.startBackend(respawn), error);
            ++done;
        };
        auto first = start(false, &firstError);
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, 20000);
        QVERIFY(!s.hasProcess());
        ManualClock clock;
        auto respawn = start(true, &respawnError);
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(50), done == 2), 60000);
        QCOMPARE(firstError, QString());
        QCOMPARE(respawnError, QString());
        QCOMPARE(ready.count(), 1);
        const qint64 up = s.processId();
        QCOMPARE(fx.paths(up).count(QStringLiteral("/set_player")), 1);
        QCOMPARE(fx.readBackendLog().count(QStringLiteral("✅ Restored player config after respawn")), 1);
    }

    void missingExecutableIsALaunchFailure() {
        CoachFixture fx;
        QFile::remove(fx.executable());
        auto& s = VexarinBackendService::instance();
        QSignalSpy failed(&s, &VexarinBackendService::launchFailed);
        QVERIFY(runToEnd(s.startBackend()).contains(QStringLiteral("not found")));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!s.hasProcess());
    }

    void outboxReplaysOnlyToOurWebhookEndpoints_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ours") << QStringLiteral("http://127.0.0.1:%1/match_end") << true;
        QTest::newRow("other path") << QStringLiteral("http://127.0.0.1:%1/admin") << false;
        QTest::newRow("other host") << QStringLiteral("http://10.0.0.1:%1/match_end") << false;
        QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:1/match_end?x=%1") << false;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:%1/match_end") << false;
    }
    void outboxReplaysOnlyToOurWebhookEndpoints() {
        QFETCH(QString, endpoint);
        QFETCH(bool, sent);
        CoachFixture fx;
        // Our webhook server's stand-in: answers 200 and keeps the token it saw.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const int port = server.serverPort();
        int hits = 0;
        QByteArray token;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* sock = server.nextPendingConnection();
            connect(sock, &QTcpSocket::readyRead, sock, [&, sock] {
                const QByteArray req = sock->readAll();
                if (!req.startsWith("POST /match_end ")) return;
                ++hits;
                for (const QByteArray& line : req.split('\n'))
                    if (line.toLower().startsWith("x-vexarin-webhook-token:")) token = line.mid(24).trimmed();
                sock->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                sock->disconnectFromHost();
            });
        });
        CoachPorts::webhook = port;
        CoachLocalAuth::instance().resetForSpawn(CoachLaunchAuth::generate(std::nullopt), WebhookTokenPolicy::requiredFromStart);
        Json entry = Json::object();
        entry["endpoint"] = endpoint.arg(port).toStdString();
        Json payload = Json::object();
        payload["match_id"] = 7;
        entry["payload"] = payload;
        const bool ok = QCoro::waitFor(VexarinBackendService::instance().sendOutboxEntry(entry));
        QCOMPARE(ok, sent);
        QCOMPARE(hits, sent ? 1 : 0);
        if (sent) QCOMPARE(token, CoachLocalAuth::instance().launchAuth()->webhookToken().toUtf8());
    }
};

VEXARIN_TEST(BackendServiceTest)
#include "tst_backend_service.moc"
