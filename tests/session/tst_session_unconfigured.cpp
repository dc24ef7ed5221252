// A build without the manifest key and without a coach in place says that it can't install the
// coach, not that the network failed: no manifest could ever be trusted here.
#include "session_env.h"
#include "test_registry.h"

#include "core/services/coach/coach_install.h"
#include "core/services/coach_updater_service.h"

#include <QTest>

class SessionUnconfiguredTest : public QObject {
    Q_OBJECT
private slots:
    void buildWithoutAKeySaysItCannotInstallTheCoach() {
        SessionEnv env;
        CoachInstallTree& tree = CoachInstallTree::instance();
        tree.resetForTest();
        CoachUpdaterService::instance().resetForTest();
        // The build's own keys, as a build without -DVEXARIN_MANIFEST_SIGNING_KEY has them.
        QVERIFY(CoachUpdaterService::instance().signingKey.isEmpty());
        QVERIFY(CoachUpdaterService::instance().publicKey.isEmpty());
        wireCoachInstall(VexarinBackendService::instance());
        GoalSettingProvider goals(env.services());
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        QVERIFY(settle([&] { return goals.statusMessage().startsWith(QLatin1String("This build of Vexarin can't install the coach")); }));
        QVERIFY(!goals.statusMessage().contains(QLatin1String("internet")));
        QVERIFY(!goals.isBackendReady());
        tree.resetForTest();
    }
};

VEXARIN_TEST(SessionUnconfiguredTest)
#include "tst_session_unconfigured.moc"
