#pragma once
// Number texts of the analysis views. Every signed delta, grouped figure, compact figure and game
// clock on the debrief, the scorecard and the phase views comes from here, so one value reads the
// same everywhere. No locale grouping and no exponent forms: a NaN or an infinity gives "—".
#include <QString>

#include <optional>

// The value with exactly `decimals` decimals, rounded on its exact binary value with an exact half
// going away from zero (0.125 -> 0.13, while 2.675, stored as 2.67499..., -> 2.67). A result that
// rounds to zero carries no sign. Grouped with groupThousands when `group` is set.
QString fmtFixed(double value, int decimals, bool group = false);

// A signed delta: the fewest decimals from d up to d + 2 at which a non-zero value does not read as
// 0; "0" when it still does; "+" before positive values.
QString fmtSigned(double value, int d = 0, bool group = false);

// "," between groups of three digits of the integer part of a rendered number; a leading "-" and
// the decimals are kept. Integer parts shorter than four characters are left alone.
QString groupThousands(const QString& rendered);

// 1000 and above as thousands with one decimal and "k" (12345 -> 12.3k); below, the rounded whole
// number (999.6 -> 1000).
QString fmtCompact(double value);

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
