#include "presentation/widgets/role_insights/ri_radar_drawing.h"

#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/kit_text.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

namespace {
constexpr unsigned kHairline = 0x14FFFFFF;
constexpr unsigned kDim = 0xFF7088A8;
constexpr unsigned kPage = 0xFF04080E;
// The sigma of a blur radius of 8.
constexpr double kGlowSigma = 5.1188;

double deg(double rad) { return rad * 180.0 / std::numbers::pi; }

QRectF circleBox(QPointF c, double r) { return {c.x() - r, c.y() - r, 2.0 * r, 2.0 * r}; }

// Qt's arcs run counter-clockwise on screen in degrees; the web's angles run clockwise in radians.
void arcFrom(QPainterPath& path, QPointF c, double r, double t0, double sweep, bool move) {
    const QRectF box = circleBox(c, r);
    if (move) path.arcMoveTo(box, -deg(t0));
    path.arcTo(box, -deg(t0), -deg(sweep));
}

QPen flatPen(QColor colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

KitTextOptions oneLineOverflowing() {
    KitTextOptions o;
    o.wrap = false;
    o.overflowVisible = true;
    return o;
}
}  // namespace

std::vector<std::pair<double, double>> dashedCircleArcs(double radius, double dash, double gap) {
    std::vector<std::pair<double, double>> arcs;
    if (!(radius > 0.0) || !(dash + gap > 0.0)) return arcs;
    const int count = int(std::floor(2.0 * std::numbers::pi * radius / (dash + gap)));
    arcs.reserve(size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) arcs.emplace_back(i * (dash + gap) / radius, dash / radius);
    return arcs;
}

void drawDashedCircle(QPainter& p, QPointF centre, double strokeWidth, QColor colour, double radius, double dash, double gap) {
    const auto arcs = dashedCircleArcs(radius, dash, gap);
    if (arcs.empty()) return;
    QPainterPath path;
    for (const auto& [start, sweep] : arcs) arcFrom(path, centre, radius, start, sweep, true);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(flatPen(colour, strokeWidth));
    p.drawPath(path);
    p.restore();
}

std::vector<RiArcGlyph> arcTextGlyphs(const QString& text, const TextStyle& style, double radius, double middleAngle) {
    std::vector<RiArcGlyph> glyphs;
    // User-perceived characters: a base letter and its combining marks, or an emoji sequence, stay
    // together and turn as one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from) glyphs.push_back({text.mid(from, to - from), 0.0, 0.0, 0.0});
        from = to;
    }
    if (glyphs.empty()) return glyphs;
    double total = 0.0;
    for (RiArcGlyph& g : glyphs) {
        g.width = kitTextWidth(g.text, style);
        g.height = style.lineHeightPx();
        total += g.width;
    }
    const bool lower = std::sin(middleAngle) > 0.0;
    const double d = lower ? -1.0 : 1.0;
    const double r = radius + glyphs.front().height / 2.0;
    double angle = middleAngle - d * total / (2.0 * r);
    for (RiArcGlyph& g : glyphs) {
        angle += d * (g.width / 2.0) / r;
        g.angle = angle;
        angle += d * (g.width / 2.0) / r;
    }
    return glyphs;
}

void drawArcText(QPainter& p, const QString& text, QPointF centre, const TextStyle& style, double radius, double middleAngle) {
    const auto glyphs = arcTextGlyphs(text, style, radius, middleAngle);
    if (glyphs.empty()) return;
    const bool lower = std::sin(middleAngle) > 0.0;
    const double d = lower ? -1.0 : 1.0;
    const KitTextOptions o = oneLineOverflowing();
    for (const RiArcGlyph& g : glyphs) {
        p.save();
        p.translate(centre + QPointF(radius * std::cos(g.angle), radius * std::sin(g.angle)));
        p.rotate(deg(g.angle + d * std::numbers::pi / 2.0));
        const QRectF box(-g.width / 2.0, lower ? 0.0 : -g.height, g.width, g.height);
        drawKitText(p, box, g.text, style, o);
        p.restore();
    }
}

QString riBandLabel(const QString& groupLabel, const TextStyle& style, double t0, double t1, double radius) {
    QString t = groupLabel;
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (t == QLatin1String("Support Contribution")) return QStringLiteral("SUPPORT");
    if (t == QLatin1String("Objective Impact")) return QStringLiteral("OBJECTIVE");
    if (t == QLatin1String("Other Stats")) return QStringLiteral("OTHER");
    const double w = kitTextWidth(t.toUpper(), style);
    const double room = std::abs(t1 - t0) * radius * 0.9;
    if (w > room) t = t.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    return t.toUpper();
}

QPainterPath riSectorPath(const RiRadarGeometry& g, double t0, double t1) {
    const QPointF c = g.centre();
    const double inner = riWebWheel.coreFraction * g.spokeLength();
    const double outer = riWebWheel.bandRadius * g.spokeLength();
    QPainterPath path(c + QPointF(inner * std::cos(t0), inner * std::sin(t0)));
    arcFrom(path, c, inner, t0, t1 - t0, false);
    path.lineTo(c + QPointF(outer * std::cos(t1), outer * std::sin(t1)));
    arcFrom(path, c, outer, t1, t0 - t1, false);
    path.closeSubpath();
    return path;
}

namespace {
// Steps 1 to 5 of a wheel: everything but the stat labels.
void paintWheelBase(QPainter& p, const RiRadarGeometry& g, double s, int spokes, const std::vector<RiWheelSector>& sectors) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = g.centre();
    const double L = g.spokeLength();

    // 1. Sector fills.
    p.setPen(Qt::NoPen);
    for (const RiWheelSector& sec : sectors) p.fillPath(riSectorPath(g, sec.span.t0, sec.span.t1), withAlpha(sec.accent, 0.07));

    // 2. Spokes, one path.
    {
        QPainterPath path;
        for (int i = 0; i < spokes; ++i) {
            path.moveTo(g.pointAt(i, riWebWheel.coreFraction));
            path.lineTo(g.pointAt(i, 1.0));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgba(kHairline), 1.0));
        p.drawPath(path);
    }

    // 3. Rings; the accent ring is the benchmark.
    {
        QPainterPath rings;
        for (int j = 1; j <= riWebWheel.ringCount; ++j) {
            if (j == riWebWheel.accentRing) continue;
            const double r = riScoreFraction(j) * L;
            rings.addEllipse(c, r, r);
        }
        p.setPen(QPen(QColor::fromRgba(kHairline), 1.0));
        p.drawPath(rings);
        drawDashedCircle(p, c, s, QColor::fromRgba(kDim), riScoreFraction(riWebWheel.accentRing) * L, 2.0 * s, 4.0 * s);
    }

    // 4. Bands and their curved labels.
    const double bandR = riWebWheel.bandRadius * L;
    const double labelR = 2.5 * s + bandR + riWebWheel.bandLabelGap * s;
    for (const RiWheelSector& sec : sectors) {
        QPainterPath arc;
        arcFrom(arc, c, bandR, sec.span.t0, sec.span.t1 - sec.span.t0, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(flatPen(sec.accent, 5.0 * s));
        p.drawPath(arc);
        const TextStyle style = riWebWheel.bandStyle(s, sec.accent);
        drawArcText(p, riBandLabel(sec.label, style, sec.span.t0, sec.span.t1, labelR), c, style, labelR, sec.span.middle());
    }

    // 5. Separators at each sector's start.
    {
        QPainterPath seps;
        const double inner = riWebWheel.coreFraction * L, outer = 2.5 * s + bandR + 1.0;
        for (const RiWheelSector& sec : sectors) {
            const double t0 = sec.span.t0;
            seps.moveTo(c + QPointF(inner * std::cos(t0), inner * std::sin(t0)));
            seps.lineTo(c + QPointF(outer * std::cos(t0), outer * std::sin(t0)));
        }
        p.setPen(flatPen(QColor::fromRgba(kPage), 5.0 * s));
        p.drawPath(seps);
    }
    p.restore();
}

// The wheel without its labels depends on the geometry, the scale and the sectors only, so a focus
// change, which recolours labels, copies it instead of setting every band letter again. Only the web
// on screen keeps one (the panel shows one web at a time), and a web that goes out of sight lets it
// go (riDropWheelBase).
struct WheelBase {
    RiRadarGeometry geometry{1, 1, 0.0};
    double scale = 0.0;
    double deviceScale = 0.0;
    std::vector<std::tuple<RiSectorSpan, QRgb, QString>> sectors;
    QImage image;
};

std::vector<std::tuple<RiSectorSpan, QRgb, QString>> sectorKey(const std::vector<RiWheelSector>& sectors) {
    std::vector<std::tuple<RiSectorSpan, QRgb, QString>> key;
    key.reserve(sectors.size());
    for (const RiWheelSector& s : sectors) key.emplace_back(s.span, s.accent.rgba(), s.label);
    return key;
}

std::optional<WheelBase>& keptWheelBase() {
    thread_local std::optional<WheelBase> kept;
    return kept;
}

const QImage* wheelBase(const RiRadarGeometry& g, double s, int spokes, const std::vector<RiWheelSector>& sectors, double deviceScale) {
    std::optional<WheelBase>& kept = keptWheelBase();
    const auto key = sectorKey(sectors);
    if (kept && kept->geometry == g && kept->scale == s && kept->deviceScale == deviceScale && kept->sectors == key) return &kept->image;
    const int px = int(std::ceil(g.size() * deviceScale));
    if (px <= 0 || px > 8192) return nullptr;
    kept.reset();
    WheelBase b{g, s, deviceScale, key, QImage(px, px, QImage::Format_ARGB32_Premultiplied)};
    b.image.fill(Qt::transparent);
    {
        QPainter bp(&b.image);
        bp.scale(deviceScale, deviceScale);
        paintWheelBase(bp, g, s, spokes, sectors);
    }
    b.image.setDevicePixelRatio(deviceScale);
    kept = std::move(b);
    return &kept->image;
}
}  // namespace

void riDropWheelBase() { keptWheelBase().reset(); }

void paintRiWheel(QPainter& p, const RiRadarGeometry& g, double s, const std::vector<RiWheelSector>& sectors,
                  const std::vector<RiWheelLabel>& labels, double deviceScale) {
    if (labels.empty()) return;
    const int spokes = int(labels.size());
    const QImage* base = deviceScale > 0.0 && std::isfinite(deviceScale) ? wheelBase(g, s, spokes, sectors, deviceScale) : nullptr;
    if (base) p.drawImage(QRectF(0, 0, g.size(), g.size()), *base);
    else paintWheelBase(p, g, s, spokes, sectors);

    // 6. Stat labels.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    KitTextOptions o;
    o.maxLines = 2;
    o.overflowVisible = true;
    // A part painted again (a hover's few labels) lays out only the labels whose ink reaches it:
    // the box grown as a focus change grows it, so whatever is painted again is drawn in full.
    const std::optional<QRectF> clip = p.hasClipping() ? std::optional<QRectF>(p.clipBoundingRect()) : std::nullopt;
    for (int i = 0; i < spokes; ++i) {
        const RiWheelLabel& l = labels[size_t(i)];
        const QRectF box = g.labelRect(i, l.text, s);
        // Lines break only where the text does: the box is measured unbounded, and laying it out
        // again at exactly that width may wrap a word by a rounding error. Left-aligned, the spare
        // width changes nothing else.
        const TextStyle style = riWebWheel.labelStyle(s, l.colour);
        if (clip && !clip->intersects(box.adjusted(-4.0 * s, -4.0 * s, 2.0 * style.fontSize + 4.0 * s, 4.0 * s))) continue;
        drawKitText(p, box.adjusted(0, 0, 2.0 * style.fontSize, 0), l.text, style, o);
    }
    p.restore();
}

QPainterPath riPlayerPath(const RiRadarGeometry& g, const std::vector<RiPlayerDot>& dots) {
    QPainterPath path;
    if (dots.empty()) return path;
    path.moveTo(g.pointAt(0, riScoreFraction(dots.front().score)));
    for (int i = 1; i < int(dots.size()); ++i) path.lineTo(g.pointAt(i, riScoreFraction(dots[size_t(i)].score)));
    path.closeSubpath();
    return path;
}

namespace {
// The polygon's glow: its stroke's coverage blurred once (a box-pass approximation of the Gaussian).
// Only this 8-bit mask is kept, for the last two polygons: the blur is the costly part of the layer,
// while the fill, the tint and the line are redrawn over whatever part of the layer is painted.
QImage blurredStrokeMask(const QPainterPath& outline, const QRectF& box, double deviceScale) {
    const QSize px(std::max(1, int(std::ceil(box.width() * deviceScale))), std::max(1, int(std::ceil(box.height() * deviceScale))));
    QImage mask(px, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.scale(deviceScale, deviceScale);
        mp.translate(-box.topLeft());
        mp.fillPath(outline, Qt::black);
    }
    GlowCache::blurAlpha(mask, kGlowSigma * deviceScale);
    return mask;
}

struct PlayerGlow {
    QPainterPath path;
    double scale = 0.0;
    double deviceScale = 0.0;
    QImage mask;  // covers `box` at deviceScale
    QRectF box;
};

const PlayerGlow& playerGlow(const QPainterPath& path, double s, double deviceScale) {
    thread_local std::vector<PlayerGlow> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].scale == s && kept[i].deviceScale == deviceScale && kept[i].path == path) {
            if (i != 0) std::rotate(kept.begin(), kept.begin() + long(i), kept.begin() + long(i) + 1);
            return kept.front();
        }
    }
    QPainterPathStroker stroker;
    stroker.setWidth(2.2 * s);
    stroker.setJoinStyle(Qt::RoundJoin);
    const QPainterPath outline = stroker.createStroke(path);
    const double pad = std::ceil(kGlowSigma * 3.0 + 2.0);
    const QRectF box = outline.boundingRect().united(path.boundingRect()).adjusted(-pad, -pad, pad, pad);
    kept.insert(kept.begin(), PlayerGlow{path, s, deviceScale, blurredStrokeMask(outline, box, deviceScale), box});
    if (kept.size() > 2) kept.pop_back();
    return kept.front();
}

// Steps 2 to 4 of a player layer (the fill, the glow and the line), drawn into an image on the
// glow's pixel grid and copied onto the layer: all of it, or the part the painter's clip covers.
void paintPlayerBase(QPainter& p, const QPainterPath& path, double s, double deviceScale) {
    const PlayerGlow& glow = playerGlow(path, s, deviceScale);
    QRect part(QPoint(0, 0), glow.mask.size());
    if (p.hasClipping()) {
        const QRectF c = p.clipBoundingRect().translated(-glow.box.topLeft());
        part &= QRectF(c.x() * deviceScale, c.y() * deviceScale, c.width() * deviceScale, c.height() * deviceScale).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    if (part.isEmpty()) return;
    QImage tinted(part.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(withAlpha(QColor::fromRgba(kRiPlayerColour), 0.8));
    {
        QPainter tp(&tinted);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(QPoint(0, 0), glow.mask, part);
    }
    QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter bp(&image);
        bp.setRenderHint(QPainter::Antialiasing);
        bp.translate(-part.topLeft());
        bp.scale(deviceScale, deviceScale);
        bp.translate(-glow.box.topLeft());
        const QColor line = QColor::fromRgba(kRiPlayerColour);
        bp.fillPath(path, withAlpha(line, 0.1));
        bp.save();
        bp.resetTransform();
        bp.drawImage(QPoint(0, 0), tinted);
        bp.restore();
        QPen pen(line, 2.2 * s);
        pen.setJoinStyle(Qt::RoundJoin);
        bp.setPen(pen);
        bp.setBrush(Qt::NoBrush);
        bp.drawPath(path);
    }
    image.setDevicePixelRatio(deviceScale);
    p.drawImage(glow.box.topLeft() + QPointF(part.x() / deviceScale, part.y() / deviceScale), image);
}
}  // namespace

void paintRiPlayer(QPainter& p, const RiRadarGeometry& g, double s, const std::vector<RiPlayerDot>& dots, double deviceScale) {
    if (dots.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = riPlayerPath(g, dots);
    const QColor line = QColor::fromRgba(kRiPlayerColour);
    if (deviceScale > 0.0 && std::isfinite(deviceScale) && path.boundingRect().width() * deviceScale < 8192 &&
        path.boundingRect().height() * deviceScale < 8192) {
        paintPlayerBase(p, path, s, deviceScale);
    } else {
        // No device resolution to blur at: fill and line only.
        p.fillPath(path, withAlpha(line, 0.1));
        QPen pen(line, 2.2 * s);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    // A part painted again (a hover's two dots) draws only the dots that reach it: the box a focus
    // change paints again around a dot holds its focus ring too.
    const std::optional<QRectF> clip = p.hasClipping() ? std::optional<QRectF>(p.clipBoundingRect()) : std::nullopt;
    const double reach = riFocusRingRadius(s) + riFocusRingWidth(s) + 2.0;
    const auto outside = [&](QPointF at) { return clip && !clip->intersects(QRectF(at.x() - reach, at.y() - reach, 2.0 * reach, 2.0 * reach)); };
    p.setPen(Qt::NoPen);
    for (int i = 0; i < int(dots.size()); ++i) {
        const RiPlayerDot& d = dots[size_t(i)];
        const double r = riDotRadius(s, d.focused);
        const QPointF at = g.pointAt(i, riScoreFraction(d.score));
        if (outside(at)) continue;
        p.setBrush(d.colour);
        p.drawEllipse(at, r, r);
    }
    for (int i = 0; i < int(dots.size()); ++i) {
        const RiPlayerDot& d = dots[size_t(i)];
        if (!d.focused || outside(g.pointAt(i, riScoreFraction(d.score)))) continue;
        const double r = riFocusRingRadius(s);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(line, 0.8), riFocusRingWidth(s)));
        p.drawEllipse(g.pointAt(i, riScoreFraction(d.score)), r, r);
    }
    p.restore();
}
