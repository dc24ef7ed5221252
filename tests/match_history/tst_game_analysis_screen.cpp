/*
 * Drives the match history tab and the lesson viewer as real widgets and checks what they show,
 * request, log and navigate to. The tab's tests share one path: queue a reply for the history
 * path, open a TabWindow over the world's deps, turn the event loop until the provider or the
 * screen reaches a state, then read the screen's view, table and rows. Opening the window starts a
 * load by itself, so the first reply has to be queued before it. The lifecycle and the navigation
 * history are process-wide, so tests that depend on them put them into a known state first.
 */
#include "match_history_env.h"
#include "test_registry.h"
#include "laptop_sizes.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/rebuild_when_shown.h"
#include "presentation/screens/match_history/lesson_viewer_screen.h"
#include "presentation/widgets/app_bar/locked_cta_card.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/ui_scale.h"

#include <QScrollBar>
#include "presentation/widgets/common/vexarin_mark.h"
#include "ui/navigation/navigation_history.h"
#include "ui/navigation/router.h"
#include "app/router_config.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QTest>

namespace {
// One shared limit for the waits on a condition. A wait that runs out just returns false, so the
// call has to stand inside a QVERIFY to fail the test.
bool eventually(const std::function<bool()>& done) { return settle(done, 10000); }
}  // namespace

// Slots ending in _data fill a table for the slot of the same name, which Qt runs once per row.
// The tab's tests each build their own MatchHistoryWorld, so request counts and logged events
// start afresh.
class GameAnalysisScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt calls this before each test function and again for each data row. Lines are still
    // recorded with the echo off: tapsOnRowsWithoutAMatchId finds its line through consoleHas.
    void init() { setConsoleEcho(false); }

    void loadsAndShowsTheBody() {
        MatchHistoryWorld w;
        FakeBackend::Reply held = FakeBackend::json(200, historyBody(numberedRows(3)));
        // Holding the answer keeps the page in its loading state until releaseHeld, so the checks
        // in between don't race the reply.
        held.hold = true;
        w.env.backend.reply("GET", kHistoryPath, held);
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return w.history.state() == GameAnalysisState::loading; }));
        QCOMPARE(t.screen->view(), GameAnalysisScreen::View::loading);
        QVERIFY(t.screen->findChild<LoadingWidget*>());
        // A release lets go only of the requests already held: one still on its way would be held for good.
        QVERIFY2(eventually([&] { return w.env.backend.heldCount() == 1; }), qPrintable(w.said()));
        w.env.backend.releaseHeld();
        QVERIFY(eventually([&] { return t.screen->view() == GameAnalysisScreen::View::body; }));
        QVERIFY(t.screen->table());
        QCOMPARE(t.screen->rowMatches().size(), size_t(3));
        QCOMPARE(t.screen->table()->config().tableId, QStringLiteral("game_history_table"));
        QCOMPARE(t.screen->table()->config().revealId, QStringLiteral("game_analysis.rows"));
        // The opening events are looked up by name alone, so their order and any other events
        // logged by now don't matter.
        const QStringList names = w.eventNames();
        QVERIFY(names.contains(QStringLiteral("ganalysis_view")));
        QVERIFY(names.contains(QStringLiteral("tab_ganalysis_open")));
    }

    // Under another page of the window the tab takes no rebuild from a reload (the refresh after a
    // session); it catches up once as it is shown again, before its first frame.
    void aCoveredTabCatchesUpWhenShownAgain() {
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(3)));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return t.screen->view() == GameAnalysisScreen::View::body && t.screen->rowMatches().size() == 3; }));
        // Hiding the scroll area hides the screen inside it, which stands in for another page
        // covering the tab.
        t.area->hide();
        w.serveHistory(historyBody(numberedRows(5)));
        // The provider has its five matches as soon as this returns, while the screen must still
        // hold the three old rows and report itself behind.
        w.loadHistory();
        QCOMPARE(w.history.matches().size(), size_t(5));
        QCOMPARE(t.screen->rowMatches().size(), size_t(3));
        QVERIFY(t.screen->rebuildWhenShown()->behind());
        // No turn of the event loop lies between this call and the checks after it, so the
        // catch-up has to happen within show() itself. One posted for later would fail here.
        t.area->show();
        QCOMPARE(t.screen->rowMatches().size(), size_t(5));
        QCOMPARE(t.screen->view(), GameAnalysisScreen::View::body);
        QVERIFY(!t.screen->rebuildWhenShown()->behind());
    }

    // At the two common laptop sizes the match table's first row stands whole inside its list, at its top.
    void theTablesFirstRowIsShown_data() {
        // Has to supply a column named "size", which the test fetches as a QSize.
        addLaptopSizeRows();
    }
    void theTablesFirstRowIsShown() {
        QFETCH(QSize, size);
        MatchHistoryWorld w;
        w.serveStats(6.2);
        w.serveHistory(historyBody(numberedRows(12)));
        // As the app holds the tab: the window's scale shell first, the page in a scroll area.
        QWidget window;
        window.resize(size);
        AppScaleShell::install(&window);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* screen = new GameAnalysisScreen(w.deps());
        area->setWidget(screen);
        l->addWidget(area);
        window.show();
        QVERIFY(eventually([&] { return screen->view() == GameAnalysisScreen::View::body && screen->table(); }));
        // The table can exist before its posted layout events have run, so a few turns pass before
        // positions are read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        CommonTableWidget* table = screen->table();
        QVERIFY(table->list());
        QCOMPARE(table->list()->verticalScrollBar()->value(), 0);
        CommonTableRow* first = table->rowWidget(0);
        QVERIFY(first);
        // A row may sit in a wrapper inside the list. If its parent isn't the list's content
        // widget, that parent is measured instead, so the item's own margins count as part of it.
        QWidget* item = first->parentWidget() != table->list()->widget() ? first->parentWidget() : first;
        // Maps the item into the visible part of the list. The containment check then needs the
        // whole rectangle inside: an item starting at y = -1, or ending a pixel below the
        // viewport, fails.
        const QRect inView(item->mapTo(table->list()->viewport(), QPoint(0, 0)), item->size());
        QVERIFY2(table->list()->viewport()->rect().contains(inView),
                 qPrintable(QStringLiteral("first row at %1,%2 %3x%4 in a %5 px list").arg(inView.x()).arg(inView.y()).arg(inView.width()).arg(inView.height())
                                .arg(table->list()->viewport()->height())));
    }

    void aFailedFirstLoadShowsTheErrorAndTryAgainReloads() {
        MatchHistoryWorld w;
        w.env.backend.reply("GET", kHistoryPath, FakeBackend::json(500, "{}"));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return t.screen->view() == GameAnalysisScreen::View::error; }));
        auto* empty = t.screen->findChild<EmptyState*>();
        QVERIFY(empty);
        QCOMPARE(empty->findChild<KitText*>(QStringLiteral("empty-state-title"))->text(), QStringLiteral("Unable to Load Data"));
        QCOMPARE(empty->findChild<KitText*>(QStringLiteral("empty-state-message"))->text(), w.history.failure()->message());
        QVERIFY(t.screen->viewWidget()->minimumHeight() >= qRound(900 - GameAnalysisScreen::kPanelInset));
        // The good reply is queued before the click, because the click is what sends the next
        // request.
        w.serveHistory(historyBody(numberedRows(2)));
        empty->actionButton()->click();
        QVERIFY(eventually([&] { return t.screen->view() == GameAnalysisScreen::View::body; }));
        // One request is the failed first load and the other is the click. A higher count would
        // mean that the page also retried by itself.
        QCOMPARE(w.historyRequests(), 2);
    }

    // Ids that are not match ids are logged as stored, print the ignore line and open nothing.
    void tapsOnRowsWithoutAMatchId_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("letters") << "abc";
        // Made of digits but still not a match id, so a check for digits alone would not pass this
        // row.
        QTest::newRow("zero") << "0";
        QTest::newRow("empty") << "";
    }
    void tapsOnRowsWithoutAMatchId() {
        QFETCH(QString, id);
        MatchHistoryWorld w;
        w.serveHistory(historyBody(Json::array({historyRow(id.toStdString())})));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return t.screen->view() == GameAnalysisScreen::View::body && t.screen->table(); }));
        t.screen->table()->rowTapped(0);
        QVERIFY(eventually([&] { return w.eventNames().contains(QStringLiteral("tbl_ganalysis")); }));
        // The fallback "?" differs from the ids in the table, so a missing property can't be
        // mistaken for the empty id.
        QCOMPARE(w.lastProperties(QStringLiteral("tbl_ganalysis")).value("match_id", std::string("?")), id.toStdString());
        QVERIFY(w.env.consoleHas(QStringLiteral("[GameHistory] row tap ignored — invalid matchId \"") + id + QLatin1Char('"')));
        // Something that must not happen can't be waited for, so a short fixed wait gives a late
        // navigation time to show up before the list is checked.
        QTest::qWait(20);
        QVERIFY(w.went.isEmpty());
    }

    void aTapOnAMatchOpensItsAnalysisAndAFailedOneSaysWhy_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("went");
        QTest::addColumn<QString>("notice");
        QTest::newRow("analysed") << "completed" << "" << "/postgame-game-analysis/8123" << "";
        // Capitals in the status and spaces around the reason must make no difference: this row
        // expects the same notice as a plain failed status with replay_expired.
        QTest::newRow("failed in capitals") << "FAILED" << "  replay_expired " << ""
                                            << "Replay no longer available. Valve only keeps replays for about two weeks, so this match can't be analyzed.";
        QTest::newRow("failed without reason") << "failed" << "" << "" << "Analysis failed. Vexarin couldn't analyze this match.";
    }
    void aTapOnAMatchOpensItsAnalysisAndAFailedOneSaysWhy() {
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(QString, went);
        QFETCH(QString, notice);
        MatchHistoryWorld w;
        // Kept in a named string so that the pointer from c_str() stays valid while the row is
        // built. An empty reason is passed as a null pointer instead.
        const std::string r = reason.toStdString();
        w.serveHistory(historyBody(Json::array({historyRow("8123", status.toUtf8().constData(), reason.isEmpty() ? nullptr : r.c_str())})));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return t.screen->table() != nullptr; }));
        t.screen->table()->rowTapped(0);
        // Read straight after the tap, so navigation and notice both have to come within the tap
        // call. An empty expectation becomes an empty list, not a list holding one empty string.
        QCOMPARE(w.went, went.isEmpty() ? QStringList{} : QStringList{went});
        OverlayHost* host = OverlayHost::of(&t.window);
        QCOMPARE(host->currentSnackText(), notice);
        if (!notice.isEmpty()) QVERIFY(host->currentSnackIcon().contains(QStringLiteral("info")));
        host->clearSnackBars();
    }

    // Only statuses 15 and 16 lock the page; an answer without a status says nothing.
    void lockedOnlyFor15And16_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("locked");
        QTest::newRow("not public") << R"({"status":15})" << true;
        QTest::newRow("nothing played") << R"({"status":16})" << true;
        QTest::newRow("public") << R"({"status":1})" << false;
        QTest::newRow("no status") << R"({"result_type":"unknown"})" << false;
    }
    void lockedOnlyFor15And16() {
        QFETCH(QString, answer);
        QFETCH(bool, locked);
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(3)));
        w.check(answer.toStdString());
        TabWindow t(w.deps());
        QVERIFY2(eventually([&] { return w.history.state() == GameAnalysisState::loaded; }), qPrintable(w.said()));
        // The lock follows the load on a later turn of the event loop, later still on a busy machine.
        if (locked) QTRY_VERIFY2_WITH_TIMEOUT(t.screen->view() == GameAnalysisScreen::View::locked, qPrintable(w.said()), 30000);
        else QTest::qWait(30);
        // For the rows that expect no lock, the fixed wait above has given a late one time to
        // appear, so this comparison can catch it.
        QCOMPARE(t.screen->view() == GameAnalysisScreen::View::locked, locked);
        QCOMPARE(bool(t.screen->lockedCard()), locked);
        if (!locked) return;
        QVERIFY(t.screen->body()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(t.screen->lockedBlur());
        // The card has two variants. Status 15 must pick the not-public one, while {"status":16}
        // doesn't contain "15" and so expects the other.
        QCOMPARE(t.screen->lockedCard()->isNotPublicVariant(), answer.contains(QStringLiteral("15")));
        // The body is still built from the data under the blur.
        QVERIFY(t.screen->table());
        // The card can stand before its blur has been made, so the first blur is waited for. More
        // than one is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(t.screen->lockedBlur()->blurCount() >= 1, 30000);
    }

    // The refresh ticks every 60 s in the foreground only, and once on the way back.
    void silentRefreshEveryMinuteInTheForeground() {
        // Declared first, so the clock is in place before the screen starts its timer and is
        // destroyed after the window and the world.
        ManualClock clock;
        MatchHistoryWorld w;
        // The lifecycle is one instance for the process. Without this, a state left by an earlier
        // test could keep the refresh from ticking.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        w.serveHistory(historyBody(numberedRows(3)));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return w.history.state() == GameAnalysisState::loaded && t.screen->refreshTimer(); }));
        QCOMPARE(w.historyRequests(), 1);
        // Stops one millisecond short of the interval: at 60 s that is 59999 ms, and the count
        // must stay at 1. The single millisecond added below completes the interval and brings the
        // second request.
        clock.advance(GameAnalysisScreen::kRefreshMs - 1);
        QTest::qWait(30);
        QCOMPARE(w.historyRequests(), 1);
        clock.advance(1);
        QVERIFY(eventually([&] { return w.historyRequests() == 2; }));
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        // Three whole intervals pass while hidden, and they must not pile up: the return to the
        // foreground takes the count from 2 to 3, not to 5.
        clock.advance(3 * GameAnalysisScreen::kRefreshMs);
        QTest::qWait(30);
        QCOMPARE(w.historyRequests(), 2);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QVERIFY(eventually([&] { return w.historyRequests() == 3; }));
        // No error ever shows for a refresh.
        QCOMPARE(t.screen->view(), GameAnalysisScreen::View::body);
    }

    void openingWithTheSameAccountsDataRefreshesQuietly_data() {
        QTest::addColumn<bool>("otherAccount");
        QTest::newRow("same account") << false;
        QTest::newRow("after an account change") << true;
    }
    void openingWithTheSameAccountsDataRefreshesQuietly() {
        QFETCH(bool, otherAccount);
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(3)));
        // Loads the first account's matches before any window exists, so the screen opens on a
        // provider that already has data.
        w.loadHistory();
        if (otherAccount) {
            const QString other = QStringLiteral("76561198000000002");
            // The second account's history lies under its own path, so its two rows are served
            // only once the provider asks with the new id.
            w.env.backend.reply("GET", statsPath("/player/76561198000000002/history"), FakeBackend::json(200, historyBody(numberedRows(2))));
            w.history.updateAuth({other, kHistoryKey});
        }
        TabWindow t(w.deps());
        // With data of this account the body shows at once.
        QCOMPARE(t.screen->view(), GameAnalysisScreen::View::body);
        QList<GameAnalysisScreen::View> seen;
        // Notes the view at each change of the provider. Qt calls slots in the order they were
        // connected, so a screen that connected while being built has already updated its view
        // here.
        connect(&w.history, &GameAnalysisProvider::changed, t.screen, [&] { seen << t.screen->view(); });
        // For the same account the id and the loaded state can match before the refresh has begun.
        // Asking for at least one recorded change makes the wait cover the refresh itself.
        QVERIFY(eventually([&] { return w.history.loadedSteamId() == std::optional<QString>(w.history.steamId()) && !seen.isEmpty() &&
                                        w.history.state() == GameAnalysisState::loaded; }));
        QCOMPARE(seen.contains(GameAnalysisScreen::View::loading), otherAccount);
    }

    // A dialog over the page builds no table and changes none, but takes away none that shows:
    // the player's rows and scroll stay under it. Its answers are caught up when it closes.
    void aCoveredPageBuildsNoTable() {
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(3)));
        TabWindow t(w.deps());
        QVERIFY(eventually([&] { return t.screen->table() != nullptr; }));
        CommonTableWidget* table = t.screen->table();
        OverlayHost* host = OverlayHost::of(&t.window);
        OverlayRoute* route = host->showDialog(new QLabel(QStringLiteral("dialog")));
        w.serveHistory(historyBody(numberedRows(5)));
        w.loadHistory();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // The same pointer shows that the table was left standing, not replaced by an equal one.
        QCOMPARE(t.screen->table(), table);
        QCOMPARE(t.screen->rowMatches().size(), size_t(3));
        route->close();
        QTRY_COMPARE(t.screen->rowMatches().size(), size_t(5));
        // The five rows were put into the existing table, so closing the dialog doesn't replace
        // the widget the player was looking at.
        QCOMPARE(t.screen->table(), table);
    }

    // Here the dialog opens before the first data arrives, so there is no old table to keep. The
    // held reply guarantees that order.
    void aPageUnderADialogBuildsItsTableWhenItCloses() {
        MatchHistoryWorld w;
        FakeBackend::Reply held = FakeBackend::json(200, historyBody(numberedRows(3)));
        held.hold = true;
        w.env.backend.reply("GET", kHistoryPath, held);
        TabWindow t(w.deps());
        OverlayRoute* route = OverlayHost::of(&t.window)->showDialog(new QLabel(QStringLiteral("dialog")));
        QVERIFY(eventually([&] { return w.env.backend.heldCount() == 1; }));
        w.env.backend.releaseHeld();
        QVERIFY(eventually([&] { return w.history.state() == GameAnalysisState::loaded; }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // The provider is loaded by now, so a missing table shows that the page is waiting for the
        // dialog to close, not for data.
        QVERIFY(!t.screen->table());
        route->close();
        QTRY_VERIFY(t.screen->table());
    }

    void closingLogsTheWholeTimeSinceOpening() {
        ManualClock clock;
        MatchHistoryWorld w;
        w.serveHistory(historyBody(numberedRows(1)));
        // Made on the heap so the test can choose when it is destroyed, which is what closes the
        // tab. The world outlives it, so the event can still be read.
        auto* t = new TabWindow(w.deps());
        clock.advance(1234);
        delete t;
        QVERIFY(eventually([&] { return w.eventNames().contains(QStringLiteral("tab_ganalysis_close")); }));
        // The fallback of -1 can't be taken for the expected time, so a missing property fails as
        // well.
        QCOMPARE(w.lastProperties(QStringLiteral("tab_ganalysis_close")).value("duration_ms", qint64(-1)), qint64(1234));
    }

    // ---- lesson viewer ----------------------------------------------------------------------------

    void lessonViewerGoesBack_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<QString>("after");
        QTest::newRow("opened directly") << "/lesson/42" << false << "/postgame-game-analysis/42";
        QTest::newRow("opened directly without a match id") << "/lesson/abc" << false << "/game-analysis";
        // With an entry to return to, back goes to match 7 as visited. Without one, the target is
        // built from the lesson's own id: 42 gives its analysis page, and abc, not being a match
        // id, gives the list.
        QTest::newRow("over the analysis") << "/lesson/42" << true << "/postgame-game-analysis/7";
    }
    void lessonViewerGoesBack() {
        QFETCH(QString, location);
        QFETCH(bool, pushed);
        QFETCH(QString, after);
        Router router(RouterConfig::routes(), nullptr);
        // Entries left by an earlier test would make canGoBack true in the rows opened directly,
        // so the history is emptied before the router is attached.
        NavigationHistory::instance().resetForTest();
        NavigationHistory::instance().attach(&router);
        if (pushed) router.go(QStringLiteral("/postgame-game-analysis/7"));
        router.go(location);
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("LessonViewerScreen"));
        // Splitting at the slashes gives "", "lesson" and "42" for "/lesson/42", and section 2
        // onwards is the id.
        const QString id = location.section(QLatin1Char('/'), 2);
        LessonViewerNavigation nav;
        nav.canGoBack = [] { return NavigationHistory::instance().canGoBack(); };
        nav.goBack = [] { NavigationHistory::instance().goBack(); };
        nav.go = [&router](const QString& to) { router.go(to); };
        // This viewer is separate from the page the router made. It reaches the router through nav
        // alone, so a click on it shows up as a change of the router's path.
        LessonViewerScreen viewer(id, QString(), nav);
        viewer.resize(1440, 900);
        viewer.show();
        QCOMPARE(viewer.errorText(), QStringLiteral("The lesson review isn't available on Linux yet."));
        QCOMPARE(viewer.findChild<KitText*>(QStringLiteral("lesson-viewer-message"))->text(), viewer.errorText());
        QTest::mouseClick(viewer.backButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(router.currentPath(), after);
        // The router is local and about to be destroyed, so the shared history is cleared while it
        // still exists.
        NavigationHistory::instance().resetForTest();
    }

    // Escape on the lesson viewer is its way back; with a dialog over it, Escape is the dialog's.
    void lessonViewerEscape_data() {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("the page alone") << false;
        QTest::newRow("a dialog over it") << true;
    }
    void lessonViewerEscape() {
        QFETCH(bool, dialog);
        QStringList went;
        LessonViewerNavigation nav;
        // With nothing to go back to, the viewer has to leave through nav.go, so goBack is left
        // unset here.
        nav.canGoBack = [] { return false; };
        nav.go = [&went](const QString& to) { went << to; };
        QWidget window;
        window.resize(1440, 900);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* viewer = new LessonViewerScreen(QStringLiteral("42"), QString(), nav);
        col->addWidget(viewer);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window. Without one, focusWidget() below could be null.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Becomes null if closing deletes the route, so the later check can accept either a closed
        // route or one already gone.
        QPointer<OverlayRoute> route;
        if (dialog) {
            CustomDialogConfig c;
            c.title = QStringLiteral("Updated successfully");
            route = CustomDialog::show(viewer, new CustomDialog(c));
            QApplication::processEvents();
            QVERIFY(route && route->isOpen());
        } else {
            // Starts the key on a child of the page, so Escape has to work from the focused button
            // too.
            viewer->backButton()->setFocus(Qt::TabFocusReason);
        }
        QWidget* f = QApplication::focusWidget();
        // Sends the key where a real one would go, to the focused widget, and falls back to the
        // window if nothing has focus.
        QTest::keyClick(f ? f : static_cast<QWidget*>(&window), Qt::Key_Escape);
        if (dialog) {
            QVERIFY(!route || !route->isOpen());
            // The Escape that closes the dialog must be used up by it. If it also reached the
            // viewer, a location would be recorded here.
            QCOMPARE(went, QStringList());
        } else {
            QCOMPARE(went, QStringList{QStringLiteral("/postgame-game-analysis/42")});
        }
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc file has to be included in this same
// file, after the class definition.
VEXARIN_TEST(GameAnalysisScreenTest)
#include "tst_game_analysis_screen.moc"
