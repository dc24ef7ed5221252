#include "presentation/screens/pga_detail/pga_scorecard_tab.h"

#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"
#include "presentation/widgets/pga/scorecard/pga_scorecard_view.h"

QWidget* makePgaScorecardTab(const PGADetailsModel& model, PgaSectionKeys* keys) {
    // The screen's holders outlive each view, so the scroll analytics keep measuring live sections.
    return new PgaScorecardView(model, {}, [keys](const QString& name, QWidget* section) { return keys ? keys->wrap(name, section) : section; });
}
