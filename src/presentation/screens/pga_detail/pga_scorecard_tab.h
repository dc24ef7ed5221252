#pragma once
// The view of the scorecard tab: the one place the detail screen builds it.
#include <QWidget>

class PGADetailsModel;
class PgaSectionKeys;

// The scorecard tab for an analysis; `keys` holds the slots "scorecard_overview",
// "scorecard_general_stats", "scorecard_role_specific" and "scorecard_phase_wise".
QWidget* makePgaScorecardTab(const PGADetailsModel& model, PgaSectionKeys* keys);
