// The debrief tab of the largest role fixture at 1440x900: the time of a full repaint (at most
// 8 ms), and the time from a parsed analysis to a laid-out tab (reported).
//
//   bench_pga_debrief [analysis.json]
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/debrief/pga_debrief_view.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QByteArray largestFixture(int argc, char** argv) {
    if (argc > 1) {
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
    const PGADetailsModel model = PGADetailsModel::fromJson(jr::parseJsonObject(bytes));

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
