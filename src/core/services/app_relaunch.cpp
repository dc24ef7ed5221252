/*
 * Restarts the application by starting a detached process and then ending this one.
 * relaunchApplication resolves the target, builds a quit sequence from the installed hooks and
 * runs it; its first step tries the waiting shell helper and falls back to a direct start. Later
 * steps each get a time budget, and a failed step does not hold up the exit. The hooks are
 * process-wide state, so quit services have to be set before the sequence is created.
 */
#include "core/services/app_relaunch.h"

#include "core/services/process_hard_exit.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
std::function<void(const QString&)> g_quitLogger;
std::function<void(const RelaunchCommand&)> g_startDetachedOverride;
QuitServices g_quitServices;

} // namespace

// The argument is ignored because the enum has one value; another platform would need a real
// mapping here.
QString relaunchPlatformText(RelaunchPlatform) { return QStringLiteral("RelaunchPlatform.linux"); }

RelaunchTarget RelaunchTarget::resolve() {
    RelaunchTarget t;
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    // Inside an AppImage the running executable lies in a temporary mount that goes away with the
    // process, so the image file itself has to be started.
    if (!appImage.isEmpty()) {
        t.path = appImage;
    } else {
        const QString exe = QCoreApplication::applicationFilePath();
        const QString resolved = QFileInfo(exe).canonicalFilePath();
        // canonicalFilePath is empty when the file no longer exists, for example after it was
        // replaced on disk; the unresolved path is used then.
        t.path = resolved.isEmpty() ? exe : resolved;
    }
    return t;
}

RelaunchCommand relaunchHelperCommand(qint64 pid, const QString& targetPath) {
    const double waitSec = 60.0, pollSec = 0.2;
    // 60 / 0.2 gives 300 polls. Subtracting 1e-9 before rounding up keeps a quotient a hair above
    // 300 from becoming 301.
    const qint64 polls = std::clamp<qint64>(static_cast<qint64>(std::ceil(waitSec / pollSec - 1e-9)), 1, 1048576);
    // "kill -0" sends no signal and only tests whether the pid can be signalled. When the polls
    // run out the loop ends too, so the target is started even if the old process is still there.
    // In the argument list the helper's name fills $0, which makes the target path $1.
    const QString script = QStringLiteral("i=0; while kill -0 %1 2>/dev/null && [ \"$i\" -lt %2 ]; do sleep 0.2; i=$((i+1)); done; ")
                               .arg(pid)
                               .arg(polls) +
                           QStringLiteral("exec \"$1\"");
    // The target travels as a positional argument, never inside the script text.
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("vexarin-relaunch"), targetPath}, {}};
}

RelaunchCommand directRelaunchCommand(const QString& targetPath, qint64 exitingPid) {
    // Started while this copy still holds the lock: the new copy waits for us to exit first.
    return {targetPath, {}, {QStringLiteral("%1=%2").arg(QLatin1String(kRelaunchWaitPidEnv)).arg(exitingPid)}};
}

void startDetached(const RelaunchCommand& command) {
    if (g_startDetachedOverride) {
        g_startDetachedOverride(command);
        return;
    }
    QProcess p;
    p.setProgram(command.executable);
    p.setArguments(command.arguments);
    if (!command.environment.isEmpty() || !command.removeEnvironment.isEmpty()) {
        // setEnvironment replaces the whole environment, so the list starts from the inherited
        // one. Removal runs before the additions: a name in both lists loses its old value and
        // keeps the new one.
        QStringList env = QProcess::systemEnvironment();
        env.removeIf([&command](const QString& entry) {
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            return command.removeEnvironment.contains(name);
        });
        env << command.environment;
        p.setEnvironment(env);
    }
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // startDetached forks: the fork handler gives the new copy its quit signals back (ChildSignals).
    qint64 pid = 0;
    if (!p.startDetached(&pid)) throw std::runtime_error(p.errorString().toStdString());
}

void setStartDetachedForTest(std::function<void(const RelaunchCommand&)> fn) { g_startDetachedOverride = std::move(fn); }

// Returns true once a process was started, which does not prove that the target itself came up.
// Exceptions from the logger are swallowed in say, so a broken log cannot stop the relaunch.
bool relaunchAfterExit(const RelaunchLogFn& log, qint64 pid, const QString& target) {
    auto say = [&](const QString& m) {
        try {
            if (log) log(QStringLiteral("[Relaunch] ") + m);
        } catch (...) {
        }
    };
    const RelaunchCommand command = relaunchHelperCommand(pid, target);
    say(QStringLiteral("starting helper: relaunch \"%1\" after pid %2 exits (timeout 60s) via %3").arg(target).arg(pid).arg(command.executable));
    try {
        startDetached(command);
        say(QStringLiteral("helper started"));
        return true;
    } catch (const std::exception& e) {
        say(QStringLiteral("helper failed to start: ") + QString::fromUtf8(e.what()) + QStringLiteral(" — falling back to direct relaunch"));
    }
    try {
        // This copy starts at once, while the old process is still alive, so it is given the pid
        // to wait for.
        startDetached(directRelaunchCommand(target, pid));
        say(QStringLiteral("direct relaunch started (may hand off to this exiting instance)"));
        return true;
    } catch (const std::exception& e) {
        say(QStringLiteral("direct relaunch failed: ") + QString::fromUtf8(e.what()) + QStringLiteral(" — exiting without relaunch"));
        return false;
    }
}

void relaunchLog(const QString& line) {
    try {
        // The console comes first, so the line is already out if the installed hook throws.
        consoleLog(line);
        if (g_quitLogger) g_quitLogger(line);
    } catch (...) {
    }
}

void setQuitStepLogger(std::function<void(const QString&)> logger) { g_quitLogger = std::move(logger); }
void setQuitServices(QuitServices services) { g_quitServices = std::move(services); }

QCoro::Task<void> QuitSequence::runStep(const QString& name, AsyncWork action, qint64 budgetMs) {
    // A timeout or failure is logged and the coroutine then returns normally, which lets run go on
    // to the next step.
    const BudgetResult r = co_await awaitWithBudget(orNothing(action), budgetMs);
    if (r.outcome == BudgetOutcome::timedOut) {
        logLine(prefix() + QLatin1Char(' ') + name + QStringLiteral(" timed out after ") + QString::number(budgetMs) +
                QStringLiteral(" ms, continuing"));
    } else if (r.outcome == BudgetOutcome::failed) {
        logLine(prefix() + QLatin1Char(' ') + name + QStringLiteral(" failed: ") + r.error + QStringLiteral(", continuing"));
    }
}

// The default budgets add up to 5 + 8 + 2 + 2 = 17 s, below the 60 s the helper waits. Raising
// them past that would let the target start while this process still runs.
QCoro::Task<void> QuitSequence::run() {
    logLine(prefix() + QStringLiteral(" quit sequence start (relaunch: scheduled first)"));
    co_await runStep(QStringLiteral("schedule relaunch"), scheduleRelaunch, relaunchBudgetMs);
    co_await runStep(QStringLiteral("stop coach"), stopCoach, stopCoachBudgetMs);
    co_await runStep(QStringLiteral("unregister hotkeys"), unregisterHotkeys, hotkeysBudgetMs);
    logLine(prefix() + QStringLiteral(" quit sequence done, ending process"));
    // The flush follows the last log line so that this line can be included; its own outcome is
    // not looked at.
    co_await awaitWithBudget(orNothing(flushLifecycleLog), 2000);
    exitProcess(0);
}

// The service hooks are copied here, so a later setQuitServices call does not change a sequence
// that already exists.
QuitSequence createQuitSequence(AsyncWork scheduleRelaunch) {
    QuitSequence q;
    q.scheduleRelaunch = std::move(scheduleRelaunch);
    q.stopCoach = g_quitServices.stopCoach;
    q.unregisterHotkeys = g_quitServices.unregisterHotkeys;
    q.flushLifecycleLog = g_quitServices.flushLifecycleLog;
    q.logLine = relaunchLog;
    q.exitProcess = [](std::optional<int> code) { hardExitProcess(code); };
    return q;
}

QCoro::Task<void> relaunchApplication() {
    const RelaunchTarget target = RelaunchTarget::resolve();
    const qint64 pid = QCoreApplication::applicationPid();
    QuitSequence q = createQuitSequence([target, pid]() -> QCoro::Task<void> {
        // The result is ignored: when neither way of starting works, the application still quits.
        relaunchAfterExit([](const QString& line) { relaunchLog(QuitSequence::prefix() + QLatin1Char(' ') + line); }, pid, target.path);
        co_return;
    });
    co_await q.run();
    // Backstop for the case that run returns without having ended the process.
    hardExitProcess(0);
}
