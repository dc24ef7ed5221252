// Costs of what leaves the performance monitor, with every ring full (600 frames, 360 resource
// samples, 200 events, 8 x 720 process samples, 128 operations, 64 routes and marks):
//   - toJson plus toReportText of a full snapshot (ms; the export's UI-thread share);
//   - one refresh of the monitor screen at 1440x900 (snapshot with series, series copies, rebuild
//     and repaint), which runs every second while the screen is open (ms; aim < 16 ms, one frame).
#include "core/services/performance/perf_monitor.h"
#include "core/services/performance/perf_report.h"
#include "core/utils/clock.h"
#include "core/json/json_read.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "ui/adapters/frame_timing.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {
// Fills the shared monitor to its limits through its own recording calls. The order matters at the
// end: the clock is moved on by the resource ticks first, and the process samples are then dated
// back from the resulting uptime.
void fillMonitor(ManualClock& clock) {
    PerfMonitor& m = PerfMonitor::instance();
    m.resetForTest();
    m.setCores(8);
    for (int i = 0; i < PerfMonitor::kMaxMarks; ++i) m.mark(QStringLiteral("mark_%1").arg(i));
    // The letter repeats every 26 routes, but the number at the end keeps each key distinct: i =
    // 27 gives /route/b/view27.
    for (int i = 0; i < PerfMonitor::kMaxRouteKeys; ++i) m.setRoute(QStringLiteral("/route/%1/view").arg(char('a' + i % 26)) + QString::number(i));
    for (int i = 0; i < PerfMonitor::kMaxOperationNames; ++i)
        for (int k = 0; k < 8; ++k) m.recordOperation(QStringLiteral("http GET /v1/thing%1/:id").arg(i), 5.0 + k * 3 + i % 17, k == 7);
    qint64 vsync = 1000;
    // 50 frames more than the ring holds, so it has wrapped and its oldest samples have been
    // replaced.
    for (int i = 0; i < PerfMonitor::kMaxFrameSamples + 50; ++i) {
        // Build takes 3 to 13.8 ms and raster 4 to 11.8 ms, so the frames range from well within
        // the 16 ms spacing to well over it.
        const qint64 build = 3000 + (i % 13) * 900;
        const qint64 raster = 4000 + (i % 7) * 1300;
        m.handleFrameTimings({PerfFrameTiming{vsync, vsync, vsync + build, vsync + build, vsync + build + raster}});
        vsync += 16000;
    }
    for (int i = 0; i < PerfMonitor::kMaxEvents; ++i)
        m.addEvent(PerfEventKind(i % 8), QStringLiteral("event %1 on a route with a longer message text").arg(i));
    m.start();
    for (int i = 0; i < PerfMonitor::kMaxResourceSamples; ++i) {
        // Moves the manual clock by a whole sampling interval before each tick, so every tick is
        // due a resource sample and no real time has to pass.
        clock.jump(PerfMonitor::kResourceEveryMs);
        m.tick();
    }
    m.stopRunning();
    const qint64 now = m.uptimeMs();
    QSet<qint64> live;
    // The set holds all the pids before the first ring is asked for, so none of them looks like an
    // ended process while the rings are being handed out.
    for (int p = 0; p < PerfMonitor::kMaxProcessRings; ++p) live.insert(5000 + p);
    for (int p = 0; p < PerfMonitor::kMaxProcessRings; ++p) {
        // The first two pids share the coach's name and the rest get their own, so the coach
        // filter in main has something to keep and something to drop.
        const QString name = p < 2 ? QStringLiteral("Vexarin Coach") : QStringLiteral("helper-%1").arg(p);
        RingBuffer<ProcessSample>* ring = m.ringForPid(5000 + p, live);
        ProcessSample last;
        for (int i = 0; i < PerfMonitor::kProcessRingCapacity; ++i) {
            ProcessSample s;
            // Samples go in oldest first: with 720 of them the first lies an hour before now and
            // the last 5 s before it.
            s.tMs = now - (PerfMonitor::kProcessRingCapacity - i) * 5000;
            s.pid = 5000 + p;
            s.name = name;
            s.cpuPct = 1.0 + (i % 9) * 0.5;
            s.residentMb = 300.0 + (i % 50);
            s.threads = 20;
            s.coachLive = (i / 100) % 2 == 1;
            s.coachReady = true;
            // ringForPid may return null; the sample is then left out of the ring, but the last
            // one still reaches the group below.
            if (ring) ring->add(s);
            last = s;
        }
        m.recordProcessGroup(name, {last});
    }
}

// Mean milliseconds per call. f runs n + 1 times, the first one untimed, so it must be repeatable;
// n must be above zero.
template <typename F>
double perCallMs(int n, F&& f) {
    f();  // warm
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) f();
    return double(t.nsecsElapsed()) / n / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VEXARIN_TEST_HARNESS", "1");
    FrameTimingApplication app(argc, argv);
    installAppTheme(app);
    ManualClock clock;
    fillMonitor(clock);
    PerfMonitor& m = PerfMonitor::instance();
    // The filter keeps only the coach's process samples in this snapshot. With 8 rings of 720,
    // that is 1440 samples against 5760 in the unfiltered one.
    const PerfSnapshot full = m.snapshot(true, &ProcessSnapshot::isCoachName);
    const PerfSnapshot all = m.snapshot(true);
    std::printf("full monitor: %d frame samples, %d resource samples, %d events, %d process samples (%d coach), %d operations, %d routes\n",
                int(all.frameSamples.size()), int(all.resourceSamples.size()), int(all.events.size()), int(all.processSamples.size()),
                int(full.processSamples.size()), int(all.operations.size()), int(all.routes.size()));

    std::size_t bytes = 0;
    const double mapMs = perCallMs(20, [&] { bytes = all.toJson().size(); });
    // Builds the JSON again and then prints it as text, so this time already contains the one
    // above and the two must not be added. It also overwrites bytes, so the size printed later is
    // that of the indented text.
    const double jsonMs = perCallMs(20, [&] { bytes = all.toJson().dump(2).size(); });
    std::printf("toJson (the export's UI-thread share): %.2f ms\n", mapMs);
    qsizetype chars = 0;
    const double textMs = perCallMs(20, [&] { chars = all.toReportText().size(); });
    const double snapMs = perCallMs(20, [&] { (void)m.snapshot(true, &ProcessSnapshot::isCoachName); });
    std::printf("snapshot with series: %.2f ms\n", snapMs);
    std::printf("toJson + pretty text: %.2f ms (%zu bytes); toReportText: %.2f ms (%lld chars); together %.2f ms\n", jsonMs, bytes, textMs,
                (long long)chars, jsonMs + textMs);

    auto* screen = new PerformanceMonitorScreen({}, []() -> QCoro::Task<QList<FlightRecorderSample>> { co_return QList<FlightRecorderSample>{}; });
    screen->resize(1440, 900);
    AppScaleShell::install(screen);
    screen->show();
    QApplication::processEvents();
    QImage frame(1440, 900, QImage::Format_ARGB32_Premultiplied);
    const double refreshMs = perCallMs(30, [&] {
        screen->refresh(false);
        // Delivers the layout requests that the refresh posted, without running timers, so layout
        // is part of the time and animations do not advance.
        QApplication::sendPostedEvents();
        QPainter p(&frame);
        screen->render(&p);
    });
    std::printf("screen refresh at 1440x900 (snapshot, series, rebuild, repaint): %.2f ms, aim < 16 ms\n", refreshMs);
    // The parts are measured in loops of their own, so they need not add up exactly to the refresh
    // time above.
    const double rebuildMs = perCallMs(30, [&] {
        screen->refresh(false);
        QApplication::sendPostedEvents();
    });
    const double paintMs = perCallMs(30, [&] {
        QPainter p(&frame);
        screen->render(&p);
    });
    std::printf("  of which rebuild and layout %.2f ms, repaint %.2f ms\n", rebuildMs, paintMs);
    // Deleted by hand while the application object still exists, as widgets must be, and before
    // the monitor is reset.
    delete screen;
    m.resetForTest();
    return 0;
}
