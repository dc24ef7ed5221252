// Opening "/settings": milliseconds from building the screen to its first painted frame, offscreen
// at 1440x900, inside a scrolling page area as the frame shows it. The first opening (cold icon
// and text caches) is reported on its own. No coach runs and storage is not open, as at a first
// start; the rows show their not-ready states.
//   bench_settings_screen [openings]
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/screens/settings/settings_screen.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
double openOnce(GoalSettingProvider* goals) {
    QElapsedTimer t;
    t.start();
    auto area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    SettingsScreenDeps d;
    d.goals = goals;
    d.go = [](const QString&) {};
    area->setWidget(new SettingsScreen(d));
    area->resize(1440, 900);
    AppScaleShell::install(area.get());
    area->show();
    QApplication::processEvents();
    QImage frame(area->size(), QImage::Format_ARGB32_Premultiplied);
    area->render(&frame);
    const double ms = t.nsecsElapsed() / 1e6;
    area.reset();
    QApplication::processEvents();
    return ms;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppTheme(app);
    const int openings = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    GoalSettingProvider goals;
    const double first = openOnce(&goals);
    std::vector<double> ms;
    for (int i = 0; i < openings; ++i) ms.push_back(openOnce(&goals));
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("[bench] settings screen 1440x900, build to first frame: first %.1f ms; %zu openings: median %.1f ms, mean %.1f ms, p90 %.1f ms, "
                "min %.1f ms (aim: under 150 ms)\n",
                first, ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[size_t(ms.size() * 0.9)], ms.front());
    return 0;
}
