/*
 * Measures, paints and animates the status chip, and draws its progress ring. New content passes
 * through setContent, which updates the tooltip, size, picture and spin in turn. The width
 * functions and paintEvent use the same paddings and label style, so a change to one needs the
 * same change in the other. Showing, hiding, new content and app lifecycle changes all lead to
 * syncSpin, which alone starts or stops the animation.
 */
#include "presentation/widgets/app_bar/app_bar_chip.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/icon_cache.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Unscaled sizes: both measuring and painting call scaled() with the zoom, so the measured text
// matches the drawn text.
TextStyle chipLabelStyle(const QColor& color) {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kBody);
    s.weight = 600;
    s.fontSize = 11;
    s.lineHeight = 1.0;
    s.letterSpacing = 0.1;
    s.color = color;
    return s;
}
}  // namespace

void paintProgressRing(QPainter& p, const QRectF& box, const ProgressRingLook& look, double spinTurns, double zoom) {
    const double stroke = 2.0 * zoom;
    // The pen straddles its path, so the circle is inset by half a stroke: at zoom 1 a 14 px box
    // gives a 12 px circle whose outer edge still fills the box.
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    if (look.track) {
        p.setPen(QPen(withAlpha(look.color, 0.2 * look.color.alphaF()), stroke));
        p.drawEllipse(r);
    }
    p.setPen(QPen(look.color, stroke, Qt::SolidLine, Qt::FlatCap));
    // Tests for the presence of a value, so a progress of 0.0 draws an empty arc instead of the
    // spinning one.
    if (look.progress) {
        // Qt arcs count sixteenths of a degree, counter-clockwise when positive: 0.25 becomes a
        // span of -1440, a quarter turn clockwise.
        const double v = std::clamp(*look.progress, 0.0, 1.0);
        // From twelve o'clock, clockwise.
        p.drawArc(r, 90 * 16, -int(std::lround(v * 360.0 * 16)));
    } else {
        // A quarter arc whose start moves clockwise: 0.25 turns gives 1440 - 1440 = 0, three
        // o'clock. Turn 1.0 looks the same as 0.0, so the loop has no jump.
        const int start = 90 * 16 - int(std::lround(spinTurns * 360.0 * 16));
        p.drawArc(r, start, -90 * 16);
    }
    p.restore();
}

AppBarChip::AppBarChip(AppBarChipContent content, QWidget* parent) : QWidget(parent), m_content(std::move(content)) {
    setObjectName(QStringLiteral("app-bar-chip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    syncTip();
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(1.0);
    m_spin.setDuration(1000);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // A looping ring stops outside the foreground and turns again on return.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this] { syncSpin(); });
}

// Equal content returns early, sparing a relayout. syncSpin must follow the assignment because it
// reads the new ring.
void AppBarChip::setContent(const AppBarChipContent& content) {
    if (content == m_content) return;
    m_content = content;
    syncTip();
    updateGeometry();
    update();
    syncSpin();
}

int AppBarChip::widthFor(const QString& label, double zoom) {
    const double text = styledTextWidth(chipLabelStyle(QColor()).scaled(zoom), label);
    // Padding, icon, gap and padding make 40: at zoom 1 a 50.2 px label gives 90.2, rounded up to
    // 91 so the text is not cut.
    return int(std::ceil((10 + 14 + 6 + 10) * zoom + text));
}

int AppBarChip::compactWidthFor(double zoom) { return int(std::ceil((10 + 14 + 10) * zoom)); }

void AppBarChip::setCompact(bool compact) {
    if (compact == m_compact) return;
    m_compact = compact;
    syncTip();
    updateGeometry();
    update();
}

void AppBarChip::setSteadyWidth(int width) {
    if (width == m_steadyWidth) return;
    m_steadyWidth = width;
    updateGeometry();
}

// A compact chip shows no words, so its tooltip leads with them.
void AppBarChip::syncTip() {
    if (!m_compact || m_content.label.isEmpty()) return setToolTip(m_content.tooltip);
    setToolTip(m_content.tooltip.isEmpty() ? m_content.label : m_content.label + QLatin1Char('\n') + m_content.tooltip);
}

QSize AppBarChip::sizeHint() const {
    const double z = UiMetrics::of(this).logical(1.0);
    const double h = (5 + 14 + 5) * z;
    // The steady width is a floor, not a cap: a longer label still widens the chip, and a compact
    // chip ignores it.
    return QSize(m_compact ? compactWidthFor(z) : std::max(m_steadyWidth, widthFor(m_content.label, z)), int(std::ceil(h)));
}

void AppBarChip::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).logical(1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(m_content.color, 0.7), 1.0));
    p.setBrush(withAlpha(m_content.color, 0.14));
    p.drawRoundedRect(box, 2 * z, 2 * z);
    const QRectF lead(10 * z, (height() - 14 * z) / 2.0, 14 * z, 14 * z);
    if (m_content.ring)
        paintProgressRing(p, lead, *m_content.ring, m_spin.currentValue().toDouble(), z);
    else if (!m_content.icon.isEmpty())
        IconCache::instance().paint(p, m_content.icon, lead, m_content.color);
    if (m_compact) return;
    const TextStyle style = chipLabelStyle(m_content.color).scaled(z);
    QFontMetricsF fm(style.font());
    const double baseline = (height() - fm.height()) / 2.0 + fm.ascent();
    drawStyledText(p, style, QPointF(lead.right() + 6 * z, baseline), m_content.label);
}

void AppBarChip::showEvent(QShowEvent*) { syncSpin(); }
void AppBarChip::hideEvent(QHideEvent*) { syncSpin(); }

void AppBarChip::syncSpin() {
    // isVisible() is also false when a parent is hidden.
    const bool spin = isVisible() && m_content.ring && !m_content.ring->progress && AppLifecycle::instance().isAppInForeground();
    if (spin && m_spin.state() != QAbstractAnimation::Running) m_spin.start();
    if (!spin) m_spin.stop();
}
