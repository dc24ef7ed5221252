#pragma once
// The texts of the match history: real numbers as their shortest decimal, the notice for a match
// whose analysis failed, and the short form of a match duration.
#include <QString>
#include <optional>

namespace MatchHistoryFormat {
// The shortest decimal text that reads back as the same number; whole numbers keep ".0" (7 gives
// "7.0", 6.55 gives "6.55"). Not-a-number and infinities are written as Qt writes them.
QString shortestDecimal(double value);

// The score of a history row: "Pending" or "Failed" while its analysis is not finished (its score
// is then no score, not a 0), else the score's shortest decimal.
QString scoreText(const QString& status, double score);
// Whether a row's analysis is still pending or has failed (status compared trimmed, in any case).
bool hasNoScore(const QString& status);

// What a tap on a failed match says, by its failure reason (trimmed, compared exactly).
QString failureReasonMessage(const std::optional<QString>& reason);

// "35:12" -> "35m 12s", "40:00" -> "40m", "0:45" -> "45s", "00:00" -> "0s". With three parts the
// text is hours, minutes and seconds and the total minutes are shown ("1:02:03" -> "62m 3s").
// Text without a colon, or with a part that is not a whole number, is returned unchanged.
QString formatMatchDuration(const QString& duration);
}  // namespace MatchHistoryFormat
