#pragma once
// A hero picture drawn to cover a box of another shape. The image host's hero pictures are wide
// (about 16:9) while the boxes that show them are square, tall or very wide, so the picture fills
// the box along one side and is cut along the other, placed by an alignment in -1..1 on both axes:
// (0, -0.6) keeps the face in view (centred across, near the top).
//
// The picture is asked for at the box's size times the owner's device pixel ratio; the source
// decodes it at the size covering that with its own shape, so the cut is drawn pixel for pixel on
// HiDPI screens instead of being scaled up from a small decode.
//
//     m_cover.show(this, heroPictureAddress(id), size(), QPointF(0, -0.6));   // on resize
//     if (!m_cover.paint(p, rect())) paintPlaceholder(p);
#include "ui/pictures/picture_source.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QWidget;

class HeroCover {
public:
    // Asks for `address` covering a box of `box` logical pixels; a repeat with the same inputs and
    // the same device pixel ratio asks nothing new. An empty address clears the cover.
    void show(QWidget* owner, const QString& address, QSizeF box, QPointF alignment = {});
    // Draws the picture covering `box`; false (nothing drawn) while there is no picture.
    bool paint(QPainter& p, const QRectF& box) const;
    bool hasPicture() const { return m_slot.hasPicture(); }
    QString address() const { return m_slot.address(); }

    // The part of a picture of `picture` size that covers `box` when scaled, placed by `alignment`.
    static QRectF coverSource(QSizeF picture, QSizeF box, QPointF alignment);

private:
    PictureSlot m_slot;
    QPointF m_alignment;
    QSizeF m_box;
    qreal m_dpr = 0;
};

// The hero's picture in the lookup table (an address on the image host, or an asset path in an
// older table), "" when the table has none.
QString heroPictureAddress(qint64 heroId);
// Our own drawing of the hero (an asset path), shown until the picture arrives or when it cannot:
// the table's placeholder, else the picture itself when that is already one of our assets.
QString heroMonogramAddress(qint64 heroId);
