/*
 * Runs the post-game analysis screen against a fake backend and checks what a player would see and
 * what analytics would record. A typical test fills a DetailEnv with canned replies, signs in,
 * opens the screen for a match id and waits for env.settled() before it looks at the content
 * state, the shown tab, the scroll bar, the sent events or the number of requests. Sign-in, match
 * id and tab are the inputs that get changed while the screen is open, often in the middle of a
 * load or a fade. The environment must outlive the screen, because destroying the screen still
 * sends an analytics event through it. Time-dependent tests move a ManualClock instead of waiting.
 */
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "pga_detail_env.h"

#include "presentation/screens/pga_detail/pga_detail_route.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/pga_debrief_components.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/debrief/pga_status_state.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "test_registry.h"
#include "laptop_sizes.h"

#include "ui/handler/section_scroll_analytics_handler.h"
#include "ui/theme/ui_scale.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Two ids, so that tests which replace one match by another can serve different replies and count
// the requests of each match separately.
const QString kMatchA = QStringLiteral("7411000001");
const QString kMatchB = QStringLiteral("7411000002");

// A missing title reads as an empty string, so a comparison with real wording fails with a
// readable message instead of dereferencing null.
QString titleOf(QWidget* root) {
    auto* t = root->findChild<KitText*>(QStringLiteral("empty-state-title"));
    return t ? t->text() : QString();
}
// Reads a missing message as empty, like titleOf(). The search covers the whole subtree, so either
// a panel or the whole screen can be passed.
QString messageOf(QWidget* root) {
    auto* t = root->findChild<KitText*>(QStringLiteral("empty-state-message"));
    return t ? t->text() : QString();
}

// Takes the complete carry fixture and replaces a single field, so the document stays a normal
// finished analysis and the test decides the exact text of the headline.
std::string withDefiningStatement(const QString& text) {
    Json j = Json::parse(fixtureText(QStringLiteral("pga/analysis_carry.json")));
    j["summary"]["defining_statement"] = text.toStdString();
    return j.dump();
}
}  // namespace

// Except for the route test, the tests build a DetailEnv of their own, so replies, storage and
// recorded events do not carry over. Locals are destroyed in reverse order, which is why the
// environment, the tour and the clock are declared before the screen that uses them.
class PgaDetailScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pair a raw reply with the content state and wording it must lead to. Title and
    // message are compared in full, so a change of wording in the panels has to be made here as
    // well.
    void statusPanelsFollowTheDocument_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString cooking = QStringLiteral("We're still parsing this match. This usually takes a couple of minutes. Check back shortly.");
        // Expected whenever a failed document gives no usable reason, be it an empty
        // failure_reason or none at all.
        const QString fallback = QStringLiteral("We couldn't finish analyzing this match. Try again or pick another match from your session.");
        QTest::newRow("upper-case pending fixture")
            << QByteArray::fromStdString(fixtureText(QStringLiteral("pga/analysis_pending.json"))) << int(PgaDetailScreen::Content::pending)
            << "Analysis still cooking" << cooking;
        QTest::newRow("failed fixture with a trailing blank")
            << QByteArray::fromStdString(fixtureText(QStringLiteral("pga/analysis_failed.json"))) << int(PgaDetailScreen::Content::failed)
            << "Replay unavailable" << "The replay of this match could not be downloaded.";
        // An empty failure_reason counts as a missing one: the title still comes from the document
        // while the message falls back.
        QTest::newRow("failed, title only") << QByteArray(R"({"status":"failed","failure_display":"Replay unavailable","failure_reason":""})")
                                            << int(PgaDetailScreen::Content::failed) << "Replay unavailable" << fallback;
        // With neither field present, title and message both come from the screen's own defaults.
        QTest::newRow("failed, neither") << QByteArray(R"({"status":"failed"})") << int(PgaDetailScreen::Content::failed) << "Analysis failed"
                                         << fallback;
        // The empty title and message are placeholders: the test returns for a body row before it
        // compares them.
        QTest::newRow("completed") << QByteArray::fromStdString(fixtureText(QStringLiteral("pga/analysis_carry.json")))
                                   << int(PgaDetailScreen::Content::body) << QString() << QString();
    }
    void statusPanelsFollowTheDocument() {
        QFETCH(QByteArray, document);
        QFETCH(int, content);
        QFETCH(QString, title);
        QFETCH(QString, message);
        DetailEnv env;
        // Signing in before the screen opens lets it load straight away; without a steam id it
        // would stay on the loading panel and settled() would not be reached.
        env.signInNow();
        env.serve(kMatchA, document.toStdString());
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), content);
        // A completed document is shown by the debrief view and has no status panel, so the panel
        // checks below do not apply to it.
        if (content == int(PgaDetailScreen::Content::body)) {
            QVERIFY(screen->findChild<PgaDebriefView*>());
            return;
        }
        auto* panel = screen->findChild<PgaV3StatusState*>();
        QVERIFY(panel);
        QCOMPARE(titleOf(panel), title);
        QCOMPARE(messageOf(panel), message);
        QCOMPARE(panel->minHeight(), screen->panelHeight());
        // panelHeight() and minHeight() are in unscaled units, while height() is in real pixels.
        // At a zoom of 1.5, a panel height of 600 has to give a widget of at least 900 pixels.
        QVERIFY(panel->height() >= qRound(screen->panelHeight() * UiMetrics::of(screen.get()).zoom));
        // "Try again" asks once more.
        auto* retry = panel->findChild<QWidget*>(QStringLiteral("empty-state-action"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        // Opening the screen made the first request, so a count of 2 shows that the click asked
        // again. The reply is unchanged, which is why the count is checked and not the content.
        QVERIFY(settle([&] { return env.requestsFor(kMatchA) == 2; }));
    }

    // The screen may open before the steam id is known. It then reports its opening, waits without
    // a request, and must start the load by itself when the sign-in arrives, since nobody calls
    // the screen again.
    void opensBeforeSignInAndLoadsOnceTheSteamIdArrives() {
        DetailEnv env;
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        // Just the first two events are compared, in order: the view event precedes the tab's open
        // event, and both go out even though nothing can be loaded yet.
        QCOMPARE(env.eventNames().mid(0, 2), (QStringList{QStringLiteral("pga_view"), QStringLiteral("tab_pga_open")}));
        QCOMPARE(env.lastProperties(QStringLiteral("pga_view"))["screen_name"], Json("pga"));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        QVERIFY(screen->isWaitingForAuth());
        QVERIFY(env.consoleHas(QStringLiteral("[PGA] _loadPgaDetailScreen skipped: steamId is empty, waiting for auth")));
        // Checked before the sign-in, so the single request counted further down can only come
        // from the arrival of the steam id.
        QVERIFY(env.backend.requests().empty());

        env.signInNow();
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::body));
        QCOMPARE(env.requestsFor(kMatchA), 1);
        QVERIFY(!screen->isWaitingForAuth());
        // Later notifications and sign-ins ask nothing more.
        env.signIn.fire();
        // Loads the same match through the provider directly. The screen hears of it, and
        // answering with a load of its own would bring the count to 3.
        runTask(env.pga.loadPGADetails(kMatchA, kSteam));
        pumpFrames();
        QCOMPARE(env.requestsFor(kMatchA), 2);  // the one above, not the screen
        // Waiting for the sign-in and loading afterwards are one opening, so the event is not
        // repeated when the data arrives.
        QCOMPARE(env.countOf(QStringLiteral("tab_pga_open")), 1);
    }

    // The tab event belongs to a real change of tab. Choosing the tab already shown must send
    // nothing, otherwise repeated clicks would inflate the figures.
    void choosingATabSendsOnlyOnRealChanges() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        // Index 0 is the debrief, the tab a new screen starts on, so this call changes nothing.
        screen->onTabChanged(0);
        QCOMPARE(env.countOf(QStringLiteral("tab_phanalysis_pga")), 0);
        // Kept to compare identity after the change and not dereferenced again, because the old
        // handler may be gone once the tab has its own.
        SectionScrollAnalyticsHandler* before = screen->scrollAnalytics();
        screen->onTabChanged(1);
        QCOMPARE(screen->selectedTab(), QStringLiteral("scorecard"));
        QCOMPARE(env.countOf(QStringLiteral("tab_phanalysis_pga")), 1);
        QCOMPARE(env.lastProperties(QStringLiteral("tab_phanalysis_pga"))["section_viewed"], Json("scorecard"));
        QVERIFY(screen->scrollAnalytics() != before);
        // The selected tab and the view in the swap are separate states. Checking both catches a
        // selection that moved without its view.
        QCOMPARE(screen->tabSwap()->currentKey(), QStringLiteral("scorecard"));
        auto* scorecard = screen->findChild<PgaScorecardView*>();
        QVERIFY(scorecard);
        // The screen's own holders carry the scorecard's sections, inside the view.
        for (const QString& name : PgaScorecardView::sectionNames()) {
            QWidget* holder = screen->findChild<QWidget*>(name);
            QVERIFY2(holder && scorecard->isAncestorOf(holder), qPrintable(name));
        }
        QCOMPARE(screen->navBar()->chip(1)->chipConfig().selected, true);
        // The tour finds its targets by these names, so they must lead to the chips of this
        // screen's bar: chip 0 for the debrief and chip 1 for the scorecard.
        QCOMPARE(TourAnchors::widget(QStringLiteral("PgaTour.debriefTab")), screen->navBar()->chip(0));
        QCOMPARE(TourAnchors::widget(QStringLiteral("PgaTour.scorecardTab")), screen->navBar()->chip(1));
        screen->onTabChanged(7);  // any index but 0 is the scorecard
        // Index 7 resolves to the scorecard, which is already selected, so the count stays at the
        // one event sent for index 1.
        QCOMPARE(env.countOf(QStringLiteral("tab_phanalysis_pga")), 1);
    }

    // Changing the match id on an open screen must look like a fresh page, with the first tab, the
    // top of the scroll and a new load, yet count as the same visit for the open and close events.
    void anotherMatchResetsScrollsAndReloadsWithoutOpenOrClose() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        env.serveFixture(kMatchB, "analysis_mid.json");
        auto screen = env.open(kMatchA);
        // At 600 pixels high the analysis is taller than the viewport, which gives the scroll bar
        // a range to move in.
        screen->resize(1440, 600);
        QVERIFY(env.settled(*screen));
        screen->onTabChanged(1);
        screen->onTabChanged(0);
        pumpFrames();
        QScrollBar* bar = screen->bodyScroll()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // Leaves the debrief scrolled to its end and the scorecard selected, so the next match has
        // both a remembered place and a tab choice to reset.
        screen->onTabChanged(1);
        const int opens = env.countOf(QStringLiteral("tab_pga_open"));

        screen->setMatchId(kMatchB);
        QCOMPARE(screen->selectedTab(), QStringLiteral("debrief"));
        // Read right after setMatchId(), before the event loop turns: the old analysis has to give
        // way at once and not when the new reply comes in.
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        QVERIFY(env.settled(*screen));
        QCOMPARE(env.requestsFor(kMatchB), 1);
        // The bar is fetched from the screen again, so the check does not depend on the scroll
        // area having survived the reload.
        QCOMPARE(screen->bodyScroll()->verticalScrollBar()->value(), 0);
        QCOMPARE(screen->tabSwap()->currentKey(), QStringLiteral("debrief"));
        QCOMPARE(env.countOf(QStringLiteral("tab_pga_open")), opens);
        QCOMPARE(env.countOf(QStringLiteral("tab_pga_close")), 0);
        // The same id again changes nothing.
        screen->setMatchId(kMatchB);
        pumpFrames();
        // The frames before this give a load started by mistake time to reach the backend and show
        // up in the count.
        QCOMPARE(env.requestsFor(kMatchB), 1);
    }

    // The provider can still hold the previous match while the new one is on its way. The screen
    // must compare what it is given with its own match id and keep the loading panel until they
    // agree.
    void staleAnalysisShowsLoadingUntilTheRoutesOwnAnswer() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        FakeBackend::Reply held = FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_pending.json")));
        // The backend keeps this reply back until releaseHeld(), which opens a window where B has
        // been asked for and A is the last analysis that arrived.
        held.hold = true;
        env.backend.reply("GET", analysisPathFor(kMatchB), held);
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::body));

        screen->setMatchId(kMatchB);
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        // Waits until the request for B has really reached the backend. Without this the next
        // check could pass merely because nothing had been asked yet.
        QVERIFY(settle([&] { return env.backend.heldCount() == 1; }));
        pumpFrames();
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        env.backend.releaseHeld();
        QVERIFY(env.settled(*screen));
        // A's analysis was never shown under B, and B's pending answer shows its own panel.
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::pending));
    }

    // Here no request can go out at all, so the leftover analysis of A would stay on screen under
    // B's id if the screen showed whatever the provider holds.
    void staleAnalysisStaysHiddenWhileTheSteamIdIsMissing() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        // Loads A through the provider with no screen open, so the screen created later finds the
        // provider already filled.
        runTask(env.pga.loadPGADetails(kMatchA, kSteam));
        QVERIFY(env.pga.details());
        env.pga.updateAuth({QString(), kApiKey});  // signed out: the provider still holds A
        auto screen = env.open(kMatchB);
        // Waits a number of frames instead of using settled(), since a screen without a steam id
        // stays on the loading panel.
        pumpFrames();
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        QVERIFY(!screen->findChild<PgaDebriefView*>());
        // An empty requestedMatchId() shows that the screen did not even start a load for B.
        QVERIFY(!screen->requestedMatchId());
    }

    // The two tabs share one scrolling body but each keeps its own place in it: the scorecard
    // opened after a scrolled debrief starts at its top, whether the player or the tour's scorecard
    // stop opens it, and each tab is back where it was left when it is shown again.
    void eachTabKeepsItsOwnScroll_data() {
        QTest::addColumn<bool>("byTour");
        QTest::newRow("navigation bar") << false;
        QTest::newRow("tour stops") << true;
    }
    // Scrolls the debrief to 700 and the scorecard to 300, then goes back and forth. The values
    // differ so that a place kept for the wrong tab is noticed.
    void eachTabKeepsItsOwnScroll() {
        QFETCH(bool, byTour);
        DetailEnv env;
        loadBuiltInTourCopy();
        TourProvider tour(&env.storage, &env.analytics);
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA, &tour);
        screen->resize(1440, 600);
        QVERIFY(env.settled(*screen));
        if (byTour) tour.replay();
        // Shows a tab either directly or by stepping the tour. Stops 22 and 23 lie on either side
        // of the change of tab, so after the first walk forward show(0) and show(1) are one step
        // back or forward. At most one of the two loops runs, depending on where the tour stands.
        const auto show = [&](int tab) {
            if (!byTour) return screen->onTabChanged(tab);
            const int stop = tab == 0 ? 22 : 23;
            while (tour.stopIndex() < stop) tour.next();
            while (tour.stopIndex() > stop) tour.back();
        };
        QScrollBar* bar = screen->bodyScroll()->verticalScrollBar();
        // A scroll bar clamps its value to the maximum, so the range must exceed 800 before 700 is
        // set; with a shorter body the value remembered would not be 700.
        QVERIFY(settle([&] { return bar->maximum() > 800; }));
        bar->setValue(700);

        show(1);
        QCOMPARE(screen->tabSwap()->currentKey(), QStringLiteral("scorecard"));
        QVERIFY(settle([&] { return bar->maximum() > 300; }));
        pumpFrames();
        // The bar is shared, so without a reset it would still stand at the debrief's 700 or at
        // the scorecard's maximum.
        QCOMPARE(bar->value(), 0);
        bar->setValue(300);

        show(0);
        // The place can return only once the debrief has its height again, as 700 would be clamped
        // in a shorter body. The value is therefore polled frame by frame.
        QVERIFY2(settle([&] { pumpFrames(1); return bar->value() == 700; }),
                 qPrintable(QStringLiteral("the debrief came back at %1").arg(bar->value())));
        pumpFrames();
        // Checked again after more frames, because a late layout pass or a second restore could
        // still move the bar.
        QCOMPARE(bar->value(), 700);
        show(1);
        QVERIFY2(settle([&] { pumpFrames(1); return bar->value() == 300; }),
                 qPrintable(QStringLiteral("the scorecard came back at %1").arg(bar->value())));
        // Once a tab is back, the player's own scrolling is theirs.
        pumpFrames();
        bar->setValue(120);
        pumpFrames();
        // A restore that kept running would pull the bar back to 300 here.
        QCOMPARE(bar->value(), 120);
    }

    // Back on the scorecard while its first view still fades out: the new view takes the section
    // slots over from the old one, and closing the screen then is an ordinary close.
    void aTabShownAgainWhileItsOldViewFadesClosesCleanly() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        screen->resize(1440, 600);
        QVERIFY(env.settled(*screen));
        screen->onTabChanged(1);
        pumpFrames(3);
        screen->onTabChanged(0);
        pumpFrames(3);
        screen->onTabChanged(1);
        pumpFrames(3);
        QWidget* overview = screen->scorecardKeys()->slot(QStringLiteral("scorecard_overview"));
        // The slot must sit in the view now current. If it had stayed in the outgoing view, it
        // would disappear with it at the end of the fade.
        QVERIFY(overview && screen->tabSwap()->current()->isAncestorOf(overview));
        screen.reset();
        // Lets deferred deletions and leftover timers run after the screen is gone, so that late
        // access to it shows up within this test.
        pumpFrames(3);
    }

    // The tour moves the tab without counting as the player's choice, so the selection follows the
    // stops while the tab event stays unsent.
    void tourStopsSwitchTheTabSilently() {
        DetailEnv env;
        loadBuiltInTourCopy();
        TourProvider tour(&env.storage, &env.analytics);
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA, &tour);
        QVERIFY(env.settled(*screen));
        tour.replay();
        // Walks one stop at a time in the needed direction, as the buttons of a tour do, and reads
        // the tab after two frames so the screen has had time to follow.
        const auto goTo = [&](int stop) {
            while (tour.stopIndex() < stop) tour.next();
            while (tour.stopIndex() > stop) tour.back();
            pumpFrames(2);
            return screen->selectedTab();
        };
        // The sequence crosses the border between stops 22 and 23 in both directions, and also
        // moves from 23 to 24 on the same side, where the tab must stay.
        QCOMPARE(goTo(19), QStringLiteral("debrief"));
        QCOMPARE(goTo(23), QStringLiteral("scorecard"));
        QCOMPARE(screen->tabSwap()->currentKey(), QStringLiteral("scorecard"));
        QCOMPARE(goTo(24), QStringLiteral("scorecard"));
        QCOMPARE(goTo(22), QStringLiteral("debrief"));
        QCOMPARE(goTo(23), QStringLiteral("scorecard"));
        QCOMPARE(goTo(20), QStringLiteral("debrief"));
        QCOMPARE(env.countOf(QStringLiteral("tab_phanalysis_pga")), 0);
        // An inactive tour moves nothing.
        screen->onTabChanged(1);
        // The tour still stands at stop 20, a debrief stop, when the player picks the scorecard.
        // Ending the tour notifies its listeners, and the screen must not take that as a reason to
        // return to the debrief.
        tour.skip();
        pumpFrames(2);
        QCOMPARE(screen->selectedTab(), QStringLiteral("scorecard"));
    }

    // The visit lasts from the first opening to the destruction of the screen. The change of match
    // in between neither sends a close event nor restarts the measurement.
    void closeIsSentOnceWithTheTimeSinceTheFirstOpen() {
        DetailEnv env;
        ManualClock clock;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        env.serveFixture(kMatchB, "analysis_mid.json");
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        clock.advance(4000);
        screen->setMatchId(kMatchB);
        QVERIFY(env.settled(*screen));
        clock.advance(2500);
        // Destroying the screen is what closes the visit. It happens here and not at the end of
        // the test, so the event can still be read from the environment.
        screen.reset();
        QCOMPARE(env.countOf(QStringLiteral("tab_pga_close")), 1);
        // 4000 ms on the first match and 2500 ms on the second add up to 6500. A timer restarted
        // by setMatchId() would report 2500.
        QCOMPARE(env.lastProperties(QStringLiteral("tab_pga_close"))["duration_ms"], Json(6500));
    }

    // One id is not a number at all, the other is a number that is no valid match id; both must be
    // refused in the same way.
    void badRouteIdsShowTheValidationFailureWithoutARequest_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("letters") << "abc";
        QTest::newRow("zero") << "0";
    }
    void badRouteIdsShowTheValidationFailureWithoutARequest() {
        QFETCH(QString, id);
        DetailEnv env;
        env.signInNow();
        auto screen = env.open(id);
        // The load still ends in a settled state, although the failure is found locally and no
        // reply is ever awaited.
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::error));
        QCOMPARE(titleOf(screen.get()), QStringLiteral("Unable to load data"));
        QCOMPARE(messageOf(screen.get()), QStringLiteral("This match has no match id, so it can't be analysed."));
        // Loading again cannot give such a match an id: no "Try again" is offered.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("empty-state-action")));
        pumpFrames();
        // The player is signed in, so a missing steam id cannot be the reason that no request was
        // made: the id was refused first.
        QVERIFY(env.backend.requests().empty());
    }

    // A failed load keeps the status code for the program and shows a readable message to the
    // player. The retry has to recover on the same screen.
    void serverFailureShowsItsMessageAndRetries() {
        DetailEnv env;
        env.signInNow();
        env.serve(kMatchA, "{}", 500);
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::error));
        // The player reads the source's own text, not the HTTP client's status line.
        QCOMPARE(env.pga.failure()->code(), std::optional<QString>(QStringLiteral("500")));
        QCOMPARE(messageOf(screen.get()), QStringLiteral("Failed to fetch post-game analysis"));
        QVERIFY(screen->contentWidget()->height() >= qRound(screen->panelHeight() * UiMetrics::of(screen.get()).zoom));
        // Replaces the failing reply before the click, so the same request now succeeds and the
        // screen has to leave its error state.
        env.serveFixture(kMatchA, "analysis_carry.json");
        QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("empty-state-action")), Qt::LeftButton);
        QVERIFY(env.settled(*screen));
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::body));
    }

    // The sample analysis fetched, then the copy that fetch left in the cache (the backend failing
    // the second time): both tabs show the same texts, figures and labels alike.
    void fetchedAndCachedAnalysesShowTheSame() {
        DetailEnv env;
        env.signInNow();
        // The sample is found through a directory fixed at build time. It is served under kMatchA
        // although its file carries another id.
        QFile sample(QStringLiteral(VEXARIN_SANDBOX_DATA_DIR "/sample/pga/8100000101.json"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray sampleText = sample.readAll();
        // Taken from the raw document and not from the screen, so the later check ties the shown
        // texts to the data and not just to each other.
        const QString hero = jr::lenientText(jr::at(jr::parseJsonObject(sampleText), "hero_specific_info"), "hero");
        QVERIFY(!hero.isEmpty());
        env.serve(kMatchA, sampleText.toStdString());
        // Collects the visible texts of both tabs in order. The entry with the tab's number
        // separates the two lists, so a text that moved from one tab to the other makes a
        // difference.
        const auto shown = [&](PgaDetailScreen& screen) {
            QStringList texts;
            for (int tab : {0, 1}) {
                // Read the tab once its swap is over, as a player does: a busy machine may still
                // be fading the other tab out after a few frames.
                screen.onTabChanged(tab);
                screen.tabSwap()->settle();
                pumpFrames();
                texts << QStringLiteral("tab %1").arg(tab);
                // Looks inside the current view alone, as a view that is fading out could add its
                // texts a second time.
                QWidget* shownTab = screen.tabSwap()->current();
                if (!shownTab) continue;
                for (const KitText* t : shownTab->findChildren<KitText*>())
                    if (t->isVisibleTo(&screen)) texts << t->text();
            }
            return texts;
        };
        auto fetched = env.open(kMatchA);
        QVERIFY(env.settled(*fetched));
        QCOMPARE(int(fetched->content()), int(PgaDetailScreen::Content::body));
        const auto fromFetch = shown(*fetched);
        // Closes the first screen before the backend starts to fail, so it cannot take part in the
        // second half or add requests.
        fetched.reset();

        env.serve(kMatchA, "{}", 500);
        // A new provider over the same storage starts with nothing in memory, so what it shows
        // after the failed request must come from the stored copy.
        PGADetailProvider again(env.storage);
        again.updateAuth({kSteam, kApiKey});
        PgaDetailDeps deps = env.deps();
        deps.pga = &again;
        auto cached = std::make_unique<PgaDetailScreen>(kMatchA, deps);
        cached->resize(1440, 900);
        cached->show();
        QVERIFY(env.settled(*cached));
        QCOMPARE(int(cached->content()), int(PgaDetailScreen::Content::body));
        // The second request proves that the cached screen did ask the backend and fell back on
        // the copy after the 500.
        QCOMPARE(env.requestsFor(kMatchA), 2);
        QVERIFY(*again.details() == *env.pga.details());
        const auto fromCache = shown(*cached);
        // Guards the comparison below: two nearly empty lists would also be equal.
        QVERIFY(fromFetch.size() > 40);
        QVERIFY(fromFetch.contains(hero));
        QCOMPARE(fromCache, fromFetch);
    }

    void markupInTheAnalysisShowsLiterally() {
        DetailEnv env;
        env.signInNow();
        // Holds tags as well as an entity, since text taken as markup would drop the tags and turn
        // the entity into a plain ampersand.
        const QString markup = QStringLiteral("<b>Won</b> &amp; <i>held</i>");
        env.serve(kMatchA, withDefiningStatement(markup));
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        auto* view = screen->findChild<PgaDebriefView*>();
        QVERIFY(view);
        QCOMPARE(view->header()->headline()->text(), markup);
        // A QLabel guesses by default whether its text is rich text, so a single one showing text
        // from the analysis could interpret it. The screen must contain none.
        QVERIFY(screen->findChildren<QLabel*>().isEmpty());
    }

    // The body fills the viewport exactly, and its clip depends on the size alone. Recomputing the
    // clip on a tab change would be wasted work, so the recomputations are counted.
    void bodyTakesTheViewportAndItsClipOnlyFollowsTheSize() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        QVERIFY(env.settled(*screen));
        pumpFrames();
        QCOMPARE(screen->contentWidget()->height(), screen->viewportHeight());
        PgaBodyClip* clip = screen->bodyClip();
        QCOMPARE(clip->objectName(), QStringLiteral("pga-detail-body-clip"));
        const int reclips = clip->reclipCount();
        screen->onTabChanged(1);
        screen->onTabChanged(0);
        pumpFrames();
        QCOMPARE(clip->reclipCount(), reclips);
        screen->resize(1300, 820);
        pumpFrames();
        QCOMPARE(screen->contentWidget()->height(), screen->viewportHeight());
        QVERIFY(clip->reclipCount() > reclips);
        // The scroll analytics measure the debrief's sections through the screen's own slots.
        QWidget* hero = screen->debriefKeys()->slot(QStringLiteral("debrief_hero"));
        QVERIFY(hero->isVisibleTo(screen.get()));
        // Back and forth within one fade: the slots sit in the debrief now shown.
        screen->onTabChanged(1);
        // Called with no frame in between, so the debrief is shown again while its earlier view is
        // still on its way out. The same slot widget has to move into the new view.
        screen->onTabChanged(0);
        QVERIFY(screen->tabSwap()->current()->isAncestorOf(hero));
        pumpFrames();
        // Repeated once frames have passed, because the removal of the outgoing view could still
        // take the slot along.
        QVERIFY(screen->tabSwap()->current()->isAncestorOf(hero));
        QVERIFY(screen->tabSwap()->current()->isAncestorOf(screen->debriefKeys()->slot(QStringLiteral("debrief_laning"))));
    }

    // Scrolling to the very bottom has to give one event that names the tab, the depth in percent
    // and the section in view.
    void scrollDepthNamesTheTabAndTheSection() {
        DetailEnv env;
        ManualClock clock;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        screen->resize(1440, 600);
        QVERIFY(env.settled(*screen));
        pumpFrames();
        QScrollBar* bar = screen->bodyScroll()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // The event is expected once the test's clock has moved on by a second; no real time is
        // spent waiting.
        clock.advance(1000);
        QCOMPARE(env.countOf(QStringLiteral("s_pga")), 1);
        const Json props = env.lastProperties(QStringLiteral("s_pga"));
        QCOMPARE(props["tab"], Json("debrief"));
        QCOMPARE(props["scroll_depth"], Json(100));
        QVERIFY(PgaDebriefView::sectionNames().contains(QString::fromStdString(props["section_viewed"].get<std::string>())));
        // The hero section is left behind at the end of the scroll, so naming it would mean that
        // the section is not taken from the scroll position.
        QVERIFY(props["section_viewed"] != Json("debrief_hero"));
    }

    void bodyWaitsForAViewportWithoutLooping() {
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        // A host that gives the screen no height at all, as a page not laid out yet would.
        QWidget host;
        host.resize(1440, 900);
        // The host owns the screen and is declared after the environment, so both widgets are gone
        // before the environment is.
        auto* screen = new PgaDetailScreen(kMatchA, env.deps(), &host);
        screen->setGeometry(0, 0, 1440, 0);
        host.show();
        // Waits for the provider instead of the screen, since the screen cannot show its body
        // without a height.
        QVERIFY(settle([&] {
            pumpFrames(1);
            return env.pga.state() == PGADetailState::loaded;
        }));
        pumpFrames();
        QCOMPARE(screen->viewportHeight(), 0);
        // The data is there but the viewport is 0 pixels high, so the screen is neither loading
        // nor showing a body that would have no room.
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::empty));
        QVERIFY(!screen->findChild<PgaDebriefView*>());
        // The new height alone must bring up the body; nothing else in the test prompts the screen
        // again.
        screen->setGeometry(0, 0, 1440, 900);
        pumpFrames();
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::body));
        QCOMPARE(screen->contentWidget()->height(), screen->viewportHeight());
    }

    void panelsFollowTheWindowHeight() {
        DetailEnv env;
        auto screen = env.open(kMatchA);  // signed out: the loading panel stays
        const double z = UiMetrics::of(screen.get()).zoom;
        // The window height is turned into unscaled units, reduced by 210 and scaled back to
        // pixels. At zoom 1 a height of 900 gives 690, at zoom 1.25 it gives (720 - 210) * 1.25,
        // which rounds to 638.
        QCOMPARE(screen->contentWidget()->height(), qRound((900 / z - 210) * z));
        screen->resize(1440, 800);
        pumpFrames();
        QCOMPARE(int(screen->content()), int(PgaDetailScreen::Content::loading));
        QCOMPARE(screen->contentWidget()->height(), qRound((800 / z - 210) * z));
    }

    // Going to another id on the same route must reuse the page and pass it the id, while coming
    // back from a different route builds a new one.
    void routeHandsANewMatchIdToTheShownScreen() {
        std::vector<RouteDef> routes;
        Router* current = nullptr;
        // The route needs a way to reach a router that does not exist yet. The function captures
        // the variable by reference, so it sees the router as long as current is set before the
        // first navigation.
        routes.push_back(PgaDetailRoute::make(nullptr, [&current] { return current; }, nullptr));
        routes.push_back(RouteDef{QStringLiteral("/elsewhere"), RouteLevel::shell, -1, [](const RouteMatch&) { return new QWidget; }});
        Router router(routes, nullptr);
        current = &router;
        router.go(QStringLiteral("/postgame-game-analysis/11"));
        auto* first = qobject_cast<PgaDetailScreen*>(router.currentPage());
        QVERIFY(first);
        QCOMPARE(first->objectName(), QStringLiteral("PgaDetailScreen"));
        router.go(QStringLiteral("/postgame-game-analysis/12"));
        QCOMPARE(router.currentPage(), first);
        QCOMPARE(first->matchId(), QStringLiteral("12"));
        router.go(QStringLiteral("/elsewhere"));
        router.go(QStringLiteral("/postgame-game-analysis/12"));
        // The old pointer is only compared at this point and not followed, as leaving the route
        // may have destroyed that page.
        QVERIFY(router.currentPage() != first);
        QCOMPARE(qobject_cast<PgaDetailScreen*>(router.currentPage())->matchId(), QStringLiteral("12"));
    }

    // The scorecard tab scrolls to its last section and the view's own bottom padding, no further.
    void scorecardScrollsToItsEndAndNoFurther_data() {
        addLaptopSizeRows();
    }
    void scorecardScrollsToItsEndAndNoFurther() {
        QFETCH(QSize, size);
        // Without animations the tab change and the layout come to rest sooner, so the measured
        // positions are not those of a view in motion.
        setReduceMotion(true);
        DetailEnv env;
        env.signInNow();
        env.serveFixture(kMatchA, "analysis_carry.json");
        auto screen = env.open(kMatchA);
        screen->resize(size);
        QVERIFY(env.settled(*screen));
        screen->onTabChanged(1);
        pumpFrames();
        auto* view = screen->findChild<PgaScorecardView*>();
        QVERIFY(view);
        QScrollArea* inner = screen->bodyScroll();
        QVERIFY(inner && inner->widget());
        QWidget* last = view->sections().constLast();
        const double z = UiMetrics::of(screen.get()).zoom;
        // Declared outside the lambda so that the failure message can report the last measured
        // values.
        int end = 0, reach = 0;
        // end is the bottom of the last section in body coordinates plus 60 scaled units, and
        // reach is how far the viewport's lower edge can get. At zoom 1, a section ending at 2000
        // gives 2060, which a 700 pixel viewport reaches with a maximum of 1360. Two pixels of
        // difference are allowed for rounding, and a maximum of 0 is refused because nothing would
        // scroll.
        const bool rested = settle([&] {
            pumpFrames(1);
            end = last->mapTo(inner->widget(), QPoint(0, last->height())).y() + qRound(60 * z);
            reach = inner->verticalScrollBar()->maximum() + inner->viewport()->height();
            return inner->verticalScrollBar()->maximum() > 0 && qAbs(reach - end) <= 2;
        }, 3000);
        // Reset before the check, because a failing QVERIFY2 returns from the test at once and
        // would leave the setting on for the tests that follow.
        setReduceMotion(false);
        QVERIFY2(rested, qPrintable(QStringLiteral("scrolls to %1 px, its content ends at %2 px").arg(reach).arg(end)));
    }
};
VEXARIN_TEST(PgaDetailScreenTest)
#include "tst_pga_detail_screen.moc"
