/*
 * Runs an external program with one argument and turns the way it ended into a result or an
 * exception. After the start, the child's finish signal and a one-shot timer race to settle one
 * shared promise, and the coroutine resumes with whichever came first. The URL opener awaits that
 * result and counts a child still running at the bound as success. No caller ever holds the
 * process object: each path deletes it, or leaves it to delete itself when the child ends.
 */
#include "core/services/desktop_opener.h"

#include "core/utils/child_signals.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QCoroFuture>
#include <QFuture>
#include <QProcess>
#include <QPromise>

#include <memory>
#include <stdexcept>

namespace {
QString firstErrorLine(QProcess& process) {
    // For "a\nb" the newline is at 1 and "a" is kept; without a newline the whole output counts as
    // the line, cut to 300 characters.
    const QByteArray err = process.readAllStandardError();
    const qsizetype end = err.indexOf('\n');
    return QString::fromUtf8(err.left(end < 0 ? err.size() : end)).trimmed().left(300);
}
} // namespace

QCoro::Task<OpenerRun> runOpener(QString program, QString argument, qint64 boundMs, bool keepErrorLine, QString tag) {
    // Owned by itself once started: an opener that outlives the bound is not killed with us.
    auto* process = new QProcess;
    ChildSignals::restoreOnStart(*process);
    process->setProgram(program);
    process->setArguments({argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    if (!keepErrorLine) process->setStandardErrorFile(QProcess::nullDevice());
    // Starting is quick (fork and exec); a missing program is reported right here.
    process->start();
    if (!process->waitForStarted(5000)) {
        OpenerRun failed;
        failed.detail = process->errorString();
        delete process;
        co_return failed;
    }

    auto outcome = std::make_shared<QPromise<bool>>(); // true: exited, false: the bound passed
    outcome->start();
    // Both signals may fire, and a late opener's finish calls this again after the coroutine has
    // ended: the captured shared pointer keeps the promise alive, and the check drops the second
    // result.
    auto settle = [outcome](bool exited) {
        if (outcome->future().isFinished()) return;
        outcome->addResult(exited);
        outcome->finish();
    };
    std::unique_ptr<ClockTimer> bound = Clock::instance().createTimer();
    bound->setSingleShot(true);
    QObject::connect(bound.get(), &ClockTimer::timeout, process, [settle] { settle(false); });
    QObject::connect(process, &QProcess::finished, process, [settle] { settle(true); });
    bound->start(boundMs);
    // The child may already have ended during the wait for its start, before the finish signal was
    // connected; without this check the result would wait for the whole bound.
    if (process->state() == QProcess::NotRunning) settle(true);
    const bool exited = co_await outcome->future();
    bound.reset();

    OpenerRun run;
    if (!exited) {
        // Read now because QProcess reports 0 as the id once the child has ended, which is when
        // the log line needs it.
        const qint64 pid = process->processId();
        QObject::connect(process, &QProcess::finished, process, [process, pid, tag](int code, QProcess::ExitStatus) {
            consoleLog(QStringLiteral("[%1] opener %2 exited late with status %3").arg(tag).arg(pid).arg(code));
            process->deleteLater();
        });
        run.outcome = OpenerRun::Outcome::stillRunning;
        co_return run;
    }
    // The exit code only has a meaning after a normal exit, so callers look at the outcome first.
    run.outcome = process->exitStatus() == QProcess::CrashExit ? OpenerRun::Outcome::crashed : OpenerRun::Outcome::exited;
    run.exitCode = process->exitCode();
    if (keepErrorLine) run.detail = firstErrorLine(*process);
    process->deleteLater();
    co_return run;
}

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url, QString program) {
    if (program == QLatin1String("xdg-open") && isTestHarness())
        throw std::runtime_error("not opening an outside address under the test harness");
    // The address carries the sign-in's one-time state: what the opener prints is not kept.
    const OpenerRun run = co_await runOpener(program, url.toString(QUrl::FullyEncoded), kSettleMs, false, QStringLiteral("AuthFlow"));
    switch (run.outcome) {
    case OpenerRun::Outcome::failedToStart:
        throw std::runtime_error(QStringLiteral("%1 could not be started: %2").arg(program, run.detail).toStdString());
    case OpenerRun::Outcome::crashed:
        throw std::runtime_error(QStringLiteral("%1 crashed").arg(program).toStdString());
    case OpenerRun::Outcome::exited:
        if (run.exitCode != 0) throw std::runtime_error(QStringLiteral("%1 exited with status %2").arg(program).arg(run.exitCode).toStdString());
        co_return true;
    case OpenerRun::Outcome::stillRunning:
        break;
    }
    co_return true;
}
