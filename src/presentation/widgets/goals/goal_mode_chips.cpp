/*
 * Builds the two goal-mode chips and restyles them when the selection moves. A tap reports its
 * index to the host and changes nothing here; the highlight follows when the host calls
 * setSelectedIndex. The travel object has to learn the new index before the chips ask it for their
 * sweep direction.
 */
#include "presentation/widgets/goals/goal_mode_chips.h"

#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>

using PerfSkin::PerfChip;
using PerfSkin::PerfChipConfig;

PerfChip* makeGoalChip(const QString& label, bool selected, std::function<void()> onTap, SweepDirection direction) {
    PerfChipConfig c;
    c.label = label;
    c.selected = selected;
    c.onTap = std::move(onTap);
    c.muted = false;
    c.direction = direction;
    return new PerfChip(c);
}

GoalModeChips::GoalModeChips(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, const TourAnchor*> anchorKeys,
                             QWidget* parent)
    : QWidget(parent), m_labels(std::move(labels)), m_selected(selectedIndex), m_onSelected(std::move(onSelected)), m_anchors(std::move(anchorKeys)) {
    setObjectName(QStringLiteral("goal-mode-chips"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Recorded before the loop, because each chip's configuration reads its direction from the
    // travel state.
    m_travel.update(m_selected);
    // There are two chips whatever the lists hold: a missing label reads as an empty string and a
    // missing anchor as null, which is skipped.
    for (int i = 0; i < 2; ++i) {
        const bool selected = i == m_selected;
        PerfChip* chip = makeGoalChip(m_labels.value(i), selected, [this, i] {
            if (m_onSelected) m_onSelected(i);
        }, m_travel.directionFor(selected));
        chip->setObjectName(QStringLiteral("goal-mode-chip-%1").arg(i));
        row->addWidget(chip);
        m_chips << chip;
        if (const TourAnchor* a = m_anchors.value(i)) a->attach(chip);
    }
    row->addStretch(1);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(8))); });
}

void GoalModeChips::setSelectedIndex(int index) {
    // The accent sweeps in from the side the selection travels from.
    m_travel.update(index);
    // Stored before rebuild, which compares each chip's position with it; an index that matches
    // neither chip leaves both unselected.
    m_selected = index;
    rebuild();
}

void GoalModeChips::rebuild() {
    for (int i = 0; i < m_chips.size(); ++i) {
        auto* chip = static_cast<PerfChip*>(m_chips[i]);
        // Starting from the chip's own configuration keeps its label and tap handler, so the
        // selection can change without making new chips.
        PerfChipConfig c = chip->chipConfig();
        c.selected = i == m_selected;
        c.direction = m_travel.directionFor(c.selected);
        c.trailing = nullptr;
        chip->setChipConfig(c);
    }
}

SweepDirection GoalModeChips::directionOf(int index) const { return m_travel.directionFor(index == m_selected); }
