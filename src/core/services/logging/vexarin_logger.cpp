#include "core/services/logging/vexarin_logger.h"

#include "core/services/logging/secret_redactor.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QFile f(*m_file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        printRaw(QStringLiteral("[Logger] Failed to write: ") + f.errorString());
        return;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (f.write(bytes) != bytes.size()) printRaw(QStringLiteral("[Logger] Failed to write: ") + f.errorString());
}

void VexarinLogger::init() {
    if (m_file) return;
    const QString dir = AppPaths::documentsDir() + QStringLiteral("/vexarin_logs");
    if (!QDir().mkpath(dir)) {
        printRaw(QStringLiteral("[Logger] Failed to initialize: cannot create ") + SecretRedactor::redact(dir));
        return;
    }
    const QDateTime now = Clock::instance().nowUtc().toLocalTime();
    QString path = dir + QStringLiteral("/vexarin_") + localIso(now).replace(QLatin1Char(':'), QLatin1Char('-')) +
                   QStringLiteral(".log");
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        printRaw(QStringLiteral("[Logger] Failed to initialize: ") + probe.errorString());
        return;
    }
    probe.close();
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
