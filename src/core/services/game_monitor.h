#pragma once
// "Is Dota 2 running?" for the whole application: a poller that is slow while nothing happens,
// fast right after a launch, and broadcasts every change; plus the Steam launch of the game.
#include "core/utils/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class GameProcessScanner;

class GameMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 idleIntervalMs = 15000;
    static constexpr qint64 runningIntervalMs = 30000;
    static constexpr qint64 fastIntervalMs = 5000;
    static constexpr qint64 fastModeDurationMs = 180000;

    // Answers whether the game runs; may be slow. Errors count as "not running".
    using Detector = std::function<QCoro::Task<bool>()>;

    static GameMonitor& instance();

    // A fresh check through the current detector; usable without starting the monitor.
    static QCoro::Task<bool> isDotaRunning();
    // The same check, with none when the detector failed (callers then fall back on dotaRunning()).
    static QCoro::Task<std::optional<bool>> checkDotaRunning();
    // Replaces the detector (tests); an empty function restores the process-list scan.
    static void setDetector(Detector detector);
    // One fresh scan of `procRoot` for a process whose name is exactly "dota2" or "dota2.exe". The
    // real /proc is never read while the test harness is set (the answer is then false).
    static bool scanProcessList(const QString& procRoot = QStringLiteral("/proc"));
    // The scanner behind the default detector (on a worker); it remembers what earlier scans read.
    static GameProcessScanner& processScanner();

    // Starts polling (idempotent): 30 s while the game runs, else 15 s, with a poll at once. The
    // 15 s ticks are skipped while the window is minimised (and made up when it is back).
    void start();
    // Called right before a launch: 5 s polls while the game is not running, for 180 s.
    void enterFastMode();
    // "a match is in progress" while hibernating, "Dota 2 is running" while it runs, else none.
    QCoro::Task<std::optional<QString>> busyReason();

    bool dotaRunning() const { return m_dotaRunning; }
    bool fastMode() const { return m_fastMode; }
    bool isStarted() const { return m_pollTimer != nullptr; }
    // The poll timer's interval; 0 before polling starts.
    qint64 interval() const { return m_pollTimer ? m_interval : 0; }

    // Back to the idle, never-started state (tests share the process-wide instance).
    void resetForTest();

Q_SIGNALS:
    // Emitted after a poll that found the running state changed (never for the first poll).
    void changed(bool running);

private:
    GameMonitor();
    void setInterval(qint64 ms);
    // Whether a timer tick scans: not for the idle cadence while the window is minimised.
    bool tickNeedsScan() const;
    void onTick();
    QCoro::Task<void> poll();
    void pollDetached();

    std::unique_ptr<ClockTimer> m_pollTimer;
    std::unique_ptr<ClockTimer> m_fastModeTimer;
    qint64 m_interval = 0;
    bool m_fastMode = false;
    bool m_dotaRunning = false;
    bool m_polling = false;
    bool m_firstPollDone = false;
    bool m_tickSkipped = false;
    quint64 m_generation = 0;
};

class SteamNotRunningException : public std::runtime_error {
public:
    SteamNotRunningException() : std::runtime_error("Steam is not running. Please start Steam first.") {}
};

class GameLaunchError : public std::runtime_error {
public:
    explicit GameLaunchError(const std::string& text, std::optional<int> exitStatus = std::nullopt)
        : std::runtime_error(text), m_exitStatus(exitStatus) {}
    // The opener's exit status when it exited with one other than 0.
    std::optional<int> exitStatus() const { return m_exitStatus; }

private:
    std::optional<int> m_exitStatus;
};

class GameLauncher {
public:
    static constexpr const char* steamUrl = "steam://rungameid/570";
    // How long the opener may take to hand the URL over before the launch counts as failed.
    static constexpr qint64 openerTimeoutMs = 20000;

    // `opener` is the program given the Steam URL. The desktop's "xdg-open" is never run under the
    // test harness; a test passes its own program.
    explicit GameLauncher(QString opener = QStringLiteral("xdg-open")) : m_opener(std::move(opener)) {}

    // Hands the Steam URL to the opener and waits (on the event loop, at most `openerTimeoutMs` on
    // the app clock) for it to exit. Succeeds only when it exited with status 0; otherwise fails
    // with GameLaunchError naming the status and the first line the opener wrote to stderr. An
    // opener still running at the bound is left running (it may be Steam starting up) and the
    // launch fails with a text saying so.
    QCoro::Task<void> launch();

private:
    QString m_opener;
};
