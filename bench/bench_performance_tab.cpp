// Paint cost of the performance tab: milliseconds per full repaint at 1440x900 of the tab with all
// its panels, built by the real providers from the statistics fixture (served on loopback), in a
// scroll area as the main layout holds it, at the top and scrolled halfway. The budget is 8 ms per
// repaint (median).
//   bench_performance_tab [iterations]
// On a machine busy with other work, `taskset -c N bench_performance_tab` gives the paint cost itself.
#include "bench_loaded_performance.h"

#include "core/services/storage/storage_service.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    installAppTheme(app);
    StorageService::instance().init();
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    LoadedPerformance loaded;
    if (!loaded.start()) return 1;
    PerformanceProvider& performance = loaded.performance;
    ProfileProvider& profile = loaded.profile;

    QWidget page;
    auto* l = new QVBoxLayout(&page);
    l->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* screen = new PerformanceScreen({&performance, &profile, nullptr});
    scroll->setWidget(screen);
    l->addWidget(scroll);
    page.resize(1440, 900);
    AppScaleShell::install(&page);
    page.show();
    pumpUntil([] { return false; }, 300);
    for (Reveal* r : page.findChildren<Reveal*>()) r->finishNow();
    for (CountUpText* t : page.findChildren<CountUpText*>()) t->finishNow();
    QApplication::processEvents();
    if (screen->view() != PerformanceView::panels) {
        std::fprintf(stderr, "the tab does not show its panels\n");
        return 1;
    }

    QImage target(page.size(), QImage::Format_ARGB32_Premultiplied);
    bool ok = true;
    for (double share : {0.0, 0.5}) {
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
        std::printf("[bench] performance tab scrolled %.0f%% 1440x900: first paint %.2f ms; %d repaints: median %.2f ms, max %.2f ms -> %s\n",
                    share * 100, firstMs, iterations, med, *std::max_element(ms.begin(), ms.end()), med <= 8.0 ? "within 8 ms" : "OVER 8 ms");
        ok = ok && med <= 8.0;
    }
    return ok ? 0 : 1;
}
