/*
 * Checks how the app's providers react to credentials, both one by one and wired together in a
 * ProviderScope. Credentials enter through updateAuth, or through an AuthProvider whose changes
 * the scope passes on, and the tests then look at repositories, notification counts and the calls
 * that a fake coach or a fake HTTP backend recorded. Answers are held where a test needs to look
 * at a state halfway, and are released before it ends. Coach and network run asynchronously, so
 * their results are polled with QTRY macros before plain comparisons.
 */
#include "test_registry.h"
#include "../coach/coach_fixture.h"

#include "app/app_providers.h"
#include "core/services/app_update/coach_patch_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/secure_store/secure_credential_store.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "../storage/storage_fixture.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "fake_backend.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/providers/lessons_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Stands in for the desktop keyring.
class MemoryCredentialStore : public SecureCredentialStore {
public:
    // The key is taken by value because a coroutine keeps its parameters in its own frame; a
    // reference could dangle if the task outlived the call.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // An absent key gives nullopt; value() alone would give an empty string, which looks like
        // a stored one.
        if (!m_values.contains(key)) co_return std::nullopt;
        co_return m_values.value(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        m_values.remove(key);
        co_return;
    }

private:
    // Lives and dies with the object, so each test that makes a store begins with no saved
    // sign-in.
    QHash<QString, QString> m_values;
};

const QString kA = QStringLiteral("76561198000000001");
const QString kB = QStringLiteral("76561198000000002");

// "id:key" -> credentials; "" is signed out.
PlayerCredentials credsOf(const QString& step) {
    // An id followed by :key-2 gives that id and key-2. A bare id gets key-1, and an empty step
    // gives an empty id and key.
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    if (colon < 0) return {step, step.isEmpty() ? QString() : QStringLiteral("key-1")};
    return {step.left(colon), step.mid(colon + 1)};
}

// Reduces the coach's recorded requests to the player calls, in order of arrival: set followed by
// the Steam id, or clear. Other paths are dropped, and so is the API key, so a list shows who was
// set but not with which key.
QStringList playerCalls(const CoachFixture& fx) {
    QStringList out;
    for (const QJsonObject& r : fx.requests()) {
        const QString path = r.value(QStringLiteral("path")).toString();
        if (path == QLatin1String("/set_player")) {
            // The body was recorded as text and has to be parsed a second time. If it is not a
            // JSON object, the id comes out empty and the entry is a bare set.
            const QJsonObject body = QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8()).object();
            out << QStringLiteral("set ") + body.value(QStringLiteral("steam_id")).toString();
        } else if (path == QLatin1String("/clear_player")) {
            out << QStringLiteral("clear");
        }
    }
    return out;
}
}  // namespace

class AppProvidersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    // The coach is started once per transition from no player to a player; everything else only
    // tells the running coach who plays.
    void coachFollowsThePlayer_data() {
        // steps are the credentials given in turn, starts counts the log line of a start, and
        // calls is the full list the coach must have received.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("settleBetween");
        QTest::addColumn<int>("starts");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("first sign-in") << QStringList{kA} << true << 1 << QStringList{"set " + kA};
        QTest::newRow("same player notifies again") << QStringList{kA, kA} << true << 1 << QStringList{"set " + kA};
        // The coach is not told about a new key for the same player, so no second set follows.
        QTest::newRow("new API key only") << QStringList{kA, kA + ":key-2"} << true << 1 << QStringList{"set " + kA};
        QTest::newRow("sign out and in") << QStringList{kA, QString(), kA} << true << 2
                                         << QStringList{"set " + kA, "clear", "set " + kA};
        QTest::newRow("switch player") << QStringList{kA, kB} << true << 1 << QStringList{"set " + kA, "clear", "set " + kB};
        // Both updates come before the coach is ready, so the first player is never sent; the
        // coach gets a clear and then the second player.
        QTest::newRow("switch while the coach starts") << QStringList{kA, kB} << false << 1 << QStringList{"clear", "set " + kB};
    }
    void coachFollowsThePlayer() {
        QFETCH(QStringList, steps);
        QFETCH(bool, settleBetween);
        QFETCH(int, starts);
        QFETCH(QStringList, calls);
        CoachFixture fx;
        auto& backend = VexarinBackendService::instance();
        QSignalSpy spawned(&backend, &VexarinBackendService::spawned);
        ConsoleCapture console;
        GoalSettingProvider goals;
        for (const QString& step : steps) {
            const PlayerCredentials c = credsOf(step);
            // Taken before the update, so that a sign-out can wait for a call beyond those already
            // made.
            const int before = playerCalls(fx).size();
            goals.updateAuth(c);
            // Without settling, the next step follows with no event loop run in between, so it
            // meets a coach that is still starting.
            if (!settleBetween) continue;
            // A sign-out has to wait for one more call, a sign-in until the last call names this
            // player. With no calls yet the index is -1, for which value() gives an empty string,
            // so the condition is merely false.
            if (c.steamId.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(playerCalls(fx).size() > before, 20000);
            else QTRY_VERIFY_WITH_TIMEOUT(goals.isPlayerConfigured() && playerCalls(fx).value(playerCalls(fx).size() - 1)
                                              == QStringLiteral("set ") + c.steamId, 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(playerCalls(fx), calls, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(goals.isPlayerConfigured(), 20000);
        // One spawn in each row, also where starts is 2: the later start uses the coach that
        // already runs.
        QCOMPARE(spawned.count(), 1);
        QCOMPARE(console.lines().count(QStringLiteral("[Vexarin] Auth completed, starting backend...")), starts);
        QVERIFY(goals.isBackendReady());
        QCOMPARE(goals.statusMessage(), QString());
        // What a respawned coach would be given again is the current player only.
        const Json payload = backend.lastPlayerPayload().value_or(Json());
        QCOMPARE(QString::fromStdString(payload.value("steam_id", std::string())), credsOf(steps.last()).steamId);
    }

    void failedStartIsShownAndReported() {
        CoachFixture fx;
        // The fake coach exits by itself after 200 ms without reporting ready, so the start has to
        // fail.
        fx.behave("FAKE_COACH_NEVER_READY", "1");
        fx.behave("FAKE_COACH_EXIT_AFTER_MS", "200");
        GoalSettingProvider goals;
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        QSignalSpy exited(&VexarinBackendService::instance(), &VexarinBackendService::exited);
        goals.updateAuth({kA, QStringLiteral("key-1")});
        QCOMPARE(goals.statusMessage(), QStringLiteral("Starting backend..."));
        // The coach's own output passes over the status line before the failure is shown. The coach
        // exits by itself on the real clock; the rounds the start then waits out run on the manual one.
        QTRY_COMPARE_WITH_TIMEOUT(exited.count(), 1, 20000);
        ManualClock clock;
        // QTRY evaluates its condition over and over, so the comma expression moves the manual
        // clock 500 ms per try before reading the status.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(500), goals.statusMessage().startsWith(QLatin1String("The coach failed to start"))), 20000);
        QCOMPARE(goals.statusMessage(),
                 QStringLiteral("The coach failed to start (Backend process exited before becoming ready). Restart Vexarin to try again."));
        QVERIFY(!goals.isBackendReady());
        QVERIFY(!goals.isPlayerConfigured());
        QVERIFY(playerCalls(fx).isEmpty());
    }

    void startupErrorText_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        // The leading Exception: goes, and the run of spaces and line break shrinks to one space,
        // giving port busy.
        QTest::newRow("prefix dropped") << "Exception: port  \n busy" << "The coach failed to start (port busy). Restart Vexarin to try again.";
        // Blank text leaves nothing to show, so the brackets go too.
        QTest::newRow("empty") << "  " << "The coach failed to start. Restart Vexarin to try again.";
        // Longer text is cut to 120 characters: 117 of the 200 plus three dots.
        QTest::newRow("long") << QString(200, QLatin1Char('x'))
                              << "The coach failed to start (" + QString(117, QLatin1Char('x')) + "...). Restart Vexarin to try again.";
    }
    void startupErrorText() {
        QFETCH(QString, error);
        QFETCH(QString, text);
        QCOMPARE(GoalSettingProvider::coachStartupErrorText(error), text);
    }

    void configuringWithoutAReadyCoachFails() {
        GoalSettingProvider goals;
        QString error;
        // The lambda's captures live in a temporary closure. It lasts to the end of this
        // statement, and waitFor blocks until the coroutine is done, so the references stay valid.
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                co_await goals.configurePlayer(QStringLiteral("key-1"), kA);
            } catch (const std::exception& e) {
                // Copied inside the handler, because what() points into an exception that is gone
                // afterwards.
                error = QString::fromUtf8(e.what());
            }
        }());
        QCOMPARE(error, QStringLiteral("Backend not running. Launch the game first."));
    }

    void performanceRebuildsOnCredentialsOrNewSignup_data() {
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("newSignup");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("nothing changed") << kA << "key-1" << false << false;
        // The sign-up flag rebuilds on its own, with the same id and key.
        QTest::newRow("new sign-up alone") << kA << "key-1" << true << true;
        QTest::newRow("new key") << kA << "key-2" << false << true;
        QTest::newRow("other player") << kB << "key-1" << false << true;
        QTest::newRow("signed out") << QString() << QString() << false << true;
    }
    void performanceRebuildsOnCredentialsOrNewSignup() {
        QFETCH(QString, steamId);
        QFETCH(QString, apiKey);
        QFETCH(bool, newSignup);
        QFETCH(bool, rebuilt);
        PerformanceProvider perf;
        perf.updateAuth({kA, QStringLiteral("key-1")}, false);
        // Kept for comparing addresses only. Once the second updateAuth has rebuilt, it may point
        // to a destroyed object and must not be followed.
        const PlayerStatsRepository* before = perf.repository();
        QVERIFY(before);
        perf.updateAuth({steamId, apiKey}, newSignup);
        QCOMPARE(perf.repository() != before, rebuilt);
        QCOMPARE(perf.steamId(), steamId);
        QCOMPARE(perf.isNewSignup(), newSignup);
    }

    void profileSeesCredentialsOnlyWhileSignedIn() {
        // The sign-in starts the public check; its answer is held until the player has left.
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        FakeBackend::Reply held = FakeBackend::json(200, R"({"status":14})");
        held.hold = true;
        backend.reply("GET", "/public-check-dev", held);
        PerformanceProvider perf;
        ProfileProvider profile(&perf);
        QSignalSpy changed(&profile, &ProfileProvider::changed);
        // Still checking eligibility: the Steam id is known, but not to the profile.
        profile.updateAuth(false, {kA, QStringLiteral("key-1")});
        // With the flag false the credentials are ignored: id and repository stay unset, and as
        // nothing changed no signal is sent.
        QCOMPARE(profile.steamId(), QString());
        QVERIFY(!profile.repository());
        QCOMPARE(changed.count(), 0);

        profile.updateAuth(true, {kA, QStringLiteral("key-1")});
        QCOMPARE(profile.steamId(), kA);
        const PublicAccountCheckRepository* repo = profile.repository();
        QVERIFY(repo);
        // The first check is under way (in flight, then the loading view).
        QVERIFY(profile.isChecking());
        QCOMPARE(changed.count(), 2);
        profile.updateAuth(true, {kA, QStringLiteral("key-1")});
        QCOMPARE(profile.repository(), repo);
        QCOMPARE(changed.count(), 2);

        // Read while signed in; the sign-out has to raise it by exactly one.
        const int generation = profile.generation();
        // The flag alone signs out, even with the credentials still passed. Id, key, repository
        // and loading view are cleared under one notification, which takes the count from 2 to 3.
        profile.updateAuth(false, {kA, QStringLiteral("key-1")});
        QCOMPARE(changed.count(), 3);
        QCOMPARE(profile.steamId(), QString());
        QCOMPARE(profile.apiKey(), QString());
        QVERIFY(!profile.repository());
        QVERIFY(!profile.isChecking());
        QCOMPARE(profile.generation(), generation + 1);
        // Nothing left to clear: no notification.
        profile.updateAuth(false, {});
        QCOMPARE(changed.count(), 3);

        // Statistics changes reach the profile's listeners.
        Q_EMIT perf.changed();
        QCOMPARE(changed.count(), 4);
        // The held answer of the signed-out player changes nothing.
        QTRY_COMPARE(backend.heldCount(), 1);
        backend.releaseHeld();
        // Zero held answers means the reply has been let go, after which the profile must still
        // have no verdict.
        QTRY_COMPARE(backend.heldCount(), 0);
        QVERIFY(!profile.hasChecked());
    }

    void profileSeedsTheVerdictFromTheStoredUnlock_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("unlock stored") << true;
        QTest::newRow("nothing stored") << false;
    }
    void profileSeedsTheVerdictFromTheStoredUnlock() {
        QFETCH(bool, stored);
        TempAppSupport dirs;
        StorageService storage;
        storage.init();
        auto store = std::make_shared<const LocalPublicCheckUnlockStore>(storage);
        // The record is stamped with the present, so its age is far below a day and signing in
        // sends no recheck.
        if (stored)
            QCoro::waitFor(store->write(kA, PublicCheckUnlock(14, QStringLiteral("public"), QDateTime::currentDateTimeUtc())));
        // Without a fresh stored verdict the sign-in starts the public check; its answers are held.
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        FakeBackend::Reply held = FakeBackend::json(200, R"({"status":15})");
        held.hold = true;
        backend.reply("GET", "/public-check-dev", held);
        PerformanceProvider perf;
        ProfileProvider profile(&perf, store);
        QSignalSpy changed(&profile, &ProfileProvider::changed);
        profile.updateAuth(true, {kA, QStringLiteral("key-1")});
        // Waits for the stored record to be read. Without one the condition holds at once.
        QTRY_COMPARE(profile.hasChecked(), stored);
        // Seeded: one notification and no check (the record is fresh). Not seeded: the check is in
        // flight and shows its loading view.
        QCOMPARE(changed.count(), stored ? 1 : 2);
        QCOMPARE(profile.isChecking(), !stored);
        QCOMPARE(profile.checkResult().has_value(), stored);
        if (stored) {
            QCOMPARE(profile.checkResult()->data()->status(), 14);
            QCOMPARE(profile.checkResult()->data()->resultType(), std::optional<QString>(QStringLiteral("public")));
            QVERIFY(profile.checkResult()->isFromCache());
            QVERIFY(!profile.failure());
            QVERIFY(!profile.isChecking());
        }
        // The first player's check, joined (nothing more is sent) so that its end can be awaited.
        std::optional<QCoro::Task<std::optional<qint64>>> firstCheck;
        // Only the row without a record has a check in flight to join; the optional stays empty
        // otherwise.
        if (!stored) firstCheck.emplace(profile.checkPublicProfile());
        // Another player: what was shown is dropped, with a notification, and that player's check starts.
        profile.updateAuth(true, {kB, QStringLiteral("key-1")});
        QVERIFY(!profile.hasChecked());
        QVERIFY(profile.isChecking());
        // One signal drops the old view and two start the new check: 1 + 3 = 4 with a record, 2 +
        // 3 = 5 without.
        QCOMPARE(changed.count(), (stored ? 1 : 2) + 1 + 2);
        // The first player's check is not cancelled by the switch: its held answer is still
        // counted beside the second player's, making 2 where no record was stored.
        QTRY_COMPARE(backend.heldCount(), stored ? 1 : 2);
        QCOMPARE(backend.count("GET", "/public-check-dev"), stored ? 1 : 2);

        // Both checks end here: a check still out when the fake goes away would be retried, and
        // fail, during whichever test of this binary runs then.
        backend.releaseHeld();
        QTRY_VERIFY(!profile.isChecking());
        // isChecking speaks for the current player, so the first player's check is awaited by its
        // own task.
        if (firstCheck) QCoro::waitFor(std::move(*firstCheck));
        QCOMPARE(backend.count("GET", "/public-check-dev"), stored ? 1 : 2);
    }

    void calloutsNewKeyForgetsRulesSilently_data() {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("same key") << "key-1" << false;
        QTest::newRow("new key") << "key-2" << true;
        QTest::newRow("signed out") << QString() << true;
    }
    void calloutsNewKeyForgetsRulesSilently() {
        QFETCH(QString, apiKey);
        QFETCH(bool, forgotten);
        FakeBackend backend;
        FakeBackendHosts hosts(backend);
        backend.reply("GET", "/callouts/rules",
                      FakeBackend::json(200, R"({"catalog": {"rules": [{"id": "low_hp"}]}, "user_rules": {}})"));
        QTemporaryDir dir;
        // The cache file lies in dir, which is declared earlier and so is deleted after the
        // provider is gone.
        CoachCalloutsProvider callouts(std::make_shared<CoachCalloutsRemoteDatasourceImpl>(dir.filePath(QStringLiteral("cache.json"))));
        callouts.updateAuth(QStringLiteral("key-1"));
        QCoro::waitFor(callouts.loadRules());
        // A staged override counts as pending, which gives the test an edit that a new key must
        // discard.
        BuiltinOverride mute;
        mute.enabled = false;
        callouts.stageOverride(QStringLiteral("low_hp"), mute);
        // Both must be present beforehand, otherwise the checks for forgetting would prove
        // nothing.
        QVERIFY(callouts.state() && callouts.hasAnyPending());
        QSignalSpy changed(&callouts, &CoachCalloutsProvider::changed);
        callouts.updateAuth(apiKey);
        QCOMPARE(callouts.apiKey(), apiKey);
        QCOMPARE(!callouts.state().has_value(), forgotten);
        QCOMPARE(!callouts.hasAnyPending(), forgotten);
        // No signal even when rules and edits were dropped, so listeners do not learn of it from
        // changed.
        QCOMPARE(changed.count(), 0);
    }
};

VEXARIN_TEST(AppProvidersTest)

class AppTreeTest : public QObject {
    Q_OBJECT
    static QStringList namesOf(const std::vector<AppProviderEntry>& entries) {
        QStringList out;
        for (const AppProviderEntry& e : entries) out << e.name;
        return out;
    }
    // Builds an AuthProvider over an empty in-memory credential store, so no saved sign-in can
    // influence a test.
    static std::unique_ptr<AuthProvider> signIn(const QString& accountBackend) {
        return std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(accountBackend),
                                              std::make_shared<AuthLocalDataSource>(std::make_shared<MemoryCredentialStore>()));
    }

private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void treeOrderWithExactlyOneAuthProvider() {
        // Names in their expected order; the updaters are kept apart because their place relative
        // to AuthProvider differs between the two lists compared below.
        const QStringList state{"GsiSetupProvider",  "PerformanceProvider", "ProfileProvider",      "GameAnalysisProvider",
                                "GoalSettingProvider", "SettingsProvider",  "CoachCalloutsProvider", "PGADetailProvider",
                                "LessonsProvider",   "TourProvider"};
        const QStringList updaters{"CoachUpdaterService", "UpdateService", "BinaryUpdateService", "CoachPatchService"};
        QCOMPARE(namesOf(appProviders()), updaters + QStringList{"AuthProvider"} + state);

        // Declared before the scope, which gets a plain pointer to it, so that it outlives the
        // scope.
        auto auth = signIn(QStringLiteral("http://127.0.0.1:9"));   // never asked
        const auto root = rootProviders(auth.get());
        // rootProviders puts the given AuthProvider first and leaves out the list's own, so both
        // lists have 15 entries: 4 updaters, 1 sign-in and 10 state providers.
        QCOMPARE(namesOf(root), QStringList{"AuthProvider"} + updaters + state);
        ProviderScope scope;
        installProviders(scope, root);
        QCOMPARE(scope.get<AuthProvider>(), auth.get());
        QCOMPARE(scope.get<CoachPatchService>(), &CoachPatchService::instance());
        auto* tour = scope.get<TourProvider>();
        QVERIFY(tour && !tour->isActive() && tour->stopIndex() == 0 && tour->mode() == TourMode::firstRun);
        QCOMPARE(scope.get<GsiSetupProvider>()->state(), GsiSetupState::initial);
    }

    // A sign-in seen through the tree: while eligibility is checked the Steam id is known to every
    // dependent provider but the profile and the coached session, which wait for the player to be
    // accepted; then the coach starts once; a notification that changes no credentials rebuilds
    // nothing; signing out clears the coach's player.
    void signInAndOutThroughTheTree() {
        CoachFixture fx;
        FakeBackend backend;
        // The providers the sign-in builds ask the statistics, goal-setting and static hosts: the
        // fake stands in for every one of them, and nothing is asked of the built-in hosts.
        FakeBackendHosts hosts(backend);
        // The account check is held, then accepts the player. The consent steps ask the same fake
        // host, which answers 404: "unavailable".
        FakeBackend::Reply registered = FakeBackend::json(409, "{}");
        registered.hold = true;
        // A 409 from the sign-up counts as accepted: once it is released the state becomes
        // authenticated.
        backend.reply("POST", "/signup", registered);
        auto* consentApi = new ConsentApiService(backend.baseUrl());
        auto* consent = new ConsentService(*consentApi);
        QSignalSpy spawned(&VexarinBackendService::instance(), &VexarinBackendService::spawned);
        ConsoleCapture console;
        auto auth = std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(backend.baseUrl()),
                                                   std::make_shared<AuthLocalDataSource>(std::make_shared<MemoryCredentialStore>()), consent);
        ProviderScope scope;
        installProviders(scope, rootProviders(auth.get()));
        auto* goals = scope.get<GoalSettingProvider>();
        auto* perf = scope.get<PerformanceProvider>();
        auto* profile = scope.get<ProfileProvider>();
        auto* analysis = scope.get<GameAnalysisProvider>();
        auto* pga = scope.get<PGADetailProvider>();
        auto* lessons = scope.get<LessonsProvider>();
        auto* settings = scope.get<SettingsProvider>();
        // The goal provider has to work with the same objects that the scope hands out to others.
        QCOMPARE(goals->performanceProvider(), perf);
        QCOMPARE(goals->gameAnalysisProvider(), analysis);
        QVERIFY(!perf->repository());   // nobody signed in: nothing built

        // The task is kept, not awaited: with the account answer held, it cannot finish before the
        // release further down.
        auto login = auth->loginManually(kA, QStringLiteral("key-1"));
        QTRY_COMPARE_WITH_TIMEOUT(backend.heldCount(), 1, 20000);
        QCOMPARE(auth->state(), AuthState::checkingEligibility);
        // Polled because the change reaches the providers through the event loop; once it has, the
        // rest are compared directly.
        QTRY_COMPARE(perf->steamId(), kA);
        QCOMPARE(analysis->steamId(), kA);
        QCOMPARE(pga->steamId(), kA);
        QCOMPARE(lessons->steamId(), kA);
        QCOMPARE(settings->apiKey(), QStringLiteral("key-1"));
        QCOMPARE(goals->steamId(), QString());
        QCOMPARE(profile->steamId(), QString());
        QVERIFY(!profile->repository());
        QCOMPARE(console.lines().count(QStringLiteral("[Vexarin] Auth completed, starting backend...")), 0);
        QCOMPARE(spawned.count(), 0);

        backend.releaseHeld();
        QCoro::waitFor(std::move(login));
        QCOMPARE(auth->state(), AuthState::authenticated);
        QTRY_COMPARE(goals->steamId(), kA);
        QTRY_COMPARE(profile->steamId(), kA);
        QTRY_VERIFY_WITH_TIMEOUT(goals->isPlayerConfigured(), 20000);

        // Kept to compare addresses: a rebuild would replace these objects.
        const auto* perfRepo = perf->repository();
        const auto* analysisRepo = analysis->repository();
        const auto* pgaRepo = pga->repository();
        const LessonsRemoteDataSource* lessonsSource = lessons->dataSource();
        QVERIFY(lessonsSource);
        QVERIFY(perf->miniGoalsSource());
        const SettingsRepository* settingsRepo = settings->repository();
        QVERIFY(settingsRepo);
        // Without this baseline the unchanged repositories below could just mean that the
        // notification never reached the providers.
        const int goalsUpdates = scope.updateCount(ProviderScope::key<GoalSettingProvider>());
        // A notification that changes neither Steam id nor API key.
        auth->updateDeleteConfirmationInput(QStringLiteral("DELETE"));
        QTRY_VERIFY(scope.updateCount(ProviderScope::key<GoalSettingProvider>()) > goalsUpdates);
        QCOMPARE(perf->repository(), perfRepo);
        QCOMPARE(analysis->repository(), analysisRepo);
        QCOMPARE(pga->repository(), pgaRepo);
        QCOMPARE(lessons->dataSource(), lessonsSource);
        QCOMPARE(settings->repository(), settingsRepo);
        QCOMPARE(console.lines().count(QStringLiteral("[Vexarin] Auth completed, starting backend...")), 1);
        QCOMPARE(spawned.count(), 1);

        QCoro::waitFor(auth->logout());
        QTRY_COMPARE(perf->steamId(), QString());
        QTRY_COMPARE(profile->steamId(), QString());
        QVERIFY(!profile->repository());
        QTRY_COMPARE(goals->steamId(), QString());
        // The extra brackets are needed: the preprocessor would take the comma inside the braces
        // for the end of a macro argument.
        QTRY_COMPARE_WITH_TIMEOUT(playerCalls(fx), (QStringList{"set " + kA, "clear"}), 20000);
        // Every request of the run went to the fake.
        QVERIFY2(!console.contains(QStringLiteral("[Harness] Refused")), qPrintable(console.lines().join(QLatin1Char('\n'))));
    }
};

VEXARIN_TEST(AppTreeTest)
#include "tst_app_providers.moc"
