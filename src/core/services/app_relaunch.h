#pragma once
// Relaunch after a code-push patch: a detached "/bin/sh" helper named "vexarin-relaunch" waits for
// this process to end (and so for the single-instance lock to be released), then execs the target.
#include "core/utils/async_budget.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum class RelaunchPlatform { linux };
QString relaunchPlatformText(RelaunchPlatform p); // "RelaunchPlatform.linux"

struct RelaunchTarget {
    RelaunchPlatform platform = RelaunchPlatform::linux;
    QString path;
    // "APPIMAGE" when set and non-empty, else the running executable's resolved path.
    static RelaunchTarget resolve();
};

struct RelaunchCommand {
    QString executable;
    QStringList arguments;
    // Extra environment for the started process ("NAME=value").
    QStringList environment;
    // Variables removed from the inherited environment before it is started.
    QStringList removeEnvironment = {};
};

// Name of the variable a directly relaunched copy receives: the pid it must outlive before it may
// take the storage lock.
inline constexpr const char* kRelaunchWaitPidEnv = "VEXARIN_RELAUNCH_WAIT_PID";

RelaunchCommand relaunchHelperCommand(qint64 pid, const QString& targetPath);
RelaunchCommand directRelaunchCommand(const QString& targetPath, qint64 exitingPid);
// Starts detached (outlives us, inherits no pipes). Throws std::runtime_error when it cannot start.
void startDetached(const RelaunchCommand& command);
using RelaunchLogFn = std::function<void(const QString&)>;
bool relaunchAfterExit(const RelaunchLogFn& log, qint64 pid, const QString& targetPath);

// The quit step log: console, and the hook the coach service installs (lifecycle log tag "quit" and
// its backend log). Failures are swallowed.
void relaunchLog(const QString& line);
void setQuitStepLogger(std::function<void(const QString&)> logger);

// For tests: replaces startDetached.
void setStartDetachedForTest(std::function<void(const RelaunchCommand&)> fn);

struct QuitSequence {
    AsyncWork scheduleRelaunch;
    AsyncWork stopCoach;
    AsyncWork unregisterHotkeys;
    AsyncWork flushLifecycleLog;
    std::function<void(const QString&)> logLine;
    std::function<void(std::optional<int>)> exitProcess;
    qint64 relaunchBudgetMs = 5000;
    qint64 stopCoachBudgetMs = 8000;
    qint64 hotkeysBudgetMs = 2000;

    static QString prefix() { return QStringLiteral("[PatchUpdateChecker]"); }
    QCoro::Task<void> runStep(const QString& name, AsyncWork action, qint64 budgetMs);
    // Ends the process through exitProcess (code 0).
    QCoro::Task<void> run();
};

// The coach stop, hotkey unregistration and lifecycle-log flush come from their services through
// these hooks until those services are wired at start-up.
struct QuitServices {
    AsyncWork stopCoach;
    AsyncWork unregisterHotkeys;
    AsyncWork flushLifecycleLog;
};
void setQuitServices(QuitServices services);
QuitSequence createQuitSequence(AsyncWork scheduleRelaunch);
// Schedules the helper, runs the quit sequence and exits with code 0.
QCoro::Task<void> relaunchApplication();
