#pragma once
// Six judged stats of rising score: a whole web with its polygon, glows and wheel to draw.
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QString>

inline RiStatList sampleWebStats() {
    RiStatList stats;
    for (int i = 0; i < 6; ++i) {
        RiStat s;
        s.key = QStringLiteral("stat_%1").arg(i);
        s.label = s.shortLabel = QStringLiteral("Stat %1").arg(i);
        s.category = RiCategory::otherStats;
        s.score = 1.5 * i;
        s.judged = true;
        s.games = 12;
        stats.push_back(s);
    }
    return stats;
}
