#pragma once
// The role-insights section of the performance screen: the notice for a profile without role
// insights, or the panel at the page's width (never narrower than 900), so its edges are those of
// the panels above and below it at any window size.
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/role_insights/role_insights_models.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class RiBenchmarkOpener;
class RoleInsightsPanel;
class RoleInsightsUnavailable;

class RoleInsightsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinPanelWidth = 900.0;

    RoleInsightsSection(std::shared_ptr<const RoleInsightsData> data, std::optional<MiniGoalsDocument> miniGoals, bool miniGoalsFailed,
                        QWidget* parent = nullptr, RiBenchmarkOpener* opener = nullptr);
    // New inputs; the panel (and its selected role) stays while there is data.
    void setInputs(std::shared_ptr<const RoleInsightsData> data, std::optional<MiniGoalsDocument> miniGoals, bool miniGoalsFailed);

    static double panelWidthFor(double offered);
    RoleInsightsPanel* panel() const { return m_panel; }
    RoleInsightsUnavailable* notice() const { return m_notice; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void place();
    std::shared_ptr<const RoleInsightsData> m_data;
    std::optional<MiniGoalsDocument> m_miniGoals;
    bool m_failed = false;
    RiBenchmarkOpener* m_opener;
    RoleInsightsPanel* m_panel = nullptr;
    RoleInsightsUnavailable* m_notice = nullptr;
};
