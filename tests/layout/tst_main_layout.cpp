#include "layout_world.h"
#include "test_registry.h"

#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "presentation/screens/performance/performance_profile_empty_screen.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/scroll_offset_store.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/motion/pull_to_refresh.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QWheelEvent>

namespace {
// One wheel notch upwards over the area's view, as a mouse sends it.
void wheelUp(QAbstractScrollArea* area, int notches = 1) {
    for (int i = 0; i < notches; ++i) {
        const QPointF at(area->viewport()->width() / 2.0, 10);
        QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area->viewport(), &e);
    }
}

QString shownText(QWidget* root, const char* name) {
    auto* t = root->findChild<KitText*>(QString::fromLatin1(name));
    return t && t->isVisibleTo(root) ? t->text() : QString();
}

int allRequests(const FakeBackend& backend) { return int(backend.requests().size()); }
}  // namespace

class MainLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void pageKeysAndTabs_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tab");
        QTest::newRow("profile tab") << "/performance-profile" << "Performance Profile" << 0;
        QTest::newRow("profile tab with query") << "/performance-profile?x=1" << "Performance Profile" << 0;
        QTest::newRow("no-data page") << "/performance-profile-no-data" << "/performance-profile-no-data" << -1;
        QTest::newRow("no-data page with query") << "/performance-profile-no-data?a=b" << "Performance Profile" << 0;
        QTest::newRow("history") << "/game-analysis" << "Game Analysis" << 1;
        QTest::newRow("goals") << "/goals" << "Goal Setting" << 2;
        QTest::newRow("session") << "/session" << "session" << -1;
        QTest::newRow("match analysis") << "/postgame-game-analysis/123" << "pgaDetail" << -1;
        QTest::newRow("profile") << "/profile" << "profile" << -1;
        QTest::newRow("settings") << "/settings" << "/settings" << -1;
        QTest::newRow("call-outs") << "/settings/coach-callouts" << "/settings/coach-callouts" << -1;
    }
    void pageKeysAndTabs() {
        QFETCH(QString, location);
        QFETCH(QString, key);
        QFETCH(int, tab);
        QCOMPARE(MainLayoutRules::pageKeyOf(location), key);
        QCOMPARE(MainLayoutRules::tabIndexOf(location), tab);
    }

    // What the start-up view shows under the loader, from the updater, the first install and the
    // start's status line, in that order.
    // The coach-failed view offers Retry, which starts the coach (and its install) again: its
    // message points at Retry where the status says to restart Vexarin, and keeps the rest.
    void coachFailedMessage_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QString() << QStringLiteral("The coach did not report ready. Press Retry to start it again.");
        QTest::newRow("start") << GoalSettingProvider::coachStartupErrorText(QStringLiteral("exit code 3"))
                               << QStringLiteral("The coach failed to start (exit code 3). Press Retry to try again.");
        QTest::newRow("damaged") << QStringLiteral("The coach download was damaged and was discarded. Restart Vexarin to download it again.")
                                 << QStringLiteral("The coach download was damaged and was discarded. Press Retry to download it again.");
        QTest::newRow("offline") << QStringLiteral("The coach download didn't finish. Check your internet connection, then restart Vexarin.")
                                 << QStringLiteral("The coach download didn't finish. Check your internet connection, then press Retry.");
        QTest::newRow("other") << QStringLiteral("Coach port in use") << QStringLiteral("Coach port in use");
    }
    void coachFailedMessage() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        QCOMPARE(MainLayoutRules::coachFailedMessage(status), shown);
    }

    void startupProgress_data() {
        QTest::addColumn<int>("updater");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("updaterProgress");
        QTest::addColumn<double>("download");
        QTest::addColumn<QString>("downloadStatus");
        QTest::addColumn<QString>("backendStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("percent");  // "" when the bar is indeterminate; "-" for a status line
        using S = CoachUpdaterState;
        QTest::newRow("update download") << int(S::downloading) << qint64(5242880) << qint64(10485760) << 0.5 << 0.0 << "" << ""
                                         << "Downloading Coach update (5.0 / 10.0 MB)" << "50%";
        QTest::newRow("update download, no total") << int(S::downloading) << qint64(5242880) << qint64(0) << 0.0 << 0.0 << "" << ""
                                                   << "Downloading Coach update…" << "";
        QTest::newRow("swap wins over install progress") << int(S::swappingBinaries) << qint64(0) << qint64(0) << 0.0 << 0.4 << "x" << ""
                                                         << "Swapping binary…" << "";
        QTest::newRow("first install, cleaned") << int(S::idle) << qint64(0) << qint64(0) << 0.0 << 0.3 << "[Coach] downloading files..." << "y"
                                                << "Downloading files…" << "30%";
        QTest::newRow("install progress past the end") << int(S::idle) << qint64(0) << qint64(0) << 0.0 << 1.2 << "Installing" << ""
                                                       << "Installing" << "";
        QTest::newRow("status line") << int(S::upToDate) << qint64(0) << qint64(0) << 0.0 << 0.0 << "" << "Starting backend..."
                                     << "Starting backend..." << "-";
        QTest::newRow("nothing") << int(S::idle) << qint64(0) << qint64(0) << 0.0 << 0.0 << "" << "" << "" << "-";
    }
    void startupProgress() {
        QFETCH(int, updater);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, updaterProgress);
        QFETCH(double, download);
        QFETCH(QString, downloadStatus);
        QFETCH(QString, backendStatus);
        QFETCH(QString, text);
        QFETCH(QString, percent);
        MainLayoutSources src;
        src.updaterState = [updater] { return CoachUpdaterState(updater); };
        src.updaterBytesReceived = [received] { return received; };
        src.updaterBytesTotal = [total] { return total; };
        src.updaterProgress = [updaterProgress] { return updaterProgress; };
        src.downloadProgress = [download] { return download; };
        src.downloadStatus = [downloadStatus] { return downloadStatus; };
        src.backendStatus = [backendStatus] { return backendStatus; };
        src.isBackendReady = [] { return true; };
        MainLayoutConfig cfg;
        cfg.sources = src;
        MainLayoutScreen layout(new QWidget, cfg);
        layout.resize(1440, 900);
        layout.setLocation(QStringLiteral("/performance-profile"));
        QCOMPARE(layout.view(), MainLayoutView::startup);
        QVERIFY(layout.startupView()->objectName() == QLatin1String("main-layout-loading-screen"));
        auto* block = layout.startupView()->findChild<DownloadProgressWidget*>();
        auto* line = layout.startupView()->findChild<StartupStatusLine*>();
        if (percent == QLatin1String("-")) {
            QVERIFY(!block);
            QCOMPARE(line ? line->shownText() : QString(), StartupStatusLine::clean(text));
            return;
        }
        QVERIFY(block);
        QCOMPARE(block->statusText()->text(), text);
        QCOMPARE(block->bar()->isDeterminate(), !percent.isEmpty());
        QCOMPARE(block->percentText()->isVisibleTo(block) ? block->percentText()->text() : QString(), percent);
        QCOMPARE(shownText(block, "download-progress-title"), QStringLiteral("Setting up Vexarin..."));
    }

    // The view for what is known: the start-up view until the coach is ready and a verdict is held,
    // then the error view for a failed check whatever the status.
    void viewChoice_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("view");
        QTest::newRow("coach ready, no verdict yet") << true << 200 << int(MainLayoutView::startup);
        QTest::newRow("check failed") << false << 500 << int(MainLayoutView::error);
        QTest::newRow("verdict held") << false << 200 << int(MainLayoutView::frame);
    }
    void viewChoice() {
        QFETCH(bool, held);
        QFETCH(int, httpStatus);
        QFETCH(int, view);
        LayoutWorld w;
        if (held) w.holdCheck();
        else w.env.backend.reply("GET", kCheckPath, FakeBackend::json(httpStatus, R"({"status":14})"));
        w.signIn();
        QVERIFY(w.coachReady());
        if (!held) QVERIFY(settle([&] { return !w.profile.isCheckInFlight() && (w.profile.hasChecked() || w.profile.failure()); }));
        w.router->go(QStringLiteral("/game-analysis"));
        QVERIFY(w.layout);
        QTRY_COMPARE(int(w.layout->view()), view);
        if (view == int(MainLayoutView::error)) {
            auto* retry = w.layout->findChild<QWidget*>(QStringLiteral("main-layout-error"));
            QVERIFY(retry && retry->isVisibleTo(w.layout));
            // Retry runs the check again.
            const int before = w.env.requestsTo(kCheckPath);
            w.answerCheck(14);
            auto* button = qobject_cast<QAbstractButton*>(w.layout->findChild<AppErrorWidget*>()->retryButton());
            if (button) button->click();
            else QTest::mouseClick(w.layout->findChild<AppErrorWidget*>()->retryButton(), Qt::LeftButton);
            QVERIFY(settle([&] { return w.env.requestsTo(kCheckPath) > before && !w.profile.isCheckInFlight(); }));
            QTRY_COMPARE(w.layout->view(), MainLayoutView::frame);
        }
        w.env.backend.releaseHeld();
    }

    // A coach whose start ends without it: the failure view with its ways out; settings and the
    // profile stay reachable; Retry with a coach that now starts gets to the frame.
    void coachThatNeverStarts() {
        LayoutWorld w(false);
        {
            // The coach exits by itself on the real clock; the rounds the start then waits out before
            // it gives up run on the manual clock.
            QVERIFY(w.signInUntilTheCoachExits());
            ManualClock clock;
            QVERIFY(settle([&] {
                clock.advance(500);
                return w.layout && w.layout->view() == MainLayoutView::coachFailed;
            }));
        }
        QWidget* failed = w.layout->findChild<QWidget*>(QStringLiteral("main-layout-coach-failed"));
        QVERIFY(failed && failed->isVisibleTo(w.layout));
        QCOMPARE(shownText(failed, "coach-failed-title"), QStringLiteral("The coach didn't start"));
        // The start's own line, or, while the coach's health restarts the coach, that it does.
        const CoachLifecycleNotifier& life = CoachHealthService::instance().lifecycle();
        QCOMPARE(shownText(failed, "coach-failed-message"), life.value() == CoachLifecycle::reconnecting
                                                                ? CoachHealthIndicator::restartingLabel(life.cause())
                                                                : MainLayoutRules::coachFailedMessage(w.goals.statusMessage()));
        // The view offers Retry; its message does not send the player to restart Vexarin instead.
        QVERIFY2(!shownText(failed, "coach-failed-message").contains(QStringLiteral("estart Vexarin")), qPrintable(shownText(failed, "coach-failed-message")));
        QVERIFY(w.goals.startupEndedNotReady());
        for (const char* name : {"coach-failed-retry", "coach-failed-settings", "coach-failed-log-out"})
            QVERIFY2(failed->findChild<CustomButton*>(QString::fromLatin1(name)), name);

        // Settings and the profile show in the frame, without the tabs; other pages do not.
        failed->findChild<CustomButton*>(QStringLiteral("coach-failed-settings"))->click();
        QCOMPARE(w.location(), QStringLiteral("/settings"));
        QCOMPARE(w.layout->view(), MainLayoutView::frame);
        QVERIFY(!w.layout->tabStripShown());
        w.router->go(QStringLiteral("/profile"));
        QCOMPARE(w.layout->view(), MainLayoutView::frame);
        w.router->go(QStringLiteral("/goals"));
        QCOMPARE(w.layout->view(), MainLayoutView::coachFailed);
        failed->findChild<CustomButton*>(QStringLiteral("coach-failed-log-out"))->click();
        QCOMPARE(w.signOuts, 1);

        // Retry with a coach that becomes ready: the progress view, then the frame.
        qunsetenv("FAKE_COACH_NEVER_READY");
        qunsetenv("FAKE_COACH_EXIT_AFTER_MS");
        failed->findChild<CustomButton*>(QStringLiteral("coach-failed-retry"))->click();
        QCOMPARE(w.layout->view(), MainLayoutView::startup);
        QTRY_VERIFY_WITH_TIMEOUT(w.layout->view() == MainLayoutView::frame, 30000);
        QVERIFY(w.goals.isBackendReady());
        QVERIFY(w.layout->tabStripShown());
    }

    // A coach that exits before it is ready at every start: the app restarts it with back-off
    // until its restart caps stop it. While it retries the failure line says it is restarting;
    // after the last retry it says that the restarts stopped and what Retry does, and Retry then
    // restarts it.
    void theFailureLineAfterTheLastRestart() {
        LayoutWorld w(false);
        CoachLifecycleNotifier& life = CoachHealthService::instance().lifecycle();
        QVERIFY(w.signInUntilTheCoachExits());
        const auto line = [&] {
            QWidget* failed = w.layout ? w.layout->findChild<QWidget*>(QStringLiteral("main-layout-coach-failed")) : nullptr;
            return failed && w.layout->view() == MainLayoutView::coachFailed ? shownText(failed, "coach-failed-message") : QString();
        };
        ManualClock clock;
        QStringList whileRetrying;
        // The clock moves only while no coach runs (each exit is the child's own, on the real clock).
        QVERIFY(settle([&] {
            if (VexarinBackendService::instance().processId() == 0) clock.advance(500);
            if (life.value() == CoachLifecycle::reconnecting && !line().isEmpty()) whileRetrying << line();
            return life.value() == CoachLifecycle::degraded;
        }, 180000));
        // Not the start's own error nor the coach's output of each try: that it is restarting.
        whileRetrying.removeDuplicates();
        QVERIFY(!whileRetrying.isEmpty());
        for (const QString& shown : std::as_const(whileRetrying))
            QVERIFY2(shown.startsWith(QStringLiteral("Coach ")) && shown.endsWith(QStringLiteral("restarting…")), qPrintable(whileRetrying.join(QLatin1Char('\n'))));
        // The last start's own wait for readiness runs out after the restarts stopped.
        for (int i = 0; i < 40; ++i) {
            clock.advance(500);
            w.frames(2);
        }
        QCOMPARE(w.layout->view(), MainLayoutView::coachFailed);
        // A coach never ready in this run cannot be brought back by the health chip's retry; the
        // view's own Retry starts it anew. (One that was ready earlier in the run is offered both.)
        QCOMPARE(line(), CoachHealthService::instance().recoveryRetryOffered()
                             ? QStringLiteral("The coach kept stopping, so automatic restart is paused. Click Retry, or restart Vexarin.")
                             : QStringLiteral("The coach could not be started. Press Retry to try again."));

        // Retry restarts it: the line says so again.
        QWidget* failed = w.layout->findChild<QWidget*>(QStringLiteral("main-layout-coach-failed"));
        failed->findChild<CustomButton*>(QStringLiteral("coach-failed-retry"))->click();
        QVERIFY(settle([&] {
            clock.advance(100);
            return life.value() == CoachLifecycle::reconnecting && line().contains(QStringLiteral("estarting"));
        }));
        // A coach that now starts comes up on the restarts that follow.
        qunsetenv("FAKE_COACH_NEVER_READY");
        qunsetenv("FAKE_COACH_EXIT_AFTER_MS");
        // (The clock moves slowly enough here that the coach's ready answers beat its 3 s limit.)
        QVERIFY(settle([&] {
            clock.advance(50);
            return w.layout->view() == MainLayoutView::frame;
        }, 60000));
    }

    void degradedCoachShowsTheFailureView() {
        LayoutWorld w;
        w.holdCheck();
        w.signIn();
        QVERIFY(w.coachReady());
        w.router->go(QStringLiteral("/game-analysis"));
        QCOMPARE(w.layout->view(), MainLayoutView::startup);
        CoachHealthService::instance().lifecycle().setLifecycle(CoachLifecycle::degraded);
        QCOMPARE(w.layout->view(), MainLayoutView::coachFailed);
        w.router->go(QStringLiteral("/settings/coach-callouts"));
        QCOMPARE(w.layout->view(), MainLayoutView::frame);
        w.env.backend.releaseHeld();
    }

    // Where each verdict leads from each page, and whether the tabs and the first-run tour show.
    void redirects_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("tour");
        QTest::newRow("0 on the history") << 0 << "/game-analysis" << "/performance-profile-no-data" << false << -1 << false;
        QTest::newRow("0 on settings") << 0 << "/settings" << "/settings" << false << -1 << false;
        QTest::newRow("0 on call-outs") << 0 << "/settings/coach-callouts" << "/settings/coach-callouts" << false << -1 << false;
        QTest::newRow("0 on the profile") << 0 << "/profile" << "/profile" << false << -1 << false;
        QTest::newRow("14 on the no-data page") << 14 << "/performance-profile-no-data" << "/performance-profile" << true << 0 << true;
        QTest::newRow("15 on the first tab") << 15 << "/performance-profile" << "/performance-profile" << true << 0 << false;
        QTest::newRow("7 anywhere") << 7 << "/game-analysis" << "/game-analysis" << false << 1 << false;
        QTest::newRow("settings selects no tab") << 14 << "/settings" << "/settings" << true << -1 << true;
    }
    void redirects() {
        QFETCH(int, status);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, strip);
        QFETCH(int, selected);
        QFETCH(bool, tour);
        LayoutWorld w;
        QVERIFY(w.ready(status, QStringLiteral("/settings")));
        w.frames();
        w.router->go(from);
        if (from != to) QCOMPARE(w.layout->view(), MainLayoutView::redirecting);
        QTRY_COMPARE(w.location(), to);
        w.frames();
        QCOMPARE(w.location(), to);
        QCOMPARE(w.layout->view(), MainLayoutView::frame);
        QCOMPARE(w.layout->tabStripShown(), strip);
        if (strip) QCOMPARE(w.layout->tabStrip()->bar()->selectedIndex(), selected);
        QCOMPARE(w.tour.isActive(), tour);
        if (to == MainLayoutRules::kNoDataPath) {
            auto* empty = qobject_cast<PerformanceProfileEmptyScreen*>(w.router->currentPage());
            QVERIFY(empty);
            QVERIFY(empty->isNoData());
        }
    }

    // The first-run tour starts once, however many builds come before the frame.
    void tourStartsOnce() {
        LayoutWorld w;
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        QSignalSpy changes(&w.tour, &TourProvider::changed);
        w.router->go(QStringLiteral("/game-analysis"));
        w.router->go(QStringLiteral("/goals"));
        QVERIFY(!w.layout->tourChecked());
        w.frames();
        QVERIFY(w.layout->tourChecked());
        QVERIFY(w.tour.isActive());
        const int afterStart = changes.count();
        w.tour.skip();
        w.router->go(QStringLiteral("/performance-profile"));
        w.frames();
        QVERIFY(!w.tour.isActive());
        QVERIFY(afterStart >= 1);
    }

    // Notifications that change nothing the layout shows rebuild nothing.
    void quietNotificationsRebuildNothing() {
        LayoutWorld w;
        QVERIFY(w.ready(14, QStringLiteral("/game-analysis")));
        w.frames();
        const int builds = w.layout->bodyBuildCount();
        QSignalSpy goalChanges(&w.goals, &GoalSettingProvider::changed);
        w.goals.fetchAreasToFocus({QStringLiteral("carry")});
        QVERIFY(settle([&] { return goalChanges.count() >= 2 && !w.goals.isLoadingAreasToFocus(); }));
        QVERIFY(w.recheck(14));
        QCOMPARE(w.layout->bodyBuildCount(), builds);
        // A change that matters does rebuild.
        QVERIFY(w.recheck(7));
        QVERIFY(w.layout->bodyBuildCount() > builds);
    }

    // Pull-to-refresh: the first tab reloads the statistics and hands the held rank on, the history
    // reloads its matches, the profile does nothing and goal setting has none.
    void pullToRefresh() {
        QCoro::waitFor(RankIconHelper::initialize());
        LayoutWorld w;
        const std::string stats = playerPath("");
        w.env.backend.reply("GET", stats, FakeBackend::json(200, fixtureText(QStringLiteral("player_stats/player_stats.json"))));
        w.env.backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        QCoro::waitFor(w.performance.loadPlayerStats(kSteam));
        QVERIFY(w.performance.stats());

        w.goals.updatePlayerRank(QStringLiteral("none yet"));
        const int statsBefore = w.env.requestsTo(stats);
        MainLayoutPageArea* first = w.layout->pageArea(QStringLiteral("Performance Profile"));
        QVERIFY(first && first->pullToRefresh());
        wheelUp(first, 4);
        QCOMPARE(first->pullToRefresh()->refreshCount(), 1);
        QCOMPARE(w.goals.playerRank(), *RankIconHelper::rankNameForKey(QString::number(w.performance.stats()->rankInfo())));
        QVERIFY(settle([&] { return w.env.requestsTo(stats) > statsBefore; }));

        w.router->go(QStringLiteral("/game-analysis"));
        MainLayoutPageArea* history = w.layout->pageArea(QStringLiteral("Game Analysis"));
        QVERIFY(history && history->pullToRefresh());
        const int before = allRequests(w.env.backend);
        wheelUp(history, 4);
        QCOMPARE(history->pullToRefresh()->refreshCount(), 1);
        QVERIFY(settle([&] { return allRequests(w.env.backend) > before; }));

        w.router->go(QStringLiteral("/profile"));
        MainLayoutPageArea* profile = w.layout->pageArea(QStringLiteral("profile"));
        QVERIFY(profile && profile->pullToRefresh());
        w.frames();
        const int quiet = allRequests(w.env.backend);
        wheelUp(profile, 4);
        QCOMPARE(profile->pullToRefresh()->refreshCount(), 1);
        w.frames(20);
        QCOMPARE(allRequests(w.env.backend), quiet);

        w.router->go(QStringLiteral("/goals"));
        QVERIFY(w.layout->pageArea(QStringLiteral("Goal Setting")));
        QVERIFY(!w.layout->pageArea(QStringLiteral("Goal Setting"))->pullToRefresh());
    }

    // Coming back from a match analysis brings the history back to where it was, waiting for the
    // list to grow; other ways back restore nothing.
    void scrollRestore_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<int>("growTo");   // the history's height once it has reloaded, 0: never grows
        QTest::addColumn<int>("expected"); // -1: no restore
        QTest::newRow("list grows") << QStringList{"/postgame-game-analysis/123"} << 2400 << 800;
        QTest::newRow("list never grows") << QStringList{"/postgame-game-analysis/123"} << 0 << -2;
        QTest::newRow("through the session") << QStringList{"/postgame-game-analysis/123", "/session"} << 2400 << -1;
    }
    void scrollRestore() {
        QFETCH(QStringList, path);
        QFETCH(int, growTo);
        QFETCH(int, expected);
        LayoutWorld w;
        QVERIFY(w.ready(14, QStringLiteral("/game-analysis")));
        ManualClock clock;
        QWidget* list = w.router->currentPage();
        MainLayoutPageArea* area = w.layout->pageArea(QStringLiteral("Game Analysis"));
        list->setMinimumHeight(3000);
        w.frames();
        area->verticalScrollBar()->setValue(800);
        QCOMPARE(w.layout->scrollOffsets()->offset(QStringLiteral("Game Analysis")), std::optional<int>(800));
        for (const QString& p : path) w.router->go(p);
        // The list reloads: it is short until its matches arrive.
        list->setMinimumHeight(300);
        w.frames();
        QCOMPARE(w.layout->scrollOffsets()->offset(QStringLiteral("Game Analysis")), std::optional<int>(800));
        w.router->go(QStringLiteral("/game-analysis"));
        w.frames();
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        if (expected == -1) {
            QVERIFY(!w.layout->scrollOffsets()->isRestoring(QStringLiteral("Game Analysis")));
            return;
        }
        QVERIFY(w.layout->scrollOffsets()->isRestoring(QStringLiteral("Game Analysis")));
        clock.advance(5 * ScrollOffsetStore::kRestoreIntervalMs);
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        if (growTo > 0) {
            list->setMinimumHeight(growTo);
            w.frames();
            clock.advance(ScrollOffsetStore::kRestoreIntervalMs);
            QCOMPARE(area->verticalScrollBar()->value(), expected);
            QVERIFY(!w.layout->scrollOffsets()->isRestoring(QStringLiteral("Game Analysis")));
            return;
        }
        // Never tall enough: the 40th attempt goes as far as the list allows.
        list->setMinimumHeight(area->viewport()->height() + 120);
        w.frames();
        const int max = area->verticalScrollBar()->maximum();
        QVERIFY(max > 0 && max < 800);
        clock.advance(ScrollOffsetStore::kRestoreAttempts * ScrollOffsetStore::kRestoreIntervalMs);
        QCOMPARE(area->verticalScrollBar()->value(), max);
        QVERIFY(!w.layout->scrollOffsets()->isRestoring(QStringLiteral("Game Analysis")));
    }

    // A tab built while the start-up view still shows is on screen once the frame is.
    void pagesBuiltBehindTheStartupViewShow() {
        LayoutWorld w;
        w.holdCheck();
        w.signIn();
        QVERIFY(w.coachReady());
        w.router->go(QStringLiteral("/game-analysis"));
        QCOMPARE(w.layout->view(), MainLayoutView::startup);
        QVERIFY(settle([&] { return w.env.backend.heldCount() >= 1; }));
        w.env.backend.releaseHeld();
        QVERIFY(w.verdict());
        QCOMPARE(w.layout->view(), MainLayoutView::frame);
        w.frames();
        QVERIFY(w.router->currentPage()->isVisibleTo(w.layout));
        QVERIFY(w.layout->pageArea(QStringLiteral("Game Analysis"))->isVisibleTo(w.layout));
    }

    // A page keeps both its edges when its content grows past the view and the bar shows: the bar
    // takes its width out of the right gutter.
    void pageEdgesHoldWhenTheBarShows() {
        QWidget window;
        window.resize(1280, 800);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* area = new MainLayoutPageArea(QStringLiteral("page"), false, {});
        col->addWidget(area);
        auto* page = new QWidget;
        area->setPage(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const int gutter = MainLayoutPageArea::gutterFor(area);
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(page->mapTo(&window, QPoint(0, 0)).x(), gutter);
        QCOMPARE(page->mapTo(&window, QPoint(page->width(), 0)).x(), window.width() - gutter);
        page->setMinimumHeight(3000);
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        QTRY_COMPARE(page->mapTo(&window, QPoint(page->width(), 0)).x(), window.width() - gutter);
        QCOMPARE(page->mapTo(&window, QPoint(0, 0)).x(), gutter);
        // The bar sits in the gutter, clear of the page.
        QVERIFY(area->verticalScrollBar()->mapTo(&window, QPoint(0, 0)).x() >= window.width() - gutter);
    }

    // Hover feedback follows what is under the pointer: a scroll closes the open hover card and
    // tooltip instead of leaving them over content that moved away.
    void scrollingDropsHoverFeedback() {
        QWidget window;
        window.resize(1280, 800);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* area = new MainLayoutPageArea(QStringLiteral("page"), false, {});
        col->addWidget(area);
        auto* page = new QWidget;
        auto* pl = new QVBoxLayout(page);
        auto* hover = new CustomHoverContainer(new QLabel(QStringLiteral("Net worth")), [] { return new QLabel(QStringLiteral("Gold at the end")); });
        pl->addSpacing(300);
        pl->addWidget(hover, 0, Qt::AlignLeft);
        pl->addSpacing(3000);
        area->setPage(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 400);
        hover->showTipNow();
        QVERIFY(hover->tip());
        area->verticalScrollBar()->setValue(120);
        QTRY_VERIFY(!hover->tip());

        QToolTip::showText(window.mapToGlobal(QPoint(40, 40)), QStringLiteral("Refresh"), &window);
        QTRY_VERIFY(QToolTip::isVisible());
        area->verticalScrollBar()->setValue(240);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // Each page keeps its own scroll area for the life of the layout.
    void pagesKeepTheirScrollAreas() {
        LayoutWorld w;
        QVERIFY(w.ready(14, QStringLiteral("/settings")));
        MainLayoutPageArea* settings = w.layout->pageArea(QStringLiteral("/settings"));
        QVERIFY(settings);
        w.router->go(QStringLiteral("/postgame-game-analysis/1"));
        MainLayoutPageArea* pga = w.layout->pageArea(QStringLiteral("pgaDetail"));
        w.router->go(QStringLiteral("/postgame-game-analysis/2"));
        QCOMPARE(w.layout->pageArea(QStringLiteral("pgaDetail")), pga);
        QCOMPARE(pga->page(), w.router->currentPage());
        w.router->go(QStringLiteral("/settings"));
        QCOMPARE(w.layout->pageArea(QStringLiteral("/settings")), settings);
        QCOMPARE(settings->page(), w.router->currentPage());
        // The page sits inside the gutter on both sides.
        const int gutter = MainLayoutPageArea::gutterFor(w.layout);
        QVERIFY(gutter > 0);
        QCOMPARE(settings->page()->geometry().left(), gutter);
    }
};

VEXARIN_TEST(MainLayoutTest)
#include "tst_main_layout.moc"
