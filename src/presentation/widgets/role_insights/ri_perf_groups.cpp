/*
 * Supplies colour lookups and sizing rules for the performance web. The widget overload of
 * riAvailableWebHeight gathers the viewport and window measurements and hands them to the plain
 * overload, which holds the fallback order.
 */
#include "presentation/widgets/role_insights/ri_perf_groups.h"

#include "presentation/widgets/role_insights/ri_scroll_extent.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

QColor riPerfGroupColour(const RiPerfGroup& group) { return QColor::fromRgba(group.argb); }

const std::map<RiVerdict, QColor>& riVerdictValueColours() {
    static const std::map<RiVerdict, QColor> table{{RiVerdict::strength, QColor::fromRgba(0xFF3DFF7Cu)},
                                                   {RiVerdict::inconsistent, QColor::fromRgba(0xFFFFE03Du)},
                                                   {RiVerdict::areaToImprove, QColor::fromRgba(0xFFFF6E6Eu)}};
    return table;
}

QColor riVerdictValueColour(RiVerdict verdict) {
    const auto& table = riVerdictValueColours();
    const auto it = table.find(verdict);
    // A verdict missing from the table yields an invalid QColor.
    return it == table.end() ? QColor() : it->second;
}

double riAvailableWebHeight(std::optional<double> available, std::optional<double> viewportHeight, double windowHeight) {
    if (available && std::isfinite(*available) && *available > 0.0) return *available;
    // The result has no lower bound: a viewport 300 high gives -20.
    if (viewportHeight) return *viewportHeight - 320.0;
    return windowHeight - 320.0;
}

double riAvailableWebHeight(const QWidget* context, std::optional<double> available) {
    if (available && std::isfinite(*available) && *available > 0.0) return *available;
    const QWidget* window = context ? context->window() : nullptr;
    return riAvailableWebHeight(std::nullopt, scrollViewportExtent(context), window ? double(window->height()) : 0.0);
}

double riWebScale(double webSize) {
    // Handled apart because std::clamp would let NaN through.
    if (!std::isfinite(webSize)) return 0.85;
    // A web of 600 gives 1.3; the limits take hold below about 392 and above about 785.
    return std::clamp(webSize * 0.026 / 12.0, 0.85, 1.7);
}
