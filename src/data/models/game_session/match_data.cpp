/*
 * Builds the record behind one match card. The constructor stores texts that are already prepared
 * and derives only the loss flag, while displayDate is a separate helper for preparing the date.
 */
#include "data/models/game_session/match_data.h"
#include "core/json/json_read.h"

// isLoss is declared before result in the header, so it is computed while the result text is still
// intact. Swapping those fields would test a moved-from string.
MatchData::MatchData(std::optional<QString> matchId, QString heroName, QString heroIconPath, QString role,
                     QString facetSelected, QString date, QString duration, std::vector<SessionStat> stats,
                     std::optional<double> score, QString result)
    : m_matchId(std::move(matchId)), m_heroName(std::move(heroName)), m_heroIconPath(std::move(heroIconPath)),
      m_role(std::move(role)), m_facetSelected(std::move(facetSelected)), m_date(std::move(date)),
      m_duration(std::move(duration)), m_stats(std::move(stats)),
      m_isLoss(result.trimmed().toLower() == QLatin1String("loss")), m_score(score), m_result(std::move(result)) {}

QString MatchData::displayDate(const QString& matchEndDate) {
    if (matchEndDate.contains(QLatin1Char('/'))) return matchEndDate;
    const auto parsed = mr::parseIso8601(matchEndDate);
    if (!parsed) return matchEndDate;
    const QDate d = parsed->value.date();
    return QStringLiteral("%1/%2/%3").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.year());
}
