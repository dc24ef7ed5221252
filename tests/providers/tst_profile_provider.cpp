/*
 * Exercises the public check of a ProfileProvider against a scripted backend: what it shows, what
 * it stores and how many requests it sends. A test first sets the stored unlock and the backend's
 * answer, then signs in, since signing in is what starts the check. It then waits until the
 * request count and the in-flight flag fit, and reads the provider and the store. Tests about
 * ages, waits or cooldowns move a ManualClock instead of sleeping.
 */
#include "provider_test_env.h"
#include "core/services/consent/consent_service.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "test_registry.h"

#include <QObject>

namespace {
const std::string kCheckPath = "/public-check-dev";
const QString kKeyProfileProvider = QStringLiteral("key-1");

bool isRefreshRequest(const FakeBackend::Request& r) { return r.query.find("refresh=1") != std::string::npos; }

// Members are built in this order and destroyed in reverse: the store and the performance provider
// take env's storage, and the profile provider is given a pointer to performance, so it must go
// first.
struct ProfileFixture {
    ProviderEnv env;
    std::shared_ptr<const LocalPublicCheckUnlockStore> store = std::make_shared<const LocalPublicCheckUnlockStore>(env.storage);
    PerformanceProvider performance{env.storage, ConsentService::instance()};
    std::unique_ptr<ProfileProvider> provider = std::make_unique<ProfileProvider>(&performance, store);

    // Counts the age back from the Clock, so 3600000 stamps the record one hour ago. Call it
    // before signIn, which looks for the record.
    void storeUnlock(qint64 ageMs) {
        runTask(store->write(kSteam, PublicCheckUnlock(14, QStringLiteral("public"), Clock::instance().nowUtc().addMSecs(-ageMs))));
    }
    void answer(const std::string& body, int status = 200) { env.backend.reply("GET", kCheckPath, FakeBackend::json(status, body)); }
    int checks() const { return env.requestsTo(kCheckPath); }
    // Also true before a check has begun, so on its own it proves an answer only after signIn has
    // started one.
    bool idle() const { return !provider->isCheckInFlight(); }
    void signIn() { provider->updateAuth(true, {kSteam, kKeyProfileProvider}); }
};
} // namespace

// Qt Test runs a slot once per row of the slot of the same name ending in _data. The Q_OBJECT
// class sits in a .cpp, so the moc output is included at the end.
class ProfileProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void storedUnlockShowsAtOnceAndIsRecheckedOnlyWhenADayOld_data() {
        QTest::addColumn<qint64>("ageHours");
        QTest::addColumn<int>("checks");
        QTest::newRow("an hour old") << qint64(1) << 0;
        QTest::newRow("23 hours old") << qint64(23) << 0;
        // Exactly 24 h, or 86400000 ms, already counts as old; 23 h does not.
        QTest::newRow("a day old") << qint64(24) << 1;
        QTest::newRow("two days old") << qint64(48) << 1;
    }
    void storedUnlockShowsAtOnceAndIsRecheckedOnlyWhenADayOld() {
        QFETCH(qint64, ageHours);
        QFETCH(int, checks);
        ManualClock clock;
        ProfileFixture f;
        f.storeUnlock(ageHours * 3600 * 1000);
        f.answer(R"({"status":14,"result_type":"public"})");
        f.signIn();
        // No network yet: the stored verdict is on screen.
        QVERIFY(f.provider->hasChecked());
        QVERIFY(f.provider->isUnlocked());
        QVERIFY(f.provider->checkResult()->isFromCache());
        // With an old record a recheck is due, yet it runs in the background: the loading view
        // must not replace the stored verdict.
        QVERIFY(!f.provider->isChecking());
        QVERIFY(settle([&] { return f.checks() == checks && f.idle(); }));
        QVERIFY(f.provider->isUnlocked());
        QCOMPARE(f.checks(), checks);
    }

    void undecidedBackgroundCheckKeepsTheUnlockedView_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("why");
        QTest::newRow("retryable") << 200 << R"({"status":15,"retryable":true})" << "retryable answer";
        // The reason is left empty here, so only the log text up to the bracket is checked.
        QTest::newRow("failed") << 401 << "{}" << "";
        QTest::newRow("no status") << 200 << R"({"result_type":"x"})" << "An unknown error occurred";
    }
    void undecidedBackgroundCheckKeepsTheUnlockedView() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, why);
        ManualClock clock;
        ProfileFixture f;
        // 25 h is past the one-day limit, so signing in sends a recheck.
        f.storeUnlock(25LL * 3600 * 1000);
        f.answer(body.toStdString(), status);
        f.signIn();
        QVERIFY(settle([&] { return f.checks() == 1 && f.idle(); }));
        QVERIFY(f.provider->isUnlocked());
        // A background check without a verdict is logged, not reported as a failure, and it leaves
        // the record in place for the next sign-in.
        QVERIFY(!f.provider->failure());
        QVERIFY(f.store->read(kSteam));
        QVERIFY(f.env.console.contains(QStringLiteral("[ProfileProvider] background public check gave no verdict (") + why));
    }

    void definitiveLockRemovesTheStoredUnlock() {
        ManualClock clock;
        ProfileFixture f;
        f.storeUnlock(25LL * 3600 * 1000);
        // Status 15 without retryable is a verdict, unlike the first row of the test above, so it
        // overrides the stored unlock.
        f.answer(R"({"status":15,"result_type":"private"})");
        f.signIn();
        QVERIFY(settle([&] { return f.checks() == 1 && f.idle(); }));
        QVERIFY(!f.provider->isUnlocked());
        QVERIFY(f.provider->hasChecked());
        QCOMPARE(f.provider->checkResult()->data()->status(), 15);
        QVERIFY(!f.provider->checkResult()->isFromCache());
        QVERIFY(!f.store->read(kSteam));
    }

    void firstCheckShowsLoadingThenTheVerdictAndStoresAnUnlock() {
        ProfileFixture f;
        f.answer(R"({"status":1,"result_type":"public"})");
        f.signIn();
        // Read before the event loop runs: the loading view is on as soon as signIn returns.
        QVERIFY(f.provider->isChecking());
        QVERIFY(!f.provider->hasChecked());
        QVERIFY(settle([&] { return f.idle(); }));
        QVERIFY(f.provider->isUnlocked());
        const std::optional<PublicCheckUnlock> stored = f.store->read(kSteam);
        QVERIFY(stored);
        QCOMPARE(stored->status(), 1);
    }

    void refreshInProgressWaitsWhatTheBackendAsks_data() {
        QTest::addColumn<QString>("after");   // the refresh_after_seconds member, or empty
        QTest::addColumn<qint64>("waitMs");
        QTest::newRow("absent") << "" << qint64(5000);
        // The wait is capped at 15 s: 40 s would be 40000 ms, but 15000 is used.
        QTest::newRow("40 s") << R"(,"refresh_after_seconds":40)" << qint64(15000);
        QTest::newRow("1 s") << R"(,"refresh_after_seconds":1)" << qint64(1000);
        // The model reads a value below 1 as absent.
        QTest::newRow("0 s") << R"(,"refresh_after_seconds":0)" << qint64(5000);
    }
    void refreshInProgressWaitsWhatTheBackendAsks() {
        QFETCH(QString, after);
        QFETCH(qint64, waitMs);
        ManualClock clock;
        ProfileFixture f;
        // The row's member begins with its own comma, so an empty one still leaves valid JSON.
        const std::string inProgress = R"({"status":15,"refresh_in_progress":true,"retryable":true)" + after.toStdString() + "}";
        // Answers by query: a refresh request is told to wait, a plain one gets a final verdict.
        // That final verdict is what ends the wait on the third request.
        f.env.backend.route("GET", kCheckPath, [inProgress](const FakeBackend::Request& r) {
            return FakeBackend::json(200, isRefreshRequest(r) ? inProgress : R"({"status":15,"result_type":"private"})");
        });
        f.signIn();
        QVERIFY(settle([&] { return f.checks() == 1 && f.idle(); }));
        QVERIFY(f.provider->canRefresh());

        f.provider->recheckAfterEnablingPublicData();
        QVERIFY(settle([&] { return f.provider->isAwaitingBackendRefresh(); }));
        QVERIFY(f.provider->isRefreshBusy());
        QCOMPARE(f.checks(), 2);
        // Stops 1 ms short, for instance at 4999 of 5000, and lets due timers run: no request may
        // go out yet.
        clock.advance(waitMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(f.checks(), 2);
        clock.advance(1);
        QVERIFY(settle([&] { return f.checks() == 3 && !f.provider->isRefreshing() && f.idle(); }));
        QVERIFY(!f.provider->isAwaitingBackendRefresh());
        QVERIFY(!f.provider->isRefreshBusy());
        // Only the checks, in their order: other calls of the signed-in player may land between them.
        std::vector<FakeBackend::Request> checks;
        for (const FakeBackend::Request& r : f.env.backend.requests())
            if (r.path == kCheckPath) checks.push_back(r);
        QCOMPARE(checks.size(), size_t(3));
        QVERIFY(isRefreshRequest(checks.at(1)));
        // The request after the wait is a plain check, which does not ask for another refresh.
        QVERIFY(!isRefreshRequest(checks.at(2)));
    }

    void manualRefreshCoolsDownForAMinuteAlsoAcrossARestart() {
        ManualClock clock;
        ProfileFixture f;
        f.env.storage.saveAuthMetadata(kSteam);
        f.answer(R"({"status":14,"result_type":"public"})");
        f.signIn();
        QVERIFY(settle([&] { return f.idle(); }));
        // The automatic first check starts no cooldown; the manual refresh below does.
        QVERIFY(f.provider->canRefresh());
        f.provider->recheckAfterEnablingPublicData();
        QVERIFY(settle([&] { return f.checks() == 2 && f.idle() && !f.provider->isRefreshing(); }));
        QVERIFY(!f.provider->canRefresh());
        clock.advance(30000);
        QVERIFY(!f.provider->canRefresh());
        QCOMPARE(f.provider->refreshCooldownRemainingMs(), 30000);

        // Quit and start again: a new provider over the same storage.
        f.env.storage.clearCacheOnQuit();
        f.provider = std::make_unique<ProfileProvider>(&f.performance, f.store);
        f.signIn();
        QVERIFY(f.provider->isUnlocked());   // the stored verdict survived the quit
        QVERIFY(f.idle());
        QVERIFY(!f.provider->canRefresh());
        // 30000 + 29999 = 59999 ms since the refresh, one short of the minute; the next step
        // completes it.
        clock.advance(29999);
        QVERIFY(!f.provider->canRefresh());
        clock.advance(1);
        QVERIFY(f.provider->canRefresh());
        QCOMPARE(f.checks(), 2);
    }

    void twoCallersShareOneRequest() {
        ProfileFixture f;
        FakeBackend::Reply held = FakeBackend::json(200, R"({"status":16})");
        // Holding the answer keeps the first check in flight while both callers arrive.
        held.hold = true;
        f.env.backend.reply("GET", kCheckPath, held);
        f.signIn();   // starts the first check
        auto first = f.provider->checkPublicProfile();
        auto second = f.provider->checkPublicProfile(true, true);
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));
        QVERIFY(!f.provider->canRefresh());
        f.env.backend.releaseHeld();
        QCOMPARE(runTask(std::move(first)), std::optional<qint64>());
        QCOMPARE(runTask(std::move(second)), std::optional<qint64>());
        QCOMPARE(f.checks(), 1);
        QCOMPARE(f.provider->checkResult()->data()->status(), 16);
    }

    void signingOutDuringACheckDropsTheLateAnswer() {
        ProfileFixture f;
        FakeBackend::Reply held = FakeBackend::json(200, R"({"status":14})");
        held.hold = true;
        f.env.backend.reply("GET", kCheckPath, held);
        f.signIn();
        // Joins the running check, so that its end can be awaited after the reset.
        auto pending = f.provider->checkPublicProfile();
        QVERIFY(settle([&] { return f.env.backend.heldCount() == 1; }));
        // Attached after signIn, so the count covers the reset and what follows it.
        QSignalSpy changed(f.provider.get(), &ProfileProvider::changed);
        f.provider->reset();
        QCOMPARE(changed.count(), 1);
        f.env.backend.releaseHeld();
        QCOMPARE(runTask(std::move(pending)), std::optional<qint64>());
        // Still 1: the late answer completes the caller's task but notifies nobody and, though 14
        // would unlock, stores nothing.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!f.provider->hasChecked());
        QVERIFY(!f.provider->checkResult());
        QVERIFY(!f.store->read(kSteam));
    }

    void namesComeFromTheStatistics() {
        ProfileFixture f;
        QVERIFY(!f.provider->playerName());
        QVERIFY(!f.provider->playerPhotoUrl());
    }
};

VEXARIN_TEST(ProfileProviderTest)
#include "tst_profile_provider.moc"
