#include "app/root/window_placement.h"

#include <algorithm>

WindowPlacement placeRootWindow(const QRect& available, const QMargins& frame, QSize design, QSize minimum) {
    WindowPlacement out;
    if (available.isEmpty()) {
        // No screen to measure: the design size where the desktop puts it.
        out.size = design;
        out.minimum = minimum;
        out.position = available.topLeft();
        return out;
    }
    // The room for the client area once the frame is around it.
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    out.minimum = minimum.boundedTo(room);
    const bool fits = design.width() <= room.width() && design.height() <= room.height();
    out.size = fits ? design : room;
    out.size = out.size.expandedTo(out.minimum);
    const QSize outer(out.size.width() + frame.left() + frame.right(), out.size.height() + frame.top() + frame.bottom());
    // Centred; never left of or above the area (the sizes above keep it inside on the other sides).
    out.position = QPoint(available.x() + std::max(0, (available.width() - outer.width()) / 2),
                          available.y() + std::max(0, (available.height() - outer.height()) / 2));
    return out;
}
