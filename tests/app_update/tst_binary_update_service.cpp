/*
 * Drives BinaryUpdateService through its whole life against a fake release host and a hand-moved
 * clock: check, offer, download, verify, install and the report of a past install. A test prepares
 * the World first (served release, running version, key, faults), then creates the service and
 * awaits a check, because the service reads that setup when it starts or checks. Results are read
 * from the service's state, the requests the host recorded, the events sent and the values left in
 * the store. Calling started() twice in one test stands for an application restart, since both
 * services share the World's store and staging folder. Time limits pass by advancing the clock,
 * while network work runs on the real event loop and is awaited with qWaitFor.
 */
#include "app_update_world.h"
#include "core/services/self_update/update_service.h"
#include "core/utils/clock.h"
#include "test_registry.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace app_update_test;
using State = BinaryUpdateState;

class BinaryUpdateServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClock> m_clock;
    // Built after the clock and released before it, so nothing the world owns outlives the clock.
    std::unique_ptr<World> m_world;
    World& w() { return *m_world; }

private slots:
    // Runs before each test and data row, so stored values, requests and events do not carry over
    // from one row to the next.
    void init() {
        m_clock = std::make_unique<ManualClock>();
        m_world = std::make_unique<World>();
    }
    void cleanup() {
        m_world.reset();
        m_clock.reset();
    }

    // An empty "parsed" cell means that no version is accepted. Build metadata after "+" is
    // dropped, but a pre-release suffix makes the whole text unusable rather than being cut off.
    void runningVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("build metadata") << "1.4.2+37" << "1.4.2";
        QTest::newRow("plain") << "1.4.2" << "1.4.2";
        QTest::newRow("pre-release") << "1.4.2-dev" << "";
        QTest::newRow("empty") << "" << "";
    }
    void runningVersion() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        // A missing version becomes an empty string, which lets one comparison cover both the
        // accepted and the refused rows.
        const std::optional<AppVersion> v = runningVersionOf(text);
        QCOMPARE(v ? v->toString() : QString(), parsed);
    }

    // With a running version that cannot be parsed there is nothing to compare a release with. The
    // check still completes and records its time, but it ends before asking for the manifest. The
    // label keeps the raw text.
    void unknownVersionOnlyStampsTheCheck() {
        w().runningVersion = QStringLiteral("1.4.2-dev");
        w().serve();
        BinaryUpdateService& s = w().started();
        QCOMPARE(s.currentVersionLabel(), QStringLiteral("1.4.2-dev"));
        // Empty before the check, so the time seen afterwards can only come from that check.
        QVERIFY(!s.lastCheckedAt());
        QVERIFY(w().check());
        QVERIFY(s.lastCheckedAt());
        QCOMPARE(s.state(), State::idle);
        QCOMPARE(w().manifestRequests(), 0);
    }

    // The first four bytes are read as a big-endian unsigned number, then taken modulo 100.
    // 0x0000012c is 300, giving 0; 0xffffffff is 4294967295, giving 95, where a signed reading
    // would give -1. In the last row the fifth byte is ignored: 0x00000007 gives 7, while
    // including ff would make 2047 and give 47.
    void rolloutBucket_data() {
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<int>("bucket");
        QTest::newRow("300") << QByteArray::fromHex("0000012c") << 0;
        QTest::newRow("max") << QByteArray::fromHex("ffffffff") << 95;
        QTest::newRow("7") << QByteArray::fromHex("00000007ff") << 7;
    }
    void rolloutBucket() {
        QFETCH(QByteArray, digest);
        QFETCH(int, bucket);
        QCOMPARE(rolloutBucketOfDigest(digest), bucket);
    }

    // The id must be stable because it is written to the store on the first run and read back on
    // the second. It is copied into a local string, so the first service is not touched after the
    // second one starts.
    void installIdIsKeptAcrossRuns() {
        BinaryUpdateService& first = w().started();
        const QString id = first.installId();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
        QCOMPARE(w().stored(LocalBinaryUpdateStore::kInstallId), id);
        BinaryUpdateService& second = w().started();
        QCOMPARE(second.installId(), id);
    }

    // The running version is 1.4.2. A rollout of 0 admits no install, since buckets start at 0,
    // but a minimum above the running version overrides the rollout and forces the update. A
    // minimum equal to the running version does not count as above it. Equal and older releases
    // are refused even at a rollout of 100.
    void offer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("rollout");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("forced");
        QTest::newRow("newer, full rollout") << "1.5.0" << 100 << "" << true << false;
        QTest::newRow("rollout 0") << "1.5.0" << 0 << "" << false << false;
        QTest::newRow("rollout 0, minimum above") << "1.5.0" << 0 << "1.5.0" << true << true;
        QTest::newRow("minimum not above") << "1.5.0" << 0 << "1.4.2" << false << false;
        QTest::newRow("equal version") << "1.4.2" << 100 << "" << false << false;
        QTest::newRow("older version") << "1.3.9" << 100 << "" << false << false;
    }
    void offer() {
        QFETCH(QString, version);
        QFETCH(int, rollout);
        QFETCH(QString, minimum);
        QFETCH(bool, offered);
        QFETCH(bool, forced);
        // A held offer first, so "not offered" shows that it is cleared.
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::ready);
        ManifestSpec m;
        m.version = version;
        m.rollout = rollout;
        // An empty cell leaves the spec's own minimum alone instead of sending an empty version
        // string.
        if (!minimum.isEmpty()) m.minimum = minimum;
        // Replaces the manifest that serve() set up, signed with the accepted key, so the second
        // check judges the row's values and not a signature error.
        w().host.setManifest(kManifestPath, w().manifestBody(m), FakeReleaseHost::Signing(testKey()));
        QVERIFY(w().check());
        // A withdrawn offer must take the manifest, the artifact and the file with it; otherwise a
        // release no longer offered could still be installed.
        if (!offered) {
            QCOMPARE(s.state(), State::idle);
            QVERIFY(!s.manifest());
            QVERIFY(!s.artifact());
            QVERIFY(!s.downloadedFile());
            // Stops here because releaseVersion() is dereferenced below, and without an offer it
            // has no value.
            return;
        }
        QCOMPARE(s.state(), State::ready);
        QCOMPARE(s.forced(), forced);
        QCOMPARE(s.releaseVersion()->toString(), version);
    }

    void downloadsVerifiesAndAnnouncesOnce() {
        w().serve();
        BinaryUpdateService& s = w().started();
        QList<State> seen;
        // The signal may arrive several times in one state, so a state is added only when it
        // differs from the last one. The list then shows transitions and does not depend on how
        // often progress is announced.
        connect(&s, &BinaryUpdateService::changed, this, [&] {
            if (seen.isEmpty() || seen.last() != s.state()) seen << s.state();
        });
        QVERIFY(w().check());
        QCOMPARE(seen, (QList<State>{State::checking, State::available, State::downloading, State::verifying, State::ready}));
        QVERIFY(s.readyToRestart());
        QCOMPARE(readFile(*s.downloadedFile()), w().artifactBytes);
        QCOMPARE(s.progress(), 1.0);
        QCOMPARE(w().eventNames(), (QStringList{"app_binary_update_available", "app_binary_update_downloaded"}));
        const QVariantMap available = w().events.first().second;
        QCOMPARE(available.value("from").toString(), QStringLiteral("1.4.2"));
        QCOMPARE(available.value("to").toString(), QStringLiteral("1.5.0"));
        QCOMPARE(available.value("channel").toString(), QStringLiteral("production"));
        QCOMPARE(available.value("platform").toString(), QStringLiteral("linux"));
        QCOMPARE(available.value("forced").toBool(), false);
        // The reported size is that of the complete artifact, 64 bits wide, so large downloads are
        // not cut short in the event.
        QCOMPARE(w().events.last().second.value("bytes").toLongLong(), qint64(w().artifactBytes.size()));
        QVERIFY(w().stored(LocalBinaryUpdateStore::kLastCheckAt));
        // The same build again: no download, no second announcement.
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::ready);
        QCOMPARE(w().artifactRequests(), 1);
        QCOMPARE(w().events.size(), 2);
    }

    // An unreachable server says nothing against a file already verified. The 503 therefore leaves
    // state, path and file as they were, and no failure event is sent.
    void networkFailureWhileReadyKeepsTheFile() {
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        const QString file = *s.downloadedFile();
        w().host.setResponse(kManifestPath, 503, "busy");
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::ready);
        QCOMPARE(s.downloadedFile(), std::optional<QString>(file));
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(!w().eventNames().contains("app_binary_update_failed"));
    }

    // An empty body stands for the default valid manifest and an empty signing key for no
    // signature. The malformed row is signed with the accepted key, so it is its content that gets
    // refused.
    void manifestRejections_data() {
        QTest::addColumn<QByteArray>("signingKey");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("message");
        QTest::newRow("other key") << otherKey() << QByteArray() << "signature"
                                   << "update manifest signature rejected (signatureMismatch)";
        QTest::newRow("unsigned") << QByteArray() << QByteArray() << "signature"
                                  << "update manifest signature rejected (signatureMissing)";
        QTest::newRow("malformed") << testKey() << QByteArray("{\"version\":\"x\"}") << "manifest"
                                   << "update manifest is malformed (version \"x\" is not a strict x.y.z version)";
    }
    void manifestRejections() {
        QFETCH(QByteArray, signingKey);
        QFETCH(QByteArray, body);
        QFETCH(QString, stage);
        QFETCH(QString, message);
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        // The first check has already reached ready with a good manifest; this one swaps in the
        // row's bad manifest under the same path.
        w().host.setManifest(kManifestPath, body.isEmpty() ? w().manifestBody({}) : body, FakeReleaseHost::Signing(signingKey));
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::failed);
        QCOMPARE(stageName(*s.failureStage()), stage);
        QCOMPARE(*s.lastError(), message);
        // Unlike a network failure, a rejected manifest moves the state from ready to failed, yet
        // the manifest accepted earlier is still held.
        QVERIFY(s.manifest());
        QCOMPARE(w().events.last().first, QStringLiteral("app_binary_update_failed"));
        QCOMPARE(w().events.last().second.value("stage").toString(), stage);
    }

    // The key has to be cleared before started(), so that the service is built without one. Checks
    // then finish normally but do nothing visible: no request, no changed signal, no event and no
    // failure.
    void withoutAKeyNothingIsSent() {
        w().key.clear();
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(!s.updatesConfigured());
        int changes = 0;
        connect(&s, &BinaryUpdateService::changed, this, [&] { ++changes; });
        QVERIFY(w().check());
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::idle);
        QCOMPARE(changes, 0);
        QCOMPARE(w().host.requests().size(), 0);
        QVERIFY(w().events.isEmpty());
    }

    // The artifact is replaced after serve(), so the manifest still carries the hash of the
    // original bytes. The first mismatch leads to one fresh download; the second ends the check,
    // hence two artifact requests and a failure at the verify stage.
    void aHashFailingTwiceIsAVerifyFailure() {
        w().serve();
        w().host.setArtifact(kArtifactPath, content(4096, 9), QStringLiteral("\"bad\""));
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        QCOMPARE(s.state(), State::failed);
        QCOMPARE(*s.failureStage(), BinaryUpdateStage::verify);
        QVERIFY2(s.lastError()->startsWith(QStringLiteral("download shaMismatch: ")), qPrintable(*s.lastError()));
        QCOMPARE(w().artifactRequests(), 2);
    }

    void aStalledDownloadFailsAndResumesLater() {
        w().serve();
        // The host goes silent after 1000 bytes, for the first request only, so the later retry
        // can run to its end.
        w().host.setArtifactFault(kArtifactPath, FakeReleaseHost::ArtifactFault(FakeReleaseHost::Fault::stall, 1000).once());
        BinaryUpdateService& s = w().started();
        s.requestFirstCheck();
        QVERIFY(QTest::qWaitFor([&] { return s.downloadedBytes() >= 1000; }, 10000));
        // The wait for 1000 bytes above makes sure the transfer is under way. The 61 s then pass
        // on the manual clock and trip the stall limit without a real wait.
        m_clock->advance(61 * 1000);
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::failed; }, 10000));
        QCOMPARE(*s.failureStage(), BinaryUpdateStage::download);
        QVERIFY2(s.lastError()->startsWith(QStringLiteral("download network: ")), qPrintable(*s.lastError()));
        w().host.releaseStalls();
        // The retry comes 900 s after the failure: after 899 s there is still one manifest
        // request, and one more second starts the second check.
        m_clock->advance(899 * 1000);
        QCOMPARE(w().manifestRequests(), 1);
        m_clock->advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::ready; }, 10000));
        QCOMPARE(w().manifestRequests(), 2);
        const QList<FakeReleaseHost::Request> gets = w().host.requestsFor(kArtifactPath);
        QCOMPARE(gets.size(), 2);
        // The retry asks for bytes from 1000 onwards, so the part received before the stall is
        // kept and not fetched again.
        QVERIFY(gets.last().header(QStringLiteral("Range")).value_or(QString()).startsWith(QStringLiteral("bytes=1000-")));
    }

    // Both calls are made before either is awaited. The second has to join the check in progress,
    // and both must complete.
    void twoQuickChecksMakeOneRequest() {
        w().serve();
        BinaryUpdateService& s = w().started();
        auto a = s.checkNow();
        auto b = s.checkNow();
        QVERIFY(runVoid(std::move(a)));
        QVERIFY(runVoid(std::move(b)));
        QCOMPARE(w().manifestRequests(), 1);
        QCOMPARE(s.state(), State::ready);
    }

    // The first check is due 180 s after the start: nothing at 179 s, one request a second later.
    // The repeat is due 21600 s after the start, not after the first check: 180 s plus 21420 s
    // less 1 ms shows no new request, and the last millisecond brings it.
    void timers() {
        w().serve();
        BinaryUpdateService& s = w().started();
        m_clock->advance(179 * 1000);
        QCOMPARE(w().manifestRequests(), 0);
        m_clock->advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::ready; }, 10000));
        QCOMPARE(w().manifestRequests(), 1);
        m_clock->advance((21600 - 180) * 1000 - 1);
        QCOMPARE(w().manifestRequests(), 1);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return w().manifestRequests() == 2; }, 10000));
    }

    void firstCheckRequestedEarly() {
        w().serve();
        // make() leaves the service uninitialized, unlike started(). A first check asked for this
        // early is remembered, and it runs once initialize() has been called.
        BinaryUpdateService& s = w().make();
        s.requestFirstCheck();
        QCOMPARE(w().manifestRequests(), 0);
        QVERIFY(runVoid(s.initialize()));
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::ready; }, 10000));
        // Once only: neither the 180 s timer nor a second request checks again.
        s.requestFirstCheck();
        m_clock->advance(180 * 1000);
        // A real pause, so that an unwanted check would have time to reach the host before the
        // requests are counted.
        QTest::qWait(50);
        QCOMPARE(w().manifestRequests(), 1);
    }

    // While the hook gives a reason to wait, updateNow() returns without installing and keeps the
    // request. The state stays ready, but readyToRestart() is false because an install is already
    // pending.
    void installWaitsForASafeMoment() {
        w().serve();
        w().waitReason = QStringLiteral("Dota 2 is running");
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        QVERIFY(runVoid(s.updateNow()));
        QCOMPARE(s.state(), State::ready);
        QCOMPARE(s.busyReason(), std::optional<QString>(QStringLiteral("Dota 2 is running")));
        QVERIFY(s.waitingForSafeMoment());
        QVERIFY(!s.readyToRestart());
        QCOMPARE(w().waitReasonCalls, 1);
        // The reason is asked for again every 30 s, so one step of the clock brings the count from
        // 1 to 2.
        m_clock->advance(30 * 1000);
        QVERIFY(QTest::qWaitFor([&] { return w().waitReasonCalls == 2; }, 5000));
        s.cancelPendingApply();
        QVERIFY(!s.busyReason());
        // After the cancel, 120 s would cover four more polls. The count staying at 2 shows that
        // the poll has stopped, not just that the install was skipped.
        m_clock->advance(120 * 1000);
        QTest::qWait(20);
        QCOMPARE(w().waitReasonCalls, 2);
        QVERIFY(w().launches.isEmpty());
    }

    void installOnceSafe() {
        w().serve();
        w().waitReason = QStringLiteral("a match is in progress");
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        QVERIFY(runVoid(s.updateNow()));
        // The obstacle goes away without any signal to the service; it is noticed at the next 30 s
        // poll, and the install then goes on with no second updateNow().
        w().waitReason.reset();
        m_clock->advance(30 * 1000);
        // Ending the application comes after the other steps, so once endCalls is 1 the coach,
        // hotkey and launch counts can be read directly.
        QVERIFY(QTest::qWaitFor([&] { return w().endCalls == 1; }, 10000));
        QCOMPARE(s.state(), State::applying);
        QCOMPARE(w().stopCoachCalls, 1);
        QCOMPARE(w().hotkeyCalls, 1);
        QCOMPARE(w().launches.size(), 1);
        QCOMPARE(w().launches.first().executable, QStringLiteral("/bin/sh"));
        // The record must be in the store before the application ends. The next run compares its
        // own version with "to" in order to report whether the install worked.
        const QJsonObject record = QJsonDocument::fromJson(w().stored(LocalBinaryUpdateStore::kPendingApply)->toUtf8()).object();
        QCOMPARE(record.value("from").toString(), QStringLiteral("1.4.2"));
        QCOMPARE(record.value("to").toString(), QStringLiteral("1.5.0"));
        QVERIFY(record.value("at").toString().endsWith(QLatin1Char('Z')));
    }

    void updateNowWhileDownloadingInstallsOnceVerified() {
        w().serve();
        // A delay of -1 holds the artifact response until releaseStalls(), which keeps the service
        // in downloading for as long as the test needs.
        w().host.setDelay(kArtifactPath, -1);
        BinaryUpdateService& s = w().started();
        // Not awaited, since the check cannot finish while its download is held back.
        s.checkNow();
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::downloading; }, 10000));
        QVERIFY(runVoid(s.updateNow()));
        // The request is remembered during the download and carried out after verification. It
        // starts no second check, so the manifest count stays at 1 to the end.
        QVERIFY(s.applyRequested());
        QCOMPARE(w().manifestRequests(), 1);
        QVERIFY(w().launches.isEmpty());
        w().host.releaseStalls();
        QVERIFY(QTest::qWaitFor([&] { return w().endCalls == 1; }, 10000));
        QCOMPARE(w().launches.size(), 1);
        QCOMPARE(w().manifestRequests(), 1);
    }

    void theSameBuildAfterARestartNeedsNoDownload() {
        w().serve();
        w().started();
        QVERIFY(w().check());
        // Forgets the first run's requests, so the counts below belong to the restarted service.
        // It fetches the manifest again but finds the verified file in staging.
        w().host.clearRequests();
        BinaryUpdateService& again = w().started();
        QVERIFY(w().check());
        QCOMPARE(again.state(), State::ready);
        QCOMPARE(w().artifactRequests(), 0);
        QCOMPARE(w().manifestRequests(), 1);
    }

    // A failed launch must undo the preparations: the pending record is removed so the next run
    // reports no install, the coach is started again, the request is dropped and the application
    // keeps running.
    void aHelperThatCannotStart() {
        w().serve();
        w().launchFails = true;
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        // Drops the available and downloaded events, so the one event counted below is the apply
        // failure.
        w().events.clear();
        QVERIFY(runVoid(s.updateNow()));
        QVERIFY(QTest::qWaitFor([&] { return s.state() == State::failed; }, 10000));
        QCOMPARE(*s.failureStage(), BinaryUpdateStage::apply);
        QVERIFY2(s.lastError()->startsWith(QString::fromLatin1(LinuxAppImageApplier::kLaunchFailedPrefix)), qPrintable(*s.lastError()));
        QVERIFY(!w().stored(LocalBinaryUpdateStore::kPendingApply));
        // Waited for separately, because the restart of the coach may come after the state has
        // changed to failed.
        QVERIFY(QTest::qWaitFor([&] { return w().startCoachCalls == 1; }, 5000));
        QCOMPARE(w().endCalls, 0);
        QVERIFY(!s.applyRequested());
        QCOMPARE(w().events.size(), 1);
        QCOMPARE(w().events.first().second.value("stage").toString(), QStringLiteral("apply"));
        QCOMPARE(w().events.first().second.value("reason").toString(), QStringLiteral("launch_failed"));
    }

    // The file was verified when it was downloaded, but it can change before the install.
    // updateNow() therefore checks it again, deletes it on a mismatch and launches nothing.
    void aFileChangedOnDiskIsNotInstalled() {
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        const QString file = *s.downloadedFile();
        QVERIFY(writeFile(file, "tampered"));
        QVERIFY(runVoid(s.updateNow()));
        QCOMPARE(s.state(), State::failed);
        QCOMPARE(*s.failureStage(), BinaryUpdateStage::verify);
        QCOMPARE(*s.lastError(), QStringLiteral("the downloaded update changed on disk"));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(w().launches.isEmpty());
    }

    // Builds its own service with an applier that has no AppImage path. Such an install cannot be
    // replaced in place, so the offer is shown but the artifact is not downloaded.
    void notRunningFromAnAppImageStaysAvailable() {
        w().serve();
        BinaryUpdateHooks h;
        h.runningVersion = [] { return QStringLiteral("1.4.2"); };
        h.manifestUrl = [this](const QString&) { return w().host.url(kManifestPath); };
        BinaryUpdateService s(AppManifestFetcher(testKey()), BinaryDownloader(), LinuxAppImageApplier({}, std::nullopt, 1),
                              LocalBinaryUpdateStore([this] { return w().box(); }), h);
        QVERIFY(runVoid(s.initialize()));
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), State::available);
        QCOMPARE(w().artifactRequests(), 0);
    }

    // Clearing removes the verified file, the partial download and its etag, and drops the offer.
    // The helper's script and log stay, and so does the installed AppImage, which is not part of
    // the cache.
    void cacheClearKeepsTheHelperScriptAndLog() {
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(w().check());
        const QString file = *s.downloadedFile();
        QVERIFY(writeFile(w().staging() + "/apply-update.sh", "#!/bin/sh\n"));
        QVERIFY(writeFile(w().staging() + "/apply-update.log", "log\n"));
        QVERIFY(writeFile(file + ".part", "x"));
        QVERIFY(writeFile(file + ".part.etag", "\"a1\"\n"));
        s.clearCachedUpdates();
        QCOMPARE(s.state(), State::idle);
        QVERIFY(!s.downloadedFile());
        QVERIFY(!s.manifest());
        // Lists hidden files too, so a leftover dot file would also fail the comparison. The names
        // come back sorted, which fixes the order.
        QCOMPARE(QDir(w().staging()).entryList(QDir::Files | QDir::Hidden), (QStringList{"apply-update.log", "apply-update.sh"}));
        QVERIFY(QFileInfo::exists(w().appImage()));
    }

    // A running version at or above "to" counts as applied, so 1.5.1 passes for a target of 1.5.0,
    // while 1.4.9 counts as failed. "at" is not needed for the verdict. An empty event means the
    // record is dropped without a report: text that is no JSON object, a "to" that is not strict
    // x.y.z, or one that is not a string.
    void pendingApplyRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("event");
        QTest::newRow("reached") << R"({"from":"1.4.9","to":"1.5.0","at":"2026-01-01T00:00:00.000Z"})" << "1.5.0"
                                 << "app_binary_update_applied";
        QTest::newRow("beyond") << R"({"from":"1.4.9","to":"1.5.0"})" << "1.5.1" << "app_binary_update_applied";
        QTest::newRow("still older") << R"({"from":"1.4.9","to":"1.5.0"})" << "1.4.9" << "app_binary_update_failed";
        QTest::newRow("not json") << "1.5.0" << "1.5.0" << "";
        QTest::newRow("loose to") << R"({"from":"1.4.9","to":"v1.5.0"})" << "1.5.0" << "";
        QTest::newRow("to a number") << R"({"from":"1.4.9","to":150})" << "1.5.0" << "";
    }
    void pendingApplyRecord() {
        QFETCH(QString, record);
        QFETCH(QString, running);
        QFETCH(QString, event);
        // Serves 1.5.1 so that an offer made by the check carries a different "to" from the
        // record. Counting events for 1.5.0 then finds the record's outcome alone.
        w().serve({QStringLiteral("1.5.1")});
        // Stored before started(), because the record is read and removed during the start.
        w().box().put(QString::fromLatin1(LocalBinaryUpdateStore::kPendingApply), Json(record.toStdString()));
        w().runningVersion = running;
        w().started();
        QVERIFY(!w().stored(LocalBinaryUpdateStore::kPendingApply));
        // The outcome is known at the start but held back until the first check, where it goes out
        // ahead of any event about a new offer.
        QVERIFY(w().events.isEmpty());
        QVERIFY(w().check());
        const int outcomes = int(std::count_if(w().events.begin(), w().events.end(), [](const auto& e) {
            return e.second.value("to").toString() == QStringLiteral("1.5.0");
        }));
        if (event.isEmpty()) {
            QCOMPARE(outcomes, 0);
            return;
        }
        QCOMPARE(outcomes, 1);
        const auto& sent = w().events.first();
        QCOMPARE(sent.first, event);
        // The whole map is compared, so an extra field such as a channel would fail the test. A
        // failed install adds just its stage.
        QVariantMap expected{{"from", QStringLiteral("1.4.9")}, {"to", QStringLiteral("1.5.0")}};
        if (event == QLatin1String("app_binary_update_failed")) expected.insert("stage", QStringLiteral("install"));
        QCOMPARE(sent.second, expected);
        // Sent once only.
        QVERIFY(w().check());
        QCOMPARE(w().events.count(sent), 1);
    }

    // The answer follows the held offer: false before the check, true while the update is ready,
    // and false again once the cache is cleared.
    void supersedesPatchesWhileHoldingAnOffer() {
        w().serve();
        BinaryUpdateService& s = w().started();
        QVERIFY(!binaryUpdateSupersedesPatches(s));
        QVERIFY(w().check());
        QVERIFY(binaryUpdateSupersedesPatches(s));
        s.clearCachedUpdates();
        QVERIFY(!binaryUpdateSupersedesPatches(s));
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code compiled in the same unit, after the full definition.
VEXARIN_TEST(BinaryUpdateServiceTest)
#include "tst_binary_update_service.moc"
