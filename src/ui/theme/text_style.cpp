/*
 * Turns a TextStyle into a QFont, lays text out with it, and blends styles and colours. walkRuns
 * holds the layout logic: styledTextWidth runs it with an empty callback and drawStyledText with
 * one that paints, so measured and painted widths agree. The functions that derive a style or
 * colour work on a copy and leave their source untouched, and nothing is kept between calls.
 */
#include "ui/theme/text_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    // A t outside 0..1 extrapolates, so each channel is clamped back into the range setRgbF
    // accepts.
    QColor out;
    out.setRgbF(float(std::clamp(mix(a.redF(), b.redF()), 0.0, 1.0)), float(std::clamp(mix(a.greenF(), b.greenF()), 0.0, 1.0)),
                float(std::clamp(mix(a.blueF(), b.blueF()), 0.0, 1.0)), float(std::clamp(mix(a.alphaF(), b.alphaF()), 0.0, 1.0)));
    return out;
}

QColor withAlpha(const QColor& c, double a) {
    QColor out = c;
    out.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return out;
}

// The product may pass 1: alpha 0.8 times 1.5 is 1.2, which withAlpha cuts to fully opaque.
QColor alphaTimes(const QColor& c, double f) { return withAlpha(c, c.alphaF() * f); }

TextStyle TextStyle::withColor(const QColor& c) const {
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withFontSize(double size) const {
    TextStyle s = *this;
    s.fontSize = size;
    return s;
}

TextStyle TextStyle::scaled(double f) const {
    TextStyle s = *this;
    s.fontSize *= f;
    // An absent spacing stays absent. lineHeight needs no scaling, being a factor of the size.
    if (s.letterSpacing) *s.letterSpacing *= f;
    return s;
}

QFont TextStyle::font() const {
    QFont f(family);
    f.setStyle(QFont::StyleNormal);
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    // 13.5 becomes 14 and 0.4 becomes 1; QFont refuses pixel sizes of zero or less.
    f.setPixelSize(std::max(1, int(std::lround(fontSize))));
    if (letterSpacing && *letterSpacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

TextStyle TextStyle::lerp(const TextStyle& a, const TextStyle& b, double t) {
    // Discrete properties switch at the midpoint; continuous ones blend.
    TextStyle s = t < 0.5 ? a : b;
    s.fontSize = a.fontSize + (b.fontSize - a.fontSize) * t;
    s.lineHeight = a.lineHeight + (b.lineHeight - a.lineHeight) * t;
    if (a.letterSpacing || b.letterSpacing) {
        // An absent side counts as 0: from absent to 2.0 at t = 0.25 gives 0.5. With both absent
        // the result stays absent.
        const double x = a.letterSpacing.value_or(0.0), y = b.letterSpacing.value_or(0.0);
        s.letterSpacing = x + (y - x) * t;
    }
    // Rounded to whole hundreds: 400 to 700 at t = 0.4 is 520, which gives 500; at t = 0.5 it is
    // 550, which gives 600.
    s.weight = std::clamp(int(std::lround((a.weight + (b.weight - a.weight) * t) / 100.0)) * 100, 100, 900);
    s.color = lerpColor(a.color, b.color, t);
    return s;
}

namespace {
double digitCell(const QFontMetricsF& fm) {
    double cell = 0.0;
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, fm.horizontalAdvance(QChar(d)));
    return cell;
}

// Walks text in runs of digits and non-digits; onRun(run, isDigit, x) for each, returns the advance.
template <typename OnRun>
double walkRuns(const TextStyle& style, const QString& text, OnRun onRun) {
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    if (!style.tabularFigures()) {
        onRun(text, false, 0.0);
        return fm.horizontalAdvance(text);
    }
    // The spacing becomes part of the cell, so it is added once for each digit.
    const double cell = digitCell(fm) + style.letterSpacing.value_or(0.0);
    double x = 0.0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool digit = text.at(i).isDigit();
        qsizetype j = i;
        while (j < text.size() && text.at(j).isDigit() == digit) ++j;
        const QString run = text.mid(i, j - i);
        if (digit) {
            for (QChar ch : run) {
                // Half the spare room goes on the left: in a cell of 10 starting at 20, a digit 6
                // wide is drawn at 22 and the next cell starts at 30.
                onRun(QString(ch), true, x + (cell - fm.horizontalAdvance(ch)) / 2.0);
                x += cell;
            }
        } else {
            onRun(run, false, x);
            x += fm.horizontalAdvance(run);
        }
        i = j;
    }
    return x;
}
}

double styledTextWidth(const TextStyle& style, const QString& text) {
    return walkRuns(style, text, [](const QString&, bool, double) {});
}

double drawStyledText(QPainter& p, const TextStyle& style, QPointF baseline, const QString& text) {
    // Saved and restored so the caller's font and pen survive the call.
    p.save();
    p.setFont(style.font());
    p.setPen(style.color);
    const double w = walkRuns(style, text, [&](const QString& run, bool, double x) { p.drawText(QPointF(baseline.x() + x, baseline.y()), run); });
    p.restore();
    return w;
}
