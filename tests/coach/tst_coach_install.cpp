/*
 * Tests how a coach build reaches the disk: judging what is installed, choosing a manifest entry,
 * downloading, verifying and swapping in a bundle, and using a cached zip. InstallWorld joins a
 * temporary directory, a fake release host and a scripted manifest; a test plants a build or
 * offers a bundle, runs check(), prepare() or a service call, and compares the outcome, the files
 * left behind and the log. The install tree and the backend service are process-wide singletons,
 * so a world resets and rewires the tree when it is built and resets it again when it ends. It
 * therefore has to exist before a test touches either of them.
 */
#include "coach_bundle_zip.h"
#include "coach_fixture.h"
#include "fake_coach_manifest_source.h"
#include "fake_release_host.h"
#include "coach_sentry_scope.h"
#include "test_registry.h"

#include "core/services/app_error_log.h"
#include "core/services/coach/coach_bundle_installer.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/console_log.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace coach_zip;

namespace {
// Creates the parent folders first, so tests can plant files deep in a tree that does not exist
// yet. An existing file is replaced, and a short write gives false.
bool writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Flushes before reading, so that lines logged a moment ago are in the file when a test searches
// it.
QString lifecycleLog() {
    CoachLifecycleLog::instance().flush();
    return QString::fromUtf8(readAll(appErrorLogPath()));
}

// Gives -1 when there is no outcome, as after a prepare() that threw, so a comparison then fails
// as a plain mismatch instead of reading an empty optional.
template <class P>
int outcomeOf(const P& p) {
    return p.outcome ? int(*p.outcome) : -1;
}

// Rethrowing is how the text is reached from an exception_ptr. The pointer must not be null, and
// an exception not derived from std::exception passes on to the caller.
QString errorOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    }
}

// An install world: the coach service on a temporary support directory, the release host with the
// bundle, and the coach updater's manifest scripted by the test.
struct InstallWorld {
    // Declared first, so it is built before the other members and destroyed after them.
    CoachFixture fx;
    FakeReleaseHost host;
    std::shared_ptr<FakeCoachManifestSource> manifest = std::make_shared<FakeCoachManifestSource>();
    QString app = QStringLiteral("2.0.0+7");
    const QString bundlePath = QStringLiteral("/coach/vexarin-coach-linux-1.8.0.zip");
    QByteArray zipBytes;

    // The reset comes before the assignments so that the tree starts clean and then takes this
    // world's manifest and version. The service is wired last, once the tree is set up.
    InstallWorld() {
        host.start();
        CoachInstallTree& tree = CoachInstallTree::instance();
        tree.resetForTest();
        tree.manifestSource = manifest;
        // Reads app at each call, so a test that assigns w.app simulates an application update
        // without rebuilding the world. The lambda holds this, so the world must stay at the same
        // address while it is wired.
        tree.appVersion = [this] { return app; };
        wireCoachInstall(VexarinBackendService::instance());
    }
    // Runs while the members still exist, so the tree is reset before the app string that its
    // version lambda reads is gone.
    ~InstallWorld() {
        host.releaseStalls();
        CoachInstallTree::instance().resetForTest();
    }
    CoachInstallTree& tree() { return CoachInstallTree::instance(); }
    QString support() const { return CoachInstallTree::instance().supportDir(); }
    QString root() const { return support() + "/vexarin_backend"; }
    QString bundle() const { return root() + "/vexarin-coach-linux"; }
    // The folder and the executable inside it carry the same name, which is why the name appears
    // twice.
    QString executable() const { return bundle() + "/Vexarin Coach/Vexarin Coach"; }
    QString stamp() const { return root() + "/app_version.txt"; }

    // Serves a bundle and offers it in the manifest.
    void offer(const QString& version, QList<Entry> entries = {}, const QString& shaOverride = QStringLiteral("-")) {
        const QString zip = fx.root() + "/made.zip";
        QVERIFY(writeZip(zip, entries.isEmpty() ? coachBundle(version) : entries));
        // Kept so that a test can compute the real digest or plant the same bytes as a cached zip.
        zipBytes = readAll(zip);
        host.setArtifact(bundlePath, zipBytes, "\"b1\"");
        // "-" asks for the true digest of the bundle just made. Another value goes into the
        // manifest unchanged, which is how tests offer a wrong digest or none.
        const QString sha = shaOverride == "-" ? sha256Hex(zipBytes) : shaOverride;
        manifest->channel = FakeCoachManifestSource::entry(version, host.url(bundlePath).toString(), sha, zipBytes.size());
    }
    // A build already on disk.
    void plantInstalled(const QString& version, const std::optional<QString>& stampText) {
        // The executable is written in every case. An empty version leaves out the VERSION file
        // and a nullopt stamp leaves out the stamp. VERSION ends in a newline, so a test that
        // reads it back expects "1.8.0\n" for 1.8.0.
        QVERIFY(writeText(executable(), fakeCoachBytes()));
        if (!version.isEmpty()) QVERIFY(writeText(bundle() + "/Vexarin Coach/_internal/VERSION", version.toUtf8() + "\n"));
        if (stampText) QVERIFY(writeText(stamp(), stampText->toUtf8()));
    }
    CoachInstallCheck check() { return tree().checkCoachInstall(VexarinBackendService::instance()); }

    // prepare() as the coached-session flow runs it.
    struct Prepared {
        // Empty when prepare() threw, and then error holds the text. When an install fails but the
        // old build is kept, outcome is set, error stays empty and the reason is in kept.
        std::optional<CoachPrepareOutcome> outcome;
        QString error;
        QString kept;
        QList<QPair<double, QString>> progress;
    };
    // Builds the three callbacks, runs the bootstrap and gathers what it reported in one value.
    // The lambdas capture locals by reference, which holds because the function does not return
    // before the coroutine has finished.
    Prepared prepare() {
        Prepared p;
        auto& service = VexarinBackendService::instance();
        auto run = [&]() -> QCoro::Task<void> {
            try {
                // Named arguments: GCC 12 can destroy a temporary of an awaited call twice.
                const CoachBootstrap::Check checkFn = [&]() -> QCoro::Task<CoachInstallCheck> { co_return check(); };
                const CoachBootstrap::Install installFn = [&]() -> QCoro::Task<void> {
                    const CoachBundleInstaller::InstallProgress progress = [&](double f, const QString& t) { p.progress.append({f, t}); };
                    co_await CoachBundleInstaller::installFirstCoach(service, progress);
                };
                // Called with the install's failure when a usable build stays in place; the
                // exception is turned into text at once so tests can compare it.
                const CoachBootstrap::KeptInstalled keptFn = [&](std::exception_ptr e) { p.kept = errorOf(e); };
                p.outcome = co_await CoachBootstrap::prepare(checkFn, installFn, keptFn);
            } catch (const std::exception& e) {
                p.error = QString::fromUtf8(e.what());
            }
        };
        // Blocks this function but keeps an event loop running, so network replies and timers are
        // still handled during the install.
        QCoro::waitFor(run());
        return p;
    }
};

} // namespace

class CoachInstallTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // A setup reads "version|stamp": "-" as the version means no VERSION file, and nothing after
    // the bar means no stamp. "@name" puts a complete build in that sibling folder only. The
    // current app is 2.0.0+7 throughout.
    void theCheckReadsTheTree_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");
        // Ready needs both conditions: 1.7.0+5 reaches the floor of 1.7.0, and the stamp equals
        // the current app. In the next row 1.8.0 is new enough, yet the stamp of another app build
        // still asks for an upgrade.
        QTest::newRow("stamped build") << "1.7.0+5|2.0.0+7" << int(CoachInstallState::ready) << "";
        QTest::newRow("other app build") << "1.8.0|1.9.0+1" << int(CoachInstallState::needsUpgrade) << "installed for app 1.9.0+1; current app 2.0.0+7";
        QTest::newRow("no stamp") << "1.8.0|" << int(CoachInstallState::needsUpgrade) << "no app-version stamp; current app 2.0.0+7";
        QTest::newRow("below the floor") << "1.6.9|2.0.0+7" << int(CoachInstallState::needsUpgrade) << "Coach 1.6.9 < expected 1.7.0";
        QTest::newRow("not a version") << "abc|2.0.0+7" << int(CoachInstallState::needsUpgrade) << "Coach abc < expected 1.7.0";
        QTest::newRow("no VERSION") << "-|2.0.0+7" << int(CoachInstallState::needsUpgrade) << "no Coach VERSION file; expected >= 1.7.0";
        // These three rows have a matching stamp and a version above the floor, so the result
        // shows that a build in a working folder does not count as installed.
        QTest::newRow("only in staging") << "@vexarin-coach-linux.staging" << int(CoachInstallState::missing) << "";
        QTest::newRow("only in previous") << "@vexarin-coach-linux.previous" << int(CoachInstallState::missing) << "";
        QTest::newRow("only in failed") << "@vexarin-coach-linux.failed" << int(CoachInstallState::missing) << "";
    }
    void theCheckReadsTheTree() {
        QFETCH(QString, setup);
        QFETCH(int, state);
        QFETCH(QString, detail);
        InstallWorld w;
        if (setup.startsWith('@')) {
            // mid(1) drops the "@", so "@vexarin-coach-linux.staging" becomes the folder
            // vexarin-coach-linux.staging beside the real bundle.
            QVERIFY(writeText(w.root() + "/" + setup.mid(1) + "/Vexarin Coach/Vexarin Coach", fakeCoachBytes()));
            QVERIFY(writeText(w.root() + "/" + setup.mid(1) + "/Vexarin Coach/_internal/VERSION", "1.8.0"));
            QVERIFY(writeText(w.stamp(), w.app.toUtf8()));
        } else {
            const QStringList parts = setup.split('|');
            // split() keeps empty parts, so "1.8.0|" gives "1.8.0" and an empty second part, and
            // parts[1] exists in each row with a bar. The empty part becomes nullopt, meaning no
            // stamp file.
            w.plantInstalled(parts[0] == "-" ? QString() : parts[0], parts[1].isEmpty() ? std::nullopt : std::optional(parts[1]));
        }
        auto& service = VexarinBackendService::instance();
        // Set beforehand so the rows can show both directions: the check clears the flag for ready
        // and missing, and leaves it set for needsUpgrade.
        service.coachUpgradePending = true;
        const CoachInstallCheck c = w.check();
        QCOMPARE(int(c.state), state);
        QCOMPARE(c.detail.value_or(QString()), detail);
        QCOMPARE(c.executablePath.has_value(), state != int(CoachInstallState::missing));
        QCOMPARE(service.coachUpgradePending, state == int(CoachInstallState::needsUpgrade));
        // Rebuilds the expected log line, with the detail in parentheses only when there is one.
        QString line = "[Backend] Coach install check: " + toString(CoachInstallState(state));
        if (!detail.isEmpty()) line += " (" + detail + ")";
        QVERIFY(lifecycleLog().contains(line));
    }

    // Differs from the missing rows above, where the root exists: with no root at all the check
    // leaves the pending flag as it was and does not create the folder.
    void noRootIsMissingAndTouchesNothing() {
        InstallWorld w;
        auto& service = VexarinBackendService::instance();
        service.coachUpgradePending = true;
        const CoachInstallCheck c = w.check();
        QVERIFY(c.state == CoachInstallState::missing);
        QVERIFY(!c.detail && !c.executablePath);
        QVERIFY(service.coachUpgradePending);
        QVERIFY(!QFileInfo::exists(w.root()));
    }

    // Lays out the disk as a break in the middle of a swap would: the good build in previous, a
    // partial one in staging and nothing at the bundle path. The check itself does the repair, so
    // it can report ready straight away.
    void anInterruptedFirstInstallIsRolledBack() {
        InstallWorld w;
        const CoachSwapPaths p = CoachSwapPaths::forBootstrap(w.bundle());
        QVERIFY(writeText(p.previous + "/Vexarin Coach/Vexarin Coach", fakeCoachBytes()));
        QVERIFY(writeText(p.previous + "/Vexarin Coach/_internal/VERSION", "1.8.0"));
        // The partial executable is only four bytes long. It must not be preferred to the complete
        // build in previous.
        QVERIFY(writeText(p.staging + "/Vexarin Coach/Vexarin Coach", "half"));
        QVERIFY(writeText(w.stamp(), w.app.toUtf8()));
        QVERIFY(w.check().state == CoachInstallState::ready);
        QVERIFY(lifecycleLog().contains("[Backend] restored the previous Coach after an interrupted install"));
        QVERIFY(!QFileInfo::exists(p.previous));
    }

    // In the old layout the coach folder sits directly under the root. Asking the tree about its
    // bundle is enough to move it; no bundle is offered, so an install from the release host could
    // not explain the result.
    void theLegacyLayoutMovesWithoutADownload() {
        InstallWorld w;
        QVERIFY(writeText(w.root() + "/Vexarin Coach/Vexarin Coach", fakeCoachBytes()));
        // Has to exist before the tree is asked, since the move is what prints the line checked at
        // the end.
        ConsoleCapture console;
        QCOMPARE(w.tree().coachBundleDir(), w.bundle());
        QVERIFY(w.tree().hasInstalledCoach());
        QVERIFY(!QFileInfo::exists(w.root() + "/Vexarin Coach"));
        QVERIFY(console.contains("[Backend] ✅ legacy bundle migrated in-place (no re-download)"));
    }

    // The minimums are the lowest app version an entry accepts, judged for app 2.0.0+7: 1.0.0
    // accepts it, 3.0.0 and 4.0.0 refuse it. Production is fetched only after the channel entry
    // has refused, which the expected count of 0 or 1 pins down.
    void entrySelection_data() {
        QTest::addColumn<QString>("channelMin");
        QTest::addColumn<bool>("isProduction");
        QTest::addColumn<QString>("productionMin"); // "throw": the fetch fails
        QTest::addColumn<QString>("expected");      // the source, or the failure text
        QTest::addColumn<int>("productionFetches");
        QTest::newRow("channel accepts") << "1.0.0" << false << "1.0.0" << "channel" << 0;
        QTest::newRow("production accepts") << "3.0.0" << false << "1.0.0" << "production" << 1;
        QTest::newRow("both refuse") << "3.0.0" << false << "4.0.0" << "channel: %1; production: %2" << 1;
        QTest::newRow("production unreachable") << "3.0.0" << false << "throw" << "channel: %1; production: manifest unavailable" << 1;
        // The production entry would accept the app, yet the count stays 0: an installation
        // already on production has no other channel to fall back to.
        QTest::newRow("on production") << "3.0.0" << true << "1.0.0" << "channel: %1" << 0;
    }
    void entrySelection() {
        QFETCH(QString, channelMin);
        QFETCH(bool, isProduction);
        QFETCH(QString, productionMin);
        QFETCH(QString, expected);
        QFETCH(int, productionFetches);
        FakeCoachManifestSource source;
        const QString app = "2.0.0+7";
        const auto channel = FakeCoachManifestSource::entry("1.9.0", "https://cdn.example/c.zip", QString(64, 'a'), 0, channelMin);
        source.production = FakeCoachManifestSource::entry("1.8.0", "https://cdn.example/p.zip", QString(64, 'b'), 0,
                                                           productionMin == "throw" ? QString("1.0.0") : productionMin);
        // In the "throw" row the entry itself gets minimum 1.0.0, so only the failing fetch, and
        // not a refusal, can explain the result.
        source.productionThrows = productionMin == "throw";
        QStringList logged;
        QString outcome;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                const std::function<QCoro::Task<std::optional<CoachPlatformEntry>>()> fetch = [&] { return source.fetchProductionEntry(); };
                const CoachBootstrap::LogFn log = [&](const QString& l) { logged << l; };
                const std::optional<CoachPlatformEntry> channelEntry = channel;
                const auto chosen = co_await CoachBootstrap::selectEntry(app, channelEntry, isProduction, fetch, log);
                outcome = toString(chosen.source);
            } catch (const CoachInstallException& e) {
                // A failure from another stage is replaced by fixed text, so the row fails instead
                // of passing on a message alone.
                outcome = e.stage() == CoachInstallStage::incompatible ? e.message() : QStringLiteral("wrong stage");
            }
        };
        QCoro::waitFor(run());
        // arg() fills the lowest marker present, so the first call replaces %1 with the channel's
        // reason and the second replaces %2 with production's. Rows without %2 skip the second
        // call. The finished reasons are then wrapped in the full message.
        if (expected.contains("%")) {
            QString refusals = expected.arg(channel.describeAppGate(app));
            if (refusals.contains("%2")) refusals = refusals.arg(source.production->describeAppGate(app));
            expected = "no Coach in the manifest accepts app 2.0.0+7 (" + refusals + ")";
        }
        QCOMPARE(outcome, expected);
        QCOMPARE(source.productionFetches, productionFetches);
        if (expected == "production") QVERIFY(logged.contains("[Backend] falling back to production Coach 1.8.0 (https://cdn.example/p.zip)"));
    }

    // A fresh machine: fetched, verified, unpacked, smoke-checked, swapped in, and started.
    void aFreshMachineInstallsAndStarts() {
        InstallWorld w;
        w.offer("1.8.0");
        QVERIFY(w.check().state == CoachInstallState::missing);
        QString statusTexts;
        // Collects the status texts one per line, so that one string shows both which texts came
        // and which was last.
        QString error = runToEnd(VexarinBackendService::instance().installCoachIfNeeded({{}, [&](double, const QString& t) { statusTexts += t + "\n"; }, {}, {}}));
        QCOMPARE(error, QString());
        QVERIFY(statusTexts.contains("Downloading... 0."));
        QVERIFY(statusTexts.endsWith("Ready!\n"));
        QCOMPARE(readAll(w.executable()), fakeCoachBytes());
        QCOMPARE(readAll(w.stamp()), QByteArray("2.0.0+7"));
        // The install is the player's alone: folders 0700, files 0600, the coach itself 0700.
        QStringList wrong;
        // listTree() gives paths below the root, so an empty entry is put in front to have the
        // root folder itself checked as well.
        for (const QString& relative : QStringList{QString()} + listTree(w.root())) {
            const QString path = relative.isEmpty() ? w.root() : w.root() + "/" + relative;
            struct stat st {};
            // lstat looks at the entry itself, so a symbolic link would be judged by its own mode
            // and not by its target's.
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            // Folders need the execute bit to be entered and the coach needs it to run; the other
            // files get 0600. A stray 0644 file would be listed as "644" with its path, since the
            // mode is printed in base 8.
            const int want = S_ISDIR(st.st_mode) || path == w.executable() ? 0700 : 0600;
            if (int(st.st_mode & 0777) != want) wrong << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 0, 8).arg(relative);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
        // The pattern keeps names without a slash, that is the top level of the root. Exactly two
        // entries may remain, so a leftover zip, staging folder or previous folder would fail
        // here.
        QCOMPARE(listTree(w.root()).filter(QRegularExpression("^[^/]*$")), QStringList({"app_version.txt", "vexarin-coach-linux"}));
        QVERIFY(w.check().state == CoachInstallState::ready);
        QVERIFY(lifecycleLog().contains("[Backend] Coach installed at " + w.executable() + " (stamp 2.0.0+7)"));

        auto& service = VexarinBackendService::instance();
        // Must be connected before the start, or the signal could pass unseen.
        QSignalSpy ready(&service, &VexarinBackendService::ready);
        QCOMPARE(runToEnd(service.startBackend()), QString());
        QCOMPARE(ready.count(), 1);
        // Looks up the executable behind the running process id, which shows that the freshly
        // installed file was started and not some other copy.
        QCOMPARE(CoachProcessSweep::executableOf(service.processId()), w.executable());
    }

    void theProgressRunsThroughItsSteps() {
        InstallWorld w;
        w.offer("1.8.0");
        const auto p = w.prepare();
        QCOMPARE(outcomeOf(p), int(CoachPrepareOutcome::installed));
        QCOMPARE(p.progress.first(), qMakePair(0.0, QStringLiteral("Starting download...")));
        QCOMPARE(p.progress.last(), qMakePair(1.0, QStringLiteral("Ready!")));
        QVERIFY(p.progress.contains(qMakePair(0.58, QStringLiteral("Verifying download..."))));
        QVERIFY(p.progress.contains(qMakePair(0.75, QStringLiteral("Installing..."))));
        // The text after "Downloading" varies with the transfer, so the step is found by its
        // beginning and not compared whole.
        const auto downloading = std::find_if(p.progress.begin(), p.progress.end(), [](const auto& x) { return x.second.startsWith("Downloading"); });
        QVERIFY(downloading != p.progress.end());
        // Counts from the end because the number of download reports can vary. Exactly three
        // reports must follow the one at 0.6, so adding or removing a later step means changing
        // this index.
        QCOMPARE(p.progress[p.progress.size() - 4].first, 0.6);
        QVERIFY(!QFileInfo::exists(w.root() + "/backend_raw.zip.etag"));
    }

    // Moves one world through three app versions. The coach version offered stays 1.8.0, so what
    // triggers the second download is the stamp of the earlier app and not a newer coach.
    void afterAnAppUpdateTheCoachIsFetchedAgain() {
        InstallWorld w;
        w.offer("1.8.0");
        w.app = "1.9.0+1";
        QCOMPARE(outcomeOf(w.prepare()), int(CoachPrepareOutcome::installed));
        QCOMPARE(outcomeOf(w.prepare()), int(CoachPrepareOutcome::alreadyReady));
        w.app = "2.0.0+7";
        QCOMPARE(*w.check().detail, QStringLiteral("installed for app 1.9.0+1; current app 2.0.0+7"));
        // Forgets the first download, so the count of 1 below belongs to the install after the
        // update alone.
        w.host.clearRequests();
        QCOMPARE(outcomeOf(w.prepare()), int(CoachPrepareOutcome::installed));
        QCOMPARE(w.host.requestsFor(w.bundlePath).size(), 1);
        QCOMPARE(readAll(w.stamp()), QByteArray("2.0.0+7"));

        // The next application build cannot get its coach: the old one stays and starts.
        w.app = "2.1.0+9";
        // From here the host answers with status 500. The stamp 2.0.0+7 no longer matches app
        // 2.1.0+9, so an install is attempted, fails, and the build on disk is kept and started.
        w.host.setArtifactFault(w.bundlePath, FakeReleaseHost::ArtifactFault::withStatus(500));
        const auto p = w.prepare();
        QCOMPARE(outcomeOf(p), int(CoachPrepareOutcome::keptInstalledAfterFailure));
        QCOMPARE(p.kept, QStringLiteral("CoachInstallException(download): download HTTP 500 for ") + w.host.url(w.bundlePath).toString());
        QVERIFY(!QFileInfo::exists(w.root() + "/backend_raw.zip"));
        auto& service = VexarinBackendService::instance();
        QCOMPARE(runToEnd(service.startBackend()), QString());
        QVERIFY(service.hasProcess());
    }

    // The markers are filled in by the test: %1 with the message the manifest entry gives for its
    // missing digest, %2 with the folder that the hostile entry would reach.
    void failuresNameTheirStage_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("error");
        QTest::newRow("no manifest") << "inert"
                                     << "CoachInstallException(manifest): Coach manifest unreachable — cannot bootstrap the Coach binary. Check your "
                                        "internet connection and restart Vexarin. (Manifest URL: CDN fetch did not complete)";
        QTest::newRow("manifest error") << "fetch error"
                                        << "CoachInstallException(manifest): Coach manifest unreachable — cannot bootstrap the Coach binary. Check your "
                                           "internet connection and restart Vexarin. (Manifest URL: HTTP 503)";
        QTest::newRow("no digest") << "no sha" << "CoachInstallException(unverifiable): %1";
        QTest::newRow("no executable") << "no exe" << "CoachInstallException(extract): Vexarin Coach not found in the downloaded bundle";
        QTest::newRow("tiny executable") << "tiny" << "CoachInstallException(verify): binary suspiciously small (1023 bytes)";
        QTest::newRow("hostile") << "slip" << "CoachInstallException(extract): ZipSlipException: entry escapes staging dir: ../x → %2/x";
    }
    // No build is planted, so there is nothing to fall back on: the failure must come out of
    // prepare() as an error, with no outcome. With a usable build on disk the same kind of failure
    // is reported through kept.
    void failuresNameTheirStage() {
        QFETCH(QString, scenario);
        QFETCH(QString, error);
        InstallWorld w;
        if (scenario == "inert") w.tree().manifestSource = std::make_shared<InertCoachManifestSource>();
        else if (scenario == "fetch error") w.manifest->error = "HTTP 503";
        else if (scenario == "no sha") w.offer("1.8.0", {}, QString());
        else if (scenario == "no exe") w.offer("1.8.0", {{"Coach/readme.txt", "x"}});
        else if (scenario == "tiny") w.offer("1.8.0", coachBundle("1.8.0", QByteArray(1023, 'x')));
        else if (scenario == "slip") w.offer("1.8.0", {{"Vexarin Coach/Vexarin Coach", fakeCoachBytes()}, {"../x", "x"}});
        const auto p = w.prepare();
        // Asks the entry itself for the message, so the row does not repeat its wording. The
        // request count of 0 shows that a missing digest stops the install before the download.
        if (scenario == "no sha") {
            try {
                w.manifest->channel->verifiedSha256();
            } catch (const CoachInstallException& e) {
                error = error.arg(e.message());
            }
            QCOMPARE(w.host.requests().size(), 0);
        }
        // "../x" is resolved against the staging folder, so it points to that folder's parent,
        // which is the root. cleanPath() folds the ".." and the expected target becomes x directly
        // in the root.
        if (scenario == "slip") error = error.replace("%2", QDir::cleanPath(w.bundle() + ".bootstrap.staging/.."));
        QCOMPARE(p.error, error);
        QVERIFY(!p.outcome);
        QVERIFY(!QFileInfo::exists(w.root() + "/backend_raw.zip"));
        // No empty folder for a coach that never came.
        QVERIFY(!QFileInfo::exists(w.bundle()));
        // These three fail before anything is written, so not even the root may appear. The other
        // scenarios get as far as a download, which needs the root.
        if (scenario == "inert" || scenario == "fetch error" || scenario == "no sha") QVERIFY(!QFileInfo::exists(w.root()));
        QVERIFY(!QFileInfo::exists(w.bundle() + ".bootstrap.staging"));
        QVERIFY(lifecycleLog().contains("[Backend] Coach install failed: " + error));
    }

    void aDigestMismatchIsRejectedAndReported() {
        // Declared before the world, so it is in place for the whole install and outlives the
        // world.
        SentryScope sentry;
        InstallWorld w;
        // The build is new enough but its stamp names app 1.0.0, so the check asks for an upgrade
        // and prepare() really tries to install.
        w.plantInstalled("1.8.0", "1.0.0");
        // Has the 64 characters of a SHA-256 digest in hex, so it passes as a digest and fails
        // only in the comparison with the downloaded bytes.
        const QString wrong(64, 'c');
        w.offer("1.9.0", {}, wrong);
        const auto p = w.prepare();
        // A usable build stays: the session goes on with it.
        QCOMPARE(outcomeOf(p), int(CoachPrepareOutcome::keptInstalledAfterFailure));
        const QString actual = sha256Hex(w.zipBytes);
        QCOMPARE(p.kept, QStringLiteral("CoachInstallException(verify): SHA-256 mismatch: expected=%1 actual=%2").arg(wrong, actual));
        QCOMPARE(readAll(w.bundle() + "/Vexarin Coach/_internal/VERSION"), QByteArray("1.8.0\n"));
        // Retried because the event may arrive after prepare() has returned.
        QTRY_COMPARE(sentry.fake.count(), 1);
        const Json ev = sentry.fake.envelopes().first().event();
        QCOMPARE(QString::fromStdString(ev["level"].get<std::string>()), QStringLiteral("fatal"));
        QCOMPARE(QString::fromStdString(ev["message"]["formatted"].get<std::string>()), QStringLiteral("Coach first-launch SHA-256 mismatch — bundle rejected"));
        QCOMPARE(QString::fromStdString(ev["tags"]["backend_first_launch"].get<std::string>()), QStringLiteral("sha_mismatch"));
        // The digests are searched for in the raw body, so the check does not depend on where in
        // the event they sit.
        const QByteArray body = sentry.fake.envelopes().first().body;
        QVERIFY(body.contains("\"expected_sha\":\"" + wrong.toLatin1() + "\""));
        QVERIFY(body.contains("\"actual_sha\":\"" + actual.toLatin1() + "\""));
    }

    // The manifest still offers the build below the floor: no endless re-download, and no success
    // reported for an install that did not happen.
    void theFloorGuardKeepsTheOldBuild_data() {
        // Both rows begin with 1.6.9 on disk and a current stamp, so only the floor of 1.7.0 asks
        // for the upgrade. Offering 1.6.9 again cannot meet it; offering 1.7.0, exactly the floor,
        // is enough.
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("outcome");
        QTest::newRow("same build") << "1.6.9" << int(CoachPrepareOutcome::keptInstalledAfterFailure);
        QTest::newRow("floor build") << "1.7.0" << int(CoachPrepareOutcome::installed);
    }
    void theFloorGuardKeepsTheOldBuild() {
        QFETCH(QString, offered);
        QFETCH(int, outcome);
        InstallWorld w;
        w.plantInstalled("1.6.9", w.app);
        w.offer(offered);
        const auto p = w.prepare();
        QCOMPARE(outcomeOf(p), int(CoachPrepareOutcome(outcome)));
        if (offered == "1.6.9") {
            QCOMPARE(p.kept, QStringLiteral("FloorConflictRollback(floor=1.7.0, on_disk=1.6.9, manifest=1.6.9)"));
            // No request at all: the conflict is found by comparing the versions on disk and in
            // the manifest, before a download. The progress still ends at "Ready!", because the
            // kept build can be used.
            QCOMPARE(w.host.requests().size(), 0);
            QCOMPARE(p.progress.last(), qMakePair(1.0, QStringLiteral("Ready!")));
        } else {
            QCOMPARE(readAll(w.bundle() + "/Vexarin Coach/_internal/VERSION"), QByteArray("1.7.0\n"));
        }
    }

    void theCoachsSettingsAreCarriedOver() {
        InstallWorld w;
        // The old stamp forces the upgrade. VERSION and config.json lie in the same folder, so the
        // test can show that the first is replaced by the new bundle while the second keeps its
        // bytes.
        w.plantInstalled("1.8.0", "1.0.0");
        const QByteArray settings("{\n  \"voice\": \"nova\",\n  \"volume\": 0.42\n}\n\x01\xff", 38);
        QVERIFY(writeText(w.bundle() + "/Vexarin Coach/_internal/config.json", settings));
        w.offer("1.9.0");
        QCOMPARE(outcomeOf(w.prepare()), int(CoachPrepareOutcome::installed));
        QCOMPARE(readAll(w.bundle() + "/Vexarin Coach/_internal/VERSION"), QByteArray("1.9.0\n"));
        QCOMPARE(readAll(w.bundle() + "/Vexarin Coach/_internal/config.json"), settings);
        // Once the swap has succeeded the old build is removed, so a later check has nothing to
        // roll back to.
        QVERIFY(!QFileInfo::exists(w.bundle() + ".bootstrap.previous"));
    }

    // 1023 and 1024 stand on either side of the limit. A size of -1 means that the file is not
    // created at all.
    void theSmokeCheckNeedsAKilobyte_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("reason");
        QTest::newRow("1023") << 1023 << "binary suspiciously small (1023 bytes)";
        QTest::newRow("1024") << 1024 << "";
        QTest::newRow("missing") << -1 << "binary does not exist at %1";
    }
    void theSmokeCheckNeedsAKilobyte() {
        QFETCH(int, size);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString exe = dir.path() + "/Vexarin Coach";
        if (size >= 0) QVERIFY(writeText(exe, QByteArray(size, 'x')));
        QString got;
        // The callback receives the reason on failure. On success the call gives true and got must
        // stay empty, so the two comparisons together cover the result and the callback.
        QCOMPARE(CoachBundleInstaller::smokeCheckBinary(exe, [&](const QString& r) { got = r; }), reason.isEmpty());
        QCOMPARE(got, reason.contains("%1") ? reason.arg(exe) : reason);
        // The file was written without execute permission, so the bit seen here was set by the
        // smoke check.
        if (reason.isEmpty()) QVERIFY(QFileInfo(exe).permissions() & QFile::ExeOwner);
    }
};

// Covers prepareCachedBundle(), which gives the path of a coach already on disk or none, and the
// clean-up of old files around it. The tests share the world type above but do not go through
// prepare().
class CoachCachedBundleTest : public QObject {
    Q_OBJECT
    static std::optional<QString> prepared(InstallWorld& w) {
        std::optional<QString> out;
        auto run = [&]() -> QCoro::Task<void> { out = co_await w.tree().prepareCachedBundle(VexarinBackendService::instance()); };
        QCoro::waitFor(run());
        return out;
    }

private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void anInstalledCoachIsUsedAndStamped_data() {
        QTest::addColumn<bool>("upgradePending");
        QTest::newRow("no upgrade pending") << false;
        QTest::newRow("upgrade pending") << true;
    }
    // The planted build has no stamp. With an upgrade pending none may be written: a current stamp
    // on an outdated build would remove the mismatch that the install check relies on.
    void anInstalledCoachIsUsedAndStamped() {
        QFETCH(bool, upgradePending);
        InstallWorld w;
        w.plantInstalled("1.8.0", std::nullopt);
        // The content is not a zip at all. It must survive unchanged, which shows that an
        // installed coach is used without opening or deleting the cached file.
        QVERIFY(writeText(w.root() + "/backend.zip", "not touched"));
        VexarinBackendService::instance().coachUpgradePending = upgradePending;
        QCOMPARE(prepared(w), std::optional(w.executable()));
        QCOMPARE(QFileInfo::exists(w.stamp()), !upgradePending);
        if (!upgradePending) QCOMPARE(readAll(w.stamp()), QByteArray("2.0.0+7"));
        QCOMPARE(readAll(w.root() + "/backend.zip"), QByteArray("not touched"));
    }

    // The old-format file is removed even though there is no coach to return.
    void nothingCachedGivesNoneAndDropsTheOldFormat() {
        InstallWorld w;
        QVERIFY(writeText(w.root() + "/backend.enc", "old"));
        QCOMPARE(prepared(w), std::nullopt);
        QVERIFY(!QFileInfo::exists(w.root() + "/backend.enc"));
    }

    // offer() puts the digest of the bundle into the manifest, and the cached file gets the same
    // bytes, so the two match. The request count of 0 at the end shows that the bundle came from
    // disk.
    void aVerifiedCachedZipIsInstalledOnce() {
        InstallWorld w;
        w.offer("1.8.0");
        QVERIFY(writeText(w.root() + "/backend.zip", w.zipBytes));
        QVERIFY(writeText(w.root() + "/backend.enc", "old"));
        QCOMPARE(prepared(w), std::optional(w.executable()));
        // Both cached files go after the install, so the same zip is not unpacked again the next
        // time.
        QVERIFY(!QFileInfo::exists(w.root() + "/backend.zip"));
        QVERIFY(!QFileInfo::exists(w.root() + "/backend.enc"));
        QCOMPARE(readAll(w.executable()), fakeCoachBytes());
        QVERIFY(QFileInfo(w.executable()).permissions() & QFile::ExeOwner);
        QCOMPARE(readAll(w.stamp()), QByteArray("2.0.0+7"));
        QCOMPARE(w.host.requests().size(), 0);
    }

    // A zip nobody vouches for is neither installed nor stamped; the normal install runs instead.
    void anUnverifiedCachedZipIsLeftAlone_data() {
        QTest::addColumn<bool>("withEntry");
        QTest::newRow("no manifest entry") << false;
        QTest::newRow("other digest") << true;
    }
    void anUnverifiedCachedZipIsLeftAlone() {
        QFETCH(bool, withEntry);
        InstallWorld w;
        QVERIFY(writeZip(w.fx.root() + "/cached.zip", coachBundle("1.8.0")));
        QVERIFY(writeText(w.root() + "/backend.zip", readAll(w.fx.root() + "/cached.zip")));
        // The manifest says 1.8.0 but its bundle is built as 1.8.1, so its digest differs from
        // that of the cached 1.8.0 zip. An equal version number alone must not be enough to accept
        // the file.
        if (withEntry) w.offer("1.8.0", coachBundle("1.8.1"));
        ConsoleCapture console;
        QCOMPARE(prepared(w), std::nullopt);
        // The zip stays where it was, and with neither an executable nor a stamp on disk the
        // install check cannot mistake this state for a finished install.
        QVERIFY(QFileInfo::exists(w.root() + "/backend.zip"));
        QVERIFY(!QFileInfo::exists(w.executable()));
        QVERIFY(!QFileInfo::exists(w.stamp()));
        QVERIFY(console.contains("Cached backend.zip left alone"));
    }

    void theLeftoverTemporaryZipGoesAtEverySpawn() {
        InstallWorld w;
        w.plantInstalled("1.8.0", w.app);
        auto& service = VexarinBackendService::instance();
        for (int spawn = 0; spawn < 2; ++spawn) {
            // Written again in each round, since the previous start has deleted it. This file lies
            // in the support directory itself, not in the coach root below it.
            QVERIFY(writeText(w.support() + "/_backend_tmp.zip", "left"));
            QCOMPARE(runToEnd(service.startBackend()), QString());
            QVERIFY(!QFileInfo::exists(w.support() + "/_backend_tmp.zip"));
            QVERIFY(w.fx.readBackendLog().contains("🧹 Deleted leftover _backend_tmp.zip"));
            // Stops the coach so that the next round has to start a process again; the clean-up
            // belongs to the start.
            QCoro::waitFor(service.stopBackend());
        }
    }
};

VEXARIN_TEST(CoachInstallTest)
VEXARIN_TEST(CoachCachedBundleTest)
#include "tst_coach_install.moc"
