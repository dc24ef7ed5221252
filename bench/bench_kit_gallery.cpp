// Paint cost of the UI kit gallery: milliseconds per full repaint of the page at 1440x900.
//   bench_kit_gallery [iterations]
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/kit_gallery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    std::unique_ptr<QWidget> page(makeKitGallery());
    page->resize(1440, 900);
    AppScaleShell::install(page.get());
    page->show();
    QApplication::processEvents();
    settleKitAnimations(page.get());
    QApplication::processEvents();

    QImage target(page->size(), QImage::Format_ARGB32_Premultiplied);
    // First paint fills the icon and glow caches; it is reported on its own.
    QElapsedTimer first;
    first.start();
    page->render(&target);
    const double firstMs = first.nsecsElapsed() / 1e6;

    std::vector<double> ms;
    ms.reserve(size_t(iterations));
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer t;
        t.start();
        page->render(&target);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    // What a glass panel pays once per size: grabbing and blurring what lies behind it.
    std::vector<double> grabs;
    for (CustomContainer* panel : page->findChildren<CustomContainer*>()) {
        if (!panel->config().glass) continue;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            panel->refreshBackdrop();
            grabs.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    if (!grabs.empty()) {
        std::sort(grabs.begin(), grabs.end());
        std::printf("[bench] glass backdrop grab and blur: median %.2f ms over %zu runs\n", grabs[grabs.size() / 2], grabs.size());
    }
    std::printf("[bench] kit gallery 1440x900: first paint %.2f ms; %d repaints: median %.2f ms, mean %.2f ms, p90 %.2f ms, min %.2f ms\n", firstMs,
                iterations, ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)], ms.front());
    return 0;
}
