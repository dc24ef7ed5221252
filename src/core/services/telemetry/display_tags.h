#pragma once
// The display tags of crash reports, from facts the UI side reads off the application's first window.
#include <QSizeF>
#include <QVariantMap>

struct DisplayFacts {
    QSizeF physicalSize;          // the window's size in device pixels
    double devicePixelRatio = 1.0;
    double refreshRate = 0.0;     // of the window's screen, in Hz
};

// "display.physicalSize" ("2560x1440", each side cut to a whole number), "display.devicePixelRatio"
// (two decimals) and "display.refreshRate" (no decimals). Facts that are not finite give no tags.
QVariantMap displayTagsFor(const DisplayFacts& facts);
