#include "test_registry.h"

#include "fake_sentry.h"

#include "core/services/error_reporting.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/sentry_transport.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {
const QString kApiKeySentry = QStringLiteral("vx_live_planted_api_key_0001");
const QString kSteamTokenSentry = QStringLiteral("steam_token_planted_ABCDEF99");

CrashReportingOptions optionsFor(const QString& dsn, const QString& queueDir) {
    CrashReportingOptions o;
    o.dsn = dsn;
    o.release = QStringLiteral("vexarin-linux@1.2.3+45");
    o.tracesSampleRate = 1.0;
    o.queueDir = queueDir;
    return o;
}

} // namespace

// Json values compare through their text so a failure shows both sides.
#define JCOMPARE(actual, expected) \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

class SentryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        TelemetryService::instance().resetForTest();
        SecretRedactor::clearKnownSecrets();
    }
    void cleanup() {
        TelemetryService::instance().resetForTest();
        SecretRedactor::clearKnownSecrets();
    }

    void dsnParsing_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("envelopeUrl");
        QTest::newRow("plain") << "https://abc@o1.ingest.example.io/77" << true
                               << "https://o1.ingest.example.io/api/77/envelope/";
        QTest::newRow("port and prefix") << "http://abc:legacy@127.0.0.1:9000/sub/path/5" << true
                                         << "http://127.0.0.1:9000/sub/path/api/5/envelope/";
        QTest::newRow("no key") << "https://o1.example.io/77" << false << "";
        QTest::newRow("no project") << "https://abc@o1.example.io/" << false << "";
        QTest::newRow("project not numeric") << "https://abc@o1.example.io/x7" << false << "";
        QTest::newRow("other scheme") << "ftp://abc@o1.example.io/7" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void dsnParsing() {
        QFETCH(QString, dsn);
        QFETCH(bool, valid);
        QFETCH(QString, envelopeUrl);
        const auto parsed = SentryDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(parsed->envelopeUrl().toString(), envelopeUrl);
            QVERIFY(parsed->authHeader().contains("sentry_key=abc"));
            QVERIFY(!parsed->text().contains("legacy")); // the old secret part never travels
        }
    }

    void rateLimits_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("category");
        QTest::addColumn<qint64>("limitedFor");
        QTest::newRow("429 retry-after") << 429 << QByteArray("30") << QByteArray() << "error" << qint64(30000);
        QTest::newRow("429 default") << 429 << QByteArray() << QByteArray() << "transaction" << qint64(60000);
        QTest::newRow("header all categories") << 200 << QByteArray() << QByteArray("12::organization") << "attachment" << qint64(12000);
        QTest::newRow("header one category") << 429 << QByteArray("99") << QByteArray("5:error;transaction:key, 50:attachment:key")
                                             << "error" << qint64(5000);
        QTest::newRow("other category free") << 200 << QByteArray() << QByteArray("5:transaction:key") << "error" << qint64(0);
        QTest::newRow("ok answer") << 200 << QByteArray("30") << QByteArray() << "error" << qint64(0);
    }
    void rateLimits() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, limits);
        QFETCH(QString, category);
        QFETCH(qint64, limitedFor);
        SentryRateLimits rl;
        rl.update(status, retryAfter, limits, 1000);
        if (limitedFor > 0) QVERIFY(rl.isLimited(category, 1000 + limitedFor - 1));
        QVERIFY(!rl.isLimited(category, 1000 + limitedFor));
    }

    void shaping_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("level");
        QTest::newRow("benign framework error") << SentryService::kUiFrameworkErrorType << "Failed to decode image x.png" << "warning";
        QTest::newRow("same text other type") << "Exception" << "Failed to decode image x.png" << "error";
        QTest::newRow("assertion any type") << "StateError" << "Assertion failed: ready" << "warning";
        QTest::newRow("framework error not benign") << SentryService::kUiFrameworkErrorType << "socket closed" << "error";
    }
    void shaping() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, level);
        SentryService svc;
        svc.versionReader = [] { return std::optional<QString>("1.2.3+45"); };
        svc.displayInfo = [] { return QVariantMap{{"display.devicePixelRatio", "2.00"}}; };
        svc.setUserId("user-7");
        svc.setPreloginId("anon-9");
        svc.setExtra("match_id", 123);
        Json event = Json{{"level", "error"},
                          {"exception", Json{{"values", Json::array({Json{{"type", type.toStdString()}, {"value", text.toStdString()}}})}}},
                          {"contexts", Json{{"os", Json{{"name", "Linux"}}}, {"junk", Json{{"a", 1}}}, {"vexarin", Json{{"platform", "custom"}}}}}};
        QVERIFY(!svc.enrichCrashEvent(event).has_value()); // consent off drops it
        TelemetryService::instance().applyConsent(true);
        const auto shaped = svc.enrichCrashEvent(event);
        QVERIFY(shaped.has_value());
        QCOMPARE(QString::fromStdString((*shaped)["level"].get<std::string>()), level);
        const Json& ctx = (*shaped)["contexts"]["vexarin"];
        JCOMPARE(ctx["platform"], Json("custom")); // the event's own entry wins
        JCOMPARE(ctx["app_version"], Json("1.2.3+45"));
        JCOMPARE(ctx["user_id"], Json("user-7"));
        JCOMPARE(ctx["match_id"], Json(123));
        JCOMPARE(ctx["perf"], Json({{"error", "unavailable"}}));
        QVERIFY((*shaped)["contexts"].contains("os"));
        QVERIFY(!(*shaped)["contexts"].contains("junk"));
        JCOMPARE((*shaped)["tags"]["prelogin_id"], Json("anon-9"));
        JCOMPARE((*shaped)["tags"]["display.devicePixelRatio"], Json("2.00"));
        JCOMPARE((*shaped)["user"]["id"], Json("user-7"));
    }

    void blockedKeysInFacts() {
        SentryService svc;
        svc.setExtra("Steam_ID", "765");
        svc.setExtra("steam id", "kept");
        svc.setExtra("steam_id_hash", "kept too");
        QCOMPARE(QString::fromStdString(svc.extras().dump()), QString(R"({"steam id":"kept","steam_id_hash":"kept too"})"));
        svc.setUserId("u1");
        svc.clearUser();
        QVERIFY(!svc.userId().has_value());
        QCOMPARE(svc.extras().size(), size_t(2));
        svc.applyPatchTags([] { return std::optional<int>(); }, [] { return QString(); });
        JCOMPARE(svc.scopeTags(), Json({{"codepush_patch_number", "baseline"}, {"codepush_track", "stable"}}));
        svc.applyPatchTags([] { return std::optional<int>(7); }, []() -> QString { throw std::runtime_error("no track"); });
        JCOMPARE(svc.scopeTags(), Json({{"codepush_patch_number", "baseline"}, {"codepush_track", "stable"}}));
        QVERIFY(!svc.platform().has_value()); // nothing passed the gate yet
    }

    // With consent off nothing reaches the server, even what was done before consent arrived; with
    // it on, every kind of report arrives as a well-formed, scrubbed envelope.
    void consentGateAndEnvelopes() {
        FakeSentry fake;
        QVERIFY(fake.start());
        QTemporaryDir queue;
        SecretRedactor::registerSecret(kApiKeySentry);
        SecretRedactor::registerSecret(kSteamTokenSentry);
        const QString home = QDir::homePath() + "/.local/share/Vexarin/store.db";

        TelemetryService::instance().applyConsent(true);
        SentryService svc;
        QVERIFY(svc.start(optionsFor(fake.dsn(), queue.path())));
        svc.installAsErrorReportHandler();

        TelemetryService::instance().applyConsent(false);
        svc.addBreadcrumb("off crumb", "network", {});
        svc.captureException("Exception", "off", "");
        svc.captureWarning("off", {"x"}, {});
        svc.capturePerfAlert({"memory_high", "focused", "/home", "off", 1, {}});
        svc.captureCoachIncident("off", {}, {"coach"}, "error", {}, "tail");
        reportError("Repository Error - X.y", "off");
        QVERIFY(!svc.platform().has_value());

        TelemetryService::instance().applyConsent(true);
        svc.setExtra("endpoint", "/v1/stats?api_key=" + kApiKeySentry);
        svc.addBreadcrumb("GET failed token=" + kSteamTokenSentry, "network",
                          {{"steamid", "765611"}, {"path", home}}, "warning");
        svc.captureException("Exception", "open failed: " + home, "frame_b\nframe_a", "Repository Error - PGADetailRepository.fetchMatchAnalysis",
                             {{"STEAM_ID", "765611"}});
        svc.captureWarning("quota hit with " + kApiKeySentry, {"auth", "signup_quota_429"},
                           {{"steamid", "1"}, {"role", "carry"}}, {});
        svc.captureCoachIncident("coach died", {{"exit_code", 3}, {"Steam_Id", "7"}}, {"coach", "crash"}, "fatal",
                                 {{"coach_state", "running"}}, "Traceback token=" + kSteamTokenSentry + "\n", std::nullopt,
                                 QVariantMap{{"beat", 5}});
        svc.capturePerfAlert({"coach_memory_high", "hidden", "/session", "high", 812.5,
                              {{"coach_state", 3}, {"driver", "vsync"}}});
        reportError(ErrorReport{"Storage Error - StorageService.setUiScale", "disk full at " + home,
                                {{"cache_key", "ui"}}, {}, false});

        QTRY_COMPARE(fake.count(), 5);
        QTRY_COMPARE(svc.transport()->queuedCount(), 0);
        const QList<FakeSentry::Envelope> envs = fake.envelopes();
        QStringList messages;
        for (const auto& env : envs) {
            QVERIFY(env.wellFormed);
            QCOMPARE(env.contentType, QString("application/x-sentry-envelope"));
            QVERIFY(env.auth.contains(QString("sentry_key=") + FakeSentry::kPublicKey));
            QVERIFY(!env.body.contains(kApiKeySentry.toUtf8()));
            QVERIFY(!env.body.contains(kSteamTokenSentry.toUtf8()));
            QVERIFY(!env.body.contains(QDir::homePath().toUtf8()));
            QVERIFY(!env.body.toLower().contains("\"steam_id\""));
            QVERIFY(!env.body.toLower().contains("\"steamid\""));
            QVERIFY(!env.body.contains("off"));
            const Json ev = env.event();
            JCOMPARE(ev["release"], Json("vexarin-linux@1.2.3+45"));
            JCOMPARE(ev["contexts"]["vexarin"]["platform"], Json("linux"));
            JCOMPARE(ev["breadcrumbs"]["values"][0]["level"], Json("warning"));
            JCOMPARE(ev["breadcrumbs"]["values"][0]["data"]["path"], Json("~/.local/share/Vexarin/store.db"));
            messages << QString::fromStdString(ev.contains("message") ? ev["message"]["formatted"].get<std::string>()
                                                                      : ev["exception"]["values"][0]["value"].get<std::string>());
        }
        // Posts run side by side, so they may land in any order.
        auto byText = [&](const QString& prefix) {
            const int i = int(std::find_if(messages.cbegin(), messages.cend(), [&](const QString& m) { return m.startsWith(prefix); }) - messages.cbegin());
            return envs.value(i);
        };
        const Json exception = byText("open failed").event();
        JCOMPARE(exception["level"], Json("error"));
        JCOMPARE(exception["contexts"]["vexarin"]["reason"], Json("Repository Error - PGADetailRepository.fetchMatchAnalysis"));
        JCOMPARE(exception["exception"]["values"][0]["stacktrace"]["frames"][0]["function"], Json("frame_a"));
        JCOMPARE(exception["contexts"]["vexarin"]["endpoint"], Json("/v1/stats?api_key=[REDACTED]"));
        const Json warning = byText("quota hit").event();
        JCOMPARE(warning["level"], Json("warning"));
        QCOMPARE(QString::fromStdString(warning["tags"].dump()).contains("\"role\":\"carry\""), true);
        QVERIFY(!warning["contexts"].contains("handled_warning"));
        JCOMPARE(warning["fingerprint"], Json::array({"auth", "signup_quota_429"}));
        const auto coach = byText("coach died");
        QCOMPARE(coach.items.size(), 2);
        JCOMPARE(coach.items.at(1).header["filename"], Json("faulthandler.dump"));
        JCOMPARE(coach.items.at(1).header["content_type"], Json("text/plain"));
        QCOMPARE(coach.items.at(1).payload, QByteArray("Traceback token=[REDACTED]\n"));
        JCOMPARE(coach.event()["level"], Json("fatal"));
        JCOMPARE(coach.event()["contexts"]["coach_incident"], Json({{"exit_code", 3}}));
        JCOMPARE(coach.event()["contexts"]["coach_heartbeat"], Json({{"beat", 5}}));
        QVERIFY(!coach.event()["contexts"].contains("coach_forensics"));
        const Json perf = byText("[perf]").event();
        JCOMPARE(perf["message"]["formatted"], Json("[perf] high"));
        JCOMPARE(perf["fingerprint"], Json::array({"perf", "coach_memory_high", "/session"}));
        QVERIFY(!perf["tags"].contains("perf_coach_state"));
        JCOMPARE(perf["tags"]["perf_frame_driver"], Json("vsync"));
        JCOMPARE(perf["contexts"]["perf_alert"]["coach_state"], Json(3));
        JCOMPARE(perf["contexts"]["perf_alert"]["value"], Json(812.5));
        const Json reported = byText("disk full").event();
        JCOMPARE(reported["contexts"]["vexarin"]["reason"], Json("Storage Error - StorageService.setUiScale"));
        JCOMPARE(reported["contexts"]["vexarin"]["cache_key"], Json("ui"));
        JCOMPARE(reported["exception"]["values"][0]["value"], Json("disk full at ~/.local/share/Vexarin/store.db"));
    }

    // A report made while the host is unreachable stays on disk and goes out on the next start;
    // a start without consent deletes what was queued.
    void offlineQueueSentOnNextStart() {
        QTemporaryDir queue;
        TelemetryService::instance().applyConsent(true);
        int deadPort = 0;
        {
            FakeSentry probe;
            QVERIFY(probe.start());
            deadPort = probe.port();
        }
        {
            SentryService offline;
            QVERIFY(offline.start(optionsFor(QString("http://%1@127.0.0.1:%2/42").arg(FakeSentry::kPublicKey).arg(deadPort), queue.path())));
            offline.captureWarning("made offline", {"net"}, {});
            QTRY_COMPARE(offline.transport()->inFlightCount(), 0);
            QCOMPARE(offline.transport()->queuedCount(), 1);
        }
        FakeSentry fake;
        QVERIFY(fake.start());
        SentryService next;
        QVERIFY(next.start(optionsFor(fake.dsn(), queue.path())));
        QTRY_COMPARE(fake.count(), 1);
        QTRY_COMPARE(next.transport()->queuedCount(), 0);
        JCOMPARE(fake.envelopes().at(0).event()["message"]["formatted"], Json("made offline"));

        {
            SentryService offline;
            offline.start(optionsFor(QString("http://%1@127.0.0.1:%2/42").arg(FakeSentry::kPublicKey).arg(deadPort), queue.path()));
            offline.captureWarning("made offline again", {"net"}, {});
            QTRY_COMPARE(offline.transport()->inFlightCount(), 0);
        }
        TelemetryService::instance().applyConsent(false);
        SentryService withoutConsent;
        const auto options = SentryService::configureCrashReporting(fake.dsn(), "1.0");
        QVERIFY(options.dsn.isEmpty());
        QCOMPARE(options.tracesSampleRate, 0.0);
        CrashReportingOptions o = options;
        o.queueDir = queue.path();
        QVERIFY(withoutConsent.start(o));
        QCOMPARE(QDir(queue.path()).entryList(QDir::Files).size(), 0);
        QCOMPARE(fake.count(), 1);
    }

    // A rate-limit answer holds back that category until the time given has passed.
    void rateLimitAnswerHoldsBack() {
        ManualClock clock;
        FakeSentry fake;
        QVERIFY(fake.start());
        fake.setResponse(429, {{"X-Sentry-Rate-Limits", "60:error:key"}});
        QTemporaryDir queue;
        TelemetryService::instance().applyConsent(true);
        SentryService svc;
        QVERIFY(svc.start(optionsFor(fake.dsn(), queue.path())));
        svc.captureWarning("first", {"a"}, {});
        QTRY_COMPARE(svc.transport()->inFlightCount(), 0);
        QCOMPARE(fake.count(), 1);
        fake.setResponse(200);
        svc.captureWarning("held back", {"a"}, {});
        svc.captureTransaction("startup", "app.start", clock.nowUtc(), clock.nowUtc().addMSecs(5));
        QTRY_COMPARE(fake.count(), 2); // the transaction is another category
        JCOMPARE(fake.envelopes().at(1).items.at(0).header["type"], Json("transaction"));
        clock.advance(60'000);
        svc.captureWarning("after the wait", {"a"}, {});
        QTRY_COMPARE(fake.count(), 3);
        JCOMPARE(fake.envelopes().at(2).event()["message"]["formatted"], Json("after the wait"));
        QTRY_COMPARE(svc.transport()->queuedCount(), 0);
    }
};

VEXARIN_TEST(SentryTest)
#include "tst_sentry.moc"
