// Cost of one frame of the role-insights web core at a 680 px web: the breath moved on and the part
// of the core a breath repaints drawn again from its cached rings and logo.
//   bench_ri_core [frames]
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 900;

    QWidget window;
    window.resize(1440, 900);
    AppScaleShell::install(&window);
    auto* core = new RiWebCore(&window);
    core->setWebGeometry(RiCoreGeometry::forSize(680));
    core->setGeometry(0, 0, 680, 680);
    window.show();
    QDeadlineTimer wait(10000);
    while (!core->logoBaked() && !wait.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!core->logoBaked()) std::printf("[bench] the logo did not bake; frames have rings only\n");
    // The frames are stepped by hand, not by the clock.
    core->breathController()->stop();

    const double dpr = window.devicePixelRatio();
    const QRect area = core->breathRect();
    QImage target(core->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    // One full breath first, as the first seconds on screen do: every pre-blurred swell gets made.
    for (int f = 0; f < 240; ++f) {
        core->breathController()->setValue((f % 120) / 119.0);
        core->render(&target, QPoint(), QRegion(area));
    }
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        const double phase = (f * 16 % 3600) / 1800.0;
        core->breathController()->setValue(phase <= 1.0 ? phase : 2.0 - phase);
        QElapsedTimer t;
        t.start();
        target.fill(Qt::transparent);
        core->render(&target, QPoint(), QRegion(area));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] web core frame at a 680 px web (repainted %dx%d): %zu frames: median %.3f ms, mean %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (budget 1 ms)\n",
                area.width(), area.height(), ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)],
                ms[size_t(ms.size() * 0.99)], ms.back());
    return 0;
}
