#pragma once
// The scorecard's phase-wise section: the phase view made for the player's role under the header
// "Phase-wise stats" with a subtitle naming the role's layout. An unknown or empty position is
// read as carry.
#include "data/models/pga_detailed/pga_details_model.h"
#include "data/models/pga_detailed/pga_role.h"

#include <QWidget>

class PhaseWiseSection : public QWidget {
    Q_OBJECT
public:
    // withHeader false leaves the title and subtitle to a surrounding section frame, which takes
    // them from sectionTitle() and subtitle().
    explicit PhaseWiseSection(const PGADetailsModel& analysis, bool withHeader = true, QWidget* parent = nullptr);

    static QString sectionTitle() { return QStringLiteral("Phase-wise stats"); }
    static PgaRole roleOf(const PGADetailsModel& analysis);
    static QString subtitleFor(PgaRole role);
    // The role's phase view, given the whole analysis.
    static QWidget* buildView(PgaRole role, const PGADetailsModel& analysis);

    PgaRole role() const { return m_role; }
    QString subtitle() const { return subtitleFor(m_role); }
    QWidget* view() const { return m_view; }

private:
    PgaRole m_role;
    QWidget* m_view;
};
