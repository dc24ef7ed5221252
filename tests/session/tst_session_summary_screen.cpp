// The session summary screen on the real providers: the match cards' readiness poll and retry,
// their states and figures, the "View Full Match Analysis" button, the first-coached-match
// milestone, the tour check, the summary panel, the clearing on close, and the circular meter.
#include "session_screen_env.h"
#include "stepped_animation_driver.h"
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/pga_benchmark_bar.h"
#include "presentation/widgets/session/custom_circular_meter.h"
#include "presentation/widgets/session/session_summary.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/text_case.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <stdexcept>

namespace {
// A valid id shared by most tests. It goes into the analysis path, the console lines and the
// widget names, so the checks on all three have to use the same string.
const QString kMatch = QStringLiteral("7981234567");

// Three matches of three roles, as the card-placing tests play them.
const QStringList kThreeMatches{kMatch, QStringLiteral("7981234601"), QStringLiteral("7981234655")};
// Returns false when the session could not be recorded, so callers wrap it in QVERIFY. The matches
// are recorded in the order of kThreeMatches, and the tests compare card i with id i, so the two
// orders must stay in step. They also differ in hero, result and role, so swapped cards would
// show.
bool recordThreeMatchSession(SessionScreenEnv& env) {
    return env.recordSession({sessionMatchBody(kThreeMatches[0]), sessionMatchBody(kThreeMatches[1], 8, "Loss", "carry"),
                              sessionMatchBody(kThreeMatches[2], 12, "Win", "offlane")});
}

// Builds the whole console line, because the tests look it up among complete lines with contains()
// and count(). A change to the poller's wording has to be made here too.
QString attemptLine(int n, const QString& match) { return QStringLiteral("[PGA Polling] Attempt %1/100 for match %2").arg(n).arg(match); }

// Moves virtual time by one poll interval and waits for the tick's load to come back.
void nextTick(ManualClock& clock, SessionSingleMatchAnalysis& card, qint64 ms = SessionSingleMatchAnalysis::kPollIntervalMs) {
    // The advance fires the tick, and the settle then lets its load come back. If no load was
    // started, the condition already holds. The result of settle is dropped, so a load that never
    // returns shows up only in the caller's own checks.
    clock.advance(ms);
    settle([&] { return !card.isPollInFlight(); });
    pumpFrames(2);
}

// A missing widget gives an empty string, which compares equal to an empty text, so this cannot
// tell the two apart. When several widgets share the name, as with two cards on a page, findChild
// picks one and the rest are not read.
QString textOf(QWidget* root, const char* name) {
    auto* t = root->findChild<KitText*>(QString::fromLatin1(name));
    return t ? t->text() : QString();
}
}  // namespace

class SessionSummaryScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The lifecycle is a singleton,
    // so a hidden state posted by one test would otherwise still hold the pollers back in the
    // next.
    void init() { AppLifecycle::instance().resetForTest(); }

    // ---------------------------------------------------------------- the readiness poll

    void pollCountsToAHundredThenGivesUpAndRetryStartsAgain() {
        // Walks the poller through its whole budget of 100 attempts on virtual time, then through
        // the retry. The 404 stands for an analysis that does not exist yet, so it counts as an
        // attempt and is not shown as a failure.
        SessionScreenEnv env;
        ManualClock clock;
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        auto card = env.card(kMatch);
        QVERIFY(card->isPolling());
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::loader);
        QVERIFY(env.console.lines().contains(QStringLiteral("[PGA Polling] Starting polling for match ") + kMatch));

        // The poller does not ask when the card opens but one full interval later. One millisecond
        // short of it there is no attempt, and the last millisecond brings attempt 1.
        nextTick(clock, *card, SessionSingleMatchAnalysis::kPollIntervalMs - 1);
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Attempt")), 0);
        nextTick(clock, *card, 1);
        QVERIFY(env.console.lines().contains(attemptLine(1, kMatch)));
        // Attempt 1 is already made, so the loop brings the count to 99, the last count at which
        // the poller must still be running. The tick after it is the hundredth and ends the poll.
        for (int n = 2; n <= 99; ++n) nextTick(clock, *card);
        QVERIFY(card->isPolling());
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Timeout")), 0);
        nextTick(clock, *card);
        QVERIFY(env.console.lines().contains(QStringLiteral("[PGA Polling] Timeout for match ") + kMatch));
        QVERIFY(!card->isPolling());
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 100);
        // One more interval after the timeout shows that the timer has really stopped: no attempt
        // 101 is written and the request count stays at 100.
        nextTick(clock, *card);
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Attempt 101/100")), 0);
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 100);
        // A poll that gave up is no longer shown as work in progress, and offers a retry.
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::dash);
        QVERIFY(!card->showsFailure());
        CustomButton* retry = card->retryButton();
        QVERIFY(retry);

        // A held reply keeps the retry in flight long enough to look at its running state and to
        // click a second time.
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::held());
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(card->isRetrying());
        QCOMPARE(qobject_cast<KitText*>(retry->customContent())->text(), SessionSingleMatchAnalysis::kChecking);
        QTest::mouseClick(retry, Qt::LeftButton);  // ignored while it runs
        // Clicking only queues work, so this waits until the request has reached the backend. The
        // total of 101 further down, 100 polls and one retry, shows that the second click sent
        // nothing.
        QVERIFY(settle([&] { return env.backend.heldCount() == 1; }));
        // The 404 is put in place before the held request is let go, and it also answers the ticks
        // that follow the retry.
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        env.backend.releaseHeld();
        QVERIFY(settle([&] { return !card->isRetrying(); }));
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 101);
        QVERIFY(card->isPolling());
        // The retry's own request is not counted as an attempt. The new run therefore starts at 0
        // with the full budget, and its first tick writes "Attempt 1/100" a second time, which is
        // why that line is counted twice below.
        QCOMPARE(card->pollAttempts(), 0);
        nextTick(clock, *card);
        QCOMPARE(env.console.lines().count(attemptLine(1, kMatch)), 2);
    }

    void noTicksInTheBackgroundOneAtOnceOnReturn() {
        SessionScreenEnv env;
        ManualClock clock;
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        auto card = env.card(kMatch);
        // While the app is hidden, two whole intervals pass without a request and without using up
        // any of the 100 attempts.
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        nextTick(clock, *card);
        nextTick(clock, *card);
        QCOMPARE(card->pollAttempts(), 0);
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 0);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        // The clock is not advanced here, so the request comes from the return itself. Two ticks
        // were missed, but only one load is made and only one attempt counted.
        QVERIFY(settle([&] { return env.requestsTo(analysisPath(kMatch)) == 1 && !card->isPollInFlight(); }));
        QCOMPARE(card->pollAttempts(), 1);
    }

    void aTickDuringALoadIsDroppedUncounted() {
        SessionScreenEnv env;
        ManualClock clock;
        // The reply is held so that the first load is still running when the second interval ends.
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::held());
        auto card = env.card(kMatch);
        clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs);
        QVERIFY(settle([&] { return env.backend.heldCount() == 1; }));
        QVERIFY(card->isPollInFlight());
        // The clock is advanced directly because nextTick would wait for the held load to end. The
        // tick that falls due now finds a load in flight and must leave the count at 1, so a slow
        // load does not eat into the 100 attempts.
        clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs);
        pumpFrames();
        QCOMPARE(card->pollAttempts(), 1);
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Attempt 2/100")), 0);
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        env.backend.releaseHeld();
        QVERIFY(settle([&] { return !card->isPollInFlight(); }));
        // The poller picks up again with attempt 2 and not 3, since the dropped tick was never
        // counted.
        nextTick(clock, *card);
        QVERIFY(env.console.lines().contains(attemptLine(2, kMatch)));
    }

    void aThrowingLoadLeavesThePollerRunning() {
        SessionScreenEnv env;
        ManualClock clock;
        SessionCardDeps deps = env.cardDeps();
        // The load captures this counter by reference, so it has to outlive the card. It does,
        // because the card is declared later and is destroyed first.
        int loads = 0;
        deps.load = [&loads](QString, QString) -> QCoro::Task<void> {
            ++loads;
            throw std::runtime_error("analysis store unreadable");
            // Never reached, but needed: without a co_return the lambda would be a plain function
            // that throws when it is called, and not a coroutine whose exception comes out when
            // its task is awaited.
            co_return;
        };
        auto card = env.card(kMatch, deps);
        nextTick(clock, *card);
        QCOMPARE(loads, 1);
        QVERIFY(env.console.lines().contains(QStringLiteral("[PGA Polling] Tick failed for match %1: analysis store unreadable").arg(kMatch)));
        QVERIFY(card->isPolling());
        // The in-flight mark has to be cleared on the failing path too. If it stayed set, every
        // later tick would be dropped as one that falls during a load, and the second load below
        // would not come.
        QVERIFY(!card->isPollInFlight());
        nextTick(clock, *card);
        QCOMPARE(loads, 2);
        QVERIFY(env.console.lines().contains(attemptLine(2, kMatch)));
    }

    void withoutASteamIdTicksAreSkippedAndCounted() {
        SessionScreenEnv env;
        ManualClock clock;
        // The id is cleared before the card is made, so each tick finds none.
        env.steamId.clear();
        auto card = env.card(kMatch);
        // One tick more than the limit of 100. Ticks skipped for want of an id raise the count but
        // do not make the poller give up: at 101 it is still polling, and it has sent nothing.
        for (int n = 0; n < 101; ++n) nextTick(clock, *card);
        QCOMPARE(card->pollAttempts(), 101);
        QVERIFY(card->isPolling());
        QVERIFY(env.console.lines().contains(QStringLiteral("[PGA Polling] Skipping tick — steamId not yet available")));
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 0);
    }

    // ---------------------------------------------------------------- card states

    void aMatchIdThatIsNoMatchIdIsNotAnalysable_data() {
        // Each row is a text that does not give a positive number. All four must take the same
        // path to the dash and the failure texts.
        QTest::addColumn<QString>("id");
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-5";
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
    }
    void aMatchIdThatIsNoMatchIdIsNotAnalysable() {
        QFETCH(QString, id);
        SessionScreenEnv env;
        ManualClock clock;
        auto card = env.card(id);
        pumpFrames();
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::dash);
        QCOMPARE(textOf(card.get(), "session-card-dash"), QStringLiteral("—"));
        QVERIFY(card->showsFailure());
        QCOMPARE(textOf(card.get(), "session-failure-title"), SessionSingleMatchAnalysis::kDefaultTitle);
        QCOMPARE(textOf(card.get(), "session-failure-message"), SessionSingleMatchAnalysis::kNoMatchId);
        // This failure has no retry, unlike that of a failed analysis, and its view button is
        // hidden. isVisibleTo asks about the button's own state within the card, whether or not
        // the window is on screen.
        QVERIFY(!card->retryButton());
        QVERIFY(!card->viewButton()->isVisibleTo(card.get()));
        QVERIFY(!card->isPolling());
        // Two intervals pass to show that no poll was started in silence. The check covers all
        // requests to the backend, not just those for an analysis.
        clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs * 2);
        pumpFrames();
        QVERIFY(env.backend.requests().empty());
    }

    void anAnalysisCachedAtOpenShowsTheMeterWithoutPolling() {
        SessionScreenEnv env;
        QVERIFY(env.cacheAnalysis(kMatch, "analysis_mid.json"));
        // Counted after the analysis is cached, so that any request made while caching is left out
        // and only one sent by the card could raise the number.
        const int before = env.requestsTo(analysisPath(kMatch));
        ManualClock clock;
        auto card = env.card(kMatch);
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::meter);
        // The fallback of -1 turns a missing score into a failed comparison instead of a read of
        // an empty optional.
        QCOMPARE(card->shownScore().value_or(-1), env.pga.cachedDetails(kMatch)->heroSpecificInfo().vexarinScore());
        QVERIFY(!card->isPolling());
        clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs);
        pumpFrames();
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), before);
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Starting polling")), 0);
    }

    // A document still being worked on is no analysis yet: the card waits and keeps asking.
    void aPendingAnalysisKeepsTheCardWaiting() {
        SessionScreenEnv env;
        ManualClock clock;
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_pending.json"))));
        auto card = env.card(kMatch);
        nextTick(clock, *card);
        // The provider holds the document, yet the card still waits. Whether a poll is finished
        // therefore depends on what the document says, not on whether one is cached.
        QVERIFY(env.pga.cachedDetails(kMatch).has_value());
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::loader);
        QVERIFY(!card->shownScore());
        QVERIFY(card->isPolling());
        // The square says what it waits for, whole and inside it.
        auto* waitingText = card->findChild<KitText*>(QStringLiteral("session-card-waiting-text"));
        QVERIFY(waitingText && waitingText->isVisible());
        QCOMPARE(waitingText->text(), QStringLiteral("Analysis is still processing."));
        // Both conditions are needed: the text must not be cut with an ellipsis, and its laid-out
        // height must fit the widget. The half pixel allows for a fractional layout height against
        // a whole-pixel widget.
        QVERIFY(!waitingText->currentLayout().elided && waitingText->currentLayout().height <= waitingText->height() + 0.5);
        auto* square = card->findChild<QWidget*>(QStringLiteral("session-card-score"));
        // The text may sit several levels below the square, so its corner is mapped into the
        // square's coordinates before the rectangles are compared.
        QVERIFY(square->rect().contains(QRect(waitingText->mapTo(square, QPoint(0, 0)), waitingText->size())));
        QCOMPARE(env.linesWith(QStringLiteral("[PGA Polling] Data ready")), 0);
        // The button stays clickable while the card waits, but it only shows the notice. The empty
        // list of routes proves that nothing was opened.
        QTest::mouseClick(card->viewButton(), Qt::LeftButton);
        QCOMPARE(OverlayHost::of(card.get())->currentSnackText(), SessionSingleMatchAnalysis::kProcessing);
        QVERIFY(env.went.isEmpty());

        // The same path now answers with a finished document, so the next ordinary tick is enough
        // to end the poll and swap the loader for the meter. No rebuild from outside is needed.
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_mid.json"))));
        nextTick(clock, *card);
        QVERIFY(env.console.lines().contains(QStringLiteral("[PGA Polling] Data ready for match ") + kMatch));
        QVERIFY(!card->isPolling());
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::meter);
    }

    void aFailedAnalysisShowsItsTextsAndTheRetry() {
        SessionScreenEnv env;
        QVERIFY(env.cacheAnalysis(kMatch, "analysis_failed.json"));
        // A copy of the model, taken before the card exists, so the expected texts do not depend
        // on what the card or the provider does afterwards.
        const PGADetailsModel failed = *env.pga.cachedDetails(kMatch);
        auto card = env.card(kMatch);
        QVERIFY(card->showsFailure());
        QVERIFY(!card->isPolling());
        // The card shows both texts without surrounding spaces, so the model's raw values are
        // trimmed before they are compared.
        QCOMPARE(textOf(card.get(), "session-failure-title"), failed.failureDisplay().trimmed());
        QCOMPARE(textOf(card.get(), "session-failure-message"), failed.failureReason().trimmed());
        QVERIFY(card->retryButton());
        QCOMPARE(qobject_cast<KitText*>(card->retryButton()->customContent())->text(), SessionSingleMatchAnalysis::kTryAgain);
    }

    // The provider keeps only the last 15 analyses; a card keeps the score it has seen.
    void anEvictedAnalysisKeepsItsScore() {
        SessionScreenEnv env;
        QVERIFY(env.cacheAnalysis(kMatch, "analysis_mid.json"));
        auto card = env.card(kMatch);
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::meter);
        // Exactly as many other analyses as the cache can hold, each with an id of its own, which
        // pushes the first one out. The ids start above the 32-bit range, hence the LL suffix.
        for (int i = 0; i < PGADetailProvider::kDetailsCacheSize; ++i)
            QVERIFY(env.cacheAnalysis(QString::number(8000000000LL + i), "analysis_carry.json"));
        // Confirms that the eviction took place. Without it the checks below would pass on an
        // analysis that was still cached.
        QVERIFY(!env.pga.cachedDetails(kMatch));
        pumpFrames();
        QCOMPARE(card->scoreView(), SessionSingleMatchAnalysis::ScoreView::meter);
        QVERIFY(card->shownScore());
        QVERIFY(!card->isPolling());
    }

    void viewFullMatchOpensTheAnalysisOnceItHasAScore() {
        SessionScreenEnv env;
        QVERIFY(env.cacheAnalysis(kMatch, "analysis_mid.json"));
        auto card = env.card(kMatch);
        QTest::mouseClick(card->viewButton(), Qt::LeftButton);
        // Comparing the whole list, and not just looking for the route in it, also shows that one
        // click navigates only once.
        QCOMPARE(env.went, QStringList{QStringLiteral("/postgame-game-analysis/") + kMatch});
        // The event arrives later than the click, so it is waited for. The route above is there as
        // soon as the click returns.
        QVERIFY(settle([&] { return env.eventNames().contains(QStringLiteral("b_vanalysis_sessend")); }));
        QVERIFY(OverlayHost::of(card.get())->currentSnackText().isEmpty());
    }

    void waitingCardOffersTheProcessingNotice() {
        SessionScreenEnv env;
        ManualClock clock;
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        auto card = env.card(kMatch);
        QTest::mouseClick(card->viewButton(), Qt::LeftButton);
        OverlayHost* host = OverlayHost::of(card.get());
        QCOMPARE(host->currentSnackText(), SessionSingleMatchAnalysis::kProcessing);
        QVERIFY(!host->currentSnackIcon().isEmpty());
        // The notice must stand until the last millisecond of its time and be gone on the next, so
        // the clock stops just short of the end first.
        clock.advance(OverlayHost::defaultSnackMs - 1);
        QCOMPARE(host->currentSnackText(), SessionSingleMatchAnalysis::kProcessing);
        clock.advance(1);
        QVERIFY(host->currentSnackText().isEmpty());
        // The event belongs to opening the analysis. A click that only brings up the notice must
        // not be reported as a view.
        QVERIFY(!env.eventNames().contains(QStringLiteral("b_vanalysis_sessend")));
    }

    // ---------------------------------------------------------------- card data

    void figuresBesideTheirBenchmark_data() {
        QTest::addColumn<qint64>("networth");
        QTest::addColumn<double>("benchNetWorth");
        QTest::addColumn<bool>("withBench");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("bench");
        // 999 is 0.999 thousand, which one decimal rounds up to 1.0k. The benchmark has a leading
        // slash and no "k", so 11000 reads "/11.0".
        QTest::newRow("rounds up to a thousand") << qint64(999) << 11000.0 << true << "1.0k" << "/11.0";
        // 12345 is 12.345 thousand and is rounded down to 12.3k, while the benchmark of 19850 is
        // 19.85 and becomes 19.9.
        QTest::newRow("one decimal") << qint64(12345) << 19850.0 << true << "12.3k" << "/19.9";
        // Without a benchmark record the text is empty and not "/0.0", so the zero in this row is
        // never shown.
        QTest::newRow("no benchmark") << qint64(12345) << 0.0 << false << "12.3k" << "";
    }
    void figuresBesideTheirBenchmark() {
        QFETCH(qint64, networth);
        QFETCH(double, benchNetWorth);
        QFETCH(bool, withBench);
        QFETCH(QString, value);
        QFETCH(QString, bench);
        Json body = sessionMatchBody(kMatch);
        // Only the net worth changes from row to row. The other figures come from the fixtures,
        // which is why the later checks can use fixed texts for every row.
        body["session_data"]["net_worth"] = networth;
        Json b = Json::parse(fixtureText(QStringLiteral("game_session/benchmark.json")));
        b["net_worth"] = benchNetWorth;
        const auto stats = sessionStats(MatchEndModel::fromJson(body), withBench ? std::optional(BenchmarGCSModel::fromJson(b)) : std::nullopt);
        QCOMPARE(int(stats.size()), 7);
        QCOMPARE(stats[0].label(), QStringLiteral("N/W:"));
        QCOMPARE(stats[0].value(), value);
        QCOMPARE(stats[0].benchmark(), bench);
        QStringList labels, benches;
        // The comma operator puts both appends in the one loop body, so the two lists stay in step
        // and index i means the same stat in each.
        for (const SessionStat& s : stats) labels << s.label(), benches << s.benchmark();
        QCOMPARE(labels.join(' '), QStringLiteral("N/W: XPM: LH/DN: Death Par: Wards: Kill Par: KDA:"));
        // Joining the benchmarks gives an empty string only if all seven are empty. With a
        // benchmark, mid(1) leaves out the net worth already checked above. The rest are rounded
        // to whole numbers, for example 745.2 to "/745" and 248.5 last hits to "249".
        if (!withBench) QCOMPARE(benches.join(QString()), QString());
        else QCOMPARE(benches.mid(1), (QStringList{"/745", "249/12", "/18%", "0/1", "/61%", "9/4/9"}));
        // Participation is rounded half away from zero: 18.75 and 54.5 in the fixture.
        QCOMPARE(stats[3].value(), QStringLiteral("19%"));
        QCOMPARE(stats[5].value(), QStringLiteral("55%"));
    }

    // One match, one figure: once its analysis is held, the session card shows the analysis' own
    // figures beside its own benchmarks, those of the debrief, even where the match end's live
    // figures and the bracket file fetched at its end said otherwise (812.6 and 745.2 XPM, 301 and
    // 248.5 last hits in the fixtures, against the analysis' 702.5 and 640, 263 and 240).
    void theCardAndTheDebriefOfAMatchAgree() {
        SessionScreenEnv env;
        QVERIFY(env.recordSession({sessionMatchBody(kMatch)}));
        auto screen = env.open();
        QVERIFY(settle([&] { return screen->cards().size() == 1; }));
        // The card is looked up again at each call, because the page may be built again between
        // calls and a kept pointer could then be stale. An unknown label gives a blank stat, so
        // the comparison fails instead of the test crashing.
        const auto statOf = [&](const QString& label) {
            for (const SessionStat& s : screen->cards().value(0)->matchData().stats())
                if (s.label() == label) return s;
            return SessionStat(QString(), QString(), QString());
        };
        // Before the analysis the card has only the match end and the bracket file.
        QCOMPARE(statOf(QStringLiteral("XPM:")).benchmark(), QStringLiteral("/745"));

        QVERIFY(env.cacheAnalysis(kMatch, "analysis_mid.json"));
        // The score comes only from the analysis, so once it is there the card has taken over the
        // new record and its figures can be compared.
        QVERIFY(settle([&] { return screen->cards().value(0)->matchData().score().has_value(); }));
        PgaDebriefView debrief(*env.pga.cachedDetails(kMatch));
        // The hero section's bars: net worth, XPM, kill and death participation, last hits.
        const QList<PgaV3BenchmarkBar*> bars = debrief.findChildren<PgaV3BenchmarkBar*>();
        QCOMPARE(bars.size(), 5);
        // The bars are picked by position, in the order given above: index 1 is XPM and index 4
        // last hits. The size check before this keeps both indexes in range and fails if a bar is
        // added or removed.
        const PgaBenchTexts xpm = bars[1]->texts(), lh = bars[4]->texts();
        QCOMPARE(statOf(QStringLiteral("XPM:")).value(), xpm.value);
        QCOMPARE(statOf(QStringLiteral("XPM:")).benchmark(), QLatin1Char('/') + xpm.benchmark);
        // The card joins last hits and denies as "263/12" while the debrief's bar has the last
        // hits alone, so only the part before the slash is compared. The same goes for the
        // benchmark, "240/9".
        QCOMPARE(statOf(QStringLiteral("LH/DN:")).value().section(QLatin1Char('/'), 0, 0), lh.value);
        QCOMPARE(statOf(QStringLiteral("LH/DN:")).benchmark().section(QLatin1Char('/'), 0, 0), lh.benchmark);
        // The rest of the seven from the same record, the participations as whole percents.
        QStringList values, benches;
        for (const SessionStat& s : screen->cards().value(0)->matchData().stats()) values << s.value(), benches << s.benchmark();
        // All seven come from the analysis now: its 702.5 XPM shows as 703, and the benchmark has
        // moved from "/745" to "/640". Had only some of the figures been taken over, one of these
        // lists would differ.
        QCOMPARE(values, (QStringList{"23.3k", "703", "263/12", "15%", "4/6", "71%", "9/5/17"}));
        QCOMPARE(benches, (QStringList{"/21.0", "/640", "240/9", "/18%", "3/4", "/62%", "7/6/14"}));
    }

    void cardDataFollowsTheMatch() {
        // The hero number is one the hero data does not know, which gives the fallback name and an
        // empty icon path. The spaces around "Loss" check that the result is still recognised as a
        // loss.
        Json body = sessionMatchBody(kMatch, 987654, " Loss ");
        // Both time fields get the same value, so the expected text holds whichever one is read:
        // 2400 seconds are 40 minutes, shown as "40:00".
        body["session_data"]["duration_seconds"] = 2400;
        body["session_data"]["game_time"] = 2400;
        const MatchData d = sessionMatchData(MatchEndModel::fromJson(body), std::nullopt, nullptr);
        QCOMPARE(d.heroName(), QStringLiteral("Unknown hero"));
        QCOMPARE(d.heroIconPath(), QString());
        QVERIFY(d.isLoss());
        QCOMPARE(d.duration(), QStringLiteral("40:00"));
        // The expected date goes through the same formatter as the card's, so this checks which
        // timestamp is used and not how it is written out.
        QCOMPARE(d.date(), sessionCardDate(QStringLiteral("2025-03-07T19:42:10Z")));
        QVERIFY(!d.score());
    }

    // ---------------------------------------------------------------- the screen

    void milestone_data() {
        QTest::addColumn<QString>("steam");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("failureLine");
        QTest::addColumn<int>("recordReads");  // the mark reads the latest record again
        const QString pending = R"({"records":[{"_doc_id":"d1","_is_mls_firstcoachmatch":false}]})";
        QTest::newRow("no steam id") << "" << 200 << pending << false << false << false << 0;
        // Two reads are expected: one for the check and one by the mark, which looks up the latest
        // record again before it patches it.
        QTest::newRow("pending") << "76561198000000001" << 200 << pending << true << true << false << 2;
        QTest::newRow("already marked") << "76561198000000001" << 200 << R"({"records":[{"_doc_id":"d1","_is_mls_firstcoachmatch":true}]})"
                                        << false << false << false << 1;
        // A failing check must write one console line and send no milestone. The screen has to
        // stay up all the same, which the last check of the test confirms.
        QTest::newRow("check fails") << "76561198000000001" << 500 << "{}" << false << false << true << 1;
    }
    void milestone() {
        QFETCH(QString, steam);
        QFETCH(int, status);
        QFETCH(QString, records);
        QFETCH(bool, sent);
        QFETCH(bool, marked);
        QFETCH(bool, failureLine);
        QFETCH(int, recordReads);
        SessionScreenEnv env;
        // Set before the screen opens, because the check runs on opening. With an empty id it must
        // not send even the first read.
        env.steamId = steam;
        env.backend.reply("GET", "/consent/records", FakeBackend::json(status, records.toStdString()));
        env.backend.reply("PATCH", "/consent/records/d1", FakeBackend::json(200, "{}"));
        auto screen = env.open();
        if (!steam.isEmpty()) QVERIFY(settle([&] { return env.backend.count("GET", "/consent/records") >= 1; }));
        if (marked) QVERIFY(settle([&] { return env.backend.count("PATCH", "/consent/records/d1") == 1; }));
        if (failureLine)
            QVERIFY2(settle([&] { return env.linesWith(QStringLiteral("[SessionAnalysis] mls_coachedmatch check/update failed: ")) == 1; }),
                     qPrintable(env.console.lines().join(QLatin1Char('\n')).right(900)));
        pumpFrames();
        // Gives the analytics events time to arrive before the list is read, since a missing
        // milestone event would otherwise prove little. The request counts below are exact, so a
        // second check or a second mark would fail too.
        settle([&] { return env.eventNames().contains(QStringLiteral("tab_sessend_open")); });
        QCOMPARE(env.eventNames().contains(QStringLiteral("mls_coachedmatch")), sent);
        QCOMPARE(env.backend.count("GET", "/consent/records"), recordReads);
        QCOMPARE(env.backend.count("PATCH", "/consent/records/d1"), marked ? 1 : 0);
        if (marked) {
            const std::vector<FakeBackend::Request> requests = env.backend.requests();
            // The search is sure to find a request, because the count above has just established
            // exactly one PATCH to this record, so the iterator can be dereferenced.
            const auto patch = std::find_if(requests.begin(), requests.end(), [](const FakeBackend::Request& r) { return r.method == "PATCH"; });
            // The patch carries the flag and nothing else, so no other field of the consent record
            // is touched by marking the milestone.
            QCOMPARE(QString::fromStdString(Json::parse(patch->body).dump()), QStringLiteral(R"({"_is_mls_firstcoachmatch":true})"));
        }
        QVERIFY(screen->isVisible());
    }

    void openAndCloseEventsAndTheSessionIsShownOnce() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t1"})"));
        // The result is held so that the summary stays pending for as long as the screen is open.
        // The close and the clearing must not depend on its answer.
        env.backend.reply("GET", "/session-summary/t1", FakeBackend::held());
        ManualClock clock;
        QVERIFY(env.recordSession({sessionMatchBody(kMatch), sessionMatchBody(QStringLiteral("7981234601"), 8, "Loss", "carry")}));
        {
            auto screen = env.open();
            QVERIFY(!screen->showsEmpty());
            QCOMPARE(screen->cards().size(), 2);
            QVERIFY(screen->findChild<QWidget*>(QStringLiteral("session_match_") + kMatch));
            QVERIFY(env.console.lines().contains(QStringLiteral("SESSION MATCHES----> [") + env.goals->sessionMatches()[0].toString() +
                                                 QStringLiteral(", ") + env.goals->sessionMatches()[1].toString() + QLatin1Char(']')));
            QCOMPARE(textOf(screen.get(), "session-card-date"), sessionCardDate(env.goals->sessionMatches()[0].date()));
            QCOMPARE(screen->findChild<CommonGameHeader*>() != nullptr, true);
            // No other virtual time passes while the screen is open, so this is exactly the
            // duration the close event has to report.
            clock.advance(2500);
        }
        QVERIFY(settle([&] { return env.eventNames().contains(QStringLiteral("tab_sessend_close")); }));
        const QStringList names = env.eventNames();
        QVERIFY(names.indexOf(QStringLiteral("sessend_view")) < names.indexOf(QStringLiteral("tab_sessend_open")));
        QCOMPARE(env.lastProperties(QStringLiteral("tab_sessend_close"))["duration_ms"].get<qint64>(), qint64(2500));
        // A screen torn down clears the session once its teardown is back in the loop.
        QVERIFY(settle([&] { return env.goals->sessionMatches().isEmpty(); }));
        // A second screen on the same providers finds the session gone and shows the empty state.
        // This is what keeps a session from being shown twice.
        auto again = env.open();
        QVERIFY(again->showsEmpty());
        QCOMPARE(textOf(again.get(), "session-empty"), SessionAnalysis::kEmpty);
        // Empty, it leads on with one way out, not a header with a second back arrow.
        QVERIFY(!again->findChild<CommonGameHeader*>());
        QVERIFY(again->findChild<QWidget*>(QStringLiteral("empty-state-action")));
        env.backend.releaseHeld();
    }

    // The router keeps a page it navigated away from, hidden, until the next one replaces it.
    void navigatingAwayEndsTheScreenOnce() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(kMatch)}));
        ManualClock clock;
        QWidget window;
        window.resize(1440, 900);
        // The window is the parent, but the test keeps the pointer so that it can hide the screen
        // and delete it as two separate steps, as happens with a routed page.
        auto* screen = new SessionAnalysis(env.deps(), &window);
        window.show();
        pumpFrames();
        QVERIFY(screen->cards().value(0)->isPolling());
        screen->hide();
        QVERIFY(screen->hasLeft());
        // Checked without waiting: on a hide, the session is cleared within the call itself. A
        // screen that is destroyed instead clears it only later, from the event loop.
        QVERIFY(env.goals->sessionMatches().isEmpty());
        // The hidden screen and its card still exist, so a poller left running would send its
        // first request now.
        clock.advance(SessionSingleMatchAnalysis::kPollIntervalMs);
        pumpFrames();
        QCOMPARE(env.requestsTo(analysisPath(kMatch)), 0);
        // The end of the screen has already been handled by the hide. The destructor must not
        // report it again, so the close event is counted and not just looked for.
        delete screen;
        QVERIFY(settle([&] { return env.eventNames().contains(QStringLiteral("tab_sessend_close")); }));
        pumpFrames();
        QCOMPARE(env.eventNames().count(QStringLiteral("tab_sessend_close")), 1);
    }

    // At quit the screen dies with the main layout around it: nothing of its end may reach the
    // layout while that is half destroyed, and the session is still cleared afterwards.
    void destroyedWithItsParentsItNotifiesNoneOfThem() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        env.backend.reply("GET", analysisPath(kMatch), FakeBackend::json(404, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(kMatch)}));
        QWidget window;
        window.resize(1440, 900);
        // A widget between the window and the screen plays the main layout. Deleting it destroys
        // the screen as its child, so no pointer to the screen is kept.
        auto* layout = new QWidget(&window);
        new SessionAnalysis(env.deps(), layout);
        window.show();
        pumpFrames();
        bool tearingDown = false;
        int notifiedDuringTeardown = 0;
        // Two receivers are used: the layout that is being destroyed, and the test object, which
        // outlives it. The second still records a notification if the layout's own connection is
        // already gone.
        connect(env.goals.get(), &GoalSettingProvider::changed, layout, [&] { notifiedDuringTeardown += tearingDown ? 1 : 0; });
        connect(env.goals.get(), &GoalSettingProvider::changed, this, [&] { notifiedDuringTeardown += tearingDown ? 1 : 0; });
        // The window is hidden before the flag is set, so anything the hide sets off is not
        // counted. Only notifications that arrive during the delete raise the number.
        window.hide();
        tearingDown = true;
        delete layout;
        tearingDown = false;
        QCOMPARE(notifiedDuringTeardown, 0);
        // The clearing is put off to the event loop, not dropped, so it has to be waited for after
        // the delete.
        QVERIFY(settle([&] { return env.goals->sessionMatches().isEmpty(); }));
    }

    void summaryWaitsThenShowsTheTextOrTheFailure() {
        SessionScreenEnv env;
        // The summary takes two steps: the submit returns a task id, and the text is then fetched
        // under that id. The panel waits through both.
        env.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t1"})"));
        env.backend.reply("GET", "/session-summary/t1",
                          FakeBackend::json(200, R"({"status":"complete","result":{"session_id":"s-1","llm_summary":"Lane well, group earlier."}})"));
        ManualClock clock;
        QVERIFY(env.recordSession({sessionMatchBody(kMatch)}));
        auto screen = env.open();
        QVERIFY(screen->summary()->isWaiting());
        QCOMPARE(screen->summary()->shownText(), SessionSummary::kWaiting);
        QVERIFY(screen->summary()->findChild<QWidget*>(QStringLiteral("session-summary-spinner"))->isVisibleTo(screen->summary()));
        QCOMPARE(textOf(screen->summary(), "session-summary-title"), QStringLiteral("Session Summary"));
        // The clock may move only once the task is submitted. The wait for the result starts from
        // there, and time advanced earlier would not count towards it.
        QVERIFY(settle([&] { return env.console.lines().contains(QStringLiteral("[Analytics] Task submitted: t1")); }));
        clock.advance(3000);
        QVERIFY(settle([&] { return !screen->summary()->isWaiting(); }));
        QCOMPARE(screen->summary()->shownText(), QStringLiteral("Lane well, group earlier."));

        // The next session's submit is refused: its failure replaces the spinner.
        env.goals->clearSession();
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(QStringLiteral("7981234601"))}));
        QVERIFY(settle([&] { return env.goals->sessionAnalyticsFailure().has_value(); }));
        // The panel takes the answer in a turn of its own, after the one it arrived in.
        QVERIFY(settle([&] { return !screen->summary()->isWaiting(); }));
        pumpFrames();
        QVERIFY(!screen->showsEmpty());
        QVERIFY(!screen->summary()->isWaiting());
        // The panel shows the provider's own message for the failure, so the expected text is read
        // from there and not repeated here.
        QCOMPARE(screen->summary()->shownText(), env.goals->sessionAnalyticsFailure()->message());
        QVERIFY(!screen->summary()->findChild<QWidget*>(QStringLiteral("session-summary-spinner"))->isVisibleTo(screen->summary()));
    }

    // The provider notifies for more than the page shows. A match start while the summary is up
    // changes nothing on it: the page is not built again (its cards keep their widgets and no
    // second "SESSION MATCHES" line is written). The analysis arriving while the cards are still
    // being placed, with a match starting beside it, ends on the page a build in one go gives: the
    // summary's text, every card in order with its match's figures.
    void aMatchStartLeavesThePageAndTheSummaryEndsRightMidPlacement() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t2"})"));
        env.backend.reply("GET", "/session-summary/t2",
                          FakeBackend::json(200, R"({"status":"complete","result":{"session_id":"s-2","llm_summary":"Ward the river first."}})"));
        ManualClock clock;
        const QStringList& ids = kThreeMatches;
        QVERIFY(recordThreeMatchSession(env));
        // Built by hand because env.open() returns a page whose cards are all placed. Here no turn
        // of the event loop may pass between showing the screen and the first checks.
        auto screen = std::make_unique<SessionAnalysis>(env.deps());
        screen->resize(1440, 900);
        screen->show();
        QVERIFY(screen->placingCards());
        // Each build of the page writes one such line, so this number serves as a build counter.
        // It is taken before the first match start, and the later checks are made against it.
        const int builds = env.linesWith(QStringLiteral("SESSION MATCHES----> "));
        env.goals->handleMatchStarted(QStringLiteral("7981234700"));
        QCOMPARE(env.linesWith(QStringLiteral("SESSION MATCHES----> ")), builds);
        QVERIFY(settle([&] { return env.console.lines().contains(QStringLiteral("[Analytics] Task submitted: t2")); }));
        clock.advance(3000);
        QVERIFY(settle([&] { return env.goals->sessionAnalytics().has_value(); }));
        // This second match start comes right after the summary's arrival, before the panel has
        // shown the text. It must neither swallow the rebuild that the summary calls for nor add
        // another.
        env.goals->handleMatchStarted(QStringLiteral("7981234701"));
        QVERIFY(settle([&] { return !screen->summary()->isWaiting() && !screen->placingCards(); }));
        pumpFrames();
        QCOMPARE(screen->summary()->shownText(), QStringLiteral("Ward the river first."));
        QVERIFY(!screen->summary()->findChild<QWidget*>(QStringLiteral("session-summary-spinner"))->isVisibleTo(screen->summary()));
        const QList<SessionSingleMatchAnalysis*> cards = screen->cards();
        QCOMPARE(cards.size(), ids.size());
        const QList<MatchEndModel>& matches = env.goals->sessionMatches();
        const auto& benchmarks = env.goals->sessionBenchmarks();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QCOMPARE(cards[i]->matchId(), ids[i]);
            // The list of benchmarks can be shorter than that of the matches, and an entry can
            // itself be empty. Both cases give no benchmark, so the expected data is built for
            // every card.
            const std::optional<BenchmarGCSModel> bench = std::size_t(i) < benchmarks.size() ? benchmarks[std::size_t(i)] : std::nullopt;
            const MatchData want = sessionMatchData(matches[i], bench, &env.pga);
            QCOMPARE(cards[i]->matchData().heroName(), want.heroName());
            QCOMPARE(cards[i]->matchData().result(), want.result());
            QCOMPARE(cards[i]->matchData().role(), want.role());
            // The sizes are compared first because the loop below indexes both lists by the size
            // of the expected one.
            QCOMPARE(cards[i]->matchData().stats().size(), want.stats().size());
            for (std::size_t k = 0; k < want.stats().size(); ++k) {
                QCOMPARE(cards[i]->matchData().stats()[k].value(), want.stats()[k].value());
                QCOMPARE(cards[i]->matchData().stats()[k].benchmark(), want.stats()[k].benchmark());
            }
        }
        // The page was built once for the session, whatever the provider said meanwhile, and
        // again once for the summary.
        QCOMPARE(env.linesWith(QStringLiteral("SESSION MATCHES----> ")), builds + 1);
        // Counts every card widget under the screen, not just those it lists, so a card left
        // behind by the earlier build would be found.
        QCOMPARE(screen->findChildren<SessionSingleMatchAnalysis*>().size(), ids.size());
    }

    void onlyTheFirstCardCarriesTheTourAnchors() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(kMatch), sessionMatchBody(QStringLiteral("7981234601"))}));
        auto screen = env.open();
        const auto cards = screen->cards();
        QCOMPARE(cards.size(), 2);
        // The casts give both sides the type QWidget*, since QCOMPARE needs matching types.
        // Widgets are compared by address, so it has to be this very card and not one that looks
        // like it.
        QCOMPARE(SessionTour::matchCard().widget(), static_cast<QWidget*>(cards[0]));
        QCOMPARE(SessionTour::viewFullMatch().widget(), static_cast<QWidget*>(cards[0]->viewButton()));
        QCOMPARE(SessionTour::summary().widget(), static_cast<QWidget*>(screen->summary()));
        QVERIFY(cards[0]->carriesViewAnchor());
        QVERIFY(!cards[1]->carriesViewAnchor());
    }

    // The cards of a session are placed one per turn of the event loop, not all in the step that
    // builds the page: the first at once, the others after it. Once placed, the page is the one a
    // build in one go gives: a card per match in the session's order, each in its named pad, with
    // the match's own figures, and the tour anchors on the first only. A notification while the
    // cards are still coming (the same matches) leaves that unchanged.
    void theCardsArePlacedOnePerTurnAndEndAsBuiltInOneGo() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        const QStringList& ids = kThreeMatches;
        QVERIFY(recordThreeMatchSession(env));
        auto screen = std::make_unique<SessionAnalysis>(env.deps());
        screen->resize(1440, 900);
        screen->show();
        // No event has been processed since the screen was shown, so only the card placed by the
        // build itself is there.
        QCOMPARE(screen->cards().size(), 1);
        QVERIFY(screen->placingCards());
        env.goals->clearSessionSummaryReady();  // the provider notifies while the cards are coming
        // The notification neither places the remaining cards at once nor starts over with a
        // second first card.
        QCOMPARE(screen->cards().size(), 1);
        QVERIFY(settle([&] { return !screen->placingCards(); }));
        pumpFrames();

        // Flattens the data into one string, so that a single comparison covers every field and a
        // failure prints both sides in full. A missing score becomes "-", which no number can
        // equal.
        const auto describe = [](const MatchData& d) {
            QStringList parts{d.matchId().value_or(QString()), d.heroName(), d.heroIconPath(), d.role(), d.facetSelected(), d.date(),
                              d.duration(), d.result(), d.score() ? QString::number(*d.score()) : QStringLiteral("-")};
            for (const SessionStat& stat : d.stats()) parts << stat.label() << stat.value() << stat.benchmark();
            return parts.join(QLatin1Char('|'));
        };
        const QList<SessionSingleMatchAnalysis*> cards = screen->cards();
        QCOMPARE(cards.size(), ids.size());
        const QList<MatchEndModel>& matches = env.goals->sessionMatches();
        const auto& benchmarks = env.goals->sessionBenchmarks();
        auto* column = screen->findChild<QWidget*>(QStringLiteral("session_matches"));
        QVERIFY(column);
        // Checked before the loop so that itemAt() finds an item for each index, and so that a pad
        // too many is noticed as well.
        QCOMPARE(column->layout()->count(), ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QWidget* pad = column->layout()->itemAt(int(i))->widget();
            QCOMPARE(pad->objectName(), QStringLiteral("session_match_") + ids[i]);
            QCOMPARE(cards[i]->parentWidget(), pad);
            QVERIFY(cards[i]->isVisible());
            const std::optional<BenchmarGCSModel> bench = std::size_t(i) < benchmarks.size() ? benchmarks[std::size_t(i)] : std::nullopt;
            QCOMPARE(describe(cards[i]->matchData()), describe(sessionMatchData(matches[i], bench, &env.pga)));
            QCOMPARE(cards[i]->carriesViewAnchor(), i == 0);
        }
        QCOMPARE(SessionTour::matchCard().widget(), static_cast<QWidget*>(cards[0]));
        QCOMPARE(SessionTour::viewFullMatch().widget(), static_cast<QWidget*>(cards[0]->viewButton()));
        QCOMPARE(screen->findChildren<SessionSingleMatchAnalysis*>().size(), ids.size());
    }

    void tourCheck_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("withMatch");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<bool>("mini");
        // A paused tour goes on even without a match on the page. The short tour of the next two
        // rows needs both a completed tour and a match.
        QTest::newRow("paused, no matches") << true << false << false << true << false;
        QTest::newRow("completed, a match") << false << true << true << false << true;
        QTest::newRow("completed, no matches") << false << true << false << false << false;
        // A match alone starts nothing: as long as the first tour has not been completed, the
        // screen must leave the tour inactive.
        QTest::newRow("never completed") << false << false << true << false << false;
    }
    void tourCheck() {
        QFETCH(bool, paused);
        QFETCH(bool, completed);
        QFETCH(bool, withMatch);
        QFETCH(bool, resumed);
        QFETCH(bool, mini);
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        if (paused) {
            // The tour has to be running before it can be paused or completed, so each of the two
            // set-ups starts it first and then brings it to the state it needs.
            QVERIFY(env.tour->maybeStartFirstRun());
            env.tour->pauseUntilSessionEnd();
            QVERIFY(env.storage.isWelcomeTourPausedAtSessionEnd());
        }
        if (completed) {
            QVERIFY(env.tour->maybeStartFirstRun());
            env.tour->complete();
        }
        // Whichever set-up ran, no tour is active at this point, so one found active later was
        // started by opening the screen.
        QVERIFY(!env.tour->isActive());
        if (withMatch) QVERIFY(env.recordSession({sessionMatchBody(kMatch)}));
        auto screen = env.open();
        pumpFrames();
        QCOMPARE(env.tour->isActive(), resumed || mini);
        if (resumed) QCOMPARE(env.tour->stopIndex(), TourStops::kSessionSummary);
        QCOMPARE(env.tour->isMiniTour(), mini);
    }

    void scrollOffsetSurvivesARebuild() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(kMatch), sessionMatchBody(QStringLiteral("7981234601")),
                                   sessionMatchBody(QStringLiteral("7981234655"))}));
        auto screen = env.open();
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        // If the page were shorter than this, the scroll bar would limit the value below, and the
        // test would no longer check an offset of 200.
        QVERIFY(bar->maximum() > 200);
        bar->setValue(200);
        // Scrolling alone stores the offset under the screen's key. The rebuild below has this
        // stored value to go back to.
        QCOMPARE(env.offsets.offset(SessionAnalysis::kScrollKey).value_or(-1), 200);
        QVERIFY(env.cacheAnalysis(kMatch, "analysis_mid.json"));  // the analysis provider notifies: a rebuild
        pumpFrames();
        QCOMPARE(bar->value(), 200);
        QCOMPARE(screen->cards().size(), 3);
    }

    void scrollingToTheCardsReportsTheirSection() {
        SessionScreenEnv env;
        env.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        QVERIFY(env.recordSession({sessionMatchBody(kMatch), sessionMatchBody(QStringLiteral("7981234601")),
                                   sessionMatchBody(QStringLiteral("7981234655"))}));
        ManualClock clock;
        auto screen = env.open();
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        // The end of the page gives a known depth, 100 percent, and brings the match cards into
        // view as the section.
        bar->setValue(bar->maximum());
        // The section is reported only after the page has stood still for one second: nothing at
        // 999 ms, then the event one millisecond later.
        clock.advance(999);
        QVERIFY(!env.eventNames().contains(QStringLiteral("s_sessend")));
        clock.advance(1);
        QVERIFY(settle([&] { return env.eventNames().contains(QStringLiteral("s_sessend")); }));
        const Json p = env.lastProperties(QStringLiteral("s_sessend"));
        QCOMPARE(QString::fromStdString(p["section_viewed"].get<std::string>()), QStringLiteral("session_matches"));
        QCOMPARE(p["scroll_depth"].get<int>(), 100);
    }

    void backWithoutMatchesClearsThenLeaves() {
        SessionScreenEnv env;
        // No session was recorded, so the screen opens in its empty state straight away.
        auto screen = env.open();
        QVERIFY(screen->showsEmpty());
        // The frame's back button is the only back arrow; the empty state leads on by its action.
        QVERIFY(!screen->findChild<QWidget*>(QStringLiteral("common-game-header-back")));
        auto* empty = screen->findChild<QWidget*>(QStringLiteral("session-empty-state"));
        QVERIFY(empty);
        auto* action = empty->findChild<QWidget*>(QStringLiteral("empty-state-action"));
        QVERIFY(action);
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(env.went, QStringList{QStringLiteral("/game-analysis")});
    }

    // ---------------------------------------------------------------- the meter

    void meterGeometry_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<double>("sweep");
        // At zero there is no arc and no knob, so the test stops at hasValue and the sweep in this
        // row is not compared.
        QTest::newRow("zero") << 0.0 << false << 0.0;
        QTest::newRow("full") << 10.0 << true << 270.0;
        QTest::newRow("half") << 5.0 << true << 135.0;
        // The scale runs from 0 to 10 over 270 degrees, that is 27 degrees a point. The painter
        // does not limit the value, so 12 gives 324 and runs past the end of the track.
        QTest::newRow("past the end") << 12.0 << true << 324.0;
    }
    void meterGeometry() {
        QFETCH(double, value);
        QFETCH(bool, hasValue);
        QFETCH(double, sweep);
        CircularMeterPainter painter;
        painter.value = value;
        const CircularMeterGeometry g = painter.geometry(QSizeF(200, 200));
        QCOMPARE(g.radius, 84.0);
        QCOMPARE(g.trackStroke, 12.0);
        QCOMPARE(g.hasValue, hasValue);
        if (!hasValue) return;
        QCOMPARE(g.sweepDeg, sweep);
        // The track starts at the lower left, at 135 degrees with y pointing down. A value of 5
        // adds another 135 and ends at 270, straight up, so the knob's y is 100 - 84 = 16. For 10
        // the end is 405, the same as 45 degrees, at the lower right.
        if (value == 5.0) {
            // Straight up from the centre.
            QVERIFY(qAbs(g.knob.x() - 100.0) < 1e-9);
            QVERIFY(qAbs(g.knob.y() - 16.0) < 1e-9);
        }
        if (value == 10.0) {
            // The lower right end of the track, mirror of the start.
            QVERIFY(qAbs(g.knob.x() - (100 + 84 * std::cos(M_PI / 4))) < 1e-9);
            QVERIFY(qAbs(g.knob.y() - (100 + 84 * std::sin(M_PI / 4))) < 1e-9);
        }
    }

    void meterKnobByWindowWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("knob");
        QTest::addColumn<double>("centre");
        // Only this width counts as a tablet, which halves the knob's radius from 12 to 6. The
        // rows at 1200 and 599 lie outside the range on either side and keep the full size.
        QTest::newRow("1199") << 1199.0 << 6.0 << 5.6;
        QTest::newRow("1200") << 1200.0 << 12.0 << 8.0;
        QTest::newRow("599") << 599.0 << 12.0 << 8.0;
    }
    void meterKnobByWindowWidth() {
        QFETCH(double, width);
        QFETCH(double, knob);
        QFETCH(double, centre);
        CircularMeterPainter painter;
        painter.value = 7;
        // Half of this is the radius of 12 expected at the widths that are not a tablet's.
        painter.knobSize = 24;
        painter.tabletWidth = CircularMeterPainter::isTabletWidth(width);
        const CircularMeterGeometry g = painter.geometry(QSizeF(200, 200));
        QCOMPARE(g.knobRadius, knob);
        QVERIFY(qAbs(g.knobCentreRadius - centre) < 1e-9);
    }

    void meterCountsUpAndGlidesFromWhereItStands() {
        // Takes over animation time, so it is created before any meter and the meters move only
        // when the test advances it.
        SteppedAnimationDriver driver;
        CircularMeterConfig config;
        config.value = 0;
        CustomCircularMeter zero(config);
        zero.resize(160, 160);
        zero.show();
        // Longer than the whole count-up, so the text is the final one. A meter at 0 still shows
        // its two decimals but draws no value arc.
        driver.advance(1600);
        QCOMPARE(zero.displayedText(), QStringLiteral("0.00"));
        QVERIFY(!zero.painter().geometry(QSizeF(160, 160)).hasValue);

        config.value = 8;
        CustomCircularMeter meter(config);
        meter.resize(160, 160);
        meter.show();
        QCOMPARE(meter.displayedValue(), 0.0);
        // Run the count-up until it stands at 4 (the eased curve passes it early).
        while (meter.displayedValue() < 4.0) driver.advance(1);
        const double from = meter.displayedValue();
        QVERIFY(from < 4.01);
        meter.setValue(6);
        // Setting a new value must not make the number jump. The animation starts again from what
        // is displayed, not from 0 and not from the old target of 8.
        QCOMPARE(meter.displayedValue(), from);
        driver.advance(750);
        QVERIFY(meter.displayedValue() > from && meter.displayedValue() < 6.0);
        // Together with the 750 before it this makes 1499 ms, just short of the end, so the value
        // is still below 6. The next 10 ms complete the glide, and it lands on exactly 6.
        driver.advance(749);
        QVERIFY(meter.displayedValue() < 6.0);
        driver.advance(10);
        QCOMPARE(meter.displayedValue(), 6.0);
        QCOMPARE(meter.displayedText(), QStringLiteral("6.00"));
        meter.setValue(6);  // the same value changes nothing
        QCOMPARE(meter.animation()->state(), QAbstractAnimation::Stopped);
    }

    void capitalizeHelpers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("whole");
        // The three helpers agree on plain lower-case text except that capitalizeWords raises each
        // word. The mixed-case row is the one that tells the other two apart.
        QTest::newRow("two words") << "session summary" << "Session Summary" << "Session summary" << "Session summary";
        QTest::newRow("two spaces") << "session  summary" << "Session  Summary" << "Session  summary" << "Session  summary";
        // capitalizeFirst changes the first letter and leaves the rest as it is, while capitalize
        // also lowers everything after it. capitalizeWords keeps the inner capitals as well.
        QTest::newRow("mixed case") << "vEXARIN score" << "VEXARIN Score" << "VEXARIN score" << "Vexarin score";
        // Empty input has no first letter to raise and must come back empty.
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void capitalizeHelpers() {
        QFETCH(QString, text);
        QFETCH(QString, words);
        QFETCH(QString, first);
        QFETCH(QString, whole);
        QCOMPARE(capitalizeWords(text), words);
        QCOMPARE(capitalizeFirst(text), first);
        QCOMPARE(capitalize(text), whole);
    }
};

// Registers the class with the shared test runner. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
VEXARIN_TEST(SessionSummaryScreenTest)
#include "tst_session_summary_screen.moc"
