/*
 * Turns the reply of a session-analysis task into a tree of value objects, from
 * SessionAnalyticsModel through SessionResult down to session, game and hero figures. Each
 * fromJson fills a local object and hands nested objects to the fromJson of their own type, so an
 * exception from any reader leaves through all its callers and no half-filled model is returned.
 * On a separate path, reportBackendAnalysisFailure turns a task's error value into a masked and
 * shortened warning. The two paths share no state.
 */
#include "data/models/game_session/session_analytics_model.h"
#include "core/json/json_read.h"

#include "core/services/error_reporting.h"
#include "core/utils/console_log.h"

#include <QRegularExpression>

namespace {

// Reads an object of name-to-number pairs. The result is a QMap, so iteration follows the sorted
// names and not the order of the reply.
CountMap countMap(const Json& obj, const char* key) {
    CountMap out;
    const Json& o = jr::strictObject(obj, key);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // A null count is refused like any other non-number. The message names the enclosing
        // field, not the entry: a text inside "roles_played" gives "roles_played: expected number,
        // found" and the kind.
        if (!it.value().is_number()) throw JsonTypeError(std::string(key) + ": expected number, found " + jr::kindName(it.value()));
        out.insert(jr::qs(it.key()), jr::parseIntLenient(it.value()));
    }
    return out;
}

// Masks identifiers (long hex or digit runs) and caps the length, so no id leaves the machine.
QString normalizedMessage(const QString& text) {
    // The hyphen belongs to the character set so that a 36-character UUID matches as one run; hex
    // words shorter than 20 characters stay readable.
    static const QRegularExpression longHex(QStringLiteral(R"(\b[0-9a-fA-F-]{20,}\b)"));
    // Short numbers are kept because they help to tell errors apart: "404" stays, "12345" becomes
    // "<id>".
    static const QRegularExpression longNumber(QStringLiteral(R"(\d{4,})"));
    QString s = text;
    // The hex mask must run first. Masking digits first would put "<id>" inside a UUID and leave
    // hex pieces too short for the 20-character pattern.
    s.replace(longHex, QStringLiteral("<id>"));
    s.replace(longNumber, QStringLiteral("<id>"));
    s = s.trimmed();
    // The cut comes after masking, so it cannot shorten an id below the length the patterns need.
    // A longer text ends up with 153 characters, the dots included.
    if (s.size() > 150) s = s.left(150) + QStringLiteral("...");
    return s;
}

} // namespace

// Serves both the whole session's averages and the averages of each hero. All figures are doubles,
// since even a mean of whole counts can have a fraction.
SessionAverages SessionAverages::fromJson(const Json& j) {
    SessionAverages m;
    m.m_xpm = jr::strictDouble(j, "xpm");
    m.m_netWorth = jr::strictDouble(j, "net_worth");
    m.m_lastHits = jr::strictDouble(j, "last_hits");
    m.m_denies = jr::strictDouble(j, "denies");
    m.m_kills = jr::strictDouble(j, "kills");
    m.m_deaths = jr::strictDouble(j, "deaths");
    m.m_assists = jr::strictDouble(j, "assists");
    m.m_kda = jr::strictDouble(j, "kda");
    m.m_killParticipation = jr::strictDouble(j, "kill_participation");
    m.m_deathParticipation = jr::strictDouble(j, "death_participation");
    return m;
}

SessionOverview SessionOverview::fromJson(const Json& j) {
    SessionOverview m;
    m.m_totalGames = jr::strictInt(j, "total_games");
    m.m_wins = jr::strictInt(j, "wins");
    m.m_losses = jr::strictInt(j, "losses");
    m.m_winRate = jr::strictDouble(j, "win_rate");
    m.m_totalDurationMinutes = jr::strictDouble(j, "total_duration_minutes");
    m.m_rolesPlayed = countMap(j, "roles_played");
    m.m_heroesPlayed = countMap(j, "heroes_played");
    m.m_primaryRole = jr::lenientText(j, "primary_role");
    return m;
}

// Figures of a single match, so net worth, last hits, denies, kills, deaths and assists are whole
// numbers here, unlike the same names in SessionAverages.
GameStats GameStats::fromJson(const Json& j) {
    GameStats m;
    m.m_xpm = jr::strictDouble(j, "xpm");
    m.m_netWorth = jr::strictInt(j, "net_worth");
    m.m_lastHits = jr::strictInt(j, "last_hits");
    m.m_denies = jr::strictInt(j, "denies");
    m.m_kills = jr::strictInt(j, "kills");
    m.m_deaths = jr::strictInt(j, "deaths");
    m.m_assists = jr::strictInt(j, "assists");
    m.m_kda = jr::strictDouble(j, "kda");
    m.m_killParticipation = jr::strictDouble(j, "kill_participation");
    return m;
}

GameAnalysis GameAnalysis::fromJson(const Json& j) {
    GameAnalysis m;
    m.m_matchId = jr::lenientText(j, "match_id");
    m.m_hero = jr::lenientText(j, "hero");
    m.m_role = jr::lenientText(j, "role");
    m.m_result = jr::lenientText(j, "result");
    m.m_stats = GameStats::fromJson(jr::strictObject(j, "stats"));
    return m;
}

HeroUtilization HeroUtilization::fromJson(const Json& j) {
    HeroUtilization m;
    m.m_gamesPlayed = jr::strictInt(j, "games_played");
    m.m_wins = jr::strictInt(j, "wins");
    m.m_winRate = jr::strictDouble(j, "win_rate");
    m.m_avgPerformance = SessionAverages::fromJson(jr::strictObject(j, "avg_performance"));
    return m;
}

BenchmarkComparison BenchmarkComparison::fromJson(const Json& j) {
    BenchmarkComparison m;
    m.m_metric = jr::lenientText(j, "metric");
    m.m_status = jr::lenientText(j, "status");
    m.m_userAvg = jr::strictDouble(j, "user_avg");
    m.m_benchmark = jr::strictDouble(j, "benchmark");
    m.m_percentage = jr::strictDouble(j, "percentage");
    return m;
}

SessionResult SessionResult::fromJson(const Json& j) {
    SessionResult m;
    m.m_sessionId = jr::lenientText(j, "session_id");
    m.m_steamId = jr::lenientText(j, "steam_id");
    m.m_analysisTimestamp = jr::lenientText(j, "analysis_timestamp");
    m.m_sessionOverview = SessionOverview::fromJson(jr::strictObject(j, "session_overview"));
    m.m_sessionAverages = SessionAverages::fromJson(jr::strictObject(j, "session_averages"));
    m.m_benchmarkComparisons = jr::strictList(j, "benchmark_comparisons",
        [](const Json& e) { return BenchmarkComparison::fromJson(jr::asObject(e)); });
    m.m_gameAnalysis = jr::strictList(j, "game_analysis", [](const Json& e) { return GameAnalysis::fromJson(jr::asObject(e)); });
    // Read with the lenient reader, unlike the overview and averages above. The hero names are
    // data, so they become map keys instead of fields.
    const Json& heroes = jr::lenientObject(j, "hero_utilization");
    for (auto it = heroes.begin(); it != heroes.end(); ++it)
        m.m_heroUtilization.insert(jr::qs(it.key()), HeroUtilization::fromJson(jr::asObject(it.value(), "hero_utilization value")));
    m.m_llmSummary = jr::lenientText(j, "llm_summary");
    return m;
}

SessionAnalyticsModel SessionAnalyticsModel::fromJson(const Json& j) {
    QStringList keys;
    // it.key() is valid only on an object's iterator, hence the check; any other kind logs an
    // empty key list and "false".
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) keys.append(jr::qs(it.key()));
    // Both lines are written before any field is read, so a reply that makes a reader below throw
    // has still left its keys in the console.
    consoleLog(QStringLiteral("[Parsing] SessionAnalyticsModel keys: [") + keys.join(QStringLiteral(", ")) + QLatin1Char(']'));
    consoleLog(QStringLiteral("[Parsing] Has result? ") + (keys.contains(QStringLiteral("result")) ? QStringLiteral("true") : QStringLiteral("false")));
    SessionAnalyticsModel m;
    m.m_taskId = jr::lenientText(j, "task_id");
    m.m_status = jr::lenientText(j, "status");
    m.m_result = SessionResult::fromJson(jr::strictObject(j, "result"));
    return m;
}

void reportBackendAnalysisFailure(const Json& error) {
    try {
        // A null error is sent as "-", so the report carries a visible placeholder.
        const QString text = error.is_null() ? QStringLiteral("-") : jr::textForm(error);
        ErrorReport report;
        report.reason = QStringLiteral("Backend analysis task failed");
        report.error = QStringLiteral("Backend analysis task failed");
        // Only the normalized text goes into the report. The fingerprint is the same three words
        // for every failure, whatever the error text says.
        report.extras = {{QStringLiteral("backend_error"), normalizedMessage(text)},
                         {QStringLiteral("fingerprint"), QStringList{QStringLiteral("backend"), QStringLiteral("analytics-task"),
                                                                      QStringLiteral("analysis-failed")}}};
        report.warning = true;
        reportError(report);
    } catch (...) {
        // Reporting a failure must never become one.
    }
}
