#pragma once
// The height of the viewport of the nearest scroll area around a widget, which the web stage falls
// back on when the panel measured no height for it.
#include <optional>

class QWidget;

// None when no scroll area encloses the widget, or when its viewport has not been laid out yet.
std::optional<double> scrollViewportExtent(const QWidget* widget);
