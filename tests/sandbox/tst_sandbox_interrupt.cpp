// The sandbox's own Ctrl+C: the terminal's interrupt reaches the sandbox (not the app's quit
// handler, which never sees it), and a second one ends the run at once. Whichever way the run
// ends, no coach is left behind, even one that ignores SIGTERM and the stop request.
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {
const QString kSandboxSandboxInterrupt = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");

// Gone, or a zombie that only waits for its new parent to reap it.
bool gone(qint64 pid) {
    if (pid <= 0) return true;
    if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

struct Sandbox {
    QProcess proc;
    QString out;
    qint64 coach = 0;

    explicit Sandbox(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A coach that stops for nothing short of SIGKILL.
        env.insert(QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        vexarin::test::endWithThisProcess(proc);
        proc.start(kSandboxSandboxInterrupt, args);
    }
    ~Sandbox() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        if (coach > 0 && !gone(coach)) ::kill(pid_t(coach), SIGKILL);
        out += QString::fromUtf8(proc.readAll());
        vexarin::test::failOnRefusedRequests(out, __FILE__, __LINE__);
    }
    // Waits for `pattern` in what the sandbox printed after `from`; its first capture, or the
    // match, or empty when the sandbox ended first. The wait is only a safety net.
    QString waitFor(const QString& pattern, qsizetype from = 0, int timeoutMs = 90000) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const auto m = re.match(out, from);
            if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
            if (deadline.hasExpired() || proc.state() == QProcess::NotRunning) return {};
            if (proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) out += QString::fromUtf8(proc.readAll());
        }
    }
    void signal(int signo) {
        if (const qint64 pid = proc.processId(); pid > 0) ::kill(pid_t(pid), signo);
    }
    bool finish() {
        const bool done = proc.waitForFinished(60000);
        out += QString::fromUtf8(proc.readAll());
        return done;
    }
};
}  // namespace

class SandboxInterruptTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Ctrl+C, and Ctrl+C again while the app's quit still waits for the coach: the sandbox ends
    // with 130 and takes the coach with it, rather than leaving it to init.
    void aSecondInterruptEndsTheCoachToo() {
        Sandbox s({QStringLiteral("--signed-in")});
        const QString pid = s.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"));
        QVERIFY2(!pid.isEmpty(), qPrintable(s.out.right(4000)));
        s.coach = pid.toLongLong();
        const qsizetype first = s.out.size();
        s.signal(SIGINT);
        // The quit is under way and waits for a coach that will not stop.
        QVERIFY2(!s.waitFor(QStringLiteral("^\\[Sandbox\\] stopping$"), first).isNull(), qPrintable(s.out.right(4000)));
        QVERIFY2(!s.waitFor(QStringLiteral("\\[Vexarin\\] Stopping backend\\.\\.\\."), first).isNull(), qPrintable(s.out.right(4000)));
        QVERIFY2(!gone(s.coach), "the coach went before the second interrupt: nothing left to test");
        s.signal(SIGINT);
        QVERIFY2(s.finish(), qPrintable(s.out.right(4000)));
        QCOMPARE(s.proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.proc.exitCode(), 130);
        QVERIFY2(s.out.contains(QStringLiteral("[Sandbox] stopping now")), qPrintable(s.out.right(4000)));
        // Gone when the sandbox has ended: no wait here for a process that outlived it.
        QVERIFY2(gone(s.coach), qPrintable(QStringLiteral("coach %1 left running\n").arg(s.coach) + s.out.right(3000)));
        QVERIFY2(s.out.contains(QStringLiteral("coach process %1 is gone").arg(s.coach)), qPrintable(s.out.right(3000)));
    }
};
VEXARIN_TEST(SandboxInterruptTest)

#include "tst_sandbox_interrupt.moc"
