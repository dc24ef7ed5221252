#include "presentation/widgets/role_insights/ri_scroll_extent.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <cmath>

std::optional<double> scrollViewportExtent(const QWidget* widget) {
    try {
        for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
            if (!area) continue;
            const QWidget* viewport = area->viewport();
            // The viewport is laid out once its scroll area has been given a geometry of its own.
            if (!viewport || !area->testAttribute(Qt::WA_Resized) || !viewport->testAttribute(Qt::WA_Resized)) return std::nullopt;
            const double h = viewport->height();
            if (!std::isfinite(h) || h <= 0) return std::nullopt;
            return h;
        }
    } catch (...) {
    }
    return std::nullopt;
}
