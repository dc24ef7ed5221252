#pragma once
// Drawing steps the analysis components share: one-line text options, the 2-px rounded box with a
// hairline, the tile gradient and a picture cropped to cover its box.
#include "presentation/widgets/common/kit_text.h"

#include <QColor>
#include <QImage>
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
// An image resource scaled to cover `target` (cropped, not stretched); null when it cannot load.
QImage pgaCoverImage(const QString& resource, QSize target);
// Draws the resource covering box inside clip; false when it could not be loaded.
bool pgaPaintCover(QPainter& p, const QPainterPath& clip, const QRectF& box, const QString& resource, qreal dpr);
// Whether a resource can be read at all (a missing picture shows the initials instead).
bool pgaResourceReadable(const QString& resource);
