#pragma once
// Bounded statistics of the performance monitor: frame classes, per-operation durations with their
// percentile rule, per-route frame and stall counters, and the read-only copies a snapshot carries.
#include "core/network/route_normalizer.h"
#include "core/services/performance/perf_phase.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

struct FrameSample {
    qint64 tMs = 0;
    qint64 vsyncUs = 0;
    double buildMs = 0;
    double rasterMs = 0;
    double spanMs = 0;

    // The frame's work: the longer of its two phases; a phase that is not a number leaves raster.
    double workMs() const;
};

enum class FrameClass { smooth, jank, severe, freeze };

FrameClass classifyFrame(double workMs, double spanMs);

// Value at round-half-away-from-zero of (p / 100) * (n - 1) in an ascending list; 0 for an empty one.
double percentile(const QList<double>& sorted, double p);

class OperationStats {
public:
    static constexpr int kCapacity = 64;

    explicit OperationStats(QString name = {});
    void add(double ms, bool failed = false);

    const QString& name() const { return m_name; }
    int count() const { return m_count; }
    int failures() const { return m_failures; }
    double totalMs() const { return m_totalMs; }
    double maxMs() const { return m_maxMs; }
    double lastMs() const { return m_lastMs; }
    double p50() const { return percentile(sorted(), 50); }
    double p95() const { return percentile(sorted(), 95); }

private:
    // Sorting waits until a percentile is asked for after a change, and sorts at most 64 values.
    const QList<double>& sorted() const;

    QString m_name;
    std::array<double, kCapacity> m_durations{};
    qint64 m_cursor = 0;
    int m_count = 0;
    int m_failures = 0;
    double m_totalMs = 0;
    double m_maxMs = 0;
    double m_lastMs = 0;
    mutable std::optional<QList<double>> m_sorted;
};

struct OperationSnapshot {
    QString name;
    int count = 0;
    int failures = 0;
    double avgMs = 0;
    double p50Ms = 0;
    double p95Ms = 0;
    double maxMs = 0;
    double lastMs = 0;

    static OperationSnapshot from(const OperationStats& stats);
};

struct RouteStats {
    QString route;
    int frames = 0;
    int jank = 0;
    int severe = 0;
    int freeze = 0;
    double worstWorkMs = 0;
    double worstFrameMs = 0;
    double buildSumMs = 0;
    double rasterSumMs = 0;
    int stalls = 0;
    double worstStallMs = 0;
    qint64 timeOnRouteMs = 0;

    explicit RouteStats(QString key = {}) : route(std::move(key)) {}
    void addFrame(const FrameSample& sample);
    void addStall(double ms);
    // Negative when a sorts before b: the more troubled route first.
    static int compareBySeverity(const RouteStats& a, const RouteStats& b);
};

struct RouteSnapshot {
    QString route;
    int frames = 0;
    int jank = 0;
    int severe = 0;
    int freeze = 0;
    double worstFrameMs = 0;
    double avgBuildMs = 0;
    double avgRasterMs = 0;
    int stalls = 0;
    double worstStallMs = 0;
    qint64 timeOnRouteMs = 0;
    double worstWorkMs = 0;

    static RouteSnapshot from(const RouteStats& stats);
};

struct PhaseSnapshot {
    PerfPhase phase = PerfPhase::focused;
    qint64 wallMs = 0;
    int frames = 0;
    std::optional<double> cpuMs;

    // CPU ms / (cores * wall ms) * 100 clamped to 0..100; none without CPU ms, wall ms or cores.
    std::optional<double> cpuPct(int cores) const;
    // frames / (wall ms / 1000); 0 without wall time.
    double fps() const;
};
