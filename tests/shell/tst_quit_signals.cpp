#include "test_registry.h"

#include "shell_test_support.h"

#include "app/root/quit_signals.h"
#include "core/services/app_relaunch.h"
#include "core/services/desktop_opener.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool pidAlive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

// Gone, or a zombie that only waits for its new parent to reap it.
bool gone(qint64 pid) {
    if (!pidAlive(pid)) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// The real app with the fake coach installed in a private bundle, started by the harness-only
// VEXARIN_TEST_COACH_BUNDLE once the root view runs.
class AppRun {
public:
    explicit AppRun(const QList<QPair<QString, QString>>& coachBehaviour = {}) {
        const QString program = bundle() + QStringLiteral("/Vexarin Coach");
        QDir().mkpath(program);
        QFile::copy(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), program + QStringLiteral("/Vexarin Coach"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("VEXARIN_TEST_COACH_BUNDLE"), bundle());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VEXARIN_TEST_HARNESS"), QStringLiteral("1"));
        for (const auto& [k, v] : coachBehaviour) env.insert(k, v);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(QStringLiteral(VEXARIN_BINARY_DIR "/vexarin"), {});
    }
    ~AppRun() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
        // A coach that ignores SIGTERM outlives a killed app: never leave one behind.
        if (pidAlive(m_coachPid)) ::kill(static_cast<pid_t>(m_coachPid), SIGKILL);
    }

    QProcess& proc() { return m_proc; }
    QString runtime() const { return m_dir.filePath(QStringLiteral("runtime")); }
    QString bundle() const { return m_dir.filePath(QStringLiteral("bundle")); }
    QString support() const { return m_dir.filePath(QStringLiteral("data/Vexarin")); }
    QString output() {
        m_out += m_proc.readAll();
        return QString::fromUtf8(m_out);
    }
    QString backendLog() const {
        QFile f(support() + QStringLiteral("/vexarin_backend.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The coach's pid, once it has started and answered ready.
    qint64 waitForReadyCoach() {
        const bool ready = QTest::qWaitFor([&] { return backendLog().contains(QStringLiteral("Backend is running and ready")); }, 30000);
        if (!ready) return 0;
        for (const QString& n : QDir(runtime()).entryList({QStringLiteral("fake_coach_launch_*.json")}))
            m_coachPid = n.mid(18, n.size() - 23).toLongLong();
        return m_coachPid;
    }
    QStringList coachPaths() const {
        QStringList out;
        QFile f(runtime() + QStringLiteral("/fake_coach_requests.jsonl"));
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object().value(QStringLiteral("path")).toString();
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QByteArray m_out;
    qint64 m_coachPid = 0;
};

// Index of each fragment in `text`, in order; -1 when one is missing or out of order.
int inOrder(const QString& text, const QStringList& fragments) {
    int at = 0;
    for (const QString& f : fragments) {
        const int i = text.indexOf(f, at);
        if (i < 0) return -1;
        at = i + int(f.size());
    }
    return at;
}

// One line of /proc/<pid>/status (or /proc/<pid>/task/<tid>/status) that holds a signal set
// ("SigBlk:\t0000000000010002"); all bits set when it cannot be read.
quint64 signalSet(const QString& statusPath, const QByteArray& field) {
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly)) return ~quint64(0);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    return ~quint64(0);
}
quint64 signalSet(qint64 pid, const QByteArray& field) { return signalSet(QStringLiteral("/proc/%1/status").arg(pid), field); }
constexpr quint64 bit(int sig) { return quint64(1) << (sig - 1); }
constexpr quint64 kQuitBits = bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP);

// The process whose command line is exactly `argv`; 0 when none (yet).
qint64 processWithCommandLine(const QStringList& argv) {
    QByteArray want;
    for (const QString& a : argv) want += QFile::encodeName(a) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == want) return pid;
    }
    return 0;
}
} // namespace

class QuitSignalTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalRunsTheQuitSteps_data() {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QString>("name");
        QTest::newRow("session ends") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("Ctrl+C") << int(SIGINT) << QStringLiteral("SIGINT");
        QTest::newRow("terminal closed") << int(SIGHUP) << QStringLiteral("SIGHUP");
    }
    void signalRunsTheQuitSteps() {
        QFETCH(int, signo);
        QFETCH(QString, name);
        AppRun app;
        QVERIFY(app.proc().waitForStarted());
        const qint64 coach = app.waitForReadyCoach();
        QVERIFY2(coach > 0, qPrintable(app.output() + app.backendLog()));
        QVERIFY(pidAlive(coach));
        QVERIFY(lockedByAnotherProcess(app.support() + QStringLiteral("/vexarin.lock")));

        ::kill(static_cast<pid_t>(app.proc().processId()), signo);
        QVERIFY(app.proc().waitForFinished(30000));
        const QString out = app.output();
        QCOMPARE(app.proc().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.proc().exitCode(), 0);
        QVERIFY2(inOrder(out, {QStringLiteral("[App] ") + name + QStringLiteral(" received, quitting"),
                               QStringLiteral("[Vexarin] Stopping backend..."), QStringLiteral("🛑 Stopping backend..."),
                               QStringLiteral("[App] quit steps done, closing the window")}) >= 0,
                 qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("[Vexarin] Stopping backend...")), 1);
        // The coach was asked to stop and was gone before the app ended, not killed with it.
        QVERIFY(app.coachPaths().contains(QStringLiteral("/stop")));
        QVERIFY(app.backendLog().contains(QStringLiteral("✅ Backend stopped")));
        QVERIFY(!pidAlive(coach));
        QVERIFY(!lockedByAnotherProcess(app.support() + QStringLiteral("/vexarin.lock")));
    }

    void secondSignalEndsAtOnce() {
        // A coach that takes its stop but neither leaves nor minds SIGTERM: the stop step then
        // waits its full grace period before SIGKILL.
        AppRun app({{QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1")},
                    {QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1")}});
        QVERIFY(app.proc().waitForStarted());
        const qint64 coach = app.waitForReadyCoach();
        QVERIFY2(coach > 0, qPrintable(app.output() + app.backendLog()));
        const pid_t pid = static_cast<pid_t>(app.proc().processId());

        ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(QStringLiteral("🛑 Stopping backend...")), 30000);
        ::kill(pid, SIGTERM);
        QVERIFY(app.proc().waitForFinished(30000));
        const QString out = app.output();
        // Ended by the second signal, in the middle of the stop step.
        QCOMPARE(app.proc().exitStatus(), QProcess::CrashExit);
        QVERIFY2(!out.contains(QStringLiteral("[App] quit steps done")), qPrintable(out));
        QVERIFY(!app.backendLog().contains(QStringLiteral("sending SIGKILL")));
        QVERIFY(!lockedByAnotherProcess(app.support() + QStringLiteral("/vexarin.lock")));
        // The quick exit still ended the coach, which would have outlived it by ignoring SIGTERM.
        QTRY_VERIFY_WITH_TIMEOUT(gone(coach), 5000);
    }
};
VEXARIN_TEST(QuitSignalTest)
// Runs inside a child copy of this test binary, which takes the quit signals over as the app's
// main does, then starts a long sleep the way the row names (VEXARIN_SHELL_CHILD_START) and says
// what the sleep's signal sets are.
class ChildSignalsChildRole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void run() {
        if (qEnvironmentVariable("VEXARIN_SHELL_CHILD") != QLatin1String("child-signals")) return;
        QuitSignalWatcher::takeOverQuitSignals();
        const QString how = qEnvironmentVariable("VEXARIN_SHELL_CHILD_START");
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        // Long enough to outlive the look, unique so that no other process has this command line.
        const QString token = QStringLiteral("3600.%1").arg(QRandomGenerator::global()->bounded(100000000u));
        if (how == QLatin1String("opener")) {
            // The desktop's address opener: QProcess::start.
            const OpenerRun run = QCoro::waitFor(runOpener(sleep, token, 50, false, QStringLiteral("Test")));
            QVERIFY(run.outcome == OpenerRun::Outcome::stillRunning);
        } else if (how == QLatin1String("relaunch")) {
            // The relaunch after an update: QProcess::startDetached on an instance.
            startDetached(RelaunchCommand{sleep, {token}, {}, {}});
        } else if (how == QLatin1String("detached")) {
            // What the upgrade card and the toolkit's desktop services use to start the browser.
            QVERIFY(QProcess::startDetached(sleep, {token}));
        } else {
            QFAIL(qPrintable(how));
        }
        qint64 pid = 0;
        QVERIFY(QTest::qWaitFor([&] { return (pid = processWithCommandLine({sleep, token})) > 0; }, 10000));
        std::printf("CHILD-SIGNALS self-blocked=%llx blocked=%llx ignored=%llx\n",
                    static_cast<unsigned long long>(signalSet(QStringLiteral("/proc/self/task/%1/status").arg(::gettid()), "SigBlk")),
                    static_cast<unsigned long long>(signalSet(pid, "SigBlk")), static_cast<unsigned long long>(signalSet(pid, "SigIgn")));
        std::fflush(stdout);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};
VEXARIN_TEST(ChildSignalsChildRole)

class ChildSignalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyThreadOfTheAppBlocksTheQuitSignalsAndTheCoachNone() {
        AppRun app;
        QVERIFY(app.proc().waitForStarted());
        const qint64 coach = app.waitForReadyCoach();
        QVERIFY2(coach > 0, qPrintable(app.output() + app.backendLog()));
        // Whichever thread the kernel picks for a signal, it waits there for the signal thread,
        // the only one whose mask lets them through, while it waits for them.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(app.proc().processId());
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(threads.size() > 2);
        int signalThreads = 0;
        for (const QString& tid : threads) {
            QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
            QVERIFY(comm.open(QIODevice::ReadOnly));
            if (comm.readAll().trimmed() == "quit signals") {
                ++signalThreads;
                continue;
            }
            const quint64 blocked = signalSet(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"), "SigBlk");
            QVERIFY2((blocked & kQuitBits) == kQuitBits, qPrintable(QStringLiteral("thread %1 blocks %2").arg(tid).arg(blocked, 0, 16)));
        }
        QCOMPARE(signalThreads, 1);
        QCOMPARE(signalSet(coach, "SigBlk") & kQuitBits, quint64(0));
        QCOMPARE(signalSet(coach, "SigIgn") & kQuitBits, quint64(0));
        // And the blocked signals still quit it.
        ::kill(static_cast<pid_t>(app.proc().processId()), SIGTERM);
        QVERIFY(app.proc().waitForFinished(30000));
        QCOMPARE(app.proc().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.proc().exitCode(), 0);
    }

    void childrenStartWithTheQuitSignalsUnblocked_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("address opener (start)") << QStringLiteral("opener");
        QTest::newRow("relaunch (startDetached)") << QStringLiteral("relaunch");
        QTest::newRow("browser (static startDetached)") << QStringLiteral("detached");
    }
    void childrenStartWithTheQuitSignalsUnblocked() {
        QFETCH(QString, how);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD"), QStringLiteral("child-signals"));
        env.insert(QStringLiteral("VEXARIN_SHELL_CHILD_START"), how);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-class"), QStringLiteral("ChildSignalsChildRole")});
        QVERIFY(child.waitForFinished(30000));
        const QString out = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(out));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("CHILD-SIGNALS self-blocked=([0-9a-f]+) blocked=([0-9a-f]+) ignored=([0-9a-f]+)")).match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        // The starter had them blocked, so an inherited block would show.
        QCOMPARE(m.captured(1).toULongLong(nullptr, 16) & kQuitBits, kQuitBits);
        QCOMPARE(m.captured(2).toULongLong(nullptr, 16) & kQuitBits, quint64(0));
        QCOMPARE(m.captured(3).toULongLong(nullptr, 16) & kQuitBits, quint64(0));
    }
};
VEXARIN_TEST(ChildSignalsTest)
#include "tst_quit_signals.moc"
