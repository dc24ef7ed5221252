#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, a closed terminal) become one quit
// request on the UI thread, so they run the same quit steps as the window's close button.
//
// The handler itself only writes the signal number into a pipe that a QSocketNotifier watches;
// a second signal while the first is being handled kills the coach and ends the process at once
// with that signal.
#include <QObject>
#include <QString>

class QSocketNotifier;

class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for the process; one watcher per process (a second call returns the first).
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
