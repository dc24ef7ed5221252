#pragma once
// The match of a position-4 support in three phases: lane setup and pressure, mid-game tempo with
// rotations, runes and saves, and the closing presence late. Built from the analysis alone.
#include "data/models/pga_detailed/pga_details_model.h"
#include "presentation/widgets/pga/phase/phase_cards.h"

class SoftSupportPhasesView : public QWidget {
    Q_OBJECT
public:
    explicit SoftSupportPhasesView(const PGADetailsModel& analysis, QWidget* parent = nullptr);

    static PhaseChip earlySmokesChip(std::int64_t smokes);
    static PhaseChip midSmokesChip(std::int64_t smokes);
    // Times that are neither a number nor null show "—", as a null one does.
    static PhaseChip wisdomChip(const std::optional<WisdomRunesSecured>& runes);
    // Shown only with saves landed or items bought.
    static bool showsSaves(const std::optional<SaveItemsOnAllies>& saves);
    // "Glimmer Cape · 12:34"; the item's name from its key when the analysis gives no name.
    static QString itemChipText(const SaveItemPurchased& item);

    PhaseFrame* frame() const { return m_frame; }

private:
    PhaseFrame* m_frame;
};
