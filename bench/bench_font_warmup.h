#pragma once
// The theme's font warm-up as the app runs it: started after a window's first frame, a few fonts
// per turn of the event loop, finished before the player opens anything else. Benches of a page's
// first build start it unless run with --no-font-warmup, so their "cold" figure is the one a
// player meets.
#include "ui/theme/font_loader.h"
#include "ui/theme/font_warmup.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>

inline void benchFontCensus(const char* when, QSize window);
// What the warm-up of this run loaded, as "family weight pixel-size".
inline QSet<QString>& benchWarmedFonts() {
    static QSet<QString> fonts;
    return fonts;
}

inline bool benchFontWarmupWanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--no-font-warmup")) return false;
    return true;
}

// Shows a window of `size` (its first frame), then runs the warm-up to its end as the app starts
// it (the theme's fonts and `more`), reporting its longest turn. Returns at once when not wanted.
inline void benchWarmFonts(bool wanted, QSize size = QSize(1440, 900), const FontWarmup::MoreStyles& more = {}) {
    if (!wanted) {
        std::printf("[bench] font warm-up: off\n");
        return;
    }
    QWidget window;
    window.resize(size);
    AppScaleShell::install(&window);
    window.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const UiMetrics m = UiMetrics::of(&window);
    QPointer<FontWarmup> warmup = FontWarmup::startFor(&window, more);
    const int fonts = int(warmup->fonts().size());
    QString list;
    for (const QFont& f : warmup->fonts()) {
        const QString key = QStringLiteral("%1 %2 %3").arg(f.families().join(QLatin1Char(','))).arg(f.weight()).arg(f.pixelSize());
        list += QStringLiteral(" [") + key + QLatin1Char(']');
        benchWarmedFonts().insert(key);
    }
    double longest = 0, total = 0;
    int turns = 0;
    while (warmup && turns < 1000) {
        QElapsedTimer t;
        t.start();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double ms = t.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        total += ms;
        ++turns;
    }
    std::printf("[bench] font warm-up (text scale %.3f, zoom %.3f): %d fonts in %d turns, %.2f ms in all, longest turn %.2f ms\n", m.textScale(),
                m.zoom, fonts, turns, total, longest);
    if (qEnvironmentVariableIsSet("BENCH_FONT_CENSUS")) std::printf("[bench] font warm-up fonts:%s\n", qPrintable(list));
    // BENCH_WARMUP_IDLE_MS=N: the event loop runs that long before the page is opened, as a player
    // takes a while to open it (Qt's font cache trims itself on a timer meanwhile).
    if (const int idle = qEnvironmentVariableIntValue("BENCH_WARMUP_IDLE_MS"); idle > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < idle) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("[bench] font warm-up: %d ms idle after it\n", idle);
    }
    if (qEnvironmentVariableIsSet("BENCH_FONT_CENSUS_EARLY")) benchFontCensus("after the warm-up (and the idle time)", size);
}

// With BENCH_FONT_CENSUS=1: which fonts of the text styles' form (families, weights 400-700, pixel
// sizes 8-48) are loaded already, told by how long asking for their metrics takes (an engine load
// takes a tenth of a millisecond or more, a loaded one microseconds), and which of them the
// warm-up does not hold. Asking loads the cold ones, so it is done once, at the end of a run.
inline void benchFontCensus(const char* when, QSize window = QSize(1440, 900));
inline void benchFontCensus(const char* when, QSize window) {
    if (!qEnvironmentVariableIsSet("BENCH_FONT_CENSUS")) return;
    Q_UNUSED(window);
    const QSet<QString>& warmed = benchWarmedFonts();
    int loaded = 0, missed = 0;
    QString missing;
    for (const char* family : {FontLoader::kBody, FontLoader::kDisplay, FontLoader::kMono, FontLoader::kRobotoMono})
        for (int weight : {400, 500, 600, 700})
            for (int px = 8; px <= 48; ++px) {
                TextStyle s;
                s.family = QString::fromLatin1(family);
                s.weight = weight;
                s.fontSize = px;
                const QFont f = s.font();
                QElapsedTimer t;
                t.start();
                const double h = QFontMetricsF(f).height();
                const double us = t.nsecsElapsed() / 1e3;
                if (h <= 0 || us > 40) continue;
                ++loaded;
                const QString key = QString::fromLatin1(family) + QLatin1Char(' ') + QString::number(weight) + QLatin1Char(' ') + QString::number(px);
                if (!warmed.contains(key)) {
                    ++missed;
                    missing += QStringLiteral(" [") + key + QLatin1Char(']');
                }
            }
    std::printf("[bench] font census %s: %d loaded, %d of them not in this run's warm-up:%s\n", when, loaded, missed, qPrintable(missing));
}
