#pragma once
// The match of a position-5 support in three phases: the lane (protecting the carry and denying),
// the mid game (teamfights, vision, farm left for the cores) and the late game (staying alive,
// buybacks, vision). Built from the analysis alone.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_cards.h"

class HardSupportPhasesView : public QWidget {
    Q_OBJECT
public:
    explicit HardSupportPhasesView(const PGADetailsModel& analysis, QWidget* parent = nullptr);

    static PhaseChip lastHitsChip(std::optional<std::int64_t> lastHits);
    // The shrine times as received (a list; anything else counts as none).
    static PhaseChip shrineChip(const Json& times);
    static PhaseChip campsChip(std::optional<std::int64_t> camps);
    // The buyback timeline's window: minute 30 to the match length, 3600 without one.
    static std::pair<std::int64_t, std::int64_t> buybackWindow(std::int64_t durationSeconds);

    PhaseFrame* frame() const { return m_frame; }

private:
    PhaseFrame* m_frame;
};
