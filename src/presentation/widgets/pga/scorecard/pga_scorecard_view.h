#pragma once
// The scorecard tab of the analysis of one match: Overview, General stats, Role specific and
// Phase-wise stats, stacked 40 px apart on the page colour and revealed one after another. The view
// holds no state: the host builds it again from the analysis whenever the analysis changes.
//
//     auto* view = new PgaScorecardView(analysis, pgaSectionKeyMap(PgaScorecardView::sectionNames()));
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/scorecard/pga_section_key.h"

#include <functional>

#include <QWidget>

class RevealGroup;

class PgaScorecardView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOverview = QStringLiteral("scorecard_overview");
    static inline const QString kGeneralStats = QStringLiteral("scorecard_general_stats");
    static inline const QString kRoleSpecific = QStringLiteral("scorecard_role_specific");
    static inline const QString kPhaseWise = QStringLiteral("scorecard_phase_wise");
    // The four section names, in the order the sections stand.
    static QStringList sectionNames();
    // "pga.scorecard." and the match id.
    static QString revealId(const PGADetailsModel& analysis);

    // Each section's container is attached to the key under its name; a name the map lacks leaves
    // that section unkeyed, still shown.
    // A host that keeps its own holders for the sections gets each section's container through
    // `wrapSection` and places what it returns.
    using SectionWrap = std::function<QWidget*(const QString& name, QWidget* section)>;
    explicit PgaScorecardView(const PGADetailsModel& analysis, const PgaSectionKeyMap& sectionKeys = {}, SectionWrap wrapSection = {},
                              QWidget* parent = nullptr);

    // The section containers in order (always four; the role-specific one is empty when the
    // analysis holds no role metric).
    const QList<QWidget*>& sections() const { return m_sections; }
    RevealGroup* reveal() const { return m_reveal; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QWidget*> m_sections;
    RevealGroup* m_reveal;
};

// The sections by themselves (each a shell with its title, subtitle and body; the role-specific
// one an empty box without role metrics).
QWidget* buildScorecardOverview(const PGADetailsModel& analysis);
QWidget* buildScorecardGeneralStats(const PGADetailsModel& analysis);
QWidget* buildScorecardRoleSpecific(const PGADetailsModel& analysis);
QWidget* buildScorecardPhaseWise(const PGADetailsModel& analysis);
