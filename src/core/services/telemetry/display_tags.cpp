/*
 * Formats window facts as crash-report tags, all or nothing: one non-finite or oversized number
 * gives an empty map.
 */
#include "core/services/telemetry/display_tags.h"

#include <cmath>

QVariantMap displayTagsFor(const DisplayFacts& facts) {
    const double w = facts.physicalSize.width();
    const double h = facts.physicalSize.height();
    for (double v : {w, h, facts.devicePixelRatio, facts.refreshRate}) {
        // Beyond 2^53 a cut to a whole number is no longer meaningful.
        if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return {};
    }
    QVariantMap tags;
    // Both sides are cut toward zero, so 2559.9 by 1440.5 gives "2559x1440"; the range check above
    // keeps the qint64 conversion defined.
    tags.insert(QStringLiteral("display.physicalSize"), QStringLiteral("%1x%2").arg(qint64(std::trunc(w))).arg(qint64(std::trunc(h))));
    tags.insert(QStringLiteral("display.devicePixelRatio"), QString::number(facts.devicePixelRatio, 'f', 2));
    tags.insert(QStringLiteral("display.refreshRate"), QString::number(facts.refreshRate, 'f', 0));
    return tags;
}
