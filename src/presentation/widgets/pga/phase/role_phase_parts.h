#pragma once
// Small pieces the role phase views share: a single text line with the kit's slack, the small-label
// role at a letter spacing, and children spaced a fixed gap apart.
#include "presentation/widgets/pga/phase/phase_kit.h"

namespace role_phase {
// One line of text that never elides at its own size (PhaseRunsLine adds the 1 px slack).
PhaseRunsLine* oneLine(const QString& text, KitText::StyleFn style);
KitText::StyleFn smallCaps(double tracking);
// Children with a gap widget of a design height between each two.
std::vector<QWidget*> spacedWidgets(std::vector<QWidget*> children, double gap);
std::vector<PhaseStackItem> spacedItems(const std::vector<QWidget*>& children, double gap);
}  // namespace role_phase
