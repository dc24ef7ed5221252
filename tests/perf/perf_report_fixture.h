/*
 * Builds one PerfSnapshot entirely from literals, reading no clock and measuring no process, so
 * each call yields the same values in an independent copy that a test may alter. Nested records
 * are filled as locals first and then copied into the snapshot's lists, so a change to a local
 * after its list is assigned would not reach the result.
 */
#pragma once
// A small scripted monitor state that reaches every branch of the report formats: a process with
// and without pid, memory and threads, a coach sample before readiness, an event with a value,
// phases with and without CPU, a failed operation, a stalled route.
#include "core/services/performance/perf_monitor.h"

#include <QDateTime>

inline PerfSnapshot scriptedPerfSnapshot() {
    PerfSnapshot s;
    // Fixed and in UTC, so the machine's clock and time zone cannot change it; month, day, hour,
    // minute and second are all single digits, which shows up any missing zero padding.
    s.takenAt = QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 250), Qt::UTC);
    // 2 h 5 min exactly: 7,200,000 + 300,000 ms.
    s.uptimeMs = 7500000;
    s.phase = PerfPhase::unfocusedVisible;
    s.hibernating = true;
    s.route = QStringLiteral("/session");
    s.cores = 4;
    s.framesTotal = 3;
    s.framesJank = 1;
    // Unfocused and hidden add up to the total, 2 + 1 = 3, so the hibernating frame below overlaps
    // them and is not a further share.
    s.framesUnfocused = 2;
    s.framesHidden = 1;
    s.framesHibernating = 1;
    s.recentFps = 12;
    s.recentP50Ms = 8.25;
    s.recentP95Ms = 17.05;
    s.recentBuildP95Ms = 9.95;
    s.recentRasterP95Ms = 7.0;
    s.recentWorkP95Ms = 17.04;
    s.stallCount = 1;
    s.worstStallMs = 312.35;
    s.rssMb = 12;
    s.rssMaxMb = 240.55;
    s.cpuPct = 1.25;
    // The hidden entry has two zeros and no last value: dividing by either zero must be guarded
    // against, and an absent value is not the same as 0.0.
    s.phases = {PhaseSnapshot{PerfPhase::focused, 60000, 600, 1200.0}, PhaseSnapshot{PerfPhase::unfocusedVisible, 30000, 3, 30.0},
                PhaseSnapshot{PerfPhase::hidden, 0, 0, std::nullopt}};
    RouteSnapshot r;
    r.route = QStringLiteral("/session");
    r.frames = 3;
    r.jank = 1;
    r.worstFrameMs = 21.34;
    r.worstWorkMs = 18.0;
    r.avgBuildMs = 5.55;
    r.avgRasterMs = 4.0;
    // Repeats the snapshot's own stall count and worst stall, and the stall event at 65000 carries
    // 312.35 too; change them together.
    r.stalls = 1;
    r.worstStallMs = 312.35;
    r.timeOnRouteMs = 65000;
    s.routes = {r};
    OperationSnapshot op;
    op.name = QStringLiteral("http GET /v1/matches/:id");
    op.count = 3;
    op.failures = 1;
    // The figures fit three calls of 250, 350 and 600.04 ms, whose mean is about 400.
    op.avgMs = 400.0;
    op.p50Ms = 350.0;
    op.p95Ms = 600.04;
    op.maxMs = 600.04;
    op.lastMs = 250.0;
    OperationSnapshot fast;
    fast.name = QStringLiteral("storage.flush");
    fast.count = 12;
    fast.avgMs = 1.5;
    fast.p50Ms = 1.25;
    fast.p95Ms = 3.0;
    fast.maxMs = 4.0;
    fast.lastMs = 1.0;
    s.operations = {fast, op};
    s.marks = {PerfMark{QStringLiteral("main_start"), 3}, PerfMark{QStringLiteral("first_frame"), 412}};
    s.events = {PerfEvent{1500, PerfEventKind::mark, QStringLiteral("/"), QStringLiteral("main_start"), std::nullopt},
                PerfEvent{64000, PerfEventKind::sleepGap, QStringLiteral("/session"), QStringLiteral("woke after 40s"), 40000.5},
                PerfEvent{65000, PerfEventKind::stall, QStringLiteral("/session"), QStringLiteral("main thread late"), 312.35}};
    s.resourceSamples = {ResourceSample{4500, 11.25, PerfPhase::focused, std::nullopt}, ResourceSample{9000, 12.0, PerfPhase::hidden, 0.75}};
    s.alerts = {QStringLiteral("main_isolate_stall")};
    ProcessSnapshot coach;
    coach.name = QStringLiteral("Vexarin Coach");
    coach.pid = 4100;
    coach.restarts = 1;
    coach.samples = 5;
    coach.residentMbNow = 800.04;
    coach.residentMbMax = 900.0;
    coach.residentMbAvg = 850.0;
    coach.cpuPctNow = 2.5;
    coach.cpuAvg = 2.0;
    coach.liveAvg = 6.25;
    coach.idleAvg = 0.06;
    coach.startupAvg = 12.5;
    coach.threads = 31;
    ProcessSnapshot helper;
    helper.name = QStringLiteral("xdg-open");
    helper.samples = 1;
    helper.residentMbMax = 0;
    s.processes = {coach, helper};
    ProcessSample early;
    early.tMs = 4500;
    early.pid = 4100;
    early.name = QStringLiteral("Vexarin Coach");
    early.cpuPct = 12.5;
    early.residentMb = 300.0;
    early.threads = 20;
    early.phase = PerfPhase::focused;
    early.coachReady = false;
    // Copied once early is complete, so pid, name, memory and phase carry over; only what differs
    // is set below.
    ProcessSample ready = early;
    ready.tMs = 9000;
    ready.coachReady = true;
    ready.coachLive = true;
    // Reset because the copy brought 12.5 and 20 along; without this the later sample would not be
    // one with missing readings.
    ready.cpuPct.reset();
    ready.threads.reset();
    s.processSamples = {early, ready};
    s.coachLive = true;
    return s;
}
