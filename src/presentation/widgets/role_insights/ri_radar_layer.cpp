/*
 * Keeps a painter's picture in a QImage and copies it to the screen on paint events, so the
 * painter need not run for each of them. m_dirty asks for a whole render, m_stale collects image
 * parts to redo, and ensureRendered settles both before paintEvent copies. setPainter, resizing
 * and hiding set or reset these marks. Separately, the painter's semantics become invisible child
 * widgets, which are placed again when the widget is resized.
 */
#include "presentation/widgets/role_insights/ri_radar_layer.h"

#include <QPainter>
#include <QHideEvent>
#include <QResizeEvent>

#include <cmath>
#include <utility>

namespace {
// An accessible stand-in for a sector: named, placed over the sector's band, invisible to the
// pointer and to paint.
class RiSectorNode : public QWidget {
public:
    RiSectorNode(const RiSemanticNode& node, QWidget* parent) : QWidget(parent) {
        setObjectName(node.key);
        setAccessibleName(node.label);
        setLayoutDirection(Qt::LeftToRight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};
}  // namespace

RiFocusChange riFocusChange(const RiRadarGeometry& g, double s, const std::vector<RiStat>& stats, const std::optional<QString>& from,
                            const std::optional<QString>& to) {
    RiFocusChange out;
    const double font = riWebWheel.labelStyle(s).fontSize;
    // The focused dot's ring and its pen, with two pixels for anti-aliasing.
    const double ring = riFocusRingRadius(s) + riFocusRingWidth(s) + 2.0;
    for (int i = 0; i < int(stats.size()); ++i) {
        const QString& key = stats[size_t(i)].key;
        // Moving from one key to another touches the stats with those two keys, since the others
        // stay dimmed. Going from no focus to a key, or back, also changes the dimming of the
        // rest, so every stat gets its boxes.
        const bool wasDim = from && key != *from, isDim = to && key != *to;
        const bool wasLit = from && key == *from, isLit = to && key == *to;
        if (wasDim == isDim && wasLit == isLit) continue;
        // The label is drawn left-aligned in its box widened by two font sizes; its ink may reach a
        // little past the measured box.
        out.labels.push_back(g.labelRect(i, stats[size_t(i)].shortLabel, s).adjusted(-4.0 * s, -4.0 * s, 2.0 * font + 4.0 * s, 4.0 * s));
        const QPointF c = g.pointAt(i, riScoreFraction(stats[size_t(i)].score));
        out.dots.push_back(QRectF(c.x() - ring, c.y() - ring, 2.0 * ring, 2.0 * ring));
    }
    return out;
}

RiWebLayerView::RiWebLayerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void RiWebLayerView::setPainter(std::shared_ptr<const RiWebLayerPainter> painter) {
    if (!painter) return;
    // The old painter is held until both tests have compared against it. If the repaint test says
    // no, the image stays although the painter has been exchanged.
    const std::shared_ptr<const RiWebLayerPainter> old = std::move(m_painter);
    m_painter = std::move(painter);
    if (!old || m_painter->shouldRepaint(*old)) {
        m_dirty = true;
        update();
        Q_EMIT contentChanged(QRegion(rect()));
    }
    if (!old || m_painter->shouldRebuildSemantics(*old)) rebuildSemantics();
}

void RiWebLayerView::setPainter(std::shared_ptr<const RiWebLayerPainter> painter, const std::vector<QRectF>& changed) {
    if (!painter) return;
    // Patching needs a finished image of the right size and a new painter with the same geometry
    // and layer; otherwise the parts kept from the old picture would not fit the new one.
    if (m_dirty || m_cache.isNull() || m_cache.size() != cacheSize() || !m_painter ||
        !(painter->geometry() == m_painter->geometry()) || painter->layer() != m_painter->layer()) {
        setPainter(std::move(painter));
        return;
    }
    const std::shared_ptr<const RiWebLayerPainter> old = std::move(m_painter);
    m_painter = std::move(painter);
    if (m_painter->shouldRebuildSemantics(*old)) rebuildSemantics();
    // Web pixels to image pixels, a pixel more all round for anti-aliasing; the screen gets the same
    // parts in widget pixels.
    const double k = webToWidget();
    const double dpr = m_cache.devicePixelRatio();
    const QRect image(QPoint(0, 0), m_cache.size());
    QRegion stale;
    for (const QRectF& r : changed) {
        // For a 600-pixel web shown 300 wide at ratio 2, k is 0.5 and k * dpr is 1: a box at 100,
        // 40 wide, covers 99 to 141 after the margin. The intersection cuts off what lies outside
        // the image.
        const QRect px = QRectF(r.x() * k * dpr, r.y() * k * dpr, r.width() * k * dpr, r.height() * k * dpr).toAlignedRect().adjusted(-1, -1, 1, 1) & image;
        if (!px.isEmpty()) stale += px;
    }
    if (stale.isEmpty()) return;
    // Added rather than assigned, because several changes may arrive before the next paint event.
    m_stale += stale;
    QRegion screen;
    for (const QRect& px : stale) screen += QRectF(px.x() / dpr, px.y() / dpr, px.width() / dpr, px.height() / dpr).toAlignedRect();
    update(screen);
    Q_EMIT contentChanged(screen);
}

QSize RiWebLayerView::cacheSize() const {
    const double dpr = devicePixelRatioF();
    // Rounded up so that a fractional ratio leaves no uncovered edge: 101 wide at 1.25 is 126.25,
    // hence 127 image pixels.
    return QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
}

double RiWebLayerView::webToWidget() const {
    if (!m_painter) return 1.0;
    const double web = m_painter->geometry().size();
    return web > 0.0 && std::isfinite(web) ? width() / web : 1.0;
}

void RiWebLayerView::ensureRendered() {
    const double dpr = devicePixelRatioF();
    const QSize px = cacheSize();
    if (!m_dirty && m_cache.size() == px && m_cache.devicePixelRatio() == dpr) {
        if (m_stale.isEmpty() || !m_painter) return;
        // Only the stale parts: cleared, then the whole web painted clipped to them, in image
        // pixels so the parts meet the rest without a seam at any pixel ratio.
        const QRegion stale = std::exchange(m_stale, QRegion());
        // At ratio 1 the painter's coordinates are image pixels, the unit of the stale region, so
        // dpr has to go into the scale below by hand. The inner block ends the QPainter before the
        // ratio is restored.
        m_cache.setDevicePixelRatio(1.0);
        {
            QPainter p(&m_cache);
            p.setClipRegion(stale);
            // Source mode overwrites with transparency. In SourceOver a transparent fill would
            // change nothing, and translucent strokes would build up on the old ones.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : stale) p.fillRect(r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            const double k = webToWidget();
            p.scale(k * dpr, k * dpr);
            m_painter->paint(p, k * dpr);
        }
        m_cache.setDevicePixelRatio(dpr);
        ++m_renders;
        ++m_partialRenders;
        return;
    }
    m_dirty = false;
    m_stale = QRegion();
    if (px.isEmpty() || !m_painter) {
        // With a null image paintEvent returns without drawing.
        m_cache = QImage();
        return;
    }
    if (m_cache.size() != px) m_cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter p(&m_cache);
    const double k = webToWidget();
    // The image carries its ratio here, so QPainter already multiplies by dpr and the scale is k
    // alone; the layer's painter is still told the full k * dpr.
    p.scale(k, k);
    m_painter->paint(p, k * dpr);
    ++m_renders;
}

void RiWebLayerView::paintEvent(QPaintEvent* e) {
    ensureRendered();
    if (m_cache.isNull()) return;
    QPainter p(this);
    const double dpr = m_cache.devicePixelRatio();
    // Copies just the exposed rectangles; the source rectangle is in image pixels, hence the
    // factor dpr.
    for (const QRect& r : e->region()) p.drawImage(r, m_cache, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

void RiWebLayerView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_dirty = true;
    placeSemantics();
    Q_EMIT contentChanged(QRegion(rect()));
}

void RiWebLayerView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A web out of sight (the other view of the panel, another page) holds no picture; it is
    // painted again when shown.
    m_cache = QImage();
    m_stale = QRegion();
    m_dirty = true;
    if (m_painter && m_painter->layer() == RiWebLayer::wheel) riDropWheelBase();
}

void RiWebLayerView::rebuildSemantics() {
    // Pointers handed out earlier by semanticNodes() dangle after this.
    for (QWidget* w : m_nodeWidgets) delete w;
    m_nodeWidgets.clear();
    m_nodes = m_painter ? m_painter->semantics() : std::vector<RiSemanticNode>{};
    for (const RiSemanticNode& n : m_nodes) {
        auto* w = new RiSectorNode(n, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        w->show();
        m_nodeWidgets.push_back(w);
    }
    ++m_semanticBuilds;
    placeSemantics();
}

void RiWebLayerView::placeSemantics() {
    const double k = webToWidget();
    for (size_t i = 0; i < m_nodes.size() && i < m_nodeWidgets.size(); ++i) {
        const QRectF r = m_nodes[i].rect;
        m_nodeWidgets[i]->setGeometry(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toAlignedRect());
    }
}

std::vector<QWidget*> RiWebLayerView::semanticNodes() const { return m_nodeWidgets; }
