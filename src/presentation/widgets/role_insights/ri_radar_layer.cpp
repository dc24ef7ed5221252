#include "presentation/widgets/role_insights/ri_radar_layer.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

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

RiWebLayerView::RiWebLayerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void RiWebLayerView::setPainter(std::shared_ptr<const RiWebLayerPainter> painter) {
    if (!painter) return;
    const std::shared_ptr<const RiWebLayerPainter> old = std::move(m_painter);
    m_painter = std::move(painter);
    if (!old || m_painter->shouldRepaint(*old)) {
        m_dirty = true;
        update();
    }
    if (!old || m_painter->shouldRebuildSemantics(*old)) rebuildSemantics();
}

double RiWebLayerView::webToWidget() const {
    if (!m_painter) return 1.0;
    const double web = m_painter->geometry().size();
    return web > 0.0 && std::isfinite(web) ? width() / web : 1.0;
}

void RiWebLayerView::ensureRendered() {
    const double dpr = devicePixelRatioF();
    const QSize px(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (!m_dirty && m_cache.size() == px) return;
    m_dirty = false;
    if (px.isEmpty() || !m_painter) {
        m_cache = QImage();
        return;
    }
    if (m_cache.size() != px) m_cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter p(&m_cache);
    const double k = webToWidget();
    p.scale(k, k);
    m_painter->paint(p, k * dpr);
    ++m_renders;
}

void RiWebLayerView::paintEvent(QPaintEvent* e) {
    ensureRendered();
    if (m_cache.isNull()) return;
    QPainter p(this);
    const QRect r = e->rect();
    const double dpr = m_cache.devicePixelRatio();
    p.drawImage(r, m_cache, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

void RiWebLayerView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_dirty = true;
    placeSemantics();
}

void RiWebLayerView::rebuildSemantics() {
    for (QWidget* w : m_nodeWidgets) delete w;
    m_nodeWidgets.clear();
    m_nodes = m_painter ? m_painter->semantics() : std::vector<RiSemanticNode>{};
    for (const RiSemanticNode& n : m_nodes) {
        auto* w = new RiSectorNode(n, this);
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
