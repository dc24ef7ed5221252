/*
 * Passes each error report to the one installed handler, or to the console when there is none.
 */
#include "core/services/error_reporting.h"

#include "core/utils/console_log.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_reportingMutex;
ErrorReportHandler g_handler;
} // namespace

void reportError(const ErrorReport& report) {
    ErrorReportHandler handler;
    {
        // Only the copy is made under the lock: the mutex is not recursive, so a handler that
        // reports again would otherwise deadlock.
        QMutexLocker lock(&g_reportingMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(report);
        return;
    }
    consoleLog(QStringLiteral("[Report] %1: %2").arg(report.reason, report.error));
}

ErrorReportHandler setErrorReportHandler(ErrorReportHandler handler) {
    QMutexLocker lock(&g_reportingMutex);
    std::swap(g_handler, handler);
    return handler;
}
