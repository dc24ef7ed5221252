/*
 * Shows either the role panel or the unavailable notice for a profile, never both: setInputs()
 * deletes one before it builds the other. place() then gives the child its geometry, and
 * updateGeometry() tells the page that the height may have changed. The same placing runs on a
 * resize and when the child asks for a new layout, so content that grows moves the page too. Panel
 * widths are held unscaled and multiplied by the UI unit only when turned into pixels.
 */
#include "presentation/widgets/role_insights/role_insights_section.h"

#include "presentation/widgets/role_insights/ri_chrome.h"
#include "presentation/widgets/role_insights/role_insights_panel.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

RoleInsightsSection::RoleInsightsSection(std::shared_ptr<const RoleInsightsData> data, std::optional<MiniGoalsDocument> miniGoals,
                                         bool miniGoalsFailed, QWidget* parent, RiBenchmarkOpener* opener)
    : QWidget(parent), m_opener(opener) {
    setObjectName(QStringLiteral("role-insights-section"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setInputs(std::move(data), std::move(miniGoals), miniGoalsFailed);
}

// An offer of 700 gives 900, an offer of 1400 stays 1400.
double RoleInsightsSection::panelWidthFor(double offered) { return std::max(offered, kMinPanelWidth); }

void RoleInsightsSection::setInputs(std::shared_ptr<const RoleInsightsData> data, std::optional<MiniGoalsDocument> miniGoals, bool miniGoalsFailed) {
    m_data = std::move(data);
    m_miniGoals = std::move(miniGoals);
    m_failed = miniGoalsFailed;
    const double u = UiMetrics::of(this).px(1.0);
    if (!m_data) {
        delete m_panel;
        m_panel = nullptr;
        if (!m_notice) {
            m_notice = new RoleInsightsUnavailable(this);
            m_notice->show();
        }
    } else {
        delete m_notice;
        m_notice = nullptr;
        RoleInsightsPanelInputs in{m_data, m_miniGoals, m_failed, panelWidthFor(width() / u)};
        if (!m_panel) {
            m_panel = new RoleInsightsPanel(std::move(in), this, m_opener);
            // A child added to a parent that is already on screen stays hidden until it is shown.
            m_panel->show();
        } else {
            m_panel->setInputs(std::move(in));
        }
    }
    place();
    updateGeometry();
}

void RoleInsightsSection::place() {
    if (m_notice) m_notice->setGeometry(0, 0, width(), m_notice->heightForWidth(width()) > 0 ? m_notice->heightForWidth(width()) : m_notice->sizeHint().height());
    if (m_panel) {
        const double u = UiMetrics::of(this).px(1.0);
        m_panel->setPanelWidth(panelWidthFor(width() / u));
        const int w = int(std::lround(u * m_panel->panelWidth()));
        // A panel wider than the section gets a negative x and is cut equally on both sides: at
        // scale 1 and 700 px, the 900 px panel starts at -100.
        m_panel->setGeometry((width() - w) / 2, 0, w, m_panel->heightForWidth(w));
    }
}

QSize RoleInsightsSection::sizeHint() const {
    // The fixed height a layout gives the section is its hint's: measured at the width it has, so
    // a narrower page, where the coaching notes wrap to more lines, gets the taller section.
    const int w = width() > 0 ? width() : 1200;
    return QSize(w, heightForWidth(w));
}

int RoleInsightsSection::heightForWidth(int w) const {
    if (m_notice) {
        const int h = m_notice->heightForWidth(w);
        return h > 0 ? h : m_notice->sizeHint().height();
    }
    if (!m_panel) return 0;
    const double u = UiMetrics::of(this).px(1.0);
    // Width and rounding must match those in place(), or the height is measured for other line
    // breaks than the panel gets.
    const int pw = int(std::lround(u * panelWidthFor(w / u)));
    return m_panel->heightForWidth(pw);
}

void RoleInsightsSection::resizeEvent(QResizeEvent*) { place(); }

bool RoleInsightsSection::event(QEvent* e) {
    // The panel's height follows its content: place it again and tell the page.
    if (e->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
    }
    return QWidget::event(e);
}
