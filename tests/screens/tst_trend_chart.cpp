// The trend chart over the real performance and analysis providers on the fake backend: what it
// plots for a range, the requests it makes when created, given new points, changed or removed,
// its hover targets following the dots, and the tooltips of points with and without outcomes.
#include "../performance/performance_test_env.h"
#include "test_registry.h"

#include "presentation/providers/pga_detail_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/dot_position_settler.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "ui/theme/ui_scale.h"

#include <QTest>
#include <QUrlQuery>
#include <memory>

using namespace TrendChart;

namespace {
// The base lies above the 32-bit range, so the sum in idOf has to stay 64-bit. Consecutive offsets
// give each index an id of its own, and analysisPath uses the same ids, so a reply registered for
// index i belongs to point i.
const qint64 kFirstId = 7981234500;

QString idOf(int i) { return QString::number(kFirstId + i); }
std::string analysisPath(int i) { return playerPath("/pga/" + idOf(i).toStdString()); }

// One row of the list the chart is given. The score is a QVariant so that a test can pass a
// missing or a text score. The start time falls by a day per index while the game number rises, so
// tests that expect the last matches go by list order and not by time.
QVariantMap point(int i, QVariant score, double gpm = 500, bool coached = false, QString result = QStringLiteral("won")) {
    QVariantMap p;
    p.insert(QStringLiteral("game"), i + 1);
    p.insert(QStringLiteral("match_id"), idOf(i));
    p.insert(QStringLiteral("vexarin_score"), score);
    p.insert(QStringLiteral("gpm"), gpm);
    p.insert(QStringLiteral("xpm"), 600 + i);
    p.insert(QStringLiteral("start_time"), qint64(1741375330) - 86400 * i);
    p.insert(QStringLiteral("isVexairn"), coached);
    p.insert(QStringLiteral("result"), result);
    return p;
}

// Without a maker the rows vary in a fixed way: scores cycle through 5 to 9, GPM climbs by 10 from
// 400, and indexes divisible by 3 are coached. Index 4, for example, has score 9, GPM 440 and is
// not coached.
QVariantList points(int n, std::function<QVariantMap(int)> make = {}) {
    QVariantList out;
    for (int i = 0; i < n; ++i) out << (make ? make(i) : point(i, 5.0 + (i % 5), 400 + 10 * i, i % 3 == 0));
    return out;
}

// The members refer to one another, so their order matters: C++ builds them as declared and
// destroys them in reverse. The consent service needs the consent API, and the performance
// provider needs the consent service, so each must stand below what it is built from.
struct TrendEnv : ProviderEnv {
    ConsentApiService consentApi{backend.baseUrl()};
    ConsentService consent{consentApi};
    PerformanceProvider performance{storage, consent};
    PGADetailProvider pga{storage};
    TrendEnv() {
        setConsoleEcho(false);
        consentApi.setCachedApiKey(kPerfKey);
        // The replies are registered before the providers receive the account, because the load
        // that follows needs its answers in place.
        backend.reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        backend.reply("GET", playerPath("/minigoals"), FakeBackend::json(404, "{}"));
        backend.reply("GET", playerPath(""), FakeBackend::json(200, statsJson().dump()));
        performance.updateAuth({kSteam, kPerfKey}, false);
        // Statistics requests made here are on the backend's record before a chart exists. Tests
        // of the chart's own requests therefore take the count first and compare only what comes
        // after it.
        runTask(performance.loadPlayerStats(kSteam));
        pga.updateAuth({kSteam, kPerfKey});
    }
    // A reload still on its way would land in the next test's storage.
    ~TrendEnv() {
        // A destructor's body runs before the members are destroyed, so the providers can still
        // finish here. The tests declare their charts after the environment, which means those
        // charts are already gone at this point.
        settle([this] { return !performance.isUpdatingTrend() && !outcomesInFlight(); });
        pumpFrames();
    }
    // The provider is asked one id at a time, so this walks the indexes. The bound of 60 matches
    // the longest list built in these tests; a longer list needs a higher bound, or requests for
    // its later matches would go unnoticed.
    bool outcomesInFlight() const {
        for (int i = 0; i < 60; ++i)
            if (pga.isOutcomeInFlight(idOf(i))) return true;
        return false;
    }
    // The match limits of the statistics requests so far, in order.
    QList<int> statsLimits() const {
        // A request without the match_limit parameter shows up as 0, since empty text converts to
        // 0, so it still counts in the list's length.
        QList<int> out;
        for (const auto& r : backend.requests())
            if (r.path == playerPath("")) out << QUrlQuery(QString::fromStdString(r.query)).queryItemValue(QStringLiteral("match_limit")).toInt();
        return out;
    }
    // Counts a request for any match, as the path only has to contain the analysis segment; each
    // comparison adds 0 or 1.
    int analysisRequests() const {
        int n = 0;
        for (const auto& r : backend.requests()) n += r.path.find("/pga/") != std::string::npos;
        return n;
    }
    // The chart holds plain pointers to this environment's providers and must not outlive it. It
    // gets its size before it is shown, so the first frame is laid out at 1200 wide. With show
    // set, frames are pumped and the first-frame work, the reload and the prefetch, gets under
    // way; without it the caller decides whether a frame ever comes.
    std::unique_ptr<TrendAnalysisChart> chart(QVariantList pts, bool show = true) {
        auto c = std::make_unique<TrendAnalysisChart>(std::move(pts), TrendChartDeps{&performance, &pga});
        c->resize(1200, c->sizeHint().height());
        if (show) {
            c->show();
            pumpFrames();
        }
        return c;
    }
};

// Waits for the chart's first-frame trend reload to end.
void settleReload(TrendEnv& env) { settle([&env] { return !env.performance.isUpdatingTrend(); }); }

// Draws the plot now at its present transition value, so its dots report their centres.
void paintDots(TrendAnalysisChart& chart) {
    // The order counts: the transition is ended first, so the centres reported are the final ones
    // and not a point halfway. repaint() paints before it returns, while update() would wait for
    // the event loop.
    chart.finishTransition();
    chart.plotArea()->repaint();
}

// Taking off the plot's origin puts the centres in the same coordinates as drawnPosition, so the
// two can be compared. The geometry goes through QRectF because QRect rounds its centre: for a
// width of 10 from 0 it gives 4, where QRectF gives 5.
QList<QPointF> targetCentres(const TrendAnalysisChart& chart) {
    QList<QPointF> out;
    const QPointF origin = chart.plotOrigin();
    for (CustomHoverContainer* t : chart.hoverTargets()) out << QRectF(t->geometry()).center() - origin;
    return out;
}
}  // namespace

// Each test builds its own environment and chart, so no request record carries over from one to
// the next. Tests that depend on the settle window put a ManualClock in place, which moves only
// when told to; the others wait for work in flight with settle and pumpFrames.
class TrendChartTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The lifecycle is one shared
    // instance, so a state left behind by another test would otherwise carry over into this one.
    void init() { AppLifecycle::instance().post(AppLifecycleState::resumed); }

    // The x axis is divided by the chosen range and not by the number of points. Twenty slots have
    // 19 gaps, so the seventh point stands at 6/19 of the width; spreading seven points over the
    // whole plot would put it at the right edge.
    void sevenPointsFillTheLeftOfTwentySlots() {
        TrendEnv env;
        auto chart = env.chart(points(7));
        chart->selectMetric(QStringLiteral("GPM"));
        chart->finishTransition();
        QCOMPARE(chart->selectedRange(), QStringLiteral("Last 20 Games"));
        QCOMPARE(chart->keptPoints().size(), 7);
        QCOMPARE(chart->xAxisPainter().count, 20);
        QCOMPARE(xLabelSlots(20, chart->xAxisPainter().step).size(), size_t(20));
        const double w = chart->plotSize().width();
        QVERIFY(w > 0);
        QCOMPARE(chart->drawnPosition(0).x(), 0.0);
        QVERIFY(qAbs(chart->drawnPosition(6).x() - 6.0 / 19.0 * w) < 1e-6);
        // GPM 400 … 460: 460 × 1.1 rounded up to a hundred.
        QCOMPARE(chart->maxY(), 600.0);
        // The axis has five steps: 600 / 5 = 120.
        QCOMPARE(chart->yTicks().interval, 120.0);
    }

    // The oldest index shown is 60 less the range: for the last 10 it is 50, so indexes 50 to 59
    // remain.
    void onlyTheLastNOfSixtyArePlotted_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("oldestShown");
        QTest::newRow("10") << "Last 10 Games" << 50;
        QTest::newRow("20") << "Last 20 Games" << 40;
        QTest::newRow("50") << "Last 50 Games" << 10;
    }
    void onlyTheLastNOfSixtyArePlotted() {
        QFETCH(QString, range);
        QFETCH(int, oldestShown);
        TrendEnv env;
        auto chart = env.chart(points(60));
        // The reload begun by the first frame has to end before the range changes, so that the two
        // do not overlap.
        settleReload(env);
        chart->selectRange(range);
        const QVariantList kept = chart->keptPoints();
        // The size and both ends are checked together, since a slice of the right length could
        // still come from the wrong end of the list.
        QCOMPARE(kept.size(), 60 - oldestShown);
        QCOMPARE(kept.first().toMap().value("match_id").toString(), idOf(oldestShown));
        QCOMPARE(kept.last().toMap().value("match_id").toString(), idOf(59));
    }

    // Fifty slots are crowded, so every second one is labelled, the line is 2 wide and the dots
    // have radius 3. Going on to ten games shows that the sizes follow the range in both
    // directions, back to 3 and 4.
    void fiftyGamesThinTheLineAndTheLabels() {
        TrendEnv env;
        auto chart = env.chart(points(60));
        settleReload(env);
        chart->selectRange(QStringLiteral("Last 50 Games"));
        QCOMPARE(chart->xAxisPainter().step, 2);
        QCOMPARE(chart->series().front().width, 2.0);
        QCOMPARE(chart->dotPainterFor(0).radius, 3.0);
        // Choosing fifty games started a reload of its own, which must be over before the next
        // choice.
        settleReload(env);
        chart->selectRange(QStringLiteral("Last 10 Games"));
        QCOMPARE(chart->dotPainterFor(0).radius, 4.0);
        QCOMPARE(chart->series().front().width, 3.0);
    }

    // The subtitle counts the matches the line holds: fewer than the range when the player has fewer,
    // and it follows a new range and a new list of points.
    void subtitleCountsTheMatchesShown_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("20 of 50") << 20 << "Last 50 Games" << "Performance trends over the last 20 games";
        QTest::newRow("50 of 60") << 60 << "Last 50 Games" << "Performance trends over the last 50 games";
        QTest::newRow("10 of 60") << 60 << "Last 10 Games" << "Performance trends over the last 10 games";
        // A single match takes the singular and drops the number.
        QTest::newRow("one match") << 1 << "Last 20 Games" << "Performance trends over the last game";
    }
    void subtitleCountsTheMatchesShown() {
        QFETCH(int, available);
        QFETCH(QString, range);
        QFETCH(QString, subtitle);
        TrendEnv env;
        auto chart = env.chart(points(available));
        settleReload(env);
        chart->selectRange(range);
        auto* shown = chart->findChild<KitText*>(QStringLiteral("trend-chart-subtitle"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), subtitle);
        // Three is below each range in the table, so one expected text serves all rows. The label
        // found earlier is read again, so setPoints has to write into that same widget; a label
        // built anew would leave this pointer dangling.
        chart->setPoints(points(3));
        QCOMPARE(shown->text(), QStringLiteral("Performance trends over the last 3 games"));
    }

    // A dot on the plot's edge (the first match, the highest value) is drawn whole, not cut in half
    // by the plot's frame.
    void edgeDotsAreDrawnWhole() {
        TrendEnv env;
        // The score axis ends at 10, so the first point, with score 10, sits in the top left
        // corner and touches two edges at once. The others score 5 to 7 and stay clear of the top.
        auto chart = env.chart(points(10, [](int i) { return point(i, i == 0 ? 10.0 : 5.0 + (i % 3)); }));
        chart->finishTransition();
        QCOMPARE(chart->maxY(), 10.0);
        QCOMPARE(chart->drawnPosition(0), QPointF(0, 0));
        QWidget* plot = chart->plotArea();
        // plotOrigin and pos() are both measured in the parent, so their difference is the margin
        // between the plot widget's corner and the point where the plotted area begins. That
        // margin is what leaves room for a dot on the edge.
        const QPointF offset = chart->plotOrigin() - QPointF(plot->pos());
        // The painter's radius is in unscaled units, while the widget's rectangle is already
        // zoomed.
        const double r = chart->dotPainterFor(0).ringRadius() * UiMetrics::of(chart.get()).zoom;
        for (int i = 0; i < int(chart->keptPoints().size()); ++i) {
            const QPointF centre = offset + chart->drawnPosition(i);
            const QRectF dot(centre - QPointF(r, r), QSizeF(2 * r, 2 * r));
            QVERIFY2(QRectF(plot->rect()).contains(dot), qPrintable(QStringLiteral("dot %1 at (%2, %3) in a %4x%5 plot")
                                                                       .arg(i).arg(centre.x()).arg(centre.y()).arg(plot->width()).arg(plot->height())));
        }
        // The first dot's left half is painted: left of its centre is the dot's colour.
        const QImage shot = plot->grab().toImage();
        // The sample lies 2 left and 1 down of the centre, about 2.2 away and so inside the fill,
        // clear of the ring. The grabbed image counts device pixels, hence the factor of the pixel
        // ratio.
        const QPoint left = (offset + QPointF(-2, 1)).toPoint() * plot->devicePixelRatioF();
        QVERIFY(shot.rect().contains(left));
        const QColor seen = shot.pixelColor(left);
        const QColor dot = chart->dotPainterFor(0).color;
        // Each channel may be off by less than 24 to allow for blending. The alpha bound rules out
        // a spot where nothing was painted.
        QVERIFY2(qAbs(seen.red() - dot.red()) < 24 && qAbs(seen.green() - dot.green()) < 24 && qAbs(seen.blue() - dot.blue()) < 24 && seen.alpha() > 200,
                 qPrintable(seen.name(QColor::HexArgb) + QStringLiteral(" where the dot is ") + dot.name(QColor::HexArgb)));
    }

    // Out of sight the chart keeps no pictures of its plot and axes; shown again, it draws the same.
    void aChartHiddenAndShownAgainDrawsTheSame() {
        TrendEnv env;
        auto chart = env.chart(points(12, [](int i) { return point(i, 4.0 + (i % 5)); }));
        // Both kinds of request must be finished and the transition ended before the first
        // picture. An outcome or an animation step arriving between the two grabs would change the
        // drawing for a reason other than hiding.
        settle([&env] { return !env.performance.isUpdatingTrend() && !env.outcomesInFlight(); });
        chart->finishTransition();
        // The row of the axes, with the plot on it: the parts that keep pictures.
        QWidget* row = chart->plotArea()->parentWidget();
        const QImage before = row->grab().toImage();
        chart->hide();
        pumpFrames();
        chart->show();
        pumpFrames();
        QCOMPARE(row->grab().toImage(), before);
    }

    // Neighbouring points with the same coached flag share one run, so four coached points make a
    // single solid series. Four alternating points make four runs of one point each and three
    // connectors between them, seven series in all.
    void coachedRunsOfThePoints() {
        TrendEnv env;
        auto all = env.chart(points(4, [](int i) { return point(i, 6.0, 500, true); }));
        QCOMPARE(all->series().size(), size_t(1));
        QVERIFY(!all->series().front().dashed);
        QVERIFY(all->dotPainterFor(2).glowColor.has_value());
        auto alternating = env.chart(points(4, [](int i) { return point(i, 6.0, 500, i % 2 == 1); }));
        const auto s = alternating->series();
        QCOMPARE(s.size(), size_t(7));
        // The connectors come first in the list. The one at k = 0 leads into coached point 1 and
        // is solid, k = 1 leads into uncoached point 2 and is dashed, and k = 2 is solid again.
        for (int k = 0; k < 3; ++k) {
            QVERIFY(s[size_t(k)].run.connector);
            // Styled as the run it leads into: the points alternate, starting uncoached.
            QCOMPARE(s[size_t(k)].dashed, k % 2 == 1);
        }
        QVERIFY(!alternating->dotPainterFor(0).glowColor.has_value());
    }

    void gpmAllZeroAndScoreAsTextStillDraw() {
        TrendEnv env;
        // Only point 2 carries its score as text, and the GPM of all five is zero, so one chart
        // covers both cases.
        auto chart = env.chart(points(5, [](int i) { return point(i, i == 2 ? QVariant(QStringLiteral("7.5")) : QVariant(7.0), 0); }));
        chart->selectMetric(QStringLiteral("GPM"));
        const TrendYTicks t = chart->yTicks();
        // With no value above zero the axis falls back to a top of 100, which five steps divide
        // into 20 each. A top of 0 would leave nothing to scale by.
        QCOMPARE(t.max, 100.0);
        QCOMPARE(t.interval, 20.0);
        chart->selectMetric(QStringLiteral("Vexarin Score"));
        chart->finishTransition();
        QCOMPARE(chart->yTicks().ticks, (std::vector<double>{0, 2, 4, 6, 8, 10}));
        // The text score plots at 0 and its tooltip reads 0.0.
        QCOMPARE(chart->drawnPosition(2).y(), chart->plotSize().height());
        QCOMPARE(chart->tooltipFor(2).valueText, QStringLiteral("0.0"));
        // Grabbing renders the entire chart, so the painting code also runs over the text score.
        QVERIFY(!chart->grab().isNull());
    }

    void creationPrefetchesAndReloadsTwentyOnce() {
        TrendEnv env;
        env.backend.reply("GET", analysisPath(0), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        // The environment's own load is already on the record; mid(before) cuts it off and leaves
        // the chart's requests.
        const int before = env.statsLimits().size();
        auto chart = env.chart(points(3));
        settleReload(env);
        QVERIFY(chart->trendLoadRequested());
        QCOMPARE(env.statsLimits().mid(before), (QList<int>{20}));
        // All three matches are polled, in list order, although a reply was registered for the
        // first alone.
        QCOMPARE(env.pga.polledIds(), (QStringList{idOf(0), idOf(1), idOf(2)}));
        settle([&env] { return env.pga.outcomeFor(idOf(0)).has_value(); });
        // Further frames and new points never reload again.
        chart->setPoints(points(4));
        pumpFrames();
        settleReload(env);
        QCOMPARE(env.statsLimits().mid(before), (QList<int>{20}));
    }

    void sameIdsNeitherSettleNorPrefetch() {
        TrendEnv env;
        auto chart = env.chart(points(3));
        settleReload(env);
        QCOMPARE(env.pga.polledIds().size(), 3);
        // This empties the list of polled ids. Without it the three ids would still be there after
        // setPoints, and a needless prefetch could not be told from none.
        env.pga.stopOutcomePolling();
        // Other values, same matches in the same order.
        chart->setPoints(points(3, [](int i) { return point(i, 9.0, 800); }));
        // Read before any frame passes, while a window opened by setPoints would still be open.
        QVERIFY(!chart->dots()->isSettling());
        pumpFrames();
        QVERIFY(env.pga.polledIds().isEmpty());
        // Another match: a settle window and a prefetch of the new list.
        chart->setPoints(points(4));
        QVERIFY(chart->dots()->isSettling());
        pumpFrames();
        QCOMPARE(env.pga.polledIds().size(), 4);
    }

    void rangeChoiceReloadsThatMany_data() {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QList<int>>("limits");
        QTest::newRow("10") << "Last 10 Games" << QList<int>{10};
        QTest::newRow("50") << "Last 50 Games" << QList<int>{50};
        // Choosing the range already shown is no change, so neither a request nor a settle window
        // is expected.
        QTest::newRow("the range shown") << "Last 20 Games" << QList<int>{};
    }
    void rangeChoiceReloadsThatMany() {
        QFETCH(QString, range);
        QFETCH(QList<int>, limits);
        TrendEnv env;
        // The settle window is on the app clock, so a slow reload cannot outlast it.
        ManualClock clock;
        auto chart = env.chart(points(5));
        settleReload(env);
        const int before = env.statsLimits().size();
        // Through the field's own menu on the window's overlay.
        QWidget* menu = chart->rangeField()->openMenu();
        QVERIFY(menu);
        QWidget* item = nullptr;
        // The entries share one object name and differ by their label property. If none carries
        // the wanted range, item stays null and the check below stops the test before the click.
        for (QWidget* w : menu->findChildren<QWidget*>(QStringLiteral("trend-range-item")))
            if (w->property("label").toString() == range) item = w;
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton);
        QVERIFY(!chart->rangeField()->menu());
        settleReload(env);
        // Comparing the whole tail of the record catches a repeated request as well as a wrong
        // limit: {10, 10} and {20} both fail against {10}.
        QCOMPARE(env.statsLimits().mid(before), limits);
        QCOMPARE(chart->selectedRange(), range);
        QCOMPARE(chart->rangeField()->value(), range);
        QCOMPARE(chart->dots()->isSettling(), !limits.isEmpty());
    }

    void aPressOutsideClosesTheMenuWithoutAChoice() {
        TrendEnv env;
        auto chart = env.chart(points(5));
        settleReload(env);
        const int before = env.statsLimits().size();
        QVERIFY(chart->rangeField()->openMenu());
        // The click is sent to the header and not to the menu, so the menu has to notice presses
        // that are meant for other widgets.
        QTest::mouseClick(chart->header(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!chart->rangeField()->menu());
        QCOMPARE(chart->selectedRange(), QStringLiteral("Last 20 Games"));
        QCOMPARE(env.statsLimits().size(), before);
    }

    // The chart is shown but destroyed before a frame is pumped. Work it had put off to its first
    // frame must be dropped with it.
    void removedBeforeItsFirstFrameRequestsNothing() {
        TrendEnv env;
        const int stats = env.statsLimits().size();
        {
            auto chart = env.chart(points(3), false);
            chart->show();
        }
        // Gives a callback left behind by the destroyed chart the chance to run, so that it would
        // show up in the counts below.
        pumpFrames(10);
        QCOMPARE(env.statsLimits().size(), stats);
        QVERIFY(env.pga.polledIds().isEmpty());
        QCOMPARE(env.analysisRequests(), 0);
    }

    void chipTapChangesTheMetricOnce() {
        TrendEnv env;
        // Time stands still until it is advanced, so a settle window opened by a tap cannot run
        // out between the click and the check.
        ManualClock clock;
        auto chart = env.chart(points(5));
        PerfSkin::PerfChip* gpm = chart->findChild<PerfSkin::PerfChip*>(QStringLiteral("trend-metric-tab-GPM"));
        PerfSkin::PerfChip* score = chart->findChild<PerfSkin::PerfChip*>(QStringLiteral("trend-metric-tab-Vexarin Score"));
        QVERIFY(gpm && score);
        QVERIFY(score->chipConfig().selected);
        // This chip is selected from the start, so the tap must not count as a change.
        QTest::mouseClick(score, Qt::LeftButton);
        QVERIFY(!chart->dots()->isSettling());
        QTest::mouseClick(gpm, Qt::LeftButton);
        QCOMPARE(chart->selectedMetric(), QStringLiteral("GPM"));
        QVERIFY(gpm->chipConfig().selected && !score->chipConfig().selected);
        QVERIFY(chart->dots()->isSettling());
        // The settle window lasts 170 on this clock, so 200 closes it. After a shorter step the
        // window from the first tap would still be open, and the check after the second tap would
        // fail.
        clock.advance(200);
        QTest::mouseClick(gpm, Qt::LeftButton);
        QVERIFY(!chart->dots()->isSettling());
    }

    void hoverTargetsMoveToTheNewDotsAfterTheSettleWindow() {
        TrendEnv env;
        ManualClock clock;
        auto chart = env.chart(points(6));
        paintDots(*chart);
        // Painting only reports the centres; the hover targets take them over once the clock moves
        // on.
        clock.advance(1);
        QCOMPARE(chart->hoverTargets().size(), 6);
        QCOMPARE(chart->hoverTargetIndexes(), (QList<int>{0, 1, 2, 3, 4, 5}));
        const QList<QPointF> before = targetCentres(*chart);
        // Widget geometry is in whole pixels while the dots are placed at fractions, so up to one
        // pixel of difference is allowed.
        QVERIFY(qAbs(before[3].x() - chart->drawnPosition(3).x()) <= 1.0);

        chart->selectMetric(QStringLiteral("XPM"));
        // The dots report their new centres straight away, yet the targets must keep the old ones
        // until the window ends: at 169 nothing has moved, and at 170 they follow.
        paintDots(*chart);
        clock.advance(169);
        QCOMPARE(targetCentres(*chart), before);
        clock.advance(1);
        const QList<QPointF> after = targetCentres(*chart);
        QVERIFY(after != before);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(qAbs(after[i].x() - chart->drawnPosition(i).x()) <= 1.0);
            QVERIFY(qAbs(after[i].y() - chart->drawnPosition(i).y()) <= 1.0);
        }
    }

    void outcomesRingDotsAndWriteTheTooltips() {
        TrendEnv env;
        env.backend.reply("GET", analysisPath(0), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_pending.json"))));
        env.backend.reply("GET", analysisPath(1), FakeBackend::json(200, fixtureText(QStringLiteral("pga/analysis_carry.json"))));
        // The rows cover the sources of a status: a pending analysis, an analysis that contradicts
        // the row, a missing score, and two rows without a registered analysis, whose own result
        // decides. The upper-case result checks that case is ignored.
        QVariantList pts{point(0, 6.5), point(1, 7.0, 500, true, QStringLiteral("lost")), point(2, QVariant(), 500),
                         point(3, 5.0, 500, false, QStringLiteral("WON")), point(4, 5.0, 500, false, QStringLiteral("lost"))};
        auto chart = env.chart(pts);
        // Both outcomes must be in before the dots and tooltips are read, as the statuses of the
        // first two points depend on them.
        settle([&env] { return env.pga.outcomeFor(idOf(0)) && env.pga.outcomeFor(idOf(1)); });
        QVERIFY(chart->dotPainterFor(0).pending);
        QVERIFY(!chart->dotPainterFor(3).pending);
        QCOMPARE(chart->tooltipFor(0).resultText, QStringLiteral("Pending"));
        // The analysis says won, over the row's own result.
        QCOMPARE(chart->tooltipFor(1).resultText, QStringLiteral("Win"));
        QCOMPARE(chart->tooltipFor(2).resultText, QStringLiteral("Failed"));
        QCOMPARE(chart->tooltipFor(3).resultText, QStringLiteral("Win"));
        QCOMPARE(chart->tooltipFor(4).resultText, QStringLiteral("Loss"));

        ManualClock clock;
        paintDots(*chart);
        clock.advance(1);
        QCOMPARE(chart->hoverTargets().size(), 5);
        CustomHoverContainer* pending = chart->hoverTargets().at(0);
        pending->showTipNow();
        QVERIFY(pending->tip());
        auto* tip = pending->tip()->findChild<TrendAnalysisHoverTooltip*>();
        QVERIFY(tip);
        QCOMPARE(tip->data().resultText, QStringLiteral("Pending"));
        QCOMPARE(tip->data().valueText, QStringLiteral("6.5"));
        QCOMPARE(TrendAnalysisHoverTooltip::resultColor(tip->data().resultText), QColor(Qt::white));
        CustomHoverContainer* failed = chart->hoverTargets().at(2);
        failed->showTipNow();
        auto* failedTip = failed->tip()->findChild<TrendAnalysisHoverTooltip*>();
        QVERIFY(failedTip && failedTip->data().failed);
        // A missing score leaves the value out of the tooltip altogether. That differs from a text
        // score, which reads 0.0.
        QVERIFY(!failedTip->findChild<QWidget*>(QStringLiteral("trend-tooltip-value")));
        QCOMPARE(TrendAnalysisHoverTooltip::resultColor(QStringLiteral("Failed")), QColor::fromRgba(0xFFFF4D4D));
    }

    void disposalStopsTheOutcomePolling() {
        TrendEnv env;
        auto chart = env.chart(points(3));
        settleReload(env);
        // Polling has to be seen running first; otherwise the empty list after the reset would
        // prove nothing.
        QVERIFY(!env.pga.polledIds().isEmpty());
        chart.reset();
        QVERIFY(env.pga.polledIds().isEmpty());
    }

    void noPointsTakeNoSpace() {
        TrendEnv env;
        auto chart = env.chart(QVariantList{});
        // An empty list asks for no room at all, and points that arrive later must bring the
        // height back in the same widget.
        QCOMPARE(chart->sizeHint(), QSize(0, 0));
        chart->setPoints(points(2));
        QVERIFY(chart->sizeHint().height() > 300);
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included below it,
// where the class is already defined.
VEXARIN_TEST(TrendChartTest)
#include "tst_trend_chart.moc"
