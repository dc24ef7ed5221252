#pragma once
// The view of the scorecard tab. The one place the detail screen builds it, so the real scorecard
// view replaces the inert placeholder here alone.
#include <QWidget>

class PGADetailsModel;
class PgaSectionKeys;

// Stands in for the scorecard view until it is part of the build: a short note, no behaviour.
class InertPgaScorecardPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit InertPgaScorecardPlaceholder(QWidget* parent = nullptr);
};

// The scorecard tab for an analysis; `keys` holds the slots "scorecard_overview",
// "scorecard_general_stats", "scorecard_role_specific" and "scorecard_phase_wise".
QWidget* makePgaScorecardTab(const PGADetailsModel& model, PgaSectionKeys* keys);
