/*
 * Gives forked children the default quit signal handling, with restoreInChild called from either a
 * QProcess child modifier or a pthread_atfork child handler.
 */
#include "core/utils/child_signals.h"

#include <QProcess>

#include <mutex>
#include <pthread.h>

void ChildSignals::restoreInChild() noexcept {
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    sigset_t quit;
    sigemptyset(&quit);
    // The default action is set before the unblocking, so an arriving signal cannot run an
    // inherited handler.
    for (int s : kQuitSignals) {
        ::sigaction(s, &fresh, nullptr);
        sigaddset(&quit, s);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

void ChildSignals::restoreOnStart(QProcess& process) { process.setChildProcessModifier([] { restoreInChild(); }); }

void ChildSignals::restoreAfterEveryFork() {
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, [] { restoreInChild(); }); });
}
