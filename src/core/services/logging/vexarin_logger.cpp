#include "core/services/logging/vexarin_logger.h"

#include "core/services/logging/secret_redactor.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString localIso(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// The debug console; the append guard keeps the line from coming back through the sink.
void printRaw(const QString& line) { consoleLog(line); }
} // namespace

VexarinLogger& VexarinLogger::instance() {
    static VexarinLogger logger;
    return logger;
}

VexarinLogger::~VexarinLogger() { unsubscribeFromConsole(); }

QString VexarinLogger::formatLine(const QString& message, const QString& tag) {
    QString line = localIso(Clock::instance().nowUtc()) + QLatin1Char(' ');
    if (!tag.isEmpty()) line += QLatin1Char('[') + tag + QStringLiteral("] ");
    return line + message;
}

void VexarinLogger::log(const QString& message, const QString& tag) {
    append(formatLine(message, tag), true);
}

void VexarinLogger::append(const QString& line, bool echo) {
    // A console line printed while appending (a write failure) must not come back through the sink.
    if (m_inAppend) return;
    m_inAppend = true;
    const QString clean = SecretRedactor::redact(line);
    m_recent.append(clean);
    while (m_recent.size() > kRecentLines) m_recent.removeFirst();
    if (m_file) writeToFile(clean);
    if (echo) printRaw(clean);
    m_inAppend = false;
}

void VexarinLogger::writeToFile(const QString& line) {
    // Opened on each line, never through a link, and created readable by this user only: the lines
    // carry the player's ids.
    const int fd = ::open(QFile::encodeName(*m_file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          AppPaths::kPrivateFileMode);
    if (fd < 0) {
        printRaw(QStringLiteral("[Logger] Failed to write: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            printRaw(QStringLiteral("[Logger] Failed to write: ") + QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            break;
        }
        done += n;
    }
    ::close(fd);
}

void VexarinLogger::init() {
    if (m_file) return;
    const QString dir = AppPaths::documentsDir() + QStringLiteral("/vexarin_logs");
    // A folder made here is the player's own (0700); one that exists keeps its mode.
    if (!AppPaths::makePrivatePath(dir)) {
        printRaw(QStringLiteral("[Logger] Failed to initialize: cannot create ") + SecretRedactor::redact(dir));
        return;
    }
    const QDateTime now = Clock::instance().nowUtc().toLocalTime();
    const QString stem = dir + QStringLiteral("/vexarin_") + localIso(now).replace(QLatin1Char(':'), QLatin1Char('-'));
    QString path = stem + QStringLiteral(".log");
    // Created new, 0600, never through a link; a name already taken gets a counter.
    int fd = -1;
    for (int n = 1; fd < 0; ++n) {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    AppPaths::kPrivateFileMode);
        if (fd >= 0 || errno != EEXIST || n >= 100) break;
        path = stem + QStringLiteral("-%1.log").arg(n);
    }
    if (fd < 0) {
        printRaw(QStringLiteral("[Logger] Failed to initialize: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    ::close(fd);
    pruneOldFiles(dir);

    // The lines logged before the file existed go in after the header, so the file holds the run.
    const QStringList earlier = m_recent;
    m_recent.clear();
    m_file = path;
    const QString rule(35, QChar(0x2550));
    log(rule);
    log(QStringLiteral("Vexarin Session Started"));
    log(QStringLiteral("Time: ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    log(rule);
    for (const QString& line : earlier) writeToFile(line);
    m_recent = earlier + m_recent;
    while (m_recent.size() > kRecentLines) m_recent.removeFirst();
}

void VexarinLogger::pruneOldFiles(const QString& dir) {
    QDir d(dir);
    // The names carry the local time, so name order is age order.
    const QStringList files = d.entryList({QStringLiteral("vexarin_*.log")}, QDir::Files, QDir::Name);
    for (int i = 0; i + kKeptFiles < files.size(); ++i) QFile::remove(d.filePath(files.at(i)));
}

void VexarinLogger::subscribeToConsole() {
    if (m_sinkId >= 0) return;
    m_sinkId = addConsoleSink([this](const QString& line) {
        // consoleLog already printed the line; keep it without a second echo.
        append(formatLine(line, {}), false);
    });
}

void VexarinLogger::unsubscribeFromConsole() {
    if (m_sinkId < 0) return;
    removeConsoleSink(m_sinkId);
    m_sinkId = -1;
}
