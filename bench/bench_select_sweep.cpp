// Cost of one frame of a travelling selection: a five-chip group whose relay sweeps from chip 0 to
// chip 4, each frame computing every chip's range and cue and repainting all five chips.
//   bench_select_sweep [sweeps]
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/kit_gallery_motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int sweeps = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    // A 60 Hz display gives the 320 ms travel about 20 frames.
    const int framesPerSweep = 20;

    const QStringList labels{QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support"), QStringLiteral("Hard Support")};
    auto group = std::make_unique<SweepChipGroup>(labels, 0);
    group->resize(group->sizeHint());
    AppScaleShell::install(group.get());
    group->show();
    QApplication::processEvents();

    QImage target(group->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    ms.reserve(size_t(sweeps * framesPerSweep));
    int checksum = 0;
    for (int s = 0; s < sweeps; ++s) {
        group->setSelectedIndex(s % 2 == 0 ? 4 : 0);
        for (int f = 1; f <= framesPerSweep; ++f) {
            QElapsedTimer t;
            t.start();
            // freezeAt notifies the chips as a controller tick would.
            group->relay()->freezeAt(double(f) / framesPerSweep);
            for (int i = 0; i < labels.size(); ++i) {
                if (const auto r = group->relay()->rangeFor(i)) checksum += int(r->end * 100);
                checksum += group->relay()->cueFor(i).lit ? 1 : 0;
            }
            group->render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] sweep frame, five chips %dx%d: %zu frames: median %.3f ms, mean %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms (budget 1 ms) [%d]\n",
                group->width(), group->height(), ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)], ms[size_t(ms.size() * 0.99)],
                ms.back(), checksum % 7);
    return 0;
}
