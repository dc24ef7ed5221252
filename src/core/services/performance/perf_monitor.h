#pragma once
// Process-wide, in-process performance monitor. It measures frames, main-thread stalls, its own and
// its child processes' CPU and memory, named operations, routes and window phases, keeps everything
// in bounded memory and raises one-shot alerts. Everything runs on the UI thread; times are the
// monitor's uptime in ms on the house Clock, so tests run hours of ticks in milliseconds.
#include "core/services/performance/perf_alerts.h"
#include "core/services/performance/perf_frame_source.h"
#include "core/services/performance/perf_process.h"
#include "core/services/performance/perf_ring_buffer.h"
#include "core/services/performance/perf_stats.h"

#include "core/utils/async_budget.h"
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class ClockTimer;
class PerfSessionLog;
class QObject;

enum class PerfEventKind { route, phase, stall, freeze, operation, mark, alert, sleepGap };
QString perfEventKindName(PerfEventKind kind);

struct PerfEvent {
    qint64 tMs = 0;
    PerfEventKind kind = PerfEventKind::mark;
    QString route;
    QString message;
    std::optional<double> valueMs;
};

struct PerfMark {
    QString name;
    qint64 tMs = 0;
};

struct ResourceSample {
    qint64 tMs = 0;
    double rssMb = 0;
    PerfPhase phase = PerfPhase::focused;
    std::optional<double> cpuPct;
};

// A point-in-time copy; its JSON, summary and text forms are built in perf_report.cpp.
struct PerfSnapshot {
    QDateTime takenAt;
    qint64 uptimeMs = 0;
    PerfPhase phase = PerfPhase::focused;
    bool hibernating = false;
    QString route;
    int cores = 1;
    int framesTotal = 0;
    int framesJank = 0;
    int framesSevere = 0;
    int framesFreeze = 0;
    int framesUnfocused = 0;
    int framesHidden = 0;
    int framesHibernating = 0;
    int unfocusedFramesLastMinute = 0;
    double recentFps = 0;
    double recentP50Ms = 0;
    double recentP95Ms = 0;
    double recentBuildP95Ms = 0;
    double recentRasterP95Ms = 0;
    double recentWorkP95Ms = 0;
    int stallCount = 0;
    double worstStallMs = 0;
    double rssMb = 0;
    double rssMaxMb = 0;
    std::optional<double> cpuPct;
    QList<PhaseSnapshot> phases;
    QList<RouteSnapshot> routes;
    QList<OperationSnapshot> operations;
    QList<PerfMark> marks;
    QList<PerfEvent> events;
    QList<FrameSample> frameSamples;
    QList<ResourceSample> resourceSamples;
    QStringList alerts;
    QList<ProcessSnapshot> processes;
    QList<ProcessSample> processSamples;
    bool coachLive = false;

    // The full JSON of the export.
    Json toJson() const;
    // The compact map of the periodic flush (from a snapshot without series).
    Json toSummary() const;
    // (jank + severe + freeze) / total frames; 0 without frames.
    double overBudgetRatio() const;
    // The plain-text report, every line ended by a line feed.
    QString toReportText() const;
};

class PerfMonitor {
public:
    static constexpr int kMaxMarks = 64;
    static constexpr int kMaxRouteKeys = 64;
    static constexpr int kMaxOperationNames = 128;
    static constexpr int kMaxEvents = 200;
    static constexpr int kMaxFrameSamples = 600;
    static constexpr int kMaxResourceSamples = 360;
    static constexpr int kMaxPollerTicks = 64;
    static constexpr int kMaxFrameTimes = 600;
    static constexpr int kMaxHistory = 8;
    static constexpr qint64 kFocusedPeriodMs = 1000;
    static constexpr qint64 kUnfocusedPeriodMs = 5000;
    static constexpr qint64 kSleepGapMs = 30000;
    static constexpr qint64 kResourceEveryMs = 4500;
    static constexpr qint64 kFlushEveryMs = 60000;
    static constexpr qint64 kFrameWindowMs = 60000;

    static PerfMonitor& instance();

    // Wiring, set by the root view before start(); each may stay unset.
    std::function<void(const QString&)> diagnosticSink;
    std::function<QString()> gateLineReader;
    std::function<void(const PerfAlert&)> alertSink;
    std::optional<QString> coachVersion;

    void start();
    bool isRunning() const { return m_running; }
    // Stops listening to the previous source and attaches to this one at once (also before start).
    void bindRouter(PerfLocationSource* router);
    PerfLocationSource* boundRouter() const { return m_router; }
    void mark(const QString& name);
    QList<PerfMark> marks() const { return m_marks; }
    void recordOperation(const QString& name, double durationMs, bool failed = false);
    int operationCount(const QString& name) const;
    void setCoachState(const std::optional<QString>& state);
    void setCoachReady(bool ready, const QString& lifecycleName);
    void setHibernating(bool hibernating);
    void notePollerTick(const QString& name);
    PerfSnapshot snapshot(bool includeSeries = true, const std::function<bool(const QString&)>& processFilter = {});
    QCoro::Task<void> flushSnapshot();
    // Writes the snapshot JSON to "perf_report_<local date>_<time>.json" in the application-support
    // directory: snapshot and map here, the encoding and the write on a worker. The written path, or
    // none on any failure.
    QCoro::Task<std::optional<QString>> exportJson();
    // The compact crash-report map, read from the live state; route and phase only when it fails.
    Json sentrySummary() const;
    // The copy of sentrySummary the last tick left, for crash reports built on other threads (null
    // before the first tick).
    Json sentrySummaryCopy() const;
    // The session log the start opened, or none.
    PerfSessionLog* sessionLog() const { return m_sessionLog.get(); }
    void reset();
    QCoro::Task<void> shutdown();
    // The stopping half of shutdown, without the flush: for the application object going away.
    void stopRunning();

    // The toolkit side: the frame adapter of the UI layer (none in a plain core run).
    void setFrameSource(PerfFrameSource* source);
    PerfFrameSource* frameSource() const { return m_frameSource; }

    // Internal steps, public for the frame adapter, the tests and the benchmark.
    qint64 uptimeMs() const;
    void tick();
    void handleFrameTimings(const QList<PerfFrameTiming>& batch);
    void onFrameDriven();
    void checkStall(qint64 elapsedMs, qint64 periodMs);
    QVariantMap frameDriverSummary(qint64 nowMs);
    void setPhase(PerfPhase phase);
    void setRoute(const QString& location);
    void addEvent(PerfEventKind kind, const QString& message, std::optional<QString> route = std::nullopt,
                  std::optional<qint64> tMs = std::nullopt, std::optional<double> valueMs = std::nullopt);
    RouteStats& routeStatsFor(const QString& key);
    void dispatchAlert(const std::optional<PerfAlert>& alert);
    PerfPhase phase() const { return m_phase; }
    QString route() const { return m_route; }
    qint64 tickPeriodMs() const { return m_tickPeriodMs; }
    qint64 resourceWallMs() const { return m_resourceWallMs; }
    qint64 flushWallMs() const { return m_flushWallMs; }
    bool hibernating() const { return m_hibernating; }
    bool coachReady() const { return m_coachReady; }
    QVariantMap coachContext() const;
    // Own memory and CPU come from "<procRoot>/self/statm" and "<procRoot>/self/stat".
    void setProcessSource(const QString& procRoot, qint64 rootPid);
    // Back to the state of a fresh instance on the current Clock (stopped, nothing collected, no sinks).
    void resetForTest();

    // Child processes. One pass reads the application's descendants and feeds the per-pid rings and
    // the per-name statistics; the tick runs it once enough wall time has been credited.
    static constexpr int kMaxProcessRings = 8;
    static constexpr int kProcessRingCapacity = 720;
    static constexpr int kMaxChildNames = 16;
    void sampleChildProcesses(qint64 uptimeMs);
    RingBuffer<ProcessSample>* ringForPid(qint64 pid, const QSet<qint64>& live);
    void recordProcessGroup(const QString& name, const QList<ProcessSample>& samples);
    void creditChildWallMs(qint64 ms) { m_childWallMs += ms; }
    qint64 childWallMs() const { return m_childWallMs; }
    QList<ProcessSnapshot> processSnapshots() const;
    QList<qint64> ringedPids() const;
    const RingBuffer<ProcessSample>* processRing(qint64 pid) const;
    void setCores(int cores) { m_cores = cores < 1 ? 1 : cores; }
    int cores() const { return m_cores; }
    // Sets the phase and coach flags a child pass stamps on its samples, without events (tests).
    void setCoachFlagsForSampling(PerfPhase phase, bool coachLive, bool coachReady);

private:
    PerfMonitor();
    void restartTickTimer();
    void handleSleepGap(qint64 gapMs, qint64 nowMs, std::optional<qint64> cpuUs);
    void attributeCpu(std::optional<qint64> cpuUs);
    qint64 frameClockStampUs() const;
    void attachRouter();
    void detachRouter();
    void onRouterChanged();
    void openSessionLog();
    void refreshSentryCopy();
    void onLifecycle();
    void tickInner();
    std::optional<double> readOwnRssMb() const;

    template <typename T>
    static void pushHistory(std::deque<std::pair<T, qint64>>& history, T previous, qint64 stampUs) {
        if (static_cast<int>(history.size()) >= kMaxHistory) history.pop_front();
        history.emplace_back(std::move(previous), stampUs);
    }

    struct RecentFrameStats {
        double buildP95 = 0;
        double spanP50 = 0;
        double spanP95 = 0;
        double rasterP95 = 0;
        double workP95 = 0;
    };

    // clock
    qint64 m_startMono = 0;
    int m_cores = 1;
    bool m_running = false;
    std::unique_ptr<ClockTimer> m_tickTimer;
    qint64 m_tickPeriodMs = 0;
    qint64 m_lastTickMs = 0;
    bool m_sessionLogOpening = false;
    std::shared_ptr<PerfSessionLog> m_sessionLog;
    mutable std::mutex m_sentryCopyMutex;
    std::shared_ptr<const Json> m_sentryCopy;
    // Receiver of the lifecycle notifications while running.
    std::unique_ptr<QObject> m_observer;
    QMetaObject::Connection m_lifecycleConnection;
    PerfFrameSource* m_frameSource = nullptr;
    bool m_frameCallbackAdded = false;
    // route
    PerfLocationSource* m_router = nullptr;
    bool m_routerListening = false;
    int m_routerSubscription = 0;
    QString m_route = QStringLiteral("/");
    qint64 m_routeSinceMs = 0;
    // phase
    PerfPhase m_phase = PerfPhase::focused;
    qint64 m_phaseSinceMs = 0;
    std::array<qint64, 3> m_phaseWallMs{};
    std::array<int, 3> m_phaseFrames{};
    std::array<double, 3> m_phaseCpuMs{};
    bool m_phaseCpuKnown = false;
    std::optional<qint64> m_phaseCpuBaselineUs;
    // history: (value before the change, frame-clock µs)
    std::deque<std::pair<PerfPhase, qint64>> m_phaseHistory;
    std::deque<std::pair<QString, qint64>> m_routeHistory;
    std::deque<std::pair<bool, qint64>> m_hibernationHistory;
    qint64 m_lastVsyncUs = 0;
    // state
    bool m_hibernating = false;
    bool m_coachLive = false;
    bool m_coachReady = false;
    std::optional<QString> m_coachState;
    std::optional<QString> m_coachLifecycle;
    // frames
    int m_framesTotal = 0;
    int m_framesJank = 0;
    int m_framesSevere = 0;
    int m_framesFreeze = 0;
    int m_framesUnfocused = 0;
    int m_framesHidden = 0;
    int m_framesHibernating = 0;
    // stalls
    int m_stallCount = 0;
    double m_worstStallMs = 0;
    // memory and CPU
    double m_rssMb = 0;
    double m_rssMaxMb = 0;
    std::optional<double> m_appCpuPct;
    std::optional<qint64> m_appCpuBaselineUs;
    // series
    RingBuffer<FrameSample> m_frameRing{kMaxFrameSamples};
    RingBuffer<ResourceSample> m_resourceRing{kMaxResourceSamples};
    RingBuffer<PerfEvent> m_eventRing{kMaxEvents};
    QList<PerfMark> m_marks;
    // statistics, insertion-ordered
    // Deques keep references stable while a frame batch holds one.
    std::deque<RouteStats> m_routeStats;
    QHash<QString, int> m_routeIndex;
    std::deque<OperationStats> m_operationStats;
    QHash<QString, int> m_operationIndex;
    // alerts
    PerfAlertPolicy m_alertPolicy;
    QStringList m_alerts;
    // frame driver
    std::deque<qint64> m_unfocusedFrameTimes;
    std::deque<qint64> m_tickerFrameTimes;
    std::deque<qint64> m_rebuildFrameTimes;
    std::deque<std::pair<qint64, QString>> m_pollerTicks;
    // recent frames
    RecentFrameStats m_recentFrameStats;
    int m_recentStatsFrameCount = -1;
    // children
    QString m_procRoot = QStringLiteral("/proc");
    qint64 m_rootPid = 0;
    ProcessCpuTracker m_cpuTracker;
    // Insertion-ordered: eviction ties go to the earliest ring, snapshots list names in first-seen order.
    std::vector<std::pair<qint64, std::unique_ptr<RingBuffer<ProcessSample>>>> m_processRings;
    std::vector<ChildProcessStats> m_childStats;
    // accumulators
    qint64 m_resourceWallMs = 0;
    qint64 m_childWallMs = 0;
    qint64 m_flushWallMs = 0;
};

// Starts `action`, shuts the monitor down waiting at most 2 s (failures and timeout ignored), then
// waits for the action; a failure of the action itself is passed on to the caller.
QCoro::Task<void> runWithPerfFlush(AsyncWork action);
// The same with the shutdown step given, so a test can hand it one that never ends.
QCoro::Task<void> runWithPerfFlushUsing(AsyncWork action, AsyncWork shutdown);
