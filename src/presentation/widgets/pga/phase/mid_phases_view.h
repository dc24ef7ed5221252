#pragma once
// The match of a mid player in three phases: the 1v1 duel, the mid-game tempo and the late game as
// the team's damage dealer. Built from the analysis alone.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_cards.h"

class MidPhasesView : public QWidget {
    Q_OBJECT
public:
    explicit MidPhasesView(const PGADetailsModel& analysis, QWidget* parent = nullptr);

    // Power-rune chips in the fixed rune order: (name, count) for counts above 0.
    static std::vector<std::pair<QString, std::int64_t>> powerRuneChips(const std::optional<RunesSecured>& runes);
    // "2× Haste", or the name alone for a single rune.
    static QString runeChipText(const QString& name, std::int64_t count);

    struct Split {
        int fightFlex = 0;  // 0: no fight segment
        int otherFlex = 0;  // 0: no other segment
    };
    static Split damageSplit(std::int64_t heroDamage, std::int64_t fightDamage);

    struct ObjectiveChip {
        QString value, label;
        bool highlighted = false;
    };
    static std::vector<ObjectiveChip> objectiveChips(std::optional<std::int64_t> tower, std::optional<std::int64_t> buildings,
                                                     std::optional<std::int64_t> roshan);

    PhaseFrame* frame() const { return m_frame; }

private:
    PhaseFrame* m_frame;
};
