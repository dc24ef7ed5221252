// Cost of a hover change on the role-insights panel: the carry of the five-role fixture in the
// all-stats view (its whole web) inside a 1440x900 window on screen. The hovered stat moves to the
// next one and the time runs from the change until the window has repainted what changed, as the
// application does it: through the window's own repaint of its dirty region, with the deferred
// deletes done and no further repaint pending.
//   bench_ri_panel [frames]
#include "core/json/json_read.h"
#include "data/models/role_insights/role_insights_payload.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"
#include "presentation/widgets/role_insights/role_insights_perf_view.h"
#include "presentation/widgets/role_insights/role_insights_section.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {
// Counts the paint events of the widgets in one window; optionally notes which widgets they were.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : m_window(window) {}
    int paints = 0;
    bool noting = false;
    std::map<QString, int> painted;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->window() == m_window) {
                ++paints;
                if (noting) {
                    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                   : w->objectName();
                    ++painted[name];
                }
            }
        }
        return false;
    }

private:
    QWidget* m_window;
};

// Turns the event loop until the window has painted and a further turn paints nothing. Returns how
// long the first delivery of posted events took: the queued work of the change, before any repaint
// (the repaint request it posts waits for the next delivery).
double settle(PaintCounter& counter) {
    const int before = counter.paints;
    double first = 0.0;
    for (int turn = 0; turn < 200; ++turn) {
        const int was = counter.paints;
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendPostedEvents();
        if (turn == 0) first = double(t.nsecsElapsed()) / 1e6;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (counter.paints > before && counter.paints == was) break;
    }
    return first;
}

// The reveals of a new view run for about half a second: let them end before timing.
void settleFor(PaintCounter& counter, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) settle(counter);
}

double at(const std::vector<double>& sorted, double q) { return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))]; }
}  // namespace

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
    PaintCounter counter(&window);
    app.installEventFilter(&counter);
    panel->setRole(RiRole::carry);
    panel->setMode(RiViewMode::allStats);
    settleFor(counter, 1500);

    // Hovers the keys in turn; the times sorted, and the median of the views' own update.
    double updateMedian = 0.0;
    const auto hoverFrames = [&](const std::vector<RiStat>& keys) {
        std::vector<double> out, update;
        out.reserve(size_t(frames));
        for (int f = 0; f < frames; ++f) {
            counter.noting = f == 1;
            QElapsedTimer t;
            t.start();
            panel->setHover(keys[size_t(f) % keys.size()].key);
            update.push_back(settle(counter));
            out.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        counter.noting = false;
        std::sort(out.begin(), out.end());
        std::sort(update.begin(), update.end());
        updateMedian = at(update, 0.5);
        return out;
    };
    const int rebuildsBefore = panel->rebuildCount();
    RiWebLayerView* wheel = panel->allStatsView() && panel->allStatsView()->radar() ? panel->allStatsView()->radar()->wheelLayer() : nullptr;
    const int fullBefore = wheel ? wheel->renderCount() : 0, partBefore = wheel ? wheel->partialRenderCount() : 0;
    RiWebCore* core = window.findChild<RiWebCore*>();
    const int takesBefore = core ? core->surroundings().takeCount() : 0, refreshesBefore = core ? core->surroundings().refreshCount() : 0;
    const std::vector<double> ms = hoverFrames(stats);
    const int takes = core ? core->surroundings().takeCount() - takesBefore : 0;
    const int refreshes = core ? core->surroundings().refreshCount() - refreshesBefore : 0;
    const int rebuilds = panel->rebuildCount() - rebuildsBefore;
    const int wheelPart = wheel ? wheel->partialRenderCount() - partBefore : 0;
    const int wheelFull = wheel ? wheel->renderCount() - fullBefore - wheelPart : 0;
    const std::map<QString, int> paintedAllStats = counter.painted;
    const double allStatsUpdate = updateMedian;

    // For reference: the whole window painted into an image with nothing changed, in all stats.
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&target);
    std::vector<double> whole;
    for (int f = 0; f < std::min(frames, 50); ++f) {
        QElapsedTimer t;
        t.start();
        window.render(&target);
        whole.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(whole.begin(), whole.end());

    // The performance view of the same role, with its role card beside the web.
    counter.painted.clear();
    panel->setMode(RiViewMode::performance);
    settleFor(counter, 1500);
    std::vector<double> perf;
    std::vector<RiStat> perfStats;
    if (RoleInsightsPerfView* view = panel->perfView()) perfStats = view->flat();
    if (!perfStats.empty()) perf = hoverFrames(perfStats);

    std::printf("[bench] the whole 1440x900 window rendered into an image, for reference: median %.3f ms\n", at(whole, 0.5));
    // The widgets by name; the many chips, targets, sectors and tabs folded into one entry each.
    const auto paintedText = [](const std::map<QString, int>& painted) {
        std::map<QString, int> folded;
        for (const auto& [name, n] : painted) {
            QString key = name;
            for (const char* many : {"stat-chip-", "web-target-", "web-sector-", "role-tab-", "dock-"})
                if (name.startsWith(QLatin1String(many))) key = QLatin1String(many) + QLatin1Char('*');
            folded[key] += n;
        }
        QStringList out;
        for (const auto& [name, n] : folded) out << (n > 1 ? QStringLiteral("%1 x%2").arg(name).arg(n) : name);
        return out.join(QStringLiteral(", "));
    };
    std::printf("[bench] painted on one hover change in all stats: %s\n", qPrintable(paintedText(paintedAllStats)));
    std::printf("[bench] during the all-stats hover changes: %d panel rebuilds; the wheel layer painted %d times whole, %d times in "
                "part\n",
                rebuilds, wheelFull, wheelPart);
    std::printf("[bench] the core took the pictures around it %d times anew and painted parts of them again %d times\n", takes, refreshes);
    if (!perf.empty()) {
        std::printf("[bench] painted on one hover change in the performance view: %s\n", qPrintable(paintedText(counter.painted)));
        std::printf("[bench] performance view hover change on a %zu-stat web with the role card: median %.3f ms, p90 %.3f ms, "
                    "max %.3f ms\n",
                    perfStats.size(), at(perf, 0.5), at(perf, 0.9), perf.back());
        std::printf("[bench]   of which the view's update before the repaint: median %.3f ms\n", updateMedian);
    }
    std::printf("[bench] all stats: the view's update before the repaint: median %.3f ms\n", allStatsUpdate);
    std::printf("[bench] panel hover change on a %zu-stat web at 1440x900, change to repainted window: %d frames: median %.3f ms, "
                "p90 %.3f ms, max %.3f ms (budget 8 ms)\n",
                stats.size(), frames, at(ms, 0.5), at(ms, 0.9), ms.back());
    return 0;
}
