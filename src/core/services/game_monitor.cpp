#include "core/services/game_monitor.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/desktop_opener.h"
#include "core/services/game_process_scanner.h"
#include "core/services/hibernation_service.h"
#include "core/services/window_bridge.h"
#include "core/utils/console_log.h"
#include "core/utils/off_thread.h"
#include "core/utils/test_harness.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace {
GameMonitor::Detector& detectorSlot() {
    static GameMonitor::Detector detector;
    return detector;
}
} // namespace

GameMonitor& GameMonitor::instance() {
    static GameMonitor* monitor = new GameMonitor; // lives until exit, like the app's other services
    return *monitor;
}

void GameMonitor::setDetector(Detector detector) { detectorSlot() = std::move(detector); }

bool GameMonitor::scanProcessList(const QString& procRoot) {
    GameProcessScanner scanner(procRoot);
    return scanner.scan();
}

GameProcessScanner& GameMonitor::processScanner() {
    static GameProcessScanner* scanner = new GameProcessScanner; // shared by every caller, any thread
    return *scanner;
}

QCoro::Task<bool> GameMonitor::isDotaRunning() {
    const std::optional<bool> running = co_await checkDotaRunning();
    co_return running.value_or(false);
}

QCoro::Task<std::optional<bool>> GameMonitor::checkDotaRunning() {
    const Detector detector = detectorSlot();
    if (!detector) {
        // Reading the process list is file work: it runs on a worker, never on the UI thread.
        auto promise = std::make_shared<QPromise<bool>>();
        QFuture<bool> future = promise->future();
        promise->start();
        off_thread::start(off_thread::workers(), [promise] {
            bool running = false;
            try {
                running = processScanner().scan();
            } catch (...) {
                running = false;
            }
            promise->addResult(running);
            promise->finish();
        });
        const bool scanned = co_await future;
        co_return scanned;
    }
    try {
        const bool running = co_await detector();
        co_return running;
    } catch (...) {
        co_return std::nullopt;
    }
}

GameMonitor::GameMonitor() {
    // A tick skipped while the window was minimised is made up as soon as the app is back in front.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (!m_tickSkipped || !AppLifecycle::isForegroundState(state)) return;
        m_tickSkipped = false;
        pollDetached();
    });
}

bool GameMonitor::tickNeedsScan() const {
    // The running game (hibernation, held events) and a recent launch need their cadence whatever
    // the window does; the idle cadence only serves a window that is on screen.
    if (m_dotaRunning || m_fastMode) return true;
    WindowBridge* window = WindowBridge::current();
    try {
        return !(window && window->isMinimised());
    } catch (...) {
        return true;
    }
}

void GameMonitor::onTick() {
    if (!tickNeedsScan()) {
        m_tickSkipped = true;
        return;
    }
    m_tickSkipped = false;
    pollDetached();
}

void GameMonitor::start() {
    if (m_pollTimer) return;
    setInterval(m_dotaRunning ? runningIntervalMs : idleIntervalMs);
    pollDetached();
}

void GameMonitor::setInterval(qint64 ms) {
    if (m_pollTimer && m_interval == ms) return;
    // The timer is kept and restarted, never replaced: this runs inside its own timeout.
    if (!m_pollTimer) {
        m_pollTimer = Clock::instance().createTimer();
        connect(m_pollTimer.get(), &ClockTimer::timeout, this, [this] { onTick(); });
    }
    m_interval = ms;
    m_pollTimer->stop();
    m_pollTimer->start(ms);
}

void GameMonitor::pollDetached() {
    // Fire and forget: the task runs to its end on its own; poll() never lets an error out.
    poll();
}

QCoro::Task<void> GameMonitor::poll() {
    if (m_polling) co_return;
    m_polling = true;
    const quint64 generation = m_generation;
    bool running = false;
    try {
        running = co_await isDotaRunning();
    } catch (...) {
        m_polling = false;
        co_return;
    }
    if (generation != m_generation) co_return; // reset while the check ran
    const bool changedState = running != m_dotaRunning;
    m_dotaRunning = running;
    if (m_pollTimer) setInterval(running ? runningIntervalMs : (m_fastMode ? fastIntervalMs : idleIntervalMs));
    if (!m_firstPollDone) {
        m_firstPollDone = true;
    } else if (changedState) {
        try {
            Q_EMIT changed(running);
        } catch (...) {
            consoleLog(QStringLiteral("[GameMonitor] a listener of the running-state change failed"));
        }
    }
    m_polling = false;
}

void GameMonitor::enterFastMode() {
    m_fastMode = true;
    if (!m_fastModeTimer) {
        m_fastModeTimer = Clock::instance().createTimer();
        m_fastModeTimer->setSingleShot(true);
        connect(m_fastModeTimer.get(), &ClockTimer::timeout, this, [this] {
            m_fastMode = false;
            if (!m_dotaRunning) setInterval(idleIntervalMs);
        });
    }
    m_fastModeTimer->stop();
    m_fastModeTimer->start(fastModeDurationMs);
    if (!m_dotaRunning) setInterval(fastIntervalMs);
}

QCoro::Task<std::optional<QString>> GameMonitor::busyReason() {
    if (HibernationService::instance().isHibernating()) co_return QStringLiteral("a match is in progress");
    if (m_dotaRunning) co_return QStringLiteral("Dota 2 is running");
    const bool running = co_await isDotaRunning();
    if (running) co_return QStringLiteral("Dota 2 is running");
    co_return std::nullopt;
}

void GameMonitor::resetForTest() {
    ++m_generation;
    m_pollTimer.reset();
    m_fastModeTimer.reset();
    m_interval = 0;
    m_fastMode = false;
    m_dotaRunning = false;
    m_polling = false;
    m_firstPollDone = false;
    m_tickSkipped = false;
}

QCoro::Task<void> GameLauncher::launch() {
    // Steam has no reliable "is it running" probe on this platform; the URL handler starts it.
    // Copied: the launcher may be a temporary that does not outlive the first suspension.
    const QString opener = m_opener;
    if (opener == QLatin1String("xdg-open") && isTestHarness())
        throw GameLaunchError("Launching the game is disabled under the test harness");
    const OpenerRun run = co_await runOpener(opener, QString::fromLatin1(steamUrl), openerTimeoutMs, true, QStringLiteral("GameLauncher"));
    switch (run.outcome) {
    case OpenerRun::Outcome::failedToStart:
        throw GameLaunchError(run.detail.toStdString());
    case OpenerRun::Outcome::stillRunning:
        throw GameLaunchError(QStringLiteral("The game launcher (%1) did not finish within %2 s")
                                  .arg(opener)
                                  .arg(openerTimeoutMs / 1000)
                                  .toStdString());
    case OpenerRun::Outcome::exited:
        if (run.exitCode == 0) co_return;
        break;
    case OpenerRun::Outcome::crashed:
        break;
    }
    const bool crashed = run.outcome == OpenerRun::Outcome::crashed;
    QString text = crashed ? QStringLiteral("The game launcher (%1) crashed").arg(opener)
                           : QStringLiteral("The game launcher (%1) exited with status %2").arg(opener).arg(run.exitCode);
    if (!run.detail.isEmpty()) text += QStringLiteral(": ") + run.detail;
    throw GameLaunchError(text.toStdString(), crashed ? std::nullopt : std::optional<int>(run.exitCode));
}
