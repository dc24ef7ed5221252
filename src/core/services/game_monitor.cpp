#include "core/services/game_monitor.h"

#include "core/services/hibernation_service.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>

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
    const QString root = QDir::cleanPath(procRoot);
    if (root == QLatin1String("/proc") && isTestHarness()) return false;
    const QDir dir(root);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile comm(dir.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly)) continue; // the process went away meanwhile
        const QByteArray name = comm.read(64).trimmed();
        if (name == "dota2" || name == "dota2.exe") return true;
    }
    return false;
}

QCoro::Task<bool> GameMonitor::isDotaRunning() {
    const Detector detector = detectorSlot();
    if (!detector) co_return scanProcessList();
    try {
        co_return co_await detector();
    } catch (...) {
        co_return false;
    }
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
        connect(m_pollTimer.get(), &ClockTimer::timeout, this, [this] { pollDetached(); });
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
}

QCoro::Task<void> GameLauncher::launch() {
    // Steam has no reliable "is it running" probe on this platform; the URL handler starts it.
    if (m_opener == QLatin1String("xdg-open") && isTestHarness())
        throw GameLaunchError("Launching the game is disabled under the test harness");
    QProcess process;
    process.setProgram(m_opener);
    process.setArguments({QString::fromLatin1(steamUrl)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Starting is quick (fork and exec); a missing program is reported right here.
    process.start();
    if (!process.waitForStarted(5000)) throw GameLaunchError(process.errorString().toStdString());
    if (process.state() != QProcess::NotRunning) co_await qCoro(&process, &QProcess::finished);
}
