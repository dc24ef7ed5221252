/*
 * Takes an update from a manifest entry to a running build: the first class covers download,
 * checks and unpacking into the staging directory, the second the swap into the current one and
 * the way back when it fails. Staging tests mostly call downloadAndStage directly, while most
 * install tests let stageNext reach readyToInstall through a launch and then call installNow.
 * World holds the fake host, the bundle directories, the coach processes and the stop and start
 * counters that both classes assert on. Callbacks such as isUserBusy, runDf and stopCoachCallback
 * are replaced on the updater before the step that uses them, to steer it into the case under
 * test.
 */
#include "coach/coach_sentry_scope.h"
#include "coach_update_world.h"
#include "core/utils/clock.h"
#include "test_registry.h"

#include <QTest>

using namespace coach_update_test;
using namespace updates_test;

namespace {
using S = CoachUpdaterState;
// The states that staging passes through. readyToInstall is left out, so settle stops there, or at
// a failure state.
const std::initializer_list<S> kStaging{S::idle, S::checking, S::updateAvailable, S::downloading, S::verifying, S::extracting, S::smokeChecking};
// Starts with readyToInstall, so that settle waits for an automatic install to begin as well as to
// end. It suits a build that will be installed without a call, not a deferred one.
const std::initializer_list<S> kInstalling{S::readyToInstall, S::snapshottingSettings, S::stoppingOldCoach, S::swappingBinaries,
                                           S::startingNewCoach, S::applyingSettings};

// Goes through JSON text because Qt's JSON objects and the Json type of the updater do not convert
// into each other directly.
CoachPlatformEntry entryOf(const QJsonObject& o) { return CoachPlatformEntry::fromJson(Json::parse(QJsonDocument(o).toJson().toStdString())); }

// The text is taken by value, so the coroutine owns its copy and does not depend on the caller's
// temporary.
QCoro::Task<std::optional<QString>> dfSays(QString text) { co_return text; }
} // namespace

class UpdatesCoachStagingTest : public QObject {
    Q_OBJECT
private slots:
    void formatsBytes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        // One byte short of a GiB is still shown in MB. The unit is chosen from the exact byte
        // count and rounding comes after, so 1023.999 MB prints as "1024.0 MB".
        QTest::newRow("1 GiB - 1") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("1.5 GiB") << qint64(1610612736) << "1.50 GB";
    }
    void formatsBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    void dfOutput_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("enough");
        const QString head = QStringLiteral("Filesystem 1024-blocks Used Available Capacity Mounted on\n");
        // The fourth field is the free space in blocks of 1024 bytes, and the test asks for 2048
        // bytes. Here 990 blocks are plenty; in the next row 1 block is 1024 bytes and falls
        // short.
        QTest::newRow("plenty") << head + "/dev/sda1 1000 10 990 1% /\n" << true;
        QTest::newRow("too little") << head + "/dev/sda1 1000 999 1 99% /\n" << false;
        // Output without a value in the free-space column does not block an update: header only,
        // too few fields and plain garbage all count as enough.
        QTest::newRow("header only") << head << true;
        QTest::newRow("three fields") << head + "/dev/sda1 1000 10\n" << true;
        // A free-space field that is there but is not a number counts as too little, unlike a
        // field that is absent.
        QTest::newRow("not a number") << head + "/dev/sda1 1000 10 lots 1% /\n" << false;
        QTest::newRow("garbage") << "df: cannot read" << true;
    }
    void dfOutput() {
        QFETCH(QString, out);
        QFETCH(bool, enough);
        QCOMPARE(dfOutputHasSpace(out, 2048), enough);
    }

    void refusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("no sha256") << "sha256" << "" << "sha256";
        // A digest must have the right form before anything is fetched; "abc" is refused just like
        // an empty one.
        QTest::newRow("short sha256") << "sha256" << "abc" << "sha256";
        QTest::newRow("plain http elsewhere") << "url" << "http://example.com/coach.zip" << "Coach download address refused: ";
        QTest::newRow("file url") << "url" << "file:///etc/passwd" << "Coach download address refused: ";
    }
    void refusedBeforeAnyRequest() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        World w;
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // The entry is good except for the one field of the row, and the artifact is on the host,
        // so a refusal can come from that field alone.
        const CoachPlatformEntry e = entryOf(w.entryFor(QStringLiteral("1.3.0"), zip, {{field, value}}));
        QCOMPARE(*run(u.downloadAndStage(e)), false);
        QCOMPARE(u.state(), S::downloadFailed);
        QVERIFY2(u.lastError().value_or(QString()).contains(error), qPrintable(u.lastError().value_or(QString())));
        QVERIFY(w.host.requests().isEmpty());
        // A refusal before the download does not put the version on the bad list. Compare
        // threeDigestMismatches, where failed attempts do.
        QVERIFY(u.badVersions().isEmpty());
    }

    void tooLittleSpace() {
        SentryScope sentry;
        World w;
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Reports 1 free block, which is 1024 bytes, against an artifact of 4096 bytes.
        u.runDf = [](QString) { return dfSays(QStringLiteral("Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/x 9 8 1 99% /\n")); };
        const CoachPlatformEntry e = entryOf(w.entryFor(QStringLiteral("1.3.0"), zip, {{"size_bytes", 4096}}));
        QCOMPARE(*run(u.downloadAndStage(e)), false);
        // The space asked for is twice the artifact's size: 2 * 4096 = 8192 bytes, shown as 8.0
        // KB.
        QCOMPARE(u.lastError().value_or(QString()), QStringLiteral("insufficient disk space (need 8.0 KB)"));
        QVERIFY(w.console.contains(QStringLiteral("[CoachUpdater] insufficient disk space (need 8.0 KB)")));
        QVERIFY(w.host.requests().isEmpty());
        QVERIFY(u.badVersions().isEmpty());
    }

    void headerOnlyDfStages() {
        World w;
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // This df answer names no free space, and staging has to go on regardless, as the "header
        // only" row above expects.
        u.runDf = [](QString) { return dfSays(QStringLiteral("Filesystem 1024-blocks Used Available Capacity Mounted on\n")); };
        QCOMPARE(*run(u.downloadAndStage(entryOf(w.entryFor(QStringLiteral("1.3.0"), zip)))), true);
        QCOMPARE(u.state(), S::readyToInstall);
        QCOMPARE(u.progress(), 1.0);
        QCOMPARE(u.stagedBinaryPath().value_or(QString()), CoachUpdaterService::binaryPathIn(w.staging()));
        QVERIFY(QFileInfo(*u.stagedBinaryPath()).isExecutable());
        // The downloaded archive is removed once its content is staged; the unpacked bundle is
        // what remains for the install.
        QVERIFY(!QFile::exists(w.root() + QStringLiteral("/coach_staging.enc")));
        QVERIFY(w.console.contains(QStringLiteral("— ready for Phase 3 install")));
    }

    void threeDigestMismatches() {
        World w;
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // A well-formed digest of other bytes. It passes the check made before the download, so
        // the mismatch shows up only after the artifact has arrived.
        const QString wrong = sha256Hex("something else");
        QCOMPARE(*run(u.downloadAndStage(entryOf(w.entryFor(QStringLiteral("1.3.0"), zip, {{"sha256", wrong}})))), false);
        QCOMPARE(u.state(), S::downloadFailed);
        QCOMPARE(u.lastError().value_or(QString()),
                 QStringLiteral("CoachUpdaterError: SHA-256 mismatch: manifest=%1 actual=%2").arg(wrong, sha256Hex(zip)));
        // After three failed attempts the version is marked bad, and neither the archive nor a
        // staging directory is left behind.
        QVERIFY(u.badVersions().contains(QStringLiteral("1.3.0")));
        QVERIFY(!QFile::exists(w.root() + QStringLiteral("/coach_staging.enc")));
        QVERIFY(!QFile::exists(w.staging()));
        QVERIFY(w.console.contains(QStringLiteral("attempt 3/3 failed: ")));
        QVERIFY(!w.console.contains(QStringLiteral("attempt 4/3")));
    }

    void smokeCheckSize_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("staged");
        QTest::newRow("1023 bytes") << 1023 << false;
        // The limit is inclusive: a binary of 1024 bytes passes and one of 1023 is refused.
        QTest::newRow("1024 bytes") << 1024 << true;
    }
    void smokeCheckSize() {
        QFETCH(int, size);
        QFETCH(bool, staged);
        World w;
        // The bundle's binary is made of exactly this many bytes. Digest and archive are valid, so
        // the size is what decides.
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"), QByteArray(size, 'x'));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        QCOMPARE(*run(u.downloadAndStage(entryOf(w.entryFor(QStringLiteral("1.3.0"), zip)))), staged);
        if (!staged) {
            QVERIFY2(u.lastError().value_or(QString()).contains(QStringLiteral("CoachUpdaterError: smoke check failed: binary suspiciously small (1023 bytes)")),
                     qPrintable(u.lastError().value_or(QString())));
            QVERIFY(!QFile::exists(w.staging()));
        }
    }

    void hostileZipFailsItsAttempts() {
        World w;
        // The additional entry points one level above the directory it is unpacked into, which
        // would put escape.txt into the root directory checked below.
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"), coach_zip::fakeCoachBytes(), {{QStringLiteral("../escape.txt"), "x"}});
        // An empty archive would fail staging for another reason and make the test pass without
        // trying the entry.
        QVERIFY(!zip.isEmpty());
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        QCOMPARE(*run(u.downloadAndStage(entryOf(w.entryFor(QStringLiteral("1.3.0"), zip)))), false);
        QCOMPARE(u.state(), S::downloadFailed);
        QVERIFY(!QFile::exists(w.root() + QStringLiteral("/escape.txt")));
        QVERIFY(!QFile::exists(w.staging()));
        // An archive that is refused while unpacking is fetched again for each attempt, so three
        // attempts make three requests.
        QCOMPARE(w.requestsFor(w.artifactPath(QStringLiteral("1.3.0"))), 3);
    }

    void secondStagingCallWhileOneRuns() {
        World w;
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        // The stall keeps the first download open long enough for a second call to meet it.
        w.host.setArtifactFault(w.artifactPath(QStringLiteral("1.3.0")), {FakeReleaseHost::Fault::stall, 100});
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const CoachPlatformEntry e = entryOf(w.entryFor(QStringLiteral("1.3.0"), zip));
        const auto first = start(u.downloadAndStage(e));
        // Waits until the first call has reached the host. Otherwise the second call could be made
        // before there is a download to collide with.
        QTRY_COMPARE_WITH_TIMEOUT(w.requestsFor(w.artifactPath(QStringLiteral("1.3.0"))), 1, 10000);
        QCOMPARE(u.state(), S::downloading);
        // The second call neither joins nor queues: it returns false while the first goes on, and
        // the request count stays at 1.
        QCOMPARE(*run(u.downloadAndStage(e)), false);
        QCOMPARE(w.requestsFor(w.artifactPath(QStringLiteral("1.3.0"))), 1);
        // The fault is cleared before the stall is released, so a request made after this point is
        // not held up again.
        w.host.setArtifactFault(w.artifactPath(QStringLiteral("1.3.0")), {});
        w.host.releaseStalls();
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 30000);
        QCOMPARE(*first->value, true);
        QCOMPARE(*run(u.downloadAndStage(e)), true); // staged already
    }
};
VEXARIN_TEST(UpdatesCoachStagingTest)

class UpdatesCoachInstallTest : public QObject {
    Q_OBJECT

    // An installed 1.2.0 (running unless told otherwise) and a published `next`, staged by a launch's
    // check while the player is busy, so the install is left to the test.
    static void stageNext(World& w, const QString& next, const QJsonObject& extra = {}, bool running = true,
                          const std::optional<QByteArray>& config = std::nullopt) {
        // The bundle has to be on disk before startCoach, which runs the binary inside it.
        w.installBundle(w.current(), QStringLiteral("1.2.0"), config);
        if (running) w.startCoach(CoachUpdaterService::binaryPathIn(w.current()));
        w.publish(next, w.bundleZip(next), extra);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Set before initialize. Without a busy answer the updater would install the staged build
        // by itself, as in upgradeKeepsConfig, and the test would find nothing left to trigger.
        u.isUserBusy = []() -> QCoro::Task<bool> { co_return true; };
        runVoid(u.initialize());
        QCOMPARE(settle(kStaging), S::readyToInstall);
        QVERIFY(u.installDeferred());
        // Clears the busy answer but not the deferral it caused. An explicit installNow still goes
        // ahead after that, which the tests below rely on.
        u.isUserBusy = {};
    }

private slots:
    // Qt Test runs this slot once, after the last test, so the count covers the whole class.
    void cleanupTestCase() { QCOMPARE(outlivedCoaches(), 0); }

    void upgradeKeepsConfig() {
        World w;
        const QByteArray config = "{\"voice\":\"calm\"}";
        w.installBundle(w.current(), QStringLiteral("1.2.0"), config);
        w.startCoach(CoachUpdaterService::binaryPathIn(w.current()));
        w.publish(QStringLiteral("1.3.0"), w.bundleZip(QStringLiteral("1.3.0")));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // No busy answer is set here, so reaching readyToInstall is enough to start the install;
        // the test does not call installNow.
        runVoid(u.initialize());
        // Staged, then installed silently by the listener.
        QCOMPARE(settle(kStaging), S::readyToInstall);
        QCOMPARE(settle(kInstalling, 60000), S::installCompleted);
        QCOMPARE(u.installedVersion(), QStringLiteral("1.3.0"));
        QVERIFY(w.stored("installed_version").value_or(Json()) == Json("1.3.0"));
        QCOMPARE(World::versionIn(w.current()), QStringLiteral("1.3.0"));
        // The replaced build is kept as the previous one. It is what a rollback puts back when the
        // new build does not become ready.
        QCOMPARE(World::versionIn(w.previous()), QStringLiteral("1.2.0"));
        // The user's config is carried over byte for byte into the new bundle.
        QCOMPARE(readFile(CoachUpdaterService::configJsonPath(w.current())), config);
        QVERIFY(w.console.contains(QStringLiteral("preserved config.json (%1 bytes)").arg(config.size())));
        QVERIFY(w.coachReady());
        QCOMPARE(w.stops, 1);
        // The counters follow the updater's own callbacks. The coach started by the test
        // beforehand is not included, so one install gives one stop and one start.
        QCOMPARE(w.starts, 1);
        QVERIFY(w.console.contains(QStringLiteral("[CoachUpdater] install completed — now on 1.3.0")));
    }

    void newBuildNeverReadyRollsBack() {
        SentryScope sentry;
        World w;
        // Names a version and not a switch for all builds: 1.3.0 stays unready while 1.2.0 can
        // still answer after the rollback. It must be set before the new process starts and
        // inherits the environment.
        qputenv("FAKE_COACH_NEVER_READY_VERSION", "1.3.0");
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        QCOMPARE(*run(u.installNow(), 60000), false);
        QCOMPARE(u.state(), S::installRolledBack);
        // The rollback moves the new bundle aside as failed and brings 1.2.0 back as current. The
        // old build is also started again, so the player is not left without a coach.
        QCOMPARE(World::versionIn(w.failed()), QStringLiteral("1.3.0"));
        QCOMPARE(World::versionIn(w.current()), QStringLiteral("1.2.0"));
        QCOMPARE(u.installedVersion(), QStringLiteral("1.2.0"));
        QCOMPARE(u.lastError().value_or(QString()), QStringLiteral("new Coach failed health probe — rolling back"));
        QVERIFY(w.coachReady());

        // The next launch does not fetch the same failing build again.
        w.host.clearRequests();
        CoachUpdaterService& next = w.reset();
        runVoid(next.initialize());
        // Ends at updateAvailable: the newer version is seen and named, but the stored failure
        // keeps it from being downloaded.
        QCOMPARE(settle({S::idle, S::checking}), S::updateAvailable);
        QVERIFY(w.console.contains(QStringLiteral("skipping download — version 1.3.0 failed its health probe")));
        QCOMPARE(w.requestsFor(w.artifactPath(QStringLiteral("1.3.0"))), 0);

        // A newer build clears the mark and is staged.
        w.publish(QStringLiteral("1.4.0"), w.bundleZip(QStringLiteral("1.4.0")));
        CoachUpdaterService& third = w.reset();
        // Keeps 1.4.0 at readyToInstall, so the stored mark can be checked before any install
        // starts.
        third.isUserBusy = []() -> QCoro::Task<bool> { co_return true; };
        runVoid(third.initialize());
        QCOMPARE(settle(kStaging), S::readyToInstall);
        QVERIFY(!w.stored("failed_version"));
    }

    void newBuildNeverReadyWithoutPreviousIsCorrupted() {
        World w;
        qputenv("FAKE_COACH_NEVER_READY_VERSION", "1.3.0");
        const QByteArray zip = w.bundleZip(QStringLiteral("1.3.0"));
        w.host.setArtifact(w.artifactPath(QStringLiteral("1.3.0")), zip);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Staged with no current bundle in place, so the swap has no old build to keep as the
        // previous one.
        QCOMPARE(*run(u.downloadAndStage(entryOf(w.entryFor(QStringLiteral("1.3.0"), zip)))), true);
        QCOMPARE(*run(u.installNow(), 60000), false);
        QCOMPARE(u.state(), S::installCorrupted);
        QCOMPARE(u.lastError().value_or(QString()), QStringLiteral("new Coach failed health probe — rolling back"));
        // With nothing to go back to, the unready build stays in the current directory and no
        // failed directory appears. The state tells this apart from a rollback, while the error
        // text is the same in both cases.
        QCOMPARE(World::versionIn(w.current()), QStringLiteral("1.3.0"));
        QVERIFY(!QFile::exists(w.failed()));
    }

    void forcedDowngradeAfterReadyTimeout() {
        SentryScope sentry;
        World w;
        // The current coach is left stopped on purpose, so the ready check before the swap has
        // nobody to answer it.
        stageNext(w, QStringLiteral("1.1.0"), {{"allow_downgrade", true}}, /*running=*/false);
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // One probe and its pause.
        u.readyTimeoutMs = 500;
        // Nothing answers before the swap: the install is put off.
        QCOMPARE(*run(u.installNow()), false);
        // The updater remembers this timeout for the session. It is one of the three conditions
        // that let the forced call below go through.
        QVERIFY(u.readyWaitTimedOut());
        QCOMPARE(u.state(), S::readyToInstall);
        QCOMPARE(World::versionIn(w.current()), QStringLiteral("1.2.0"));
        QVERIFY(w.console.contains(QStringLiteral("current Coach did not become ready within 360s")));
        // The short wait would also apply to the probe of the new build, which needs time to
        // start, so the longer one is put back before the second install.
        u.readyTimeoutMs = World::kSafetyNetMs;
        // Passes without a ready current coach because three things come together: the install is
        // forced, an earlier wait has timed out, and the target 1.1.0 is lower than the installed
        // 1.2.0.
        QCOMPARE(*run(u.installNow(true), 60000), true);
        QVERIFY(w.console.contains(QStringLiteral("heuristic: force install + prior ready-wait timeout this session + target 1.1.0 < installed 1.2.0")));
        QCOMPARE(u.state(), S::installCompleted);
        QCOMPARE(u.installedVersion(), QStringLiteral("1.1.0"));
        bool sent = false;
        // The report is posted in the background, so it is polled for. The arrow in its text may
        // be dumped as an escape or as the character itself, and either form counts.
        QTest::qWaitFor([&] {
            for (const auto& e : sentry.fake.envelopes())
                if (e.event().dump().find("Coach downgrade applied (1.2.0 \\u2192 1.1.0)") != std::string::npos
                    || e.event().dump().find("Coach downgrade applied (1.2.0 → 1.1.0)") != std::string::npos)
                    sent = true;
            return sent;
        }, 10000);
        QVERIFY(sent);
    }

    void busyPlayerDefersUnlessForced() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        u.isUserBusy = []() -> QCoro::Task<bool> { co_return true; };
        // The state stays at readyToInstall, so the staged build is not lost. The deferral is
        // written to storage as well, for the next launch to read.
        QCOMPARE(*run(u.installNow()), false);
        QCOMPARE(u.state(), S::readyToInstall);
        QVERIFY(u.installDeferred());
        QVERIFY(w.stored("install_deferred").value_or(Json()) == Json(true));
        QVERIFY(w.console.contains(QStringLiteral("user is busy (Dota / match in progress); install deferred to next launch")));
        QCOMPARE(w.stops, 0);
        // The busy answer is still in place and would say yes; force passes over it. A completed
        // install then clears the deferral in memory and in storage.
        QCOMPARE(*run(u.installNow(true), 60000), true);
        QCOMPARE(u.state(), S::installCompleted);
        QVERIFY(!u.installDeferred());
        QVERIFY(w.stored("install_deferred").value_or(Json()) == Json(false));
    }

    void deferredForTheRun() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        u.deferInstall();
        // No busy answer is set at this point, so the deferral by itself must hold back the
        // automatic install.
        u.maybeAutoInstallOnReady();
        QCOMPARE(u.state(), S::readyToInstall);
        QCOMPARE(w.stops, 0);
        QVERIFY(w.stored("install_deferred").value_or(Json()) == Json(true));
        // The next launch reads the deferral back.
        CoachUpdaterService& next = w.reset();
        next.isUserBusy = []() -> QCoro::Task<bool> { co_return true; };
        // Holding the manifest back lets the test see the deferral as it was read from storage,
        // before the new check has staged anything.
        w.host.setDelay(kManifestPath, -1);
        runVoid(next.initialize());
        QVERIFY(next.installDeferred());
        // Its check goes on to stage the build again: it ends here, not in a later test's world,
        // where its failing download would set the updater's state.
        w.host.releaseStalls();
        QCOMPARE(settle(kStaging), S::readyToInstall);
    }

    void twoTriggersOneInstall() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const auto first = start(u.installNow());
        const auto second = start(u.installNow());
        u.maybeAutoInstallOnReady();
        // Looked at right after the start: the second call has already finished with false and
        // does not wait for the first. The third trigger must add nothing either, which the
        // counters below show.
        QVERIFY(second->done);
        QCOMPARE(*second->value, false);
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 60000);
        QCOMPARE(*first->value, true);
        QCOMPARE(w.stops, 1);
        QCOMPARE(w.starts, 1);
    }

    void stagingGoneBeforeTheStop() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // The directory vanishes before the install begins, after staging has succeeded.
        QVERIFY(QDir(w.staging()).removeRecursively());
        QCOMPARE(*run(u.installNow(), 60000), false);
        QCOMPARE(u.state(), S::downloadFailed);
        QVERIFY(u.lastError().value_or(QString()).startsWith(QStringLiteral("staging directory disappeared between Phase 2 and swap")));
        // The loss is noticed before the old coach is stopped, so the player's coach goes on
        // running and there is nothing to restart.
        QCOMPARE(w.stops, 0);
        QVERIFY(w.coachReady());
        // The staged path is dropped, so a later install does not try to use a directory that is
        // gone.
        QVERIFY(!u.stagedBinaryPath());
    }

    void stagingGoneDuringTheStopRestartsTheCurrentBuild() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Removes the directory from inside the stop, after the earlier check has passed. The
        // updater therefore has to look again between the stop and the swap.
        u.stopCoachCallback = [&w]() -> QCoro::Task<void> {
            ++w.stops;
            w.stopAll();
            QDir(w.staging()).removeRecursively();
            co_return;
        };
        QCOMPARE(*run(u.installNow(), 60000), false);
        QCOMPARE(u.state(), S::downloadFailed);
        QVERIFY(u.lastError().value_or(QString()).startsWith(QStringLiteral("staging directory disappeared between Phase 2 and swap")));
        // By now the old coach is down, so the failure path has to start the current build again.
        // That is the one start counted here.
        QCOMPARE(w.starts, 1);
        QCOMPARE(World::versionIn(w.current()), QStringLiteral("1.2.0"));
        QTRY_VERIFY_WITH_TIMEOUT(w.coachReady(), 10000);
    }

    void coachSurvivingItsStopIsKilled() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Taken before the install, so the process can still be examined after the updater has
        // dealt with it.
        QProcess* old = w.coaches.first();
        // The stop "succeeds" but the old coach keeps running from the current bundle.
        u.stopCoachCallback = [&w]() -> QCoro::Task<void> {
            ++w.stops;
            co_return;
        };
        QVERIFY2(*run(u.installNow(), 60000), qPrintable(w.console.lines().join(QLatin1Char('\n')).right(900)));
        QCOMPARE(old->state(), QProcess::NotRunning);
        // CrashExit means the process was ended from outside and did not exit by itself, so the
        // updater must have killed it before the swap.
        QCOMPARE(old->exitStatus(), QProcess::CrashExit);
        QCOMPARE(u.state(), S::installCompleted);
    }

    void stateChangesLeaveBreadcrumbs() {
        SentryScope sentry;
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        QCOMPARE(*run(u.installNow(), 60000), true);
        std::optional<Json> crumb;
        // No marker is set here and breadcrumbs outlive a test, so the loop runs on and keeps the
        // last match, which belongs to this install.
        for (const Json& b : SentryService::instance().breadcrumbs())
            if (b.value("message", std::string()) == "state: readyToInstall → snapshottingSettings") crumb = b;
        QVERIFY(crumb);
        QCOMPARE(QString::fromStdString(crumb->value("category", std::string())), QStringLiteral("coach_updater"));
        const Json data = crumb->value("data", Json::object());
        // When this change is recorded the swap is still ahead, so the installed version is the
        // old one and the available version the staged one.
        QCOMPARE(QString::fromStdString(data.value("installed", std::string())), QStringLiteral("1.2.0"));
        QCOMPARE(QString::fromStdString(data.value("available", std::string())), QStringLiteral("1.3.0"));
    }

    void heldPortDelaysTheSwap() {
        World w;
        stageNext(w, QStringLiteral("1.3.0"));
        CoachUpdaterService& u = CoachUpdaterService::instance();
        // Long enough that the wait for the port does not run out while the test holds it.
        u.portReleaseMs = 60000;
        QProcess holder;
        // Once the old coach is gone another process takes its port.
        u.stopCoachCallback = [&w, &holder]() -> QCoro::Task<void> {
            ++w.stops;
            w.stopAll();
            holder.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/port_holder"), {QString::number(CoachPorts::coachHttp)});
            // Waits for the holder's first output, so the port is taken before the stop returns
            // and the updater starts to look at it.
            holder.waitForReadyRead(5000);
            w.stopFinished = true;
            co_return;
        };
        const auto install = start(u.installNow());
        QTRY_VERIFY_WITH_TIMEOUT(w.stopFinished, 30000);
        QVERIFY(holder.readAllStandardOutput().contains("listening"));
        // Gives a swap that ignores the port half a second to show itself. The state must still be
        // stoppingOldCoach and the staging directory untouched.
        QTest::qWait(500);
        QCOMPARE(u.state(), S::stoppingOldCoach);
        QVERIFY(QFile::exists(w.staging()));
        // Closing its input makes the holder exit and give up the port, after which the waiting
        // install goes on by itself.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(install->done, 60000);
        QCOMPARE(*install->value, true);
        QCOMPARE(u.state(), S::installCompleted);
    }
};
VEXARIN_TEST(UpdatesCoachInstallTest)

#include "tst_coach_update_install.moc"
