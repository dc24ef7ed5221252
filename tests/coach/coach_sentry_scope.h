#pragma once
// Crash reports of one test go to a fake Sentry with telemetry consent on; the reporter is switched
// off again afterwards.
#include "fake_sentry.h"

#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"

#include <QTemporaryDir>

struct SentryScope {
    FakeSentry fake;
    QTemporaryDir queue;
    SentryScope() {
        fake.start();
        TelemetryService::instance().applyConsent(true);
        CrashReportingOptions o;
        o.dsn = fake.dsn();
        o.release = QStringLiteral("vexarin-linux@2.0.0+7");
        o.queueDir = queue.path();
        SentryService::instance().start(o);
    }
    ~SentryScope() { SentryService::instance().start(CrashReportingOptions{}); }
};
