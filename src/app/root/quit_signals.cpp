#include "app/root/quit_signals.h"

#include "core/utils/child_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
using ChildSignals::kQuitSignals;
constexpr int kQuitSignalCount = int(std::size(kQuitSignals));

constexpr char kSignalThreadName[] = "quit signals";

using Route = void (*)(int);
std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_quitting{false};
std::atomic<Route> g_routes[kQuitSignalCount] = {};
// The thread that takes the signals; 0 until it runs.
std::atomic<pthread_t> g_signalThread{0};
// The running coach: its pid, and whether it leads a process group of its own.
std::atomic<pid_t> g_coachPid{0};
std::atomic<bool> g_coachOwnGroup{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
              && std::atomic<int>::is_always_lock_free && std::atomic<pthread_t>::is_always_lock_free
              && std::atomic<Route>::is_always_lock_free);

sigset_t quitSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kQuitSignals) sigaddset(&set, s);
    return set;
}

int routeIndex(int signo) {
    for (int i = 0; i < kQuitSignalCount; ++i)
        if (kQuitSignals[i] == signo) return i;
    return -1;
}

// Ends the process as `signo`'s default action does: whoever started us sees that signal.
[[noreturn]] void endWithSignal(int signo) {
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    ::sigaction(signo, &fresh, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);
}

// Runs on the signal thread (or, when it could not be started, in a handler): async-signal-safe
// only, so either place is sound. Lock-free atomics, write(2), kill(2), sigaction(2), raise(3).
void takeQuitSignal(int signo) {
    const int i = routeIndex(signo);
    if (i < 0) return;
    if (const Route route = g_routes[i].load()) return route(signo);
    const int fd = g_writeFd.load();
    // Before the watcher exists there are no quit steps to run.
    if (fd < 0) endWithSignal(signo);
    if (g_quitting.exchange(true)) {
        // The player (or the session) asked twice: no more waiting for the quit steps. The coach
        // goes first, or one that ignores SIGTERM would outlive the app.
        const pid_t coach = g_coachPid.load();
        if (coach > 0) {
            if (g_coachOwnGroup.load()) ::kill(-coach, SIGKILL);
            ::kill(coach, SIGKILL);
        }
        endWithSignal(signo);
    }
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

// Only a thread that was already running when the signals were taken over has them unblocked:
// the signal goes on to the signal thread, which has them blocked and waits for them.
extern "C" void onQuitSignalOutsideTheSignalThread(int signo) {
    const int savedErrno = errno;
    const pthread_t signalThread = g_signalThread.load();
    if (signalThread != 0) {
        ::pthread_kill(signalThread, signo);
    } else {
        takeQuitSignal(signo);
    }
    errno = savedErrno;
}

void takeSignals(sigset_t set) {
    // Named, so that it can be told from the others: while it waits, its mask lets the signals through.
    ::pthread_setname_np(::pthread_self(), kSignalThreadName);
    for (;;) {
        siginfo_t info;
        const int signo = ::sigwaitinfo(&set, &info);
        if (signo > 0) takeQuitSignal(signo);
    }
}

QuitSignalWatcher*& theWatcher() {
    static QuitSignalWatcher* watcher = nullptr;
    return watcher;
}
} // namespace

void QuitSignalWatcher::takeOverQuitSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        ChildSignals::restoreAfterEveryFork();
        const sigset_t set = quitSignalSet();
        // A handler for a thread that runs already with the signals unblocked, and so that one the
        // process was started with ignored (nohup) still quits it; its children get the default.
        struct sigaction sa {};
        sa.sa_handler = onQuitSignalOutsideTheSignalThread;
        sa.sa_mask = set;
        sa.sa_flags = SA_RESTART;
        for (int s : kQuitSignals) ::sigaction(s, &sa, nullptr);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        try {
            std::thread waiter(takeSignals, set);
            g_signalThread = waiter.native_handle();
            waiter.detach();
        } catch (const std::system_error&) {
            // No thread to take them: the handler does, in whichever thread they arrive.
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
    });
}

void QuitSignalWatcher::routeSignal(int signo, void (*take)(int)) {
    if (const int i = routeIndex(signo); i >= 0) g_routes[i] = take;
}

void QuitSignalWatcher::setCoachProcess(qint64 pid) {
    const pid_t p = pid > 0 ? static_cast<pid_t>(pid) : 0;
    g_coachOwnGroup = p > 0 && ::getpgid(p) == p;
    g_coachPid = p;
}

QuitSignalWatcher* QuitSignalWatcher::install() {
    if (theWatcher()) return theWatcher();
    takeOverQuitSignals();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    theWatcher() = new QuitSignalWatcher(fds[0]);
    g_writeFd = fds[1];
    return theWatcher();
}

QuitSignalWatcher::QuitSignalWatcher(int readFd) : m_readFd(readFd) {
    m_notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::drain);
}

QuitSignalWatcher::~QuitSignalWatcher() {
    // The pipe stays: the process is ending, and a late signal must still find it valid.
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
