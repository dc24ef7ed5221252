/*
 * Takes a code-push patch from a timed or manual check to a staged download that a relaunch
 * activates. UpdateService owns the timers and the state that listeners read, while
 * PatchUpdateChecker talks to the client and turns its failures into empty or false results. A
 * check yields a version label, the download follows at once, and the label is then read again
 * from what was really staged. initialize() has to come first, because it reads the version that
 * labels are built on and starts the timers. The coroutines keep a QPointer to the service and
 * test it after waiting, since the object may be destroyed meanwhile.
 */
#include "core/services/self_update/update_service.h"

#include "core/services/app_relaunch.h"
#include "core/services/app_update/app_update_track.h"
#include "core/services/coach/coach_install.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QPointer>

namespace {
const QString kCheckerTag = QStringLiteral("[PatchUpdateChecker] ");


QString patchLabel(const QString& version, int number) { return version + QStringLiteral("+patch") + QString::number(number); }

// A failed read of the track falls back to stable, so neither a check, a download nor the log
// label fails because of it.
QString safeTrack() {
    try {
        return readAppUpdateTrack();
    } catch (...) {
        return QString::fromLatin1(AppUpdateTrack::kStable);
    }
}
} // namespace

QString updateStateText(UpdateState s) {
    switch (s) {
    case UpdateState::idle: return QStringLiteral("UpdateState.idle");
    case UpdateState::checking: return QStringLiteral("UpdateState.checking");
    case UpdateState::downloading: return QStringLiteral("UpdateState.downloading");
    case UpdateState::ready: return QStringLiteral("UpdateState.ready");
    case UpdateState::failed: return QStringLiteral("UpdateState.failed");
    }
    return QStringLiteral("UpdateState.idle");
}

// ---- PatchUpdateChecker ----

PatchUpdateChecker::PatchUpdateChecker(std::unique_ptr<CodePushClient> client) : m_client(std::move(client)) {}

// The first answer is kept for the checker's lifetime, including the false that a throwing client
// produces. A null client also counts as unavailable, which is why the methods below may use
// m_client without testing it once this returns true.
bool PatchUpdateChecker::isAvailable() {
    if (!m_available) {
        try {
            m_available = m_client && m_client->isAvailable();
        } catch (...) {
            m_available = false;
        }
    }
    return *m_available;
}

QCoro::Task<std::optional<QString>> PatchUpdateChecker::check(QString currentVersion) {
    if (!isAvailable()) co_return std::nullopt;
    try {
        const QString track = safeTrack();
        const CodePushCheckResult answer = co_await m_client->checkForUpdate(track);
        // restartRequired goes on as well: a patch is already staged then, and it still needs a
        // label to be offered under.
        if (answer != CodePushCheckResult::outdated && answer != CodePushCheckResult::restartRequired) co_return std::nullopt;
        const std::optional<int> next = co_await m_client->readNextPatch();
        const std::optional<int> current = co_await m_client->readCurrentPatch();
        int predicted = 0;
        // The check result carries no patch number, so the label is predicted. With 4 running and
        // 6 staged it is 6; with 4 running and nothing newer staged it is 5; with neither known it
        // is 1.
        if (!next || (current && *current >= *next)) predicted = current ? *current + 1 : 1;
        else predicted = *next;
        co_return patchLabel(currentVersion, predicted);
    } catch (const CodePushReadPatchError& e) {
        consoleLog(kCheckerTag + QStringLiteral("readPatch failed: ") + e.message());
    } catch (...) {
        consoleLog(kCheckerTag + QStringLiteral("check failed: ") + exceptionText());
    }
    co_return std::nullopt;
}

// Progress moves in fixed steps, 0, 20 and 100, because the client's update() reports none of its
// own. After a failure the last step reported simply stands.
QCoro::Task<bool> PatchUpdateChecker::update(std::function<void(int)> onProgress) {
    if (!isAvailable()) co_return false;
    auto report = [&onProgress](int p) {
        if (onProgress) onProgress(p);
    };
    try {
        const QString track = safeTrack();
        report(0);
        const CodePushCheckResult answer = co_await m_client->checkForUpdate(track);
        // The patch is already staged, so this counts as success without another download.
        if (answer == CodePushCheckResult::restartRequired) {
            report(100);
            co_return true;
        }
        report(20);
        co_await m_client->update(track);
        report(100);
        co_return true;
    } catch (const CodePushUpdateError& e) {
        consoleLog(kCheckerTag + QStringLiteral("update failed: ") + e.message() + QStringLiteral(" (reason=") +
                   reasonName(e.reason()) + QLatin1Char(')'));
    } catch (...) {
        consoleLog(kCheckerTag + QStringLiteral("download failed: ") + exceptionText());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> PatchUpdateChecker::readStagedVersion(QString currentVersion) {
    if (!isAvailable()) co_return std::nullopt;
    try {
        const std::optional<int> next = co_await m_client->readNextPatch();
        if (!next) co_return std::nullopt;
        const std::optional<int> current = co_await m_client->readCurrentPatch();
        // A staged patch counts only when it is newer than the running one: 5 staged over 4 gives
        // a label, 5 over 5 gives nothing. With no patch running, any staged number counts.
        if (!current || *current < *next) co_return patchLabel(currentVersion, *next);
    } catch (...) {
        consoleLog(kCheckerTag + QStringLiteral("readStagedVersion failed: ") + exceptionText());
    }
    co_return std::nullopt;
}

std::function<QCoro::Task<void>()>& PatchUpdateChecker::relaunch() {
    static std::function<QCoro::Task<void>()> fn = [] { return relaunchApplication(); };
    return fn;
}

QCoro::Task<void> PatchUpdateChecker::restart() {
    consoleLog(kCheckerTag + QStringLiteral("restart requested — relaunching to apply staged patch…"));
    co_await Clock::instance().delay(kRestartPauseMs);
    // The function is copied before the await, so replacing the static one meanwhile cannot
    // destroy the callable that is running.
    const auto fn = relaunch();
    if (fn) co_await fn();
}

// Makes a client of its own, so it works without a checker object. An unavailable client and any
// exception both read as no patch.
QCoro::Task<std::optional<int>> PatchUpdateChecker::readCurrentPatchNumber() {
    try {
        std::unique_ptr<CodePushClient> client = createCodePushClient();
        if (!client || !client->isAvailable()) co_return std::nullopt;
        const std::optional<int> current = co_await client->readCurrentPatch();
        co_return current;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- UpdateService ----

UpdateService::UpdateService(std::unique_ptr<UpdateChecker> checker, QObject* parent)
    : QObject(parent), m_checker(std::move(checker)) {
    packageVersion = [] { return std::optional<QString>(appVersionWithBuild()); };
}

UpdateService::~UpdateService() = default;

UpdateService& UpdateService::instance() {
    static UpdateService s(std::make_unique<PatchUpdateChecker>());
    return s;
}

// An empty predicate, the initial value, means that nothing supersedes patches.
std::function<bool()>& UpdateService::supersededByBinaryUpdate() {
    static std::function<bool()> predicate;
    return predicate;
}

QString UpdateService::versionLabel() const {
    if (!m_currentPatch) return m_currentVersion;
    return m_currentVersion + QStringLiteral("+patch") + QString::number(*m_currentPatch);
}

QString UpdateService::checkerLabel() {
    return QString::fromLatin1(kCodePushDisplayName) + QStringLiteral(" (") + safeTrack() + QLatin1Char(')');
}

QDateTime UpdateService::now() const { return Clock::instance().nowUtc().toLocalTime(); }

void UpdateService::setState(UpdateState s) {
    // Setting the same state again emits nothing; progress within downloading is announced
    // separately by the callback in backgroundCheck().
    if (s == m_state) return;
    m_state = s;
    Q_EMIT changed();
}

QCoro::Task<void> UpdateService::initialize() {
    if (m_initialized) co_return;
    // Set before the first await, so a second call made while the first still waits returns at
    // once instead of creating another pair of timers.
    m_initialized = true;
    try {
        // A missing function, an empty result and an exception all end in the "(unknown)" text,
        // and initialisation carries on.
        const std::optional<QString> v = packageVersion ? packageVersion() : std::nullopt;
        if (!v) throw std::runtime_error("no package version");
        m_currentVersion = *v;
    } catch (...) {
        consoleLog(QStringLiteral("[UpdateService] package-version read failed: ") + exceptionText());
        m_currentVersion = QStringLiteral("(unknown)");
    }
    QPointer<UpdateService> guard(this);
    const std::optional<int> patch = co_await PatchUpdateChecker::readCurrentPatchNumber();
    if (!guard) co_return;
    m_currentPatch = patch;
    consoleLog(QStringLiteral("[UpdateService] initialized — current=") + m_currentVersion + QStringLiteral(", patch=") +
               (m_currentPatch ? QString::number(*m_currentPatch) : QStringLiteral("none")) + QStringLiteral(", checker=") +
               checkerLabel() + QStringLiteral(", active=") + (m_checker->isAvailable() ? QStringLiteral("true") : QStringLiteral("false")) +
               QStringLiteral(", demoMode=false"));
    m_firstTimer = Clock::instance().createTimer(this);
    m_firstTimer->setSingleShot(true);
    connect(m_firstTimer.get(), &ClockTimer::timeout, this, [this] { backgroundCheck(); });
    m_firstTimer->start(kFirstCheckMs);
    m_hourlyTimer = Clock::instance().createTimer(this);
    connect(m_hourlyTimer.get(), &ClockTimer::timeout, this, [this] { backgroundCheck(); });
    m_hourlyTimer->start(kHourlyMs);
}

QCoro::Task<void> UpdateService::checkNow() { co_await backgroundCheck(true); }

QCoro::Task<void> UpdateService::backgroundCheck(bool force) {
    // Timer ticks step aside while a check or download is under way.
    if (!force && (m_state == UpdateState::checking || m_state == UpdateState::downloading)) co_return;
    // Without a usable client the state stays as it is, but the attempt still counts as a check in
    // m_lastCheckedAt.
    if (!m_checker->isAvailable()) {
        m_lastCheckedAt = now();
        co_return;
    }
    bool superseded = false;
    // A predicate that throws counts as not superseded, so patch checks go on.
    try {
        const auto& predicate = supersededByBinaryUpdate();
        superseded = predicate && predicate();
    } catch (...) {
    }
    if (superseded) {
        consoleLog(QStringLiteral("[UpdateService] skipped: a full binary update supersedes patches"));
        m_lastCheckedAt = now();
        co_return;
    }
    QPointer<UpdateService> guard(this);
    setState(UpdateState::checking);
    try {
        const std::optional<QString> found = co_await m_checker->check(m_currentVersion);
        if (!guard) co_return;
        m_lastCheckedAt = now();
        if (!found || *found == m_currentVersion) {
            setState(UpdateState::idle);
            co_return;
        }
        // Provisional, since the checker may have predicted the number; the staged version read
        // after the download replaces it when there is one.
        m_stagedVersion = *found;
        m_progress = 0;
        setState(UpdateState::downloading);
        // The callback holds the guard by value, so a report arriving after the service is gone is
        // dropped.
        auto onProgress = [guard](int p) {
            if (!guard) return;
            guard->m_progress = std::clamp(p, 0, 100);
            Q_EMIT guard->changed();
        };
        const bool ok = co_await m_checker->update(onProgress);
        if (!guard) co_return;
        if (ok) {
            std::optional<QString> staged;
            // Has its own try because the patch is already staged: failing to read its label must
            // keep the provisional one, not turn a good download into failed.
            try {
                staged = co_await m_checker->readStagedVersion(m_currentVersion);
            } catch (...) {
                consoleLog(QStringLiteral("[UpdateService] readStagedVersion threw: ") + exceptionText());
            }
            if (!guard) co_return;
            if (staged) m_stagedVersion = *staged;
        }
        setState(ok ? UpdateState::ready : UpdateState::failed);
    } catch (...) {
        consoleLog(QStringLiteral("[UpdateService] bg check error: ") + exceptionText() + QStringLiteral("\n") +
                   QStringLiteral("(no stack trace)"));
        if (guard) setState(UpdateState::failed);
    }
}

// Only hides the offer; the staged patch is left alone. If a later check answers restartRequired,
// update() succeeds without downloading and the state returns to ready.
void UpdateService::dismiss() {
    if (m_state == UpdateState::ready) setState(UpdateState::idle);
}

QCoro::Task<void> UpdateService::applyAndRestart() {
    // Only ready guarantees that a download has succeeded, so a call from any other state is
    // logged and dropped.
    if (m_state != UpdateState::ready) {
        consoleLog(QStringLiteral("[UpdateService] applyAndRestart from state=") + updateStateText(m_state) + QStringLiteral(" — ignored"));
        co_return;
    }
    consoleLog(QStringLiteral("[UpdateService] applying patch + restarting…"));
    QPointer<UpdateService> guard(this);
    try {
        co_await m_checker->restart();
    } catch (...) {
        consoleLog(QStringLiteral("[UpdateService] restart threw: ") + exceptionText());
        if (guard) setState(UpdateState::failed);
    }
}

// Stops future ticks only. A check already waiting on the client runs on to its end.
void UpdateService::dispose() {
    if (m_hourlyTimer) m_hourlyTimer->stop();
    if (m_firstTimer) m_firstTimer->stop();
}

void UpdateService::setPreview(UpdateState state, int progress, std::optional<QString> stagedVersion, QString currentVersion,
                               std::optional<int> currentPatch, std::optional<QDateTime> lastCheckedAt) {
    // Assigned directly instead of through setState(), so listeners are told once, after all
    // fields are in place, even when the state itself has not changed.
    m_state = state;
    m_progress = std::clamp(progress, 0, 100);
    m_stagedVersion = std::move(stagedVersion);
    m_currentVersion = std::move(currentVersion);
    m_currentPatch = currentPatch;
    m_lastCheckedAt = std::move(lastCheckedAt);
    Q_EMIT changed();
}

void UpdateService::resetForTest(std::unique_ptr<UpdateChecker> checker) {
    // The timers stop before the checker is replaced, so no tick reaches a half-reset service.
    // Clearing m_initialized lets initialize() run again, while the static predicate and relaunch
    // function keep whatever was installed.
    dispose();
    m_firstTimer.reset();
    m_hourlyTimer.reset();
    m_checker = std::move(checker);
    m_state = UpdateState::idle;
    m_currentVersion.clear();
    m_currentPatch.reset();
    m_stagedVersion.reset();
    m_progress = 0;
    m_lastCheckedAt.reset();
    m_initialized = false;
    packageVersion = [] { return std::optional<QString>(appVersionWithBuild()); };
}
