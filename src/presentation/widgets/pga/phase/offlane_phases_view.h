#pragma once
// The match of an offlaner in three phases: contesting the enemy carry, the mid-game frontline
// and its control, and the late game as the frontline anchor. Built from the analysis alone.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_cards.h"

class OfflanePhasesView : public QWidget {
    Q_OBJECT
public:
    explicit OfflanePhasesView(const PGADetailsModel& analysis, QWidget* parent = nullptr);

    struct Tug {
        bool ahead;
        int leftFlex, rightFlex;
        std::int64_t difference;
    };
    // Own value against the enemy's; a tie counts as ahead.
    static Tug tug(std::int64_t own, std::int64_t enemy);
    static QString tugDifference(std::int64_t difference, const std::function<QString(std::int64_t)>& format);

    struct Cc {
        double stun = 0, slow = 0, total = 0;
        int stunFlex = 0, slowFlex = 0;  // 0: no segment
    };
    static Cc cc(const std::optional<CcDurationDealt>& record);
    // "2.5", or nothing when the dealt value is absent or below 1.
    static std::optional<QString> soakRatio(std::int64_t taken, std::optional<std::int64_t> dealt);
    static PhaseChip midTowerChip(std::int64_t towerDamage);
    static PhaseChip lateTowerChip(std::int64_t towerDamage);

    PhaseFrame* frame() const { return m_frame; }

private:
    PhaseFrame* m_frame;
};
