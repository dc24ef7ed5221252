#pragma once
// The header at the top of the role-insights panel: the section heading, the player line and one
// tab per role.
#include "data/models/role_insights/role_insights_models.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class KitText;
class RiSectionHeading;
class RoleTab;
class SweepRelay;

class RiPanelHeader : public QWidget {
    Q_OBJECT
public:
    RiPanelHeader(std::shared_ptr<const RoleInsightsData> data, RiRole role, std::function<void(RiRole)> onRole, QWidget* parent = nullptr);
    ~RiPanelHeader() override;
    // A rebuild with the panel's present data and role.
    void setInputs(std::shared_ptr<const RoleInsightsData> data, RiRole role);

    static QString eyebrowText(qint64 window);
    // Player name, " · ", rank name, upper-cased as a whole.
    static QString playerLineText(const RoleInsightsData& data);
    // The role's label and its role-distribution count: "Carry · 12".
    static QString tabLabel(const RoleInsightsData& data, RiRole role);

    SweepRelay* relay() const { return m_relay; }
    RiSectionHeading* heading() const { return m_heading; }
    KitText* playerLine() const { return m_player; }
    const QList<RoleTab*>& tabs() const { return m_tabs; }
    RiRole role() const { return m_role; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool apply) const;
    std::shared_ptr<const RoleInsightsData> m_data;
    RiRole m_role;
    std::function<void(RiRole)> m_onRole;
    SweepRelay* m_relay;
    RiSectionHeading* m_heading = nullptr;
    KitText* m_player = nullptr;
    QList<RoleTab*> m_tabs;
};
