#include "presentation/widgets/common/custom_container.h"

#include "core/theme/ui_scale.h"
#include "presentation/widgets/common/glow_cache.h"

#include <QGridLayout>
#include <QPainter>

LinearGradientDef CustomContainer::glassGradient() {
    LinearGradientDef g;
    g.begin = QPointF(-1, -1);
    g.end = QPointF(1, 1);
    g.colors = {QColor::fromRgbF(0.502, 0.502, 0.502, 0.15), QColor::fromRgbF(0x27 / 255.0, 0x7C / 255.0, 1.0, 0.05)};
    g.stops = {0.0, 1.0};
    return g;
}

ContainerLayers CustomContainer::layersFor(const CustomContainerConfig& c, const CustomContainerTheme& t) {
    ContainerLayers l;
    l.radius = c.borderRadius.value_or(t.borderRadius);
    l.blurSigma = c.glass ? t.blurSigma : 0.0;
    if (!c.glass && !c.transparent) l.fill = c.backgroundColor.value_or(t.backgroundColor);
    if (c.glass) l.gradient = glassGradient();
    else if (c.showGradient) l.gradient = t.gradient;
    l.innerShadow = c.innerShadow;
    l.border = c.borderColor;
    l.borderWidth = t.borderWidth;
    return l;
}

CustomContainer::CustomContainer(QWidget* child, CustomContainerConfig config, QWidget* parent)
    : QWidget(parent), m_child(child), m_config(config) {
    setObjectName(QStringLiteral("custom-container"));
    auto* l = new QGridLayout(this);
    if (m_child) l->addWidget(m_child, 0, 0);
    watchUiScale(this, [this](const UiMetrics&) { applyLayout(); });
}

void CustomContainer::setConfig(CustomContainerConfig config) {
    m_config = config;
    applyLayout();
    update();
}

void CustomContainer::applyLayout() {
    const UiMetrics m = UiMetrics::of(this);
    const CustomContainerTheme t = AppTheme::containerTheme();
    const int h = qRound(m.logical(m_config.horizontalPadding.value_or(t.horizontalPadding)));
    const int v = qRound(m.logical(m_config.verticalPadding.value_or(t.verticalPadding)));
    auto* l = static_cast<QGridLayout*>(layout());
    l->setContentsMargins(h, v, h, v);
    if (m_child) l->setAlignment(m_child, m_config.alignment.value_or(t.alignment));
    if (m_config.width) setFixedWidth(qRound(m.logical(*m_config.width)));
    if (m_config.height) setFixedHeight(qRound(m.logical(*m_config.height)));
    updateGeometry();
}

QSize CustomContainer::sizeHint() const { return QWidget::sizeHint(); }

void CustomContainer::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const CustomContainerTheme t = AppTheme::containerTheme();
    const ContainerLayers l = layersFor(m_config, t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double rad = m.logical(l.radius);
    QPainterPath clip;
    clip.addRoundedRect(r, rad, rad);
    p.setClipPath(clip);
    // The frosted backdrop is carried by the glass gradient; blurring what lies behind on every
    // frame would cost far more than the look is worth.
    if (l.fill) p.fillRect(r, *l.fill);
    if (l.gradient) p.fillRect(r, l.gradient->toGradient(r));
    if (l.innerShadow) {
        for (const BoxShadow& s : t.innerShadows) {
            const double b = s.blurRadius * m.zoom;
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRoundedRect(r.adjusted(-b, -b, b, b), rad + b, rad + b);
            ring.addRoundedRect(r, rad, rad);
            p.save();
            p.translate(s.offset * m.zoom);
            GlowCache::instance().paint(p, QStringLiteral("inner-ring-%1").arg(rad), ring, s.color, b);
            p.restore();
        }
    }
    if (l.border) {
        const double w = l.borderWidth * m.zoom;
        p.setPen(QPen(*l.border, w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), rad, rad);
    }
}
