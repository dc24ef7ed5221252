/*
 * Sends a router built by RouterConfig through two locations and reads back the navigation
 * breadcrumbs that SentryService holds. The guard inputs describe a signed-in player who has
 * accepted the agreement and configured GSI, so the guards let both pages show. Consent is applied
 * before the router exists, and the telemetry singleton is reset around the test because it
 * outlives it.
 */
#include "test_registry.h"

#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "app/router_config.h"

#include <QTest>

// A crash report tells which pages led to it: the app's router leaves a navigation breadcrumb for
// every location it shows.
class CrashBreadcrumbsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TelemetryService::instance().resetForTest(); }
    void cleanup() { TelemetryService::instance().resetForTest(); }

    void everyLocationLeavesANavigationBreadcrumb() {
        TelemetryService::instance().applyConsent(true);
        RouteGuardInputs in;
        in.authState = AuthState::authenticated;
        in.steamId = QStringLiteral("76561198000000001");
        in.isEulaAccepted = [](const std::optional<QString>&) { return true; };
        in.isGsiConfigured = [] { return true; };
        in.setupSucceeded = [] { return false; };
        auto router = RouterConfig::createRouter([in] { return in; });
        // Taken once the router exists, so crumbs recorded up to here are left out; the first one
        // examined starts from the router's initial location, /performance-profile.
        const qsizetype before = SentryService::instance().breadcrumbs().size();
        router->go(QStringLiteral("/diagnostics"));
        router->go(QStringLiteral("/lesson/8100000010?viewerUrl=secret"));
        QList<Json> crumbs = SentryService::instance().breadcrumbs().mid(before);
        // The key is looked for first because operator[] on a const Json requires it to exist;
        // crumbs of other categories are dropped.
        crumbs.removeIf([](const Json& b) { return !b.contains("category") || b["category"] != "navigation"; });
        QCOMPARE(crumbs.size(), 2);
        QCOMPARE(QString::fromStdString(crumbs[0]["data"]["from"].get<std::string>()), QStringLiteral("/performance-profile"));
        QCOMPARE(QString::fromStdString(crumbs[0]["data"]["to"].get<std::string>()), QStringLiteral("/diagnostics"));
        QCOMPARE(QString::fromStdString(crumbs[1]["data"]["from"].get<std::string>()), QStringLiteral("/diagnostics"));
        // The path only: what a query carries stays out of the report.
        QCOMPARE(QString::fromStdString(crumbs[1]["data"]["to"].get<std::string>()), QStringLiteral("/lesson/8100000010"));
    }
};
VEXARIN_TEST(CrashBreadcrumbsTest)

#include "tst_crash_breadcrumbs.moc"
