// A sign-in whose checks pass but whose credentials the keyring refuses is taken back: the player
// counted as signed in for a moment, long enough for the coached session to start the coach. The
// coach must not outlive the sign-in, whether it was already up or still starting.
#include "test_registry.h"
#include "../coach/coach_fixture.h"

#include "fake_account_backend.h"
#include "fake_backend.h"
#include "fake_name_server.h"
#include "fake_secure_store.h"

#include "app/app_providers.h"
#include "core/di/provider_scope.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/consent/consent_service.h"
#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/goal_setting_provider.h"

#include <QCoroSignal>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

namespace {
const QString kPlayer = QStringLiteral("76561198000000001");

bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }
}  // namespace

class SessionSignInRollbackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    void cleanup() { setConsoleEcho(true); }

    // "coach up": the check passes and the keyring's answer to the save is held until the coach has
    // taken the player, then it fails. "coach starting": the save fails at once, while the coach
    // is still on its way up (its spawn comes after the stop).
    void aRefusedSaveStopsTheCoach_data() {
        QTest::addColumn<bool>("waitForCoach");
        QTest::newRow("coach up") << true;
        QTest::newRow("coach starting") << false;
    }
    void aRefusedSaveStopsTheCoach() {
        QFETCH(bool, waitForCoach);
        CoachFixture fx;
        // The coach's first watcher answer is held until the sign-in has been taken back, so the
        // steps that follow the player's configuration run after the rollback, as on a slow machine.
        const QString holdWatcher = fx.root() + QStringLiteral("/hold-watcher");
        if (waitForCoach) {
            QFile hold(holdWatcher);
            QVERIFY(hold.open(QIODevice::WriteOnly));
            fx.behave("FAKE_COACH_HOLD_PATH", "/watcher_status");
            fx.behave("FAKE_COACH_HOLD_FILE", holdWatcher.toUtf8());
        }
        FakeBackend backend;
        backend.reply("POST", "/signup", FakeBackend::json(409, "{}"));
        // The consent steps ask the same fake host, which answers 404: "unavailable".
        auto* consentApi = new ConsentApiService(backend.baseUrl());
        auto* consent = new ConsentService(*consentApi);
        auto store = std::make_shared<FakeSecureStore>();
        store->failingWrites.insert(QStringLiteral("*"));
        // Fired by the test to let the held save answer.
        QTimer keyringAnswers;
        keyringAnswers.setSingleShot(true);
        if (waitForCoach)
            store->beforeWrite = [&keyringAnswers]() -> QCoro::Task<void> { co_await qCoro(&keyringAnswers, &QTimer::timeout); };
        AuthProvider auth(std::make_shared<AuthRemoteDatasourceImpl>(backend.baseUrl()), std::make_shared<AuthLocalDataSource>(store), consent);
        QSignalSpy spawned(&VexarinBackendService::instance(), &VexarinBackendService::spawned);
        QSignalSpy rolledBack(&auth, &AuthProvider::signInRolledBack);

        // The app's own tree, so the wiring between the sign-in and the coached session is the app's.
        ProviderScope scope;
        installProviders(scope, rootProviders(&auth));
        GoalSettingProvider* goals = scope.get<GoalSettingProvider>();
        QVERIFY(goals);

        auto login = auth.loginManually(kPlayer, QStringLiteral("key-1"));
        if (waitForCoach) {
            QTRY_VERIFY_WITH_TIMEOUT(goals->isPlayerConfigured(), 30000);
            QCOMPARE(spawned.count(), 1);
            keyringAnswers.start(0);
        }
        QCoro::waitFor(std::move(login));
        QCOMPARE(auth.state(), AuthState::error);
        QVERIFY(auth.errorMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't save your sign-in securely")));
        QCOMPARE(rolledBack.count(), 1);
        QTRY_COMPARE(goals->steamId(), QString());
        QFile::remove(holdWatcher);

        // The coach that came up for the moment the player counted as signed in is stopped, also
        // one whose spawn was still ahead when the sign-in was taken back.
        QTRY_VERIFY_WITH_TIMEOUT(!goals->isStartupRunning(), 30000);
        QVERIFY(spawned.count() <= 1);
        const qint64 pid = spawned.isEmpty() ? 0 : spawned.last().at(0).toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid) && VexarinBackendService::instance().processId() == 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!goals->isBackendReady(), 10000);
        QVERIFY(!goals->isPlayerConfigured());
        QVERIFY(!goals->isWatcherPolling());
        QVERIFY(spawned.count() <= 1);
    }

    // The coached session starts only for a player the account backend has accepted. Offline the
    // sign-up check can't say so: no coach is installed, started or reported for them. Accepted,
    // the start follows at once (here it fails, with no coach in place: the report shows).
    void theCoachWaitsForTheSignupCheck_data() {
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("online");
        QTest::newRow("browser sign-in, offline") << true << false;
        QTest::newRow("manual sign-in, offline") << false << false;
        QTest::newRow("manual sign-in, accepted") << false << true;
    }
    void theCoachWaitsForTheSignupCheck() {
        QFETCH(bool, browser);
        QFETCH(bool, online);
        ConsoleCapture console;
        // No coach in place: a start would look for one there, fail and report it.
        QTemporaryDir nowhere;
        VexarinBackendService& coach = VexarinBackendService::instance();
        coach.resetForTest();
        coach.coachBundleDir = [&nowhere] { return nowhere.filePath(QStringLiteral("bundle")); };
        const auto reset = qScopeGuard([&coach] { coach.resetForTest(); });
        FakeBackend backend;
        backend.reply("POST", "/signup", FakeBackend::json(409, "{}"));
        // Offline, the account host's name is asked of a name server of the test's own that knows
        // no name, as on a machine without a network, whatever this machine's resolver would say.
        FakeNameServer noSuchName(FakeNameServer::Mode::nameError);
        std::optional<FakeNameServer::Installed> resolver;
        if (!online) resolver.emplace(noSuchName);
        const QString account = online ? backend.baseUrl() : QStringLiteral("http://account-backend.vexarin.invalid");
        auto* consentApi = new ConsentApiService(account);
        auto* consent = new ConsentService(*consentApi);
        AuthProvider auth(std::make_shared<AuthRemoteDatasourceImpl>(account),
                          std::make_shared<AuthLocalDataSource>(std::make_shared<FakeSecureStore>()), consent);
        auth.setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return true; });
        QSignalSpy spawned(&coach, &VexarinBackendService::spawned);
        ProviderScope scope;
        installProviders(scope, rootProviders(&auth));
        GoalSettingProvider* goals = scope.get<GoalSettingProvider>();
        QVERIFY(goals);

        if (browser) {
            QCoro::waitFor(auth.startSteamLogin());
            const QString state = QString::fromLatin1(QUrl::toPercentEncoding(auth.loginNonce().value_or(QString())));
            QCoro::waitFor(auth.handleAuthCallback(
                QUrl(QStringLiteral("vexarin://auth/callback?state=") + state + QStringLiteral("&steam_id=") + kPlayer + QStringLiteral("&token=key-1"))));
        } else {
            QCoro::waitFor(auth.loginManually(kPlayer, QStringLiteral("key-1")));
        }
        // The tree passes the last change on.
        QCoreApplication::processEvents();
        const QString started = QStringLiteral("[Vexarin] Auth completed, starting backend...");
        const QString reported = QStringLiteral("[Report] coach_startup_failed");
        if (online) {
            QCOMPARE(auth.state(), AuthState::authenticated);
            QCOMPARE(goals->steamId(), kPlayer);
            QVERIFY(console.contains(started));
            QTRY_VERIFY_WITH_TIMEOUT(!goals->isStartupRunning(), 30000);
            QVERIFY(console.contains(reported));
            return;
        }
        QCOMPARE(auth.state(), AuthState::error);
        QCOMPARE(auth.errorMessage(), AuthProvider::offlineMessage());
        QCOMPARE(goals->steamId(), QString());
        QVERIFY(!goals->isStartupRunning());
        QVERIFY2(!console.contains(started), qPrintable(console.lines().join(QLatin1Char('\n')).right(1500)));
        QVERIFY(!console.contains(reported));
        QCOMPARE(spawned.count(), 0);
        QCOMPARE(QDir(nowhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(noSuchName.questions().contains(QStringLiteral("account-backend.vexarin.invalid")));
        QCOMPARE(noSuchName.refusals(), QStringList());
    }
};
VEXARIN_TEST(SessionSignInRollbackTest)

#include "tst_session_signin_rollback.moc"
