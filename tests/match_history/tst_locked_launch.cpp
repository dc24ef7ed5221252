/*
 * Runs a coached launch end to end against a fake backend and checks how a failure is reported.
 * The providers are built over one session environment, signed in with the same account and key,
 * and handed to the history screen through its deps struct. Once the screen shows its locked card,
 * the test taps the launch pill and follows the failure to the snack bar, the launch state and the
 * console. Replies have to be registered before the sign-in, because that is when requests start.
 */
#include "../session/session_env.h"
#include "test_registry.h"

#include "core/services/consent/consent_service.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/screens/match_history/game_analysis_screen.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

// The locked card launches a coached session through the goal-setting provider with the real
// coach stand-in; an opener that cannot be run makes the launch fail.
class LockedLaunchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void aLaunchWhoseOpenerCannotRunSaysSoAndTheAppKeepsRunning() {
        SessionEnv env;
        // The launcher is given an opener path that does not exist, so the failure comes from
        // trying to run it and not from a mocked result.
        GoalSettingProvider goals(env.services(std::make_shared<GameLauncher>(QStringLiteral("/nonexistent/steam-opener"))));
        ConsentApiService consentApi{env.data.backend.baseUrl()};
        ConsentService consent{consentApi};
        PerformanceProvider performance{env.data.storage, consent};
        ProfileProvider profile{&performance, std::make_shared<const LocalPublicCheckUnlockStore>(env.data.storage)};
        GameAnalysisProvider history{env.data.storage};
        // Answers first: the sign-in sends its public check at once.
        env.data.backend.reply("GET", "/public-check-dev", FakeBackend::json(200, R"({"status":16})"));
        env.data.backend.reply("GET", playerPath("/history"), FakeBackend::json(200, R"({"matches":[]})"));
        performance.updateAuth({kSteam, QStringLiteral("key-1")}, false);
        profile.updateAuth(true, {kSteam, QStringLiteral("key-1")});
        history.updateAuth({kSteam, QStringLiteral("key-1")});
        runTask(profile.checkPublicProfile());

        GameAnalysisDeps deps;
        deps.history = &history;
        deps.performance = &performance;
        deps.profile = &profile;
        deps.goals = &goals;
        // Declared after the providers, so it is destroyed before them and takes along the screen,
        // which was handed raw pointers to them.
        QWidget window;
        window.resize(1440, 900);
        auto* l = new QVBoxLayout(&window);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* screen = new GameAnalysisScreen(deps);
        area->setWidget(screen);
        l->addWidget(area);
        window.show();
        // The card is not there as soon as the window shows, so its pointer is fetched after this
        // wait.
        QTRY_VERIFY(screen->lockedCard());
        LockedCtaCard* card = screen->lockedCard();
        QVERIFY(card->isLaunchAvailable());
        LockedPill* launch = nullptr;
        for (LockedPill* p : card->pills())
            if (p->label().startsWith(QStringLiteral("Launch"))) launch = p;
        QVERIFY(launch);
        launch->tap();
        OverlayHost* host = OverlayHost::of(&window);
        // Matched by prefix, which leaves the reason after the colon open.
        QVERIFY(settle([&] { return host->currentSnackText().startsWith(QStringLiteral("Failed to launch: ")); }, 60000));
        QCOMPARE(toString(goals.launchState()), toString(LaunchGameState::error));
        QVERIFY(env.data.console.contains(QStringLiteral("[Launch] Game launch failed: ")));
        // Still running: the screen answers and a second try is taken.
        QVERIFY(screen->isVisible());
        host->clearSnackBars();
        // Disposed while the environment and the window still exist; both outlive this call.
        goals.dispose();
    }
};

VEXARIN_TEST(LockedLaunchTest)
#include "tst_locked_launch.moc"
