// Cost of one repaint of the trend chart's plot with sixty matches (the last 50 shown, coached and
// uncoached runs, glowing dots) in a 1440x900 window, of the plot drawn again after a change, and
// of the whole chart.
//   bench_trend_chart [frames]
#include "presentation/widgets/performance/trend_analysis_chart.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QVariantList sixty() {
    QVariantList out;
    for (int i = 0; i < 60; ++i) {
        QVariantMap p;
        p.insert(QStringLiteral("game"), i + 1);
        p.insert(QStringLiteral("match_id"), QString::number(7981234500LL + i));
        p.insert(QStringLiteral("vexarin_score"), 4.0 + (i * 37 % 60) / 10.0);
        p.insert(QStringLiteral("gpm"), 420 + (i * 53) % 200);
        p.insert(QStringLiteral("xpm"), 520 + (i * 29) % 240);
        p.insert(QStringLiteral("start_time"), qint64(1741375330) - 86400LL * (60 - i));
        p.insert(QStringLiteral("isVexairn"), (i / 3) % 2 == 1);
        p.insert(QStringLiteral("result"), i % 3 ? QStringLiteral("won") : QStringLiteral("lost"));
        out << p;
    }
    return out;
}

void report(const char* what, QSize size, std::vector<double> ms, double budget) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] trend chart %s %dx%d: %zu frames: median %.3f ms, mean %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (budget %.0f ms)\n",
                what, size.width(), size.height(), ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)],
                ms[size_t(ms.size() * 0.99)], ms.back(), budget);
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;

    QWidget window;
    window.resize(1440, 900);
    AppScaleShell::install(&window);
    auto* l = new QVBoxLayout(&window);
    auto* chart = new TrendAnalysisChart(sixty(), TrendChartDeps{}, &window);
    l->addWidget(chart);
    l->addStretch(1);
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    chart->selectRange(QStringLiteral("Last 50 Games"));
    chart->finishTransition();
    QApplication::processEvents();

    QWidget* plot = chart->plotArea();
    const double dpr = window.devicePixelRatio();
    QImage target(plot->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    plot->render(&target);  // the halos are blurred once here, as on the first frame on screen
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        plot->render(&target);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report("plot repaint, 50 of 60 points", plot->size(), ms, 2);

    // A frame of a change (new points, outcome, metric): the picture is drawn again.
    ms.clear();
    for (int f = 0; f < frames; ++f) {
        chart->finishTransition();  // counts as a change of what the plot draws
        QElapsedTimer t;
        t.start();
        plot->render(&target);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report("plot redrawn after a change, 50 of 60 points", plot->size(), ms, 2);

    QImage whole(chart->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(dpr);
    chart->render(&whole);
    ms.clear();
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        chart->render(&whole);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report("whole chart repaint", chart->size(), ms, 2);
    return 0;
}
