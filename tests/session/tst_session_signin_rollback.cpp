// A sign-in whose checks pass but whose credentials the keyring refuses is taken back: the player
// counted as signed in for a moment, long enough for the coached session to start the coach. The
// coach must not outlive the sign-in, whether it was already up or still starting.
#include "test_registry.h"
#include "../coach/coach_fixture.h"

#include "fake_account_backend.h"
#include "fake_backend.h"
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

#include <QSignalSpy>
#include <QTest>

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

    // "coach up": the account check is held until the coach has taken the player, then passes and
    // the save fails. "coach starting": the check passes at once, so the save fails while the
    // coach is still on its way up (its spawn comes after the stop).
    void aRefusedSaveStopsTheCoach_data() {
        QTest::addColumn<bool>("waitForCoach");
        QTest::newRow("coach up") << true;
        QTest::newRow("coach starting") << false;
    }
    void aRefusedSaveStopsTheCoach() {
        QFETCH(bool, waitForCoach);
        CoachFixture fx;
        FakeBackend backend;
        FakeBackend::Reply registered = FakeBackend::json(409, "{}");
        registered.hold = waitForCoach;
        backend.reply("POST", "/signup", registered);
        // The consent steps ask the same fake host, which answers 404: "unavailable".
        auto* consentApi = new ConsentApiService(backend.baseUrl());
        auto* consent = new ConsentService(*consentApi);
        auto store = std::make_shared<FakeSecureStore>();
        store->failingWrites.insert(QStringLiteral("*"));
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
            backend.releaseHeld();
        }
        QCoro::waitFor(std::move(login));
        QCOMPARE(auth.state(), AuthState::error);
        QVERIFY(auth.errorMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't save your sign-in securely")));
        QCOMPARE(rolledBack.count(), 1);
        QTRY_COMPARE(goals->steamId(), QString());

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
};
VEXARIN_TEST(SessionSignInRollbackTest)

#include "tst_session_signin_rollback.moc"
