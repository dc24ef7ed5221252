/*
 * Runs a start-up step under a time budget, turning its failure into a log line and a report, and
 * judges from saved timestamps whether boot forensics should run and whether a clean-exit record
 * still counts.
 */
#include "core/services/startup_initialiser.h"

#include "core/services/app_error_log.h"
#include "core/services/error_reporting.h"
#include "core/utils/console_log.h"

#include <cmath>

QCoro::Task<void> runStartupInitialiser(const QString& label, AsyncWork initialiser, qint64 budgetMs) {
    const BudgetResult r = co_await awaitWithBudget(std::move(initialiser), budgetMs);
    if (r.ok()) co_return;
    const QString line = QStringLiteral("[main] ") + label + QStringLiteral(" init failed (degraded): ") + r.error;
    consoleLog(line);
    appendAppErrorLog(line);
    ErrorReport report;
    report.reason = QStringLiteral("Startup Error - ") + label + QStringLiteral(".initialize");
    report.error = r.error;
    report.tags.insert(QStringLiteral("startup_init_failure"), label);
    reportError(report);
}

bool shouldRunBootForensics(bool forensicsDone, double lastHeartbeatSec, double nowSec, bool hasSession) {
    if (forensicsDone) return false;
    const bool hasHeartbeat = lastHeartbeatSec > 0;
    if (!hasHeartbeat && !hasSession) return false;
    if (hasHeartbeat) {
        // The heartbeat must be at least 90 s old: one at 1000 s gives false at 1089 s and true at
        // 1090 s.
        const double heartbeatMs = std::round(lastHeartbeatSec * 1000.0);
        return nowSec * 1000.0 - heartbeatMs >= 90000.0;
    }
    return true;
}

bool cleanExitMarkerIsCurrent(double cleanExitSec, double lastHeartbeatSec) {
    if (!(cleanExitSec > 0)) return false;
    // The marker may trail the heartbeat by 120 s: against a heartbeat at 1000, 880 is current and
    // 879 is not.
    if (lastHeartbeatSec > 0 && cleanExitSec < lastHeartbeatSec - 120.0) return false;
    return true;
}
