// A vexarin:// link opened by the desktop reaches a copy that already runs: the sandbox runs the app,
// `make install` registers the entry for the same user, and the desktop's opener starts the
// installed binary with the link (deep_link_handover.sh, under a throwaway X display and a private
// session bus): `gio open`, and `xdg-open` with no desktop set, whose generic mode reads the
// entry's Exec line by itself.
//
// gio starts the entry's process through an intermediate child that ends at once, so that process
// is an orphan: only the nearest subreaper learns how it ended. This test is that subreaper while
// the script runs, which lets it check the exit status of the process the desktop started and that
// nothing the run started is left behind. xdg-open waits for the process itself and ends with its
// status, which the script checks.
#include "test_registry.h"

#include "child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Adopted {
    pid_t pid = 0;
    QString name;
};

// Processes whose parent is this one: the run's orphans, handed to us as their subreaper.
QList<Adopted> adoptedProcesses() {
    QList<Adopted> found;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read from the last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest.at(1).toInt() != self) continue;
        found.push_back({pid, QString::fromUtf8(line.mid(open + 1, close - open - 1))});
    }
    return found;
}

// Reaps an adopted process once it has ended; nullopt while it still runs.
std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0) return -1; // no longer ours (reaped elsewhere): counts as ended, status unknown
    return std::nullopt;
}
} // namespace

class DeepLinkInstallTest : public QObject {
    Q_OBJECT
private slots:
    void desktopOpenedLinkReachesTheRunningCopy_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("orphans"); // processes named vexarin handed to this test to reap
        QTest::newRow("gio open") << QStringLiteral("gio") << 1;
        QTest::newRow("xdg-open, no desktop set") << QStringLiteral("xdg-open") << 0;
    }
    void desktopOpenedLinkReachesTheRunningCopy() {
        QFETCH(QString, opener);
        QFETCH(int, orphans);
        const QString src = QDir(QStringLiteral(VEXARIN_FIXTURES_DIR "/../..")).canonicalPath();
        const QString build = QStringLiteral(VEXARIN_BINARY_DIR);
        for (const char* target : {"vexarin", "tools/sandbox", "tests/fake_coach"})
            QVERIFY2(QFileInfo(build + QLatin1Char('/') + QLatin1String(target)).isExecutable(),
                     qPrintable(QStringLiteral("build %1 first").arg(QLatin1String(target))));
        for (const char* tool : {"xvfb-run", "make", "rsvg-convert", "update-desktop-database", "gio", "xdg-open", "dbus-run-session"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps").arg(QString::fromLatin1(tool))));

        QVERIFY2(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0, "cannot become the run's subreaper");
        // Whatever happens below, no orphan of the run stays a zombie or keeps running.
        auto done = qScopeGuard([] {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            for (const Adopted& p : adoptedProcesses()) {
                if (!reapIfEnded(p.pid)) {
                    ::kill(p.pid, SIGKILL);
                    ::waitpid(p.pid, nullptr, 0);
                }
            }
        });

        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desktop session of whoever runs the tests stays out of it; the script makes its own.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.setProcessEnvironment(env);
        vexarin::test::endWithThisProcess(run);
        run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("bash"),
                                              src + QStringLiteral("/tests/install/deep_link_handover.sh"), src, build, opener});
        QVERIFY(run.waitForStarted());
        // A safety net only: the run takes a few seconds.
        QVERIFY(run.waitForFinished(180000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output.right(900)));
        QVERIFY2(output.contains(QStringLiteral("deep link handed to the running copy")), qPrintable(output.right(900)));

        // The process gio started: one, ended by itself with 0. Every other orphan (the X server,
        // the private bus) has ended too once its starter is gone.
        QList<int> appStatuses;
        QStringList leftRunning;
        for (const Adopted& p : adoptedProcesses()) {
            std::optional<int> status;
            // A safety net only: the process that handed the link over is ending as the script ends.
            for (int i = 0; i < 200 && !(status = reapIfEnded(p.pid)); ++i) QTest::qWait(50);
            if (!status) {
                leftRunning << QStringLiteral("%1 (pid %2)").arg(p.name).arg(p.pid);
                continue;
            }
            if (p.name == QLatin1String("vexarin")) appStatuses << *status;
        }
        QVERIFY2(leftRunning.isEmpty(), qPrintable(QStringLiteral("left running: ") + leftRunning.join(QStringLiteral(", "))));
        QCOMPARE(appStatuses.size(), orphans);
        for (const int status : appStatuses)
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QStringLiteral("the started process ended with status %1").arg(status)));
    }
};

VEXARIN_TEST(DeepLinkInstallTest)
#include "tst_deep_link_install.moc"
