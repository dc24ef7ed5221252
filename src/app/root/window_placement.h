#pragma once
// Where the root window opens: inside the available area of the screen it opens on (the screen
// less its panels, in logical pixels, so the desktop's scale factor is already applied), never at a
// position off that area, so its top edge and the app bar on it can always be reached.
//
// A screen with room for the design size gets a window of that size, centred. A smaller one gets
// a window of the whole available area (the layout then scales down as it does for any small
// window), and its minimum size is lowered to that area, since the desktop could not fit one
// larger.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

struct WindowPlacement {
    QSize size;      // the window's own (client) size
    QPoint position; // the top-left of its frame
    QSize minimum;   // the minimum (client) size
    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr QSize kRootWindowDesignSize{1440, 900};
inline constexpr QSize kRootWindowMinimumSize{1280, 800};

// `frame`: the window manager's decoration around the client area, as far as known (none before
// the window is first mapped).
WindowPlacement placeRootWindow(const QRect& available, const QMargins& frame = {}, QSize design = kRootWindowDesignSize,
                                QSize minimum = kRootWindowMinimumSize);
