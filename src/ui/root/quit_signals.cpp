#include "ui/root/quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_writeFd = -1;
volatile sig_atomic_t g_quitting = 0;

// Async-signal-safe only: flags, write(2), signal(2), raise(3).
extern "C" void onQuitSignal(int signo) {
    if (g_quitting) {
        // The player (or the session) asked twice: no more waiting for the quit steps.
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
