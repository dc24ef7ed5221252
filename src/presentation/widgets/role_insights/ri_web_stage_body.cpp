/*
 * Positions a web square, a legend and a side column from four design-pixel lengths, and defines
 * the pixel and height helpers that the stage uses too. Changing a length or a child only marks
 * the layout as needed and posts a request. The geometry is applied when that request arrives, on
 * a resize, or at once through layoutIfNeeded(). The size queries compute from the same lengths
 * without moving a child.
 */
#include "presentation/widgets/role_insights/ri_web_stage_body.h"

#include "ui/theme/ui_scale.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
double orZero(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

// Clamping before rounding keeps the result within int: 3e9 becomes 10000000, while NaN and
// infinities become 0.
int riPx(double v) { return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e7, 1e7))) : 0; }

double riUnitOf(const QWidget* w) {
    const double u = UiMetrics::of(w).px(1.0);
    // Callers divide by the unit, so a zero, negative or non-finite one is replaced by 1.
    return u > 0.0 && std::isfinite(u) ? u : 1.0;
}

int riMeasuredHeight(const QWidget* w, int width) {
    if (!w) return 0;
    int h = w->hasHeightForWidth() ? w->heightForWidth(std::max(0, width)) : w->sizeHint().height();
    // An explicit minimum height outranks a smaller wish, and a negative answer, Qt's way of
    // saying "no preference", counts as 0.
    return std::max({h, w->minimumHeight(), 0});
}

RiWebStageBody::RiWebStageBody(RiWebStageBodyValues values, QWidget* web, QWidget* legend, QWidget* side, QWidget* parent)
    : QWidget(parent), m_values(values) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setChildren(web, legend, side);
}

void RiWebStageBody::setValue(double RiWebStageBodyValues::*field, double v) {
    // NaN != NaN: a NaN on either side asks for a layout.
    if (!(m_values.*field == v)) {
        m_values.*field = v;
        markNeedsLayout();
    }
}

void RiWebStageBody::setLeading(double v) { setValue(&RiWebStageBodyValues::leading, v); }
void RiWebStageBody::setWeb(double v) { setValue(&RiWebStageBodyValues::web, v); }
void RiWebStageBody::setGap(double v) { setValue(&RiWebStageBodyValues::gap, v); }
void RiWebStageBody::setSide(double v) { setValue(&RiWebStageBodyValues::side, v); }

// Goes through the setters so that equal values cost nothing; several changes together still share
// one posted request.
void RiWebStageBody::updateValues(const RiWebStageBodyValues& values) {
    setLeading(values.leading);
    setWeb(values.web);
    setGap(values.gap);
    setSide(values.side);
}

// Replaced children are neither hidden nor deleted here; that stays with the caller.
void RiWebStageBody::setChildren(QWidget* web, QWidget* legend, QWidget* side) {
    const bool changed = web != m_web || legend != m_legend || side != m_side;
    m_web = web;
    m_legend = legend;
    m_side = side;
    // Later siblings stack above earlier ones: web, then legend, then side on top.
    for (QWidget* child : {web, legend, side}) {
        if (!child) continue;
        if (child->parentWidget() != this) child->setParent(this);
        child->raise();
        child->show();
    }
    if (changed) markNeedsLayout();
}

double RiWebStageBody::unit() const {
    const double u = UiMetrics::of(this).px(1.0);
    return u > 0.0 && std::isfinite(u) ? u : 1.0;
}

QSizeF RiWebStageBody::legendSize() const {
    if (!m_legend) return {};
    const double u = unit();
    const double web = std::max(0.0, orZero(m_values.web));
    // The legend never gets wider than the web above it; its height is then measured at that
    // limited width.
    const double width = std::clamp(m_legend->sizeHint().width() / u, 0.0, web);
    return QSizeF(width, riMeasuredHeight(m_legend, riPx(width * u)) / u);
}

double RiWebStageBody::sideHeight() const {
    if (!m_side) return 0.0;
    const double u = unit();
    return riMeasuredHeight(m_side, riPx(std::max(0.0, orZero(m_values.side)) * u)) / u;
}

double RiWebStageBody::ownHeight(double web, double legendHeight, double sideHeight) {
    // Web, gap and legend form one column and the side box stands beside it, so the taller of the
    // two sets the height.
    return std::max(orZero(sideHeight), orZero(web) + legendGap + orZero(legendHeight));
}

QSizeF RiWebStageBody::dryLayout(std::optional<double> maxWidth) const {
    // Without a finite width the four lengths are added up: 20 + 400 + 30 + 340 gives 790.
    const double width = maxWidth && std::isfinite(*maxWidth)
                             ? *maxWidth
                             : orZero(m_values.leading) + orZero(m_values.web) + orZero(m_values.gap) + orZero(m_values.side);
    return QSizeF(width, ownHeight(m_values.web, legendSize().height(), sideHeight()));
}

QSize RiWebStageBody::sizeHint() const {
    const QSizeF s = dryLayout(std::nullopt) * unit();
    return QSize(riPx(s.width()), riPx(s.height()));
}

QSize RiWebStageBody::minimumSizeHint() const { return QSize(0, 0); }

int RiWebStageBody::heightForWidth(int width) const {
    const double u = unit();
    // The width does not influence this height, which follows from the stored lengths and the
    // children alone.
    return riPx(dryLayout(width / u).height() * u);
}

void RiWebStageBody::markNeedsLayout() {
    m_needsLayout = true;
    updateGeometry();
    // One request is enough for any number of changes before it arrives; the event queue takes
    // ownership of the event.
    if (!m_requestPosted) {
        m_requestPosted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

void RiWebStageBody::layoutIfNeeded() {
    if (m_needsLayout) performLayout();
}

bool RiWebStageBody::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) {
        // Cleared before the layout runs, so a change made during it can post a new request. If
        // the stage has already forced the layout, layoutIfNeeded() does nothing.
        m_requestPosted = false;
        layoutIfNeeded();
    }
    return QWidget::event(e);
}

void RiWebStageBody::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    performLayout();
}

void RiWebStageBody::performLayout() {
    // Reset first, so that a change arriving during the pass stays pending instead of being wiped
    // at the end.
    m_needsLayout = false;
    ++m_layoutPasses;
    const double u = unit();
    const double leading = orZero(m_values.leading);
    const double web = std::max(0.0, orZero(m_values.web));
    const double gap = orZero(m_values.gap);
    const double side = std::max(0.0, orZero(m_values.side));
    const QSizeF legend = legendSize();
    const double h = height() / u;

    if (m_web) {
        // Centres the web in the room above the legend: height 600, legend 40, web 400 and, say, a
        // gap of 10 leave 75 on top. In a body that is too short the web stays at the top edge.
        const double top = std::max(0.0, (h - legend.height() - legendGap - web) / 2.0);
        m_web->setGeometry(riPx(leading * u), riPx(top * u), riPx(web * u), riPx(web * u));
    }
    if (m_legend) {
        const int lh = riPx(legend.height() * u);
        // Pinned to the bottom edge in window pixels, so rounding leaves no gap there, and centred
        // under the web: leading 20, web 400 and legend 300 give x = 70.
        m_legend->setGeometry(riPx((leading + (web - legend.width()) / 2.0) * u), height() - lh, riPx(legend.width() * u), lh);
    }
    if (m_side) {
        // The side box takes its own measured height from the top, not the body's height.
        m_side->setGeometry(riPx((leading + web + gap) * u), 0, riPx(side * u), riPx(sideHeight() * u));
    }
}
