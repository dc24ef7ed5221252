// Paint cost of the guided tour's spotlight at 1440x900 with one breathing hole: a whole frame
// (the dimmed backdrop and the glow) against its 4 ms budget, and the glow's own repaint, which is
// what each breathing frame redraws.
//   bench_tour_overlay [frames]
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/tour/tour_overlay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct Stats {
    double median, p90, max;
};
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.9)], ms.back()};
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 240;
    constexpr double kBudgetMs = 4.0;

    const QSize window(1440, 900);
    const QRectF hole(98, 298, 304, 84);
    QImage page(window, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor::fromRgba(0xFF04080E));
    QImage target(window, QImage::Format_ARGB32_Premultiplied);
    SpotlightBackdropPainter backdrop;
    backdrop.rects = {hole};
    const double reach = BreathingBorderPainter::kReach;
    const QRect borderBox = hole.adjusted(-reach, -reach, reach, reach).toAlignedRect();

    // One breath is 3.6 s; frames step through it at 60 per second.
    const auto breathAt = [](int frame) {
        const double phase = std::fmod(frame / 60.0, 3.6) / 3.6;
        return phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    };
    // The first frame fills the glow cache (both ends of both glows); reported on its own.
    QElapsedTimer first;
    first.start();
    {
        QPainter p(&target);
        p.drawImage(0, 0, page);
        backdrop.paint(p, QSizeF(window));
        BreathingBorderPainter{}.paint(p, hole);
    }
    const double firstMs = first.nsecsElapsed() / 1e6;
    std::vector<double> whole, border;
    for (int f = 0; f < frames; ++f) {
        BreathingBorderPainter glow;
        glow.breath = breathAt(f);
        QElapsedTimer t;
        t.start();
        {
            QPainter p(&target);
            p.drawImage(0, 0, page);
            backdrop.paint(p, QSizeF(window));
            glow.paint(p, hole);
        }
        whole.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        {
            // The glow's layer alone: the page and backdrop under its box, then the glow.
            QPainter p(&target);
            p.setClipRect(borderBox);
            p.drawImage(borderBox.topLeft(), page, borderBox);
            backdrop.paint(p, QSizeF(window));
            glow.paint(p, hole);
        }
        border.push_back(t.nsecsElapsed() / 1e6);
    }
    const Stats w = stats(whole), b = stats(border);
    // The budget is judged on the median: this machine is shared, so single frames see other work.
    std::printf("[bench] tour overlay 1440x900, one breathing hole: first frame %.2f ms; %d frames: median %.2f ms, p90 %.2f ms, max %.2f ms "
                "(budget %.1f ms: %s)\n",
                firstMs, frames, w.median, w.p90, w.max, kBudgetMs, w.median <= kBudgetMs ? "within" : "OVER");
    std::printf("[bench] border-only repaint: median %.2f ms, p90 %.2f ms, max %.2f ms; glow cache entries %d\n", b.median, b.p90, b.max,
                GlowCache::instance().size());
    return w.median <= kBudgetMs ? 0 : 1;
}
