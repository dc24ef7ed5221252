#include "app/telemetry_wiring.h"

#include "core/services/coach/coach_install.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"

#include <QGuiApplication>
#include <QScreen>

void wireTelemetryIdentity(SentryService* sentry, AnalyticsService* analytics) {
    const auto version = [] { return std::optional<QString>(appVersionWithBuild()); };
    (sentry ? *sentry : SentryService::instance()).versionReader = version;
    AnalyticsService& a = analytics ? *analytics : AnalyticsService::instance();
    a.versionReader = version;
    a.displayCount = [] { return int(QGuiApplication::screens().size()); };
}
