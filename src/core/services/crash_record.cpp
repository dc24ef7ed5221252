#include "core/services/crash_record.h"

#include "core/services/app_error_log.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/console_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr const char kHeader[] = "Vexarin crash record\n";

int g_fd = -1;
// "version: <v>\n", prepared at install so the handler only copies bytes.
char g_versionLine[128] = {};
std::atomic<bool> g_handling{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// A stack of its own, so an overflowed stack can still be reported.
alignas(16) char g_altStack[64 * 1024];

const char* signalName(int signo) {
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

void writeAll(const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(g_fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}
void writeText(const char* text) { writeAll(text, std::strlen(text)); }
void writeNumber(long long v) {
    char buf[24];
    int i = sizeof buf;
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (negative) buf[--i] = '-';
    writeAll(buf + i, sizeof buf - size_t(i));
}

// Async-signal-safe only: write(2), clock_gettime(2), getpid(2), backtrace_symbols_fd(3) (which
// does not allocate), backtrace(3) (its library loaded at install), raise(3).
extern "C" void onFatalSignal(int signo, siginfo_t*, void*) {
    // One record per run: a second thread crashing meanwhile finds the default action (the
    // handler is reset on entry) or, racing, this flag.
    if (!g_handling.exchange(true) && g_fd >= 0) {
        const int savedErrno = errno;
        writeText(kHeader);
        writeText("signal: ");
        writeNumber(signo);
        writeText(" (");
        writeText(signalName(signo));
        writeText(")\n");
        writeText(g_versionLine);
        writeText("pid: ");
        writeNumber(::getpid());
        writeText("\ntime: ");
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        writeNumber(now.tv_sec);
        writeText("\nbacktrace:\n");
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, g_fd);
        ::fsync(g_fd);
        errno = savedErrno;
    }
    // The handler was reset to the default on entry (SA_RESETHAND): raised again, the signal ends
    // the process as the crash it is once this handler returns.
    ::raise(signo);
}
} // namespace

namespace CrashRecords {

bool install(const QString& dataDir, const QString& version) {
    const QByteArray path = QFile::encodeName(QDir(dataDir).filePath(QString::fromLatin1(kFileName)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        consoleLog(QStringLiteral("[Crash] crash record not armed: %1 cannot be opened (%2)")
                       .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    ::fchmod(fd, 0600);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = fd;
    const QByteArray v = version.toUtf8().left(int(sizeof g_versionLine) - 12);
    std::snprintf(g_versionLine, sizeof g_versionLine, "version: %s\n", v.constData());
    // backtrace(3) loads its unwinder on first use, which allocates: done here, not in the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    stack_t ss {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (int s : kFatalSignals) ::sigaction(s, &sa, nullptr);
    return true;
}

std::optional<CrashRecord> parse(const QString& text) {
    if (!text.startsWith(QLatin1String(kHeader))) return std::nullopt;
    CrashRecord r;
    r.text = text;
    static const QRegularExpression signalLine(QStringLiteral("^signal: (\\d+) \\(([A-Za-z0-9]+)\\)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression versionLine(QStringLiteral("^version: (.*)$"), QRegularExpression::MultilineOption);
    const auto sm = signalLine.match(text);
    if (!sm.hasMatch()) return std::nullopt;
    r.signal = sm.captured(1).toInt();
    r.signalName = sm.captured(2);
    r.version = versionLine.match(text).captured(1);
    const qsizetype bt = text.indexOf(QLatin1String("\nbacktrace:\n"));
    if (bt >= 0) r.backtrace = text.mid(bt + 12).trimmed();
    return r;
}

std::optional<CrashRecord> takePrevious(const QString& dataDir) {
    const QString path = QDir(dataDir).filePath(QString::fromLatin1(kFileName));
    QFile f(path);
    if (!f.exists()) return std::nullopt;
    // Only a record of our own making, and never one so large it could only be something else.
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.read(256 * 1024);
    f.close();
    QFile::remove(path);
    if (bytes.isEmpty()) return std::nullopt;
    const std::optional<CrashRecord> record = parse(QString::fromUtf8(bytes));
    if (!record) {
        consoleLog(QStringLiteral("[Crash] ") + path + QStringLiteral(" is not a crash record; removed"));
        return std::nullopt;
    }
    const QString line = QStringLiteral("[Crash] the previous run of Vexarin %1 ended with %2 (signal %3)")
                             .arg(record->version, record->signalName)
                             .arg(record->signal);
    consoleLog(line);
    appendAppErrorLog(line, record->text.trimmed());
    return record;
}

void report(const CrashRecord& record) {
    QVariantMap tags{{QStringLiteral("crash_signal"), record.signalName}};
    if (!record.version.isEmpty()) tags.insert(QStringLiteral("crash_version"), record.version);
    SentryService::instance().captureException(QStringLiteral("FatalSignal"),
                                               QStringLiteral("%1 (signal %2) in Vexarin %3").arg(record.signalName).arg(record.signal).arg(record.version),
                                               record.backtrace, QStringLiteral("app_crash_previous_run"), tags);
}

} // namespace CrashRecords
