#include "app/root/quit_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_writeFd = -1;
volatile sig_atomic_t g_quitting = 0;
// The running coach, read by the handler: its pid, and whether it leads a process group of its own.
std::atomic<pid_t> g_coachPid{0};
std::atomic<bool> g_coachOwnGroup{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Async-signal-safe only: flags, lock-free atomics, write(2), kill(2), signal(2), raise(3).
extern "C" void onQuitSignal(int signo) {
    if (g_quitting) {
        // The player (or the session) asked twice: no more waiting for the quit steps. The coach
        // goes first, or one that ignores SIGTERM would outlive the app.
        const pid_t coach = g_coachPid.load();
        if (coach > 0) {
            if (g_coachOwnGroup.load()) ::kill(-coach, SIGKILL);
            ::kill(coach, SIGKILL);
        }
        ::signal(signo, SIG_DFL);
        ::raise(signo);
        return;
    }
    g_quitting = 1;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

QuitSignalWatcher*& theWatcher() {
    static QuitSignalWatcher* watcher = nullptr;
    return watcher;
}
} // namespace

void QuitSignalWatcher::setCoachProcess(qint64 pid) {
    const pid_t p = pid > 0 ? static_cast<pid_t>(pid) : 0;
    g_coachOwnGroup = p > 0 && ::getpgid(p) == p;
    g_coachPid = p;
}

QuitSignalWatcher* QuitSignalWatcher::install() {
    if (theWatcher()) return theWatcher();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    g_writeFd = fds[1];
    theWatcher() = new QuitSignalWatcher(fds[0]);
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // Any of the three arriving while the handler runs waits for it, so the flag is always seen.
    for (int s : kQuitSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    for (int s : kQuitSignals) ::sigaction(s, &sa, nullptr);
    return theWatcher();
}

QuitSignalWatcher::QuitSignalWatcher(int readFd) : m_readFd(readFd) {
    m_notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::drain);
}

QuitSignalWatcher::~QuitSignalWatcher() {
    // The handlers stay: the process is ending, and a late signal must still find a valid pipe.
    if (theWatcher() == this) theWatcher() = nullptr;
}

void QuitSignalWatcher::drain() {
    unsigned char buf[16];
    int first = 0;
    for (;;) {
        const ssize_t n = ::read(m_readFd, buf, sizeof buf);
        if (n > 0) {
            if (!first) first = buf[0];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (!first || m_emitted) return;
    m_emitted = true;
    Q_EMIT quitRequested(first);
}

QString QuitSignalWatcher::signalName(int signo) {
    switch (signo) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signo);
    }
}
