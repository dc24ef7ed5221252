#pragma once
// The two goal-mode chips ("Suggested goal setting", "Custom goal setting"): the selected one is
// filled with the accent, which sweeps in from the side the selection travels from.
#include "presentation/widgets/motion/select_sweep.h"

#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace PerfSkin {
class PerfChip;
}
class TourAnchor;

// The goal screens' chip: a performance chip, not muted.
PerfSkin::PerfChip* makeGoalChip(const QString& label, bool selected, std::function<void()> onTap, SweepDirection direction);

class GoalModeChips : public QWidget {
    Q_OBJECT
public:
    GoalModeChips(QStringList labels, int selectedIndex, std::function<void(int)> onSelected, QMap<int, const TourAnchor*> anchorKeys,
                  QWidget* parent = nullptr);
    // A rebuild with the host's current index.
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const SelectSweepTravel& travel() const { return m_travel; }
    QWidget* chip(int index) const { return m_chips.value(index); }
    SweepDirection directionOf(int index) const;

private:
    void rebuild();
    QStringList m_labels;
    int m_selected;
    std::function<void(int)> m_onSelected;
    QMap<int, const TourAnchor*> m_anchors;
    SelectSweepTravel m_travel;
    QList<QWidget*> m_chips;
};
