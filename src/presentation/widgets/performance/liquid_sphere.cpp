/*
 * Paints a round liquid gauge from two cached pixmaps with the moving liquid drawn between them.
 * Two looping animations supply a wave position and a bob position; a tick asks for a repaint, and
 * currentPainter() turns both values into a LiquidPainter when the frame is painted. paintEvent()
 * rebuilds the pixmaps if they are missing or made for another size, then draws the body, the
 * liquid clipped to the inner circle, and the overlay. The animations pause when the app leaves
 * the foreground or the sphere scrolls out of view, and both ways back go through
 * resumeGatedAnimations().
 */
#include "presentation/widgets/performance/liquid_sphere.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/out_of_view_hold.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBorder = 3.0;
constexpr int kWaveMs = 4000;
constexpr int kBobMs = 3000;

// A gradient centre given in the inner circle's -1..1 coordinates.
QPointF inner(const QRectF& r, double x, double y) {
    return QPointF(r.center().x() + x * r.width() / 2.0, r.center().y() + y * r.height() / 2.0);
}

QColor white(double a) {
    QColor c(Qt::white);
    c.setAlphaF(a);
    return c;
}
}  // namespace

// Measured downwards from the top, so a fuller sphere gives a smaller value. With h = 100 and 60
// percent the rest level is 40; the amplitude is 3.5, so a bob of 1 lowers the surface by 1.4 to
// 41.4.
double LiquidPainter::level(double h) const { return (1.0 - fillPercent / 100.0) * h + bob * 0.4 * amplitude(h); }

// Exactly one wavelength spans the width, so both edges are at the same height, and a phase going
// from 0 to 2 pi ends on the curve it began with: the wave loops without a jump.
double LiquidPainter::surface(double x, double w, double h) const {
    return level(h) + amplitude(h) * std::sin(kTwoPi * x / w + phase);
}

QPainterPath LiquidPainter::crest(QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    QPainterPath path(QPointF(0, surface(0, w, h)));
    // Stops short of w; the point at w is added separately so that a fractional width still
    // reaches the right edge.
    for (int x = 1; x < w; ++x) path.lineTo(x, surface(x, w, h));
    path.lineTo(w, surface(w, w, h));
    return path;
}

QPainterPath LiquidPainter::outline(QSizeF size) const {
    QPainterPath path = crest(size);
    path.lineTo(size.width(), size.height());
    path.lineTo(0, size.height());
    path.closeSubpath();
    return path;
}

// Draws from (0, 0) and does no clipping of its own: the caller moves the painter and sets the
// round clip first.
void LiquidPainter::paint(QPainter& p, QSizeF size) const {
    if (size.width() <= 0 || size.height() <= 0) return;
    const double lvl = level(size.height());
    // Crests above the level keep the surface colour: the gradient pads outside its span.
    QLinearGradient fill(QPointF(0, lvl), QPointF(0, size.height()));
    fill.setColorAt(0, topColor);
    fill.setColorAt(1, bottomColor);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline(size), fill);
    QPen pen(white(0.28), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(crest(size));
    p.restore();
}

LiquidSphere::LiquidSphere(double percent, QColor topColor, QColor bottomColor, double size, QWidget* parent)
    : QWidget(parent), m_percent(percent), m_top(topColor), m_bottom(bottomColor), m_designSize(size),
      m_wave(new QVariantAnimation(this)), m_bob(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    for (QVariantAnimation* a : {m_wave, m_bob}) {
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setLoopCount(-1);
        connect(a, &QVariantAnimation::valueChanged, this, [this] {
            // The foreground gate resumes the animations without asking whether the sphere is in
            // view, so a tick checks for itself. It uses m_outOfView without a null test, which is
            // why the hold is created before anything starts the animations.
            if (!m_outOfView->inSight()) return;
            // Over pictures of what lies around it, a frame repaints the sphere alone.
            if (isVisible()) m_surroundings.take(rect());
            update();
        });
    }
    // Scrolled out of sight, the liquid waits where it is until part of the sphere is back.
    m_outOfView = new OutOfViewHold(
        this,
        [this] {
            for (QAbstractAnimation* a : gatedControllers())
                if (a->state() == QAbstractAnimation::Running) a->pause();
        },
        [this] {
            // Coming back into view must not start the animations while the app is in the
            // background. m_gate is still null when the hold is created, hence the test.
            if (m_gate && m_gate->inForeground()) resumeGatedAnimations();
        });
    m_wave->setDuration(kWaveMs);
    m_bob->setDuration(kBobMs);
    // Back and forth: every loop runs the other way, so one full bob takes twice the duration.
    connect(m_bob, &QAbstractAnimation::currentLoopChanged, this, [this] {
        m_bob->setDirection(m_bob->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
    });
    m_gate = new ForegroundAnimationGate(
        [this] {
            for (QAbstractAnimation* a : gatedControllers())
                if (a->state() == QAbstractAnimation::Running) a->pause();
        },
        [this] { resumeGatedAnimations(); }, this);
    if (m_gate->inForeground()) resumeGatedAnimations();

    watchUiScale(this, [this](const UiMetrics& m) {
        m_diameter = std::round(m.px(m_designSize));
        m_textScale = m.textScale();
        // An invalid size equals no widget size, so the next paint rebuilds the layers even if the
        // sphere keeps its size; the label is drawn at the text scale and would otherwise stay at
        // the old one.
        m_layersFor = QSize();
        updateGeometry();
        update();
    });
}

LiquidSphere::~LiquidSphere() {
    // The animations go before the lifecycle observer, so no tick lands on a half-destroyed sphere.
    delete m_wave;
    m_wave = nullptr;
    delete m_bob;
    // With the pointers cleared, currentPainter() falls back to phase 0 and bob 0 instead of
    // reading a deleted animation.
    m_bob = nullptr;
    delete m_gate;
    m_gate = nullptr;
}

double LiquidSphere::shownPercent() const { return std::clamp(m_percent, 0.0, 100.0); }

// Only the label is rounded; the liquid uses the clamped value as it is, so 57.4 reads "57%" and
// fills to 57.4.
QString LiquidSphere::labelFor(double percent) {
    const double p = std::clamp(percent, 0.0, 100.0);
    return QString::number(qint64(std::round(p))) + QLatin1Char('%');
}

LiquidPainter LiquidSphere::currentPainter() const {
    LiquidPainter lp;
    lp.fillPercent = shownPercent();
    lp.phase = (m_wave ? m_wave->currentValue().toDouble() : 0.0) * kTwoPi;
    // Maps the animation's 0..1 to -1..1: 0.75 becomes 0.5.
    lp.bob = ((m_bob ? m_bob->currentValue().toDouble() : 0.5) - 0.5) * 2.0;
    lp.topColor = m_top;
    lp.bottomColor = m_bottom;
    return lp;
}

// A running animation is left alone, so the gate and the out-of-view hold can both call this
// without restarting a cycle.
void LiquidSphere::resumeGatedAnimations() {
    for (QAbstractAnimation* a : gatedControllers()) {
        if (a->state() == QAbstractAnimation::Paused) a->resume();
        else if (a->state() == QAbstractAnimation::Stopped) a->start();
    }
}

QSize LiquidSphere::sizeHint() const {
    // Until a scale has been delivered the diameter is 0, and the design size stands in for it.
    const int d = m_diameter > 0 ? int(m_diameter) : int(std::round(m_designSize));
    return QSize(d, d);
}

void LiquidSphere::rebuildStaticLayers() {
    const double dpr = devicePixelRatioF();
    const QSize px = (QSizeF(width(), height()) * dpr).toSize();
    m_layersFor = size();
    m_body = QPixmap(px);
    m_body.setDevicePixelRatio(dpr);
    m_body.fill(Qt::transparent);
    m_overlay = QPixmap(px);
    m_overlay.setDevicePixelRatio(dpr);
    m_overlay.fill(Qt::transparent);

    // The circle takes the shorter side and is centred. paintEvent() computes the same rectangles
    // for the liquid, so a change here has to be made there too.
    const double d = std::min(width(), height());
    const QRectF outer((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QRectF innerRect = outer.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    {
        QPainter p(&m_body);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The border is not stroked: a smaller disc over a larger one leaves a ring kBorder wide.
        p.setBrush(QColor::fromRgba(0xFF1E293B));
        p.drawEllipse(outer);
        p.setBrush(QColor::fromRgba(0xFF0B1220));
        p.drawEllipse(innerRect);
    }
    QPainter p(&m_overlay);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(innerRect);
    p.setClipPath(clip);
    const double id = innerRect.width();

    // The shade is centred low on the right and stays clear up to 0.55 of its radius, so the
    // darkening gathers on the far side, at the upper left.
    QRadialGradient shade(inner(innerRect, 0.35, 0.45), 0.95 * id);
    shade.setColorAt(0.55, Qt::transparent);
    shade.setColorAt(1.0, QColor(0, 0, 0, qRound(0.45 * 255)));
    p.fillRect(innerRect, shade);

    QRadialGradient gloss(inner(innerRect, -0.45, -0.55), 0.7 * id);
    gloss.setColorAt(0.0, white(0.28));
    gloss.setColorAt(0.35, white(0.08));
    gloss.setColorAt(0.75, Qt::transparent);
    p.fillRect(innerRect, gloss);

    // The highlight pill, aligned inside the inner circle like the gradients' centres.
    const QSizeF hs(0.22 * d, 0.12 * d);
    const QPointF hc = inner(innerRect, -0.45, -0.6);
    // Turns the centre into fractions of the inner square, here 0.275 and 0.2, and applies them to
    // the space left beside the pill. For d = 104 the square is 98 and the pill 22.88 wide, so it
    // starts 0.275 x 75.12 = 20.66 from the left.
    const double ax = (hc.x() - innerRect.left()) / innerRect.width();
    const double ay = (hc.y() - innerRect.top()) / innerRect.height();
    const QRectF hr(innerRect.left() + ax * (innerRect.width() - hs.width()), innerRect.top() + ay * (innerRect.height() - hs.height()),
                    hs.width(), hs.height());
    // The radius is half the pill's shorter side, so the glow is a round spot that has faded out
    // before the pill's long ends.
    QRadialGradient hl(hr.center(), std::min(hs.width(), hs.height()) / 2.0);
    hl.setColorAt(0.0, white(0.55));
    hl.setColorAt(1.0, white(0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(hl);
    const double r = std::min(hs.width(), hs.height()) / 2.0;
    p.drawRoundedRect(hr, r, r);

    // Rajdhani ships no 800 weight; 700 is its heaviest.
    TextStyle label = AppTheme::displayStyle(700, m_textScale, 27, 27, Qt::white, {QStringLiteral("tnum")});
    label.letterSpacing = -0.2 * m_textScale;
    const QString text = labelText();
    const double tw = styledTextWidth(label, text);
    const QFontMetricsF fm(label.font());
    // Centres the line box rather than the glyphs: with an ascent of 20 and a descent of 6 the
    // baseline lies 7 below the centre.
    const QPointF base(innerRect.center().x() - tw / 2.0, innerRect.center().y() + (fm.ascent() - fm.descent()) / 2.0);
    // The label is not cut by the inner circle, however wide it gets. Its dark copy goes first,
    // one pixel lower, as a shadow.
    p.setClipping(false);
    drawStyledText(p, label.withColor(QColor::fromRgba(0xCC000000)), base + QPointF(0, 1), text);
    drawStyledText(p, label, base, text);
}

void LiquidSphere::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    if (m_layersFor != size() || m_body.isNull()) rebuildStaticLayers();
    QPainter p(this);
    // Source mode replaces the pixels already there instead of blending with them. A snapshot
    // taken for another area is skipped, both here and for the part drawn over the sphere at the
    // end.
    if (m_surroundings.held() && m_surroundings.area() == rect()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_surroundings.beneath());
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.drawPixmap(0, 0, m_body);
    const double d = std::min(width(), height());
    const QRectF innerRect = QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d).adjusted(kBorder, kBorder, -kBorder, -kBorder);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(innerRect);
    p.setClipPath(clip);
    // The clip was set in widget coordinates, so it has to come before this move to the liquid's
    // own origin.
    p.translate(innerRect.topLeft());
    currentPainter().paint(p, innerRect.size());
    p.restore();
    p.drawPixmap(0, 0, m_overlay);
    if (m_surroundings.held() && m_surroundings.area() == rect()) p.drawImage(0, 0, m_surroundings.over());
}

void LiquidSphere::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The snapshot was taken for the old area and no longer fits.
    m_surroundings.invalidate();
}

void LiquidSphere::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A theme or scale change repaints what lies around the sphere too.
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) m_surroundings.invalidate();
}

void LiquidSphere::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_surroundings.invalidate();
    // A sphere out of sight (the panels kept aside while the tab loads or is locked) holds no
    // pictures; the first paint after it is shown draws them again.
    m_body = QPixmap();
    m_overlay = QPixmap();
}
