#include "presentation/widgets/role_insights/ri_web_core.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/off_thread.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/out_of_view_hold.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "ui/theme/argb.h"
#include "ui/theme/text_style.h"

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QRegion>
#include <QSet>
#include <QSvgRenderer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <list>
#include <utility>

namespace {
constexpr double kStillLevel = 0.8;
constexpr unsigned kAccent = 0xFF3D8BFF;
using argb::c;
bool isFiniteValue(double v) { return std::isfinite(v); }
bool usable(const QRectF& r) {
    return isFiniteValue(r.x()) && isFiniteValue(r.y()) && isFiniteValue(r.width()) && isFiniteValue(r.height()) && r.width() > 0 && r.height() > 0;
}
std::optional<QRectF> usableOrNone(const QRectF& r) {
    if (!usable(r)) return std::nullopt;
    return r;
}
// Identity of the fixed 0.8 the painter reads while motion is reduced.
const int kFixedAnimation = 0;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Breath curve

double RiBreathTween::levelAt(double t) { return begin + (end - begin) * curve.valueAt(t); }

double riBreathStillT() {
    static const double value = [] {
        const double target = (kStillLevel - RiBreathTween::begin) / (RiBreathTween::end - RiBreathTween::begin);
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 40; ++i) {
            const double m = (lo + hi) / 2.0;
            const double v = (m == 0.0 || m == 1.0) ? m : RiBreathTween::curve.valueAt(m);
            (v >= target ? hi : lo) = m;
        }
        return (lo + hi) / 2.0;
    }();
    return value;
}

// ---------------------------------------------------------------------------------------------
// Controller

RiBreathController::RiBreathController(double initialValue, QObject* parent)
    : QObject(parent), m_value(std::clamp(initialValue, 0.0, 1.0)) {}

RiBreathController::~RiBreathController() = default;

void RiBreathController::setValue(double value) {
    m_value = isFiniteValue(value) ? std::clamp(value, 0.0, 1.0) : m_value;
    Q_EMIT ticked();
}

bool RiBreathController::isAnimating() const { return m_timer && m_timer->isActive(); }

void RiBreathController::repeatReverse() {
    if (isAnimating()) return;
    // A fresh timer of the clock installed now, so the breathing follows whichever clock runs.
    m_timer = Clock::instance().createTimer(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, &RiBreathController::tick);
    m_lastMs = Clock::instance().monotonicMs();
    m_timer->setSingleShot(false);
    m_timer->start(kFrameMs);
    m_counted.setActive(true);
}

void RiBreathController::stop() {
    if (m_timer) m_timer->stop();
    m_counted.setActive(false);
}

void RiBreathController::tick() {
    const qint64 now = Clock::instance().monotonicMs();
    const qint64 dt = std::max<qint64>(0, now - m_lastMs);
    m_lastMs = now;
    // Whole back-and-forth cycles change nothing; walk the rest, turning at either end.
    double d = std::fmod(double(dt) / kDurationMs, 2.0);
    while (d > 0.0) {
        const double room = m_forward ? 1.0 - m_value : m_value;
        if (d <= room) {
            m_value += m_forward ? d : -d;
            d = 0.0;
        } else {
            m_value = m_forward ? 1.0 : 0.0;
            d -= room;
            m_forward = !m_forward;
        }
    }
    m_value = std::clamp(m_value, 0.0, 1.0);
    Q_EMIT ticked();
}

// ---------------------------------------------------------------------------------------------
// Metrics

double PerfCoreMetrics::sigma(double x) {
    if (!isFiniteValue(x)) return 0.01;
    return std::clamp(x, 0.01, 64.0);
}

std::optional<PerfCoreMetrics> PerfCoreMetrics::compute(const RiCoreGeometry& geometry, std::optional<QSizeF> logoImageSize,
                                                        std::optional<QRectF> logoSource, QSizeF paintSize, bool still,
                                                        double animationValue) {
    if (!isFiniteValue(paintSize.width()) || !isFiniteValue(paintSize.height()) || !(paintSize.width() > 0) || !(paintSize.height() > 0))
        return std::nullopt;
    PerfCoreMetrics m;
    const double R = geometry.size / 2.0 - geometry.innerRadius;
    if (!isFiniteValue(R) || !(R > 0)) return std::nullopt;
    m.centre = QPointF(geometry.size / 2.0, geometry.size / 2.0);
    if (!isFiniteValue(m.centre.x()) || !isFiniteValue(m.centre.y())) return std::nullopt;
    m.u = R / 112.0;
    if (!isFiniteValue(m.u) || !(m.u > 0)) return std::nullopt;
    const double u = m.u;
    m.level = isFiniteValue(animationValue) ? std::clamp(animationValue, 0.0, 1.0) : kStillLevel;
    m.r = std::clamp((m.level - 0.15) / 0.85, 0.0, 1.0);
    m.g = still ? 1.0 : 0.92 + 0.18 * m.r;
    m.intensity = still ? m.level : 0.4 + 0.6 * m.r;
    m.coreRadius = 0.3 * R;
    m.discRadius = 0.3 * R - 4.5 * u;
    m.ringRadius = 0.3 * R - 3.5 * u;
    if (!(m.discRadius > 0) || !(m.ringRadius > 0)) return std::nullopt;
    m.glowWidth = 14.0 * u * m.g;
    m.glowBlur = sigma(22.0 * u * m.g);
    m.haloWidth = 6.0 * u;
    m.haloBlur = sigma(10.0 * u);
    m.ringWidth = 1.25 * u;
    m.innerGlowRadius = 0.72 * m.discRadius * m.g;
    m.logoBlur = sigma(6.0 * u);
    m.shadowOffset = 0.5 * u;
    m.shadowAlpha = 0.6;
    if (logoImageSize) {
        const QRectF source = logoSource ? *logoSource : QRectF(QPointF(0, 0), *logoImageSize);
        if (usable(source)) {
            const double h = 38.0 * u;
            const double w = 38.0 * u * (source.width() / source.height());
            m.logoRect = usableOrNone(QRectF(m.centre.x() - w / 2.0, m.centre.y() - h / 2.0, w, h));
        }
    }
    if (m.logoRect) {
        const double grow = 3.0 * m.logoBlur;
        m.logoGlowRect = usableOrNone(m.logoRect->adjusted(-grow, -grow, grow, grow));
        m.sheenRect = usableOrNone(m.logoRect->adjusted(-2.0 * u, -2.0 * u, 2.0 * u, 2.0 * u));
    }
    return m;
}

// ---------------------------------------------------------------------------------------------
// Painter

// The core's pictures and how a frame is put together from them (named, as the widget keeps a
// frame's parts between paints).
namespace ri_core_paint {
// The glow ring is blurred at a few swells across g's range; a frame uses the nearest.
constexpr double kGlowSwells[] = {0.92, 0.965, 1.0, 1.05, 1.10};

// A ring of `width` around `radius`, centred on the origin, as a filled shape.
QPainterPath ringPath(double radius, double width) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const double outer = radius + width / 2.0;
    const double inner = radius - width / 2.0;
    path.addEllipse(QPointF(0, 0), outer, outer);
    if (inner > 0) path.addEllipse(QPointF(0, 0), inner, inner);
    return path;
}

QString sizeKey(double v) { return QString::number(v, 'g', 10); }

// Draws an image with its top-left on the nearest device pixel: a blit, where a fractional position
// would make the raster engine filter every pixel.
void drawSnapped(QPainter& p, QPointF topLeft, const QImage& image) {
    const QTransform& t = p.worldTransform();
    const QPointF device = t.map(topLeft);
    const QPointF snapped(std::round(device.x()), std::round(device.y()));
    const std::optional<QTransform> inverse = t.isInvertible() ? std::optional<QTransform>(t.inverted()) : std::nullopt;
    p.drawImage(inverse ? inverse->map(snapped) : topLeft, image);
}

QImage recoloured(const QImage& src, const QColor& color) {
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tp(&out);
    tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tp.fillRect(out.rect(), color);
    return out;
}

// The logo's three passes (blurred glow, shadow, sheen) do not change with the breath, so they are
// composed once per web size into one image covering the glow rect.
struct LogoComposite {
    QString key;
    QImage image;  // device ratio set; covers `at`
    QRectF at;
};

QImage composeLogo(const QImage& logo, const QRectF& source, const PerfCoreMetrics& m, double dpr, QRectF& at) {
    const QRectF logoRect = *m.logoRect;
    const QSize devSize(std::max(1, int(std::lround(logoRect.width() * dpr))), std::max(1, int(std::lround(logoRect.height() * dpr))));
    // A mark already drawn at this size whose ink fills it is used as it is; anything else is cut to
    // its ink and scaled.
    const bool drawnAtSize = logo.size() == devSize && std::abs(source.x()) < 0.5 && std::abs(source.y()) < 0.5 &&
                             std::abs(source.width() - logo.width()) < 1.0 && std::abs(source.height() - logo.height()) < 1.0;
    QImage scaled = drawnAtSize ? logo : logo.copy(source.toAlignedRect()).scaled(devSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(dpr);

    const QRectF bounds = m.logoGlowRect ? *m.logoGlowRect : (m.sheenRect ? *m.sheenRect : logoRect);
    at = bounds;
    QImage out(QSize(int(std::ceil(bounds.width() * dpr)), int(std::ceil(bounds.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(dpr);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-bounds.topLeft());
    if (m.logoGlowRect) {
        QColor glowColour = c(kAccent);
        glowColour.setAlphaF(0.9);
        const QString key = QStringLiteral("ri-core-logo|%1|%2x%3").arg(logo.cacheKey()).arg(devSize.width()).arg(devSize.height());
        const GlowCache::Glow glow = GlowCache::instance().glowOfImage(key, scaled, glowColour, m.logoBlur);
        p.save();
        p.setClipRect(*m.logoGlowRect);
        p.drawImage(logoRect.topLeft() + glow.origin, glow.image);
        p.restore();
    }
    QColor shadow = c(0xFF04080E);
    shadow.setAlphaF(m.shadowAlpha);
    p.drawImage(logoRect.translated(0, m.shadowOffset), recoloured(scaled, shadow));
    if (m.sheenRect) {
        QImage sheen(scaled.size(), QImage::Format_ARGB32_Premultiplied);
        sheen.fill(Qt::transparent);
        {
            QPainter sp(&sheen);
            sp.drawImage(QPointF(0, 0), recoloured(scaled, Qt::white));
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient grad(QPointF(sheen.width() / 2.0, 0), QPointF(sheen.width() / 2.0, sheen.height()));
            grad.setColorAt(0.3, Qt::white);
            grad.setColorAt(1.0, c(0xFFC5DCFF));
            sp.fillRect(sheen.rect(), grad);
        }
        sheen.setDevicePixelRatio(dpr);
        p.save();
        p.setClipRect(*m.sheenRect);
        p.drawImage(logoRect.topLeft(), sheen);
        p.restore();
    }
    return out;
}

// A few web sizes at most are on screen in a run (the two views and a resize); the last four are kept.
std::list<LogoComposite>& logoComposites() {
    static std::list<LogoComposite> cache;
    return cache;
}

const LogoComposite& logoComposite(const QImage& logo, const QRectF& source, const PerfCoreMetrics& m, double dpr) {
    std::list<LogoComposite>& cache = logoComposites();
    const QRectF& r = *m.logoRect;
    const QString key = QStringLiteral("%1|%2,%3,%4,%5|%6,%7,%8,%9|%10")
                            .arg(logo.cacheKey())
                            .arg(source.x()).arg(source.y()).arg(source.width()).arg(source.height())
                            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                            .arg(dpr);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front();
        }
    }
    LogoComposite entry;
    entry.key = key;
    entry.image = composeLogo(logo, source, m, dpr, entry.at);
    cache.push_front(std::move(entry));
    while (cache.size() > 4) cache.pop_back();
    return cache.front();
}
}  // namespace ri_core_paint

namespace ri_core_paint {
// The parts that never change with the breath, drawn once per web size: the edge ring and the disc
// (steps 1 and 2), the ring (5), and the inner glow at its largest swell and full strength (6), which a
// frame scales to its radius and fades to its level. A radial gradient costs far more per frame than
// blitting its picture.
struct CoreLayers {
    QString key;
    QImage base;   // covers `baseAt`
    QRectF baseAt;
    QImage ring;
    QRectF ringAt;
    QImage innerGlow;  // radius `innerGlowRadius`, alpha 0.7 at the centre
    double innerGlowRadius = 0.0;
};

QImage layerImage(const QRectF& box, double dpr) {
    QImage img(QSize(std::max(1, int(std::ceil(box.width() * dpr))), std::max(1, int(std::ceil(box.height() * dpr)))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(dpr);
    return img;
}

QRectF around(QPointF centre, double radius) { return QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)); }

void buildLayers(CoreLayers& l, const PerfCoreMetrics& m, double dpr) {
    const QPointF ctr = m.centre;
    {
        l.baseAt = around(ctr, m.coreRadius + 1.0);
        l.base = layerImage(l.baseAt, dpr);
        QPainter p(&l.base);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-l.baseAt.topLeft());
        // 1. Edge ring.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c(0x29FFFFFF), 1.0));
        const double edge = std::max(0.0, m.coreRadius - 0.5);
        p.drawEllipse(ctr, edge, edge);
        // 2. Disc, lit from a little above its centre.
        QRadialGradient disc(ctr + QPointF(0, -0.45 * m.discRadius), 1.45 * m.discRadius);
        disc.setColorAt(0.0, lerpColor(c(0xFF0F1725), c(0xFFC5DCFF), 0.08));
        disc.setColorAt(1.0, c(0xFF0A111B));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(ctr, m.discRadius, m.discRadius);
    }
    {
        l.ringAt = around(ctr, m.ringRadius + m.ringWidth + 1.0);
        l.ring = layerImage(l.ringAt, dpr);
        QPainter p(&l.ring);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-l.ringAt.topLeft());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c(kAccent), m.ringWidth));
        p.drawEllipse(ctr, m.ringRadius, m.ringRadius);
    }
    {
        l.innerGlowRadius = 0.72 * m.discRadius * kGlowSwells[std::size(kGlowSwells) - 1];
        const QRectF box = around(QPointF(0, 0), l.innerGlowRadius);
        l.innerGlow = layerImage(box, dpr);
        QPainter p(&l.innerGlow);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.topLeft());
        QRadialGradient inner(QPointF(0, 0), l.innerGlowRadius);
        inner.setColorAt(0.0, withAlpha(c(kAccent), 0.7));
        inner.setColorAt(1.0, withAlpha(c(kAccent), 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(inner);
        p.drawEllipse(QPointF(0, 0), l.innerGlowRadius, l.innerGlowRadius);
    }
}

std::list<CoreLayers>& coreLayerCache() {
    static std::list<CoreLayers> cache;
    return cache;
}

const CoreLayers& coreLayers(const RiCoreGeometry& g, const PerfCoreMetrics& m, double dpr) {
    std::list<CoreLayers>& cache = coreLayerCache();
    const QString key = QStringLiteral("%1|%2|%3").arg(sizeKey(g.size), sizeKey(g.innerRadius), sizeKey(dpr));
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front();
        }
    }
    CoreLayers entry;
    entry.key = key;
    buildLayers(entry, m, dpr);
    cache.push_front(std::move(entry));
    while (cache.size() > 4) cache.pop_back();
    return cache.front();
}

int nearestSwellIndex(double g) {
    int best = 0;
    for (int i = 0; i < int(std::size(kGlowSwells)); ++i)
        if (std::abs(kGlowSwells[i] - g) < std::abs(kGlowSwells[best] - g)) best = i;
    return best;
}

// A blurred ring of the core through the glow cache: its cache entry, and the glow once fetched.
struct RingGlow {
    QString name;
    double radius = 0.0, width = 0.0, sigma = 0.0, dpr = 1.0;
    QString entry;

    RingGlow() = default;
    RingGlow(QString n, double r, double w, double s, double d) : name(std::move(n)), radius(r), width(w), sigma(s), dpr(d) {}
    QString key() const { return QStringLiteral("ri-core-%1|%2|%3").arg(name, sizeKey(radius), sizeKey(width)); }
    // The glow, from the cache while it keeps it (it counts as drawn), else blurred again. Between
    // frames it is held here, so a frame neither builds a key nor looks it up: it is looked up again
    // once the cache let anything go (this one may be among them, and then it goes here too) and
    // every few frames, so the cache still counts it as drawn.
    const GlowCache::Glow& get() {
        GlowCache& cache = GlowCache::instance();
        if (!held || heldAt != cache.removals() || ++framesHeld >= kFramesBetweenLookUps) {
            if (entry.isEmpty()) entry = GlowCache::entryKey(key(), c(kAccent), sigma, dpr);
            held.reset();
            if (std::optional<GlowCache::Glow> g = cache.kept(entry)) held = std::move(*g);
            else held = cache.glow(key(), ringPath(radius, width), c(kAccent), sigma, dpr);
            heldAt = cache.removals();
            framesHeld = 0;
        }
        return *held;
    }

private:
    // Well under a second of breath, far inside the time the cache lets an unused glow stay.
    static constexpr int kFramesBetweenLookUps = 30;
    std::optional<GlowCache::Glow> held;
    quint64 heldAt = 0;
    int framesHeld = 0;
};

void drawGlowAt(QPainter& p, QPointF centre, const GlowCache::Glow& glow, double opacity) {
    if (!(opacity > 0) || glow.image.isNull()) return;
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    drawSnapped(p, centre + glow.origin, glow.image);
    p.setOpacity(1.0);
}


// Everything a frame is made of, for one web size, pixel ratio and logo: the parts that never change
// with the breath (edge ring and disc, ring, inner glow picture, logo), the halo, and the glow ring
// at each swell, fetched the first time a frame reaches that swell. Copies share the images.
struct CoreFrameParts {
    CoreLayers layers;
    std::optional<RingGlow> glows[std::size(kGlowSwells)];
    RingGlow halo;
    std::optional<LogoComposite> logo;
    // The ring with the logo over it in one picture, so a frame blends them once; its top-left on a
    // whole pixel, and each of them where it would be snapped drawn alone.
    QImage ringAndLogo;
    QPoint ringAndLogoAt;
    double dpr = 1.0;

    static CoreFrameParts make(const RiCoreGeometry& g, const PerfCoreMetrics& m, double dpr, const QImage& logo,
                               const std::optional<QRectF>& logoSource) {
        CoreFrameParts parts;
        parts.dpr = dpr;
        parts.layers = coreLayers(g, m, dpr);
        parts.halo = RingGlow(QStringLiteral("halo"), m.ringRadius, m.haloWidth, m.haloBlur, dpr);
        if (!logo.isNull() && m.logoRect) parts.logo = logoComposite(logo, logoSource ? *logoSource : QRectF(logo.rect()), m, dpr);
        if (parts.logo) parts.composeRingAndLogo();
        return parts;
    }

    void composeRingAndLogo() {
        const QPoint ringAt = roundedPoint(layers.ringAt.topLeft());
        const QPoint logoAt = roundedPoint(logo->at.topLeft());
        const QRect ringBox(ringAt, QSize(int(std::ceil(layers.ring.width() / dpr)), int(std::ceil(layers.ring.height() / dpr))));
        const QRect logoBox(logoAt, QSize(int(std::ceil(logo->image.width() / dpr)), int(std::ceil(logo->image.height() / dpr))));
        const QRect box = ringBox.united(logoBox);
        ringAndLogo = layerImage(QRectF(QPointF(0, 0), QSizeF(box.size())), dpr);
        ringAndLogoAt = box.topLeft();
        QPainter p(&ringAndLogo);
        p.drawImage(QPointF(ringAt - box.topLeft()), layers.ring);
        p.drawImage(QPointF(logoAt - box.topLeft()), logo->image);
    }
    static QPoint roundedPoint(QPointF at) { return QPoint(int(std::round(at.x())), int(std::round(at.y()))); }

    RingGlow& glowAt(int i, const PerfCoreMetrics& m) {
        if (!glows[i]) {
            const double swell = kGlowSwells[i];
            glows[i] = RingGlow(QStringLiteral("glow"), m.ringRadius, 14.0 * m.u * swell, PerfCoreMetrics::sigma(22.0 * m.u * swell), dpr);
        }
        return *glows[i];
    }

    // 1, 2. Edge ring and disc.
    void paintBase(QPainter& p) const { drawSnapped(p, layers.baseAt.topLeft(), layers.base); }

    // What the breath changes: 3. the glow ring at the nearest pre-blurred swell, 4. the halo and
    // 6. the inner glow, its picture scaled to the radius and faded to 0.7 x level. All three are
    // the accent colour, and layers of one colour give the same pixels in any order, so the inner
    // glow can go before the ring, which is drawn with the logo over the whole breath.
    void paintBreath(QPainter& p, const PerfCoreMetrics& m) {
        drawGlowAt(p, m.centre, glowAt(nearestSwellIndex(m.g), m).get(), 0.5 * m.level);
        drawGlowAt(p, m.centre, halo.get(), 0.9 * m.intensity);
        if (m.innerGlowRadius > 0 && m.level > 0) {
            p.setOpacity(std::clamp(m.level, 0.0, 1.0));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(around(m.centre, m.innerGlowRadius), layers.innerGlow);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.setOpacity(1.0);
        }
    }

    // 5. Ring and 7. logo.
    void paintTop(QPainter& p) const {
        if (!ringAndLogo.isNull()) {
            drawSnapped(p, ringAndLogoAt, ringAndLogo);
            return;
        }
        drawSnapped(p, layers.ringAt.topLeft(), layers.ring);
    }
};


// Never below 1: a painter on an image whose pixel ratio is under 1 draws at full size, which cut
// the cached layers off at their right and bottom when the window is zoomed out.
double partsRatio(double deviceDpr, double scale) { return std::max(1.0, deviceDpr * std::max(1e-3, std::abs(scale))); }
}  // namespace ri_core_paint
using namespace ri_core_paint;

void PerfCorePainter::paint(QPainter& p, QSizeF size) const {
    const std::optional<QSizeF> imageSize = logo.isNull() ? std::nullopt : std::optional<QSizeF>(QSizeF(logo.size()));
    const std::optional<PerfCoreMetrics> metrics = PerfCoreMetrics::compute(geometry, imageSize, logoSource, size, still, value);
    if (!metrics) return;
    const PerfCoreMetrics& m = *metrics;
    const double dpr = partsRatio(p.device() ? p.device()->devicePixelRatioF() : 1.0, p.worldTransform().m11());
    CoreFrameParts parts = CoreFrameParts::make(geometry, m, dpr, logo, logoSource);
    p.save();
    parts.paintBase(p);
    parts.paintBreath(p, m);
    parts.paintTop(p);
    p.restore();
}

bool PerfCorePainter::shouldRepaint(const PerfCorePainter& old) const {
    return !(geometry == old.geometry) || logo.cacheKey() != old.logo.cacheKey() || animation != old.animation ||
           logoSource != old.logoSource || still != old.still;
}

// ---------------------------------------------------------------------------------------------
// Logo bake

namespace {
// The smallest rectangle holding every pixel whose alpha, as `alphaAt(row, x)` reads it from a scan
// line, is above `threshold`.
template <class AlphaAt>
std::optional<QRect> boundsAbove(const QImage& img, int threshold, AlphaAt alphaAt) {
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            if (alphaAt(row, x) > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return std::nullopt;
    // (left, top) to (right + 1, bottom + 1).
    return QRect(QPoint(left, top), QSize(right - left + 1, bottom - top + 1));
}
// Of a 32-bit picture.
std::optional<QRect> boundsAbove(const QImage& img, int threshold) {
    return boundsAbove(img, threshold, [](const uchar* row, int x) { return qAlpha(reinterpret_cast<const QRgb*>(row)[x]); });
}
}  // namespace

std::optional<QRect> riOpaqueBounds(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage img = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32);
    return boundsAbove(img, 8);
}

std::optional<RiBakedLogo> riBakeLogo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid()) return std::nullopt;
    const QSizeF natural = renderer.defaultSize();
    if (!(natural.width() > 0) || !(natural.height() > 0)) return std::nullopt;
    const QSize px(int(std::ceil(natural.width() * 10.0)), int(std::ceil(natural.height() * 10.0)));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, natural.width() * 10.0, natural.height() * 10.0));
    }
    RiBakedLogo baked;
    baked.bounds = riOpaqueBounds(image);
    baked.image = std::move(image);
    return baked;
}

std::optional<RiLogoMark> riReadLogoMark(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    RiLogoMark mark;
    mark.svg = file.readAll();
    QSvgRenderer renderer(mark.svg);
    if (!renderer.isValid()) return std::nullopt;
    mark.natural = renderer.defaultSize();
    if (!(mark.natural.width() > 0) || !(mark.natural.height() > 0)) return std::nullopt;
    // The ink is found on a coverage mask ten times the drawing's size, a byte a pixel, dropped here.
    constexpr double kProbe = 10.0;
    QImage mask(QSize(int(std::ceil(mark.natural.width() * kProbe)), int(std::ceil(mark.natural.height() * kProbe))), QImage::Format_Alpha8);
    if (mask.isNull()) return std::nullopt;
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), mark.natural * kProbe));
    }
    if (const std::optional<QRect> px = boundsAbove(mask, 8, [](const uchar* row, int x) { return int(row[x]); }))
        mark.ink = QRectF(px->x() / kProbe, px->y() / kProbe, px->width() / kProbe, px->height() / kProbe);
    return mark;
}

QImage riRenderLogoMark(const RiLogoMark& mark, QSize px) {
    if (!mark.ink || px.isEmpty() || !(mark.ink->width() > 0) || !(mark.ink->height() > 0)) return {};
    QSvgRenderer renderer(mark.svg);
    if (!renderer.isValid()) return {};
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    const double sx = px.width() / mark.ink->width(), sy = px.height() / mark.ink->height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(-mark.ink->x() * sx, -mark.ink->y() * sy, mark.natural.width() * sx, mark.natural.height() * sy));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Widget

struct RiWebCore::BakeTicket {
    QMutex mutex;
    RiWebCore* core = nullptr;
};

RiWebCore::RiWebCore(QWidget* parent, QString logoPath)
    : QWidget(parent), m_logoPath(std::move(logoPath)), m_breath(new RiBreathController(riBreathStillT(), this)) {
    setObjectName(QStringLiteral("web-core"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Scrolled out of sight, the breath waits (and says "held") until part of the core is back.
    m_outOfView = new OutOfViewHold(
        this, [this] { m_breath->stop(); },
        [this] {
            if (m_gate && m_gate->inForeground()) resumeGatedAnimations();
        });
    connect(m_breath, &RiBreathController::ticked, this, [this] {
        if (m_still || !m_outOfView->inSight()) return;
        prepareBreathFrame();
        update(breathRect());
    });
    m_gate = new ForegroundAnimationGate([this] { m_breath->stop(); }, [this] { resumeGatedAnimations(); }, this);
    ForegroundGateDiagnostics::setBreathReader(this, [this] { return breathState(); });
    refreshMotionSetting();
    startBake();
}

RiWebCore::~RiWebCore() {
    setLayers(nullptr, nullptr);
    m_beneath.invalidate();
    ForegroundGateDiagnostics::clearBreathReader(this);
    {
        // A bake still running finds no core and releases its image.
        QMutexLocker lock(&m_ticket->mutex);
        m_ticket->core = nullptr;
    }
    // The controller goes before the lifecycle observer, so no tick lands on a half-destroyed core.
    delete m_breath;
    m_breath = nullptr;
    delete m_gate;
    m_gate = nullptr;
}

void RiWebCore::setWebGeometry(const RiCoreGeometry& geometry) {
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    backdropChanged();
}

void RiWebCore::refreshMotionSetting() {
    const bool still = reduceMotionOf(this);
    const bool changed = still != m_still;
    m_still = still;
    if (m_still) {
        m_breath->stop();
    } else if (m_gate->inForeground()) {
        resumeGatedAnimations();
    }
    if (changed) update();
}

void RiWebCore::resumeGatedAnimations() {
    if (m_still) return;
    m_breath->repeatReverse();
}

QString RiWebCore::breathState() const {
    if (m_still) return QStringLiteral("still");
    if (!m_breath->isAnimating()) return QStringLiteral("held");
    return QStringLiteral("animating");
}

double RiWebCore::currentLevel() const { return m_still ? kStillLevel : RiBreathTween::levelAt(m_breath->value()); }

PerfCorePainter RiWebCore::currentPainter(double dpr) {
    PerfCorePainter painter;
    painter.geometry = m_geometry;
    if (m_mark && m_mark->ink) {
        // The mark is kept at the size this frame draws it: its box in web pixels times the device
        // pixels per web pixel (never under 1, as the painter rounds it).
        const double k = width() > 0 && m_geometry.size > 0 ? width() / m_geometry.size : 1.0;
        const double scale = std::max(1.0, (isFiniteValue(dpr) && dpr > 0 ? dpr : 1.0) * k);
        const std::optional<PerfCoreMetrics> m = PerfCoreMetrics::compute(m_geometry, m_mark->natural, m_mark->ink,
                                                                          QSizeF(m_geometry.size, m_geometry.size), m_still, currentLevel());
        if (m && m->logoRect) {
            const QSizeF exact = m->logoRect->size() * scale;
            const QSize px(std::max(1, int(std::lround(exact.width()))), std::max(1, int(std::lround(exact.height()))));
            if (m_logo.size() != px) m_logo = riRenderLogoMark(*m_mark, px);
            painter.logo = m_logo;
            // The ink fills the image; its exact box keeps the mark's proportions.
            painter.logoSource = QRectF(QPointF(0, 0), exact);
        }
    }
    painter.animation = m_still ? static_cast<const void*>(&kFixedAnimation) : static_cast<const void*>(m_breath);
    painter.value = currentLevel();
    painter.still = m_still;
    return painter;
}

QRect RiWebCore::breathRect() const {
    if (!(m_geometry.size > 0)) return rect();
    const double k = width() / m_geometry.size;
    const double R = m_geometry.size / 2.0 - m_geometry.innerRadius;
    const double u = R / 112.0;
    // The widest glow (at the largest swell) with its blur's reach.
    const double reach = 0.3 * R - 3.5 * u + 7.7 * u + 3.0 * PerfCoreMetrics::sigma(24.2 * u) + 2.0;
    if (!isFiniteValue(reach) || !(reach > 0)) return rect();
    const QPointF centre(m_geometry.size / 2.0 * k, m_geometry.size / 2.0 * k);
    const double r = reach * k + 1.0;
    return QRectF(centre - QPointF(r, r), QSizeF(2 * r, 2 * r)).toAlignedRect().intersected(rect());
}

// One frame's pictures: the parts; under the breath, what lies beneath (when the core holds it) with
// the edge ring and the disc; over it, the ring, the logo and what lies over the core in one picture
// cut to where it has ink. A frame then copies one picture, blends the breath's three and this one.
struct RiWebCore::Frame {
    struct Key {
        double size = 0.0, innerRadius = 0.0, dpr = 0.0, deviceDpr = 0.0;
        qint64 logo = 0;
        QRect area;
        bool operator==(const Key&) const = default;
    };
    Key key;
    CoreFrameParts parts;
    QImage bottom;
    qint64 bottomFrom = -1;  // the picture beneath it was made from (0: none)
    QImage top;              // null: nothing over the breath
    QPoint topAt;
    qint64 topFrom = -1;     // the picture over the core it was made from (0: none)
    // Parts (core pixels) painted again in the pictures beneath and over the core, not yet here.
    QRegion staleBottom;
    QRegion staleTop;
};

void RiWebCore::repaintTopPart(Frame& f, const QRegion& part, const QRect& area, QSize px, double deviceDpr) {
    // The top is cut to its ink; a part reaching past the cut widens it (no new search for the ink).
    const QRect cut(f.topAt, f.top.size());
    const QRect partPx = QRectF(QPointF(part.boundingRect().topLeft() - area.topLeft()) * deviceDpr, QSizeF(part.boundingRect().size()) * deviceDpr)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), px));
    const QRect wide = (f.top.isNull() ? partPx : cut | partPx).intersected(QRect(QPoint(0, 0), px));
    if (wide.isEmpty()) return;
    if (wide != cut) {
        QImage top(wide.size(), QImage::Format_ARGB32_Premultiplied);
        top.fill(Qt::transparent);
        if (!f.top.isNull()) {
            QPainter c(&top);
            c.setCompositionMode(QPainter::CompositionMode_Source);
            c.drawImage(cut.topLeft() - wide.topLeft(), f.top.copy());
        }
        top.setDevicePixelRatio(deviceDpr);
        f.top = std::move(top);
        f.topAt = wide.topLeft();
    }
    QPainter t(&f.top);
    t.translate(-(QPointF(area.topLeft()) + QPointF(f.topAt) / deviceDpr));
    t.setClipRegion(part);
    t.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : part) t.fillRect(r, Qt::transparent);
    t.setCompositionMode(QPainter::CompositionMode_SourceOver);
    f.parts.paintTop(t);
    t.drawImage(QPointF(area.topLeft()), m_beneath.over());
}

RiWebCore::Frame& RiWebCore::frameFor(const RiCoreGeometry& drawn, const PerfCorePainter& painter, const PerfCoreMetrics& m, double deviceDpr) {
    const double dpr = partsRatio(deviceDpr, 1.0);
    const QRect area = breathRect();
    const Frame::Key key{drawn.size, drawn.innerRadius, dpr, deviceDpr, painter.logo.cacheKey(), area};
    if (!m_frame || !(m_frame->key == key)) {
        m_frame = std::make_unique<Frame>();
        m_frame->key = key;
        m_frame->parts = CoreFrameParts::make(drawn, m, dpr, painter.logo, painter.logoSource);
    }
    Frame& f = *m_frame;
    const QSize px(std::max(1, int(std::ceil(area.width() * deviceDpr))), std::max(1, int(std::ceil(area.height() * deviceDpr))));
    const bool held = m_beneath.held() && m_beneath.area() == area;
    const qint64 from = held ? m_beneath.beneath().cacheKey() : 0;
    const qint64 overFrom = held ? m_beneath.over().cacheKey() : 0;
    if (!f.staleBottom.isEmpty() || !f.staleTop.isEmpty()) {
        const QRegion bottomPart = std::exchange(f.staleBottom, QRegion()), topPart = std::exchange(f.staleTop, QRegion());
        if (held && f.bottomFrom == from && f.topFrom == overFrom) {
            if (!bottomPart.isEmpty()) {
                QPainter b(&f.bottom);
                b.translate(-area.topLeft());
                b.setClipRegion(bottomPart);
                b.setCompositionMode(QPainter::CompositionMode_Source);
                b.drawImage(QPointF(area.topLeft()), m_beneath.beneath());
                b.setCompositionMode(QPainter::CompositionMode_SourceOver);
                f.parts.paintBase(b);
            }
            if (!topPart.isEmpty()) repaintTopPart(f, topPart, area, px, deviceDpr);
        }
    }
    if (f.bottomFrom != from) {
        f.bottom = QImage(px, QImage::Format_ARGB32_Premultiplied);
        f.bottom.setDevicePixelRatio(deviceDpr);
        f.bottom.fill(Qt::transparent);
        QPainter b(&f.bottom);
        if (held) {
            b.setCompositionMode(QPainter::CompositionMode_Source);
            b.drawImage(QPointF(0, 0), m_beneath.beneath());
            b.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        b.translate(-area.topLeft());
        f.parts.paintBase(b);
        f.bottomFrom = from;
    }
    if (f.topFrom != overFrom) {
        QImage top(px, QImage::Format_ARGB32_Premultiplied);
        top.setDevicePixelRatio(deviceDpr);
        top.fill(Qt::transparent);
        {
            QPainter t(&top);
            t.translate(-area.topLeft());
            f.parts.paintTop(t);
            t.resetTransform();
            if (held) t.drawImage(QPointF(0, 0), m_beneath.over());
        }
        // Blending clear pixels still costs a frame its time: only the inked part is kept.
        const std::optional<QRect> ink = boundsAbove(top, 0);
        f.top = ink ? top.copy(*ink) : QImage();
        f.top.setDevicePixelRatio(deviceDpr);
        f.topAt = ink ? ink->topLeft() : QPoint();
        f.topFrom = overFrom;
    }
    return f;
}

void RiWebCore::paintEvent(QPaintEvent*) {
    if (!(m_geometry.size > 0) || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    const double deviceDpr = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    const PerfCorePainter painter = currentPainter(deviceDpr);
    // The frame is drawn in the widget's own pixels (the web's geometry scaled to the widget), so
    // every picture of it is made at the size it shows and a frame blits them rather than
    // resampling each one.
    const double k = width() / m_geometry.size;
    const RiCoreGeometry drawn{m_geometry.size * k, m_geometry.innerRadius * k};
    const std::optional<QSizeF> imageSize = painter.logo.isNull() ? std::nullopt : std::optional<QSizeF>(QSizeF(painter.logo.size()));
    const std::optional<PerfCoreMetrics> metrics =
        PerfCoreMetrics::compute(drawn, imageSize, painter.logoSource, QSizeF(width(), height()), painter.still, painter.value);
    if (!metrics) {
        // No room for a core: what lies around it, when the core is opaque over it.
        if (m_beneath.held()) {
            p.drawImage(m_beneath.area().topLeft(), m_beneath.beneath());
            p.drawImage(m_beneath.area().topLeft(), m_beneath.over());
        }
        return;
    }
    Frame& f = frameFor(drawn, painter, *metrics, deviceDpr);
    // What lies beneath is in the bottom picture: it replaces the pixels rather than blending on them.
    if (hasBackdrop()) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(f.key.area.topLeft(), f.bottom);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    f.parts.paintBreath(p, *metrics);
    if (!f.top.isNull()) p.drawImage(QPointF(f.key.area.topLeft()) + QPointF(f.topAt) / deviceDpr, f.top);
}

void RiWebCore::prepareBreathFrame() {
    if (isVisible()) m_beneath.take(breathRect());
}

void RiWebCore::backdropChanged() {
    m_pendingBelow = QRegion();
    m_pendingAbove = QRegion();
    m_beneath.invalidate();
    update(breathRect());
}

void RiWebCore::setLayers(RiWebLayerView* below, RiWebLayerView* above) {
    for (RiWebLayerView* layer : {m_below.data(), m_above.data()})
        if (layer) disconnect(layer, nullptr, this, nullptr);
    m_below = below;
    m_above = above;
    // A layer painted anew shows at once, not when the pictures around the core are next due.
    for (RiWebLayerView* layer : {below, above})
        if (layer) connect(layer, &RiWebLayerView::contentChanged, this, [this, layer](const QRegion& part) { layerChanged(layer, part); });
    backdropChanged();
}

void RiWebCore::layerChanged(const RiWebLayerView* layer, const QRegion& part) {
    if (!m_beneath.held()) {
        update(breathRect());
        return;
    }
    // A hover repaints a few labels and dots: those away from the core leave its pictures as they
    // are. The parts under it are painted again into them in place, the masks left alone, so the
    // layers are not repainted whole and no new pictures are taken at the next frame. The layers
    // of one change come together: they are painted again once, before the frame (a repaint is
    // posted at a lower priority than this call).
    QWidget* window = this->window();
    const QRegion under = part.translated(layer->mapTo(window, QPoint(0, 0)) - mapTo(window, QPoint(0, 0))) & QRegion(m_beneath.area());
    if (under.isEmpty()) return;
    const bool posted = !m_pendingBelow.isEmpty() || !m_pendingAbove.isEmpty();
    (layer == m_above.data() ? m_pendingAbove : m_pendingBelow) += under;
    if (!posted) QMetaObject::invokeMethod(this, [this] { refreshLayers(); }, Qt::QueuedConnection);
}

void RiWebCore::refreshLayers() {
    const QRegion below = std::exchange(m_pendingBelow, QRegion()), above = std::exchange(m_pendingAbove, QRegion());
    const QRegion under = below | above;
    if (under.isEmpty() || !m_beneath.held()) return;
    const qint64 beneathWas = m_beneath.beneath().cacheKey(), overWas = m_beneath.over().cacheKey();
    // The hosts stack the layers beside the core: what the ancestors paint beneath them is kept.
    const bool siblings = (!m_below || m_below->parentWidget() == parentWidget()) && (!m_above || m_above->parentWidget() == parentWidget());
    if (!(siblings ? m_beneath.refreshSiblings(below, above) : m_beneath.refresh(below, above))) {
        update(breathRect());
        return;
    }
    // A frame made from the pictures as they were takes the part again, not the whole.
    if (m_frame && m_frame->bottomFrom == beneathWas && m_frame->topFrom == overWas) {
        m_frame->bottomFrom = m_beneath.beneath().cacheKey();
        m_frame->topFrom = m_beneath.over().cacheKey();
        m_frame->staleBottom += below;
        m_frame->staleTop += above;
    }
    update(under);
}

void RiWebCore::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    backdropChanged();
}

void RiWebCore::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    backdropChanged();
}

bool RiWebCore::event(QEvent* e) {
    // Another host names its own layers.
    if (e->type() == QEvent::ParentAboutToChange) setLayers(nullptr, nullptr);
    return QWidget::event(e);
}

void RiWebCore::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    backdropChanged();
    refreshMotionSetting();
}

void RiWebCore::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Nothing around the core stays masked while it is away.
    m_beneath.invalidate();
    // A change of view hides the core for a moment before its new host shows it; only a core still
    // hidden once that is done lets its pictures go.
    QMetaObject::invokeMethod(this, [this] {
        if (!isVisible()) releaseImages();
    }, Qt::QueuedConnection);
}

void RiWebCore::releaseImages() {
    m_logo = QImage();
    m_frame.reset();
    // The pictures are shared by every core of the same size; none is on screen when this one is
    // not (the panel shows one core, moved between its views).
    coreLayerCache().clear();
    logoComposites().clear();
    GlowCache::instance().dropWithPrefix(QStringLiteral("ri-core-"));
}

void RiWebCore::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) {
        // A theme or scale change: every picture of the frame is made again.
        m_frame.reset();
        backdropChanged();
    }
    if (e->type() == QEvent::StyleChange) refreshMotionSetting();
}

void RiWebCore::startBake() {
    ++m_bakes;
    ensureKitResources();
    m_ticket = std::make_shared<BakeTicket>();
    m_ticket->core = this;
    off_thread::start(off_thread::workers(), [ticket = m_ticket, path = m_logoPath] {
        std::optional<RiLogoMark> baked = riReadLogoMark(path);
        QMutexLocker lock(&ticket->mutex);
        RiWebCore* core = ticket->core;
        if (!core) return;  // the core has gone: the image goes with this task
        // Posted to the core: should it go before the event is delivered, the event goes with it.
        off_thread::postTo(core, [core, baked = std::move(baked)]() mutable { core->takeBake(std::move(baked)); });
    });
}

void RiWebCore::takeBake(std::optional<RiLogoMark> baked) {
    if (!baked || !baked->ink) {
        static QSet<QString> logged;
        if (baked) {
            // Read, but nothing of it would show.
            Q_EMIT logoBakeFinished(false);
            return;
        }
        if (!logged.contains(m_logoPath)) {
            logged.insert(m_logoPath);
            consoleLog(QStringLiteral("[RoleInsights] web core logo could not be read from %1; the core shows its rings only").arg(m_logoPath));
        }
        Q_EMIT logoBakeFinished(false);
        return;
    }
    m_mark = std::move(baked);
    m_logo = QImage();
    update();
    Q_EMIT logoBakeFinished(true);
}
