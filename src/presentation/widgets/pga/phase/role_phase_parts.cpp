#include "presentation/widgets/pga/phase/role_phase_parts.h"

#include "ui/theme/ui_scale.h"

namespace role_phase {
PhaseRunsLine* oneLine(const QString& text, KitText::StyleFn style) { return new PhaseRunsLine({{text, std::move(style)}}); }

KitText::StyleFn smallCaps(double tracking) {
    return [tracking](const UiMetrics& m) { return phase_text::smallLabel(m, tracking); };
}

std::vector<QWidget*> spacedWidgets(std::vector<QWidget*> children, double gap) {
    std::vector<QWidget*> out;
    for (QWidget* w : children) {
        if (!out.empty()) {
            auto* g = new QWidget;
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            watchUiScale(g, [g, gap](const UiMetrics& m) { g->setFixedHeight(qRound(gap * m.zoom)); });
            out.push_back(g);
        }
        out.push_back(w);
    }
    return out;
}

std::vector<PhaseStackItem> spacedItems(const std::vector<QWidget*>& children, double gap) {
    std::vector<PhaseStackItem> out;
    for (QWidget* w : children) out.push_back({w, out.empty() ? 0.0 : gap});
    return out;
}
}  // namespace role_phase
