// Paint cost of the scorecard tab: milliseconds per full repaint at 1440x900 of the tab built from
// the largest role fixture, in a scroll area as the analysis screen holds it, at the top and
// scrolled to the role grid. The budget is 8 ms per repaint (median).
//   bench_scorecard [iterations]
// On a machine busy with other work, Qt's raster helper threads spend more time waking each other
// than painting; `taskset -c N bench_scorecard` gives the paint cost itself.
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// The largest of the five role documents.
QString largestFixture() {
    QString best;
    qint64 size = -1;
    for (const QFileInfo& f : QDir(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga")).entryInfoList({QStringLiteral("analysis_*.json")})) {
        if (f.fileName().contains(QLatin1String("pending")) || f.fileName().contains(QLatin1String("failed"))) continue;
        if (f.size() > size) size = f.size(), best = f.absoluteFilePath();
    }
    return best;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    const QString path = largestFixture();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no fixture under %s\n", VEXARIN_FIXTURES_DIR);
        return 1;
    }
    const PGADetailsModel analysis = PGADetailsModel::fromJson(jr::parseJsonObject(f.readAll()));

    QWidget page;
    auto* l = new QVBoxLayout(&page);
    l->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* view = new PgaScorecardView(analysis, pgaSectionKeyMap(PgaScorecardView::sectionNames()));
    scroll->setWidget(view);
    l->addWidget(scroll);
    page.resize(1440, 900);
    AppScaleShell::install(&page);
    page.show();
    QApplication::processEvents();
    view->setFixedHeight(view->heightForWidth(scroll->viewport()->width()));
    for (Reveal* r : view->reveal()->items()) r->finishNow();
    QApplication::processEvents();

    QImage target(page.size(), QImage::Format_ARGB32_Premultiplied);
    bool ok = true;
    for (double share : {0.0, 0.3}) {
        scroll->verticalScrollBar()->setValue(int(scroll->verticalScrollBar()->maximum() * share));
        QApplication::processEvents();
        QElapsedTimer first;
        first.start();
        page.render(&target);
        const double firstMs = first.nsecsElapsed() / 1e6;
        std::vector<double> ms;
        for (int i = 0; i < iterations; ++i) {
            QElapsedTimer t;
            t.start();
            page.render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        const double med = median(ms);
        std::printf("[bench] scorecard (%s) scrolled %.0f%% 1440x900: first paint %.2f ms; %d repaints: median %.2f ms, max %.2f ms -> %s\n",
                    qPrintable(QFileInfo(path).fileName()), share * 100, firstMs, iterations, med, *std::max_element(ms.begin(), ms.end()),
                    med <= 8.0 ? "within 8 ms" : "OVER 8 ms");
        ok = ok && med <= 8.0;
    }
    return ok ? 0 : 1;
}
