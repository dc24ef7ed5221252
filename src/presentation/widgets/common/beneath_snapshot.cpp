#include "presentation/widgets/common/beneath_snapshot.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/widget_chain_watch.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QList>

#include <algorithm>
#include <cmath>

namespace {
QImage blankPicture(const QRect& area, double dpr) {
    QImage image(QSize(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}
}  // namespace

BeneathSnapshot::BeneathSnapshot(QWidget* owner, qint64 maxAgeMs)
    : m_owner(owner), m_maxAgeMs(maxAgeMs), m_watch(new WidgetChainWatch(owner)) {}

BeneathSnapshot::~BeneathSnapshot() {
    clearHoles();
    delete m_watch.data();
}

QPoint BeneathSnapshot::originOf(const QWidget* w) const {
    QWidget* window = m_owner->window();
    return w->mapTo(window, QPoint(0, 0)) - m_owner->mapTo(window, QPoint(0, 0));
}

bool BeneathSnapshot::canTake() const {
    QWidget* window = m_owner->window();
    if (!m_owner->isVisible() || !window || window == m_owner || window->isMinimized()) return false;
    for (QWidget* w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // An effect draws its widget and everything in it through a picture of its own: what shows
        // around the owner is not what the widgets around it paint.
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) return false;
    }
    return true;
}

bool BeneathSnapshot::fits(const QRect& area) const {
    if (m_beneath.isNull() || area != m_area) return false;
    if (m_owner->devicePixelRatioF() != m_dpr) return false;
    for (const Hole& h : m_holes)
        if (!h.widget) return false;
    // Places are looked at again only once the owner, an ancestor or a masked widget moved.
    if (!m_watch || m_watch->takeChanged()) {
        if (m_owner->mapTo(m_owner->window(), QPoint(0, 0)) != m_inWindow) return false;
        for (const Hole& h : m_holes)
            if (!h.widget->isVisible() || QRect(originOf(h.widget), h.widget->size()) != h.geometry) return false;
    }
    return Clock::instance().monotonicMs() - m_takenAtMs < m_maxAgeMs;
}

bool BeneathSnapshot::take(const QRect& area) {
    if (fits(area)) return true;
    if (area.isEmpty() || !canTake()) {
        invalidate();
        return false;
    }
    const double dpr = m_owner->devicePixelRatioF();
    QImage beneath = blankPicture(area, dpr);
    QImage over = blankPicture(area, dpr);
    if (beneath.isNull() || over.isNull()) {
        invalidate();
        return false;
    }
    std::vector<QWidget*> holes;
    m_base = QImage();
    paintPictures(&beneath, &over, area, QRegion(area), &holes);
    if (m_base.isNull()) {
        invalidate();
        return false;
    }
    setHoles(std::move(holes), area);
    m_beneath = std::move(beneath);
    m_over = std::move(over);
    m_area = area;
    m_dpr = dpr;
    m_inWindow = m_owner->mapTo(m_owner->window(), QPoint(0, 0));
    m_takenAtMs = Clock::instance().monotonicMs();
    ++m_takes;
    setOpaque(true);
    return true;
}

void BeneathSnapshot::paintPictures(QImage* beneath, QImage* over, const QRect& area, const QRegion& part, std::vector<QWidget*>* holes,
                                    bool siblingsOnly) {
    // The same widgets take part whatever the part: each paints only what falls in it.
    const auto intersects = [&](const QWidget* w) { return QRect(originOf(w), w->size()).intersects(area); };
    const auto paintLayer = [](const QWidget* w) { return w->testAttribute(Qt::WA_TransparentForMouseEvents); };
    const auto hole = [&](QWidget* w) {
        if (holes) holes->push_back(w);
    };
    QList<QWidget*> chain;
    for (QWidget* w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.prepend(w);
    // Beneath, from the window down: each link without its children, then the siblings stacked
    // under the next link (a parent's children are listed bottom first), each whole.
    for (int i = 0; beneath && i + 1 < chain.size(); ++i) {
        // The owner's parent: its children under the owner are the owner's own siblings.
        const bool parent = i + 2 == chain.size();
        if (!siblingsOnly) {
            paintInto(chain[i], *beneath, area, part, i == 0 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        }
        if (!parent) {
            if (siblingsOnly) continue;
        } else if (m_base.isNull()) {
            m_base = beneath->copy();
        } else {
            // Into the kept picture, or from it: the same part, pixel for pixel.
            QPainter p(siblingsOnly ? beneath : &m_base);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRegion(part.translated(-area.topLeft()));
            p.drawImage(QPointF(0, 0), siblingsOnly ? m_base : *beneath);
        }
        for (QObject* child : chain[i]->children()) {
            if (child == chain[i + 1]) break;
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!sibling || sibling->isWindow() || !sibling->isVisible() || !intersects(sibling)) continue;
            paintInto(sibling, *beneath, area, part, QWidget::DrawChildren | QWidget::IgnoreMask);
            if (paintLayer(sibling)) hole(sibling);
        }
    }
    // Over, from the owner's siblings up to the window's children: the paint layers, up to the first
    // widget that takes the pointer (it and all above it stay Qt's to paint, in their order).
    bool blocked = false;
    for (int i = chain.size() - 2; over && i >= 0 && !blocked; --i) {
        const QObjectList& children = chain[i]->children();
        for (qsizetype j = children.indexOf(chain[i + 1]) + 1; j < children.size(); ++j) {
            auto* sibling = qobject_cast<QWidget*>(children.at(j));
            if (!sibling || sibling->isWindow() || !sibling->isVisible() || !intersects(sibling)) continue;
            if (!paintLayer(sibling)) {
                blocked = true;
                break;
            }
            paintInto(sibling, *over, area, part, QWidget::DrawChildren | QWidget::IgnoreMask);
            hole(sibling);
        }
    }
}

bool BeneathSnapshot::refresh(const QRegion& beneathPart, const QRegion& overPart) { return refreshParts(beneathPart, overPart, false); }

bool BeneathSnapshot::refreshSiblings(const QRegion& beneathPart, const QRegion& overPart) {
    return refreshParts(beneathPart, overPart, true);
}

bool BeneathSnapshot::refreshParts(const QRegion& beneathPart, const QRegion& overPart, bool siblingsOnly) {
    if (!held()) return false;
    const QRegion under = beneathPart & QRegion(m_area), above = overPart & QRegion(m_area);
    if (under.isEmpty() && above.isEmpty()) return true;
    // A move, another pixel ratio or an owner gone off screen is the next take()'s to find; then
    // the pictures are taken whole, holes and all.
    if (!canTake() || m_owner->devicePixelRatioF() != m_dpr || m_base.size() != m_beneath.size()) {
        invalidate();
        return false;
    }
    // Each picture only where it changed: the one beneath is the costly one (every ancestor).
    for (const auto& [image, part] : {std::pair{&m_beneath, under}, std::pair{&m_over, above}}) {
        if (part.isEmpty()) continue;
        {
            QPainter p(image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : part.translated(-m_area.topLeft())) p.fillRect(r, Qt::transparent);
        }
        paintPictures(image == &m_beneath ? image : nullptr, image == &m_over ? image : nullptr, m_area, part, nullptr, siblingsOnly);
    }
    ++m_refreshes;
    return true;
}

void BeneathSnapshot::paintInto(QWidget* source, QImage& into, const QRect& area, const QRegion& part, QWidget::RenderFlags flags) const {
    const QPoint origin = originOf(source);
    const QRegion clip = part.translated(-origin) & QRegion(source->rect());
    if (clip.isEmpty()) return;
    // Painted at the source's place in the picture: render() puts the clip's top left corner at
    // the target offset.
    source->render(&into, clip.boundingRect().topLeft() + origin - area.topLeft(), clip, flags);
}

void BeneathSnapshot::setHoles(std::vector<QWidget*> widgets, const QRect& area) {
    std::vector<Hole> next;
    for (QWidget* w : widgets) {
        const QRect geometry(originOf(w), w->size());
        const auto kept = std::find_if(m_holes.begin(), m_holes.end(), [&](const Hole& h) { return h.widget == w; });
        Hole hole{w, geometry, kept != m_holes.end() ? kept->ownMask : w->mask()};
        // Unchanged holes are left alone: a new mask repaints the whole widget.
        if (kept == m_holes.end() || kept->geometry != geometry || m_area != area) {
            const QRegion visible = hole.ownMask.isEmpty() ? QRegion(w->rect()) : hole.ownMask;
            w->setMask(visible - QRegion(area.translated(-geometry.topLeft())));
        }
        if (kept != m_holes.end()) kept->widget = nullptr;
        next.push_back(hole);
    }
    clearHoles();
    m_holes = std::move(next);
    if (m_watch) {
        std::vector<QWidget*> masked;
        for (const Hole& h : m_holes) masked.push_back(h.widget);
        m_watch->setAlso(masked);
    }
}

void BeneathSnapshot::clearHoles() {
    for (const Hole& h : m_holes) {
        if (!h.widget) continue;
        if (h.ownMask.isEmpty()) h.widget->clearMask();
        else h.widget->setMask(h.ownMask);
    }
    m_holes.clear();
}

void BeneathSnapshot::invalidate() {
    clearHoles();
    m_beneath = QImage();
    m_base = QImage();
    m_over = QImage();
    m_area = QRect();
    setOpaque(false);
}

void BeneathSnapshot::setOpaque(bool opaque) {
    // Opaque over the part only: a part smaller than the owner is its mask meanwhile.
    const QRegion mask = opaque && m_area != m_owner->rect() ? QRegion(m_area) : QRegion();
    if (m_owner->mask() != mask) {
        if (mask.isEmpty()) m_owner->clearMask();
        else m_owner->setMask(mask);
    }
    if (m_owner->testAttribute(Qt::WA_OpaquePaintEvent) != opaque) m_owner->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}
