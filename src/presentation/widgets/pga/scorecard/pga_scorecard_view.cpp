/*
 * Assembles the scorecard from four sections that are each built straight from the analysis. Every
 * builder makes its tiles or body and puts them in an ScSectionShell, except that the
 * role-specific one returns an empty box when there are no role cards. The constructor passes each
 * section through keyed(), which boxes it, attaches the host's key and applies the host's wrapper,
 * and then gives the resulting list to a RevealGroup that stacks it.
 */
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"

#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "presentation/widgets/pga/phase/phase_wise_section.h"
#include "presentation/widgets/pga/scorecard/sc_atoms.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"
#include "presentation/widgets/pga/scorecard/sc_role_grid.h"

#include <QBoxLayout>
#include <QPainter>

namespace {
constexpr unsigned kPage = 0xFF04080E;

QWidget* gridOf(const std::vector<QWidget*>& tiles, int maxColumns, double minTileWidth, bool equalRows) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sc-grid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Marks the height as depending on the width, as it does when a responsive grid changes its
    // number of columns.
    sp.setHeightForWidth(true);
    body->setSizePolicy(sp);
    auto* grid = new ScResponsiveGrid(maxColumns, minTileWidth, equalRows, body);
    for (QWidget* t : tiles) grid->addWidget(t);
    return body;
}

// A section's keyed container: one child, no look of its own.
QWidget* keyed(QWidget* section, const QString& name, const PgaSectionKeyMap& keys, const PgaScorecardView::SectionWrap& wrap) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(section);
    // A name without a key leaves the box without an object name too, so a lookup by that name
    // finds only keyed sections.
    if (const PgaSectionKey* key = keys.find(name)) {
        box->setObjectName(name);
        key->attach(box);
    }
    // The wrapper runs last and receives the box already named and attached. The key therefore
    // points at the inner box, while the list of sections holds whatever the wrapper returned. An
    // empty wrapper tests false and the box itself is used.
    return wrap ? wrap(name, box) : box;
}
}  // namespace

QWidget* buildScorecardOverview(const PGADetailsModel& analysis) {
    std::vector<QWidget*> tiles;
    for (const ScStatCardDesc& desc : scOverviewCards(analysis)) tiles.push_back(new ScStatCard(desc));
    auto* shell = new ScSectionShell(QStringLiteral("Overview"), scOverviewSubtitle(analysis), gridOf(tiles, 4, 220, false));
    shell->setObjectName(QStringLiteral("sc-overview"));
    return shell;
}

QWidget* buildScorecardGeneralStats(const PGADetailsModel& analysis) {
    std::vector<QWidget*> tiles;
    const std::vector<ScGeneralCard> cards = scGeneralStatsCards(analysis);
    for (size_t i = 0; i < cards.size(); ++i) {
        const ScGeneralCard& card = cards[i];
        QWidget* child;
        // Only the third card, and only with a single row, shows its pair directly. Any other card
        // goes through a column with gaps of 12, even if it has one row.
        if (i == 2 && card.rows.size() == 1) {
            child = new ScKv(card.rows[0]);
        } else {
            std::vector<QWidget*> rows;
            for (const ScKvDesc& r : card.rows) rows.push_back(new ScKv(r));
            // The heading and the dots are joined in a column of their own with no gap, so the 12
            // between rows falls before the pair and not inside it.
            if (!card.levels.empty()) rows.push_back(scColumn({new ScSubhead(QStringLiteral("Level Timing")), new ScLevelDots(card.levels)}, 0));
            child = scColumn(rows, 12);
        }
        tiles.push_back(new ScCard(card.title, std::nullopt, child));
    }
    auto* shell = new ScSectionShell(QStringLiteral("General stats"), scGeneralStatsSubtitle(analysis), gridOf(tiles, 3, 280, true));
    shell->setObjectName(QStringLiteral("sc-general-stats"));
    return shell;
}

QWidget* buildScorecardRoleSpecific(const PGADetailsModel& analysis) {
    std::vector<ScRoleCardDesc> cards = scRoleCards(analysis);
    if (cards.empty()) {
        // Left out: no header, no body, no height of its own.
        auto* none = new QWidget;
        // A real widget is returned and not null, because keyed() adds it to a layout and the view
        // keeps one entry per section.
        none->setObjectName(QStringLiteral("sc-role-specific-none"));
        none->setFixedHeight(0);
        return none;
    }
    // The cards are moved into the grid; title and subtitle are worked out from the analysis, so
    // they do not depend on the emptied vector.
    auto* shell = new ScSectionShell(scRoleSpecificTitle(analysis), scRoleSpecificSubtitle(analysis), new ScRoleGrid(std::move(cards), 12));
    shell->setObjectName(QStringLiteral("sc-role-specific"));
    return shell;
}

QWidget* buildScorecardPhaseWise(const PGADetailsModel& analysis) {
    // Built before the shell, which takes its subtitle from the section's role. Passing false
    // turns off the section's own header, which would otherwise repeat the shell's title.
    auto* section = new PhaseWiseSection(analysis, false);
    auto* shell = new ScSectionShell(PhaseWiseSection::sectionTitle(), section->subtitle(), section);
    shell->setObjectName(QStringLiteral("sc-phase-wise"));
    return shell;
}

// The order is written out here and again in the constructor's list of sections; change both
// together.
QStringList PgaScorecardView::sectionNames() { return {kOverview, kGeneralStats, kRoleSpecific, kPhaseWise}; }

// The id depends on the match alone, so a view built again for the same match has the same one:
// match 7 gives "pga.scorecard.7".
QString PgaScorecardView::revealId(const PGADetailsModel& analysis) {
    return QStringLiteral("pga.scorecard.") + QString::number(analysis.generalMatchInfo().matchId());
}

PgaScorecardView::PgaScorecardView(const PGADetailsModel& analysis, const PgaSectionKeyMap& sectionKeys, SectionWrap wrap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scorecard"));
    // A braced list is evaluated from left to right, so the sections are built, keyed and wrapped
    // in the order they stand, and a host's wrapper is called in that order.
    m_sections = {keyed(buildScorecardOverview(analysis), kOverview, sectionKeys, wrap),
                  keyed(buildScorecardGeneralStats(analysis), kGeneralStats, sectionKeys, wrap),
                  keyed(buildScorecardRoleSpecific(analysis), kRoleSpecific, sectionKeys, wrap),
                  keyed(buildScorecardPhaseWise(analysis), kPhaseWise, sectionKeys, wrap)};
    const auto config = RevealGroup::Config::panels(revealId(analysis));
    // The group hands over one Reveal per item, and this callback decides only how they are
    // stacked: in a column with 40 design pixels between them.
    m_reveal = new RevealGroup(m_sections, config, [](QWidget* group, const QList<Reveal*>& items) {
        auto* l = new QVBoxLayout(group);
        for (Reveal* r : items) l->addWidget(r);
        pgaSpacingFollowsScale(group, l, 40);
    });
    m_reveal->setObjectName(QStringLiteral("sc-reveal"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(m_reveal);
    // The margins leave 28 design pixels above the first section and 60 below the last, scaled
    // with the zoom like the spacing.
    pgaSpacingFollowsScale(this, l, 0, QMarginsF(0, 28, 0, 60));
}

void PgaScorecardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kPage));
}
