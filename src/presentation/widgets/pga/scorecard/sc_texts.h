#pragma once
// Verdicts and texts of the scorecard: how one metric is graded on its scale, the one-line note that
// explains a metric, a readable label made from a metric key and the value text of a row. Pure
// functions without state; a value that is not a number is never graded.
#include "core/json/json_fwd.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QColor>
#include <QString>
#include <optional>

struct ScVerdict {
    ScVerdictTone tone = ScVerdictTone::weak;
    QString label;      // always the tone's label
    double fill = 3.0;  // percent of a bar, always within 3..100

    // The verdict of a tone with a raw fill (clamped by scVerdictFill).
    static ScVerdict of(ScVerdictTone tone, double rawFill);
    bool operator==(const ScVerdict&) const = default;
};

// A raw fill kept within 3..100; not a number reads as 3, so a verdict always shows a sliver.
double scVerdictFill(double rawFill);

// The verdict of a metric by its own key (inside a group, the key inside the group), or none for a
// key on no scale, no value, or a survival score without a usable benchmark.
std::optional<ScVerdict> scVerdictFor(const QString& key, std::optional<double> value, std::optional<double> bench = std::nullopt);

// elite and good green, on par muted, below par amber, needs work red.
QColor scVerdictColour(ScVerdictTone tone);
// The verdict's colour, or the ordinary value colour without one.
QColor scVerdictColour(const std::optional<ScVerdict>& verdict);

// The note of a metric key: the whole key first, then the text after its first "."; "" otherwise.
QString scMetricNote(const QString& key);
// "total_bounty_runes" -> "Total Bounty Runes", "obs_placed" -> "Observer Placed".
QString scHumanizeKey(const QString& key);
// The value text of a row: "—" for none, "Yes"/"No", a text as it is, percentages for
// participation keys, two decimals for scores, efficiencies and fractions, grouped whole numbers.
QString scFormatValue(const QString& key, const Json& value);
// Decimal digits with "," between groups of three: 1234567 -> 1,234,567, -1234 -> -1,234.
QString scGroupThousands(qint64 n);

// The number texts of a stat card: whole values without decimals, others with exactly two.
QString scStatNumber(double value);
// value − benchmark as a signed delta with the fewest decimals (up to two) that keep it non-zero.
QString scStatDelta(double value, double benchmark);
