/*
 * Installs callbacks on the telemetry services rather than finished values, and gives the
 * network-failure reporter a sink built on the crash service.
 */
#include "app/telemetry_wiring.h"

#include "core/network/network_failure_reporter.h"
#include "core/services/coach/coach_install.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_network_sink.h"
#include "core/services/telemetry/sentry_service.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>

void wireTelemetryIdentity(SentryService* sentry, AnalyticsService* analytics) {
    // One reader serves both services, so crash reports and analytics can't disagree on the
    // version.
    const auto version = [] { return std::optional<QString>(appVersionWithBuild()); };
    (sentry ? *sentry : SentryService::instance()).versionReader = version;
    AnalyticsService& a = analytics ? *analytics : AnalyticsService::instance();
    a.versionReader = version;
    // Counts the screens at each call, so one plugged in after wiring is included.
    a.displayCount = [] { return int(QGuiApplication::screens().size()); };
}

void wireNetworkFailureReporting(SentryService* sentry) {
    // The null fallback is settled once, here, not per reported failure.
    NetworkFailureReporter::setSink(std::make_shared<SentryNetworkSink>(sentry ? *sentry : SentryService::instance()));
}
