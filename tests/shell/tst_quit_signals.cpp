#include "test_registry.h"

#include "shell_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
#include "tst_quit_signals.moc"
