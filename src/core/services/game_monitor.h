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
    // Replaces the detector (tests); an empty function restores the process-list scan.
    static void setDetector(Detector detector);
    // Scans `procRoot` for a process whose name is exactly "dota2" or "dota2.exe". The real /proc
    // is never read while the test harness is set (the answer is then false).
    static bool scanProcessList(const QString& procRoot = QStringLiteral("/proc"));

    // Starts polling (idempotent): 30 s while the game runs, else 15 s, with a poll at once.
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
    GameMonitor() = default;
    void setInterval(qint64 ms);
    QCoro::Task<void> poll();
    void pollDetached();

    std::unique_ptr<ClockTimer> m_pollTimer;
    std::unique_ptr<ClockTimer> m_fastModeTimer;
    qint64 m_interval = 0;
    bool m_fastMode = false;
    bool m_dotaRunning = false;
    bool m_polling = false;
    bool m_firstPollDone = false;
    quint64 m_generation = 0;
};

class SteamNotRunningException : public std::runtime_error {
public:
    SteamNotRunningException() : std::runtime_error("Steam is not running. Please start Steam first.") {}
};

class GameLaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GameLauncher {
public:
    static constexpr const char* steamUrl = "steam://rungameid/570";

    // `opener` is the program given the Steam URL. The desktop's "xdg-open" is never run under the
    // test harness; a test passes its own program.
    explicit GameLauncher(QString opener = QStringLiteral("xdg-open")) : m_opener(std::move(opener)) {}

    // Hands the Steam URL to the opener and waits for it to exit (its status is not looked at).
    // Fails with GameLaunchError when the opener cannot be run.
    QCoro::Task<void> launch();

private:
    QString m_opener;
};
