#pragma once
// Drawing steps the analysis components share: one-line text options, the 2-px rounded box with a
// hairline and the tile gradient.
#include "presentation/widgets/common/kit_text.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <optional>

class QPainter;
class QWidget;

// Small one-shot transitions (a fill's colour, a tile's lift) run only in the foreground and without
// a reduced-motion request; otherwise they jump to their end.
bool pgaAnimates(const QWidget* widget);

KitTextOptions pgaOneLine(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A box with corners of 2 and a 1-px border inside r, both under the zoom; no fill when none given.
void pgaStrokeBox(QPainter& p, const QRectF& r, double zoom, const QColor& border, std::optional<QColor> fill = std::nullopt);
// The diagonal gradient behind initials: 0xFF0F1725 top left to 0xFF0A111B bottom right.
void pgaGradientFill(QPainter& p, const QPainterPath& clip, const QRectF& box);
