/*
 * Chooses the phase view that suits the player's role and stacks it, optionally under a title and
 * subtitle. The constructor reads the role from the analysis, builds the matching view from the
 * same analysis, then lays everything out in one column. Carry is the fallback at each step, for
 * unreadable position text as well as in the role switches.
 */
#include "presentation/widgets/pga/phase/phase_wise_section.h"

#include "presentation/widgets/pga/phase/carry_phases_view.h"
#include "presentation/widgets/pga/phase/hard_support_phases_view.h"
#include "presentation/widgets/pga/phase/mid_phases_view.h"
#include "presentation/widgets/pga/phase/offlane_phases_view.h"
#include "presentation/widgets/pga/phase/role_phase_parts.h"
#include "presentation/widgets/pga/phase/soft_support_phases_view.h"

#include <QBoxLayout>

using namespace pga_colour;

PgaRole PhaseWiseSection::roleOf(const PGADetailsModel& analysis) {
    return pgaRoleFromText(analysis.heroSpecificInfo().position()).value_or(PgaRole::Carry);
}

// Carry leaves the switch for the final return here and in buildView(), so the two must change
// together when a role is added, or its subtitle and view would disagree.
QString PhaseWiseSection::subtitleFor(PgaRole role) {
    switch (role) {
    case PgaRole::Mid: return QStringLiteral("Mid layout \u00B7 1v1 duel, tempo pivot, damage dealer");
    case PgaRole::Offlane: return QStringLiteral("Offlane layout \u00B7 contest the carry, frontline & CC");
    case PgaRole::SoftSupport: return QStringLiteral("Soft support \u00B7 tempo, rotations & vision");
    case PgaRole::HardSupport: return QStringLiteral("Hard support \u00B7 protection, healing & vision backbone");
    case PgaRole::Carry: break;
    }
    return QStringLiteral("Carry layout \u00B7 farm, fights, late-game closer");
}

// The view is created without a parent; the constructor places it in the section's layout, which
// takes it over.
QWidget* PhaseWiseSection::buildView(PgaRole role, const PGADetailsModel& analysis) {
    switch (role) {
    case PgaRole::Mid: return new MidPhasesView(analysis);
    case PgaRole::Offlane: return new OfflanePhasesView(analysis);
    case PgaRole::SoftSupport: return new SoftSupportPhasesView(analysis);
    case PgaRole::HardSupport: return new HardSupportPhasesView(analysis);
    case PgaRole::Carry: break;
    }
    return new CarryPhasesView(analysis);
}

// Members initialise in declaration order, not in the order written here, so m_role must stay
// declared before m_view, whose initialiser reads it.
PhaseWiseSection::PhaseWiseSection(const PGADetailsModel& analysis, bool withHeader, QWidget* parent)
    : QWidget(parent), m_role(roleOf(analysis)), m_view(buildView(m_role, analysis)) {
    setObjectName(QStringLiteral("phase-wise-section"));
    std::vector<PhaseStackItem> items;
    if (withHeader) {
        auto* title = role_phase::oneLine(sectionTitle(), [](const UiMetrics& m) { return phase_text::display(m, 19, 600, 0, c(value)); });
        title->setObjectName(QStringLiteral("phase-wise-title"));
        auto* sub = role_phase::oneLine(subtitle(), [](const UiMetrics& m) { return phase_text::smallLabel(m, 1.0, 500); });
        sub->setObjectName(QStringLiteral("phase-wise-subtitle"));
        // The number is the gap above each entry: 4 between title and subtitle, 14 between
        // subtitle and view. Without the header the view starts at the top with no gap.
        items = {{title}, {sub, 4}, {m_view, 14}};
    } else {
        items = {{m_view}};
    }
    phaseStack(this, items);
}
