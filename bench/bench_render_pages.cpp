// Repaint cost of the named pages render_screen draws: each page is built, shown at its size, left
// to settle, and then drawn whole with QWidget::render into an image of its size, many times; the
// median and the 90th percentile are reported per page. The budget is one frame, 16 ms, at p90.
//   bench_render_pages [--size 1440x900] [--runs 40] [--scroll PX] [--out DIR] PATTERN...
// A PATTERN is a regular expression over page names ("^phase-", "pga-scorecard-carry$"); --out
// writes each page's last render as DIR/<page>.png for comparing shots before and after a change.
// --scroll PX moves the page's longest scroll area on by PX before each render (back to the top at
// its end), for the cost of a frame while the player scrolls.
// On a busy machine pin it (`taskset -c N`): Qt's raster helper threads otherwise spend more time
// waking each other than painting. Under callgrind, `--runs 1` keeps the count to one repaint.
#include "../tools/render_screen/page_registry.h"

#include "presentation/widgets/motion/reveal.h"
#include "ui/adapters/frame_timing.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>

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

// Lets queued work (first-show callbacks, reveals, posted layouts) run out.
void settle(QWidget* w) {
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
    for (Reveal* r : w->findChildren<Reveal*>()) r->finishNow();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The app's own application object: the screens wait for its frames.
    FrameTimingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));
    installAppTheme(app);

    QSize size(1440, 900);
    int runs = 40;
    int scrollPx = 0;
    QString outDir;
    std::vector<QRegularExpression> patterns;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--scroll") && i + 1 < args.size()) {
            scrollPx = args[++i].toInt();
        } else if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            outDir = args[++i];
        } else {
            patterns.emplace_back(args[i]);
        }
    }
    if (patterns.empty()) {
        std::fprintf(stderr, "usage: bench_render_pages [--size WxH] [--runs N] [--scroll PX] [--out DIR] PATTERN...\n");
        return 2;
    }

    bool ok = true;
    for (const RenderPage& page : renderPages()) {
        if (std::none_of(patterns.begin(), patterns.end(), [&](const QRegularExpression& re) { return re.match(page.name).hasMatch(); }))
            continue;
        std::unique_ptr<QWidget> widget(page.make());
        widget->resize(size);
        AppScaleShell::install(widget.get());
        widget->show();
        settle(widget.get());
        AppScaleShell::repolish(widget.get());
        settle(widget.get());

        QImage target(widget->size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer first;
        first.start();
        widget->render(&target);
        const double firstMs = first.nsecsElapsed() / 1e6;
        QScrollBar* scroll = nullptr;
        if (scrollPx != 0) {
            for (QAbstractScrollArea* area : widget->findChildren<QAbstractScrollArea*>())
                if (!scroll || area->verticalScrollBar()->maximum() > scroll->maximum()) scroll = area->verticalScrollBar();
            if (!scroll || scroll->maximum() <= 0) {
                std::printf("[bench] %-34s nothing to scroll\n", qPrintable(page.name));
                continue;
            }
        }
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            if (scroll) scroll->setValue(scroll->value() >= scroll->maximum() ? 0 : scroll->value() + scrollPx);
            widget->render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        const double p90 = at(ms, 0.9);
        std::printf("[bench] %-34s first %6.2f ms  median %6.2f ms  p90 %6.2f ms  %s\n", qPrintable(page.name), firstMs, at(ms, 0.5), p90,
                    p90 <= 16.0 ? "ok" : "OVER 16 ms");
        ok = ok && p90 <= 16.0;
        if (!outDir.isEmpty()) target.save(outDir + QLatin1Char('/') + page.name + QStringLiteral(".png"), "PNG");
    }
    return ok ? 0 : 1;
}
