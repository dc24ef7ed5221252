// Paint cost of the UI kit pages: milliseconds per full repaint at 1440x900 of the kit gallery, the
// kit-motion page and the settings-kit page.
//   bench_kit_gallery [iterations]
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/kit_gallery.h"
#include "presentation/widgets/common/kit_gallery_motion.h"
#include "presentation/widgets/settings/settings_kit_gallery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
struct PaintFigures {
    double firstMs = 0;
    std::vector<double> ms;
};

PaintFigures measure(QWidget* page, int iterations, const std::function<void(QWidget*)>& afterShow = {}) {
    page->resize(1440, 900);
    AppScaleShell::install(page);
    page->show();
    QApplication::processEvents();
    if (afterShow) afterShow(page);
    QApplication::processEvents();
    QImage target(page->size(), QImage::Format_ARGB32_Premultiplied);
    PaintFigures f;
    // First paint fills the icon and glow caches; it is reported on its own.
    QElapsedTimer first;
    first.start();
    page->render(&target);
    f.firstMs = first.nsecsElapsed() / 1e6;
    f.ms.reserve(size_t(iterations));
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer t;
        t.start();
        page->render(&target);
        f.ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(f.ms.begin(), f.ms.end());
    return f;
}

void report(const char* what, const PaintFigures& f) {
    double sum = 0;
    for (double v : f.ms) sum += v;
    std::printf("[bench] %s 1440x900: first paint %.2f ms; %zu repaints: median %.2f ms, mean %.2f ms, p90 %.2f ms, min %.2f ms\n", what, f.firstMs,
                f.ms.size(), f.ms[f.ms.size() / 2], sum / f.ms.size(), f.ms[size_t(f.ms.size() * 0.9)], f.ms.front());
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    std::unique_ptr<QWidget> page(makeKitGallery());
    const PaintFigures gallery = measure(page.get(), iterations, settleKitAnimations);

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
    report("kit gallery (with the motion, hover and status-line rows)", gallery);
    if (!grabs.empty()) {
        std::sort(grabs.begin(), grabs.end());
        std::printf("[bench] glass backdrop grab and blur: median %.2f ms over %zu runs\n", grabs[grabs.size() / 2], grabs.size());
    }
    page.reset();

    // The motion page freezes itself mid-sweep once shown: the chips' split labels and the open tips.
    std::unique_ptr<QWidget> motion(makeKitMotionPage());
    report("kit-motion page, frozen mid-sweep", measure(motion.get(), iterations));
    motion.reset();

    // Chip glows, wheels, tinted icons and the snack bar of the settings kit.
    std::unique_ptr<QWidget> settings(makeSettingsKitGallery());
    report("settings-kit page", measure(settings.get(), iterations));
    return 0;
}
