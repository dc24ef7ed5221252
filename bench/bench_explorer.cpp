// Repaint cost of the benchmark explorer over a page, as render_screen draws it: the window is
// opened with the fixture benchmark files served over loopback, left to load and settle, and then
// the whole window is repainted many times through its backing store (what a frame costs on screen).
// The median and 90th percentile are printed per state; the budget is one frame, 16 ms, at p90.
//   bench_explorer [--size 1440x900] [--runs 60] [--out DIR]
// On a busy machine pin it (`taskset -c N`).
#include "../tools/render_screen/page_registry.h"

#include "presentation/widgets/benchmark_explorer/explorer_modal.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

std::vector<RenderPage>& renderPages() {
    static std::vector<RenderPage> pages;
    return pages;
}

namespace {
double at(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

void pump(int turns) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents();
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    installAppTheme(app);

    QSize size(1440, 900);
    int runs = 60;
    QString outDir;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--size")) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == QLatin1String("--runs")) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--out")) {
            outDir = args[++i];
        }
    }

    bool ok = true;
    for (const char* name : {"explorer", "explorer-immortal", "explorer-no-tallies"}) {
        const auto page = std::find_if(renderPages().begin(), renderPages().end(), [&](const RenderPage& p) { return p.name == QLatin1String(name); });
        if (page == renderPages().end()) return 2;
        std::unique_ptr<QWidget> widget(page->make());
        widget->resize(size);
        AppScaleShell::install(widget.get());
        widget->show();
        // The page opens the window at its first turn and waits for the files there.
        pump(6);
        ExplorerModal* modal = widget->findChild<ExplorerModal*>();
        if (!modal) return 3;
        modal->finishTransition();
        for (Reveal* r : widget->findChildren<Reveal*>()) r->finishNow();
        pump(6);

        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            widget->repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        const double p90 = at(ms, 0.9);
        std::printf("[bench] %-22s repaint median %6.2f ms  p90 %6.2f ms  %s\n", name, at(ms, 0.5), p90, p90 <= 16.0 ? "ok" : "OVER 16 ms");
        ok = ok && p90 <= 16.0;
        if (!outDir.isEmpty()) widget->grab().save(outDir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"), "PNG");
    }
    return ok ? 0 : 1;
}
