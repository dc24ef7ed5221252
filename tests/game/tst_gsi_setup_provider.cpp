// The GSI setup walk-through on virtual time: its notifications and pauses, the error texts, the
// record of a finished setup, and the router re-checked on every notification.
#include "game_test_env.h"
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "app/root_guard_inputs.h"
#include "ui/navigation/router.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace gametest;

namespace {
// Seeds the in-memory token store, so the first test can look for these bytes in the written file
// and show that the stored token reached it.
const QString kProviderToken = QStringLiteral("ProviderToken_0123456789abcdef");

// StorageService is one shared instance, so a record written by one test is still there in the
// next. This overwrites the record instead of removing it, so a stored path may exist even when
// the setup counts as not configured.
void clearSetupRecord() {
    // A record that points nowhere: not configured.
    StorageService::instance().markGsiConfigured(QStringLiteral("/nonexistent/gsi.cfg"), QStringLiteral("/nonexistent"));
}
}  // namespace

// No test hands its ManualClock to the provider. The clock is declared first each time, so it is
// in place before the provider is built and outlives it. Pauses run on this virtual time, while
// the folder search runs on a real thread and has to be awaited with QTRY checks.
class GsiSetupProviderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { openStorageOnce(); }
    // Qt Test calls this before each test function and each data row, so the "not configured"
    // checks do not hinge on what an earlier test recorded.
    void init() { clearSetupRecord(); }

    // The 1100 ms are three pauses: 500 before the search, 300 before the write and 300 before
    // success. Each is probed 1 ms short and then at its end, so a shorter or longer pause fails.
    void automaticSetupNotifiesFourTimesOverAtLeast1100Ms() {
        ManualClock clock;
        FakeHome home;
        const QString game = home.addGame(home.at(QStringLiteral(".steam/steam")));
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        QList<GsiSetupState> seen;
        // Stores the state as read at the moment of each notification, so the list shows the order
        // and would also reveal a repeated or skipped step.
        connect(&provider, &GsiSetupProvider::changed, this, [&] { seen << provider.state(); });
        provider.startSetup();
        clock.advance(499);
        QCOMPARE(seen, QList<GsiSetupState>{GsiSetupState::searching});
        clock.advance(1);
        // The search runs on a worker; its answer comes back through this thread's loop.
        QTRY_COMPARE(seen, (QList<GsiSetupState>{GsiSetupState::searching, GsiSetupState::creatingConfig}));
        // Virtual time stood still while the worker was awaited, so this pause starts at 500
        // however long the search really took.
        clock.advance(299);
        // The file must not appear before the pause is over: at 799 ms it is still absent.
        QVERIFY(!QFileInfo::exists(GsiService::configFileIn(game)));
        clock.advance(1);
        // From here on plain QCOMPARE is enough, because the remaining steps complete inside
        // advance() on this thread.
        QCOMPARE(seen.last(), GsiSetupState::verifying);
        clock.advance(299);
        QVERIFY(!provider.isSuccess());
        clock.advance(1);
        QCOMPARE(seen, (QList<GsiSetupState>{GsiSetupState::searching, GsiSetupState::creatingConfig, GsiSetupState::verifying,
                                             GsiSetupState::success}));
        QCOMPARE(provider.dotaPath(), std::optional<QString>(game));
        QCOMPARE(provider.configPath(), std::optional<QString>(GsiService::configFileIn(game)));
        QVERIFY(readFile(*provider.configPath()).contains(kProviderToken.toUtf8()));
        QCOMPARE(provider.errorMessage(), std::nullopt);
    }

    // The search (folders, libraryfolders.vdf) runs on a worker: while it is held, this thread
    // turns its loop and the walk-through stays at "searching"; once it answers, the walk-through
    // goes on as ever.
    void theSearchHoldsNotTheUiThread() {
        ManualClock clock;
        FakeHome home;
        const QString game = home.addGame(home.at(QStringLiteral(".steam/steam")));
        // The test keeps its own share of the service, because it works the semaphores while the
        // provider's search is using them.
        auto gsi = std::make_shared<HeldGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken));
        GsiSetupProvider provider(StorageService::instance(), gsi);
        provider.startSetup();
        clock.advance(500);
        // Waits up to ten real seconds for the search to begin, since advancing the virtual clock
        // does not drive the worker thread.
        QVERIFY(gsi->begun.tryAcquire(1, 10000));
        bool turned = false;
        // A zero timer fires only when this thread's event loop turns, so the flag stays false if
        // the thread is stuck waiting for the search.
        QTimer::singleShot(0, this, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(provider.state(), GsiSetupState::searching);
        QVERIFY(gsi->ranOn.load() != QThread::currentThread());
        gsi->released.release();
        QTRY_COMPARE(provider.state(), GsiSetupState::creatingConfig);
        // Covers both remaining pauses, 300 + 300, in one step; the second pause starts and ends
        // within the same advance.
        clock.advance(600);
        QVERIFY(provider.isSuccess());
        QCOMPARE(provider.dotaPath(), std::optional<QString>(game));
    }

    // A provider that goes while its search runs leaves the worker a service to finish with.
    void aProviderGoneDuringTheSearchIsNoFault() {
        ManualClock clock;
        FakeHome home;
        home.addGame(home.at(QStringLiteral(".steam/steam")));
        auto gsi = std::make_shared<HeldGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken));
        // Watches the service without owning it. The shared pointer itself is moved into the
        // provider, so the test's count starts with no share of its own.
        std::weak_ptr<HeldGsiService> held = gsi;
        auto provider = std::make_unique<GsiSetupProvider>(StorageService::instance(), std::move(gsi));
        provider->startSetup();
        clock.advance(500);
        // Takes a share before the provider goes, which keeps the semaphores valid for the calls
        // below.
        const std::shared_ptr<HeldGsiService> running = held.lock();
        QVERIFY(running);
        QVERIFY(running->begun.tryAcquire(1, 10000));
        // Destroys the provider while the worker is still held inside the search, which is the
        // case under test.
        provider.reset();
        running->released.release();
        // A count of 1 means only `running` is left, so the worker has finished and dropped its
        // share. It does so in its own time, hence the polling.
        QTRY_VERIFY(held.use_count() == 1);
    }

    // The empty home gives the search nothing to find. The two notifications are "searching" and
    // "error"; "creatingConfig" is never entered.
    void nothingFoundEndsInErrorAfterTwoNotifications() {
        ManualClock clock;
        FakeHome home;
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        QSignalSpy changed(&provider, &GsiSetupProvider::changed);
        provider.startSetup();
        clock.advance(500);
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(provider.state(), GsiSetupState::error);
        QCOMPARE(provider.errorMessage(), std::optional<QString>(QStringLiteral("Dota 2 installation not found.")));
    }

    void writeFailureCarriesTheServiceText() {
        ManualClock clock;
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        // Naming a folder skips the search and its 500 ms, so only the 300 ms pause before the
        // write has to pass.
        provider.createConfigAt(QStringLiteral("/var/lib/vexarin-no-such-dota"));
        clock.advance(300);
        QCOMPARE(provider.state(), GsiSetupState::error);
        QCOMPARE(provider.errorMessage(), std::optional<QString>(QStringLiteral("GSI config write refused under the test harness.")));
    }

    // The states travel as int, so the enum needs no metatype registration to serve as a data
    // column.
    void completeSetupOutsideSuccessWritesNothing_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("initial") << int(GsiSetupState::initial);
        QTest::newRow("permissionRequired") << int(GsiSetupState::permissionRequired);
        QTest::newRow("creatingConfig") << int(GsiSetupState::creatingConfig);
        QTest::newRow("error") << int(GsiSetupState::error);
    }
    void completeSetupOutsideSuccessWritesNothing() {
        QFETCH(int, state);
        ManualClock clock;
        FakeHome home;
        // The folder lies directly in the home, where the search does not find it. The "error" row
        // can therefore still fail its search, while "creatingConfig" has a folder to name.
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        if (state == int(GsiSetupState::permissionRequired)) provider.requestPermission();
        // The clock is not advanced afterwards, so the provider stays in this state for the
        // checks.
        if (state == int(GsiSetupState::creatingConfig)) provider.createConfigAt(game);
        if (state == int(GsiSetupState::error)) {
            provider.startSetup();
            clock.advance(500);
            QTRY_COMPARE(provider.state(), GsiSetupState::error);
        }
        // Confirms the row really reached its state; otherwise the refusal below could be tested
        // from the wrong one.
        QCOMPARE(int(provider.state()), state);
        const auto pathBefore = StorageService::instance().getGsiConfigPath();
        // completeSetup() is a coroutine: waitFor() turns the event loop until it ends and hands
        // back its result, here false for a refusal.
        QVERIFY(!QCoro::waitFor(provider.completeSetup()));
        QCOMPARE(int(provider.state()), state);
        QCOMPARE(StorageService::instance().getGsiConfigPath(), pathBefore);
        QVERIFY(!StorageService::instance().isGsiConfigured());
    }

    void recordingStoresTheSetupAndResetsEveryField() {
        ManualClock clock;
        FakeHome home;
        const QString game = FakeHome::gameFolder(home.at(QStringLiteral("dota 2 beta")));
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        provider.createConfigAt(game);
        clock.advance(600);
        QVERIFY(provider.isSuccess());
        QVERIFY(QCoro::waitFor(provider.completeSetup()));
        // A recorded setup returns the provider to its starting point, so the paths are checked in
        // storage below and no longer on the provider.
        QCOMPARE(provider.state(), GsiSetupState::initial);
        QCOMPARE(provider.errorMessage(), std::nullopt);
        QCOMPARE(provider.dotaPath(), std::nullopt);
        QCOMPARE(provider.configPath(), std::nullopt);
        StorageService& storage = StorageService::instance();
        QVERIFY(storage.isGsiConfigured());
        QCOMPARE(storage.getDotaInstallPath(), std::optional<QString>(game));
        QCOMPARE(storage.getGsiConfigPath(), std::optional<QString>(GsiService::configFileIn(game)));
        QVERIFY(storage.getGsiSetupDate());
    }

    void everyNotificationRefreshesTheRouter() {
        ManualClock clock;
        FakeHome home;
        GsiSetupProvider provider(StorageService::instance(), std::make_shared<ConfinedGsiService>(std::make_shared<MemoryTokenStore>(kProviderToken)));
        int evaluations = 0;
        std::vector<RouteDef> routes;
        for (const char* path : {"/gsi-setup", "/performance-profile"})
            routes.push_back(RouteDef{QString::fromLatin1(path), RouteLevel::top, -1, [](const RouteMatch&) { return new QWidget; }});
        // The router calls this guard on each evaluation. It counts the call and returns no path,
        // so no redirect disturbs the count.
        Router router(std::move(routes), [&](const QString&) -> std::optional<QString> {
            ++evaluations;
            return std::nullopt;
        });
        router.go(QStringLiteral("/gsi-setup"));
        // The other two sources are null, leaving the provider as the only one whose changes can
        // refresh the router.
        refreshRouterOnChanges(router, nullptr, nullptr, &provider);
        // The go() above may already have run the guard, so only evaluations after this point are
        // counted.
        const int before = evaluations;
        QSignalSpy changed(&provider, &GsiSetupProvider::changed);
        provider.requestPermission();
        provider.startSetup();
        clock.advance(500);
        QTRY_COMPARE(provider.state(), GsiSetupState::error);
        // Gives the fourth notification, after permissionRequired, searching and error. Equal
        // totals of 4 show one evaluation for each.
        provider.reset();
        QCOMPARE(changed.count(), 4);
        QCOMPARE(evaluations - before, 4);
    }
};
VEXARIN_TEST(GsiSetupProviderTest)
#include "tst_gsi_setup_provider.moc"
