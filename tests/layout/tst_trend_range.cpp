// The trend's range on the sample player's profile in the main layout: once the player picks one,
// whatever else redraws the trend (another role of the insights above it, the statistics loaded
// again by a pulled refresh or after a match) keeps that range, and the field,
// the line and its subtitle say the same thing.
#include "layout_world.h"
#include "sandbox_sample_data.h"
#include "test_registry.h"

#include "core/utils/console_log.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"

#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

namespace {
QWidget* shownWidget(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible() && w->isEnabled()) return w;
    return nullptr;
}

// The sample player's profile with its trend drawn and its first reload over.
TrendAnalysisChart* profileChart(LayoutWorld& w) {
    TrendAnalysisChart* chart = nullptr;
    if (!settle([&] { return w.performance.stats().has_value(); })) return nullptr;
    if (!settle([&] { return (chart = w.window.findChild<TrendAnalysisChart*>()) && chart->isVisible(); })) return nullptr;
    if (!settle([&] { return chart->trendLoadRequested() && !w.performance.isUpdatingTrend(); })) return nullptr;
    return chart;
}

// Every trend point the sample's statistics hold (the backend sends the newest "match_limit").
int sampleTrendPoints(const SandboxSampleData& sample) {
    const SampleAnswer& a = sample.answer("GET", "/stats-api-dev/player/" + sample.steamId().toStdString(), false);
    return int(jr::at(a.replies.front().second, "match_trends").size());
}

void trendPageWheelUp(QAbstractScrollArea* area) {
    const QPointF at(area->viewport()->width() / 2.0, 200);
    QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &e);
}

QList<int> askedLimits(LayoutWorld& w) {
    QList<int> out;
    for (const auto& r : w.env.backend.requests()) {
        const QUrlQuery q(QString::fromStdString(r.query));
        if (q.hasQueryItem(QStringLiteral("match_limit"))) out << q.queryItemValue(QStringLiteral("match_limit")).toInt();
    }
    return out;
}
}  // namespace

class TrendRangeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void theChosenRangeOutlivesWhatRedrawsTheTrend_data() {
        QTest::addColumn<QString>("redraw");
        // The player wheels up to the role tabs near the page's top, a notch or three past it, and
        // picks another role: the notches past the top pull the page to refresh.
        QTest::newRow("wheeled up to another role tab") << "role";
        // What a pulled refresh and a recorded match's end do.
        QTest::newRow("the statistics loaded again") << "reload";
    }
    void theChosenRangeOutlivesWhatRedrawsTheTrend() {
        QFETCH(QString, redraw);
        LayoutWorld w;
        const SandboxSampleData sample;
        sample.install(w.env.backend);
        const int held = sampleTrendPoints(sample);
        QVERIFY2(held > 20 && held < 50, "the sample needs more trend points than the default range shows");
        QVERIFY(w.ready(14, QStringLiteral("/performance-profile")));
        TrendAnalysisChart* chart = profileChart(w);
        QVERIFY2(chart, "the profile never drew its trend");
        QCOMPARE(int(chart->keptPoints().size()), 20);

        chart->rangeField()->choose(QStringLiteral("Last 50 Games"));
        QVERIFY(settle([&] { return !w.performance.isUpdatingTrend() && chart->keptPoints().size() == held; }));

        const int asked = int(askedLimits(w).size());
        if (redraw == QLatin1String("role")) {
            MainLayoutPageArea* page = nullptr;
            for (QWidget* p = chart->parentWidget(); p && !page; p = p->parentWidget()) page = qobject_cast<MainLayoutPageArea*>(p);
            QVERIFY(page);
            page->verticalScrollBar()->setValue(0);
            for (int notch = 0; notch < 4; ++notch) trendPageWheelUp(page);
            auto* tab = qobject_cast<PerfSkin::PerfChip*>(shownWidget(&w.window, QStringLiteral("role-tab-mid")));
            QVERIFY(tab);
            QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, tab->rect().center());
            QVERIFY(settle([&] { return tab->chipConfig().selected; }));
        } else {
            w.performance.loadPlayerStats(w.performance.steamId());
        }
        // Whatever the redraw asked of the backend has been answered.
        QVERIFY(settle([&] {
            return w.performance.state() != PlayerStatsState::loading && !w.performance.isUpdatingTrend() &&
                   askedLimits(w).size() > asked;
        }));
        w.frames(20);
        QVERIFY(settle([&] { return !w.performance.isUpdatingTrend(); }));

        QCOMPARE(chart->selectedRange(), QStringLiteral("Last 50 Games"));
        QCOMPARE(chart->rangeField()->value(), QStringLiteral("Last 50 Games"));
        QCOMPARE(int(chart->keptPoints().size()), held);
        QCOMPARE(chart->subtitleText(), QStringLiteral("Performance trends over the last %1 games").arg(held));
        // The trend was asked for again for the range shown.
        QCOMPARE(askedLimits(w).last(), 50);
    }
};

VEXARIN_TEST(TrendRangeTest)
#include "tst_trend_range.moc"
