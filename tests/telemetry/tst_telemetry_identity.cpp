#include "test_registry.h"

#include "fake_posthog.h"

#include "core/services/coach/coach_install.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "app/telemetry_wiring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// What the app's composition root tells crash reports and analytics about the build and machine.
class TelemetryIdentityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TelemetryService::instance().resetForTest(); }
    void cleanup() { TelemetryService::instance().resetForTest(); }

    void reportsCarryTheBuildsVersionAndTheDisplays() {
        SentryService sentry;
        AnalyticsService analytics;
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        wireTelemetryIdentity(&sentry, &analytics);

        sentry.ensureAppVersion();
        QCOMPARE(sentry.appVersion().value_or(QString()), appVersionWithBuild());
        QVERIFY(!appVersionWithBuild().isEmpty());

        FakePostHog fake;
        QVERIFY(fake.start());
        QTemporaryDir dir;
        QString id = QStringLiteral("anon_1");
        analytics.init(QStringLiteral("phc_token"), fake.host(),
                       {[&id] { return id; }, [&id](const QString& v) { id = v; }}, dir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        analytics.logEvent(QStringLiteral("app_start"));
        QTRY_COMPARE(fake.count(), 1);
        const QList<FakePostHog::Request> sent = fake.requests();
        const Json& p = sent.at(0).body["properties"];
        QCOMPARE(QString::fromStdString(p["app_version"].get<std::string>()), appVersionWithBuild());
        QCOMPARE(p["system_display_count"].get<int>(), int(QGuiApplication::screens().size()));
    }
};
VEXARIN_TEST(TelemetryIdentityTest)

#include "tst_telemetry_identity.moc"
