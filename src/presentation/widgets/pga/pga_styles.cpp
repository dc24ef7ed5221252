/*
 * Derives the analysis text styles from the theme's styles by changing size, weight, spacing or
 * colour. Functions with a `scale` parameter take design sizes and bring in the text scale
 * themselves, whereas pgaDisplayText and pgaBodyText write the size they are given, so their
 * callers scale first. pgaWarmupStyles runs these same functions, so its list matches what they
 * produce for drawing.
 */
#include "presentation/widgets/pga/pga_styles.h"

#include "ui/theme/app_theme.h"

TextStyle monoStyle(double scale, double size, QColor color) {
    return tabularTextStyle(500, scale, size, size * 17.0 / 12.0).withColor(color);
}

TextStyle capsLabelStyle(double scale) { return AppTheme::eyebrow11(scale); }

TextStyle bigNumberStyle(double scale, QColor color) {
    return AppTheme::displayStyle(600, scale, 31, 35, color, {QStringLiteral("tnum")}, 0.0);
}

TextStyle statNumberStyle(double scale, double size, QColor color) {
    // withFontSize replaces the size metric() had set, so the scale is multiplied in again: 23 at
    // scale 1.5 asks for 34.5.
    return AppTheme::metric(scale).withFontSize(size * scale).withColor(color);
}

TextStyle rajdhani17Tabular(double scale, QColor color) {
    return AppTheme::displayStyle(600, scale, 17, 21, color, {QStringLiteral("tnum")}, 0.0);
}

TextStyle pgaDisplayText(double px, int weight, double tracking, double lineHeight, QColor color) {
    // The base takes no scale, so `px` must already be in final pixels.
    TextStyle s = AppTheme::eyebrow11Fixed(color);
    s.fontSize = px;
    s.weight = weight;
    s.letterSpacing = tracking;
    s.lineHeight = lineHeight;
    return s;
}

TextStyle pgaBodyText(double px, int weight, double lineHeight, QColor color) {
    TextStyle s = AppTheme::body13Fixed();
    s.fontSize = px;
    s.weight = weight;
    s.lineHeight = lineHeight;
    s.color = color;
    return s;
}

QList<TextStyle> pgaWarmupStyles(double ts, double zoom) {
    // One colour serves for the whole list, since colour plays no part in which font gets loaded.
    const QColor any = pga_colour::c(pga_colour::value);
    return {
        // Figures: tiles, chips, the sparkline and the stat rows.
        monoStyle(ts, 9), monoStyle(ts, 10), monoStyle(ts, 11), monoStyle(ts, 12), monoStyle(ts, 15), monoStyle(ts, 16),
        bigNumberStyle(ts), statNumberStyle(ts), rajdhani17Tabular(ts),
        // Labels, pills and verdicts.
        pgaDisplayText(10 * ts, 600, 0, 1.3, any), pgaDisplayText(10 * ts, 700, 0, 1.3, any), pgaDisplayText(12 * ts, 700, 0, 1.3, any),
        pgaDisplayText(19 * ts, 600, 0, 1.2, any), pgaDisplayText(10 * zoom, 700, 0, 1.3, any), pgaDisplayText(10 * zoom, 600, 0, 1.3, any),
        pgaDisplayText(28 * ts, 700, 0, 1.0, any),
        // Body lines.
        pgaBodyText(12 * ts, 400, 1.55, any), pgaBodyText(12 * ts, 600, 1.55, any), pgaBodyText(10 * ts, 400, 1.35, any),
        pgaBodyText(13 * zoom, 600, 1.5, any),
    };
}
