// Cost of one frame while the match table scrolls: the 200-row history table at 1440x900 scrolled
// down by one viewport of its list in 60 Hz steps, each frame making the rows that come near the
// viewport (and letting go of the far ones) and painting the table; then a page of history
// appended at the end, with and without the earlier rows kept.
//   bench_match_history_table [passes]
#include "core/json/json_read.h"
#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/match_history/game_history_rows.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int passes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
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
    return ms.back() <= 8.0 ? 0 : 1;
}
