/*
 * Sorts frames into classes by duration and keeps running totals per operation and per route.
 * Counts, sums and maxima cover everything added, while operation percentiles cover just the
 * latest 64 durations. The snapshot functions copy these figures into plain values and derive the
 * averages, giving 0 where nothing was counted.
 */
#include "core/services/performance/perf_stats.h"

#include <algorithm>
#include <cmath>

// With a NaN raster the result is NaN too, which fails every comparison in classifyFrame and
// leaves the span alone to decide.
double FrameSample::workMs() const {
    if (std::isnan(buildMs) || std::isnan(rasterMs)) return rasterMs;
    return std::max(buildMs, rasterMs);
}

// Tested from worst to mildest, so the first match wins: 20 ms of work is jank, but with a 500 ms
// span it is a freeze. Exactly 16.7 is still smooth, exactly 33.4 already severe.
FrameClass classifyFrame(double workMs, double spanMs) {
    if (workMs >= 100.0 || spanMs >= 500.0) return FrameClass::freeze;
    if (workMs >= 33.4) return FrameClass::severe;
    if (workMs > 16.7) return FrameClass::jank;
    return FrameClass::smooth;
}

double percentile(const QList<double>& sorted, double p) {
    if (sorted.isEmpty()) return 0;
    if (sorted.size() == 1) return sorted.first();
    const double clamped = std::clamp(p, 0.0, 100.0);
    // std::round rounds halves away from zero.
    const auto index = static_cast<qsizetype>(std::round(clamped / 100.0 * static_cast<double>(sorted.size() - 1)));
    return sorted.at(std::clamp<qsizetype>(index, 0, sorted.size() - 1));
}

OperationStats::OperationStats(QString name) : m_name(std::move(name)) {}

void OperationStats::add(double ms, bool failed) {
    ++m_count;
    if (failed) ++m_failures;
    m_totalMs += ms;
    m_lastMs = ms;
    if (ms > m_maxMs) m_maxMs = ms;
    // The 65th duration lands in slot 0 again and replaces the oldest.
    m_durations[static_cast<std::size_t>(m_cursor % kCapacity)] = ms;
    ++m_cursor;
    m_sorted.reset();
}

const QList<double>& OperationStats::sorted() const {
    if (!m_sorted) {
        // Slots fill from 0 upward, so the first `held` are the used ones both before and after
        // wrapping. Their order does not matter, as they are sorted next.
        const int held = std::min(m_count, kCapacity);
        QList<double> values(m_durations.begin(), m_durations.begin() + held);
        std::sort(values.begin(), values.end());
        m_sorted = std::move(values);
    }
    return *m_sorted;
}

OperationSnapshot OperationSnapshot::from(const OperationStats& stats) {
    OperationSnapshot s;
    s.name = stats.name();
    s.count = stats.count();
    s.failures = stats.failures();
    s.maxMs = stats.maxMs();
    s.lastMs = stats.lastMs();
    s.avgMs = stats.count() == 0 ? 0.0 : stats.totalMs() / stats.count();
    s.p50Ms = stats.p50();
    s.p95Ms = stats.p95();
    return s;
}

void RouteStats::addFrame(const FrameSample& sample) {
    ++frames;
    buildSumMs += sample.buildMs;
    rasterSumMs += sample.rasterMs;
    const double work = sample.workMs();
    if (sample.spanMs > worstFrameMs) worstFrameMs = sample.spanMs;
    if (work > worstWorkMs) worstWorkMs = work;
    switch (classifyFrame(work, sample.spanMs)) {
    case FrameClass::jank: ++jank; break;
    case FrameClass::severe: ++severe; break;
    case FrameClass::freeze: ++freeze; break;
    case FrameClass::smooth: break;
    }
}

void RouteStats::addStall(double ms) {
    ++stalls;
    if (ms > worstStallMs) worstStallMs = ms;
}

// Weights are 1 for jank, 2 for severe, 4 for a freeze or stall: three janks and one severe score
// 5 and sort before a single freeze at 4. Equal scores fall back to the longest work.
int RouteStats::compareBySeverity(const RouteStats& a, const RouteStats& b) {
    const auto score = [](const RouteStats& r) { return r.jank + 2 * r.severe + 4 * r.freeze + 4 * r.stalls; };
    const int sa = score(a);
    const int sb = score(b);
    if (sa != sb) return sa > sb ? -1 : 1;
    if (a.worstWorkMs != b.worstWorkMs) return a.worstWorkMs > b.worstWorkMs ? -1 : 1;
    return 0;
}

RouteSnapshot RouteSnapshot::from(const RouteStats& stats) {
    RouteSnapshot s;
    s.route = stats.route;
    s.frames = stats.frames;
    s.jank = stats.jank;
    s.severe = stats.severe;
    s.freeze = stats.freeze;
    s.worstFrameMs = stats.worstFrameMs;
    s.worstWorkMs = stats.worstWorkMs;
    s.avgBuildMs = stats.frames == 0 ? 0.0 : stats.buildSumMs / stats.frames;
    s.avgRasterMs = stats.frames == 0 ? 0.0 : stats.rasterSumMs / stats.frames;
    s.stalls = stats.stalls;
    s.worstStallMs = stats.worstStallMs;
    s.timeOnRouteMs = stats.timeOnRouteMs;
    return s;
}
