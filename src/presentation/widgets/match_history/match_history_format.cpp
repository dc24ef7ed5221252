/*
 * Turns raw match values into the texts a player reads: scores, failure notices and durations. The
 * functions keep no state, so they can be called in any order. Input they do not recognise is not
 * an error: an unknown status shows its score, an unknown failure reason gets a general notice,
 * and a duration that cannot be read comes back as it was.
 */
#include "presentation/widgets/match_history/match_history_format.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace MatchHistoryFormat {

QString shortestDecimal(double value) {
    // Infinities and not-a-number leave here, since the suffix step below would turn "inf" into
    // "inf.0".
    if (!std::isfinite(value)) return QString::number(value);
    // The 'g' form drops trailing zeros, so 7.0 arrives as "7" and gains ".0" below, while 1e20
    // arrives as "1e+20" and stays so.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Exponent forms come only from very large or very small numbers; keep them as written.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

bool hasNoScore(const QString& status) {
    const QString s = status.trimmed().toLower();
    return s == QLatin1String("pending") || s == QLatin1String("failed");
}

// Tests the same two words as hasNoScore, with the same trimming and lower-casing; the two must
// change together, or a row could count as scoreless and still show a number.
QString scoreText(const QString& status, double score) {
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("pending")) return QStringLiteral("Pending");
    if (s == QLatin1String("failed")) return QStringLiteral("Failed");
    return shortestDecimal(score);
}

QString failureReasonMessage(const std::optional<QString>& reason) {
    // An absent reason becomes an empty string, matches none of the codes and ends at the general
    // notice in the last line.
    const QString r = reason ? reason->trimmed() : QString();
    if (r == QLatin1String("replay_never_recorded") || r == QLatin1String("bot_match_unavailable"))
        return QStringLiteral(
            "Replay unavailable. This match was likely a bot/practice game or custom lobby, which Valve doesn't store. Vexarin can "
            "only analyze public Dota 2 matches.");
    if (r == QLatin1String("replay_expired") || r == QLatin1String("replay_unavailable_or_expired"))
        return QStringLiteral("Replay no longer available. Valve only keeps replays for about two weeks, so this match can't be analyzed.");
    if (r == QLatin1String("match_not_found") || r == QLatin1String("opendota_not_found"))
        return QStringLiteral("Match not found. Steam couldn't find a replay for this match.");
    if (r == QLatin1String("gc_retries_exhausted") || r == QLatin1String("gc_service_permanent_error"))
        return QStringLiteral("Couldn't retrieve the replay from Steam. Please try again later.");
    if (r == QLatin1String("match_data_unavailable")) return QStringLiteral("Match data unavailable. This match may have been abandoned.");
    if (r == QLatin1String("dem_processing_failed") || r == QLatin1String("parser_failed"))
        return QStringLiteral("The replay file couldn't be processed, so this match can't be analyzed.");
    if (r == QLatin1String("player_not_found")) return QStringLiteral("You weren't found in this match's data, so it can't be analyzed.");
    return QStringLiteral("Analysis failed. Vexarin couldn't analyze this match.");
}

namespace {
// Rejects an empty part, a part with other characters, a number too large for 64 bits and a
// negative one; the caller then returns its text untouched, as for "12:" or "-1:30".
std::optional<qint64> wholeNumber(const QString& part) {
    bool ok = false;
    const qint64 v = part.toLongLong(&ok);
    if (!ok || v < 0) return std::nullopt;
    return v;
}
}  // namespace

QString formatMatchDuration(const QString& duration) {
    if (duration.isEmpty()) return {};
    const QStringList parts = duration.split(QLatin1Char(':'));
    if (parts.size() < 2) return duration;
    qint64 minutes = 0, seconds = 0;
    if (parts.size() == 3) {
        // Hours, minutes and seconds: an hour-long match reads in total minutes.
        const auto h = wholeNumber(parts[0]), m = wholeNumber(parts[1]), s = wholeNumber(parts[2]);
        if (!h || !m || !s) return duration;
        // For "1:02:03" this gives 1 * 60 + 2 = 62 minutes. Seconds are never carried over into
        // minutes, so "0:75" reads "75s".
        minutes = *h * 60 + *m;
        seconds = *s;
    } else {
        const auto m = wholeNumber(parts[0]), s = wholeNumber(parts[1]);
        if (!m || !s) return duration;
        minutes = *m;
        seconds = *s;
    }
    if (minutes == 0 && seconds == 0) return QStringLiteral("0s");
    if (minutes == 0) return QString::number(seconds) + QLatin1Char('s');
    if (seconds == 0) return QString::number(minutes) + QLatin1Char('m');
    return QString::number(minutes) + QStringLiteral("m ") + QString::number(seconds) + QLatin1Char('s');
}

}  // namespace MatchHistoryFormat
