// The match table's first build, then the cost of one frame while it scrolls.
//
// First build: the history's first page (20 rows) made into a table on a page that scrolls for it,
// at 1440x900 with the table at the page's top (the most rows in view), as the history tab makes
// it: the step that makes the table, then every turn of the event loop (its layout, its painting
// and the rows' cells put in) until each row the table holds is whole; the longest of these steps
// is what the player can feel. The first build in the run pays the cold costs (fonts, icons,
// pictures met for the first time); later builds are warm. The rows are made by the feed that
// completes them over the turns after the first frame, or all at once with --at-once. It checks
// that the first frame drawn shows every row in view whole.
//
// Scrolling: the 200-row history table at 1440x900 scrolled down by one viewport of its list in
// 60 Hz steps, each frame making the rows that come near the viewport (and letting go of the far
// ones) and painting the table; then a page of history appended at the end, with and without the
// earlier rows kept.
// The theme's font warm-up runs first, as the app runs it after its first frame (--no-font-warmup: not).
//   bench_match_history_table [passes] [--at-once] [--no-font-warmup]
#include "bench_font_warmup.h"
#include "core/json/json_read.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/match_history/game_history_feed.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct FirstBuild {
    double buildMs = 0;    // the step making the table and putting it on the page
    double longestTurnMs = 0;
    double untilWholeMs = 0;
    int turns = 0;
    int inViewAtFirstFrame = 0;
    int waitingInViewAtFirstFrame = 0;
    bool painted = false;
    double longestStep() const { return std::max(buildMs, longestTurnMs); }
};

// Looks at the rows in the page's view when the table is first drawn.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(CommonTableWidget* table, QScrollArea* page, GameHistoryRowFeed* feed, FirstBuild* out)
        : m_table(table), m_page(page), m_feed(feed), m_out(out) {
        table->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_table && e->type() == QEvent::Paint && !m_out->painted) {
            m_out->painted = true;
            const QRect view = m_page->viewport()->rect();
            for (int i = 0; i < int(m_table->config().rows.size()); ++i) {
                CommonTableRow* row = m_table->rowWidget(i);
                if (!row) continue;
                const QRect r(row->mapTo(m_page->viewport(), QPoint(0, 0)), row->size());
                if (!r.intersects(view)) continue;
                ++m_out->inViewAtFirstFrame;
                if (m_feed && m_feed->isWaiting(i)) ++m_out->waitingInViewAtFirstFrame;
            }
        }
        return false;
    }

private:
    CommonTableWidget* m_table;
    QScrollArea* m_page;
    GameHistoryRowFeed* m_feed;
    FirstBuild* m_out;
};

FirstBuild firstBuild(QVBoxLayout* holder, QScrollArea* page, const std::vector<GameAnalysisMatchModel>& matches, bool atOnce) {
    FirstBuild out;
    auto* feed = atOnce ? nullptr : new GameHistoryRowFeed;
    QElapsedTimer total;
    total.start();
    QElapsedTimer t;
    t.start();
    CommonTableConfig c;
    c.columns = GameHistoryData::columns();
    c.rows = feed ? feed->rows(matches, 6.0) : GameHistoryData::rows(matches, 6.0);
    c.tableId = QStringLiteral("bench.first");
    c.revealId = QStringLiteral("bench.rows");
    c.pageScrolls = true;
    // Made inside its place, as the tab makes it: it is laid out for the window it is in from the start.
    auto* table = new CommonTableWidget(std::move(c), holder->parentWidget());
    holder->addWidget(table);
    if (feed) feed->follow(table);
    out.buildMs = t.nsecsElapsed() / 1e6;
    FirstFrameWatch watch(table, page, feed, &out);
    // Turns until every row is whole and the table has been drawn, then a few more for what they
    // leave behind (a layout or a paint of the last cells).
    int after = 0;
    for (int turn = 0; turn < 400 && after < 4; ++turn) {
        t.restart();
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        out.longestTurnMs = std::max(out.longestTurnMs, ms);
        ++out.turns;
        const bool whole = !feed || feed->isComplete();
        if (whole && out.untilWholeMs == 0) out.untilWholeMs = total.nsecsElapsed() / 1e6;
        if (whole && out.painted) ++after;
    }
    holder->removeWidget(table);
    delete table;
    delete feed;
    QCoreApplication::processEvents();
    return out;
}

double at(const std::vector<double>& sorted, double q) { return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))]; }
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    // The lookup tables the app reads at start-up: the portraits' and the role and facet icons'.
    QCoro::waitFor(HeroIconHelper::initialize());
    QCoro::waitFor(RoleIconHelper::initialize());
    QCoro::waitFor(FacetIconHelper::initialize());
    int passes = 10;
    bool atOnce = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--at-once")) atOnce = true;
        else if (argv[i][0] != '-') passes = std::max(1, atoi(argv[i]));
    }
    // As the app starts it: the theme's fonts and the table's own.
    benchWarmFonts(benchFontWarmupWanted(argc, argv), QSize(1440, 900), GameHistoryData::warmupStyles);
    const int framesPerViewport = 20;

    std::vector<GameAnalysisMatchModel> matches;
    for (int i = 0; i < 200; ++i) {
        Json r = {{"match_id", std::to_string(8000000000LL + i)}, {"hero_id", 1 + i % 120}, {"hero_name", "Hero"},
                  {"role", i % 2 ? "carry" : "soft_support"},     {"facet", i % 3 ? "" : "Facet"}, {"result", i % 2 ? "won" : "lost"},
                  {"duration", "35:12"},                          {"kda", "7/3/12"},               {"net_worth", 20000 + i},
                  {"vexarin_score", (i % 100) / 10.0},            {"start_time", 1741375330 - i * 3600},
                  {"coached", i % 2 == 0},                        {"is_radiant", i % 3 == 0}};
        matches.push_back(GameAnalysisMatchModel::fromJson(r));
    }
    Reveal::markSeen(QStringLiteral("bench.rows"));

    bool firstFramesWhole = true;
    {
        const std::vector<GameAnalysisMatchModel> page(matches.begin(), matches.begin() + 20);
        QWidget pageWindow;
        pageWindow.resize(1440, 900);
        auto* pl = new QVBoxLayout(&pageWindow);
        pl->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        auto* holderBox = new QWidget;
        auto* holder = new QVBoxLayout(holderBox);
        holder->setContentsMargins(0, 0, 0, 0);
        col->addWidget(holderBox);
        col->addStretch(1);
        area->setWidget(content);
        pl->addWidget(area);
        AppScaleShell::install(&pageWindow);
        pageWindow.show();
        QApplication::processEvents();
        const char* how = atOnce ? "rows made at once" : "rows completed over the turns after the first frame";
        const FirstBuild cold = firstBuild(holder, area, page, atOnce);
        firstFramesWhole = cold.waitingInViewAtFirstFrame == 0 && cold.painted;
        benchFontCensus("after the cold build");
        std::printf("[bench] match table first build, cold (the run's first), %s: build step %.3f ms, longest turn after it %.3f ms, "
                    "longest step %.3f ms, %d turns, every row whole after %.3f ms; first frame: %d rows in view, %d of them waiting\n",
                    how, cold.buildMs, cold.longestTurnMs, cold.longestStep(), cold.turns, cold.untilWholeMs, cold.inViewAtFirstFrame,
                    cold.waitingInViewAtFirstFrame);
        std::vector<double> build, longest, whole;
        for (int p = 0; p < passes; ++p) {
            const FirstBuild warm = firstBuild(holder, area, page, atOnce);
            firstFramesWhole = firstFramesWhole && warm.waitingInViewAtFirstFrame == 0 && warm.painted;
            build.push_back(warm.buildMs);
            longest.push_back(warm.longestStep());
            whole.push_back(warm.untilWholeMs);
        }
        std::sort(build.begin(), build.end());
        std::sort(longest.begin(), longest.end());
        std::sort(whole.begin(), whole.end());
        std::printf("[bench] match table first build, warm (%d builds), %s: build step median %.3f ms, p90 %.3f ms; longest step median "
                    "%.3f ms, p90 %.3f ms (budget 16 ms); every row whole after median %.3f ms; first frames whole: %s\n",
                    passes, how, at(build, 0.5), at(build, 0.9), at(longest, 0.5), at(longest, 0.9), at(whole, 0.5),
                    firstFramesWhole ? "yes" : "no");
    }

    QWidget window;
    window.resize(1440, 900);
    auto* l = new QVBoxLayout(&window);
    CommonTableConfig c;
    c.columns = GameHistoryData::columns();
    c.rows = GameHistoryData::rows(matches, 6.0);
    c.tableId = QStringLiteral("bench");
    c.revealId = QStringLiteral("bench.rows");
    auto* table = new CommonTableWidget(std::move(c));
    l->addWidget(table);
    l->addStretch(1);
    AppScaleShell::install(&window);
    window.show();
    QApplication::processEvents();

    QScrollBar* bar = table->list()->verticalScrollBar();
    const int viewport = table->list()->viewport()->height();
    QImage target(table->size(), QImage::Format_ARGB32_Premultiplied);
    // One pass down the whole list first: every portrait is decoded once per run, not per frame.
    for (int v = 0; v <= bar->maximum(); v += viewport) {
        bar->setValue(v);
        table->render(&target);
    }
    std::vector<double> ms;
    int built = 0;
    for (int p = 0; p < passes; ++p) {
        const int start = (p * viewport) % std::max(1, bar->maximum() - viewport);
        bar->setValue(start);
        QApplication::processEvents();
        for (int f = 1; f <= framesPerViewport; ++f) {
            QElapsedTimer t;
            t.start();
            bar->setValue(start + viewport * f / framesPerViewport);
            table->render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
            built = std::max(built, table->builtRowCount());
        }
    }
    // A page loaded at the end with the list scrolled to it: the new config as the screen gives
    // it, once with every leading row kept (what the screen says on a page appended) and once with
    // none (every row near the view made again).
    const auto loadMore = [&](bool keep) {
        std::vector<double> out;
        for (int p = 0; p < passes; ++p) {
            CommonTableConfig shorter = table->config();
            shorter.rows.resize(180);
            shorter.unchangedRows = 0;
            table->setConfig(std::move(shorter));
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            table->render(&target);
            CommonTableConfig longer = table->config();
            longer.rows = GameHistoryData::rows(matches, 6.0);
            longer.unchangedRows = keep ? 180 : 0;
            QElapsedTimer t;
            t.start();
            table->setConfig(std::move(longer));
            table->render(&target);
            out.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const bool keep : {false, true}) {
        const std::vector<double> lm = loadMore(keep);
        std::printf("[bench] match table page appended at the end (180 -> 200 rows), %s: median %.3f ms, p90 %.3f ms\n",
                    keep ? "earlier rows kept" : "every near row made again", lm[lm.size() / 2], lm[size_t(lm.size() * 0.9)]);
    }

    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] match table scroll frame, 200 rows at 1440x900 (viewport %d px, at most %d rows made): %zu frames: median %.3f ms, "
                "mean %.3f ms, p90 %.3f ms, max %.3f ms (budget 8 ms)\n",
                viewport, built, ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)], ms.back());
    return ms.back() <= 8.0 && firstFramesWhole ? 0 : 1;
}
