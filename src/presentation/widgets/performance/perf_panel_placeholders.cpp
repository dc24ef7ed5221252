/*
 * Draws empty, fixed-height panels that reserve the places of the trend chart and the hero table.
 * The base class does the sizing and painting, and the two subclasses supply a name, a design
 * height and the data they keep.
 */
#include "presentation/widgets/performance/perf_panel_placeholders.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>

using namespace PerfSkin;
using PerfColors::c;

InertPanelPlaceholder::InertPanelPlaceholder(const QString& name, double height, QWidget* parent) : QWidget(parent), m_height(height) {
    setObjectName(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height is pinned again on a scale change, because a fixed height does not follow sizeHint()
    // by itself: 300 at zoom 1.5 becomes 450.
    watchUiScale(this, [this](const UiMetrics&) { setFixedHeight(sizeHint().height()); });
}

QSize InertPanelPlaceholder::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    return QSize(qRound(200 * z), qRound(m_height * z));
}

void InertPanelPlaceholder::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c(PerfColors::hairline), 1));
    p.setBrush(c(PerfColors::panel));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}

InertTrendChartPanelPlaceholder::InertTrendChartPanelPlaceholder(QVariantList points, QWidget* parent)
    : InertPanelPlaceholder(QStringLiteral("inert-trend-chart"), 300, parent), m_points(std::move(points)) {}

InertMostPlayedHeroesPlaceholder::InertMostPlayedHeroesPlaceholder(QList<qint64> heroIds, QWidget* parent)
    : InertPanelPlaceholder(QStringLiteral("inert-most-played-heroes"), 360, parent), m_heroIds(std::move(heroIds)) {}
