#pragma once
// The first text drawn in a family, weight and pixel size makes Qt load a font engine for it (the
// face at that size, its shaping tables) and rasterise each glyph it meets; for a page full of
// styles not used before, that is most of its first build, paid on the UI thread. FontWarmup does
// it in idle time instead, a few fonts per turn of the event loop, so a page opened later finds
// its fonts loaded. Started once the window's first page is out (the sign-in page with its title):
//
//     FontWarmup::startFor(window);     // the theme at the window's scale; deletes itself when done
//
// It keeps nothing itself: the engines live in Qt's font cache, as if a page had used them.
#include "ui/theme/text_style.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class ClockTimer;
class QWidget;

class FontWarmup : public QObject {
    Q_OBJECT
public:
    // The fonts of the theme's text styles: the scaled ones at `textScale` (one text unit in the
    // window's pixels), the fixed ones under `zoom`. Most used first.
    static QList<QFont> themeFonts(double textScale, double zoom);
    // One font per engine the styles need: styles that differ only in colour, line height, letter
    // spacing or features share an engine.
    static QList<QFont> fontsOf(const QList<TextStyle>& styles);

    // The styles of a screen beyond the theme's, at a window's text scale and zoom.
    using MoreStyles = std::function<QList<TextStyle>(double textScale, double zoom)>;
    // The theme's fonts (and `more`) at `window`'s scale, warmed by a warm-up the window owns; it
    // deletes itself when done.
    static FontWarmup* startFor(QWidget* window, const MoreStyles& more = {}, int perTurn = 2);

    explicit FontWarmup(QList<QFont> fonts, QObject* parent = nullptr);
    ~FontWarmup() override;

    // Loads `perTurn` fonts on each turn of the event loop, from the next turn on (timers of the
    // app's Clock); finished() follows the last.
    void start(int perTurn = 2);
    void stop();
    bool isDone() const { return m_next >= m_fonts.size(); }
    int loaded() const { return int(m_next); }
    const QList<QFont>& fonts() const { return m_fonts; }

    // What loading one font means: its engine, a line of common text shaped, and that line drawn
    // at the screen's pixel ratio, which puts its glyphs in the engine's cache.
    static void load(const QFont& font);

signals:
    void finished();

private:
    void step();
    QList<QFont> m_fonts;
    qsizetype m_next = 0;
    int m_perTurn = 2;
    std::unique_ptr<ClockTimer> m_timer;
};
