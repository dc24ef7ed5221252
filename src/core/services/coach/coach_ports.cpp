/*
 * Keeps the base and current numbers of three loopback ports, tests ports by binding them, and
 * builds the command that starts the coach. The current ports are copies of the bases, so moving
 * the bases or resetting discards numbers picked earlier. The protected spawn plan can work when
 * the setpriv probe answers yes. That answer sits in a file-level variable, so later callers reuse
 * it.
 */
#include "core/services/coach/coach_ports.h"

#include "core/utils/child_signals.h"
#include "core/utils/console_log.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QCoroProcess>
#include <optional>

namespace {
std::optional<bool> g_setprivAnswer;

// Test runs only: a test that starts the app (or the sandbox) as a child hands it a block of ports
// of its own in VEXARIN_TEST_PORT_BASE, so the child's probes and its start-up "/stop" never reach
// the product's ports. Read once, before main, and only under the harness (read here directly:
// the cached harness answer must not be fixed before a test's main sets the variable).
[[maybe_unused]] const bool g_harnessBases = [] {
    if (qEnvironmentVariableIsEmpty("VEXARIN_TEST_HARNESS")) return false;
    bool ok = false;
    const int first = qEnvironmentVariableIntValue("VEXARIN_TEST_PORT_BASE", &ok);
    // Three blocks of 20 ports must fit above the first number. At the highest accepted value,
    // 65475, the last block starts at 65515 and its final candidate is 65534.
    if (!ok || first < 1024 || first > 65535 - 60) return false;
    CoachPorts::useBases(first, first + 20, first + 40);
    return true;
}();
}  // namespace

QString CoachPorts::coachBaseUrl() {
    return QStringLiteral("http://127.0.0.1:%1").arg(coachHttp);
}

void CoachPorts::resetToDefaults() {
    coachHttp = baseCoachHttp;
    webhook = baseWebhook;
    gsi = baseGsi;
}

void CoachPorts::useBases(int coachHttpBase, int webhookBase, int gsiBase) {
    baseCoachHttp = coachHttpBase;
    baseWebhook = webhookBase;
    baseGsi = gsiBase;
    resetToDefaults();
}

int findFreeLoopbackPort(int start) {
    for (int port = start; port < start + 20 && port <= 65535; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
            probe.close();
            return port;
        }
    }
    return start;
}

bool isLoopbackPortBusy(int port) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        probe.close();
        return false;
    }
    return true;
}

CoachSpawnPlan CoachSpawnPlan::forExecutable(const QString& coachExecutable, bool protectedSpawn) {
    if (protectedSpawn) {
        // The "--" ends setpriv's own options, so the coach path is taken as the program to run
        // even if it begins with a dash.
        return {QString::fromLatin1(kSetprivPath),
                {QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"), coachExecutable},
                true};
    }
    return {coachExecutable, {}, false};
}

QString CoachSpawnPlan::toString() const {
    return QStringLiteral("CoachSpawnPlan(executable: %1, arguments: [%2], parentDeathProtected: %3)")
        .arg(executable, arguments.join(QStringLiteral(", ")),
             parentDeathProtected ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<bool> probeSetprivPdeathsig() {
    // A "no" is remembered as well as a "yes", so a failed probe is not repeated until the test
    // reset clears it.
    if (g_setprivAnswer) co_return *g_setprivAnswer;
    bool answer = false;
    if (QFile::exists(QString::fromLatin1(kSetprivPath))) {
        QProcess proc;
        ChildSignals::restoreOnStart(proc);
        proc.setProgram(QString::fromLatin1(kSetprivPath));
        proc.setArguments({QStringLiteral("--help")});
        proc.start();
        const bool started = co_await qCoro(proc).waitForStarted(5000);
        // The second wait is skipped when the start failed; started then tells the log below which
        // of the two steps went wrong.
        const bool finished = started && co_await qCoro(proc).waitForFinished(5000);
        if (finished) {
            answer = proc.readAllStandardOutput().contains("--pdeathsig");
        } else {
            consoleLog(QStringLiteral("[Backend] setpriv probe failed, spawning unprotected: ")
                       + (started ? QStringLiteral("timed out") : proc.errorString()));
            // A child that hangs on --help is still running here. It is killed and given at most 1
            // s to go, so that proc is not destroyed around a live process.
            if (proc.state() != QProcess::NotRunning) {
                proc.kill();
                proc.waitForFinished(1000);
            }
        }
    }
    if (!answer) {
        consoleLog(QStringLiteral("[Backend] setpriv --pdeathsig unavailable; the Coach will not be reaped automatically "
                                  "if this process is killed. The startup sweep remains the backstop."));
    }
    g_setprivAnswer = answer;
    co_return answer;
}

void resetSetprivProbeForTest() { g_setprivAnswer.reset(); }
