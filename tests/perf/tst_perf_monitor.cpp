/*
 * Checks PerfMonitor's bookkeeping with time, frames, route and process files under the test's
 * control. The fixture puts a manual clock, a fake frame source and a temporary process directory
 * around the monitor singleton, and a test then moves the clock, posts lifecycle states or feeds
 * frames and reads the outcome from snapshots and from the alerts caught in m_sent. Some tests
 * call entry points such as checkStall or recordProcessGroup directly, without starting the
 * monitor. Since the singleton outlives each test, init and cleanup have to detach, reset and
 * restore it in a fixed order.
 */
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"
#include "ui/adapters/frame_timing.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

// QTest's addColumn and QFETCH store values by metatype, so the phase columns further down need
// this declaration.
Q_DECLARE_METATYPE(PerfPhase)

namespace {
// The toolkit side as the monitor sees it, with a frame clock and an animation flag the test sets.
class FakeFrameSource : public PerfFrameSource {
public:
    // Holds one callback, which a later call replaces. The counter goes up on a call that passes
    // an empty function too, so it counts calls and not active registrations.
    void setFrameTimingsCallback(std::function<void(const QList<PerfFrameTiming>&)> callback) override {
        ++timingsRegistrations;
        timings = std::move(callback);
    }
    // Callbacks pile up here and the interface offers no way to remove one, so a monitor that
    // restarts must not add its callback a second time.
    void addPersistentFrameCallback(std::function<void()> callback) override { persistent.push_back(std::move(callback)); }
    qint64 currentFrameStartUs() const override { return frameStartUs; }
    bool animationsScheduled() const override { return scheduled; }

    // One rendered frame: the per-frame callbacks, then its timings.
    void frame(qint64 vsyncUs, double buildMs = 2, double rasterMs = 3, std::optional<double> spanMs = std::nullopt) {
        // Set before the callbacks run, so that a callback asking for currentFrameStartUs gets
        // this frame and not the previous one.
        frameStartUs = vsyncUs;
        for (const auto& cb : persistent) cb();
        if (timings) timings({timing(vsyncUs, buildMs, rasterMs, spanMs)});
    }
    // Builds a timing whose build starts at vsync and whose raster follows without a gap. A given
    // spanMs fixes the end of the raster and rasterMs is then ignored: timing(1000, 150, 5, 160)
    // finishes building at 151000 us and rastering at 161000 us, so its raster lasts 10 ms and not
    // 5.
    static PerfFrameTiming timing(qint64 vsyncUs, double buildMs, double rasterMs, std::optional<double> spanMs = std::nullopt) {
        PerfFrameTiming t;
        t.vsyncStartUs = vsyncUs;
        t.buildStartUs = vsyncUs;
        t.buildFinishUs = vsyncUs + qint64(buildMs * 1000);
        t.rasterStartUs = t.buildFinishUs;
        t.rasterFinishUs = spanMs ? vsyncUs + qint64(*spanMs * 1000) : t.rasterStartUs + qint64(rasterMs * 1000);
        return t;
    }

    std::function<void(const QList<PerfFrameTiming>&)> timings;
    std::vector<std::function<void()>> persistent;
    int timingsRegistrations = 0;
    qint64 frameStartUs = 0;
    bool scheduled = false;
};

// A location source held on the stack by tests. Its destructor unbinds it only while it is still
// the bound router, so the monitor keeps no pointer to a dead object and a router bound later is
// left alone.
class FakeRouter : public PerfLocationSource {
public:
    ~FakeRouter() override {
        if (PerfMonitor::instance().boundRouter() == this) PerfMonitor::instance().bindRouter(nullptr);
    }
    QString currentLocation() const override { return location; }
    int subscribe(std::function<void()> listener) override {
        // The id is incremented before use, so the first subscription gets 1 and 0 is not handed
        // out.
        listeners.insert(++next, std::move(listener));
        return next;
    }
    void unsubscribe(int id) override { listeners.remove(id); }
    void go(const QString& to) {
        // The location changes before the listeners run, because a listener learns the new place
        // by calling currentLocation.
        location = to;
        for (const auto& l : std::as_const(listeners)) l();
    }
    QString location = QStringLiteral("/");
    QHash<int, std::function<void()>> listeners;
    int next = 0;
};

// Takes a new snapshot on each call and keeps the order of the event list, which the tests rely on
// when they use first, last or an index.
QList<PerfEvent> eventsOf(PerfEventKind kind) {
    QList<PerfEvent> out;
    for (const auto& e : PerfMonitor::instance().snapshot().events)
        if (e.kind == kind) out << e;
    return out;
}

// Rounds down to whole pages, so a size just under a limit cannot be lifted onto it. With
// 4096-byte pages 1500 MiB is exactly 384000 pages, while 1499.9 MiB becomes 383974.
qint64 pagesFor(double mib) { return qint64(std::floor(mib * 1048576.0 / double(pageSizeBytes()))); }

const PhaseSnapshot& phaseOf(const PerfSnapshot& s, PerfPhase p) { return s.phases.at(int(p)); }
} // namespace

// The fixture owns the clock, the process directory and the fake frame source, and gives each test
// fresh ones. The monitor holds a plain pointer to the fake, so the two have to be separated
// before the fake is deleted.
class PerfMonitorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_proc;
    FakeFrameSource* m_frames = nullptr;
    // The source found bound in init, put back in cleanup so that later tests in the process find
    // it in place.
    PerfFrameSource* m_realSource = nullptr;
    QList<PerfAlert> m_sent;

    PerfMonitor& monitor() { return PerfMonitor::instance(); }

    // Own memory and CPU as the monitor reads them from "<proc>/self".
    void writeSelf(qint64 rssPages, qint64 cpuTicks = 100) {
        QDir().mkpath(m_proc->path() + QStringLiteral("/self"));
        QFile statm(m_proc->path() + QStringLiteral("/self/statm"));
        QVERIFY(statm.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second field of statm is the resident size in pages. The total size before it is set
        // to twice that, so reading the wrong field would give a visibly wrong result.
        statm.write(QStringLiteral("%1 %2 100 10 0 200 0\n").arg(rssPages * 2).arg(rssPages).toUtf8());
        QFile stat(m_proc->path() + QStringLiteral("/self/stat"));
        QVERIFY(stat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // These are the stat fields after the name, starting with the state as field 3. The parent
        // id and nine zeros fill fields 4 to 13, which puts cpuTicks at field 14, the user time;
        // system time stays 0. Further on come priority 20, 4 threads, and the resident pages at
        // field 24. Adding or dropping an entry would shift the ones behind it.
        QStringList f{QStringLiteral("S"), QStringLiteral("1")};
        for (int i = 0; i < 9; ++i) f << QStringLiteral("0");
        f << QString::number(cpuTicks) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("20")
          << QStringLiteral("0") << QStringLiteral("4") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0")
          << QString::number(rssPages);
        stat.write(QStringLiteral("1000 (vexarin) %1\n").arg(f.join(QLatin1Char(' '))).toUtf8());
    }

private slots:
    void init() {
        m_clock = std::make_unique<ManualClock>();
        m_proc = std::make_unique<QTemporaryDir>();
        writeSelf(2560);
        AppLifecycle::instance().resetForTest();
        // Read before the source is cleared on the next line, otherwise cleanup would have nothing
        // to restore.
        m_realSource = monitor().frameSource();
        monitor().setFrameSource(nullptr);
        monitor().resetForTest();
        m_frames = new FakeFrameSource;
        monitor().setFrameSource(m_frames);
        monitor().setProcessSource(m_proc->path(), 1000);
        // A fixed core count keeps CPU percentages independent of the machine; the coach alert
        // text below depends on the 4.
        monitor().setCores(4);
        m_sent.clear();
        monitor().alertSink = [this](const PerfAlert& a) { m_sent << a; };
    }

    void cleanup() {
        // The order matters: the monitor is reset while its fake source still exists, then pointed
        // at the real one, and only after that is the fake deleted. The clock goes after the
        // monitor and the lifecycle have been reset.
        monitor().resetForTest();
        monitor().setFrameSource(m_realSource);
        delete m_frames;
        m_frames = nullptr;
        AppLifecycle::instance().resetForTest();
        m_clock.reset();
        m_proc.reset();
    }

    void startTwiceRegistersOnce() {
        monitor().start();
        monitor().start();
        QCOMPARE(m_frames->timingsRegistrations, 1);
        QCOMPARE(int(m_frames->persistent.size()), 1);
        QCOMPARE(m_clock->activeTimerCount(), 1);
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        // One phase event for one state change shows that the second start did not add another
        // lifecycle listener.
        QCOMPARE(eventsOf(PerfEventKind::phase).size(), 1);

        // Stopped and started again: the per-frame callback is not added twice.
        QCoro::waitFor(monitor().shutdown());
        QVERIFY(!monitor().isRunning());
        QCOMPARE(m_clock->activeTimerCount(), 0);
        // Shutdown clears the timings callback, while the per-frame callback stays in the fake's
        // list; hence the different checks after the restart.
        QVERIFY(!m_frames->timings);
        monitor().start();
        QCOMPARE(int(m_frames->persistent.size()), 1);
        QVERIFY(m_frames->timings);
    }

    // A shutdown without a start must be silent: no diagnostic line, no new event and no call to
    // the frame source.
    void shutdownWhileStoppedDoesNothing() {
        int lines = 0;
        monitor().diagnosticSink = [&lines](const QString&) { ++lines; };
        const int eventsBefore = monitor().snapshot().events.size();
        QCoro::waitFor(monitor().shutdown());
        QCOMPARE(lines, 0);
        QCOMPARE(monitor().snapshot().events.size(), eventsBefore);
        QCOMPARE(m_frames->timingsRegistrations, 0);
    }

    void leavingFocusRestartsTheTimerAndCreditsTheOldPeriod() {
        monitor().start();
        QCOMPARE(monitor().tickPeriodMs(), 1000);
        m_clock->advance(400);
        // The change from the 1 s to the 5 s period restarts the timer at 400 ms. Those 400 ms
        // have not been covered by a tick yet, so they are credited at once to both wall counters.
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        QCOMPARE(monitor().tickPeriodMs(), 5000);
        QCOMPARE(monitor().resourceWallMs(), 400);
        QCOMPARE(monitor().flushWallMs(), 400);

        // unfocused -> hidden keeps the running timer: its tick still comes 5000 ms after 400.
        m_clock->advance(1000);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        QCOMPARE(monitor().phase(), PerfPhase::hidden);
        // Still 400: the period is the same in both phases, so nothing is credited before the next
        // tick.
        QCOMPARE(monitor().resourceWallMs(), 400);
        // The clock now stands at 400 + 1000 + 3999 = 5399 ms, one short of the tick due at 5400.
        m_clock->advance(3999);
        QVERIFY(monitor().snapshot().resourceSamples.isEmpty());
        m_clock->advance(1);
        const auto samples = monitor().snapshot().resourceSamples;
        QCOMPARE(samples.size(), 1);
        QCOMPARE(samples.first().tMs, 5400);
        // The sample bears the phase current when the tick fires, although part of its interval
        // was spent unfocused.
        QCOMPARE(samples.first().phase, PerfPhase::hidden);
    }

    void aLateTickIsASleepGap() {
        monitor().start();
        m_clock->advance(1000);
        // The first tick has run at 1000 ms. The jump moves time on by 45 s without firing timers,
        // and advance(0) then delivers the overdue tick.
        m_clock->jump(45000);
        m_clock->advance(0);
        const auto gaps = eventsOf(PerfEventKind::sleepGap);
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps.first().message, QStringLiteral("sleep_gap 45 s (machine asleep or process frozen)"));
        // The value is the full time since the last tick. A stall would be measured as the
        // lateness, 44000 ms, but a gap this long is kept out of the stall count.
        QCOMPARE(gaps.first().valueMs, std::optional<double>(45000));
        const PerfSnapshot s = monitor().snapshot();
        QCOMPARE(s.stallCount, 0);
        QVERIFY(s.resourceSamples.isEmpty());
        // The first tick had gathered 1000 ms of resource time, and the gap discards it, so no
        // sample averages over the sleep. Phase and route time keep the 1000 ms from before the
        // gap and gain nothing from it.
        QCOMPARE(monitor().resourceWallMs(), 0);
        QCOMPARE(phaseOf(s, PerfPhase::focused).wallMs, 1000);
        QCOMPARE(s.routes.size(), 1);
        QCOMPARE(s.routes.first().timeOnRouteMs, 1000);
    }

    void routeChangesAreKeyedAndTimed() {
        FakeRouter router;
        monitor().bindRouter(&router);
        QCOMPARE(router.listeners.size(), 1);
        monitor().start();
        m_clock->advance(250);
        router.go(QStringLiteral("/match/7?tab=1"));
        QCOMPARE(monitor().route(), QStringLiteral("/match/:id"));
        // A different id but the same key, /match/:id, so this move adds no route event. The query
        // string of the first move was dropped from the key as well.
        router.go(QStringLiteral("/match/9"));
        const auto routes = eventsOf(PerfEventKind::route);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes.first().message, QStringLiteral("/ \u2192 /match/:id"));
        const auto stats = monitor().snapshot().routes;
        const auto home = std::find_if(stats.begin(), stats.end(), [](const auto& r) { return r.route == QStringLiteral("/"); });
        QVERIFY(home != stats.end());
        QCOMPARE(home->timeOnRouteMs, 250);

        // Binding another router stops listening to this one.
        FakeRouter other;
        monitor().bindRouter(&other);
        QVERIFY(router.listeners.isEmpty());
        QCOMPARE(other.listeners.size(), 1);
        // Binding takes over the new router's location straight away, without waiting for its
        // first change.
        QCOMPARE(monitor().route(), QStringLiteral("/"));
    }

    void operationsFoldPastTheLimitAndLogSlowOnes() {
        for (int i = 0; i < PerfMonitor::kMaxOperationNames; ++i) monitor().recordOperation(QStringLiteral("op%1").arg(i), 1);
        // The loop has used up the permitted number of names, so op128 and op129 are counted
        // together under (other). op5 is already known and goes on counting under its own name.
        monitor().recordOperation(QStringLiteral("op128"), 1);
        monitor().recordOperation(QStringLiteral("op129"), 1);
        monitor().recordOperation(QStringLiteral("op5"), 1);
        QCOMPARE(monitor().operationCount(QStringLiteral("(other)")), 2);
        QCOMPARE(monitor().operationCount(QStringLiteral("op5")), 2);
        // Asking for a folded name gives 0, not the shared count of (other).
        QCOMPARE(monitor().operationCount(QStringLiteral("op128")), 0);

        // The event limit includes its edge: 499.9 ms leaves no event and 500 ms does. The failed
        // flag adds a suffix to the message but does not change the value.
        monitor().recordOperation(QStringLiteral("op1"), 499.9);
        QVERIFY(eventsOf(PerfEventKind::operation).isEmpty());
        monitor().recordOperation(QStringLiteral("op1"), 500, true);
        monitor().recordOperation(QStringLiteral("op2"), 800);
        const auto ops = eventsOf(PerfEventKind::operation);
        QCOMPARE(ops.size(), 2);
        QCOMPARE(ops.at(0).message, QStringLiteral("op1 (failed)"));
        QCOMPARE(ops.at(0).valueMs, std::optional<double>(500));
        QCOMPARE(ops.at(1).message, QStringLiteral("op2"));
    }

    void theSixtyFifthMarkIsLoggedNotStored() {
        for (int i = 0; i < 65; ++i) {
            m_clock->advance(1);
            monitor().mark(QStringLiteral("m%1").arg(i));
        }
        // Stored marks stop at 64, m0 to m63, and the earliest are kept instead of being pushed
        // out. The event list is not bound by that limit and receives all 65.
        QCOMPARE(monitor().marks().size(), 64);
        QCOMPARE(monitor().marks().last().name, QStringLiteral("m63"));
        const auto marks = eventsOf(PerfEventKind::mark);
        QCOMPARE(marks.size(), 65);
        QCOMPARE(marks.last().message, QStringLiteral("m64"));
        // The clock moves before each mark, so m64 is set after 65 steps of 1 ms and carries 65,
        // not 64.
        QCOMPARE(marks.last().valueMs, std::optional<double>(65));
    }

    void coachLiveIdleAndReadyEvents() {
        monitor().setCoachState(std::nullopt);
        monitor().setCoachState(QStringLiteral("DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"));
        monitor().setCoachState(QStringLiteral("DOTA_GAMERULES_STATE_PRE_GAME"));
        monitor().setCoachState(std::nullopt);
        monitor().setCoachReady(true, QStringLiteral("ready"));
        monitor().setCoachReady(true, QStringLiteral("ready"));
        monitor().setCoachReady(false, QStringLiteral("reconnecting"));
        QStringList messages;
        for (const auto& e : eventsOf(PerfEventKind::phase)) messages << e.message;
        // Four messages come from seven calls because only transitions are logged: the empty state
        // at the start and the repeated ready call add none. Leaving ready is reported as
        // starting, whatever lifecycle text comes with it.
        QCOMPARE(messages, (QStringList{QStringLiteral("coach live: DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"), QStringLiteral("coach idle"),
                                        QStringLiteral("coach ready"), QStringLiteral("coach starting")}));
        // While the coach is not ready the state reads not_ready, and the text passed to
        // setCoachReady appears separately as the lifecycle.
        QCOMPARE(monitor().coachContext().value(QStringLiteral("coach_state")).toString(), QStringLiteral("not_ready"));
        QCOMPARE(monitor().coachContext().value(QStringLiteral("coach_lifecycle")).toString(), QStringLiteral("reconnecting"));
    }

    void pollerTicksCountOnlyOutOfFocus() {
        monitor().notePollerTick(QStringLiteral("pga_poll"));
        QVERIFY(!monitor().frameDriverSummary(monitor().uptimeMs()).contains(QStringLiteral("sources")));
        monitor().setPhase(PerfPhase::hidden);
        monitor().notePollerTick(QStringLiteral("pga_poll"));
        monitor().notePollerTick(QStringLiteral("game_monitor"));
        monitor().notePollerTick(QStringLiteral("game_monitor"));
        // The first pga_poll tick came while focused and is missing from the total, which is why
        // the count is 1 and not 2.
        QCOMPARE(monitor().frameDriverSummary(monitor().uptimeMs()).value(QStringLiteral("sources")).toString(),
                 QStringLiteral("game_monitor x2, pga_poll x1"));
    }

    void snapshotWithoutSeriesCopiesNoRing() {
        monitor().start();
        m_frames->frame(1000);
        monitor().mark(QStringLiteral("x"));
        m_clock->advance(5000);
        const PerfSnapshot full = monitor().snapshot();
        QVERIFY(!full.events.isEmpty());
        QVERIFY(!full.resourceSamples.isEmpty());
        QCOMPARE(full.frameSamples.size(), 1);
        // A lean snapshot leaves the event and sample lists empty and the recent rate at 0.
        // Counters and marks are still filled, so it suits callers that need only totals.
        const PerfSnapshot lean = monitor().snapshot(false);
        QVERIFY(lean.events.isEmpty());
        QVERIFY(lean.frameSamples.isEmpty());
        QVERIFY(lean.resourceSamples.isEmpty());
        QVERIFY(lean.processSamples.isEmpty());
        QCOMPARE(lean.recentFps, 0.0);
        QCOMPARE(lean.framesTotal, 1);
        QCOMPARE(lean.marks.size(), 1);
    }

    void recentFramesAndRate() {
        monitor().start();
        // 30 frames over 1 s of frame clock, then the rate is frames within 2 s of the newest / 2.
        QList<PerfFrameTiming> batch;
        // The starts lie 33 ms apart, so the last is 957 ms after the first and all 30 fall within
        // the 2 s window: 30 / 2 = 15 per second. The last frame alone takes 40 ms to build, and
        // one value in 30 is too few to move the 95th percentile off 4 ms.
        for (int i = 0; i < 30; ++i) batch << FakeFrameSource::timing(1'000'000 + i * 33'000, i < 29 ? 4 : 40, 2);
        m_frames->timings(batch);
        PerfSnapshot s = monitor().snapshot();
        QCOMPARE(s.recentFps, 15.0);
        QCOMPARE(s.recentBuildP95Ms, 4.0);
        // With 4 ms of build and 2 ms of raster the work is 4, the longer of the two and not their
        // sum.
        QCOMPARE(s.recentWorkP95Ms, 4.0);
        QCOMPARE(s.framesSevere, 1);
        // Exactly 2000 ms later the frames still count as recent; one millisecond more and the
        // rate falls to 0.
        m_clock->advance(2000);
        QCOMPARE(monitor().snapshot().recentFps, 15.0);
        m_clock->advance(1);
        QCOMPARE(monitor().snapshot().recentFps, 0.0);
    }

    void resetClearsTheCollectedData() {
        monitor().start();
        // One tick sees 1600 MiB, over the memory alert's limit, and later ticks see the small
        // size again. That leaves a peak well above the current value, so the check after the
        // reset can tell them apart.
        writeSelf(pagesFor(1600));
        m_clock->advance(1000);
        writeSelf(2560);
        m_clock->advance(4000);
        m_frames->frame(1000, 2, 2, 1200);
        QCOMPARE(monitor().snapshot().alerts, (QStringList{QStringLiteral("memory_high"), QStringLiteral("freeze_frame")}));
        QVERIFY(monitor().snapshot().cpuPct.has_value());
        monitor().reset();
        PerfSnapshot s = monitor().snapshot();
        // Reset keeps the current memory reading and lowers the peak to it, whereas the CPU figure
        // is dropped until it is measured anew.
        QCOMPARE(s.rssMaxMb, s.rssMb);
        QCOMPARE(s.rssMb, 2560.0 * double(pageSizeBytes()) / 1048576.0);
        QVERIFY(!s.cpuPct.has_value());
        QVERIFY(s.alerts.isEmpty());
        QCOMPARE(s.framesTotal, 0);
        QVERIFY(s.routes.isEmpty());
        // Phase time counts from the reset, so the 5 s before it are gone and the 300 ms belong to
        // the focused phase alone.
        m_clock->advance(300);
        s = monitor().snapshot();
        QCOMPARE(phaseOf(s, PerfPhase::focused).wallMs, 300);
        QCOMPARE(phaseOf(s, PerfPhase::unfocusedVisible).wallMs, 0);
        QCOMPARE(phaseOf(s, PerfPhase::hidden).wallMs, 0);
        QVERIFY(monitor().isRunning());
        // The same kind of alert can be raised again, because reset also forgets which kinds have
        // already been sent.
        m_frames->frame(2000, 2, 2, 1200);
        QCOMPARE(monitor().snapshot().alerts, QStringList{QStringLiteral("freeze_frame")});
    }

    void aHangingShutdownIsAbandonedAfterTwoSeconds() {
        bool actionDone = false;
        bool finished = false;
        // A coroutine lambda reaches its captures through the closure object, so run is a named
        // local that outlives the task. The task is then resumed from within the clock's advance
        // calls.
        auto run = [&]() -> QCoro::Task<void> {
            co_await runWithPerfFlushUsing(
                [&]() -> QCoro::Task<void> {
                    co_await Clock::instance().delay(500);
                    actionDone = true;
                },
                []() -> QCoro::Task<void> { co_await Clock::instance().delay(3600 * 1000); });
            finished = true;
        };
        auto task = run();
        // The action is done at 500 ms while the shutdown would take an hour. The wait ends 2000
        // ms after the start, not 2000 ms after the action.
        m_clock->advance(1999);
        QVERIFY(actionDone);
        QVERIFY(!finished);
        m_clock->advance(1);
        QVERIFY(finished);
    }

    // The shutdown's own failures are ignored, the action's are the caller's to know.
    void aFailingActionIsPassedOnAfterTheShutdown_data() {
        QTest::addColumn<int>("failsAfterMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("while the shutdown runs") << 500;
    }
    // The shutdown takes 1000 ms and the call must end exactly then, whether the action fails at 0
    // or at 500 ms. With the later failure an end at 1000 and not 1500 ms shows that the two run
    // side by side. Both throw, and the caller receives the action's error.
    void aFailingActionIsPassedOnAfterTheShutdown() {
        QFETCH(int, failsAfterMs);
        bool shutDown = false;
        bool finished = false;
        std::optional<QString> failure;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await runWithPerfFlushUsing(
                    [&]() -> QCoro::Task<void> {
                        // With 0 the body throws without ever suspending. The co_await still makes
                        // it a coroutine, so the error is kept in the task and not thrown out of
                        // the call that creates it.
                        if (failsAfterMs > 0) co_await Clock::instance().delay(failsAfterMs);
                        throw std::runtime_error("coach stop failed");
                    },
                    [&]() -> QCoro::Task<void> {
                        co_await Clock::instance().delay(1000);
                        shutDown = true;
                        throw std::runtime_error("flush failed");
                    });
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            finished = true;
        };
        auto task = run();
        m_clock->advance(999);
        QVERIFY(!finished);
        m_clock->advance(1);
        QVERIFY(shutDown);
        QVERIFY(finished);
        QCOMPARE(failure, std::optional<QString>(QStringLiteral("coach stop failed")));
    }

    void runWithPerfFlushStopsTheMonitor() {
        monitor().start();
        bool actionRan = false;
        QCoro::waitFor(runWithPerfFlush([&]() -> QCoro::Task<void> {
            actionRan = true;
            co_return;
        }));
        QVERIFY(actionRan);
        QVERIFY(!monitor().isRunning());
        // A period of 0 stands for no running tick timer.
        QCOMPARE(monitor().tickPeriodMs(), 0);
    }

    void framesCountInThePhaseCurrentAtTheirStart() {
        monitor().start();
        m_frames->frame(16'000);
        // The phase changes while the frame begun at 32 ms is on its way; its timing arrives later.
        m_frames->frameStartUs = 32'000;
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        // Handed over directly, since frame() would overwrite the frame start. The frame at 32 ms
        // was current when the phase changed and still counts as focused, together with the one at
        // 16 ms; the one at 48 ms is the first unfocused frame.
        m_frames->timings({FakeFrameSource::timing(32'000, 2, 2), FakeFrameSource::timing(48'000, 2, 2)});
        const PerfSnapshot s = monitor().snapshot();
        QCOMPARE(phaseOf(s, PerfPhase::focused).frames, 2);
        QCOMPARE(phaseOf(s, PerfPhase::unfocusedVisible).frames, 1);
        QCOMPARE(s.framesUnfocused, 1);
    }

    void hibernationAndRouteAtTheFrame() {
        FakeRouter router;
        monitor().bindRouter(&router);
        monitor().start();
        m_frames->frame(10'000);
        // As with phases, hibernation and route take effect after the frame current at the change.
        // The frames at 10 and 20 ms therefore belong to / and are not hibernating, while the one
        // at 30 ms is both on /settings and hibernating.
        m_frames->frameStartUs = 20'000;
        monitor().setHibernating(true);
        router.go(QStringLiteral("/settings"));
        m_frames->timings({FakeFrameSource::timing(20'000, 2, 2), FakeFrameSource::timing(30'000, 2, 2)});
        const PerfSnapshot s = monitor().snapshot();
        QCOMPARE(s.framesHibernating, 1);
        for (const auto& r : s.routes) QCOMPARE(r.frames, r.route == QStringLiteral("/") ? 2 : 1);
    }

    void freezeFramesAndTheirAlert() {
        monitor().start();
        // Work of 150 ms is enough for a freeze event but not for an alert.
        m_frames->frame(1000, 150, 5, 160);
        QCOMPARE(eventsOf(PerfEventKind::freeze).first().message, QStringLiteral("frame work 150 ms, span 160 ms"));
        QVERIFY(m_sent.isEmpty());
        m_frames->frame(200'000, 5, 5, 1200);
        // These two frames do just 5 ms of work and count as freezes through their span. Both are
        // long enough for the alert, but the kind is sent once, so its value stays that of the
        // first, 1200 ms.
        m_frames->frame(2'000'000, 5, 5, 1300);
        QCOMPARE(m_sent.size(), 1);
        QCOMPARE(m_sent.first().kind, PerfAlertKind::freezeFrame);
        QCOMPARE(m_sent.first().message, QStringLiteral("a single frame took 1200 ms on /"));
        QCOMPARE(m_sent.first().value, 1200.0);
        QCOMPARE(monitor().snapshot().framesFreeze, 3);
        QCOMPARE(eventsOf(PerfEventKind::alert).size(), 1);
    }

    void threeHundredUnfocusedFramesInAMinuteAreALeak() {
        monitor().start();
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        for (int i = 0; i < 3; ++i) monitor().notePollerTick(QStringLiteral("pga_poll"));
        for (int i = 0; i < 300; ++i) {
            // Set ahead of frame(), whose callbacks let the monitor look at the flag. 250 frames
            // fall to the ticker and 50 to rebuilds, and the larger share names the driver.
            m_frames->scheduled = i < 250;
            m_frames->frame(1'000'000 + i * 16'000);
            // Index 298 is the 299th frame, still one short of the alert. The 300 starts span 299
            // x 16 = 4784 ms, well inside one minute.
            if (i == 298) QVERIFY(m_sent.isEmpty());
        }
        QCOMPARE(m_sent.size(), 1);
        const PerfAlert& a = m_sent.first();
        QCOMPARE(a.kind, PerfAlertKind::animationLeak);
        QCOMPARE(a.phase, PerfPhase::unfocusedVisible);
        QVERIFY2(a.message.startsWith(QStringLiteral("300 frames rendered in one minute while unfocused on / (something is still animating "
                                                     "behind the game)")),
                 qPrintable(a.message));
        QVERIFY2(a.message.endsWith(QStringLiteral("; driven by ticker frames (ticker 250, rebuild 50); pollers: pga_poll x3")),
                 qPrintable(a.message));
        QCOMPARE(a.context.value(QStringLiteral("driver")).toString(), QStringLiteral("ticker"));
        QCOMPARE(a.value, 300.0);
    }

    void burstsOfTwoHundredNinetyNineNeverLeak() {
        monitor().setPhase(PerfPhase::hidden);
        qint64 vsync = 1000;
        for (int burst = 0; burst < 3; ++burst) {
            QList<PerfFrameTiming> batch;
            for (int i = 0; i < 299; ++i) batch << FakeFrameSource::timing(vsync += 16'000, 2, 2);
            // Called directly because the monitor was not started and has registered no timings
            // callback.
            monitor().handleFrameTimings(batch);
            // Moving on by 61 s puts the next burst outside the minute of the last one, so the
            // 299s do not add up to 300 even though the total reaches 897.
            m_clock->advance(61'000);
        }
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(monitor().snapshot().framesHidden, 897);
    }

    void stallCheck_data() {
        // An empty event text means no stall is expected, and an empty alert text means no alert.
        // The lateness under test is elapsed minus period.
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<PerfPhase>("phase");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("alert");
        QTest::newRow("1249 focused") << qint64(1249) << qint64(1000) << PerfPhase::focused << QString() << QString();
        // Late by 250 ms, the smallest focused stall in the table; the row above is 1 ms short of
        // it.
        QTest::newRow("1250 focused") << qint64(1250) << qint64(1000) << PerfPhase::focused
                                      << QStringLiteral("main isolate blocked 250 ms (focused)") << QString();
        QTest::newRow("3000 focused") << qint64(3000) << qint64(1000) << PerfPhase::focused
                                      << QStringLiteral("main isolate blocked 2000 ms (focused)")
                                      << QStringLiteral("main isolate blocked for 2000 ms on /");
        // With the 5 s period 999 ms of lateness passes, and the next row's 1000 ms is a stall.
        QTest::newRow("5999 unfocused") << qint64(5999) << qint64(5000) << PerfPhase::unfocusedVisible << QString() << QString();
        QTest::newRow("6000 hidden") << qint64(6000) << qint64(5000) << PerfPhase::hidden
                                     << QStringLiteral("main isolate blocked 1000 ms (hidden)") << QString();
        // Beyond 30 s the tick is treated as a sleep gap, so the 29001 ms of lateness must produce
        // neither stall nor alert.
        QTest::newRow("sleep gap") << qint64(30001) << qint64(1000) << PerfPhase::focused << QString() << QString();
        // Without a period there is no due time to be late against.
        QTest::newRow("no period") << qint64(3000) << qint64(0) << PerfPhase::focused << QString() << QString();
    }

    void stallCheck() {
        QFETCH(qint64, elapsed);
        QFETCH(qint64, period);
        QFETCH(PerfPhase, phase);
        QFETCH(QString, event);
        QFETCH(QString, alert);
        monitor().setPhase(phase);
        monitor().checkStall(elapsed, period);
        const auto stalls = eventsOf(PerfEventKind::stall);
        const PerfSnapshot s = monitor().snapshot();
        if (event.isEmpty()) {
            QVERIFY(stalls.isEmpty());
            QCOMPARE(s.stallCount, 0);
        } else {
            QCOMPARE(stalls.size(), 1);
            QCOMPARE(stalls.first().message, event);
            QCOMPARE(s.stallCount, 1);
            QCOMPARE(s.worstStallMs, double(elapsed - period));
            // The stall is also booked on the current route, which exists here although the
            // monitor was never started.
            QCOMPARE(s.routes.first().stalls, 1);
        }
        QCOMPARE(m_sent.size(), alert.isEmpty() ? 0 : 1);
        if (!alert.isEmpty()) QCOMPARE(m_sent.first().message, alert);
    }

    void memoryAlert_data() {
        QTest::addColumn<double>("mib");
        QTest::addColumn<bool>("raised");
        QTest::newRow("1500") << 1500.0 << true;
        QTest::newRow("1499.9") << 1499.9 << false;
    }

    void memoryAlert() {
        QFETCH(double, mib);
        QFETCH(bool, raised);
        writeSelf(pagesFor(mib));
        monitor().start();
        m_clock->advance(1000);
        // The size was rounded down to whole pages, so it can fall short by up to one page; 0.01
        // MiB is about 10 kB and covers a 4 kB page.
        QVERIFY(std::abs(monitor().snapshot().rssMb - mib) < 0.01);
        QCOMPARE(m_sent.size(), raised ? 1 : 0);
        if (raised) QCOMPARE(m_sent.first().message, QStringLiteral("resident memory reached 1500 MB on /"));
    }

    void anUnreadableStatmSkipsTheTick() {
        monitor().start();
        QFile::remove(m_proc->path() + QStringLiteral("/self/statm"));
        m_clock->advance(3000);
        QCOMPARE(monitor().resourceWallMs(), 0);
        QCOMPARE(monitor().snapshot().rssMb, 0.0);
        writeSelf(2560);
        m_clock->advance(1000);
        // The three ticks without a reading are not made up for: just the 1000 ms of the tick that
        // succeeded is credited, not 4000.
        QCOMPARE(monitor().resourceWallMs(), 1000);
    }

    void coachIdleAlert_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("residentMb");
        QTest::addColumn<QStringList>("alerts");
        // Samples are 5 s apart, so 24 of them make the 2 minutes named in the message, and 23
        // fall short.
        QTest::newRow("24 idle") << QStringLiteral("vexarin coach") << 24 << 800.0 << QStringList{QStringLiteral("coach_cpu_idle_high")};
        QTest::newRow("23 idle") << QStringLiteral("vexarin coach") << 23 << 800.0 << QStringList{};
        QTest::newRow("3000 MiB") << QStringLiteral("vexarin coach") << 1 << 3000.0 << QStringList{QStringLiteral("coach_memory_high")};
        // Far more samples and memory than the rows above, yet no alert, because the process name
        // does not match.
        QTest::newRow("not the coach") << QStringLiteral("node") << 40 << 9000.0 << QStringList{};
    }

    void coachIdleAlert() {
        QFETCH(QString, name);
        QFETCH(int, samples);
        QFETCH(double, residentMb);
        QFETCH(QStringList, alerts);
        monitor().setCoachReady(true, QStringLiteral("ready"));
        monitor().setCoachState(QStringLiteral("DOTA_GAMERULES_STATE_POST_GAME"));
        for (int i = 0; i < samples; ++i) {
            ProcessSample s;
            s.tMs = i * 5000;
            s.pid = 4242;
            s.name = name;
            // A share of the whole machine: 12.5 % of 4 cores is 50 % of one core, the figure the
            // alert reports as its value.
            s.cpuPct = 12.5;
            s.residentMb = residentMb;
            s.coachReady = true;
            s.coachLive = false;
            monitor().recordProcessGroup(name, {s});
        }
        QCOMPARE(monitor().snapshot().alerts, alerts);
        if (alerts == QStringList{QStringLiteral("coach_cpu_idle_high")}) {
            QCOMPARE(m_sent.first().message, QStringLiteral("subprocess vexarin coach averaged 50 % of one core (12.5 % of 4 cores) "
                                                            "while idle for 2 min on / (coach state: DOTA_GAMERULES_STATE_POST_GAME)"));
            QCOMPARE(m_sent.first().value, 50.0);
            QCOMPARE(m_sent.first().context.value(QStringLiteral("coach_ready")).toBool(), true);
        }
        if (alerts == QStringList{QStringLiteral("coach_memory_high")})
            QCOMPARE(m_sent.first().message, QStringLiteral("subprocess vexarin coach reached 3000 MB resident (coach state: "
                                                            "DOTA_GAMERULES_STATE_POST_GAME)"));
    }

    void lifecycleStatesMapToPhases_data() {
        // The state travels as an int, since its enum has no metatype declared here, and is cast
        // back before posting.
        QTest::addColumn<int>("state");
        QTest::addColumn<PerfPhase>("phase");
        QTest::newRow("inactive") << int(AppLifecycleState::inactive) << PerfPhase::unfocusedVisible;
        QTest::newRow("hidden") << int(AppLifecycleState::hidden) << PerfPhase::hidden;
        QTest::newRow("paused") << int(AppLifecycleState::paused) << PerfPhase::hidden;
        QTest::newRow("detached") << int(AppLifecycleState::detached) << PerfPhase::hidden;
    }

    void lifecycleStatesMapToPhases() {
        QFETCH(int, state);
        QFETCH(PerfPhase, phase);
        monitor().start();
        AppLifecycle::instance().post(static_cast<AppLifecycleState>(state));
        QCOMPARE(monitor().phase(), phase);
        // Coming back from any of the listed states must restore both the focused phase and the 1
        // s tick.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(monitor().phase(), PerfPhase::focused);
        QCOMPARE(monitor().tickPeriodMs(), 1000);
    }

    void gateLineWhileResumed() {
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(TickersEnabled::instance().value());
        // Compared as a whole, so a renamed, added or reordered field in the diagnostic line shows
        // up here.
        QCOMPARE(ForegroundGateDiagnostics::line(), QStringLiteral("lifecycle=resumed focus=none tickers=on breath=none"));
    }

    void aFailingAlertSinkStillListsTheAlert() {
        // The exception must not leave checkStall, and the alert has to be listed and logged as if
        // the sink had worked. The lateness of 3000 - 1000 = 2000 ms is what triggers it.
        monitor().alertSink = [](const PerfAlert&) { throw std::runtime_error("sink down"); };
        monitor().checkStall(3000, 1000);
        QCOMPARE(monitor().snapshot().alerts, QStringList{QStringLiteral("main_isolate_stall")});
        QCOMPARE(eventsOf(PerfEventKind::alert).size(), 1);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
VEXARIN_TEST(PerfMonitorTest)

#include "tst_perf_monitor.moc"
