#include "presentation/widgets/common/custom_container.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/glow_cache.h"

#include <QChildEvent>
#include <QGridLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
QPainterPath roundedPath(const QRectF& r, double radius) {
    QPainterPath p;
    if (radius > 0.0) p.addRoundedRect(r, radius, radius);
    else p.addRect(r);
    return p;
}

// The border layer: a child above the content, so content that reaches the edge sits under the
// line. It paints only when the dirty area touches the band the line occupies, so repaints of the
// content in the middle of the panel cost it nothing.
class PanelBorder : public QWidget {
public:
    explicit PanelBorder(CustomContainer* panel) : QWidget(panel), m_panel(panel) {
        setObjectName(QStringLiteral("custom-container-border"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        const ContainerLayers l = CustomContainer::layersFor(m_panel->config());
        if (!l.border) return;
        const double z = UiMetrics::of(this).zoom;
        const double w = l.borderWidth * z, rad = l.radius * z;
        const int band = int(std::ceil(w + rad));
        if (rect().adjusted(band, band, -band, -band).contains(e->rect())) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(*l.border, w));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), std::max(0.0, rad - w / 2), std::max(0.0, rad - w / 2));
    }

private:
    CustomContainer* m_panel;
};
}  // namespace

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

QRegion CustomContainer::roundedRegion(QSize size, double radius) {
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return {};
    const double r = std::min({radius, w / 2.0, h / 2.0});
    if (r <= 0.0) return QRegion(0, 0, w, h);
    // Row by row: a pixel belongs when its centre lies inside the rounded outline.
    const int band = int(std::ceil(r));
    QList<QRect> rows;
    auto rowAt = [&](int y, double dy) {
        const double inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
        const int left = int(std::ceil(inset - 0.5));
        const int right = int(std::floor(w - inset - 0.5));
        if (right >= left) rows.push_back(QRect(left, y, right - left + 1, 1));
    };
    for (int y = 0; y < band && y < h; ++y) rowAt(y, r - (y + 0.5));
    const int midTop = band, midBottom = h - band;
    if (midBottom > midTop) rows.push_back(QRect(0, midTop, w, midBottom - midTop));
    for (int y = std::max(midBottom, band); y < h; ++y) rowAt(y, (y + 0.5) - (h - r));
    QRegion region;
    region.setRects(rows.constData(), int(rows.size()));
    return region;
}

QImage CustomContainer::grabBackdrop(QWidget* panel, const QRect& area) {
    QImage img(area.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (!panel || area.isEmpty()) return img;
    QList<QWidget*> chain;  // the window first, the panel last
    for (QWidget* w = panel; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w->isWindow()) break;
    }
    QPainter p(&img);
    p.translate(-area.topLeft());
    // Paints `w` (own paint only, or with its subtree) where its origin lies at `origin` in panel
    // coordinates, limited to the grabbed area.
    auto paintPart = [&](QWidget* w, QPoint origin, QWidget::RenderFlags flags) {
        const QRegion src = QRegion(area.translated(-origin)) & w->rect();
        if (src.isEmpty()) return;
        w->render(&p, origin + src.boundingRect().topLeft(), src, flags);
    };
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        QWidget* a = chain[i];
        QWidget* next = chain[i + 1];
        const QPoint origin = a == panel ? QPoint() : panel->mapFrom(a, QPoint(0, 0));
        paintPart(a, origin, i == 0 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        // Children earlier in the list are stacked below `next`; the rest lie above the panel.
        for (QObject* o : a->children()) {
            if (o == next) break;
            auto* c = qobject_cast<QWidget*>(o);
            if (!c || c->isWindow() || !c->isVisible()) continue;
            paintPart(c, origin + c->pos(), QWidget::DrawChildren);
        }
    }
    return img;
}

CustomContainer::CustomContainer(QWidget* child, CustomContainerConfig config, QWidget* parent)
    : QWidget(parent), m_child(child), m_config(config) {
    setObjectName(QStringLiteral("custom-container"));
    auto* l = new QGridLayout(this);
    if (m_child) l->addWidget(m_child, 0, 0);
    watchUiScale(this, [this](const UiMetrics&) { applyLayout(); });
}

void CustomContainer::setConfig(CustomContainerConfig config) {
    const bool wasGlass = m_config.glass;
    m_config = config;
    applyLayout();
    if (m_config.glass && !wasGlass) scheduleBackdrop();
    if (!m_config.glass) m_backdrop = QPixmap();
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
    if (m_config.borderColor && !m_borderOverlay) {
        m_borderOverlay = new PanelBorder(this);
        m_borderOverlay->setGeometry(rect());
        m_borderOverlay->show();
    } else if (!m_config.borderColor && m_borderOverlay) {
        delete m_borderOverlay;
    }
    if (m_borderOverlay) {
        m_borderOverlay->raise();
        m_borderOverlay->update();
    }
    updateClip();
    updateGeometry();
}

void CustomContainer::updateClip() {
    // A widget mask clips the panel and every descendant once, where Qt computes what is visible,
    // instead of a clip path set up again on each repaint of each child.
    const double rad = UiMetrics::of(this).logical(layersFor(m_config).radius);
    if (rad > 0.0 && !size().isEmpty()) setMask(roundedRegion(size(), rad));
    else clearMask();
}

QSize CustomContainer::sizeHint() const { return QWidget::sizeHint(); }

void CustomContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_borderOverlay) m_borderOverlay->setGeometry(rect());
    updateClip();
    if (m_config.glass) scheduleBackdrop();
}

void CustomContainer::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_config.glass) scheduleBackdrop();
}

void CustomContainer::scheduleBackdrop() {
    if (m_backdropQueued) return;
    m_backdropQueued = true;
    // After the current layout pass has placed everything behind the panel.
    QMetaObject::invokeMethod(this, [this] {
        m_backdropQueued = false;
        refreshBackdrop();
    }, Qt::QueuedConnection);
}

void CustomContainer::refreshBackdrop() {
    const ContainerLayers l = layersFor(m_config);
    if (l.blurSigma <= 0.0 || size().isEmpty() || !isVisible()) {
        m_backdrop = QPixmap();
        return;
    }
    const UiMetrics m = UiMetrics::of(this);
    const double sigma = l.blurSigma * m.zoom;
    // The frost samples only what lies behind the panel itself, its edges repeated outwards, so
    // a dark page around a small panel does not wash out the colour right behind it.
    const QRect windowArea(mapFrom(window(), QPoint(0, 0)), window()->size());
    const QRect area = rect() & windowArea;
    if (area.isEmpty()) {
        m_backdrop = QPixmap();
        return;
    }
    // Drawn small and blurred small: at this sigma the result has no detail a full-size grab
    // would keep, and the grab and blur then cost little even for a large panel.
    const double k = std::min(1.0, 12.0 / sigma);
    // Grabbed at full size (widgets under a scaling painter leave parts of their area unpainted),
    // then shrunk for the blur.
    const QImage full = grabBackdrop(this, area);
    QImage small = full.scaled((QSizeF(full.size()) * k).toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double kx = double(small.width()) / area.width(), ky = double(small.height()) / area.height();
    GlowCache::blurColour(small, sigma * std::min(kx, ky));
    const double dpr = devicePixelRatioF();
    QImage out((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(roundedPath(rect(), m.logical(l.radius)));
        const QRectF src(-area.x() * kx, -area.y() * ky, width() * kx, height() * ky);
        p.drawImage(QRectF(rect()), small, src);
    }
    m_backdrop = QPixmap::fromImage(out);
    update();
}

QPixmap CustomContainer::innerShadowPixmap(const CustomContainerTheme& t, double rad, double zoom) {
    const double dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2|%3|%4|%5").arg(width()).arg(height()).arg(rad).arg(zoom).arg(dpr);
    if (key == m_innerShadowKey) return m_innerShadow;
    // The ring lies outside the edge and only its blur reaches in; clipped to the shape once here.
    const QRectF r = rect();
    QImage img((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(roundedPath(r, rad));
        for (const BoxShadow& s : t.innerShadows) {
            const double b = s.blurRadius * zoom;
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRoundedRect(r.adjusted(-b, -b, b, b), rad + b, rad + b);
            ring.addRoundedRect(r, rad, rad);
            p.save();
            p.translate(s.offset * zoom);
            GlowCache::instance().paint(p, QStringLiteral("inner-ring-%1").arg(rad), ring, s.color, b);
            p.restore();
        }
    }
    m_innerShadow = QPixmap::fromImage(img);
    m_innerShadowKey = key;
    return m_innerShadow;
}

void CustomContainer::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const CustomContainerTheme t = AppTheme::containerTheme();
    const ContainerLayers l = layersFor(m_config, t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double rad = m.logical(l.radius);
    // The mask keeps everything inside the corners; each layer is filled in the rounded shape so
    // the corners stay smooth without a clip path on every paint.
    const QPainterPath shape = roundedPath(r, rad);
    if (l.blurSigma > 0.0 && !m_backdrop.isNull()) p.drawPixmap(0, 0, m_backdrop);
    if (l.fill) p.fillPath(shape, *l.fill);
    if (l.gradient) p.fillPath(shape, l.gradient->toGradient(r));
    if (l.innerShadow) p.drawPixmap(0, 0, innerShadowPixmap(t, rad, m.zoom));
}
