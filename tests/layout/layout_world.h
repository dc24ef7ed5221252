#pragma once
// One signed-in world for the layout tests: a fresh store, the fake backend standing in for the
// maker's hosts, the fake coach as the coach, the real providers, and the app's routes in a router
// whose shell is the main layout, shown in a window. The providers sit in the app's provider tree
// (its own entries, with the world's instances in place of those it builds on the fakes), which is
// where the routed screens read theirs from, as in the app.
#include "../coach/coach_fixture.h"
#include "../providers/provider_test_env.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/coach_updater_service.h"
#include "core/services/tour_copy.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/screens/main_layout/main_layout_shell.h"
#include "ui/navigation/navigation_history.h"
#include "ui/navigation/router.h"
#include "app/app_providers.h"
#include "app/router_config.h"
#include "core/di/provider_scope.h"
#include "presentation/providers/auth_provider.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

inline const std::string kCheckPath = "/public-check-dev";
inline const QString kApiKey = QStringLiteral("key-1");

struct LayoutWorld {
    CoachFixture coach;
    ProviderEnv env;
    std::shared_ptr<const LocalPublicCheckUnlockStore> unlocks = std::make_shared<const LocalPublicCheckUnlockStore>(env.storage);
    PerformanceProvider performance{env.storage, ConsentService::instance()};
    ProfileProvider profile{&performance, unlocks};
    GameAnalysisProvider gameAnalysis;
    GoalSettingProvider goals{nullptr, &env.storage};
    TourProvider tour{&env.storage};
    ProviderScope scope;
    std::unique_ptr<Router> router;
    QPointer<MainLayoutScreen> layout;
    QWidget window;
    int signOuts = 0;

    explicit LayoutWorld(bool coachReady = true) {
        MainLayoutScreen::resetTelemetryNoteForTest();
        TourCopy::load();
        if (!coachReady) {
            coach.behave("FAKE_COACH_NEVER_READY", "1");
            coach.behave("FAKE_COACH_EXIT_AFTER_MS", "200");
        }
        // The app's entries, less the sign-in one (the world signs its providers in itself), with
        // the world's instances over those it built on the fakes.
        for (const AppProviderEntry& entry : appProviders())
            if (entry.key != ProviderScope::key<AuthProvider>()) entry.install(scope);
        scope.provideExisting<PerformanceProvider>(&performance);
        scope.provideExisting<ProfileProvider>(&profile);
        scope.provideExisting<GameAnalysisProvider>(&gameAnalysis);
        scope.provideExisting<GoalSettingProvider>(&goals);
        scope.provideExisting<TourProvider>(&tour);
        // No match analyses: the outcomes the profile page fetches ahead would still be writing
        // into the world's store after the world is gone.
        scope.provideExisting<PGADetailProvider>(nullptr);
        RouterConfig::setProviderScope(&scope);
        router = std::make_unique<Router>(RouterConfig::routes(), nullptr);
        installMainLayoutShell(
            *router,
            [this] {
                MainLayoutConfig cfg;
                cfg.sources = MainLayoutSources::fromProviders(router.get(), &goals, &profile, &performance, &gameAnalysis,
                                                               &CoachUpdaterService::instance(), &CoachHealthService::instance());
                cfg.go = [this](const QString& l, const QVariantMap& e) { router->go(l, e); };
                cfg.tour = &tour;
                cfg.signOut = [this] { ++signOuts; };
                cfg.telemetrySelected = [] { return false; };
                return cfg;
            },
            [this](MainLayoutScreen* l) { layout = l; });
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(router->view());
        window.resize(1440, 900);
        window.show();
        NavigationHistory::instance().attach(router.get());
    }
    ~LayoutWorld() {
        // The routed pages start loads of the player's data that write into the world's store when
        // they end: let them end while the store is still there.
        env.backend.releaseHeld();
        settle([&] {
            return performance.state() != PlayerStatsState::loading && !performance.isUpdatingTrend() &&
                   gameAnalysis.state() != GameAnalysisState::loading && !gameAnalysis.isLoadingMore();
        }, 10000);
        NavigationHistory::instance().attach(nullptr);
        RouterConfig::setProviderScope(nullptr);
        CoachHealthService::instance().lifecycle().setLifecycle(CoachLifecycle::stopped);
    }

    void answerCheck(int status) { env.backend.reply("GET", kCheckPath, FakeBackend::json(200, "{\"status\":" + std::to_string(status) + "}")); }
    void holdCheck() {
        FakeBackend::Reply held = FakeBackend::json(200, R"({"status":14})");
        held.hold = true;
        env.backend.reply("GET", kCheckPath, held);
    }
    // Signs the player in to the coach and the public check.
    void signIn() {
        goals.updateAuth({kSteam, kApiKey});
        profile.updateAuth(true, {kSteam, kApiKey});
        performance.updateAuth({kSteam, kApiKey}, false);
        gameAnalysis.updateAuth({kSteam, kApiKey});
    }
    bool coachReady() { return settle([&] { return goals.isBackendReady(); }, 30000); }
    bool verdict() { return settle([&] { return profile.hasChecked() && !profile.isCheckInFlight(); }); }
    // Signed in, coach ready, verdict held, on `location`.
    bool ready(int status, const QString& location) {
        answerCheck(status);
        signIn();
        if (!coachReady() || !verdict()) return false;
        router->go(location);
        return layout != nullptr;
    }
    // For a world whose coach never starts: signed in with a verdict held, on the profile tab,
    // once the first coach has exited by itself (on the real clock).
    bool signInUntilTheCoachExits() {
        QSignalSpy exited(&VexarinBackendService::instance(), &VexarinBackendService::exited);
        answerCheck(14);
        signIn();
        if (!verdict()) return false;
        router->go(QStringLiteral("/performance-profile"));
        return settle([&] { return exited.count() >= 1; });
    }
    // A new verdict without leaving the current view.
    bool recheck(int status) {
        answerCheck(status);
        const int before = env.requestsTo(kCheckPath);
        profile.checkPublicProfile(true);
        return settle([&] { return env.requestsTo(kCheckPath) > before && !profile.isCheckInFlight(); });
    }
    // Lets the post-frame work run.
    void frames(int turns = 5) {
        for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
    }
    QString location() const { return router->currentLocation(); }
    // The app's bar over the world's providers, as the route table gives the layout one.
    void installAppBar() {
        AppBarConfig c;
        c.go = [this](const QString& to) { router->go(to); };
        c.profile = &profile;
        c.performance = &performance;
        c.tour = &tour;
        layout->setAppBar(new CustomAppBar(c));
    }
};
