#pragma once
// Crash reports of a data-stack test, caught by a fake Sentry on loopback with consent given.
//
//     CrashReports crashes;
//     ... the code under test ...
//     QCOMPARE(crashes.settled(), QStringList{"task_id missing or wrong type in 202 response"});
#include "fake_sentry.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class CrashReports {
public:
    CrashReports() {
        if (!m_fake.start()) qFatal("fake sentry did not start");
        TelemetryService::instance().applyConsent(true);
        CrashReportingOptions o;
        o.dsn = m_fake.dsn();
        o.queueDir = m_queue.path();
        SentryService::instance().start(o);
    }
    ~CrashReports() {
        SentryService::instance().start(CrashReportingOptions{});
        TelemetryService::instance().applyConsent(false);
    }

    // The exception values of every report sent so far, in the order they arrived, once a marker
    // sent now has arrived and no post is still out (reports are posted side by side, so the marker
    // may overtake one sent before it).
    QStringList settled() {
        const QString marker = QStringLiteral("crash-reports-marker-%1").arg(++m_markers);
        SentryService::instance().captureException(QStringLiteral("Exception"), marker, {});
        QStringList values;
        const auto arrived = [&] {
            const SentryTransport* transport = SentryService::instance().transport();
            if (transport && transport->inFlightCount() > 0) return false;
            values.clear();
            for (const FakeSentry::Envelope& e : m_fake.envelopes()) values << valueOf(e.event());
            return values.contains(marker);
        };
        if (!QTest::qWaitFor(arrived, 10000)) qFatal("marker report did not arrive");
        QStringList out;
        for (const QString& v : values)
            if (!v.startsWith(QLatin1String("crash-reports-marker-"))) out << v;
        return out;
    }

private:
    static QString valueOf(const Json& event) {
        const Json& values = jr::at(jr::at(event, "exception"), "values");
        if (values.is_array() && !values.empty()) return jr::lenientText(values[0], "value");
        return jr::lenientText(event, "message");
    }
    FakeSentry m_fake;
    QTemporaryDir m_queue;
    int m_markers = 0;
};
