// Cost of one frame of a liquid sphere at its size in a 1440x900 window: the wave moved on, the liquid
// drawn again and the cached light layers blitted over it.
//   bench_liquid_sphere [frames]
#include "presentation/widgets/performance/liquid_sphere.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 600;

    QWidget window;
    window.resize(1440, 900);
    AppScaleShell::install(&window);
    auto* sphere = new LiquidSphere(57.5, QColor::fromRgba(0xFF84D3A2), QColor::fromRgba(0xFF44D37A), 104.0, &window);
    window.show();
    QApplication::processEvents();
    sphere->resize(sphere->sizeHint());
    // The frames are stepped by hand, not by the clock.
    for (QAbstractAnimation* a : sphere->gatedControllers()) a->pause();

    QImage target(sphere->size() * window.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(window.devicePixelRatio());
    sphere->render(&target);  // builds the cached layers once, as the first frame on screen does
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        sphere->waveController()->setCurrentTime((f * 16) % 4000);
        sphere->bobController()->setCurrentTime((f * 16) % 3000);
        sphere->render(&target);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] liquid sphere frame %dx%d: %zu frames: median %.3f ms, mean %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (budget 1 ms)\n",
                sphere->width(), sphere->height(), ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)],
                ms[size_t(ms.size() * 0.99)], ms.back());
    return 0;
}
