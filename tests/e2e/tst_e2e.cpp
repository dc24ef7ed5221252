// The road a player walks, end to end: the real app in the sandbox (the loopback backend fake and
// the fake coach under the app's own supervision), driven as a child process through the sandbox's
// control channel. What is checked is what a player sees: the route, widgets by object name, the
// app's log lines, and that a quit leaves nothing running behind.
#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"
#include "sandbox_sample_data.h"

#include <httplib.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using vexarin::test::freePortBlock;
using vexarin::test::processGone;

namespace {
const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");
// Safety nets only: every wait below ends as soon as what it waits for is printed.
constexpr int kStartMs = 60000;
constexpr int kQuitMs = 30000;



// The app, as a player would have it, in the sandbox; its home is kept for the checks after it ends.
class App {
public:
    explicit App(QStringList args, const QList<QPair<QString, QString>>& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto& [k, v] : env) e.insert(k, v);
        m_proc.setProcessEnvironment(e);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        args << QStringLiteral("--control") << QStringLiteral("--keep") << QStringLiteral("--ports") << QString::number(freePortBlock());
        vexarin::test::endWithThisProcess(m_proc);
        m_proc.start(kSandbox, args);
    }
    ~App() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
        if (const qint64 pid = coachPid(); pid > 0 && !processGone(pid)) ::kill(pid_t(pid), SIGKILL);
        const QString h = home();
        if (!h.isEmpty() && h.contains(QLatin1String("sandbox"))) QDir(h).removeRecursively();
    }

    const QString& out() const { return m_out; }
    QProcess& process() { return m_proc; }

    // Waits until `pattern` matches a line printed after `from` (an offset into the output);
    // gives back the whole match's first capture (or the match), empty when the app ended first.
    QString waitFor(const QString& pattern, int timeoutMs = kStartMs, qsizetype from = 0) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer t;
        t.start();
        for (;;) {
            const auto m = re.match(m_out, from);
            if (m.hasMatch()) return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || m_proc.state() == QProcess::NotRunning) return {};
            if (m_proc.waitForReadyRead(left)) m_out += QString::fromUtf8(m_proc.readAll());
        }
    }
    // One command of the control channel and the answer line that starts with `answer`.
    QString ask(const QString& command, const QString& answer) {
        const qsizetype from = m_out.size();
        m_proc.write(command.toUtf8() + '\n');
        return waitFor(QStringLiteral("^\\[Sandbox\\] (") + QRegularExpression::escape(answer) + QStringLiteral(".*)$"), 10000, from);
    }
    bool visible(const QString& name) { return ask(QStringLiteral("find ") + name, QStringLiteral("find ") + name) .endsWith(QLatin1String(" visible")); }
    // Asks again, as the app's own timers run, until the widget shows or the safety net ends.
    bool waitVisible(const QString& name, int timeoutMs = kStartMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && m_proc.state() == QProcess::Running) {
            if (visible(name)) return true;
            m_proc.waitForReadyRead(200);
            m_out += QString::fromUtf8(m_proc.readAll());
        }
        return false;
    }

    QString home() const {
        const auto m = QRegularExpression(QStringLiteral("\\[Sandbox\\] home: (\\S+)")).match(m_out);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    qint64 coachPid() const {
        qint64 pid = 0;
        for (auto it = QRegularExpression(QStringLiteral("coach (?:is up|restarted) \\(pid (\\d+)\\)")).globalMatch(m_out); it.hasNext();)
            pid = it.next().captured(1).toLongLong();
        return pid;
    }
    // Only to a running app: an ended one has pid 0, and kill(0) would reach this whole process group.
    void signal(int signo) {
        if (const qint64 pid = m_proc.processId(); pid > 0) ::kill(pid_t(pid), signo);
    }
    bool finish(int timeoutMs = kQuitMs) {
        const bool done = m_proc.waitForFinished(timeoutMs);
        m_out += QString::fromUtf8(m_proc.readAll());
        return done;
    }

    QString backendLog() const {
        QDirIterator it(home(), {QStringLiteral("vexarin_backend.log")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext()) return {};
        QFile f(it.next());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The single-instance lock of the app's store is free again.
    bool lockReleased() const {
        QDirIterator it(home(), {QStringLiteral("vexarin.lock")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext()) return false;
        const QString path = it.next();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool free = ::fcntl(fd, F_SETLK, &lock) == 0;
        ::close(fd);
        return free;
    }

private:
    QProcess m_proc;
    QString m_out;
};

// A quit signal on whatever the app shows: the quit steps run, the app ends 0 with no crash, its
// store lock is released and no coach is left.
void quitsCleanly(App& app) {
    const qint64 coach = app.coachPid();
    app.signal(SIGTERM);
    QVERIFY2(app.finish(), qPrintable(app.out()));
    // The test framework cuts a message at about a thousand characters: the output's end says why.
    QVERIFY2(app.process().exitStatus() == QProcess::NormalExit, qPrintable(app.out().right(760)));
    QVERIFY2(app.process().exitCode() == 0, qPrintable(app.out().right(760)));
    QVERIFY2(app.out().contains(QStringLiteral("[App] SIGTERM received, quitting")), qPrintable(app.out().right(2000)));
    QVERIFY2(app.lockReleased(), qPrintable(app.home()));
    QVERIFY2(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)));
}

QString played() { return SandboxSampleData().playedMatchId(); }
} // namespace

class MainRoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPlayedSessionEndsOnItsSummary() {
        App app({QStringLiteral("--signed-in"), QStringLiteral("--play")});
        QVERIFY2(!app.waitFor(QStringLiteral("webhook post /session_end -> 200")).isNull(), qPrintable(app.out()));
        // The summary opens at once: before the sandbox has even reported the session's end, or
        // within a few seconds of it.
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), 5000).isNull(), qPrintable(app.out().right(6000)));
        QVERIFY(app.out().contains(QStringLiteral("[App] Navigating to session summary...")));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + played(), 10000), qPrintable(app.out().right(3000)));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /session"));
        // A quit while the session screen is shown.
        quitsCleanly(app);
    }

    void onTheDiagnosticsPageTheSummaryIsOffered() {
        App app({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--route"), QStringLiteral("/diagnostics")});
        QVERIFY2(!app.waitFor(QStringLiteral("\\[App\\] On diagnostics screen - showing notification")).isNull(), qPrintable(app.out().right(6000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session-summary-notice"), 5000), qPrintable(app.out().right(3000)));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /diagnostics"));
        const qsizetype from = app.out().size();
        QCOMPARE(app.ask(QStringLiteral("click session-summary-notice-view"), QStringLiteral("click")), QStringLiteral("click session-summary-notice-view done"));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), 5000, from).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + played(), 10000), qPrintable(app.out().right(3000)));
        quitsCleanly(app);
    }

    void aCoachThatFailsTwiceStillLeadsToTheMainLayout() {
        App app({QStringLiteral("--signed-in"), QStringLiteral("--coach-fails"), QStringLiteral("2")});
        const QString pid = app.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"));
        QVERIFY2(!pid.isEmpty(), qPrintable(app.out().right(6000)));
        QVERIFY2(app.waitVisible(QStringLiteral("main-layout-frame"), 15000), qPrintable(app.out().right(6000)));
        QVERIFY(!app.visible(QStringLiteral("main-layout-loading-screen")));
        QVERIFY(!app.visible(QStringLiteral("main-layout-coach-failed")));
        // The coach that came up is the one the app works with: it was given the player.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hotkeys\\] Watcher polling started"), 15000).isNull(), qPrintable(app.out().right(4000)));
        QFile requests(app.home() + QStringLiteral("/runtime/vexarin/fake_coach_requests.jsonl"));
        QVERIFY(requests.open(QIODevice::ReadOnly));
        bool playerSet = false;
        for (const QByteArray& line : requests.readAll().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            playerSet = playerSet || (r.value(QStringLiteral("path")).toString() == QStringLiteral("/set_player")
                                      && r.value(QStringLiteral("pid")).toInteger() == pid.toLongLong());
        }
        QVERIFY(playerSet);
        QVERIFY2(app.backendLog().contains(QStringLiteral("Coach recovered after")), qPrintable(app.backendLog().right(4000)));
        quitsCleanly(app);
    }

    void quitOnAnyPageLeavesNothingRunning_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("clicks");
        QTest::newRow("login") << false << QStringLiteral("/login") << QStringList();
        QTest::newRow("manual-auth") << false << QStringLiteral("/manual-auth") << QStringList();
        QTest::newRow("agreement") << true << QStringLiteral("/end-user-license-agreement") << QStringList();
        QTest::newRow("gsi-setup") << true << QStringLiteral("/gsi-setup") << QStringList();
        QTest::newRow("diagnostics") << true << QStringLiteral("/diagnostics") << QStringList();
        QTest::newRow("performance-monitor") << true << QStringLiteral("/performance-monitor") << QStringList();
        QTest::newRow("lesson") << true << QStringLiteral("/lesson/8100000010") << QStringList();
        QTest::newRow("main layout") << true << QStringLiteral("/performance-profile") << QStringList();
        QTest::newRow("session") << true << QStringLiteral("/session") << QStringList();
        QTest::newRow("custom goal setting") << true << QStringLiteral("/goals")
                                             << QStringList{QStringLiteral("goal-mode-chip-1"), QStringLiteral("role_grid_focus")};
    }
    void quitOnAnyPageLeavesNothingRunning() {
        QFETCH(bool, signedIn);
        QFETCH(QString, route);
        QFETCH(QStringList, clicks);
        QStringList args{QStringLiteral("--route"), route};
        if (signedIn) args << QStringLiteral("--signed-in");
        App app(args);
        QVERIFY2(!app.waitFor(QStringLiteral("navigated to ") + QRegularExpression::escape(route)).isNull(), qPrintable(app.out().right(4000)));
        if (signedIn) QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(4000)));
        for (const QString& name : clicks) {
            QVERIFY2(app.waitVisible(name, 10000), qPrintable(name));
            QCOMPARE(app.ask(QStringLiteral("click ") + name, QStringLiteral("click")), QStringLiteral("click %1 done").arg(name));
        }
        quitsCleanly(app);
    }

    void aSecondQuitSignalEndsACoachThatIgnoresTheFirst() {
        App app({QStringLiteral("--signed-in")},
                {{QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1")}, {QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1")}});
        QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(4000)));
        const qint64 coach = app.coachPid();
        QVERIFY(coach > 0);
        app.signal(SIGTERM);
        // The quit steps are under way and wait for a coach that will not stop.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Vexarin\\] Stopping backend\\.\\.\\."), kQuitMs).isNull(), qPrintable(app.out().right(4000)));
        app.signal(SIGTERM);
        QVERIFY2(app.finish(), qPrintable(app.out().right(4000)));
        // The quick exit sends SIGKILL and does not wait: on a busy machine the coach may take a moment to die.
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)), 10000);
        QVERIFY(app.lockReleased());
    }

    void restoringTheWindowDuringAMatchLeavesHibernation() {
        App app({QStringLiteral("--signed-in")});
        const QString port = app.waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:(\\d+) token"));
        const QString token = app.waitFor(QStringLiteral("webhook: http://127\\.0\\.0\\.1:\\d+ token (\\S+)"));
        QVERIFY2(!port.isEmpty() && !token.isEmpty(), qPrintable(app.out().right(4000)));
        QVERIFY(app.waitVisible(QStringLiteral("main-layout-frame"), 15000));

        httplib::Client webhook("127.0.0.1", port.toInt());
        const auto started = webhook.Post("/match_started", {{"X-Vexarin-Webhook-Token", token.toStdString()}},
                                          R"({"match_id":"8100000011"})", "application/json");
        QVERIFY(started && started->status == 200);
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hibernation\\] hibernating \\(match_started webhook\\)")).isNull(), qPrintable(app.out().right(4000)));
        // Asked again while the app's own hibernation sequence settles (its 500 ms check).
        QString state;
        for (int i = 0; i < 100 && !state.contains(QStringLiteral("hibernation=hibernating http-retries=off settling=no")); ++i) {
            if (i) app.process().waitForReadyRead(50);
            state = app.ask(QStringLiteral("state"), QStringLiteral("state"));
        }
        QVERIFY2(state.contains(QStringLiteral("window=minimised hibernation=hibernating http-retries=off settling=no")), qPrintable(state));

        const qsizetype from = app.out().size();
        QCOMPARE(app.ask(QStringLiteral("restore"), QStringLiteral("window")), QStringLiteral("window normal"));
        // Restored by the player, whether or not the hibernation sequence was still settling.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hibernation\\] [^\\n]*; leaving hibernation"), 5000, from).isNull(),
                 qPrintable(app.out().right(3000)));
        state = app.ask(QStringLiteral("state"), QStringLiteral("state"));
        QVERIFY2(state.contains(QStringLiteral("window=normal hibernation=awake http-retries=on")), qPrintable(state));
        quitsCleanly(app);
    }
};
VEXARIN_TEST(MainRoadTest)

#include "tst_e2e.moc"

