// Cost of a hover change on the role-insights panel: the carry of the five-role fixture in the
// all-stats view (its whole web) inside a 1440x900 window; the hovered stat moves to the next one
// and the time runs until the panel has rebuilt and the window is painted again.
//   bench_ri_panel [frames]
#include "data/models/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/role_insights_section.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    QFile file(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/five_roles.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("bench_ri_panel: fixture not found\n");
        return 1;
    }
    const Json j = Json::parse(file.readAll().toStdString());
    auto data = std::make_shared<const RoleInsightsData>(RoleInsightsPayload::parse(j.at("payload"), j.at("insights")));
    const auto sheet = data->sheets.find(RiRole::carry);
    if (sheet == data->sheets.end() || sheet->second.stats.empty()) {
        std::printf("bench_ri_panel: the fixture has no carry sheet\n");
        return 1;
    }
    const std::vector<RiStat> stats = sheet->second.stats;

    QWidget window;
    window.resize(1440, 900);
    auto* section = new RoleInsightsSection(data, std::nullopt, false, &window);
    section->setGeometry(0, 0, 1440, 900);
    window.show();
    RoleInsightsPanel* panel = section->panel();
    if (!panel) {
        std::printf("bench_ri_panel: no panel\n");
        return 1;
    }
    panel->setRole(RiRole::carry);
    panel->setMode(RiViewMode::allStats);
    for (int i = 0; i < 40; ++i) QApplication::processEvents();

    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&target);

    std::vector<double> ms;
    ms.reserve(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        panel->setHover(stats[size_t(f) % stats.size()].key);
        // The rebuild runs on the next turn of the event loop, then the window paints.
        QApplication::processEvents();
        QApplication::processEvents();
        window.render(&target);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The same window painted again with nothing changed: what the repaint alone costs.
    std::vector<double> still;
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer t;
        t.start();
        window.render(&target);
        still.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(still.begin(), still.end());
    std::printf("[bench] the same window painted again without a change: median %.3f ms\n", still[still.size() / 2]);
    std::sort(ms.begin(), ms.end());
    std::printf("[bench] panel hover change on a %zu-stat web at 1440x900: %d frames: median %.3f ms, p90 %.3f ms, max %.3f ms "
                "(budget 8 ms)\n",
                stats.size(), frames, ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.9)], ms.back());
    return 0;
}
