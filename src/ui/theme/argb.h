#pragma once
// The kit writes its colours as 0xAARRGGBB numbers; a drawing file takes the one converter with
// `using argb::c;` rather than a copy of its own.
#include <QColor>

namespace argb {
inline QColor c(unsigned value) { return QColor::fromRgba(value); }
}  // namespace argb
