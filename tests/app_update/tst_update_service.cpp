/*
 * Drives UpdateService and PatchUpdateChecker through a scripted CodePush client and a hand-moved
 * clock, so timers, downloads and restarts run without a network or long waits. A test fills the
 * script, builds the service through make() or started(), then moves the clock or calls checkNow()
 * and reads state, signals, log lines and the script's recorded calls. The relaunch and
 * supersededByBinaryUpdate hooks are static and outlive a test, so init() sets both again. What
 * initialize() reads, such as the package version, has to be in place before it runs.
 */
#include "app_update_world.h"
#include "core/services/self_update/update_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "fake_code_push_client.h"
#include "test_registry.h"

using namespace app_update_test;

class UpdateServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClock> m_clock;
    // Shared with the fake client, so a field changed after the service was built still steers its
    // next check.
    std::shared_ptr<FakeCodePushScript> m_script;
    std::unique_ptr<UpdateService> m_service;
    int m_relaunches = 0;

    // Builds without initialising, so a test can still replace packageVersion. The lambda copies
    // the version, as the reference may be gone when it runs.
    UpdateService& make(const QString& version = QStringLiteral("1.4.2+37")) {
        m_service = std::make_unique<UpdateService>(std::make_unique<PatchUpdateChecker>());
        m_service->packageVersion = [version] { return std::optional<QString>(version); };
        return *m_service;
    }
    // Initialising arms the timers on the manual clock: no check starts until the test moves the
    // clock or calls checkNow().
    UpdateService& started(const QString& version = QStringLiteral("1.4.2+37")) {
        UpdateService& s = make(version);
        runVoid(s.initialize());
        return s;
    }
    // Counts the recorded calls that contain the name. A check that the service skips leaves no
    // entry, which is how the tests tell it from a real one.
    int checks() const { return int(m_script->calls.filter(QStringLiteral("checkForUpdate")).size()); }

private slots:
    void init() {
        // The clock is made before any service, because initialize() arms its timers on the clock
        // in force at that moment.
        m_clock = std::make_unique<ManualClock>();
        m_script = FakeCodePushClient::install();
        m_relaunches = 0;
        // Counts relaunches in place of starting a new process.
        PatchUpdateChecker::relaunch() = [this]() -> QCoro::Task<void> {
            ++m_relaunches;
            co_return;
        };
        UpdateService::supersededByBinaryUpdate() = nullptr;
    }
    void cleanup() {
        // The service goes first, while the script and clock it was built on still exist.
        m_service.reset();
        m_script.reset();
        m_clock.reset();
        // A test's predicate may refer to its own locals, which are gone by now, so it must not
        // stay installed.
        UpdateService::supersededByBinaryUpdate() = nullptr;
    }

    void initialisesOnceWithItsTimers() {
        m_script->current = 3;
        ConsoleCapture log;
        UpdateService& s = make();
        QVERIFY(runVoid(s.initialize()));
        // The second call succeeds too but does nothing more: the filtered log below has to hold
        // exactly one "initialized" line.
        QVERIFY(runVoid(s.initialize()));
        QCOMPARE(s.currentVersion(), QStringLiteral("1.4.2+37"));
        QCOMPARE(s.currentPatch(), std::optional<int>(3));
        QCOMPARE(s.versionLabel(), QStringLiteral("1.4.2+37+patch3"));
        QCOMPARE(log.lines().filter(QStringLiteral("[UpdateService] initialized")),
                 QStringList{QStringLiteral("[UpdateService] initialized — current=1.4.2+37, patch=3, checker=Vexarin patches (stable), "
                                            "active=true, demoMode=false")});
        // The first check is due 30 s after initialising: none at 29999 ms, one at 30000 ms. The
        // count is polled because the check may need the event loop to get going.
        m_clock->advance(29999);
        QCOMPARE(checks(), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return checks() == 1; }, 2000));
        // The hour runs from initialising, not from the first check. The clock stands at 30000,
        // and 3600000 - 30000 - 1 takes it to 3599999, one step short of the second check. The
        // third follows a full hour after that.
        m_clock->advance(3600 * 1000 - 30000 - 1);
        QCOMPARE(checks(), 1);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return checks() == 2; }, 2000));
        m_clock->advance(3600 * 1000);
        QVERIFY(QTest::qWaitFor([&] { return checks() == 3; }, 2000));
    }

    void unreadableVersion() {
        UpdateService& s = make();
        // A version reader that throws must not stop the start: initialize() still completes and a
        // placeholder takes the version's place.
        s.packageVersion = []() -> std::optional<QString> { throw std::runtime_error("no package"); };
        QVERIFY(runVoid(s.initialize()));
        QCOMPARE(s.currentVersion(), QStringLiteral("(unknown)"));
    }

    void unavailableClientOnlyStampsTheCheck() {
        m_script->available = false;
        UpdateService& s = started();
        int changes = 0;
        // Connected after initialising, so the counter sees the signals of checkNow() alone. There
        // are none, though lastCheckedAt() is set: whoever shows that time has to read it again
        // without being told.
        connect(&s, &UpdateService::changed, this, [&] { ++changes; });
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), UpdateState::idle);
        QVERIFY(s.lastCheckedAt());
        QCOMPARE(s.versionLabel(), s.currentVersion());
        QCOMPARE(changes, 0);
        QVERIFY(m_script->calls.filter(QStringLiteral("checkForUpdate")).isEmpty());
    }

    // The label is a forecast made before the download. A next patch above the current one is used
    // as it is; otherwise it is current + 1, with an unknown current counting as 0. So 2 and 3
    // give patch3, 4 and 4 give patch5, and two unknowns give patch1.
    void predictedLabel_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::addColumn<QString>("label");
        QTest::newRow("next known") << 2 << 3 << "1.4.2+37+patch3";
        QTest::newRow("next unknown") << 2 << -1 << "1.4.2+37+patch3";
        QTest::newRow("both unknown") << -1 << -1 << "1.4.2+37+patch1";
        QTest::newRow("next not newer") << 4 << 4 << "1.4.2+37+patch5";
    }
    void predictedLabel() {
        QFETCH(int, current);
        QFETCH(int, next);
        QFETCH(QString, label);
        // -1 in the table leaves the script's field unset, which stands for "unknown".
        if (current >= 0) m_script->current = current;
        if (next >= 0) m_script->next = next;
        m_script->answer = CodePushCheckResult::outdated;
        PatchUpdateChecker checker;
        // run() wraps the coroutine's result in an optional of its own; value_or() then reads the
        // one that check() returned.
        QCOMPARE(run(checker.check(QStringLiteral("1.4.2+37")))->value_or(QString()), label);
    }

    void downloadsAndNamesTheStagedPatch() {
        m_script->current = 3;
        m_script->answer = CodePushCheckResult::outdated;
        // The forecast from patch 3 would be patch4. Staging 5 shows that the final name comes
        // from what was really staged.
        m_script->stagesOnUpdate = 5;
        UpdateService& s = started();
        QList<int> progress;
        QList<UpdateState> states;
        connect(&s, &UpdateService::changed, this, [&] {
            if (s.state() == UpdateState::downloading) progress << s.progress();
            // Repeated signals in one state are folded together, so the list holds the order of
            // states and not the number of signals.
            if (states.isEmpty() || states.last() != s.state()) states << s.state();
        });
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(states, (QList<UpdateState>{UpdateState::checking, UpdateState::downloading, UpdateState::ready}));
        QCOMPARE(progress, (QList<int>{0, 0, 20, 100}));
        QCOMPARE(s.stagedVersion(), std::optional<QString>(QStringLiteral("1.4.2+37+patch5")));
        QVERIFY(m_script->calls.contains(QStringLiteral("update:stable")));
        // Checked again while ready: the staged patch answers "restart required", nothing is fetched.
        m_script->answer = CodePushCheckResult::restartRequired;
        // Emptied so that the last assertion sees the second check's calls and not the first
        // download.
        m_script->calls.clear();
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), UpdateState::ready);
        QVERIFY(!m_script->calls.contains(QStringLiteral("update:stable")));
    }

    void aFailedDownload() {
        m_script->answer = CodePushCheckResult::outdated;
        // A download that fails ends in failed, whereas a check that throws, tested next, ends in
        // idle.
        m_script->updateFails = CodePushFailureReason::downloadFailed;
        ConsoleCapture log;
        UpdateService& s = started();
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), UpdateState::failed);
        QVERIFY(log.contains(QStringLiteral("[PatchUpdateChecker] update failed: patch download failed (reason=downloadFailed)")));
    }

    void checkErrorsEndIdle() {
        m_script->answer = CodePushCheckResult::outdated;
        // An error while asking is not shown as a failed update: the state returns to idle, and
        // the attempt still counts as a check and gets its time.
        m_script->checkThrows = true;
        UpdateService& s = started();
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), UpdateState::idle);
        QVERIFY(s.lastCheckedAt());
    }

    void progressIsClamped() {
        // A checker of the test's own reports out-of-range values.
        class WildChecker final : public UpdateChecker {
        public:
            bool isAvailable() override { return true; }
            QCoro::Task<std::optional<QString>> check(QString v) override { co_return v + QStringLiteral("+patch1"); }
            QCoro::Task<bool> update(std::function<void(int)> p) override {
                // -5 is raised to 0 and 140 lowered to 100. The expected list has one more 0 in
                // front, from the move to downloading itself.
                p(-5);
                p(140);
                co_return true;
            }
            // With no staged version to read, the service keeps the label that check() gave. That
            // is a bare "+patch1" here, because initialize() never ran and the version passed in
            // is empty.
            QCoro::Task<std::optional<QString>> readStagedVersion(QString) override { co_return std::nullopt; }
            QCoro::Task<void> restart() override { co_return; }
        };
        UpdateService s(std::make_unique<WildChecker>());
        QList<int> seen;
        connect(&s, &UpdateService::changed, this, [&] {
            if (s.state() == UpdateState::downloading) seen << s.progress();
        });
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(seen, (QList<int>{0, 0, 100}));
        QCOMPARE(s.stagedVersion(), std::optional<QString>(QStringLiteral("+patch1")));
    }

    void aTickWhileDownloadingIsDropped() {
        m_script->answer = CodePushCheckResult::outdated;
        UpdateService& s = started();
        // The download is held by a check that never ends while the state is downloading.
        bool release = false;
        class HeldChecker final : public UpdateChecker {
        public:
            // Points at the test's own flag, so the test can end the download from outside.
            bool* release;
            // Counted here because this checker never calls the scripted client, so checks() would
            // not see it.
            int checks = 0;
            bool isAvailable() override { return true; }
            QCoro::Task<std::optional<QString>> check(QString v) override {
                ++checks;
                co_return v + QStringLiteral("+patch1");
            }
            QCoro::Task<bool> update(std::function<void(int)>) override {
                while (!*release) co_await Clock::instance().delay(1000);
                co_return true;
            }
            QCoro::Task<std::optional<QString>> readStagedVersion(QString) override { co_return std::nullopt; }
            QCoro::Task<void> restart() override { co_return; }
        };
        auto held = std::make_unique<HeldChecker>();
        held->release = &release;
        // Kept for reading the counter after ownership moves to the service; valid as long as the
        // service holds this checker.
        HeldChecker* checker = held.get();
        s.resetForTest(std::move(held));
        s.packageVersion = [] { return std::optional<QString>(QStringLiteral("1.4.2")); };
        QVERIFY(runVoid(s.initialize()));
        m_clock->advance(30000);
        QVERIFY(QTest::qWaitFor([&] { return s.state() == UpdateState::downloading; }, 2000));
        // Takes the clock from 30 s past the hourly tick. A tick that was let through, or queued,
        // would raise the count to 2.
        m_clock->advance(3600 * 1000);
        QCOMPARE(checker->checks, 1);
        release = true;
        // The held download looks at the flag once per second of manual time, so it needs this
        // step to notice the release.
        m_clock->advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return s.state() == UpdateState::ready; }, 2000));
    }

    void standsAsideForAFullUpdate_data() {
        QTest::addColumn<bool>("superseded");
        QTest::newRow("full update held") << true;
        QTest::newRow("nothing held") << false;
    }
    void standsAsideForAFullUpdate() {
        QFETCH(bool, superseded);
        UpdateService::supersededByBinaryUpdate() = [superseded] { return superseded; };
        ConsoleCapture log;
        UpdateService& s = started();
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(log.contains(QStringLiteral("[UpdateService] skipped: a full binary update supersedes patches")), superseded);
        // When superseded, the client is not asked at all, yet the time is stamped in both rows.
        QCOMPARE(checks(), superseded ? 0 : 1);
        QVERIFY(s.lastCheckedAt());
    }

    void theFullUpdatePredicateFollowsTheService() {
        // The real predicate over a real full-update service: available counts, checking does not.
        World world;
        world.serve();
        // A delay of -1 holds the artifact back until releaseStalls(), which keeps the full update
        // in downloading for as long as the test needs.
        world.host.setDelay(kArtifactPath, -1);
        BinaryUpdateService& binary = world.started();
        UpdateService::supersededByBinaryUpdate() = [&binary] { return binaryUpdateSupersedesPatches(binary); };
        UpdateService& s = started();
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(checks(), 1);
        binary.checkNow();
        QVERIFY(QTest::qWaitFor([&] { return binary.state() == BinaryUpdateState::downloading; }, 10000));
        QVERIFY(runVoid(s.checkNow()));
        // Still 1: a full update that is being downloaded already blocks the patch check.
        QCOMPARE(checks(), 1);
        world.host.releaseStalls();
        // Lets the download finish before the world it runs in is torn down.
        QVERIFY(QTest::qWaitFor([&] { return binary.state() == BinaryUpdateState::ready; }, 10000));
    }

    void applyAndRestart() {
        ConsoleCapture log;
        UpdateService& s = started();
        QVERIFY(runVoid(s.applyAndRestart()));
        QVERIFY(log.contains(QStringLiteral("[UpdateService] applyAndRestart from state=UpdateState.idle — ignored")));
        QCOMPARE(m_relaunches, 0);
        m_script->answer = CodePushCheckResult::outdated;
        QVERIFY(runVoid(s.checkNow()));
        QCOMPARE(s.state(), UpdateState::ready);
        // The task runs up to its pause as soon as it is called. Holding it in a variable lets the
        // test move the clock first: nothing at 299 ms, the relaunch at 300 ms.
        auto restarting = s.applyAndRestart();
        m_clock->advance(299);
        QCOMPARE(m_relaunches, 0);
        m_clock->advance(1);
        QVERIFY(runVoid(std::move(restarting)));
        QCOMPARE(m_relaunches, 1);
        QVERIFY(log.contains(QStringLiteral("[PatchUpdateChecker] restart requested — relaunching to apply staged patch…")));
    }

    void dismissOnlyFromReady() {
        m_script->answer = CodePushCheckResult::outdated;
        UpdateService& s = started();
        int changes = 0;
        connect(&s, &UpdateService::changed, this, [&] { ++changes; });
        s.dismiss();
        QCOMPARE(changes, 0);
        QVERIFY(runVoid(s.checkNow()));
        // The check has raised the counter, so it starts again from 0 to show that dismissing
        // sends one signal.
        changes = 0;
        s.dismiss();
        QCOMPARE(s.state(), UpdateState::idle);
        QCOMPARE(changes, 1);
    }

    // -1 means no patch, both in the script and in the expected reading. The last two rows hold
    // patch 4 in the script and still read as none: a missing client and a throwing one are
    // answered alike.
    void currentPatchNumberNeverFails_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("read");
        QTest::newRow("patched") << true << false << 4 << 4;
        QTest::newRow("baseline") << true << false << -1 << -1;
        QTest::newRow("unavailable") << false << false << 4 << -1;
        QTest::newRow("throws") << true << true << 4 << -1;
    }
    void currentPatchNumberNeverFails() {
        QFETCH(bool, available);
        QFETCH(bool, throws);
        QFETCH(int, current);
        QFETCH(int, read);
        m_script->available = available;
        m_script->readsThrow = throws;
        if (current >= 0) m_script->current = current;
        const std::optional<std::optional<int>> got = run(PatchUpdateChecker::readCurrentPatchNumber());
        // The outer optional belongs to run(), the inner one is the patch number; an empty inner
        // value is a valid answer.
        QVERIFY(got);
        QCOMPARE(got->value_or(-1), read);
    }

    void productionHasNoPatchClient() {
        m_script.reset();
        std::unique_ptr<CodePushClient> client = createCodePushClient();
        QVERIFY(!client->isAvailable());
        QVERIFY(!run(PatchUpdateChecker::readCurrentPatchNumber())->has_value());
    }
};

// The .moc include below is needed because a class with Q_OBJECT is declared in a .cpp file.
VEXARIN_TEST(UpdateServiceTest)
#include "tst_update_service.moc"
