#pragma once
// The all-stats mode of the role-insights panel. Until its web is built, the mode shows this inert
// stand-in: it keeps what the panel hands it and draws an empty box of the web's height.
#include "data/models/role_insights/role_insights_models.h"

#include <QWidget>
#include <vector>

class InertRoleInsightsAllStatsPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit InertRoleInsightsAllStatsPlaceholder(std::vector<RiStat> stats, QWidget* parent = nullptr);
    const std::vector<RiStat>& stats() const { return m_stats; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<RiStat> m_stats;
};
