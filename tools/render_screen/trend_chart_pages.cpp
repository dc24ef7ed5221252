// The trend chart of the performance tab on the page background: seven matches, sixty of them,
// each metric and range, the chart dimmed while new trends load, and four hover cards open (a
// pending analysis, a win, a loss and a match without a score). The analysis provider is the real
// one, fed by a loopback responder; nothing leaves the machine.
#include "loopback_responder.h"
#include "page_registry.h"
#include "render_support.h"

#include "core/network/backend_config.h"
#include "core/json/json_read.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "ui/theme/app_theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>

namespace {
const QString kSteam = QStringLiteral("76561198000000042");
const QString kKey = QStringLiteral("render-key");
constexpr qint64 kFirstId = 7981234500;

// The window size the page is rendered at, so hover cards open where they will be drawn.
QSize renderSize() {
    const QStringList args = QCoreApplication::arguments();
    const int i = args.indexOf(QStringLiteral("--size"));
    const auto m = QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(i >= 0 ? args.value(i + 1) : QString());
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize(1440, 900);
}

// A trend row as the statistics carry it, newest first.
Json row(int i, int count) {
    const int age = count - 1 - i;  // i counts from the oldest
    const double scores[] = {6.1, 7.4, 5.2, 8.3, 7.0, 6.6, 7.9, 4.8, 6.9, 7.7, 5.9};
    Json r = {{"match_id", std::to_string(kFirstId + i)},
              {"vexarin_score", scores[i % 11]},
              {"gpm", 430 + (i * 37) % 190},
              {"xpm", 520 + (i * 53) % 240},
              {"start_time", 1741375330 - 86400LL * age - 3600LL * (i % 7)},
              {"result", i % 3 == 1 ? "lost" : "won"},
              {"coached", (i / 3) % 2 == 1}};
    return r;
}

std::vector<MatchTrendModel> trendRows(int count, const std::function<void(int, Json&)>& edit = {}) {
    std::vector<MatchTrendModel> rows;
    for (int i = count - 1; i >= 0; --i) {
        Json r = row(i, count);
        if (edit) edit(i, r);
        rows.push_back(MatchTrendModel::fromJson(r));
    }
    return rows;
}

struct TrendPageEnv : QObject {
    LoopbackResponder server;
    PGADetailProvider pga{renderStorage()};

    TrendPageEnv() {
        BackendEndpoints e = BackendEndpoints::current();
        e.cloudFunctionsRoot = server.url();
        e.statsApiRoot = server.url() + QStringLiteral("/stats");
        BackendEndpoints::install(e);
        pga.updateAuth({kSteam, kKey});
    }
    void answer(int i, const QString& fixture) {
        server.bodies.insert(QStringLiteral("GET /stats/player/%1/pga/%2").arg(kSteam).arg(kFirstId + i), renderFixture(fixture));
    }
};

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(AppPalette::scaffold)); }
};

QWidget* chartPage(int count, std::function<void(TrendAnalysisChart&)> prepare = {}, bool updating = false,
                   std::function<void(int, Json&)> edit = {}, std::function<void(TrendPageEnv&)> serve = {}) {
    renderStorage();
    auto* page = new Backdrop;
    auto* env = new TrendPageEnv;
    env->setParent(page);
    if (serve) serve(*env);
    auto* l = bare_layouts::vbox(page);
    l->setContentsMargins(40, 40, 40, 40);
    auto* slot = new TrendSlot(nullptr, &env->pga, page);
    slot->setSelection(TrendSelection{trendRows(count, edit), updating});
    l->addWidget(slot);
    l->addStretch(1);
    page->resize(renderSize());
    page->show();
    renderPumpFor(250);
    auto* chart = qobject_cast<TrendAnalysisChart*>(slot->chart());
    if (chart && prepare) {
        prepare(*chart);
        renderPumpFor(300);
        chart->finishTransition();
        renderPumpFor(250);
    }
    for (MarkLoader* m : page->findChildren<MarkLoader*>()) m->finishFade();
    return page;
}

RenderPageRegistrar seven("trend-chart", "Trend chart: seven matches in the last 20 games", [] { return chartPage(7); });
RenderPageRegistrar sixty("trend-chart-60", "Trend chart: sixty matches, the last 20 shown", [] { return chartPage(60); });
RenderPageRegistrar updating("trend-chart-updating", "Trend chart dimmed while new trends load", [] { return chartPage(20, {}, true); });
RenderPageRegistrar gpm("trend-chart-gpm", "Trend chart of GPM", [] {
    return chartPage(20, [](TrendAnalysisChart& c) { c.selectMetric(QStringLiteral("GPM")); });
});
RenderPageRegistrar xpm("trend-chart-xpm", "Trend chart of XPM", [] {
    return chartPage(20, [](TrendAnalysisChart& c) { c.selectMetric(QStringLiteral("XPM")); });
});
RenderPageRegistrar ten("trend-chart-10", "Trend chart: the last 10 of sixty", [] {
    return chartPage(60, [](TrendAnalysisChart& c) { c.selectRange(QStringLiteral("Last 10 Games")); });
});
RenderPageRegistrar fifty("trend-chart-50", "Trend chart: the last 50 of sixty", [] {
    return chartPage(60, [](TrendAnalysisChart& c) { c.selectRange(QStringLiteral("Last 50 Games")); });
});
RenderPageRegistrar menu("trend-range-menu", "Trend chart with its range menu open", [] {
    return chartPage(20, [](TrendAnalysisChart& c) { c.rangeField()->openMenu(); });
});

// Points 3, 8, 13 and 17 of twenty: a pending analysis, an analysed win, a loss the analysis
// provider knows nothing of, and a match without a score.
RenderPageRegistrar tooltips("trend-tooltips", "Trend chart with a pending, a won, a lost and a failed point open", [] {
    return chartPage(
        20,
        [](TrendAnalysisChart& c) {
            const QList<int> indexes = c.hoverTargetIndexes();
            for (int k = 0; k < indexes.size(); ++k)
                if (indexes[k] == 3 || indexes[k] == 8 || indexes[k] == 13 || indexes[k] == 17) c.hoverTargets().at(k)->showTipNow();
        },
        false,
        [](int i, Json& r) {
            if (i == 13) r["result"] = "lost";
            if (i == 17) r["vexarin_score"] = nullptr;
        },
        [](TrendPageEnv& e) {
            e.answer(3, QStringLiteral("pga/analysis_pending.json"));
            e.answer(8, QStringLiteral("pga/analysis_carry.json"));
        });
});
}  // namespace
