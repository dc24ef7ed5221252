/*
 * Draws a rounded border whose two-colour gradient turns around a child widget. A looping 0..1
 * animation stores its value in m_progress and asks for a repaint; paintEvent() hands that
 * progress and the scaled sizes to the painter, which turns it into a gradient line. The UI scale
 * callback fixes the widget's size, and resizeEvent() then fits the child inside the border.
 */
#include "presentation/widgets/motion/animated_border.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/ui_scale.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

// The two ends sit opposite each other on a circle around the centre, with half the longer side as
// radius, so they can lie outside the box. For 200 by 100 at t = 0.25 the radius is 100, giving
// (100, 150) and (100, -50).
std::pair<QPointF, QPointF> AnimatedBorderPainter::gradientLine(QSizeF box, double t) {
    const double theta = t * 2.0 * M_PI;
    const double d = std::max(box.width(), box.height()) / 2.0;
    const double hw = box.width() / 2.0, hh = box.height() / 2.0;
    // An empty box would divide by zero below; both ends collapse to the origin instead.
    if (hw <= 0 || hh <= 0) return {QPointF(), QPointF()};
    // Alignment (ax, ay) of the box: ax half-widths right of and ay half-heights below the centre.
    const double ax = std::cos(theta) * d / hw;
    const double ay = std::sin(theta) * d / hh;
    const QPointF centre(hw, hh);
    return {centre + QPointF(ax * hw, ay * hh), centre - QPointF(ax * hw, ay * hh)};
}

void AnimatedBorderPainter::paint(QPainter& p, QSizeF size) const {
    // The box inset by half the stroke, so the stroke falls inside the border's margin.
    const QRectF box = QRectF(QPointF(), size).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    const auto [a, b] = gradientLine(box.size(), progress);
    QLinearGradient g(box.topLeft() + a, box.topLeft() + b);
    g.setColorAt(0.0, QColor::fromRgba(0xFF315996));
    g.setColorAt(1.0, QColor::fromRgba(0xFF96B5FA));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QBrush(g), strokeWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
    p.restore();
}

AnimatedBorder::AnimatedBorder(QWidget* child, SizeFn size, double borderWidth, double radius, int periodMs, QWidget* parent)
    : QWidget(parent), m_child(child), m_size(std::move(size)), m_borderWidth(borderWidth), m_radius(radius) {
    setObjectName(QStringLiteral("animated-border"));
    if (child) child->setParent(this);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(periodMs);
    // Progress 1.0 is the same angle as 0.0, so the endless loop restarts without a jump.
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        if (t != m_progress) {
            m_progress = t;
            update();
        }
    });
    m_gate = ForegroundAnimationGate::forLoop(&m_anim, this);
    watchUiScale(this, [this](const UiMetrics& m) {
        const QSizeF s = m_size(m);
        setFixedSize(int(std::lround(s.width())), int(std::lround(s.height())));
    });
}

AnimatedBorder::~AnimatedBorder() { m_anim.stop(); }

QSize AnimatedBorder::sizeHint() const {
    const QSizeF s = m_size(UiMetrics::of(this));
    return QSize(int(std::lround(s.width())), int(std::lround(s.height())));
}

void AnimatedBorder::resizeEvent(QResizeEvent*) {
    // Rounded to whole pixels for the child, while the painter keeps the fraction: 2.5 insets by 3
    // around a 2.5 stroke.
    const int inset = int(std::lround(UiMetrics::of(this).logical(m_borderWidth)));
    if (m_child) m_child->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void AnimatedBorder::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    AnimatedBorderPainter{m_progress, m.logical(m_borderWidth), m.logical(m_radius)}.paint(p, size());
}
