#pragma once
// The numeric and label text styles of the analysis kit, as thin forms of the theme's own styles.
// `scale` is the text scale of the widget (UiMetrics::textScale()).
#include "presentation/widgets/pga/pga_enums.h"
#include "ui/theme/text_style.h"

#include <QList>

// Geist Mono 500 with tabular digits, line height 17/12 of the size.
TextStyle monoStyle(double scale, double size = 12, QColor color = pga_colour::c(pga_colour::value));
// Rajdhani 11, 600, tracking 1.54, line height 15/11, muted: small upper-cased labels.
TextStyle capsLabelStyle(double scale);
// Rajdhani 31, 600, tabular, line height 35/31: headline figures.
TextStyle bigNumberStyle(double scale, QColor color = pga_colour::c(pga_colour::value));
// Rajdhani 600, tabular, line height 27/23 at any size: stat values.
TextStyle statNumberStyle(double scale, double size = 23, QColor color = pga_colour::c(pga_colour::value));
// Rajdhani 17, 600, tabular, line height 21/17: right-hand values of key/value rows.
TextStyle rajdhani17Tabular(double scale, QColor color = pga_colour::c(pga_colour::value));
// Rajdhani at a size, weight and tracking of the analysis labels, line height as a factor.
TextStyle pgaDisplayText(double px, int weight, double tracking, double lineHeight, QColor color);
// Geist at a size, weight and line height factor.
TextStyle pgaBodyText(double px, int weight, double lineHeight, QColor color);

// The styles the analysis tab draws beyond the theme's own, at a window's text scale and zoom: what
// a font warm-up loads so that the tab's first show finds their fonts ready.
QList<TextStyle> pgaWarmupStyles(double textScale, double zoom);
