/*
 * Fills a box with a picture of another shape and works out which address a hero's picture has.
 * show() hands the address and size to the slot, which holds the pixels; paint() takes what the
 * slot has at that moment and draws the part coverSource() picks.
 */
#include "ui/pictures/hero_cover.h"

#include "core/utils/icon_helpers.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

void HeroCover::show(QWidget* owner, const QString& address, QSizeF box, QPointF alignment) {
    // Stored before the early return because the alignment only moves the cut made in paint(): a
    // new one needs no new picture.
    m_alignment = alignment;
    const qreal dpr = owner ? owner->devicePixelRatioF() : 1.0;
    if (address == m_slot.address() && box == m_box && dpr == m_dpr) return;
    m_box = box;
    m_dpr = dpr;
    if (address.isEmpty() || box.isEmpty()) {
        m_slot.show(owner, QString(), QSizeF());
        return;
    }
    m_slot.show(owner, address, box);
}

bool HeroCover::paint(QPainter& p, const QRectF& box) const {
    const QPixmap pm = m_slot.pixmap();
    if (pm.isNull() || box.isEmpty()) return false;
    const QRectF source = coverSource(QSizeF(pm.size()), box.size(), m_alignment);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(box, Qt::IntersectClip);
    p.drawPixmap(box, pm, source);
    p.restore();
    return true;
}

QRectF HeroCover::coverSource(QSizeF picture, QSizeF box, QPointF alignment) {
    if (picture.isEmpty() || box.isEmpty()) return QRectF(QPointF(0, 0), picture);
    // The larger ratio leaves no gap on either side. A 1600x900 picture in a 300x300 box gives
    // max(0.1875, 0.333) = 1/3, so the cut is 900x900; alignment (0, -0.6) places it at x = 700 *
    // 1 / 2 = 350, y = 0.
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF cut(std::min(picture.width(), box.width() / scale), std::min(picture.height(), box.height() / scale));
    const double ax = std::clamp(alignment.x(), -1.0, 1.0), ay = std::clamp(alignment.y(), -1.0, 1.0);
    return QRectF(QPointF((picture.width() - cut.width()) * (ax + 1) / 2, (picture.height() - cut.height()) * (ay + 1) / 2), cut);
}

QString heroPictureAddress(qint64 heroId) {
    const std::optional<QString> path = HeroIconHelper::heroIconPath(heroId);
    return path ? path->trimmed() : QString();
}

QString heroMonogramAddress(qint64 heroId) {
    if (const std::optional<QString> own = HeroIconHelper::heroPlaceholderPath(heroId); own && !own->trimmed().isEmpty()) return own->trimmed();
    const QString picture = heroPictureAddress(heroId);
    return PictureSource::isAsset(picture) ? picture : QString();
}
