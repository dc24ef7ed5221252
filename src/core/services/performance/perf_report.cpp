/*
 * Turns the performance monitor's figures into output: a full JSON report, a shorter JSON summary,
 * a plain text report and a small map for Sentry. Snapshots hold raw numbers, and rounding or
 * padding happens only while a format is written. For the file export the JSON tree is built on
 * the calling thread, then a pool thread serialises it and writes it to disk. The Sentry summary
 * skips the snapshot and reads the monitor's members directly without a lock, so other threads get
 * a mutex-guarded copy, which has to be refreshed before they can see any data.
 */
#include "core/services/performance/perf_report.h"

#include "core/services/performance/perf_monitor.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/exception_text.h"
#include "core/json/json_read.h"
#include "core/utils/off_thread.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unistd.h>

namespace {
// JSON strings are held as UTF-8 std::string, which is what toStdString produces from Qt's UTF-16
// text.
std::string str(const QString& text) { return text.toStdString(); }

// The false argument turns truncation off: a name longer than its column pushes the rest of the
// line to the right instead of being cut.
QString padR(const QString& text, int n) { return text.leftJustified(n, QLatin1Char(' '), false); }
QString padL(const QString& text, int n) { return text.rightJustified(n, QLatin1Char(' '), false); }
QString x1(double v) { return perfFixed(v, 1); }
QString x2(double v) { return perfFixed(v, 2); }

// Rounding happens here and not in the snapshot, so ratios and sorts done elsewhere still work on
// the exact values.
Json routeJson(const RouteSnapshot& r) {
    Json o = Json::object();
    o["route"] = str(r.route);
    o["frames"] = r.frames;
    o["jank"] = r.jank;
    o["severe"] = r.severe;
    o["freeze"] = r.freeze;
    o["worst_frame_ms"] = perfRound1(r.worstFrameMs);
    o["worst_work_ms"] = perfRound1(r.worstWorkMs);
    o["avg_build_ms"] = perfRound1(r.avgBuildMs);
    o["avg_raster_ms"] = perfRound1(r.avgRasterMs);
    o["stalls"] = r.stalls;
    o["worst_stall_ms"] = perfRound1(r.worstStallMs);
    o["time_on_route_ms"] = r.timeOnRouteMs;
    return o;
}

Json operationJson(const OperationSnapshot& op) {
    Json o = Json::object();
    o["name"] = str(op.name);
    o["count"] = op.count;
    o["failures"] = op.failures;
    o["avg_ms"] = perfRound1(op.avgMs);
    o["p50_ms"] = perfRound1(op.p50Ms);
    o["p95_ms"] = perfRound1(op.p95Ms);
    o["max_ms"] = perfRound1(op.maxMs);
    o["last_ms"] = perfRound1(op.lastMs);
    return o;
}

// cpu_ms needs only a CPU reading, while cpu_pct also needs a positive wall time and core count. A
// phase can therefore carry the first key without the second.
Json phaseJson(const PhaseSnapshot& p, int cores) {
    Json o = Json::object();
    o["phase"] = str(perfPhaseText(p.phase));
    o["wall_ms"] = p.wallMs;
    o["frames"] = p.frames;
    o["fps"] = perfRound1(p.fps());
    if (p.cpuMs) o["cpu_ms"] = perfRound1(*p.cpuMs);
    if (const auto pct = p.cpuPct(cores)) o["cpu_pct"] = perfRound1(*pct);
    return o;
}

// value_ms is passed on unrounded, and only for events that have a value.
Json eventJson(const PerfEvent& e) {
    Json o = Json::object();
    o["t_ms"] = e.tMs;
    o["kind"] = str(perfEventKindName(e.kind));
    o["route"] = str(e.route);
    o["message"] = str(e.message);
    if (e.valueMs) o["value_ms"] = *e.valueMs;
    return o;
}

Json resourceJson(const ResourceSample& r) {
    Json o = Json::object();
    o["t_ms"] = r.tMs;
    o["rss_mb"] = perfRound1(r.rssMb);
    o["phase"] = str(perfPhaseText(r.phase));
    if (r.cpuPct) o["cpu_pct"] = perfRound1(*r.cpuPct);
    return o;
}

// A missing key means "not measured", which readers must keep apart from a measured 0.0. Writing a
// default here would blur the two.
void putOptional(Json& o, const char* key, const std::optional<double>& v) {
    if (v) o[key] = perfRound1(*v);
}

// rss_max_mb is written even when no memory was ever read, in which case it is the field's initial
// 0; the current and average figures are left out instead.
Json processJson(const ProcessSnapshot& p) {
    Json o = Json::object();
    o["name"] = str(p.name);
    if (p.pid) o["pid"] = *p.pid;
    o["restarts"] = p.restarts;
    o["samples"] = p.samples;
    putOptional(o, "rss_mb", p.residentMbNow);
    o["rss_max_mb"] = perfRound1(p.residentMbMax);
    putOptional(o, "rss_avg_mb", p.residentMbAvg);
    putOptional(o, "cpu_pct", p.cpuPctNow);
    putOptional(o, "cpu_avg_pct", p.cpuAvg);
    putOptional(o, "cpu_live_pct", p.liveAvg);
    putOptional(o, "cpu_idle_pct", p.idleAvg);
    putOptional(o, "cpu_startup_pct", p.startupAvg);
    if (p.threads) o["threads"] = *p.threads;
    if (p.handles) o["handles"] = *p.handles;
    return o;
}

Json processSampleJson(const ProcessSample& s) {
    Json o = Json::object();
    o["t_ms"] = s.tMs;
    o["pid"] = s.pid;
    o["name"] = str(s.name);
    putOptional(o, "cpu_pct", s.cpuPct);
    putOptional(o, "rss_mb", s.residentMb);
    if (s.threads) o["threads"] = *s.threads;
    if (s.handles) o["handles"] = *s.handles;
    o["phase"] = str(perfPhaseText(s.phase));
    o["coach_live"] = s.coachLive;
    // Written only while the coach is not ready, so the absence of the key stands for false.
    if (!s.coachReady) o["coach_startup"] = true;
    return o;
}

// Unlike processJson, a missing pid or thread count becomes an explicit null here, so these two
// keys are present for each process. The CPU and current memory figures are still left out when
// unknown.
Json summaryProcess(const ProcessSnapshot& p, int cores) {
    Json o = Json::object();
    o["name"] = str(p.name);
    o["pid"] = p.pid ? Json(*p.pid) : Json(nullptr);
    putOptional(o, "rss_mb", p.residentMbNow);
    o["rss_max_mb"] = perfRound1(p.residentMbMax);
    // Writes one CPU figure on two scales: share of the whole machine and share of a single core.
    // With 8 cores, 5% of the machine is 40% of one core.
    const auto pair = [&](const char* key, const char* oneCore, const std::optional<double>& v) {
        if (!v) return;
        o[key] = perfRound1(*v);
        // Multiplies the unrounded value. 3.14% on 8 cores gives 25.1, whereas starting from the
        // rounded 3.1 would give 24.8.
        o[oneCore] = perfRound1(*v * cores);
    };
    pair("cpu_pct", "cpu_one_core_pct", p.cpuPctNow);
    pair("cpu_live_pct", "cpu_live_one_core_pct", p.liveAvg);
    pair("cpu_idle_pct", "cpu_idle_one_core_pct", p.idleAvg);
    pair("cpu_startup_pct", "cpu_startup_one_core_pct", p.startupAvg);
    o["threads"] = p.threads ? Json(*p.threads) : Json(nullptr);
    o["restarts"] = p.restarts;
    return o;
}

// Takes the list by value so that sorting leaves the snapshot's own order alone. The stable sort
// keeps operations with equal p95 in the order they came in, so repeated reports do not shuffle
// ties.
QList<OperationSnapshot> byP95(QList<OperationSnapshot> ops) {
    std::stable_sort(ops.begin(), ops.end(), [](const OperationSnapshot& a, const OperationSnapshot& b) { return a.p95Ms > b.p95Ms; });
    return ops;
}

// A default-constructed Json is null, so a list without entries has to start as an explicit array
// to be written as [].
Json jsonArray() { return Json::array(); }

// Recurses through arrays itself and through objects by way of perfJsonToVariantMap, which calls
// back here for each value. A JSON null becomes a valid variant holding nullptr; the invalid
// variant at the end is left for kinds not handled above, such as binary.
QVariant jsonToVariant(const Json& v) {
    if (v.is_null()) return QVariant::fromValue(nullptr);
    if (v.is_boolean()) return v.get<bool>();
    // Has to come before the is_number test, which is true for integers too and would turn counts
    // and pids into doubles.
    if (v.is_number_integer()) return QVariant::fromValue<qint64>(v.get<qint64>());
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_array()) {
        QVariantList list;
        for (const Json& e : v) list << jsonToVariant(e);
        return list;
    }
    if (v.is_object()) return perfJsonToVariantMap(v);
    return {};
}

// Runs `work` on a pool thread and hands back its result; an exception becomes the error text.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, QString>> runOnWorker(std::function<T()> work) {
    // QPromise can be moved but not copied, so it sits behind a shared pointer: the lambda stays
    // copyable and the promise lives until the worker has finished with it.
    auto promise = std::make_shared<QPromise<std::pair<std::optional<T>, QString>>>();
    QFuture<std::pair<std::optional<T>, QString>> future = promise->future();
    promise->start();
    off_thread::start(off_thread::workers(), [promise, work = std::move(work)] {
        std::pair<std::optional<T>, QString> out;
        // The catch makes sure the promise gets a result and is finished even when the work
        // throws; otherwise the coroutine waiting on the future would have no result to read.
        // Failure shows as an empty first member, with the text in the second.
        try {
            out.first = work();
        } catch (...) {
            out.second = exceptionText();
        }
        promise->addResult(out);
        promise->finish();
    });
    auto result = co_await future;
    co_return result;
}
} // namespace

// Rounds halves away from zero, so 12.25 becomes 12.3 and -12.25 becomes -12.3. NaN and infinity
// pass through, and the JSON writer then prints them as null.
double perfRound1(double value) { return std::round(value * 10.0) / 10.0; }
// Three decimals are for ratios between 0 and 1: 0.0126 stays readable as 0.013, where one decimal
// would leave 0.0.
double perfRound3(double value) { return std::round(value * 1000.0) / 1000.0; }

// NaN and infinity are spelled out by hand because QString::number would give "nan" and "inf".
// Other values use a fixed number of decimals with a point, whatever the user's locale.
QString perfFixed(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return QString::number(value, 'f', decimals);
}

QString perfIsoUtc(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// Shows at most two units and cuts the remainder off instead of rounding: 999 gives "999ms", 1999
// gives "1s", 61000 gives "1m01s" and 3661000 gives "1h01m". Hours are not folded into days.
QString formatPerfDuration(qint64 ms) {
    if (ms < 1000) return QString::number(ms) + QStringLiteral("ms");
    const qint64 s = ms / 1000;
    if (s < 60) return QString::number(s) + QStringLiteral("s");
    const qint64 m = ms / 60000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (m >= 60) return QString::number(ms / 3600000) + QStringLiteral("h") + two(m % 60) + QStringLiteral("m");
    return QString::number(m) + QStringLiteral("m") + two(s % 60) + QStringLiteral("s");
}

QString perfPlainLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\n') out += QStringLiteral("\\n");
        else if (u == u'\r') out += QStringLiteral("\\r");
        else if (u == u'\t') out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 || u == 0x85)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else out += ch;
    }
    return out;
}

// The name is only as fine as one second, so two times within the same second give the same file
// name.
QString perfReportFileName(const QDateTime& localTime) {
    return QStringLiteral("perf_report_") + localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".json");
}

// Anything that is not an object gives an empty map, so callers that must tell "no data" from
// "empty data" have to check before calling. perfSentryContextUsing does so.
QVariantMap perfJsonToVariantMap(const Json& object) {
    QVariantMap out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(QString::fromStdString(it.key()), jsonToVariant(it.value()));
    return out;
}

// Measures CPU time against what all cores together could have delivered: 8000 ms of CPU in 10000
// ms of wall time on 4 cores is 20%. Without a reading, wall time or cores there is no answer,
// which differs from 0%. The clamp keeps small mismatches between the two measurements from
// showing more than 100%.
std::optional<double> PhaseSnapshot::cpuPct(int cores) const {
    if (!cpuMs || wallMs <= 0 || cores <= 0) return std::nullopt;
    return std::clamp(*cpuMs / (double(cores) * double(wallMs)) * 100.0, 0.0, 100.0);
}

// Average over the whole time spent in the phase, idle stretches included: 120 frames in 4000 ms
// give 30. A phase without wall time reports 0 and avoids the division.
double PhaseSnapshot::fps() const { return wallMs <= 0 ? 0.0 : double(frames) / (double(wallMs) / 1000.0); }

// The three classes are simply added, which relies on a frame being counted in one of them only.
// With 6 jank, 3 severe and 1 freeze among 200 frames the ratio is 0.05.
double PerfSnapshot::overBudgetRatio() const {
    if (framesTotal <= 0) return 0.0;
    return double(framesJank + framesSevere + framesFreeze) / double(framesTotal);
}

// The full form, and the one exportJson writes: the lists go out complete and in snapshot order.
// The key names are the report's format, so renaming one changes what readers of saved reports
// find.
Json PerfSnapshot::toJson() const {
    Json o = Json::object();
    o["taken_at"] = str(perfIsoUtc(takenAt));
    o["uptime_ms"] = uptimeMs;
    o["phase"] = str(perfPhaseText(phase));
    o["hibernating"] = hibernating;
    o["route"] = str(route);
    o["cores"] = cores;
    Json f = Json::object();
    f["total"] = framesTotal;
    f["jank"] = framesJank;
    f["severe"] = framesSevere;
    f["freeze"] = framesFreeze;
    f["over_budget_ratio"] = perfRound3(overBudgetRatio());
    f["unfocused"] = framesUnfocused;
    f["hidden"] = framesHidden;
    f["hibernating"] = framesHibernating;
    f["recent_fps"] = perfRound1(recentFps);
    f["recent_p50_ms"] = perfRound1(recentP50Ms);
    f["recent_p95_ms"] = perfRound1(recentP95Ms);
    f["recent_build_p95_ms"] = perfRound1(recentBuildP95Ms);
    f["recent_raster_p95_ms"] = perfRound1(recentRasterP95Ms);
    f["recent_work_p95_ms"] = perfRound1(recentWorkP95Ms);
    o["frames"] = f;
    // Braces holding only pairs that start with a string are read by the JSON library as an
    // object, not as an array of arrays. The marks below rely on the same rule.
    o["stalls"] = Json{{"count", stallCount}, {"worst_ms", perfRound1(worstStallMs)}};
    o["memory"] = Json{{"rss_mb", perfRound1(rssMb)}, {"rss_max_mb", perfRound1(rssMaxMb)}};
    if (cpuPct) o["cpu_pct"] = perfRound1(*cpuPct);
    Json list = jsonArray();
    for (const auto& p : phases) list.push_back(phaseJson(p, cores));
    o["phases"] = std::move(list);
    // Moving the list out leaves it null, so it is set to a new array before each reuse. Without
    // that, a section with no entries would be written as null and not as [].
    list = jsonArray();
    for (const auto& r : routes) list.push_back(routeJson(r));
    o["routes"] = std::move(list);
    list = jsonArray();
    for (const auto& op : operations) list.push_back(operationJson(op));
    o["operations"] = std::move(list);
    list = jsonArray();
    for (const auto& m : marks) list.push_back(Json{{"name", str(m.name)}, {"t_ms", m.tMs}});
    o["marks"] = std::move(list);
    list = jsonArray();
    for (const auto& a : alerts) list.push_back(str(a));
    o["alerts"] = std::move(list);
    list = jsonArray();
    for (const auto& e : events) list.push_back(eventJson(e));
    o["events"] = std::move(list);
    list = jsonArray();
    for (const auto& r : resourceSamples) list.push_back(resourceJson(r));
    o["resource_samples"] = std::move(list);
    o["coach_live"] = coachLive;
    list = jsonArray();
    for (const auto& p : processes) list.push_back(processJson(p));
    o["processes"] = std::move(list);
    list = jsonArray();
    for (const auto& s : processSamples) list.push_back(processSampleJson(s));
    o["process_samples"] = std::move(list);
    return o;
}

// The short form: no events or samples, at most three routes and three operations, and the
// over-budget classes merged into one number.
Json PerfSnapshot::toSummary() const {
    Json o = Json::object();
    o["uptime_ms"] = uptimeMs;
    o["phase"] = str(perfPhaseText(phase));
    o["route"] = str(route);
    o["frames"] = framesTotal;
    o["over_budget"] = framesJank + framesSevere + framesFreeze;
    o["freeze"] = framesFreeze;
    o["unfocused_frames"] = framesUnfocused;
    o["hidden_frames"] = framesHidden;
    o["stalls"] = stallCount;
    o["worst_stall_ms"] = perfRound1(worstStallMs);
    o["rss_mb"] = perfRound1(rssMb);
    o["rss_max_mb"] = perfRound1(rssMaxMb);
    if (cpuPct) o["cpu_pct"] = perfRound1(*cpuPct);
    // Keyed by phase name; a phase whose CPU share cannot be worked out is left out, so the object
    // may be empty.
    Json phaseCpu = Json::object();
    for (const auto& p : phases)
        if (const auto pct = p.cpuPct(cores)) phaseCpu[str(perfPhaseText(p.phase))] = perfRound1(*pct);
    o["phase_cpu_pct"] = std::move(phaseCpu);
    Json worst = jsonArray();
    // Takes the first three routes as they stand, so "worst" depends on the snapshot's list
    // already being ordered worst first.
    for (int i = 0; i < routes.size() && i < 3; ++i) {
        const RouteSnapshot& r = routes.at(i);
        Json e = Json::object();
        e["route"] = str(r.route);
        e["over_budget"] = r.jank + r.severe + r.freeze;
        e["worst_ms"] = perfRound1(r.worstFrameMs);
        e["worst_work_ms"] = perfRound1(r.worstWorkMs);
        e["stalls"] = r.stalls;
        worst.push_back(std::move(e));
    }
    o["worst_routes"] = std::move(worst);
    Json slowest = jsonArray();
    // Operations are sorted here, unlike the routes above, so their order in the snapshot does not
    // matter.
    const QList<OperationSnapshot> ops = byP95(operations);
    for (int i = 0; i < ops.size() && i < 3; ++i) {
        Json e = Json::object();
        e["name"] = str(ops.at(i).name);
        e["p95_ms"] = perfRound1(ops.at(i).p95Ms);
        e["n"] = ops.at(i).count;
        slowest.push_back(std::move(e));
    }
    o["slowest_ops"] = std::move(slowest);
    Json al = jsonArray();
    for (const auto& a : alerts) al.push_back(str(a));
    o["alerts"] = std::move(al);
    o["coach_live"] = coachLive;
    o["cores"] = cores;
    Json procs = jsonArray();
    for (const auto& p : processes) procs.push_back(summaryProcess(p, cores));
    o["procs"] = std::move(procs);
    return o;
}

// Builds the readable report section by section. Text that comes from outside, such as route,
// process and operation names, goes through perfPlainLine first, since a line break inside a name
// would tear the table apart.
QString PerfSnapshot::toReportText() const {
    QString t;
    const auto line = [&t](const QString& l) {
        t += l;
        t += QLatin1Char('\n');
    };
    line(QStringLiteral("VEXARIN PERFORMANCE REPORT"));
    line(QStringLiteral("taken: ") + perfIsoUtc(takenAt) + QStringLiteral("  uptime: ") + formatPerfDuration(uptimeMs) +
         QStringLiteral("  phase: ") + perfPhaseText(phase) + (hibernating ? QStringLiteral(" (hibernating)") : QString()) +
         QStringLiteral("  route: ") + perfPlainLine(route));
    line({});
    line(QStringLiteral("FRAMES"));
    const int over = framesJank + framesSevere + framesFreeze;
    // Only numbers are filled in through arg. Names are joined with + elsewhere, because a name
    // containing something like %1 would be taken for a placeholder by a later arg call.
    line(QStringLiteral("  total %1  over-budget %2 (%3%)  severe %4  freeze %5")
             .arg(framesTotal)
             .arg(over)
             .arg(x1(overBudgetRatio() * 100))
             .arg(framesSevere)
             .arg(framesFreeze));
    line(QStringLiteral("  recent: ") + x1(recentFps) + QStringLiteral(" fps  p50 ") + x1(recentP50Ms) + QStringLiteral(" ms  p95 ") +
         x1(recentP95Ms) + QStringLiteral(" ms  (build p95 ") + x1(recentBuildP95Ms) + QStringLiteral(" ms, raster p95 ") +
         x1(recentRasterP95Ms) + QStringLiteral(" ms)"));
    line(QStringLiteral("  rendered while unfocused: %1  while hidden: %2  while hibernating: %3  (budget: 0)")
             .arg(framesUnfocused)
             .arg(framesHidden)
             .arg(framesHibernating));
    line({});
    line(QStringLiteral("MAIN ISOLATE"));
    line(QStringLiteral("  stalls ") + QString::number(stallCount) + QStringLiteral("  worst ") + x1(worstStallMs) + QStringLiteral(" ms"));
    line({});
    line(QStringLiteral("RESOURCES"));
    line(QStringLiteral("  rss ") + perfFixed(rssMb, 0) + QStringLiteral(" MB  max ") + perfFixed(rssMaxMb, 0) + QStringLiteral(" MB") +
         (cpuPct ? QStringLiteral("  cpu ") + x1(*cpuPct) + QStringLiteral("% of ") + QString::number(cores) + QStringLiteral(" cores")
                 : QString()));
    for (const auto& p : phases) {
        QString l = QStringLiteral("  ") + padR(perfPhaseText(p.phase), 10) + QLatin1Char(' ') + padL(formatPerfDuration(p.wallMs), 9) +
                    QStringLiteral("  ") + padL(x1(p.fps()), 6) + QStringLiteral(" fps");
        // Two decimals here against one in the JSON, so a nearly idle phase shows 0.04% and not
        // 0.0%.
        if (const auto pct = p.cpuPct(cores)) l += QStringLiteral("  ") + padL(x2(*pct), 6) + QStringLiteral("% cpu");
        line(l);
    }
    line({});
    line(QStringLiteral("SUBPROCESSES (children of this app)") + (coachLive ? QStringLiteral("  [coach: live match]") : QString()));
    if (processes.isEmpty()) line(QStringLiteral("  (none observed)"));
    // A dash marks a figure that was not measured, so it cannot be mistaken for a real 0.0%.
    const auto c = [](const std::optional<double>& v) { return v ? x1(*v) + QStringLiteral("%") : QStringLiteral("-"); };
    for (const auto& p : processes) {
        QString l = QStringLiteral("  ") + padR(perfPlainLine(p.name), 28) + QStringLiteral(" pid ") +
                    padL(p.pid ? QString::number(*p.pid) : QStringLiteral("-"), 6) + QStringLiteral("  cpu ") + c(p.cpuPctNow) +
                    QStringLiteral(" now / ") + c(p.liveAvg) + QStringLiteral(" live / ") + c(p.idleAvg) + QStringLiteral(" idle");
        if (p.startupAvg) l += QStringLiteral(" / ") + x1(*p.startupAvg) + QStringLiteral("% startup");
        l += QStringLiteral("  rss ") + (p.residentMbNow ? x1(*p.residentMbNow) + QStringLiteral(" MB") : QStringLiteral("-")) +
             QStringLiteral(" / max ") + x1(p.residentMbMax) + QStringLiteral(" MB") + QStringLiteral("  threads ") +
             (p.threads ? QString::number(*p.threads) : QStringLiteral("-")) + QStringLiteral("  restarts ") + QString::number(p.restarts);
        line(l);
    }
    line({});
    line(QStringLiteral("WHERE (routes, worst first)"));
    if (routes.isEmpty()) line(QStringLiteral("  (no frames recorded)"));
    for (const auto& r : routes) {
        // A route can be listed with time or stalls but zero frames, and the check keeps that from
        // dividing by zero. With 2 jank, 1 severe and 1 freeze among 50 frames the result is 8%.
        const double overPct = r.frames > 0 ? double(r.jank + r.severe + r.freeze) / double(r.frames) * 100.0 : 0.0;
        QString l = QStringLiteral("  ") + padR(perfPlainLine(r.route), 38) + QLatin1Char(' ') + padL(formatPerfDuration(r.timeOnRouteMs), 8) +
                    QStringLiteral("  frames ") + padL(QString::number(r.frames), 6) + QStringLiteral("  over ") +
                    padL(x1(overPct) + QStringLiteral("%"), 6) + QStringLiteral("  worst work ") + padL(x1(r.worstWorkMs) + QStringLiteral(" ms"), 10) +
                    QStringLiteral("  span ") + x1(r.worstFrameMs) + QStringLiteral(" ms") + QStringLiteral("  stalls ") + QString::number(r.stalls);
        if (r.stalls >= 1) l += QStringLiteral(" (worst ") + x1(r.worstStallMs) + QStringLiteral(" ms)");
        line(l);
    }
    line({});
    line(QStringLiteral("OPERATIONS (p95, slowest first)"));
    if (operations.isEmpty()) line(QStringLiteral("  (none recorded)"));
    for (const auto& op : byP95(operations)) {
        QString l = QStringLiteral("  ") + padR(perfPlainLine(op.name), 44) + QStringLiteral(" n=") + padL(QString::number(op.count), 4);
        if (op.failures >= 1) l += QStringLiteral(" fail=") + QString::number(op.failures);
        l += QStringLiteral("  p50 ") + padL(x1(op.p50Ms) + QStringLiteral(" ms"), 10) + QStringLiteral("  p95 ") +
             padL(x1(op.p95Ms) + QStringLiteral(" ms"), 10) + QStringLiteral("  max ") + padL(x1(op.maxMs) + QStringLiteral(" ms"), 10);
        line(l);
    }
    line({});
    // Startup marks and alerts vanish with their headings when empty, whereas the sections for
    // processes, routes, operations and events print a placeholder line.
    if (!marks.isEmpty()) {
        line(QStringLiteral("STARTUP (ms since main())"));
        for (const auto& m : marks) line(QStringLiteral("  ") + padR(perfPlainLine(m.name), 24) + QLatin1Char(' ') + padL(QString::number(m.tMs), 7));
        line({});
    }
    if (!alerts.isEmpty()) {
        QStringList names;
        for (const auto& a : alerts) names << perfPlainLine(a);
        line(QStringLiteral("ALERTS RAISED THIS SESSION: ") + names.join(QStringLiteral(", ")));
        line({});
    }
    line(QStringLiteral("RECENT EVENTS (newest first)"));
    if (events.isEmpty()) line(QStringLiteral("  (none)"));
    int shown = 0;
    // Events are stored oldest first, so walking backwards gives the newest first, and the text
    // stops after 40. The JSON form keeps them all in stored order.
    for (auto it = events.crbegin(); it != events.crend() && shown < 40; ++it, ++shown) {
        line(QStringLiteral("  ") + padL(formatPerfDuration(it->tMs), 9) + QStringLiteral("  ") + padR(perfEventKindName(it->kind), 9) +
             QLatin1Char(' ') + padR(perfPlainLine(it->route), 30) + QLatin1Char(' ') + perfPlainLine(it->message));
    }
    return t;
}

// Returns the path of the written file, or nothing if any step fails; failures are logged and do
// not reach the caller as exceptions. Everything that reads the monitor happens before the
// co_await, and the worker gets only the finished tree and the path.
QCoro::Task<std::optional<QString>> PerfMonitor::exportJson() {
    QString path;
    std::shared_ptr<Json> map;
    try {
        const QString dir = AppPaths::appSupportDir();
        // The directory is created only when missing; the permissions of an existing one are left
        // as they are.
        if (!QDir(dir).exists() && !AppPaths::ensurePrivateDir(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
        path = QDir(dir).filePath(perfReportFileName(Clock::instance().nowUtc().toLocalTime()));
        // Taken on the calling thread, before the worker starts, so the worker never touches
        // members that may change meanwhile. The shared pointer spares copying the whole tree
        // along with the closure.
        map = std::make_shared<Json>(snapshot(true).toJson());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("exportJson failed: ") + exceptionText();
        co_return std::nullopt;
    }
    std::function<bool()> work = [map, path]() -> bool {
        // Serialising can be slow for a long session, which is why it runs in the worker. With the
        // replace handler, invalid UTF-8 in a name becomes the replacement character; the default
        // handler would throw and lose the whole report.
        const std::string text = map->dump(2, ' ', false, Json::error_handler_t::replace);
        QFile file(path);
        // The permissions apply when the file is created, so a new report can be read and written
        // by its owner only. Truncate clears what an earlier file of the same name held.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error(("cannot open " + path + ": " + file.errorString()).toStdString());
        const qint64 size = qint64(text.size());
        // A short write counts as a failure just like an error. The flush must come before the
        // fsync below, because fsync covers only data the kernel already has, not what still sits
        // in QFile's buffer.
        if (file.write(text.data(), size) != size || !file.flush())
            throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
        ::fsync(file.handle());
        return true;
    };
    auto result = co_await runOnWorker<bool>(std::move(work));
    // Tests whether a result exists, not its value: the work returns true or throws, so an empty
    // optional is the failure case.
    if (!result.first) {
        qDebug().noquote() << QStringLiteral("exportJson failed: ") + result.second;
        co_return std::nullopt;
    }
    co_return path;
}

// Reads the live members without locking, so it belongs on the thread that updates them; other
// threads use sentrySummaryCopy. It works from the members directly and does not build a full
// snapshot.
Json PerfMonitor::sentrySummary() const {
    try {
        Json o = Json::object();
        o["route"] = str(m_route);
        o["phase"] = str(perfPhaseText(m_phase));
        o["hibernating"] = m_hibernating;
        o["uptime_ms"] = uptimeMs();
        // The figures of the snapshot: frames of the last two seconds, span p95 of the ring.
        double fps = 0;
        QList<double> spans;
        spans.reserve(m_frameRing.length());
        for (const FrameSample& f : m_frameRing) spans << f.spanMs;
        if (!m_frameRing.isEmpty()) {
            const FrameSample& newest = m_frameRing.last();
            const qint64 now = uptimeMs();
            // If the newest frame is more than 2000 ms old nothing is being drawn, and the rate
            // stays 0 instead of repeating the last busy stretch.
            if (now - newest.tMs < 2001) {
                int count = 0;
                // When the newest frame has a vsync time, the two-second window runs back from
                // that time in microseconds; otherwise it runs back from now on the millisecond
                // clock. The divisor is fixed, so 90 frames in the window give 45 fps.
                for (const FrameSample& f : m_frameRing)
                    count += newest.vsyncUs != 0 ? (f.vsyncUs >= newest.vsyncUs - 2000000 ? 1 : 0) : (f.tMs >= now - 2000 ? 1 : 0);
                fps = double(count) / 2.0;
            }
        }
        // Sorts the local copy for the percentile; the ring keeps its own order.
        std::sort(spans.begin(), spans.end());
        o["recent_fps"] = perfRound1(fps);
        o["recent_frame_p95_ms"] = perfRound1(percentile(spans, 95));
        o["over_budget_frames"] = m_framesJank + m_framesSevere + m_framesFreeze;
        o["unfocused_frames"] = m_framesUnfocused;
        o["stalls"] = m_stallCount;
        o["worst_stall_ms"] = perfRound1(m_worstStallMs);
        o["rss_mb"] = perfRound1(m_rssMb);
        o["rss_max_mb"] = perfRound1(m_rssMaxMb);
        if (m_appCpuPct) o["cpu_pct"] = perfRound1(*m_appCpuPct);
        Json al = Json::array();
        for (const auto& a : m_alerts) al.push_back(str(a));
        o["alerts"] = std::move(al);
        for (const auto& stats : m_childStats) {
            // Only the first child with a coach name is reported, as the loop stops after it. With
            // no such child the "coach" key is absent.
            if (!ProcessSnapshot::isCoachName(stats.name())) continue;
            const ProcessSnapshot p = stats.toSnapshot();
            Json coach = Json::object();
            coach["name"] = str(p.name);
            putOptional(coach, "rss_mb", p.residentMbNow);
            putOptional(coach, "cpu_pct", p.cpuPctNow);
            coach["restarts"] = p.restarts;
            o["coach"] = std::move(coach);
            break;
        }
        return o;
    } catch (...) {
        // If building the summary throws, the caller still gets an object with route and phase, so
        // the context is reduced but not lost.
        return Json{{"route", str(m_route)}, {"phase", str(perfPhaseText(m_phase))}};
    }
}

// Callable from any thread: the lock covers the read of the pointer and the copying, and the
// caller owns the returned value. Before the first refresh the result is a null Json, which
// perfSentryContextUsing treats as "no summary yet".
Json PerfMonitor::sentrySummaryCopy() const {
    std::lock_guard<std::mutex> lock(m_sentryCopyMutex);
    return m_sentryCopy ? *m_sentryCopy : Json();
}

// The summary is built before the lock is taken, so a reader waits only for the pointer swap and
// not for the calculation. Since it calls sentrySummary, it has to run where the members may be
// read.
void PerfMonitor::refreshSentryCopy() {
    auto copy = std::make_shared<const Json>(sentrySummary());
    std::lock_guard<std::mutex> lock(m_sentryCopyMutex);
    m_sentryCopy = std::move(copy);
}

// An empty function, a summary that throws and a result that is not an object all end in the same
// marker map, so the code collecting the context needs no error handling of its own.
QVariantMap perfSentryContextUsing(const std::function<Json()>& summary) {
    try {
        if (!summary) throw std::runtime_error("no monitor");
        const Json map = summary();
        if (!map.is_object()) throw std::runtime_error("no summary yet");
        return perfJsonToVariantMap(map);
    } catch (...) {
        return QVariantMap{{QStringLiteral("error"), QStringLiteral("unavailable")}};
    }
}

QVariantMap perfSentryContext() {
    return perfSentryContextUsing([]() -> Json {
        PerfMonitor& monitor = PerfMonitor::instance();
        const QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no UI thread to compare with, so the locked copy
        // is used. The live summary is read only when the caller is known to be on the
        // application's thread.
        const bool uiThread = app && QThread::currentThread() == app->thread();
        return uiThread ? monitor.sentrySummary() : monitor.sentrySummaryCopy();
    });
}
