/*
 * Runs AnalyticsService against a local fake PostHog server and checks which identity it uses,
 * what consent lets out, how request bodies are built and redacted, and when events go through the
 * queue file. Each test has its own temporary folder and Identity, and the service reads and
 * writes the id through that Identity's callbacks. Consent and the known secrets belong to the
 * process rather than to one service, so they are cleared around each test. Sending is
 * asynchronous, so results are awaited with the QTRY macros before a body is read.
 */
#include "test_registry.h"

#include "fake_posthog.h"

#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

// Compares serialized text, so a failure prints both JSON values. It is a macro because QCOMPARE
// returns from the function it stands in, which has to be the test itself.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {
const QString kApiKey = QStringLiteral("vx_live_planted_api_key_0002");
const QString kSteamToken = QStringLiteral("steam_token_planted_XYZ12345");

struct Identity {
    QString value;
    // Both callbacks capture this object's address, so the Identity must stay in place and outlive
    // the service. The tests declare it before the service, which is therefore destroyed first.
    AnalyticsService::IdentityStore store() {
        return {[this] { return value; }, [this](const QString& v) { value = v; }};
    }
};
} // namespace

class AnalyticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Consent and registered secrets would otherwise carry over from an earlier test class in the
    // same process; cleanup does the same for the classes that follow.
    void init() {
        TelemetryService::instance().resetForTest();
        SecretRedactor::clearKnownSecrets();
    }
    void cleanup() {
        TelemetryService::instance().resetForTest();
        SecretRedactor::clearKnownSecrets();
    }

    void identityAndEmptyToken() {
        QTemporaryDir dir;
        Identity id;
        AnalyticsService svc;
        // A blank token leaves the service uninitialized, yet an id is still generated and stored:
        // two runs of digits joined by an underscore.
        svc.init("  ", {}, id.store(), dir.filePath("q.jsonl"));
        QVERIFY(!svc.initialized());
        QVERIFY(QRegularExpression("^\\d+_\\d+$").match(id.value).hasMatch());
        QCOMPARE(svc.distinctId(), id.value);
        AnalyticsService again;
        again.init("tok", {}, id.store(), dir.filePath("q.jsonl"));
        QCOMPARE(again.distinctId(), id.value); // the stored identity is kept
    }

    // Consent off: no entry, no request, and turning it on later sends nothing of before. Consent
    // on: well-formed capture bodies with the standard properties, redacted, without Steam id keys.
    void consentGateAndCaptureBodies() {
        FakePostHog fake;
        QVERIFY(fake.start());
        QTemporaryDir dir;
        Identity id{"anon_1"};
        SecretRedactor::registerSecret(kApiKey);
        SecretRedactor::registerSecret(kSteamToken);
        AnalyticsService svc;
        // A probe program that does not exist makes system_gpu come out as "unknown" on every
        // machine; the display count and version are fixed below for the same reason.
        svc.gpuProbeProgram = "/nonexistent/lspci";
        svc.displayCount = [] { return 2; };
        svc.versionReader = [] { return std::optional<QString>("1.2.3+45"); };
        svc.init("phc_token", fake.host(), id.store(), dir.filePath("q.jsonl"));
        QVERIFY(svc.initialized());

        svc.logEvent("before_consent", {{"a", 1}});
        // Nothing is logged or sent for this view, but it still sets the current screen: the event
        // named "second" further down reports "hidden".
        svc.logScreenView("hidden");
        svc.identify("76561190000000001");
        QCOMPARE(svc.eventLog().size(), 0);
        QCOMPARE(id.value, QString("76561190000000001")); // identity switches, nothing is sent

        TelemetryService::instance().applyConsent(true);
        // The score is rounded to two decimals in the body, so 71.456 is expected back as 71.46.
        svc.setRankInfo(42, QString("Legend"), 71.456);
        // Each parameter exercises one rule: the caller's timestamp gives way to the service's
        // own, Steam id keys are dropped in either spelling and also inside a nested map, and
        // secrets and the home folder are replaced within longer text.
        svc.logEvent("match_opened", {{"timestamp", "caller"},
                                      {"screen_name", "home"},
                                      {"steamId", "76561190000000001"},
                                      {"note", "key " + kApiKey + " at " + QDir::homePath() + "/x"},
                                      {"detail", QVariantMap{{"STEAM_ID", "1"}, {"t", kSteamToken}}}});
        QTRY_COMPARE(fake.count(), 1);
        // The fake counts a request before the service has handled the reply, so the status needs
        // a wait of its own. Index 0 is the newest log entry.
        QTRY_COMPARE(svc.eventLog().at(0).status, EventStatus::sent);
        const FakePostHog::Request req = fake.requests().at(0);
        QCOMPARE(req.path, QString("/capture/"));
        QCOMPARE(req.contentType, QString("application/json"));
        const Json& body = req.body;
        JCOMPARE(body["api_key"], Json("phc_token"));
        JCOMPARE(body["event"], Json("match_opened"));
        JCOMPARE(body["distinct_id"], Json("76561190000000001"));
        const Json& p = body["properties"];
        JCOMPARE(p["distinct_id"], Json("76561190000000001"));
        QVERIFY(p["timestamp"].get<std::string>() != "caller");
        QVERIFY(QString::fromStdString(p["timestamp"].get<std::string>()).endsWith('Z'));
        JCOMPARE(p["platform"], Json("linux"));
        JCOMPARE(p["app_version"], Json("1.2.3+45"));
        JCOMPARE(p["rank_info"], Json(42));
        JCOMPARE(p["rank_name"], Json("Legend"));
        JCOMPARE(p["average_vexarin_score"], Json(71.46));
        JCOMPARE(p["system_gpu"], Json("unknown"));
        JCOMPARE(p["system_display_count"], Json(2));
        JCOMPARE(p["fps_without_app_running_avg"], Json("unavailable_in_app"));
        // The caller's screen name also fills the two $ properties, for this event only.
        JCOMPARE(p["screen_name"], Json("home"));
        JCOMPARE(p["$screen_name"], Json("home"));
        JCOMPARE(p["$current_url"], Json("home"));
        QVERIFY(p.contains("system_memory_current_mb"));
        QVERIFY(p.contains("session_memory_usage_over_time_mb"));
        QVERIFY(!p.contains("steamId"));
        JCOMPARE(p["detail"], Json({{"t", "[REDACTED]"}}));
        JCOMPARE(p["note"], Json("key [REDACTED] at ~/x"));
        // Searching the whole body catches a value leaked under a key that the checks above do not
        // name.
        const QByteArray raw = QByteArray::fromStdString(body.dump());
        QVERIFY(!raw.contains(kApiKey.toUtf8()));
        QVERIFY(!raw.contains(kSteamToken.toUtf8()));
        QVERIFY(!raw.contains(QDir::homePath().toUtf8()));

        // A screen in the parameters does not replace the current screen (the last screen view).
        svc.logEvent("second");
        QTRY_COMPARE(fake.count(), 2);
        JCOMPARE(fake.requests().at(1).body["properties"]["screen_name"], Json("hidden"));
        QVERIFY(fake.requests().at(1).body["properties"].contains("network_speed_avg_mbps_est"));

        // Only 200 and 201 count as sent.
        fake.setStatus(202);
        // 202 is a success in HTTP terms, but here it must end as failed.
        svc.logEvent("third");
        QTRY_COMPARE(svc.eventLog().at(0).status, EventStatus::failed);
        QCOMPARE(svc.eventLog().at(0).name, QString("third"));
        QVERIFY(!QFile::exists(dir.filePath("q.jsonl"))); // answered, so not queued
    }

    void identifyOnlyWhenItChanges() {
        FakePostHog fake;
        QVERIFY(fake.start());
        QTemporaryDir dir;
        Identity id{"anon_7"};
        TelemetryService::instance().applyConsent(true);
        AnalyticsService svc;
        svc.init("phc_token", fake.host(), id.store(), dir.filePath("q.jsonl"));
        // The first identify replaces the stored anon_7 and sends one $identify event that carries
        // the old id, so the two can be linked.
        svc.identify("76561190000000009");
        QTRY_COMPARE(fake.count(), 1);
        const Json body = fake.requests().at(0).body;
        JCOMPARE(body["event"], Json("$identify"));
        JCOMPARE(body["distinct_id"], Json("76561190000000009"));
        JCOMPARE(body["properties"], Json({{"$anon_distinct_id", "anon_7"}, {"$set", {{"steam_id", "76561190000000009"}}}}));
        // The same id again must send nothing. The marker proves it without a fixed delay: a
        // repeated $identify would have arrived as the second request in its place.
        svc.identify("76561190000000009");
        svc.logEvent("marker");
        QTRY_COMPARE(fake.count(), 2);
        JCOMPARE(fake.requests().at(1).body["event"], Json("marker"));
        svc.reset();
        QVERIFY(id.value != "76561190000000009");
    }

    // Events that find no host are kept and arrive as one batch at the next start.
    void offlineEventsArriveAtNextStart() {
        QTemporaryDir dir;
        const QString queue = dir.filePath("q.jsonl");
        Identity id{"anon_3"};
        TelemetryService::instance().applyConsent(true);
        int deadPort = 0;
        {
            // The fake lives only in this scope, which leaves a port number that was just in use
            // and where no server is expected to answer.
            FakePostHog probe;
            QVERIFY(probe.start());
            deadPort = probe.port();
        }
        {
            AnalyticsService offline;
            offline.gpuProbeProgram = "/nonexistent/lspci";
            offline.init("phc_token", QString("http://127.0.0.1:%1").arg(deadPort), id.store(), queue);
            offline.logEvent("offline_one");
            offline.logEvent("offline_two");
            QTRY_COMPARE(offline.eventLog().size(), 2);
            // Both sends must have finished failing before the scope destroys the service, because
            // the queue file is checked right after it.
            QTRY_COMPARE(offline.inFlightCount(), 0);
            QCOMPARE(offline.eventLog().at(0).status, EventStatus::failed);
        }
        QVERIFY(QFile::exists(queue));
        FakePostHog fake;
        QVERIFY(fake.start());
        AnalyticsService next;
        // The spy is connected before init because init itself sends the queued batch; no event is
        // logged on this service.
        QSignalSpy answered(&next, &AnalyticsService::batchAnswered);
        next.init("phc_token", fake.host(), id.store(), queue);
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(fake.count(), 1);
        const FakePostHog::Request req = fake.requests().at(0);
        QCOMPARE(req.path, QString("/batch/"));
        JCOMPARE(req.body["api_key"], Json("phc_token"));
        QCOMPARE(req.body["batch"].size(), size_t(2));
        QStringList names;
        for (const auto& e : req.body["batch"]) {
            names << QString::fromStdString(e["event"].get<std::string>());
            JCOMPARE(e["distinct_id"], Json("anon_3"));
            QVERIFY(e["properties"].contains("timestamp"));
        }
        // Sorted because the order of events inside the batch is not part of what is checked.
        names.sort();
        QCOMPARE(names, QStringList({"offline_one", "offline_two"}));
        QVERIFY(!QFile::exists(queue));

        // A start without consent throws the queue away unsent.
        QFile f(queue);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"event\":\"x\",\"distinct_id\":\"a\",\"properties\":{}}\n");
        f.close();
        // Consent has to be off before init, since init decides what happens to the queue. The
        // file is gone when init returns, and the fake's count stays at 1, from the earlier batch.
        TelemetryService::instance().applyConsent(false);
        AnalyticsService withoutConsent;
        withoutConsent.init("phc_token", fake.host(), id.store(), queue);
        QVERIFY(!QFile::exists(queue));
        QCOMPARE(fake.count(), 1);
    }
};

// Registers the name that -class matches and a factory, so the object is made only when the shared
// main reaches this entry.
VEXARIN_TEST(AnalyticsTest)
#include "tst_analytics.moc"
