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
    return AppTheme::metric(scale).withFontSize(size * scale).withColor(color);
}

TextStyle rajdhani17Tabular(double scale, QColor color) {
    return AppTheme::displayStyle(600, scale, 17, 21, color, {QStringLiteral("tnum")}, 0.0);
}

TextStyle pgaDisplayText(double px, int weight, double tracking, double lineHeight, QColor color) {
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
