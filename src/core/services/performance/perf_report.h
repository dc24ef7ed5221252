#pragma once
// The forms in which the performance monitor's data leaves it: the snapshot JSON of the export,
// the compact summary of the "[perf] " line and the session log, the plain-text report the monitor
// screen copies, and the small map every crash report carries. The member functions of PerfSnapshot,
// PhaseSnapshot and PerfMonitor that build them live in perf_report.cpp.
#include "core/json/json_fwd.h"

#include <QString>
#include <QVariantMap>
#include <functional>

struct PerfSnapshot;

// round(x * 10) / 10 and round(x * 1000) / 1000, halves away from zero.
double perfRound1(double value);
double perfRound3(double value);
// A real with the given digits after the point; "NaN" for a value that is not a number.
QString perfFixed(double value, int decimals);
// UTC ISO 8601 with milliseconds and "Z".
QString perfIsoUtc(const class QDateTime& time);
// "999ms", "59s", "1m00s", "2h05m".
QString formatPerfDuration(qint64 ms);
// Control characters shown as escapes, so an outside name never breaks a report line.
QString perfPlainLine(const QString& text);
// "perf_report_" + yyyyMMdd + "_" + HHmmss + ".json" of a local time.
QString perfReportFileName(const class QDateTime& localTime);

// The "perf" map of every crash report and transaction: the process-wide monitor's crash-report
// summary; {"error": "unavailable"} when building it throws. Off the UI thread it reads the copy the
// monitor refreshes on every tick, never the live monitor.
QVariantMap perfSentryContext();
// The same over a given summary source (the process-wide monitor's in perfSentryContext).
QVariantMap perfSentryContextUsing(const std::function<Json()>& summary);
// A JSON value as the variant map the crash-report hook takes.
QVariantMap perfJsonToVariantMap(const Json& object);
