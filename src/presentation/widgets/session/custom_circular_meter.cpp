/*
 * Draws a score gauge and animates it. The painter turns a canvas size and a value into geometry
 * and draws from that alone, while the widget owns the animation, the logo and the text. Every
 * change of value goes through startFrom(), which runs a 0 to 1 animation; onFrame() maps its
 * progress to a figure between the starting value and the target, and hands it to the painter. The
 * painter and the printed score therefore show the same number in each frame.
 */
#include "presentation/widgets/session/custom_circular_meter.h"

#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

CircularMeterGeometry CircularMeterPainter::geometry(QSizeF canvas) const {
    CircularMeterGeometry g;
    const double w = canvas.width();
    g.centre = QPointF(w / 2.0, canvas.height() / 2.0);
    // All lengths follow the canvas width: at 160 px the radius is 67.2, the track 9.6 thick and
    // the value arc 12.8.
    g.radius = 0.42 * w;
    g.arcBox = QRectF(g.centre.x() - g.radius, g.centre.y() - g.radius, 2 * g.radius, 2 * g.radius);
    g.trackStroke = 0.06 * w;
    g.valueStroke = 0.08 * w;
    // NaN, zero and negative values leave the bare track, and a max of zero is kept out of the
    // division below.
    g.hasValue = !std::isnan(value) && value > 0 && max != 0;
    if (!g.hasValue) return g;
    // 7.5 of 10 sweeps 202.5 degrees, so the knob sits at 135 + 202.5 = 337.5 degrees: right of
    // the centre and, as y grows downwards, a little above it.
    g.sweepDeg = value / max * CircularMeterGeometry::kTrackSweepDeg;
    const double theta = qDegreesToRadians(CircularMeterGeometry::kStartDeg + g.sweepDeg);
    g.knob = g.centre + QPointF(g.radius * std::cos(theta), g.radius * std::sin(theta));
    g.knobRadius = knobSize * (tabletWidth ? 0.25 : 0.5);
    g.knobCentreRadius = (tabletWidth ? 0.028 : 0.04) * w;
    return g;
}

void CircularMeterPainter::paint(QPainter& p, QSizeF canvas) const {
    const CircularMeterGeometry g = geometry(canvas);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // Qt counts angles anticlockwise in sixteenths of a degree; ours run clockwise.
    auto arc = [&](double sweepDeg, double stroke, const QColor& c) {
        QPen pen(c, stroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(g.arcBox, qRound(-CircularMeterGeometry::kStartDeg * 16), qRound(-sweepDeg * 16));
    };
    arc(CircularMeterGeometry::kTrackSweepDeg, g.trackStroke, trackColor);
    if (g.hasValue) {
        arc(g.sweepDeg, g.valueStroke, color);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(g.knob, g.knobRadius, g.knobRadius);
        p.setBrush(Qt::white);
        p.drawEllipse(g.knob, g.knobCentreRadius, g.knobCentreRadius);
    }
    p.restore();
}

// max and trackColor are not compared, as the meter sets them only in its constructor.
bool CircularMeterPainter::shouldRepaint(const CircularMeterPainter& old) const {
    return value != old.value || color != old.color || knobSize != old.knobSize || tabletWidth != old.tabletWidth;
}

CustomCircularMeter::CustomCircularMeter(CircularMeterConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("circular-meter"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_painter.max = m_config.max;
    m_painter.color = m_config.color;
    m_painter.trackColor = m_config.trackColor;
    m_painter.knobSize = m_config.knobSize;
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(m_config.durationMs);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { onFrame(v.toDouble()); });
    startFrom(0.0);
}

void CustomCircularMeter::startFrom(double from) {
    // The count-up is read as the figure it ends on.
    kit_a11y::setPaintedText(this, QString::number(m_config.value, 'f', 2));
    // Set before the animation is touched, because onFrame() interpolates from it.
    m_from = from;
    m_anim.stop();
    if (!m_config.animate || m_config.durationMs <= 0) {
        // Without animation the last frame is applied at once, which lands exactly on the
        // configured value.
        onFrame(1.0);
        return;
    }
    m_shown = from;
    m_painter.value = from;
    m_anim.setCurrentTime(0);
    m_anim.start();
    syncTickers();
}

void CustomCircularMeter::onFrame(double t) {
    const double eased = MotionCurves::easeOutCubic.valueAt(std::clamp(t, 0.0, 1.0));
    const QString before = displayedText();
    m_shown = m_from + (m_config.value - m_from) * eased;
    CircularMeterPainter next = m_painter;
    next.value = m_shown;
    const bool changed = next.shouldRepaint(m_painter) || displayedText() != before;
    m_painter = next;
    if (changed) update();
}

void CustomCircularMeter::setValue(double value) {
    if (value == m_config.value) return;
    // The figure on display is the start, not the old target: a count to 8 that is interrupted at
    // 5.2 by a new value of 6 glides from 5.2 to 6.
    const double from = m_shown;
    // Stored before startFrom(), which reads it for the accessible text and as the target.
    m_config.value = value;
    startFrom(from);
}

void CustomCircularMeter::setSizes(double size, double knobSize) {
    if (size == m_config.size && knobSize == m_config.knobSize) return;
    m_config.size = size;
    m_config.knobSize = knobSize;
    m_painter.knobSize = knobSize;
    updateGeometry();
    update();
}

QString CustomCircularMeter::displayedText() const { return QString::number(m_shown, 'f', 2); }

QSize CustomCircularMeter::sizeHint() const {
    const int s = qRound(m_config.size);
    return QSize(s, s);
}

void CustomCircularMeter::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The constructor may run before the meter sits under a ticker mode, so the lookup is repeated
    // when it is shown.
    syncTickers();
}

void CustomCircularMeter::syncTickers() {
    // The count stands still wherever the screen's tickers are muted.
    LifecycleTickerMode* mode = LifecycleTickerMode::nearest(this);
    // The flag keeps later calls from connecting a second time.
    if (mode && !m_tickersHooked) {
        m_tickersHooked = true;
        connect(mode, &LifecycleTickerMode::tickersChanged, this, [this](bool) { syncTickers(); });
    }
    const bool enabled = LifecycleTickerMode::tickersEnabledFor(this);
    // Pausing keeps the progress, so the count goes on from the same figure when tickers return.
    if (!enabled && m_anim.state() == QAbstractAnimation::Running) m_anim.pause();
    else if (enabled && m_anim.state() == QAbstractAnimation::Paused) m_anim.resume();
}

void CustomCircularMeter::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // Read at each paint, so a resized window changes the knob without any notice to the meter.
    m_painter.tabletWidth = CircularMeterPainter::isTabletWidth(m.layoutSize.width());
    p.translate(square.topLeft());
    m_painter.paint(p, square.size());
    p.translate(-square.topLeft());
    // The logo is read at the size it is drawn (and again only when that changes).
    const double box = 0.35 * side;
    m_logo.show(this, kLogo, QSizeF(box, box));
    // Until the picture is there, the gauge and score are drawn without it.
    if (const QPixmap logo = m_logo.pixmap(); !logo.isNull()) {
        const QSizeF fit = QSizeF(logo.size()).scaled(QSizeF(box, box), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(square.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), logo, QRectF(logo.rect()));
    }
    const double fontSize = 0.22 * side;
    // Tabular figures keep all digits equally wide, so the number does not jitter while it counts.
    TextStyle style = AppTheme::displayStyle(700, 1.0, fontSize, fontSize, m_config.textColor, {QStringLiteral("tnum")});
    KitTextOptions o;
    o.alignment = Qt::AlignCenter;
    o.wrap = false;
    o.overflowVisible = true;
    drawKitText(p, square, displayedText(), style, o);
}
