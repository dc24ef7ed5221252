// Cost of a focus change on the all-stats web: a 30-stat web of 680 px whose focused stat moves on
// each frame, so both layers paint again into their images and the radar is drawn from them. Also
// reports a frame without a change (both layers copied from their images), which is all a breath
// of the web core between them costs the layers.
//   bench_ri_web [frames]
#include "data/models/role_insights/role_insights_models.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Thirty stats of the carry allowlist in category order, with mixed scores and verdicts.
RiStatList thirtyStats() {
    RiStatList stats;
    const QStringList keys = riAllowlistFor(RiRole::carry).keys();
    for (int i = 0; int(stats.size()) < 30; ++i) {
        const QString key = keys[i % keys.size()] + (i >= keys.size() ? QStringLiteral("_%1").arg(i) : QString());
        RiStat s;
        s.key = key;
        s.label = riLabelFor(keys[i % keys.size()]);
        s.shortLabel = riShortLabelFor(keys[i % keys.size()]);
        const RiCategory* category = riStatCategories().find(keys[i % keys.size()]);
        s.category = category ? *category : RiCategory::otherStats;
        s.score = (i * 37 % 100) / 10.0;
        if (i % 4 != 3) s.verdict = RiVerdict(i % 3);
        s.judged = i % 7 != 6;
        s.games = s.judged ? 12 : 0;
        stats.push_back(s);
    }
    std::stable_sort(stats.begin(), stats.end(), [](const RiStat& a, const RiStat& b) { return int(a.category) < int(b.category); });
    return stats;
}

void report(const char* what, std::vector<double> ms, const char* budget) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] %s: %zu frames: median %.3f ms, mean %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms%s\n", what, ms.size(),
                ms[ms.size() / 2], sum / double(ms.size()), ms[size_t(double(ms.size()) * 0.9)], ms[size_t(double(ms.size()) * 0.99)], ms.back(),
                budget);
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;

    const RiStatList stats = thirtyStats();
    constexpr double kWeb = 680.0;
    RoleInsightsRadar radar;
    radar.resize(int(kWeb), int(kWeb));
    radar.setWeb(stats, kWeb, riWebScale(kWeb), std::nullopt);
    radar.show();
    QApplication::processEvents();

    QImage target(radar.size() * radar.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(radar.devicePixelRatio());
    radar.render(&target);  // the first paint, as on screen

    std::vector<double> change, still, wheelOnly, playerOnly;
    change.reserve(size_t(frames));
    still.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        radar.setFocusKey(stats[size_t(f % int(stats.size()))].key);
        radar.render(&target);
        change.push_back(double(t.nsecsElapsed()) / 1e6);

        QElapsedTimer u;
        u.start();
        radar.render(&target);
        still.push_back(double(u.nsecsElapsed()) / 1e6);

        // Each layer on its own.
        radar.setFocusKey(stats[size_t((f + 7) % int(stats.size()))].key);
        QElapsedTimer w;
        w.start();
        radar.wheelLayer()->ensureRendered();
        wheelOnly.push_back(double(w.nsecsElapsed()) / 1e6);
        QElapsedTimer pl;
        pl.start();
        radar.playerLayer()->ensureRendered();
        playerOnly.push_back(double(pl.nsecsElapsed()) / 1e6);
    }
    std::printf("[bench] web %d stats at %.0f px, scale %.3f; wheel painted %d times, player %d times\n", int(stats.size()), kWeb,
                riWebScale(kWeb), radar.wheelLayer()->renderCount(), radar.playerLayer()->renderCount());
    report("focus change, both layers painted", change, " (budget 4 ms)");
    report("frame without a change, layers copied", still, "");
    report("  wheel layer painted alone", wheelOnly, "");
    report("  player layer painted alone", playerOnly, "");
    return 0;
}
