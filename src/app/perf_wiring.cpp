/*
 * Connects the process-wide PerfMonitor to the services around it and then starts it. Alerts go
 * out through SentryService, diagnostic lines through VexarinBackendService, and frame timings
 * reach AnalyticsService when a FrameTimingApplication exists. Coach lifecycle changes flow in
 * through feedCoachLifecycle, which also supplies the value current at start.
 */
#include "app/perf_wiring.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/performance/perf_report.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "ui/adapters/frame_timing.h"
#include "ui/adapters/router_location_source.h"

namespace {
// "CoachLifecycle.ready" -> "ready"
QString lifecycleName(CoachLifecycle value) { return toString(value).section(QLatin1Char('.'), -1); }

// Runs once at start and again on every change; any value but ready, whichever it is, also clears
// the coach state.
void feedCoachLifecycle(CoachLifecycle value) {
    PerfMonitor& perf = PerfMonitor::instance();
    const bool ready = value == CoachLifecycle::ready;
    perf.setCoachReady(ready, lifecycleName(value));
    // The heartbeat reports the game state only while the coach is ready.
    if (!ready) perf.setCoachState(std::nullopt);
}
} // namespace

// Each call adds another lifecycle connection and, given a router, another location source, so
// repeating it duplicates the feed.
void startPerfMonitor(Router* router) {
    PerfMonitor& perf = PerfMonitor::instance();
    SentryService::instance().perfSummary = &perfSentryContext;
    perf.diagnosticSink = [](const QString& line) { VexarinBackendService::instance().log(line); };
    perf.gateLineReader = [] { return ForegroundGateDiagnostics::line(); };
    perf.alertSink = [](const PerfAlert& alert) {
        SentryService& sentry = SentryService::instance();
        sentry.ensurePlatform();
        sentry.ensureAppVersion();
        sentry.capturePerfAlert(SentryPerfAlert{perfAlertWireName(alert.kind), perfPhaseText(alert.phase), alert.route, alert.message,
                                                alert.value, alert.context});
    };
    // With no such application current, neither the animation driver nor a frame source is
    // installed, and the rest still runs.
    if (FrameTimingApplication* app = FrameTimingApplication::current()) {
        installAnimationCountingDriver();
        app->setFrameSink([](const PerfFrameTiming& t) {
            AnalyticsService::instance().recordFrame(t.vsyncStartUs, t.buildStartUs, t.buildFinishUs, t.rasterStartUs, t.rasterFinishUs);
        });
        perf.setFrameSource(app);
    }
    CoachLifecycleNotifier& lifecycle = CoachHealthService::instance().lifecycle();
    QObject::connect(&lifecycle, &CoachLifecycleNotifier::changed, &lifecycle, [](CoachLifecycle value) { feedCoachLifecycle(value); });
    // The signal reports only later changes, so the present value is fed by hand.
    feedCoachLifecycle(lifecycle.value());
    if (router) perf.bindRouter(new RouterLocationSource(router));
    // Last, so the sinks and sources are in place before monitoring begins.
    perf.start();
}
