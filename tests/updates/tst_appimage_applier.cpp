/*
 * Exercises the in-place update of an AppImage, mostly with real processes: a sleeping child plays
 * the running application, and fake AppImages leave a marker file when they run. Launching the
 * applier writes a shell script into a staging folder beside the target and starts it; the script
 * waits for the given pid to end, swaps the staged build in and starts the target again. The tests
 * follow that through the script's log, the target's content and the marker. Where only the start
 * matters, a callback takes the place of the real process start. Each test function gets its own
 * temporary directory.
 */
#include "core/services/app_update/linux_appimage_applier.h"
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace updates_test;

namespace {
// "pid=<n>" of a fake's marker, 0 when absent.
qint64 markerPid(const QByteArray& marker) {
    // For a line "pid=4242", mid(4) drops the four characters of "pid=" and leaves 4242. Text that
    // is not a number also ends up as 0, because toLongLong gives 0 on failure.
    for (const QByteArray& line : marker.split('\n'))
        if (line.startsWith("pid=")) return line.mid(4).toLongLong();
    return 0;
}
} // namespace

class AppImageApplierTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The installed build that gets replaced. m_marker is written by a fake build when it runs, so
    // its mere existence tells that something was relaunched.
    QString m_target;
    QString m_marker;

    // Worked out here independently of the applier: <tmp>/apps/Vexarin.AppImage gives
    // <tmp>/apps/.vexarin-update. stagingDirectoryIsPure checks that the applier arrives at the
    // same path.
    QString staging() const { return QFileInfo(m_target).path() + QStringLiteral("/.vexarin-update"); }
    // Reads the file afresh on each call, so the QTRY macros can poll it while the helper is still
    // appending.
    QString logText() const { return QString::fromUtf8(readFile(staging() + QStringLiteral("/apply-update.log"))); }

    // A child process standing in for the running application.
    std::unique_ptr<QProcess> standIn() {
        // The caller has to hold on to the result: destroying a running QProcess kills it, which
        // the helper would take for the application's exit.
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        p->waitForStarted();
        return p;
    }
    QString stageNewBuild(const QString& version) {
        // A value returned here is a refusal, and the caller then gets an empty path instead of a
        // staged build.
        if (ensurePrivateStagingDirectory(staging())) return {};
        const QString staged = staging() + QStringLiteral("/vexarin-") + version + QStringLiteral("-0123456789ab-Vexarin.AppImage");
        FakeReleaseHost::writeFakeAppImage(staged, m_marker, version, 60);
        QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner); // the helper makes it executable
        return staged;
    }
    // The helper polls every 0.05 s, so the default of 600 polls waits about 30 s for the
    // application, and a limit of 3 gives up after about 0.15 s.
    LinuxAppImageApplier applierFor(qint64 pid, int pollLimit = 600) {
        LinuxAppImageApplier a({}, m_target, pid);
        a.setHelperWait(pollLimit, QStringLiteral("0.05"));
        return a;
    }
    void endRelaunched() {
        const qint64 pid = markerPid(readFile(m_marker));
        // The guard matters because kill() with pid 0 signals the caller's whole process group,
        // which would end the test run itself.
        if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("apps"))));
        m_target = m_dir->filePath(QStringLiteral("apps/Vexarin.AppImage"));
        m_marker = m_dir->filePath(QStringLiteral("marker"));
        QVERIFY(FakeReleaseHost::writeFakeAppImage(m_target, m_marker, QStringLiteral("1.0.0"), 60));
    }
    void cleanup() {
        // Has to come before the directory goes, since the pid to stop is read from the marker
        // inside it.
        endRelaunched();
        m_dir.reset();
    }

    void unavailable_data() {
        QTest::addColumn<std::optional<QString>>("appImage");
        // An unset path, an empty one and one without a directory must all lead to the same
        // reason.
        QTest::newRow("unset") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("bare name") << std::optional<QString>(QStringLiteral("Vexarin.AppImage"));
    }
    void unavailable() {
        QFETCH(std::optional<QString>, appImage);
        LinuxAppImageApplier a({}, appImage, 1);
        QCOMPARE(a.unavailableReason(), std::optional(QStringLiteral("not running from an AppImage")));
        QVERIFY(!a.stagingDirectory());
        QCOMPARE(a.prepare().toString(), QStringLiteral("failed: not running from an AppImage"));
        QCOMPARE(a.launch(QStringLiteral("/tmp/x")).toString(), QStringLiteral("failed: not running from an AppImage"));
    }

    void stagingDirectoryIsPure() {
        LinuxAppImageApplier root({}, QStringLiteral("/x"), 1);
        QVERIFY(!root.unavailableReason());
        // The parent of "/x" is "/", so plainly appending "/.vexarin-update" would give two
        // slashes; the expected path has one.
        QCOMPARE(root.stagingDirectory(), std::optional(QStringLiteral("/.vexarin-update")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.vexarin-update")) || QFileInfo(QStringLiteral("/.vexarin-update")).isDir());
        LinuxAppImageApplier here({}, m_target, 1);
        QCOMPARE(here.stagingDirectory(), std::optional(staging()));
        // Asking for the path must not create the folder; that is left to prepare() and launch().
        QVERIFY(!QFileInfo::exists(staging()));
    }

    void outcomeText() {
        QCOMPARE(ApplyOutcome::success().toString(), QStringLiteral("ok"));
        QCOMPARE(ApplyOutcome::success(QStringLiteral("helper started")).toString(), QStringLiteral("ok helper started"));
        QCOMPARE(ApplyOutcome::failed(QStringLiteral("x")).toString(), QStringLiteral("failed: x"));
    }

    void quotingKeepsOneWord_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/opt/apps/Vexarin.AppImage";
        QTest::newRow("quote blanks dollar") << "/home/o'neil/My Apps/$HOME `id` \"x\"/V.AppImage";
        QTest::newRow("only quotes") << "''";
        QTest::newRow("newline and glob") << "/a\nb/*";
    }
    void quotingKeepsOneWord() {
        QFETCH(QString, text);
        QProcess sh;
        // "set --" turns the quoted text into positional parameters, so $# is the number of words
        // the shell saw. printf %s adds no newline of its own, which lets the text be compared
        // exactly.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("set -- ") + shellQuote(text) + QStringLiteral("; echo $#; printf %s \"$1\"")});
        QVERIFY(sh.waitForFinished());
        const QByteArray out = sh.readAllStandardOutput();
        QCOMPARE(out.left(out.indexOf('\n')), QByteArray("1"));
        QCOMPARE(QString::fromUtf8(out.mid(out.indexOf('\n') + 1)), text);
    }

    void scriptLines() {
        const QString script = applyUpdateScript(4242, QStringLiteral("/a b/V.AppImage"), QStringLiteral("/s/it's"), QStringLiteral("/s/apply-update.log"));
        const QStringList lines = script.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("#!/bin/sh"));
        QCOMPARE(lines.value(1), QStringLiteral("# Written by Vexarin's in-app updater (BinaryUpdateService)."));
        QCOMPARE(lines.value(2), QStringLiteral("PID=4242"));
        QCOMPARE(lines.value(3), QStringLiteral("TARGET='/a b/V.AppImage'"));
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote is added and the string is opened again: it's becomes 'it'\''s'.
        QCOMPARE(lines.value(4), QStringLiteral("STAGED='/s/it'\\''s'"));
        QCOMPARE(lines.value(5), QStringLiteral("exec >>'/s/apply-update.log' 2>&1"));
        // Without setHelperWait the script allows 600 polls of 0.5 s, about 300 s, for the
        // application to end.
        QVERIFY(script.contains(QStringLiteral("-gt 600 ]")));
        QVERIFY(script.contains(QStringLiteral("sleep 0.5")));
        QVERIFY(script.endsWith(QLatin1Char('\n')));
    }

    void swapAndRelaunch() {
        auto app = standIn();
        const QString staged = stageNewBuild(QStringLiteral("2.0.0"));
        const LinuxAppImageApplier applier = applierFor(app->processId());
        QCOMPARE(applier.prepare().toString(), QStringLiteral("ok"));
        const QByteArray oldLibraryPath = qgetenv("LD_LIBRARY_PATH");
        // Mimics the library path of a mounted AppImage, which the relaunched build must not
        // inherit; the marker is checked for it below.
        qputenv("LD_LIBRARY_PATH", "/tmp/.mount_Vexarin/usr/lib");
        const ApplyOutcome outcome = applier.launch(staged);
        // Restored before the outcome is compared, because a failing QCOMPARE returns at once and
        // would leave the variable set for later tests. isNull tells an unset variable from an
        // empty one.
        if (oldLibraryPath.isNull()) qunsetenv("LD_LIBRARY_PATH");
        else qputenv("LD_LIBRARY_PATH", oldLibraryPath);
        QCOMPARE(outcome.toString(), QStringLiteral("ok"));

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(staging()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(::stat(QFile::encodeName(staging() + QStringLiteral("/apply-update.sh")).constData(), &st), 0);
        // The script needs no execute bit, since it is passed to /bin/sh as an argument.
        QCOMPARE(int(st.st_mode & 0777), 0600);

        QTRY_VERIFY(logText().contains(QStringLiteral("apply-update start")));
        QVERIFY(!logText().contains(QStringLiteral("replaced")));
        QVERIFY(!QFileInfo::exists(m_marker));
        app->kill();
        // Also reaps the child. Until then a killed process keeps its pid as a zombie, and the
        // helper is waiting on that pid.
        app->waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("apply-update done")), 15000);
        QVERIFY(logText().contains(QStringLiteral("\nreplaced\n")));
        QVERIFY(!QFileInfo::exists(staged));
        QVERIFY(readFile(m_target).contains("version=2.0.0"));
        // The build it replaced is kept beside it, the way back until the new one is stable.
        QVERIFY(logText().contains(QStringLiteral("\nkept the previous AppImage\n")));
        QVERIFY(readFile(staging() + QStringLiteral("/previous.AppImage")).contains("version=1.0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_marker), 15000);
        const QByteArray marker = readFile(m_marker);
        QVERIFY(marker.contains("version=2.0.0"));
        QVERIFY2(!marker.contains("LD_LIBRARY_PATH="), marker.constData());
        // Must run before the marker is removed, as the pid of the relaunched build is known only
        // from there.
        endRelaunched();

        // A second update appends to the same log.
        QFile::remove(m_marker);
        auto again = standIn();
        const QString staged3 = stageNewBuild(QStringLiteral("3.0.0"));
        QVERIFY(applierFor(again->processId()).launch(staged3).ok);
        again->kill();
        again->waitForFinished();
        // Counts instead of using contains(), which the first run's entry in the same log would
        // satisfy at once.
        QTRY_VERIFY_WITH_TIMEOUT(logText().count(QStringLiteral("apply-update done")) == 2, 15000);
        QCOMPARE(logText().count(QStringLiteral("apply-update start")), 2);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(m_marker).contains("version=3.0.0"), 15000);
    }

    void failedReplaceRestartsTheOldBuild() {
        auto app = standIn();
        const QString staged = stageNewBuild(QStringLiteral("2.0.0"));
        QVERIFY(applierFor(app->processId()).launch(staged).ok);
        // Removed after the launch but while the helper still waits for the application, so it is
        // the swap itself that fails.
        QVERIFY(QFile::remove(staged));
        app->kill();
        app->waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("apply-update done")), 15000);
        QVERIFY(logText().contains(QStringLiteral("replace failed; keeping the old AppImage")));
        QVERIFY(!logText().contains(QStringLiteral("\nreplaced\n")));
        // Nothing was replaced, so nothing is on probation.
        QVERIFY(!QFileInfo::exists(staging() + QStringLiteral("/previous.AppImage")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_marker), 15000);
        QVERIFY(readFile(m_marker).contains("version=1.0.0"));
    }

    void anAppThatNeverEndsAbortsTheSwap() {
        auto app = standIn();
        const QString staged = stageNewBuild(QStringLiteral("2.0.0"));
        QVERIFY(applierFor(app->processId(), 3).launch(staged).ok);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("app did not exit; aborting")), 15000);
        QVERIFY(!logText().contains(QStringLiteral("apply-update done")));
        QVERIFY(QFileInfo::exists(staged));
        QVERIFY(readFile(m_target).contains("version=1.0.0"));
        QVERIFY(!QFileInfo::exists(m_marker));
        app->kill();
        app->waitForFinished();
    }

    void aPlantedStagingLinkIsRefused() {
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, staging()));
        int starts = 0;
        LinuxAppImageApplier applier([&starts](const RelaunchCommand&) { ++starts; }, m_target, 1);
        const ApplyOutcome prepared = applier.prepare();
        QVERIFY(!prepared.ok);
        QVERIFY2(prepared.message->contains(QStringLiteral("symbolic link")), qPrintable(*prepared.message));
        // launch() has to refuse the link by itself, not rely on the caller having heeded
        // prepare(). The counter and the empty folder show that no helper started and nothing was
        // written through the link.
        const ApplyOutcome launched = applier.launch(elsewhere + QStringLiteral("/x"));
        QVERIFY(launched.message->startsWith(QStringLiteral("could not start the update helper: ")));
        QCOMPARE(starts, 0);
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void aStagingFileInsteadOfAFolderIsRefused() {
        QVERIFY(writeFile(staging(), "x"));
        LinuxAppImageApplier applier([](const RelaunchCommand&) {}, m_target, 1);
        QVERIFY(!applier.prepare().ok);
    }

    void helperStartsThroughShWithoutBundleVariables() {
        RelaunchCommand seen;
        LinuxAppImageApplier applier([&seen](const RelaunchCommand& c) { seen = c; }, m_target, 77);
        // No prepare() call and no staged file here: launch() creates the folder and writes the
        // script on its own, and leaves a missing build for the script to find. Pid 77 is never
        // waited on, as the callback only records the command.
        QVERIFY(applier.launch(staging() + QStringLiteral("/staged")).ok);
        QCOMPARE(seen.executable, QStringLiteral("/bin/sh"));
        QCOMPARE(seen.arguments, QStringList{staging() + QStringLiteral("/apply-update.sh")});
        for (const char* name : {"LD_LIBRARY_PATH", "LD_PRELOAD", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"})
            QVERIFY(seen.removeEnvironment.contains(QLatin1String(name)));
        // The closing newline makes the match exact; without it PID=770 would pass too.
        QVERIFY(readFile(seen.arguments.first()).contains("PID=77\n"));
    }

    void aFailedStartIsReported() {
        // An exception from the start callback must come back as a failed outcome carrying its
        // text, not escape from launch().
        LinuxAppImageApplier applier([](const RelaunchCommand&) { throw std::runtime_error("no such program"); }, m_target, 1);
        QCOMPARE(applier.launch(QStringLiteral("/x")).toString(), QStringLiteral("failed: could not start the update helper: no such program"));
    }
};
VEXARIN_TEST(AppImageApplierTest)

#include "tst_appimage_applier.moc"
