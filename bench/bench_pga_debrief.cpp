// The debrief tab of the largest role fixture at 1440x900: the time of a full repaint (at most
// 8 ms), the time from a parsed analysis to a laid-out tab (reported), and the tab's first show as
// the analysis screen gives it: built and handed to a content swap in one turn, then shown over
// the turns that follow, each turn timed on its own (the longest must stay within a 16 ms frame).
//
// The theme's font warm-up runs first, as the app runs it after its first frame (--no-font-warmup: not).
//   bench_pga_debrief [analysis.json] [--no-font-warmup]
#include "bench_font_warmup.h"
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "presentation/widgets/pga/debrief/pga_tab_swap.h"
#include "presentation/widgets/pga/pga_styles.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
QByteArray largestFixture(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') {
        QFile f(QString::fromLocal8Bit(argv[1]));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Beside this source, or under the working directory (a build may record the source relatively).
    QDir dir(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../tests/fixtures/pga"));
    if (!dir.exists()) dir = QDir(QStringLiteral("tests/fixtures/pga"));
    QByteArray best;
    for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"}) {
        QFile f(dir.filePath(QStringLiteral("analysis_%1.json").arg(QLatin1String(role))));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            if (bytes.size() > best.size()) best = bytes;
        }
    }
    return best;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// Another match of the same shape: its own id (so its entrances play as on a first visit) and its
// own sentences (so no text of it has been measured or shaped before in this run).
PGADetailsModel freshMatch(const Json& base, int n) {
    Json j = base;
    const QString tag = QStringLiteral(" (%1)").arg(n);
    auto mark = [&](Json& v) {
        if (v.is_string()) v = v.get<std::string>() + tag.toStdString();
    };
    Json& info = j["general_match_info"];
    info["match_id"] = info.value("match_id", std::int64_t(0)) + n;
    mark(j["summary"]["text"]);
    mark(j["summary"]["defining_statement"]);
    for (const char* key : {"0_10_min", "10_30_min", "30_plus_min"}) {
        if (!j["ai_phase_analysis"].contains(key)) continue;
        Json& p = j["ai_phase_analysis"][key];
        mark(p["score_justification"]);
        mark(p["score_logic"]);
        for (const char* list : {"did_well", "areas_for_improvement"})
            if (p.contains(list) && p[list].is_array())
                for (Json& e : p[list]) mark(e);
    }
    return PGADetailsModel::fromJson(j);
}

void styleLikeTheScreen(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The screen's body: a scroll area over a column with the tab swap, side margins as the
// screen's, the window at a player's size.
struct ScreenHost {
    QScrollArea area;
    PgaTabSwap* swap = new PgaTabSwap;
    ScreenHost(QSize size) {
        styleLikeTheScreen(&area);
        auto* content = new QWidget;
        auto* l = new QVBoxLayout(content);
        l->setContentsMargins(32, 16, 32, 0);
        l->setSpacing(0);
        l->addWidget(swap);
        l->addStretch(1);
        area.setWidget(content);
        content->setAutoFillBackground(false);
        area.resize(size);
        AppScaleShell::install(&area);
        area.show();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
};

// The tab as the screen holds it: in a scroll area whose content follows the viewport's width.
struct Host {
    QScrollArea area;
    explicit Host(QWidget* view) {
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setWidget(view);
        area.resize(1440, 900);
        AppScaleShell::install(&area);
        area.show();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        for (Reveal* r : view->findChildren<Reveal*>()) r->finishNow();
        QApplication::processEvents();
    }
};

struct FirstShow {
    double construct = 0;
    double handOver = 0;  // build and hand to the swap, one turn
    double longestTurn = 0;
    std::vector<double> turnMs;
};

// One first show in the screen host: the turn that builds the tab and hands it over, then 40 turns
// of the loop back to back (layout, the first frame, posted work), then turns 2 ms apart for half a
// second, which take the entrance animations' frames.
[[gnu::noinline]] FirstShow firstShow(ScreenHost& host, const PGADetailsModel& model) {
    FirstShow out;
    QElapsedTimer t;
    t.start();
    auto* view = new PgaDebriefView(model);
    out.construct = t.nsecsElapsed() / 1e6;
    host.swap->setContent(view, QStringLiteral("debrief"));
    host.swap->updateGeometry();
    out.handOver = t.nsecsElapsed() / 1e6;
    for (int turn = 0; turn < 40; ++turn) {
        QElapsedTimer step;
        step.start();
        QApplication::processEvents();
        out.longestTurn = std::max(out.longestTurn, step.nsecsElapsed() / 1e6);
        out.turnMs.push_back(step.nsecsElapsed() / 1e6);
    }
    QElapsedTimer span;
    span.start();
    while (span.elapsed() < 500) {
        QThread::msleep(2);
        QElapsedTimer step;
        step.start();
        QApplication::processEvents();
        out.longestTurn = std::max(out.longestTurn, step.nsecsElapsed() / 1e6);
        out.turnMs.push_back(step.nsecsElapsed() / 1e6);
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const QByteArray bytes = largestFixture(argc, argv);
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "fixture not found\n");
        return 2;
    }
    const Json base = jr::parseJsonObject(bytes);
    const PGADetailsModel model = PGADetailsModel::fromJson(base);
    // As the app starts it: the theme's fonts and the analysis tab's own.
    benchWarmFonts(benchFontWarmupWanted(argc, argv), QSize(1440, 900), pgaWarmupStyles);

    // The first show as the screen gives it, a new match each time, at two window sizes.
    for (const QSize size : {QSize(1440, 900), QSize(1280, 800)}) {
        std::vector<double> construct, handOver, longest, worst;
        // BENCH_DEBRIEF_RUNS=N sets the number of first shows per size (for a run under callgrind).
        const int runs = qEnvironmentVariableIsSet("BENCH_DEBRIEF_RUNS") ? qEnvironmentVariableIntValue("BENCH_DEBRIEF_RUNS") : 12;
        for (int i = 0; i < runs; ++i) {
            const PGADetailsModel fresh = freshMatch(base, 1000 * (size.width() + i));
            auto host = std::make_unique<ScreenHost>(size);
            const FirstShow s = firstShow(*host, fresh);
            construct.push_back(s.construct);
            handOver.push_back(s.handOver);
            longest.push_back(s.longestTurn);
            worst.push_back(std::max(s.handOver, s.longestTurn));
            // BENCH_DEBRIEF_TURNS=1 lists each run's turns that took a millisecond or more.
            if (qEnvironmentVariableIsSet("BENCH_DEBRIEF_TURNS")) {
                std::printf("  run %d: hand-over %.2f (construction %.2f); turns", i, s.handOver, s.construct);
                for (size_t k = 0; k < s.turnMs.size(); ++k)
                    if (s.turnMs[k] >= 1.0) std::printf(" [%zu] %.2f", k, s.turnMs[k]);
                std::printf("\n");
            }
        }
        if (size.width() == 1440) benchFontCensus("after the first shows at 1440x900");
        // The first show of the process also loads the font engines of the tab's styles.
        if (size.width() == 1440) std::printf("bench_pga_debrief: first show in the run (fonts not loaded yet) %.2f ms\n", handOver.front());
        std::printf("bench_pga_debrief: first show at %dx%d: hand-over turn %.2f ms (p90 %.2f; construction %.2f), longest later turn %.2f ms (p90 %.2f); "
                    "longest UI-thread step %.2f ms median, %.2f ms p90 (of %zu, limit 16 ms) %s\n",
                    size.width(), size.height(), median(handOver), p90(handOver), median(construct), median(longest), p90(longest), median(worst), p90(worst),
                    worst.size(), p90(worst) <= 16.0 ? "ok" : "OVER");
    }
    // Parsed model to a laid-out tab: build, size and run the layout until it settles. Also the
    // longest single step of it on the UI thread: the construction, or one turn of the event loop
    // (the first of which lays out and paints the first frame).
    std::vector<double> build, construct, longestStep;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        auto* view = new PgaDebriefView(model);
        construct.push_back(t.nsecsElapsed() / 1e6);
        double longest = construct.back();
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setWidget(view);
        area.resize(1440, 900);
        AppScaleShell::install(&area);
        area.show();
        for (int turn = 0; turn < 4; ++turn) {
            QElapsedTimer step;
            step.start();
            QApplication::processEvents();
            longest = std::max(longest, step.nsecsElapsed() / 1e6);
        }
        build.push_back(t.nsecsElapsed() / 1e6);
        longestStep.push_back(longest);
    }

    // Full repaints of the tab in its window, into an image of the window's size.
    auto* view = new PgaDebriefView(model);
    Host host(view);
    // A synchronous repaint of the whole window into its backing store, as a frame on screen.
    std::vector<double> paints;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer t;
        t.start();
        host.area.repaint();
        paints.push_back(t.nsecsElapsed() / 1e6);
    }
    const double repaint = median(paints);
    std::printf("bench_pga_debrief: model to laid-out tab %.2f ms (median of %zu); construction %.2f ms; longest UI-thread step %.2f ms\n",
                median(build), build.size(), median(construct), median(longestStep));
    std::printf("bench_pga_debrief: full repaint at 1440x900 %.2f ms (median of %zu, limit 8 ms) %s\n", repaint, paints.size(),
                repaint <= 8.0 ? "ok" : "OVER");
    return repaint <= 8.0 ? 0 : 1;
}
