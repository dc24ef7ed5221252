#pragma once
// Number texts of the analysis views: game clocks, participations and benchmark bars. The counts,
// grouped and compact figures they are built from are the app's one set (ui/theme/number_formats.h),
// so a value reads the same on these views as on every other card and row.
#include "ui/theme/number_formats.h"

#include <QString>

#include <optional>

// Game time as minutes ":" two-digit seconds, seconds rounded down (754.6 -> 12:34, 4500 -> 75:00).
// Times before the horn read as "-" and the text of the absolute value (-80 -> -1:20).
QString fmtClock(std::optional<double> seconds);

// A participation figure in percent. The backend sends most of them as shares (0.68) and a few as
// percentages (68): a value within -1..1 is a share and is scaled, anything else is already a
// percent. Every view that shows a participation goes through this, so 0.68 reads 68% everywhere.
double sharePercent(double value);

// The filled fraction (0..1) of a benchmark bar whose centre is the benchmark.
double benchFill(double value, double benchmark, bool higherIsBetter);

// The three texts of a benchmark bar: the value, the benchmark and the signed difference, with one
// decimal and "%" for percentages (each value read by sharePercent), none otherwise; all grouped.
struct PgaBenchTexts {
    QString value;
    QString benchmark;
    QString delta;
};
PgaBenchTexts benchTexts(double value, double benchmark, bool isPercent);

class PgaV3Format {
public:
    // One or two upper-case characters of a name split at blanks, apostrophes and hyphens
    // ("Anti-Mage" -> AM, "Io" -> IO, "Queen of Pain" -> QO); "??" when nothing is left.
    static QString initials(const QString& name);
};

// The initials of an item tile: the first characters of the first two blank-separated words,
// upper-cased ("Black King Bar" -> BK); empty for an empty name.
QString itemInitials(const QString& name);
