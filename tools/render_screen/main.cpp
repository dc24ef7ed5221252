// render_screen --page NAME [--size 1440x900] [--scale 1.0] --out file.png
// Renders one named page offscreen at a window size and UI size step and writes a PNG.
#include "page_registry.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"

#include "ui/adapters/frame_timing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <memory>

// Keeps the list of pages and turns one of them into a PNG. The list is a function-local static,
// so it exists however early another file's static objects ask for it. main checks the arguments,
// sets theme and UI scale, and only then builds the page, so its widgets start out under both.
// Wrong arguments or an unknown page end with 2, a failed write with 1.
std::vector<RenderPage>& renderPages() {
    static std::vector<RenderPage> pages;
    return pages;
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first. A value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameTimingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexarin"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Render a named page to a PNG."));
    cli.addHelpOption();
    const QCommandLineOption pageOpt(QStringLiteral("page"), QStringLiteral("Page name."), QStringLiteral("name"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("Window size WxH."), QStringLiteral("size"), QStringLiteral("1440x900"));
    const QCommandLineOption scaleOpt(QStringLiteral("scale"), QStringLiteral("UI size step."), QStringLiteral("step"), QStringLiteral("1.0"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("Output PNG."), QStringLiteral("file"));
    const QCommandLineOption listOpt(QStringLiteral("list"), QStringLiteral("List the pages."));
    cli.addOptions({pageOpt, sizeOpt, scaleOpt, outOpt, listOpt});
    cli.process(app);

    // Handled before the checks below, so --list works without --page and --out.
    if (cli.isSet(listOpt)) {
        for (const RenderPage& p : renderPages()) std::printf("%s\t%s\n", qPrintable(p.name), qPrintable(p.description));
        return 0;
    }
    // Both sides need two to five digits: "1440x900" gives 1440 and 900, while "9x900" is refused.
    const auto size = QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(cli.value(sizeOpt));
    bool scaleOk = false;
    const double scale = cli.value(scaleOpt).toDouble(&scaleOk);
    if (!size.hasMatch() || !scaleOk || !cli.isSet(pageOpt) || !cli.isSet(outOpt)) {
        std::fprintf(stderr, "usage: render_screen --page NAME --size WxH --scale STEP --out file.png (--list for pages)\n");
        return 2;
    }
    const RenderPage* page = nullptr;
    // Points into the registry, so the list must not grow while `page` is in use. With duplicate
    // names the last one wins.
    for (const RenderPage& p : renderPages())
        if (p.name == cli.value(pageOpt)) page = &p;
    if (!page) {
        std::fprintf(stderr, "unknown page '%s'; try --list\n", qPrintable(cli.value(pageOpt)));
        return 2;
    }

    installAppTheme(app);
    // Only the in-memory step: no save hook is attached, so nothing is stored.
    UiScaleController::instance().restore(scale);

    // Declared after `app`, so the widget is destroyed before the application.
    std::unique_ptr<QWidget> widget(page->make());
    widget->resize(size.captured(1).toInt(), size.captured(2).toInt());
    AppScaleShell::install(widget.get());
    widget->show();
    QApplication::processEvents();
    // The second event pass lets the repolished widgets settle before the grab.
    AppScaleShell::repolish(widget.get());
    QApplication::processEvents();

    const QPixmap shot = widget->grab();
    if (!shot.save(cli.value(outOpt), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(cli.value(outOpt)));
        return 1;
    }
    const UiMetrics m = UiMetrics::of(widget.get());
    std::printf("[render] page=%s size=%dx%d step=%.2f zoom=%.4f layout=%.1fx%.1f -> %s\n", qPrintable(page->name), shot.width(),
                shot.height(), m.step, m.zoom, m.layoutSize.width(), m.layoutSize.height(), qPrintable(cli.value(outOpt)));
    return 0;
}
