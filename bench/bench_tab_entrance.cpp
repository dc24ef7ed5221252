// Cost of switching back to the performance tab: the tab's page built by the real providers from
// the statistics fixture (served on loopback), in a scroll area inside its tab branch under the
// shell's entrance counts, as the main layout holds it, beside a second tab. Measured: the UI-thread
// work of the switch itself (the stack showing the tab, and the count that replays its entrances)
// against a switch that replays nothing, and the time of each full repaint at 1440x900 while the
// replayed entrances play against the same repaints at rest. No page is built on a switch; the
// budget is 2 ms of switch work over the plain switch (median) and 16 ms per repaint while the
// entrances play (median).
//   bench_tab_entrance [switches]
#include "bench_loaded_performance.h"

#include "core/services/storage/storage_service.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool anyPlaying(const QWidget* root) {
    for (const Reveal* r : root->findChildren<Reveal*>())
        if (r->isRunning()) return true;
    for (const CountUpText* t : root->findChildren<CountUpText*>())
        if (t->isRunning()) return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    installAppTheme(app);
    StorageService::instance().init();
    const int switches = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    LoadedPerformance loaded;
    if (!loaded.start()) return 1;
    PerformanceProvider& performance = loaded.performance;
    ProfileProvider& profile = loaded.profile;

    // The shell: two tabs in a stack under the counts, each tab's content in its branch.
    QWidget window;
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget;
    auto* entrances = new MainTabEntrances(stack);
    l->addWidget(entrances);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* screen = new PerformanceScreen({&performance, &profile, nullptr});
    scroll->setWidget(screen);
    auto* tab0 = new PageEntranceBranch(0, scroll);
    stack->addWidget(tab0);
    stack->addWidget(new PageEntranceBranch(1, new QLabel(QStringLiteral("the other tab"))));
    window.resize(1440, 900);
    AppScaleShell::install(&window);
    stack->setCurrentIndex(0);
    entrances->setIndex(0);
    window.show();
    pumpUntil([&] { return false; }, 300);
    pumpUntil([&] { return !anyPlaying(tab0); });
    if (screen->view() != PerformanceView::panels) {
        std::fprintf(stderr, "the tab does not show its panels\n");
        return 1;
    }
    const int reveals = int(tab0->findChildren<Reveal*>().size());

    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    // One switch away and back; `count` tells the counts of it (the entrances replay) or not (the
    // tab shows as it was). Gives the UI-thread work of the switch back.
    const auto switchBack = [&](bool count) {
        stack->setCurrentIndex(1);
        if (count) entrances->setIndex(1);
        QApplication::processEvents();
        window.render(&target);
        QElapsedTimer t;
        t.start();
        stack->setCurrentIndex(0);
        if (count) entrances->setIndex(0);
        return t.nsecsElapsed() / 1e6;
    };

    std::vector<double> plain, counted, atRest, playing;
    for (int i = 0; i < switches; ++i) {
        plain.push_back(switchBack(false));
        for (int k = 0; k < 5; ++k) {
            QElapsedTimer t;
            t.start();
            window.render(&target);
            atRest.push_back(t.nsecsElapsed() / 1e6);
        }
        counted.push_back(switchBack(true));
        // Repaints as fast as they come while the entrances play (the animations advance between them).
        while (anyPlaying(tab0)) {
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            window.render(&target);
            playing.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double extra = median(counted) - median(plain);
    std::printf("[bench] switch back to the performance tab (%d reveals), %d switches: plain median %.3f ms (max %.3f), "
                "replaying median %.3f ms (max %.3f): +%.3f ms -> %s\n",
                reveals, switches, median(plain), maxOf(plain), median(counted), maxOf(counted), extra, extra <= 2.0 ? "within 2 ms" : "OVER 2 ms");
    std::printf("[bench] repaint 1440x900: at rest median %.2f ms (max %.2f); while the entrances play (%zu repaints) median %.2f ms "
                "(max %.2f) -> %s\n",
                median(atRest), maxOf(atRest), playing.size(), median(playing), maxOf(playing), median(playing) <= 16.0 ? "within 16 ms" : "OVER 16 ms");
    return extra <= 2.0 && median(playing) <= 16.0 ? 0 : 1;
}
