/*
 * Paints two fixed-size widgets, the score change tag and the square hero portrait, and supplies
 * the large display text styles. The tag measures itself in sizeHint and paints the same run of
 * pieces in paintEvent, so the two must change together. The portrait holds two pictures, the real
 * one and a placeholder. Its ask() requests both at the current box size, and painting takes the
 * first that can be drawn, falling back to a flat tile with the person icon. Constructor, setter,
 * resize and paint all go through ask(), so the request follows the size the widget has.
 */
#include "presentation/widgets/custom/score_delta_tag.h"

#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;
// Both sizeHint and paintEvent take the figure's style from here, so the measured and the drawn
// width agree. Tabular digits (tnum) share one advance width, so swapping one digit for another
// does not change the tag's width.
TextStyle figureStyle(bool up, double z) {
    TextStyle s = AppTheme::caption11Fixed().scaled(z).withColor(ScoreDeltaTag::toneFor(up));
    s.weight = 600;
    s.features << QStringLiteral("tnum");
    return s;
}
TextStyle withStyle(double z) { return AppTheme::caption11Fixed().scaled(z); }
constexpr double kWordmarkAspect = 6.4;  // the word mark's width over its height
}  // namespace

ScoreDeltaTag::ScoreDeltaTag(QString text, bool isUp, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_up(isUp) {
    setObjectName(QStringLiteral("score-delta-tag"));
    // The arrow, the figure, "with" and the word mark, as one line.
    kit_a11y::setPaintedText(this, (m_up ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + m_text + QStringLiteral(" with Vexarin"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScoreDeltaTag::setFitScale(double f) {
    // The lower bound keeps the scale above zero, so the text styles and the pen still get a
    // positive size; a request of 0 gives 0.05 and one of 3 gives 1.
    f = std::clamp(f, 0.05, 1.0);
    if (f == m_fit) return;
    m_fit = f;
    // The hint depends on the scale, so the layout has to ask for it again; the repaint alone
    // would keep the old box.
    updateGeometry();
    update();
}

QColor ScoreDeltaTag::fillFor(bool isUp) { return toneOverCard(toneFor(isUp)); }

QColor ScoreDeltaTag::toneOverCard(const QColor& tone) {
    // Each channel is nine parts surface and one part tone. For the rising tone, red is 10 * 0.9 +
    // 68 * 0.1 = 15.8 and green 17 * 0.9 + 211 * 0.1 = 36.4 of 255. The result is opaque, so what
    // lies behind the tag does not show through.
    const QColor t = tone, s = c(0xFF0A111B);
    return QColor::fromRgbF(s.redF() * 0.9 + t.redF() * 0.1, s.greenF() * 0.9 + t.greenF() * 0.1, s.blueF() * 0.9 + t.blueF() * 0.1, 1.0);
}

QSize ScoreDeltaTag::sizeHint() const {
    const double z = UiMetrics::of(this).zoom * m_fit;
    // The terms follow paintEvent from left to right: padding, arrow, gap, the gaps after the
    // figure and after "with", mark, gap, word mark, padding. A gap changed there must change here
    // too.
    const double w = 8 + 12 + 4 + 6 + 4 + VexarinMark::boxFor(12).width() + 4 + 10 * kWordmarkAspect + 8;
    const double text = kitTextWidth(m_text, figureStyle(m_up, z)) + kitTextWidth(QStringLiteral("with"), withStyle(z));
    // The fixed parts are in design pixels and still need z, while the text widths were measured
    // with styles already scaled by it. Rounding up keeps a fraction of a pixel from being cut.
    return QSize(int(std::ceil(w * z + text)), int(std::ceil(withStyle(z).lineHeightPx() + 8 * z)));
}

void ScoreDeltaTag::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom * m_fit;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tone = toneFor(m_up);
    p.setPen(QPen(tone, z));
    p.setBrush(fillFor(m_up));
    // The stroke is centred on its path, so the outline is drawn half a pen width inside the
    // widget to keep its outer half visible.
    p.drawRoundedRect(QRectF(rect()).adjusted(z / 2, z / 2, -z / 2, -z / 2), 2 * z, 2 * z);
    const double cy = height() / 2.0;
    double x = 8 * z;
    // The arrow, turned half a turn when the score fell.
    p.save();
    // The origin moves to the arrow's centre, 14 design pixels from the left edge, so the half
    // turn pivots the icon in place.
    p.translate(x + 6 * z, cy);
    if (!m_up) p.rotate(180);
    IconCache::instance().paint(p, QStringLiteral(":/icons/arrow-up.svg"), QRectF(-6 * z, -6 * z, 12 * z, 12 * z), tone);
    p.restore();
    x += 16 * z;
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    const TextStyle fig = figureStyle(m_up, z);
    const double tw = kitTextWidth(m_text, fig);
    // One pixel of slack allows for rounding in the measured width; x then advances by the
    // measured width, so the slack does not push the following pieces along.
    drawKitText(p, QRectF(x, 0, tw + 1, height()), m_text, fig, o);
    x += tw + 6 * z;
    const double ww = kitTextWidth(QStringLiteral("with"), withStyle(z));
    drawKitText(p, QRectF(x, 0, ww + 1, height()), QStringLiteral("with"), withStyle(z), o);
    x += ww + 4 * z;
    const QSizeF mark = VexarinMark::boxFor(12) * z;
    IconCache::instance().paint(p, QStringLiteral(":/icons/vexarin_appbar_logo.svg"), QRectF(QPointF(x, cy - mark.height() / 2), mark), c(0xFFC5DCFF));
    x += mark.width() + 4 * z;
    IconCache::instance().paint(p, QStringLiteral(":/icons/vexarin_name_logo.svg"), QRectF(x, cy - 5 * z, 10 * kWordmarkAspect * z, 10 * z), c(0xFFC5DCFF));
}

HeroPortrait::HeroPortrait(QString image, double size, std::optional<double> placeholderIconSize, QPointF alignment, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_size(size), m_iconSize(placeholderIconSize), m_alignment(alignment) {
    setObjectName(QStringLiteral("hero-portrait"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty address shows the placeholder without asking for anything.
    ask();
}

void HeroPortrait::setPlaceholderImage(const QString& asset) {
    m_placeholderImage = asset;
    ask();
    update();
}

void HeroPortrait::setCornerRadius(double radius) {
    // A negative radius counts as 0, which paintEvent takes as square corners and leaves
    // unclipped.
    m_radius = std::max(0.0, radius);
    update();
}

void HeroPortrait::ask() {
    // Before layout the portrait asks at its own size; a resize asks again at the size it got.
    const QSizeF box = testAttribute(Qt::WA_Resized) && !size().isEmpty() ? QSizeF(size()) : QSizeF(sizeHint());
    // The alignment applies to the real picture; the placeholder is asked for without one.
    m_picture.show(this, m_image, box, m_alignment);
    m_placeholder.show(this, m_placeholderImage, box);
}

QSize HeroPortrait::sizeHint() const {
    const int s = qRound(m_size * UiMetrics::of(this).zoom);
    return QSize(s, s);
}

void HeroPortrait::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ask();
}

void HeroPortrait::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(r, m_radius * z, m_radius * z);
        p.setClipPath(clip);
    }
    // A move to a screen of another pixel ratio asks again at that ratio; otherwise nothing new.
    ask();
    // The second paint is tried when the first reports that it drew nothing; if both do, the flat
    // tile and icon below are drawn.
    if (m_picture.paint(p, r) || m_placeholder.paint(p, r)) return;
    p.fillRect(r, c(0xFF1E293B));
    // Without an explicit icon size the icon is half the portrait, so a portrait of 62 gets an
    // icon of 31 design pixels, centred.
    const double is = iconSizeFor(m_size, m_iconSize) * z;
    IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(r.center() - QPointF(is / 2, is / 2), QSizeF(is, is)), c(0xFF94A3B8));
}

TextStyle DisplayStyles::rajdhani58Bold(double s) {
    TextStyle t = AppTheme::displayStyle(700, s, 29, 35, c(0xFFF1F5F9));
    t.letterSpacing = 0.2;
    return t;
}
TextStyle DisplayStyles::rajdhani38Bold(double s) { return AppTheme::displayStyle(700, s, 19, 19, c(0xFFF1F5F9)); }
TextStyle DisplayStyles::rajdhani34Regular(double s) { return AppTheme::displayStyle(400, s, 17, 25.5, c(0xFFF1F5F9)); }
// The scale is pinned to 1.0 here, where the three styles above take it from the caller.
TextStyle DisplayStyles::displayHeadline70TextStyle() { return AppTheme::displayStyle(700, 1.0, 70, 72, c(0xFFF1F5F9)); }
