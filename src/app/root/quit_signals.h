#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, a closed terminal) become one quit
// request on the UI thread, so they run the same quit steps as the window's close button.
//
// The signals are blocked in every thread and taken, one at a time, by a thread of their own that
// waits for them (sigwaitinfo): no handler runs at an arbitrary point of another thread, and the
// delivery does not depend on which thread the kernel picks or on what that thread is waiting in.
// The first signal writes its number into a pipe that a QSocketNotifier watches; a second one,
// on that same thread, kills the coach and ends the process with that signal's default action,
// whether or not the event loop ever runs again.
#include <QObject>
#include <QString>

class QSocketNotifier;

class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Blocks the quit signals in the calling thread, so that every thread started after it has them
    // blocked too, and starts the thread that takes them. Call it first in main(), before any
    // thread exists. Until install() a signal ends the process as its default action would. Every
    // child started afterwards gets the signals back unblocked (see core/utils/child_signals.h).
    // A second call does nothing.
    static void takeOverQuitSignals();
    // Hands `signo` (one of the three) to `take` instead of the quit request: it runs on the signal
    // thread for every such signal. The sandbox takes Ctrl+C this way.
    static void routeSignal(int signo, void (*take)(int));

    // Takes the signals over when main() did not, and connects them to the quit request; one
    // watcher per process (a second call returns the first).
    static QuitSignalWatcher* install();
    ~QuitSignalWatcher() override;

    static QString signalName(int signo);
    // The coach process the quick exit on a second signal kills first (its process group too when
    // it leads one); 0 when none runs.
    static void setCoachProcess(qint64 pid);

Q_SIGNALS:
    // Emitted once, for the first signal.
    void quitRequested(int signo);

private:
    explicit QuitSignalWatcher(int readFd);
    void drain();

    int m_readFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_emitted = false;
};
