#include "presentation/screens/pga_detail/pga_scorecard_tab.h"

#include "presentation/widgets/common/empty_state.h"

#include <QVBoxLayout>

InertPgaScorecardPlaceholder::InertPgaScorecardPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InertPgaScorecardPlaceholder"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 48, 0, 48);
    l->addWidget(new EmptyState(QStringLiteral("Scorecard"), QStringLiteral("The scorecard is not part of this build yet.")));
}

QWidget* makePgaScorecardTab(const PGADetailsModel& model, PgaSectionKeys* keys) {
    Q_UNUSED(model);
    Q_UNUSED(keys);
    return new InertPgaScorecardPlaceholder;
}
