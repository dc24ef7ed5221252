/*
 * Names the coach's health states, publishes changes to them, and appends tagged lines to the
 * application error log. record() only queues a line and schedules one flush on the event loop;
 * flush() drains the queue through writeOne(), which rotates and opens the file anew for each
 * line.
 */
#include "core/services/coach/coach_lifecycle.h"
#include "core/utils/app_paths.h"

#include "core/services/app_error_log.h"
#include "core/utils/console_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

QString toString(CoachLifecycle value) {
    switch (value) {
    case CoachLifecycle::starting: return QStringLiteral("CoachLifecycle.starting");
    case CoachLifecycle::ready: return QStringLiteral("CoachLifecycle.ready");
    case CoachLifecycle::reconnecting: return QStringLiteral("CoachLifecycle.reconnecting");
    case CoachLifecycle::degraded: return QStringLiteral("CoachLifecycle.degraded");
    case CoachLifecycle::stopped: break;
    }
    return QStringLiteral("CoachLifecycle.stopped");
}

QString coachRecoveryCauseName(CoachRecoveryCause cause) {
    switch (cause) {
    case CoachRecoveryCause::crashed: return QStringLiteral("crashed");
    case CoachRecoveryCause::hung: return QStringLiteral("hung");
    case CoachRecoveryCause::wontStart: return QStringLiteral("wontStart");
    case CoachRecoveryCause::wontLaunch: return QStringLiteral("wontLaunch");
    case CoachRecoveryCause::pluginLoop: break;
    }
    return QStringLiteral("pluginLoop");
}

QString toString(CoachRecoveryCause cause) { return QStringLiteral("CoachRecoveryCause.") + coachRecoveryCauseName(cause); }

void CoachLifecycleNotifier::setLifecycle(CoachLifecycle value, std::optional<CoachRecoveryCause> cause) {
    // Dropping the cause before the comparison means that ready with a stray cause, set while
    // already ready, counts as no change and emits nothing.
    if (value != CoachLifecycle::reconnecting && value != CoachLifecycle::degraded) cause.reset();
    if (value == m_value && cause == m_cause) return;
    // Both fields are stored before the signal, so a slot that calls cause() sees the one
    // belonging to the new value.
    m_cause = cause;
    m_value = value;
    Q_EMIT changed(m_value);
}

CoachLifecycleLog& CoachLifecycleLog::instance() {
    static CoachLifecycleLog* log = new CoachLifecycleLog();
    return *log;
}

void CoachLifecycleLog::record(const QString& message, const QString& tag) {
    consoleLog(message);
    // The time is taken when the line is queued, not when it is written.
    const qint64 micros = QDateTime::currentDateTime().toMSecsSinceEpoch() * 1000;
    m_pending << QStringLiteral("[%1] [%2] %3\n").arg(isoLocalTimestamp(micros), tag, message);
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

// Each line leaves the queue before its write, so a failed line is dropped, not retried.
void CoachLifecycleLog::flush() {
    m_scheduled = false;
    while (!m_pending.isEmpty()) writeOne(m_pending.takeFirst());
}

void CoachLifecycleLog::writeOne(const QString& line) {
    const QString path = appErrorLogPath();
    AppPaths::makePrivatePath(QFileInfo(path).absolutePath());
    const QFileInfo info(path);
    // The size is checked before appending, so a file of exactly 1048576 bytes still takes one
    // more line and rotates on the next.
    if (info.exists() && info.size() > kSizeLimit) {
        const QString rotated = path + QStringLiteral(".1");
        // QFile::rename does not overwrite an existing file, so the previous rotation has to go
        // first.
        QFile::remove(rotated);
        if (!QFile::rename(path, rotated)) {
            consoleLog(QStringLiteral("[CoachLifecycleLog] write failed: cannot rotate ") + path);
            return;
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        consoleLog(QStringLiteral("[CoachLifecycleLog] write failed: ") + f.errorString());
        return;
    }
    // Failures go to consoleLog, because record() would refill the queue that flush() is draining
    // and a lasting error would keep it looping.
    if (f.write(line.toUtf8()) < 0 || !f.flush()) consoleLog(QStringLiteral("[CoachLifecycleLog] write failed: ") + f.errorString());
}
