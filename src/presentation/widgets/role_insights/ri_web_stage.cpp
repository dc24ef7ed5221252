/*
 * Works out a layout from the width and height at hand, has the configured builders make the web,
 * side view and overlay for it, and passes them to a body widget that positions them. A resize
 * rebuilds only when the layout differs from the last one, while a new configuration always does.
 * The constructor builds nothing; the first resize, setConfig() or ensureBuilt() does.
 * heightForWidth() repeats the sizing without building, so a parent can ask about a width in
 * advance. Layout lengths are design pixels and widget geometry is window pixels, with unit()
 * converting between them.
 */
#include "presentation/widgets/role_insights/ri_web_stage.h"

#include "presentation/widgets/role_insights/ri_brackets.h"
#include "presentation/widgets/role_insights/ri_perf_groups.h"
#include "presentation/widgets/role_insights/ri_scroll_extent.h"
#include "presentation/widgets/role_insights/ri_web_legend.h"
#include "presentation/widgets/role_insights/ri_web_stage_body.h"
#include "ui/theme/ui_scale.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {
}  // namespace

// RiWebStageSide

RiWebStageSide::RiWebStageSide(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("web-stage-side"));
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Either widget may be null. The loop raises the overlay last, which puts it above the side view,
// and show() is needed because setParent() hides a widget. Earlier content is not removed here;
// the stage retires it first.
void RiWebStageSide::setContent(QWidget* sideView, QWidget* overlay) {
    m_view = sideView;
    m_overlay = overlay;
    for (QWidget* child : {sideView, overlay}) {
        if (!child) continue;
        if (child->parentWidget() != this) child->setParent(this);
        child->raise();
        child->show();
    }
    place();
    updateGeometry();
}

void RiWebStageSide::setSizing(std::optional<double> minimumHeight, double webSize) {
    m_minimum = minimumHeight;
    m_web = webSize;
    updateGeometry();
}

double RiWebStageSide::heightFor(double width, double webSize) const {
    const double u = riUnitOf(this);
    // With a minimum of 300 and a web of 420 the floor is 420, and taller content still wins.
    // Without a minimum the content alone decides.
    const double floor = m_minimum ? std::max(*m_minimum, webSize) : 0.0;
    const double content = m_view ? riMeasuredHeight(m_view, riPx(width * u)) / u : 0.0;
    return std::max(floor, content);
}

QSize RiWebStageSide::sizeHint() const {
    const double u = riUnitOf(this);
    const int w = m_view ? m_view->sizeHint().width() : 0;
    return QSize(w, riPx(heightFor(w / u, m_web) * u));
}

int RiWebStageSide::heightForWidth(int width) const {
    const double u = riUnitOf(this);
    return riPx(heightFor(width / u, m_web) * u);
}

void RiWebStageSide::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void RiWebStageSide::place() {
    // The side view fills the box; the overlay hangs from the top edge across the full width, as
    // high as it wants for that width (the box clips what reaches past its bottom).
    if (m_view) m_view->setGeometry(0, 0, width(), std::max(height(), riMeasuredHeight(m_view, width())));
    if (m_overlay) m_overlay->setGeometry(0, 0, width(), riMeasuredHeight(m_overlay, width()));
}

// RiWebStage

RiWebStage::RiWebStage(RiWebStageConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Created without a parent: the body's constructor adopts the legend and the side box through
    // setChildren().
    m_legend = new RiWebLegend;
    m_legend->setGlossary(m_config.legendStats);
    m_side = new RiWebStageSide;
    m_body = new RiWebStageBody({}, nullptr, m_legend, m_side, this);
    m_brackets = new RiWebBrackets(RiWebStageMetrics::bracketInset, this);
    m_brackets->raise();
}

RiWebStage::~RiWebStage() = default;

double RiWebStage::unit() const { return riUnitOf(this); }

double RiWebStage::resolvedAvailableHeight() const {
    // The rule works in design pixels: the viewport's and the window's heights are window pixels.
    const double u = unit();
    std::optional<double> viewport = scrollViewportExtent(this);
    if (viewport) *viewport /= u;
    const QWidget* win = window();
    return riAvailableWebHeight(m_config.availableHeight, viewport, win ? win->height() / u : 0.0);
}

RiWebStageLayout RiWebStage::layoutFor(double maxWidth) const {
    const double u = unit();
    // The legend's height depends on how it wraps, so the layout rule gets a function to ask at a
    // width of its choice. The width is scaled up to window pixels and the answer back down.
    return riWebStageLayout(maxWidth, resolvedAvailableHeight(), m_config.sideWidth,
                            [this, u](double width) { return RiWebLegend::heightFor(this, width * u, m_legend->glossary()) / u; });
}

void RiWebStage::setConfig(RiWebStageConfig config) {
    m_config = std::move(config);
    // Must come before layoutFor(), which measures the legend with the glossary it currently
    // holds.
    m_legend->setGlossary(m_config.legendStats);
    // Builds even if the layout is equal, since the builders themselves may be new.
    build(layoutFor(width() / unit()));
    place();
    updateGeometry();
}

void RiWebStage::ensureBuilt() {
    const RiWebStageLayout layout = layoutFor(width() / unit());
    if (!m_layout || *m_layout != layout) {
        build(layout);
        place();
    }
}

// Checks all three new widgets, because a builder may return one that filled another role before.
// Deletion waits for the event loop, so the widget is hidden at once.
void RiWebStage::retire(QWidget* old, QWidget* keepA, QWidget* keepB, QWidget* keepC) {
    if (!old || old == keepA || old == keepB || old == keepC) return;
    old->hide();
    old->deleteLater();
}

// Creates and hands over the children but does not position the body; each caller follows with
// place().
void RiWebStage::build(const RiWebStageLayout& layout) {
    m_layout = layout;
    ++m_builds;
    QWidget* web = m_config.webBuilder ? m_config.webBuilder(layout) : nullptr;
    QWidget* sideView = m_config.sideBuilder ? m_config.sideBuilder(layout) : nullptr;
    QWidget* overlay = m_config.overlayBuilder ? m_config.overlayBuilder(layout) : nullptr;
    // Runs after the builders, since only then is it known which old widgets were handed back and
    // must survive.
    retire(m_webView, web, sideView, overlay);
    retire(m_sideView, web, sideView, overlay);
    retire(m_overlay, web, sideView, overlay);
    m_webView = web;
    m_sideView = sideView;
    m_overlay = overlay;
    m_side->setSizing(m_config.minimumSideHeight, layout.webSize);
    m_side->setContent(sideView, overlay);
    m_body->setChildren(web, m_legend, m_side);
    m_body->updateValues({layout.leftOffset, layout.webSize, layout.gap, layout.sideWidth});
    m_brackets->raise();
}

void RiWebStage::place() {
    const double u = unit();
    using namespace RiWebStageMetrics;
    const int left = riPx(padLeft * u);
    const int top = riPx(padTop * u);
    const int inner = std::max(0, width() - left - riPx(padRight * u));
    const int h = std::max(0, height() - top - riPx(padBottom * u));
    m_body->setGeometry(left, top, inner, h);
    // A body whose size did not change gets no resize event, so new values or children are laid
    // out here.
    m_body->layoutIfNeeded();
    m_brackets->setGeometry(rect());
}

void RiWebStage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const RiWebStageLayout layout = layoutFor(width() / unit());
    if (!m_layout || *m_layout != layout) build(layout);
    // Needed without a rebuild too, as the body and brackets follow the stage's size.
    place();
}

int RiWebStage::heightForWidth(int width) const {
    using namespace RiWebStageMetrics;
    const double u = unit();
    const RiWebStageLayout layout = layoutFor(width / u);
    // Mirrors RiWebStageBody::legendSize() and must stay in step with it, or the promised height
    // would not fit the placed legend. A hint of 500 over a web of 420 is measured at 420, where
    // the legend may wrap and grow.
    const double legendWidth = std::clamp(m_legend->sizeHint().width() / u, 0.0, layout.webSize);
    const double legendHeight = riMeasuredHeight(m_legend, riPx(legendWidth * u)) / u;
    const double sideHeight = m_side->heightFor(layout.sideWidth, layout.webSize);
    const double body = RiWebStageBody::ownHeight(layout.webSize, legendHeight, sideHeight);
    return riPx((padTop + body + padBottom) * u);
}

QSize RiWebStage::sizeHint() const {
    // Before the stage has a width, the hint assumes 1200 design pixels.
    const int w = width() > 0 ? width() : riPx(1200 * unit());
    return QSize(w, heightForWidth(w));
}

QSize RiWebStage::minimumSizeHint() const { return QSize(0, 0); }
