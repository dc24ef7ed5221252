#include "presentation/widgets/role_insights/role_insights_all_stats_view.h"

#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <cmath>

InertRoleInsightsAllStatsPlaceholder::InertRoleInsightsAllStatsPlaceholder(std::vector<RiStat> stats, QWidget* parent)
    : QWidget(parent), m_stats(std::move(stats)) {
    setObjectName(QStringLiteral("inert-all-stats"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize InertRoleInsightsAllStatsPlaceholder::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    return QSize(int(std::lround(m.px(900))), int(std::lround(m.px(560))));
}

void InertRoleInsightsAllStatsPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QColor::fromRgba(0x14FFFFFFu));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
