/*
 * Launches, watches and stops the coach process and talks to it over loopback HTTP. A start
 * removes an older coach, chooses executable and ports, spawns with new tokens, then polls /ready
 * and announces the result. Output and exit come back as QProcess signals, and exit code 42 leads
 * to a limited number of relaunches. The steps share m_process for the running coach,
 * m_startInFlight to hold back a second start until the first has launched, and m_stopRequested to
 * tell a requested exit from an unexpected one. Most HTTP calls turn failure into false or
 * nullopt.
 */
#include "core/services/coach/vexarin_backend_service.h"
#include "core/json/json_read.h"

#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/performance/perf_monitor.h"
#include "core/utils/app_paths.h"
#include "core/services/coach/coach_install.h"
#include "core/utils/clock.h"
#include "core/utils/exception_text.h"
#include "core/utils/console_log.h"
#include "core/utils/detached.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoroProcess>
#include <QCoroSignal>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
template <class T>
Json obj1(const char* k, const T& v) {
    Json j = Json::object();
    j[k] = v;
    return j;
}
constexpr qint64 kReadyPollMs = 500;
// 700 polls at 500 ms make the 350 seconds named in joinRunningSpawn(); the time spent in the
// requests comes on top.
constexpr int kJoinAttempts = 700;
constexpr int kPluginRestartLimit = 3;
// Five minutes. Together with the limit above it allows three relaunches after exit code 42 in one
// window; see handleExit().
constexpr qint64 kPluginWindowMs = 300000;

// A null pointer gives an empty text, and an exception not derived from std::exception gives
// "unknown error", so this can be called from any catch block.
QString errorText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromStdString(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

// An unreadable body or a "status" that is not a string gives nullopt, which compares unequal to
// every expected word, so callers treat it as a refusal.
std::optional<QString> replyStatusText(const QByteArray& body) {
    try {
        const Json j = jr::parseJsonText(body);
        if (j.is_object() && jr::at(j, "status").is_string()) return QString::fromStdString(j["status"].get<std::string>());
    } catch (...) {
    }
    return std::nullopt;
}

Json decodeObject(const QByteArray& body) {
    return jr::parseJsonObject(body);
}

// Keeps only a leading three-part number: "1.8.2-beta" gives "1.8.2", while "v1.8.2" and "1.8"
// give an empty string. Callers take empty to mean that the version is unknown.
QString shortVersion(const std::optional<QString>& text) {
    if (!text) return {};
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+\\.\\d+\\.\\d+)"));
    const auto m = re.match(*text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Compares the parts as numbers, so 1.10.0 is not below 1.8.2 although it would sort first as
// text. Equal versions and text without exactly three parts give false, so an unknown version is
// not treated as too old.
bool versionBelow(const QString& v, int a, int b, int c) {
    const QStringList p = v.split(QLatin1Char('.'));
    if (p.size() != 3) return false;
    const int x[3] = {p[0].toInt(), p[1].toInt(), p[2].toInt()};
    const int y[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i];
    return false;
}

// Runs the GSI-token hook and records its answer; kept out of a lambda so nothing dangles.
QCoro::Task<void> runGsiProvision(std::function<QCoro::Task<std::optional<QString>>(int)> hook, int port,
                                  std::shared_ptr<std::optional<QString>> out, std::shared_ptr<CoachCompletion> done) {
    // A hook that throws counts as no token. The result sits behind a shared pointer because the
    // start may have timed out and moved on by the time the hook answers.
    try {
        *out = co_await hook(port);
    } catch (...) {
        out->reset();
    }
    if (!done->isDone()) done->complete();
}

}  // namespace

QString toString(ClearPlayerOutcome o) {
    // Indexed by the enum's numeric value, so the names must stay in the order of the enum and a
    // new value needs a name here too.
    static const char* names[] = {"cleared", "notRunning", "unsupported", "superseded", "unreachable", "busy", "failed"};
    return QStringLiteral("ClearPlayerOutcome.") + QLatin1String(names[static_cast<int>(o)]);
}

// Works once: the first call wins and later ones are ignored, which lets a result and a timeout
// compete for the same completion. The fields are set before the signal because waiters may resume
// inside the emit.
void CoachCompletion::complete(std::exception_ptr error, int value) {
    if (m_done) return;
    m_done = true;
    m_error = std::move(error);
    m_value = value;
    Q_EMIT finished();
}

// Can be awaited by several callers and also after completion, when it returns without suspending.
// A stored error is thrown again in each waiter. The caller must hold the completion alive while
// waiting.
QCoro::Task<int> CoachCompletion::wait() {
    if (!m_done) co_await qCoro(this, &CoachCompletion::finished);
    if (m_error) std::rethrow_exception(m_error);
    co_return m_value;
}

// One spawned coach process with its output state.
struct VexarinBackendService::Child {
    QProcess* proc = nullptr;
    // Each stream has its own decoder because a decoder remembers an incomplete character. If a
    // two-byte character is split across two reads, the second read completes it, even with output
    // from the other stream in between.
    QStringDecoder outDecoder{QStringDecoder::Utf8};
    QStringDecoder errDecoder{QStringDecoder::Utf8};
    BoundedOutputBuffer out;
    BoundedOutputBuffer err;
    StatusLineFn onStatusLine;
    // Makes handleExit() act only once, and tells the failure path of a start that the process
    // object is already due for deletion.
    bool exited = false;
};

VexarinBackendService& VexarinBackendService::instance() {
    // Created on first use and not deleted, so it does not take part in static destruction at
    // exit, when other objects it uses may be gone.
    static VexarinBackendService* service = new VexarinBackendService();
    return *service;
}

VexarinBackendService::VexarinBackendService(QObject* parent) : QObject(parent) {
    m_backendLog.setRedactor([this](const QString& line) { return redact(line); });
}

qint64 VexarinBackendService::processId() const {
    return m_process ? m_process->processId() : 0;
}

// Resolved on first use and then kept, so the spawn environment and the heartbeat lookup refer to
// the same folder.
const CoachRuntimeDir& VexarinBackendService::runtimeDir() {
    if (!m_runtimeDir) m_runtimeDir = CoachRuntimeDir::resolve();
    return *m_runtimeDir;
}

QString VexarinBackendService::backendLogPath() const {
    return AppPaths::appSupportDir() + QStringLiteral("/vexarin_backend.log");
}

// ---------------------------------------------------------------- backend log

QString VexarinBackendService::redact(const QString& line) const {
    QString out = secretRedactor ? secretRedactor(line) : line;
    // Our own secrets are masked whatever the redactor knows about them.
    QStringList secrets;
    if (const auto& auth = CoachLocalAuth::instance().launchAuth()) {
        secrets << auth->controlToken() << auth->webhookToken();
        if (auth->gsiAuthToken()) secrets << *auth->gsiAuthToken();
    }
    if (!m_lastApiKey.isEmpty()) secrets << m_lastApiKey;
    // The length floor keeps a short value from blanking out unrelated parts of a line.
    for (const QString& s : std::as_const(secrets))
        if (s.size() >= 8) out.replace(s, QStringLiteral("<redacted>"));
    return out;
}

void VexarinBackendService::log(const QString& line) {
    m_backendLog.log(line);
}

void VexarinBackendService::openBackendLog() {
    const QString dir = AppPaths::appSupportDir();
    // Called early in a start, so a missing folder ends that start before any process is touched.
    if (!AppPaths::ensurePrivateDir(dir)) throw CoachStartError("application-support directory is not available");
    m_backendLog.open(backendLogPath());
}

void VexarinBackendService::closeBackendLog() {
    m_backendLog.close();
}

// The callback belongs to one start, the signal reaches every listener; both get the same text.
void VexarinBackendService::emitStatus(const StatusLineFn& fn, const QString& text) {
    if (fn) fn(text);
    Q_EMIT statusLine(text);
}

// ---------------------------------------------------------------- start

QCoro::Task<void> VexarinBackendService::startBackend(bool isRespawn, StatusLineFn onStatusLine) {
    // A second caller waits for the first start and gets its error, if any. That wait ends when
    // the process has launched, not when it is ready; callers arriving after the launch go through
    // joinRunningSpawn() instead.
    if (m_startInFlight) {
        consoleLog(QStringLiteral("[Backend] startBackend: another start is in progress — waiting for it instead of racing it"));
        auto inFlight = m_startInFlight;
        co_await inFlight->wait();
        co_return;
    }
    // No await stands between the check above and this line, so two callers on the same thread
    // cannot both become the starting one.
    m_startInFlight = std::make_shared<CoachCompletion>();
    std::exception_ptr error;
    try {
        co_await startBackendInner(isRespawn, std::move(onStatusLine));
    } catch (...) {
        error = std::current_exception();
    }
    // After a successful launch startBackendInner() has already released it and this does nothing.
    // It matters for starts that fail or are cancelled earlier, whose waiters would otherwise
    // hang.
    releaseStartInFlight(error);
    if (error) std::rethrow_exception(error);
}

void VexarinBackendService::releaseStartInFlight(std::exception_ptr error) {
    // The member is emptied before completing, so a waiter that resumes at once and tries again
    // does not find the finished start and wait on it.
    auto held = std::move(m_startInFlight);
    m_startInFlight.reset();
    if (held && !held->isDone()) held->complete(error);
}

QCoro::Task<void> VexarinBackendService::relaunchAfterUnexpectedExit() {
    // Reuses the callback of the last start that supplied one. Failures are logged and go no
    // further, as there is no user action waiting for this result.
    try {
        co_await startBackend(true, m_statusLineCallback);
    } catch (const std::exception& e) {
        log(QStringLiteral("Coach crash-respawn failed: ") + QString::fromStdString(e.what()));
    }
}

// For a caller that finds a process already running. It polls on its own and throws at the end,
// because a normal return would tell the caller that the coach is ready.
QCoro::Task<void> VexarinBackendService::joinRunningSpawn() {
    consoleLog(QStringLiteral("[Backend] startBackend: process already spawned by another caller — waiting for /ready before returning"));
    for (int attempt = 1; attempt <= kJoinAttempts; ++attempt) {
        if (co_await isBackendReady()) {
            consoleLog(QStringLiteral("[Backend] /ready returned 200 after %1ms (concurrent-spawn wait)").arg(attempt * kReadyPollMs));
            co_return;
        }
        co_await Clock::instance().delay(kReadyPollMs);
    }
    consoleLog(QStringLiteral("[Backend] ⚠️ /ready never returned 200 within 350s during concurrent-spawn wait — throwing so caller knows NOT to assume ready"));
    throw BackendConcurrentSpawnTimeoutException();
}

QCoro::Task<void> VexarinBackendService::startBackendInner(bool isRespawn, StatusLineFn onStatusLine) {
    Q_UNUSED(isRespawn);
    // Kept for relaunches that have no callback of their own; a start without one leaves the
    // earlier callback in place.
    if (onStatusLine) m_statusLineCallback = onStatusLine;
    if (m_process) {
        co_await joinRunningSpawn();
        co_return;
    }

    Q_EMIT watchdogStopRequested();
    openBackendLog();
    // Comes before the ports are chosen, so that a port freed by the old coach can be used again
    // by the new one.
    co_await killExistingBackendProcess();
    // killExistingBackendProcess() sets the flag. Without this reset the check before the spawn
    // would see a stop request and cancel this very start.
    m_stopRequested = false;

    // Executable and working directory.
    QString executable;
    QString workingDir;
    const bool custom = customBinaryPath && !customBinaryPath->isEmpty();
    std::optional<QString> asset;
    // An explicit custom path wins, then the prepared bundle, then the installed one. The
    // preparation hook is not run at all when a custom path is set.
    if (!custom && prepareCachedBundle) asset = co_await prepareCachedBundle();
    if (custom) {
        executable = *customBinaryPath;
        workingDir = QFileInfo(executable).absolutePath();
        consoleLog(QStringLiteral("Using custom binary: ") + executable);
    } else if (asset) {
        executable = *asset;
        workingDir = QFileInfo(executable).absolutePath();
        consoleLog(QStringLiteral("Using asset binary: ") + executable);
        consoleLog(QStringLiteral("Working directory: ") + workingDir);
    } else {
        const QString bundle = coachBundleDir ? coachBundleDir() : QString();
        workingDir = bundle + QStringLiteral("/Vexarin Coach");
        executable = workingDir + QStringLiteral("/Vexarin Coach");
    }

    {
        QFile exe(executable);
        // Adds the owner's execute right and keeps the other permissions. A failure is only logged
        // here; the check before the spawn decides whether the file can be run.
        if (exe.exists() && exe.setPermissions(exe.permissions() | QFile::ExeOwner | QFile::ExeUser))
            consoleLog(QStringLiteral("✅ Made binary executable"));
        else if (exe.exists())
            consoleLog(QStringLiteral("Could not chmod: ") + exe.errorString());
    }
    // The coach's own folders, beside a coach that is there: none for one that is missing.
    for (const char* sub : {"logs", "data", "config"}) {
        if (!QFileInfo(executable).isFile()) break;
        const QString path = workingDir + QLatin1Char('/') + QLatin1String(sub);
        if (QFileInfo::exists(path)) continue;
        if (!AppPaths::makePrivatePath(path)) {
            consoleLog(QStringLiteral("Could not create directories: cannot create ") + path);
            break;
        }
        consoleLog(QStringLiteral("Created %1 directory").arg(QLatin1String(sub)));
    }
    consoleLog(QStringLiteral("Starting backend: ") + executable);
    consoleLog(QStringLiteral("Working dir: ") + workingDir);

    // Runs first because the webhook port goes into the conflict message, the entry checks and the
    // coach's environment, and must be settled by then.
    if (bindWebhookServer) bindWebhookServer();
    // The search starts from the base port on each launch, not from the port last used, so a past
    // conflict does not carry over.
    CoachPorts::coachHttp = findFreeLoopbackPort(CoachPorts::baseCoachHttp);
    CoachPorts::gsi = findFreeLoopbackPort(CoachPorts::baseGsi);
    if (CoachPorts::webhook != CoachPorts::baseWebhook || CoachPorts::coachHttp != CoachPorts::baseCoachHttp
        || CoachPorts::gsi != CoachPorts::baseGsi) {
        log(QStringLiteral("⚠ Port conflict detected — using webhook=%1 coach_http=%2 gsi=%3 (defaults %4/%5/%6).")
                .arg(CoachPorts::webhook).arg(CoachPorts::coachHttp).arg(CoachPorts::gsi)
                .arg(CoachPorts::baseWebhook).arg(CoachPorts::baseCoachHttp).arg(CoachPorts::baseGsi));
    }

    // GSI token for this launch, bounded so a slow game-folder lookup cannot hold the spawn.
    std::optional<QString> gsiToken;
    if (provisionGsiToken) {
        auto result = std::make_shared<std::optional<QString>>();
        auto done = std::make_shared<CoachCompletion>();
        auto timer = Clock::instance().createTimer();
        timer->setSingleShot(true);
        connect(timer.get(), &ClockTimer::timeout, done.get(), [done] { done->complete(); });
        timer->start(5000);
        // Started without awaiting it; the hook and the 5-second timer both complete the same
        // object. The hook needs the GSI port, so it cannot run before the ports are chosen.
        runGsiProvision(provisionGsiToken, CoachPorts::gsi, result, done);
        co_await done->wait();
        timer->stop();
        // Copied at this moment. A token that arrives after the timeout is still written to the
        // shared result but is not used for this launch.
        gsiToken = *result;
    }
    log(gsiToken ? QStringLiteral("GSI auth for this launch: provisioned")
                 : QStringLiteral("GSI auth for this launch: not provisioned (cfg not migrated yet)"));

    const CoachRuntimeDir& rt = runtimeDir();
    // The coach is told to use this folder through its environment, so a start with a refused one
    // ends here, before a process exists.
    if (!rt.isUsable()) throw CoachStartError(("runtime directory refused: " + rt.path() + " " + rt.problem()).toStdString());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QList<QPair<QString, QString>> added = {
        {QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1")},
        {QStringLiteral("LOGURU_LEVEL"), QStringLiteral("INFO")},
        {QStringLiteral("VEXARIN_WEBHOOK_PORT"), QString::number(CoachPorts::webhook)},
        {QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(CoachPorts::coachHttp)},
        {QStringLiteral("VEXARIN_GSI_PORT"), QString::number(CoachPorts::gsi)},
        {QStringLiteral("VEXARIN_RUNTIME_DIR"), rt.path()},
        {QStringLiteral("ESPEAK_DATA_PATH"), workingDir + QStringLiteral("/_internal/espeakng_loader/espeak-ng-data")},
        {QStringLiteral("VEXARIN_COACH_ENABLE_BOT_LOBBY"),
         (coachInBotLobbies && coachInBotLobbies()) ? QStringLiteral("1") : QStringLiteral("0")},
    };
    // Only the variables listed above are printed. The tokens are added by applyToEnvironment()
    // when the process is set up, so they do not appear in this line.
    QStringList shown;
    for (const auto& [k, v] : added) {
        env.insert(k, v);
        shown << k + QLatin1Char('=') + v;
    }
    consoleLog(QStringLiteral("Environment vars: ") + shown.join(QStringLiteral(", ")));

    // Hardware check: only the cached verdict exists on this platform.
    const std::optional<QString> versionText = readCoachVersionText ? readCoachVersionText(executable) : std::nullopt;
    const QString coachVersion = shortVersion(versionText);
    // An unknown version is empty and takes the other branch, where the cache lookup is skipped
    // and the coach still starts. Version 1.8.1 is reported as unsupported; 1.8.2 is not.
    if (!coachVersion.isEmpty() && versionBelow(coachVersion, 1, 8, 2)) {
        log(QStringLiteral("[Backend] calibration: coach %1 predates --calibrate (needs 1.8.2) — not probing").arg(coachVersion));
        consoleLog(QStringLiteral("[Backend] calibration: CalibrationResult(verdict: unsupported, fromCache: false)"));
        if (!m_stopRequested) emitStatus(onStatusLine, QStringLiteral("UIMSG - This coach does not support the hardware check"));
    } else {
        std::optional<CalibrationResult> cached;
        try {
            // Asked as every spawn asks it; the check it would decide about does not run here.
            if (isMatchInProgress) (void)isMatchInProgress();
            const QString appVersion = appVersionWithBuild();
            if (calibrationCache && !coachVersion.isEmpty() && !appVersion.isEmpty()) {
                // A stored verdict belongs to one pair of app and coach versions, so changing
                // either one finds nothing. In this function the verdict is only logged and does
                // not alter how the coach is started.
                cached = calibrationCache->lookup(appVersion, coachVersion);
                if (cached)
                    log(QStringLiteral("[Backend] calibration cached for app %1 / coach %2: %3").arg(appVersion, coachVersion, cached->toString()));
            }
            if (!cached) log(QStringLiteral("[Backend] calibration skipped (noGpuPath)"));
        } catch (...) {
            log(QStringLiteral("[Backend] calibration step failed (coach starts anyway): ") + exceptionText());
        }
        consoleLog(QStringLiteral("[Backend] calibration: ") + (cached ? cached->toString() : QStringLiteral("none")));
    }

    // A stop that arrives during the awaits above finds no process to end and can only leave this
    // flag. The start then returns normally without spawning, and listeners learn of it from
    // stoppedByRequest().
    if (m_stopRequested) {
        consoleLog(QStringLiteral("[Backend] stop requested during calibration — not spawning"));
        emitStatus(onStatusLine, QStringLiteral("UIMSG - Startup cancelled."));
        Q_EMIT stoppedByRequest();
        co_return;
    }

    const CoachSpawnPlan plan = CoachSpawnPlan::forExecutable(executable, co_await probeSetprivPdeathsig());
    const WebhookTokenPolicy policy =
        webhookTokenPolicyFor ? webhookTokenPolicyFor(versionText) : WebhookTokenPolicy::compatVersionUnknown;
    // New tokens for each launch. They are registered before the process starts, so the app side
    // already knows them when the coach makes its first call.
    const CoachLaunchAuth auth = CoachLaunchAuth::generate(gsiToken);
    CoachLocalAuth::instance().resetForSpawn(auth, policy);

    // Separates a process that never started from one that started and then failed: only the first
    // emits launchFailed().
    bool launched = false;
    std::shared_ptr<Child> child;
    try {
        const QFileInfo exeInfo(executable);
        // Checked here to give a message that names the path, which the process error might not
        // do.
        if (!exeInfo.exists()) throw CoachStartError(("coach executable not found: " + executable).toStdString());
        if (!exeInfo.isExecutable()) throw CoachStartError(("coach executable is not executable: " + executable).toStdString());
        child = std::make_shared<Child>();
        child->onStatusLine = onStatusLine;
        auto* proc = new QProcess(this);
        child->proc = proc;
        proc->setProgram(plan.executable);
        proc->setArguments(plan.arguments);
        proc->setProcessEnvironment(auth.applyToEnvironment(env));
        proc->setWorkingDirectory(workingDir);
        proc->setProcessChannelMode(QProcess::SeparateChannels);
        proc->setInputChannelMode(QProcess::ManagedInputChannel);
        // What the coach writes under our folders (its log, its runtime records) is the player's
        // alone from the first byte, whatever mode it asks for. A blocked or ignored signal would
        // outlive the exec: the coach starts with the default handling of every signal, whatever
        // whoever started us had set.
        proc->setChildProcessModifier([] {
            ::umask(077);
            // This code runs in the child between fork and exec, where only async-signal-safe
            // calls are allowed: no allocation, no logging and no Qt objects.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction fresh {};
            fresh.sa_handler = SIG_DFL;
            sigemptyset(&fresh.sa_mask);
            // SIGKILL and SIGSTOP cannot be given another handler, so they are left out. Numbers
            // the system refuses merely make the call fail, which is ignored.
            for (int sig = 1; sig < NSIG; ++sig)
                if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &fresh, nullptr);
        });
        // The captured shared pointer keeps the child record alive as long as the process object
        // has these connections, even after m_child points to a newer spawn.
        connect(proc, &QProcess::readyReadStandardOutput, this, [this, child] { handleOutput(child.get(), false); });
        connect(proc, &QProcess::readyReadStandardError, this, [this, child] { handleOutput(child.get(), true); });
        // A crash is reported as -1, because the code that comes with it has no exit meaning and
        // must not be mistaken for 42.
        connect(proc, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus status) {
            handleExit(child.get(), status == QProcess::CrashExit ? -1 : code);
        });
        proc->start();
        // Nothing has been published yet, so on failure only the process object needs to be
        // removed; m_process still shows that no coach runs.
        if (!co_await qCoro(proc).waitForStarted(30000)) {
            const QString why = proc->errorString();
            proc->deleteLater();
            throw CoachStartError(why.toStdString());
        }
        launched = true;
        // Set before the start is released: a caller that resumes and starts again must find the
        // process and join it, or it would spawn a second coach.
        m_process = proc;
        m_child = child;
        // Numbers the spawns so that the readiness of each one can be announced once, even when
        // two starts are waiting for it.
        ++m_spawnSerial;
        releaseStartInFlight(nullptr);
        const qint64 pid = proc->processId();
        ProcessKillGuard::noteSpawnedChild(pid);
        // From here on the listener check can recognise our coach, which setPlayer() requires
        // before it sends the API key. The PID goes back to 0 wherever m_process is cleared.
        CoachListenerCheck::setExpectedCoachPid(pid);
        CoachListenerCheck::setCoachInstallRoot(QFileInfo(workingDir).absolutePath());
        log(QStringLiteral("✅ Process started with PID: %1").arg(pid)
            + (plan.parentDeathProtected ? QStringLiteral(" (parent-death protected)") : QString()));
        m_spawnedAtMs = Clock::instance().nowMsSinceEpoch();
        m_lastOutputAtMs = 0;
        Q_EMIT spawned(pid);

        log(QStringLiteral("Waiting for backend to be ready..."));
        // Throws if the process ends and no other takes its place; the handler below then cleans
        // up.
        co_await readinessWait(onStatusLine);
        // A start whose own process died waits on for the one a respawn launched meanwhile, and
        // that one's own start waits for it too: whichever sees it ready first announces it, once,
        // so the coach is not given the player and its hotkeys again by the second.
        if (m_process && m_readyAnnouncedSerial == m_spawnSerial) {
            log(QStringLiteral("Coach PID %1 is ready (already announced by the other start waiting for it)").arg(m_process->processId()));
            co_return;
        }
        // Must happen before ready() and the awaits after it, or the other waiting start could
        // pass the check above and announce the same coach again.
        if (m_process) m_readyAnnouncedSerial = m_spawnSerial;
        log(QStringLiteral("✅ Backend is running and ready"));
        Q_EMIT ready();
        // ready() goes out first, then the stored settings are replayed after a respawn. Spooled
        // events are relayed last.
        co_await afterReady();
        if (relaySpooledEvents) relaySpooledEvents(std::nullopt);
    } catch (...) {
        const auto error = std::current_exception();
        log(QStringLiteral("Failed to start backend: ") + errorText(error));
        if (!launched) Q_EMIT launchFailed(executable, errorText(error));
        // A coach that launched but did not get through the start is asked to quit. The exited
        // flag is tested before the process is used, since handleExit() has by then scheduled its
        // deletion.
        if (child && child->proc && !child->exited && child->proc->state() != QProcess::NotRunning) child->proc->terminate();
        // Cleared only if this start's process is still the current one; a relaunch may have put a
        // newer process here.
        if (child && m_process == child->proc) {
            m_process = nullptr;
            CoachListenerCheck::setExpectedCoachPid(0);
        }
        std::rethrow_exception(error);
    }
}

// Polls until the coach is ready, with no overall limit while a process exists, since a first
// launch can take minutes. It gives up only when the process stays gone.
QCoro::Task<void> VexarinBackendService::readinessWait(StatusLineFn onStatusLine) {
    const qint64 started = Clock::instance().monotonicMs();
    int checks = 0;
    int goneRounds = 0;
    for (;;) {
        if (!m_process) {
            // Ten rounds without a process are tolerated, at least 5 seconds at 500 ms each. That
            // gives a relaunch after exit code 42 time to set m_process again, which resets the
            // count; the eleventh such round in a row ends the wait.
            if (goneRounds >= 10) break;
            ++goneRounds;
        } else {
            goneRounds = 0;
        }
        ++checks;
        co_await Clock::instance().delay(kReadyPollMs);
        const bool isReady = co_await isBackendReady();
        const qint64 elapsed = Clock::instance().monotonicMs() - started;
        if (isReady) {
            log(QStringLiteral("✅ Backend ready after %1ms (%2 checks)").arg(elapsed).arg(checks));
            PerfMonitor::instance().recordOperation(QStringLiteral("coach.ready_wait"), elapsed);
            co_return;
        }
        // With 500 ms between checks this logs about every 2 seconds at the earliest, and the user
        // message below appears at most about once a minute. Slow requests stretch both.
        if (checks % 4 == 0) log(QStringLiteral("Still waiting ....(%1ms)").arg(elapsed));
        if (checks % 120 == 0)
            emitStatus(onStatusLine, QStringLiteral("UIMSG - Still starting up (the first launch can take several minutes)..."));
    }
    PerfMonitor::instance().recordOperation(QStringLiteral("coach.ready_wait"),
                                            Clock::instance().monotonicMs() - started, true);
    throw CoachStartError("Backend process exited before becoming ready");
}

// ---------------------------------------------------------------- output and exit

void VexarinBackendService::handleOutput(Child* child, bool isStdErr) {
    if (!child->proc) return;
    // Lenient decoding: a bad byte becomes U+FFFD and the pipe keeps draining.
    const QByteArray bytes = isStdErr ? child->proc->readAllStandardError() : child->proc->readAllStandardOutput();
    // handleExit() also calls this to empty the pipes, and often there is nothing left.
    if (bytes.isEmpty()) return;
    // The decoder holds back an incomplete character at the end of the chunk and puts it in front
    // of the next one.
    const QString chunk = isStdErr ? child->errDecoder.decode(bytes) : child->outDecoder.decode(bytes);
    (isStdErr ? child->err : child->out).add(chunk);
    log((isStdErr ? QStringLiteral("Backend stderr: ") : QStringLiteral("Backend stdout: ")) + chunk);
    m_lastOutputAtMs = Clock::instance().nowMsSinceEpoch();
    Q_EMIT outputChunk(chunk);
    // Reported once; a later spawn does not clear the flag. The match looks at one chunk at a
    // time, so the text has to arrive within a single read.
    if (!m_ttsProviderSeen) {
        static const QRegularExpression re(QStringLiteral("\\[KOKORO\\] ONNX session active provider: (\\w+)"));
        const auto m = re.match(chunk);
        if (m.hasMatch()) {
            const QString name = m.captured(1);
            // "CUDAExecutionProvider" is reported, "CPUExecutionProvider" is not. The CPU case
            // also leaves the flag unset, so a later line naming another provider still counts.
            if (name.endsWith(QLatin1String("ExecutionProvider")) && name != QLatin1String("CPUExecutionProvider")) {
                m_ttsProviderSeen = true;
                Q_EMIT ttsOnGpuReported(name);
            }
        }
    }
    // Trimmed for display only: outputChunk() and the log got the text as it came. A chunk can
    // hold several lines or part of one.
    const QString trimmed = chunk.trimmed();
    if (child->onStatusLine) child->onStatusLine(trimmed);
    Q_EMIT statusLine(trimmed);
}

void VexarinBackendService::handleExit(Child* child, int code) {
    if (child->exited) return;
    child->exited = true;
    // Output written just before the exit may still be in the pipes. It is read before the final
    // texts are logged and before the process object goes away.
    handleOutput(child, false);
    handleOutput(child, true);
    log(QStringLiteral("Backend process exited with code: %1").arg(code));
    if (child->out.isNotEmpty()) log(QStringLiteral("Final stdout: ") + child->out.text());
    if (child->err.isNotEmpty()) log(QStringLiteral("Final stderr: ") + child->err.text());
    QProcess* proc = child->proc;
    // Only the current process clears the shared state; a late exit of an older one must not hide
    // a newer coach.
    if (m_process == proc) {
        m_process = nullptr;
        CoachListenerCheck::setExpectedCoachPid(0);
    }
    if (proc) proc->deleteLater();

    // A 42 that answers our own stop (quit, an update swap) is a requested exit, not a relaunch request.
    if (code != 42 || m_stopRequested) {
        m_pluginRestartCount = 0;
        m_pluginRestartWindowStartMs.reset();
        // Copied and then reset before exited() is emitted, so a listener that starts the coach
        // again does not find an old stop request.
        const bool requested = m_stopRequested;
        m_stopRequested = false;
        // After an unexpected exit the events the coach left behind are passed on through
        // sendOutboxEntry(), which checks each one before posting it.
        if (!requested && relaySpooledEvents) {
            relaySpooledEvents(CoachPersistedState::EntrySender(
                [this](const Json& entry) { return sendOutboxEntry(entry); }));
        }
        Q_EMIT exited(code, requested);
        return;
    }
    const qint64 now = Clock::instance().monotonicMs();
    // The window is fixed from its first restart and does not slide. Exits with 42 at 0, 60 and
    // 120 seconds are relaunched as 1, 2 and 3, and one at 200 seconds is suppressed. One at 301
    // seconds opens a new window and counts as 1.
    if (!m_pluginRestartWindowStartMs || now - *m_pluginRestartWindowStartMs > kPluginWindowMs) {
        m_pluginRestartWindowStartMs = now;
        m_pluginRestartCount = 0;
    }
    ++m_pluginRestartCount;
    if (m_pluginRestartCount > kPluginRestartLimit) {
        log(QStringLiteral("Plugin update restart suppressed — %1 restarts within 300s suggests a bad patch. Leaving backend stopped.")
                .arg(m_pluginRestartCount));
        Q_EMIT pluginLoop();
        return;
    }
    log(QStringLiteral("Plugin update applied (exit 42) — relaunching backend (%1/3)...").arg(m_pluginRestartCount));
    // m_process is already empty, so this start spawns instead of joining. It runs detached
    // because a signal handler cannot await it.
    detached(startBackend(true, child->onStatusLine ? child->onStatusLine : m_statusLineCallback));
}

// ---------------------------------------------------------------- stop and sweep

QCoro::Task<bool> VexarinBackendService::waitForProcessEnd(QPointer<QProcess> proc, qint64 limitMs) {
    // Gives true once the process has ended and false on timeout. A process object that was
    // deleted counts as ended, hence the QPointer.
    if (!proc || proc->state() == QProcess::NotRunning) co_return true;
    auto done = std::make_shared<CoachCompletion>();
    // The exit and the timer complete the same object with 1 or 0, and the first one decides.
    connect(proc.data(), &QProcess::finished, done.get(), [done] { done->complete(nullptr, 1); });
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, done.get(), [done] { done->complete(nullptr, 0); });
    timer->start(limitMs);
    const int ended = co_await done->wait();
    co_return ended == 1;
}

QCoro::Task<void> VexarinBackendService::stopBackend() {
    // Set even when no process runs, so that a start still preparing its launch stops before the
    // spawn. With a process, it makes handleExit() report the exit as requested.
    m_stopRequested = true;
    Q_EMIT stoppedByRequest();
    if (!m_process) co_return;
    consoleLog(QStringLiteral("🛑 Stopping backend..."));
    // handleExit() schedules the object for deletion when the process ends, which can happen
    // during any await below, so the pointer is tested again after each one.
    QPointer<QProcess> proc = m_process;
    // Asked over HTTP only when the port is still held by the coach we spawned: a coach that died
    // may have left it to another program by now. The terminate signal follows either way.
    if (CoachListenerCheck::ourCoachOnPort(CoachPorts::coachHttp, proc ? std::optional<qint64>(proc->processId()) : std::nullopt, {}))
        co_await CoachHttpClient::instance().stop(QStringLiteral("http://127.0.0.1:%1").arg(CoachPorts::coachHttp), true, 0, 2000);
    else
        consoleLog(QStringLiteral("[Backend] /stop not sent: 127.0.0.1:%1 is not held by our coach").arg(CoachPorts::coachHttp));
    if (proc && proc->state() != QProcess::NotRunning) proc->terminate();
    if (!co_await waitForProcessEnd(proc, kStopKillAfterMs)) {
        // A coach that ignores SIGTERM must not hold the quit, an update swap or a patch restart.
        log(QStringLiteral("Backend still running %1 ms after SIGTERM — sending SIGKILL").arg(kStopKillAfterMs));
        if (proc) proc->kill();
        co_await waitForProcessEnd(proc, kStopKillAfterMs);
    }
    // Usually handleExit() has done this already. It covers a process whose end was not seen
    // within the limits, and it leaves a newer process alone.
    if (m_process == proc.data()) {
        m_process = nullptr;
        CoachListenerCheck::setExpectedCoachPid(0);
    }
    log(QStringLiteral("✅ Backend stopped"));
    closeBackendLog();
}

// Takes a provider reported by the running coach as proof against a stored verdict that voice
// stays on the CPU. A failure is only logged, as this corrects a cache and nothing waits for it.
void VexarinBackendService::reconcileCalibration(const QString& provider) {
    try {
        if (!calibrationCache) return;
        if (calibrationCache->dropCpuVoiceVerdict())
            log(QStringLiteral("[Backend] coach reports TTS on %1, but the stored calibration said voice stays on the CPU — dropped it; "
                               "the next launch re-checks").arg(provider));
    } catch (...) {
        log(QStringLiteral("[Backend] calibration reconcile failed: ") + exceptionText());
    }
}

QCoro::Task<void> VexarinBackendService::killExistingBackendProcess() {
    // The caller must clear this again before it spawns; startBackendInner() does so right after
    // the call.
    m_stopRequested = true;
    std::optional<qint64> coachPid;
    try {
        // The heartbeat is a record on disk, so it can name a coach left over from an earlier run
        // that this service never held in m_process. An unreadable one leaves the PID unknown and
        // the cleanup goes on without it.
        if (const auto hb = CoachPersistedState(runtimeDir()).readHeartbeat()) coachPid = hb->pid;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] heartbeat not readable: ") + QString::fromStdString(e.what()));
    }
    // Only a coach that is provably ours is asked to stop: on a shared machine the port may be
    // another user's coach, or any other program.
    bool stopAnswered = false;
    const QString root = coachBundleDir ? coachBundleDir() : QString();
    if (CoachListenerCheck::ourCoachOnPort(CoachPorts::coachHttp, coachPid, root)) {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(CoachPorts::coachHttp);
        const CoachHttpResponse reply = co_await CoachHttpClient::instance().stop(base, true, 250, 1500);
        // 0 and 408 count as no answer. Any other status means that the coach received the
        // request, so reapPort() may wait for it to leave even if it kills nothing itself.
        stopAnswered = reply.status != 0 && reply.status != 408;
    } else if (CoachListenerCheck::findListener(CoachPorts::coachHttp)) {
        consoleLog(QStringLiteral("[Backend] 127.0.0.1:%1 is held by a program that is not our coach; left alone")
                       .arg(CoachPorts::coachHttp));
    }
    co_await sweepByName();
    try {
        // The gentle ways come first: the stop request, then the sweep, then the ports. The port
        // numbers are still those of the previous launch, as new ones are picked only afterwards.
        co_await reapPort(CoachPorts::coachHttp, coachPid, stopAnswered);
        co_await reapPort(CoachPorts::gsi, coachPid, stopAnswered);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] Port reaper skipped (OK): ") + QString::fromStdString(e.what()));
    }
}

QCoro::Task<void> VexarinBackendService::sweepByName() {
    // Under the test harness only children this run spawned itself can be matched.
    ProcessKillGuard::allowsSweep();
    const QString root = coachBundleDir ? coachBundleDir() : QString();
    // Without an install folder there is nothing to tell our processes from others, so nothing is
    // swept.
    if (root.isEmpty()) co_return;
    consoleLog(QStringLiteral("[Backend] Killing any existing Vexarin Coach processes..."));
    const CoachSweepOutcome outcome = co_await CoachProcessSweep::sweep(root);
    if (outcome != CoachSweepOutcome::exited) consoleLog(QStringLiteral("[Backend] sweep: ") + toString(outcome));
}

// Gives true when the port is free at the end. It kills at most the one process named by the
// heartbeat, and otherwise only waits if a stop was answered.
QCoro::Task<bool> VexarinBackendService::reapPort(int port, std::optional<qint64> coachPid, bool stopAnswered) {
    if (!isLoopbackPortBusy(port)) co_return true;
    bool killed = false;
    const QString root = coachBundleDir ? coachBundleDir() : QString();
    // The PID must be positive because kill() takes 0 and negative numbers to mean whole groups of
    // processes.
    if (coachPid && *coachPid > 0 && ProcessKillGuard::allowsKill(*coachPid)) {
        // Only the LISTEN owner, only when it is the heartbeat's coach, ours, and inside our install root.
        const QString exe = CoachProcessSweep::executableOf(*coachPid);
        // A PID can be reused after the coach has ended, so the user, the file name and the folder
        // are all checked. The root is resolved first so that a symbolic link in it does not break
        // the folder comparison; if it cannot be resolved it is used as given.
        const bool isOurCoach = QFileInfo(QStringLiteral("/proc/%1").arg(*coachPid)).ownerId() == ::getuid()
            && QFileInfo(exe).fileName() == QLatin1String(CoachProcessSweep::kCoachExecutableName)
            && CoachProcessSweep::isInside(exe, QFileInfo(root).canonicalFilePath().isEmpty() ? root : QFileInfo(root).canonicalFilePath());
        if (isOurCoach && CoachListenerCheck::isListenerOwnedBy(port, *coachPid)) {
            ::kill(static_cast<pid_t>(*coachPid), SIGKILL);
            killed = true;
        }
    }
    // Nothing of ours is leaving the port: no point waiting for it.
    if (!killed && !stopAnswered) co_return false;
    // Up to 20 looks, 250 ms apart, make 5 seconds; the last line looks once more after the final
    // delay.
    for (qint64 waited = 0; waited < 5000; waited += 250) {
        if (!isLoopbackPortBusy(port)) co_return true;
        co_await Clock::instance().delay(250);
    }
    co_return !isLoopbackPortBusy(port);
}

// ---------------------------------------------------------------- HTTP calls

QCoro::Task<CoachHttpResponse> VexarinBackendService::coachGet(const QString& path, qint64 timeoutMs) {
    co_return co_await CoachHttpClient::instance().get(coachUrl(path), timeoutMs);
}

QCoro::Task<CoachHttpResponse> VexarinBackendService::coachPost(const QString& path, const Json& body, qint64 timeoutMs) {
    co_return co_await CoachHttpClient::instance().post(coachUrl(path), jr::toJsonText(body),
                                                        jsonContentHeaders(), true, timeoutMs);
}

// Ready means status 200 and a "ready" field that is the boolean true. Any other answer emits
// coachAnswered() but returns false, which tells a coach that is still loading from one that does
// not respond. Connection errors also give false, so polling loops need no handler.
QCoro::Task<bool> VexarinBackendService::isBackendReady() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/ready"), 3000);
        if (r.status > 0) Q_EMIT coachAnswered();
        if (r.status != 200) co_return false;
        CoachLocalAuth::instance().recordCapabilities(r.body);
        const Json j = decodeObject(r.body);
        co_return jr::at(j, "ready").is_boolean() && j["ready"].get<bool>();
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("Backend not ready: ") + QString::fromStdString(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> VexarinBackendService::pushHotkeyConfig(Json bindings) {
    // Remembered before sending, so afterReady() can push the bindings to a new coach even if this
    // one did not take them.
    m_lastHotkeyBindings = bindings;
    try {
        // The binding model's JSON form is already the coach's body, "hotkey_bindings" included.
        const CoachHttpResponse r = co_await coachPost(QStringLiteral("/hotkey_config"), bindings, 5000);
        co_return r.status == 200 && replyStatusText(r.body) == QStringLiteral("ok");
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] pushHotkeyConfig error: ") + QString::fromStdString(e.what()));
        co_return false;
    }
}

QCoro::Task<void> VexarinBackendService::setTtsVolume(int volume) {
    // Remembered before the call for the same later replay. A failed connection throws to the
    // caller, unlike most calls here.
    m_lastTtsVolume = volume;
    co_await coachPost(QStringLiteral("/volume_set"), obj1("volume", volume), 3000);
}

QCoro::Task<bool> VexarinBackendService::callRoleOverride(QString role) {
    try {
        const CoachHttpResponse r = co_await coachPost(QStringLiteral("/role_override"), obj1("role", role), 3000);
        if (r.status != 200) {
            consoleLog(QStringLiteral("[Backend] callRoleOverride non-200: %1").arg(r.status));
            co_return false;
        }
        if (replyStatusText(r.body) != QStringLiteral("success")) co_return false;
        // Remembered only once the coach has confirmed it, so a refused role is not replayed after
        // a respawn.
        m_lastRoleOverride = role;
        co_return true;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] callRoleOverride error: ") + QString::fromStdString(e.what()));
        co_return false;
    }
}

// nullopt covers both a failed connection and a status other than 200; the two differ only in what
// is logged.
QCoro::Task<std::optional<Json>> VexarinBackendService::getPlayerInfo() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/player_info"), 3000);
        if (r.status != 200) co_return std::nullopt;
        co_return decodeObject(r.body);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("Failed to get player info: ") + QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

// The voice, speech and volume calls below carry limits of their own so a hung coach cannot
// freeze the settings flows that wait on them.
QCoro::Task<bool> VexarinBackendService::setVoice(QString voice) {
    // Connection errors reach the caller as exceptions, and false means that the coach answered
    // with another status. The preview calls below turn both into false.
    const CoachHttpResponse r = co_await coachPost(QStringLiteral("/voice_set"), obj1("voice", voice), 10000);
    co_return r.status == 200;
}

QCoro::Task<bool> VexarinBackendService::previewVoice(QString voice) {
    try {
        const CoachHttpResponse r = co_await coachPost(QStringLiteral("/voice_sample"), obj1("voice", voice), 10000);
        co_return r.status == 200;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] voice preview error: ") + QString::fromStdString(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> VexarinBackendService::previewCallout(QString text) {
    try {
        const CoachHttpResponse r = co_await coachPost(QStringLiteral("/callout_preview"), obj1("text", text), kCalloutPreviewTimeoutMs);
        co_return r.status == 200;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] callout preview error: ") + QString::fromStdString(e.what()));
        co_return false;
    } catch (...) {
        consoleLog(QStringLiteral("[Backend] callout preview error: unknown error"));
        co_return false;
    }
}

// Returns the state the coach reports, which may differ from the one asked for. nullopt means that
// the resulting state is unknown, not that speech is off.
QCoro::Task<std::optional<bool>> VexarinBackendService::setTtsEnabled(bool enabled) {
    try {
        const CoachHttpResponse r = co_await coachPost(QStringLiteral("/tts_toggle"), obj1("enabled", enabled), 5000);
        if (r.status != 200) {
            consoleLog(QStringLiteral("[Backend] TTS toggle failed: %1").arg(r.status));
            co_return std::nullopt;
        }
        const Json j = decodeObject(r.body);
        consoleLog(QStringLiteral("[Backend] TTS toggle response: ") + jr::lenientText(j, "message"));
        const Json& e = jr::at(j, "enabled");
        // A 200 without a value is taken as agreement with the request. A value of another type
        // throws and ends as nullopt through the handler below.
        if (e.is_null()) co_return enabled;
        if (!e.is_boolean()) throw JsonTypeError("\"enabled\" is not a boolean");
        co_return e.get<bool>();
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] TTS toggle error: ") + QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> VexarinBackendService::getWatcherDotaDetected() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/watcher_status"), 5000);
        if (r.status > 0) Q_EMIT coachAnswered();
        if (r.status != 200) {
            // Old warm-up progress is dropped when the coach does not give a usable answer, so a
            // stale state does not stay on display.
            setVoiceWarmup(Json());
            co_return false;
        }
        CoachLocalAuth::instance().recordCapabilities(r.body);
        const Json j = decodeObject(r.body);
        // The same poll feeds the warm-up progress, so voiceWarmupChanged() may be emitted before
        // this call returns.
        setVoiceWarmup(jr::at(j, "voice_warmup"));
        co_return jr::at(j, "dota_detected").is_boolean() && j["dota_detected"].get<bool>();
    } catch (const std::exception& e) {
        setVoiceWarmup(Json());
        consoleLog(QStringLiteral("[Backend] getWatcherDotaDetected error: ") + QString::fromStdString(e.what()));
        co_return false;
    }
}

QCoro::Task<std::optional<QList<DotaBinding>>> VexarinBackendService::getDotaKeybinds() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/dota_keybinds"), 5000);
        if (r.status != 200) co_return std::nullopt;
        const Json j = decodeObject(r.body);
        QList<DotaBinding> out;
        // An empty list means that the coach answered but has no bindings to offer; nullopt means
        // that it could not be asked.
        if (jr::lenientText(j, "source") == QLatin1String("not_found")) co_return out;
        const Json& list = jr::at(j, "bindings_with_modifiers");
        if (!list.is_array()) co_return out;
        // One malformed entry throws and the whole result becomes nullopt, so callers do not get a
        // partial list.
        for (const Json& e : list) out << DotaBinding::fromJson(jr::asObject(e, "dota binding"));
        co_return out;
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] getDotaKeybinds error: ") + QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> VexarinBackendService::getVoice() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/voice_get"), 5000);
        if (r.status != 200) co_return std::nullopt;
        const Json j = decodeObject(r.body);
        // A missing or non-string voice is treated like a failed call.
        if (!jr::at(j, "voice").is_string()) co_return std::nullopt;
        co_return QString::fromStdString(j["voice"].get<std::string>());
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Json>> VexarinBackendService::getVoiceList() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/voice_list"), 5000);
        if (r.status != 200) co_return std::nullopt;
        co_return decodeObject(r.body);
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("Failed to get voice list: ") + QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> VexarinBackendService::getTtsStatus() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/tts_status"), 5000);
        if (r.status != 200) co_return std::nullopt;
        const Json j = decodeObject(r.body);
        // Only a real boolean is accepted, so the caller can tell "off" from "not known".
        if (!jr::at(j, "enabled").is_boolean()) co_return std::nullopt;
        co_return j["enabled"].get<bool>();
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Backend] Failed to get TTS status: ") + QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<qint64>> VexarinBackendService::getTtsVolume() {
    try {
        const CoachHttpResponse r = co_await coachGet(QStringLiteral("/volume_get"), 3000);
        if (r.status != 200) co_return std::nullopt;
        const Json j = decodeObject(r.body);
        // Fractions and text are refused instead of converted: 50 is returned, 50.5 and "50" give
        // nullopt.
        if (!jr::at(j, "volume").is_number_integer()) co_return std::nullopt;
        co_return j["volume"].get<qint64>();
    } catch (...) {
        co_return std::nullopt;
    }
}

void VexarinBackendService::setVoiceWarmup(const Json& value) {
    // Stays empty unless all three fields have the right type and neither count is negative. An
    // empty value clears the stored progress, which is how callers reset it.
    std::optional<VoiceWarmupProgress> next;
    if (value.is_object() && jr::at(value, "state").is_string() && jr::at(value, "done").is_number_integer()
        && jr::at(value, "total").is_number_integer()) {
        const qint64 done = value["done"].get<qint64>();
        const qint64 total = value["total"].get<qint64>();
        // The done count is capped at the total: 12 of 10 is stored as 10 of 10, so a progress
        // display cannot run past its end.
        if (done >= 0 && total >= 0)
            next = VoiceWarmupProgress{QString::fromStdString(value["state"].get<std::string>()), std::min(done, total), total};
    }
    // The watcher poll calls this each time, and listeners are told only when something has
    // changed.
    if (next == m_voiceWarmup) return;
    m_voiceWarmup = next;
    Q_EMIT voiceWarmupChanged();
}

// ---------------------------------------------------------------- outbox

QCoro::Task<bool> VexarinBackendService::sendOutboxEntry(Json entry) {
    // These references point into the entry parameter, which lives in the coroutine frame and so
    // outlasts the awaits below.
    const Json& endpoint = jr::at(entry, "endpoint");
    const Json& payload = jr::at(entry, "payload");
    if (!endpoint.is_string() || payload.is_null()) co_return false;
    // The file is written by a process we do not control: replay only to our own webhook server.
    const QUrl url(QString::fromStdString(endpoint.get<std::string>()));
    static const QStringList allowedPaths = {QStringLiteral("/match_started"), QStringLiteral("/match_end"),
                                             QStringLiteral("/session_end")};
    // The port must be the current webhook port. An address without a port gives -1 and is
    // refused, and so is an entry written while another port was in use.
    if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1")
        || url.port() != CoachPorts::webhook || !allowedPaths.contains(url.path()) || url.hasQuery()
        || !url.userInfo().isEmpty()) {
        log(QStringLiteral("Outbox entry refused: not one of our webhook endpoints"));
        co_return false;
    }
    // Built anew from the current port and the checked path, so nothing else from the stored
    // address, such as a fragment, reaches the request.
    const QUrl target(QStringLiteral("http://127.0.0.1:%1%2").arg(CoachPorts::webhook).arg(url.path()));
    CoachHeaders headers = jsonContentHeaders();
    // The token is the one of the current launch, not one stored with the entry. Without a launch
    // the request goes out without this header.
    if (const auto& auth = CoachLocalAuth::instance().launchAuth())
        headers.insert("X-Vexarin-Webhook-Token", auth->webhookToken().toUtf8());
    try {
        const CoachHttpResponse r =
            co_await CoachHttpClient::instance().postPlain(target, jr::toJsonText(payload), headers, 10000);
        // Only a 200 counts as delivered; any other status and any exception give false.
        co_return r.status == 200;
    } catch (...) {
        co_return false;
    }
}
