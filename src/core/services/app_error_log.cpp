/*
 * Builds timestamped error records and appends them to a log file through raw POSIX calls. The
 * redactor is shared state behind a mutex, so it has to be installed before the first record that
 * needs it; until then texts are written as given.
 */
#include "core/services/app_error_log.h"

#include "core/utils/app_paths.h"
#include "core/utils/clock.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex g_errorLogMutex;
std::function<QString(const QString&)> g_redactor;
} // namespace

QString appErrorLogPath() { return AppPaths::appSupportDir() + QStringLiteral("/app_errors.log"); }

QString isoLocalTimestamp(qint64 micros) {
    const qint64 ms = micros / 1000;
    const int microRest = static_cast<int>(micros % 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    QString out = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // With 1234567 microseconds the millisecond part ends in .234 and the rest 567 makes it
    // .234567; a rest of 7 is padded to "007".
    if (microRest != 0) out += QStringLiteral("%1").arg(microRest, 3, 10, QLatin1Char('0'));
    return out;
}

void setAppErrorLogRedactor(std::function<QString(const QString&)> redactor) {
    QMutexLocker lock(&g_errorLogMutex);
    g_redactor = std::move(redactor);
}

void appendAppErrorLog(const QString& error, const QString& stackTrace) {
    try {
        std::function<QString(const QString&)> redact;
        {
            // The redactor is copied under the lock and called after its release, because QMutex
            // is not recursive and a redactor that calls the setter would otherwise deadlock.
            QMutexLocker lock(&g_errorLogMutex);
            redact = g_redactor;
        }
        // Whole milliseconds times 1000 leave no microsecond rest, so these records show three
        // fraction digits.
        const qint64 micros = Clock::instance().nowMsSinceEpoch() * 1000;
        QString record = QStringLiteral("[") + isoLocalTimestamp(micros) + QStringLiteral("] ERROR: ") +
                         (redact ? redact(error) : error) + QLatin1Char('\n') +
                         (redact ? redact(stackTrace) : stackTrace) + QStringLiteral("\n\n");
        const QString dir = AppPaths::appSupportDir();
        if (!AppPaths::ensurePrivateDir(dir)) return;
        const QByteArray path = QFile::encodeName(appErrorLogPath());
        // One write per record so records from several hooks never interleave inside each other.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const QByteArray bytes = record.toUtf8();
        qsizetype off = 0;
        while (off < bytes.size()) {
            // A short write continues from the offset; zero or an error drops the rest of the
            // record.
            const ssize_t n = ::write(fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off));
            if (n <= 0) break;
            off += n;
        }
        ::close(fd);
    } catch (...) {
    }
}
