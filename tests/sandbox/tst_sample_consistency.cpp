/*
 * Loads the sample player's recorded answers and cross-checks their figures, so that two screens
 * showing the same match or total can't disagree. SampleView sorts the answers into named slots
 * once; the functions listed in invariants() read it as const and append disagreements to a Faults
 * collector; run() joins those lines, and an empty list means the sample holds. The check
 * functions don't depend on one another, so their order in the table sets just the order of the
 * output and the test rows. The QTest class at the end runs the invariants one per row, tests the
 * sample's dates under a fixed clock, and alters single values in a copied tree to show that the
 * matching invariant notices and blames the altered file.
 */
#include "test_registry.h"

#include "sandbox_sample_data.h"

#include "core/utils/clock.h"

#include "data/models/game_analysis/game_analysis_models.h"
#include "data/models/game_session/match_end_model.h"
#include "data/models/game_session/session_analytics_model.h"
#include "data/models/goal_setting/goal_setting_models.h"
#include "data/models/lessons/lesson_review_model.h"
#include "data/models/mini_goals/mini_goals_document.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "data/models/player_stats/player_stats_models.h"
#include "data/datasources/static_data/static_shared_data.h"
#include "data/models/static_data/shared_data_files.h"
#include "presentation/widgets/benchmark_explorer/benchmark_logic.h"
#include "presentation/widgets/goals/goal_setting_card.h"
#include "presentation/widgets/match_history/recent_matches_graph.h"
#include "presentation/widgets/pga/pga_debrief_adapter.h"
#include "presentation/widgets/role_insights/ri_mini_goals.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {
// One document of the sample: the file it came from and its body.
struct Doc {
    // The first field of a fault line, which aChangedFigureIsCaught compares with the path of the
    // file it altered. An empty name also serves as the mark of a slot that no answer filled, as
    // profiles() and playedMatchReachesTheProfile test it.
    QString file;
    Json body;
};

// Everything the sample player's screens read, gathered once from the manifest.
struct SampleView {
    std::map<qint64, Doc> analyses;   // finished analyses by match id, the played match included
    std::map<qint64, Doc> lessons;
    std::vector<Doc> histories;       // before play, then the two after-play answers
    Doc stats, miniGoals, areas, session, matchEnd;
    // These stay default-constructed, with an empty file name, when the after-play answers hold no
    // such document. profiles() then falls back to the documents from before play for the goals
    // and the areas.
    Doc statsPlayed, miniGoalsPlayed, areasPlayed; // the profile once the played match is in it
    std::map<QString, Doc> meta;      // by variant ("carry.rank_high")
    std::map<QString, Doc> similar, roleMeta;
    // Keyed by the whole request path, unlike meta and similar, because the checks build the path
    // from a match's hero and role and look it up as it stands.
    std::map<std::string, Doc> benchmarks; // the shared data's, by path
    std::map<std::string, Doc> explorer;   // the public per-hero benchmark files, by path
    std::map<qint64, QString> heroNames; // the hero lookup table
    std::map<qint64, QString> itemKeys;  // the key-item lookup table
    QStringList loadFaults;
    // A reference, so the sample data has to outlive the view. trendServesTheRangeAsked needs the
    // data itself, not the sorted slots, to install it in a backend.
    const SandboxSampleData& sample;

    // Walks the answers once and files each reply by its request path. A reply whose path fits
    // none of the branches is dropped, so a new kind of document needs its own slot and branch
    // here before a check can see it.
    explicit SampleView(const SandboxSampleData& d) : sample(d) {
        const std::string player = "/stats-api-dev/player/" + d.steamId().toStdString();
        // One answer may hold several replies for the same path, and sources is read by the same
        // index as replies, so the two have to run in parallel. In the single slots a later reply
        // overwrites an earlier one; histories keeps them all in order.
        const auto take = [&](const SampleAnswer& a, bool afterPlay) {
            for (size_t i = 0; i < a.replies.size(); ++i) {
                const Doc doc{QString::fromStdString(a.sources.at(i)), a.replies[i].second};
                const std::string& p = a.path;
                // Searching backwards from position 0 can match at the very start and nowhere
                // else, which makes this a prefix test.
                const auto starts = [&](const std::string& prefix) { return p.rfind(prefix, 0) == 0; };
                // Gives what follows the prefix, less a ".json" ending of five characters:
                // "/shared-data/v1/meta/carry.rank_high.json" becomes "carry.rank_high".
                // metaNamesAPick later splits that key at the dot to get the role.
                const auto tail = [&](const std::string& prefix) {
                    QString t = QString::fromStdString(p.substr(prefix.size()));
                    return t.endsWith(QLatin1String(".json")) ? t.chopped(5) : t;
                };
                // The player's own path is a prefix of the history, goals and analysis paths, so
                // it is compared whole. A prefix test for it would swallow the others.
                if (p == player + "/history") histories.push_back(doc);
                else if (p == player) (afterPlay ? statsPlayed : stats) = doc;
                else if (p == player + "/minigoals") (afterPlay ? miniGoalsPlayed : miniGoals) = doc;
                else if (p == "/goal-setting") (afterPlay ? areasPlayed : areas) = doc;
                else if (starts("/session-summary/")) session = doc;
                else if (starts("/shared-data/v1/meta/")) meta[tail("/shared-data/v1/meta/")] = doc;
                else if (starts("/shared-data/v1/similar/")) similar[tail("/shared-data/v1/similar/")] = doc;
                else if (starts("/shared-data/v1/role_meta/")) roleMeta[tail("/shared-data/v1/role_meta/")] = doc;
                else if (starts("/shared-data/v1/benchmarks/")) benchmarks[p] = doc;
                else if (starts("/benchmarks/hero_specific/")) explorer[p] = doc;
                else if (starts(player + "/pga/")) {
                    // Lessons and analyses share the "/pga/" prefix; the "/visualizations/" part
                    // tells them apart. What remains counts as an analysis when its status is
                    // "completed", so replies for a match still being analysed don't reach the
                    // checks.
                    const bool lesson = p.find("/visualizations/") != std::string::npos;
                    // A lesson is keyed by the id in its path: the added 5 skips "/pga/", and the
                    // text up to the next slash, such as 8100000104, is the match. An analysis is
                    // keyed by the match_id in its body instead, so the two maps meet on the same
                    // id if path and body agree.
                    if (lesson) lessons[QString::fromStdString(p.substr(player.size() + 5)).section(QLatin1Char('/'), 0, 0).toLongLong()] = doc;
                    else if (doc.body.value("status", std::string()) == "completed")
                        analyses[jr::parseIntLenient(jr::at(jr::at(doc.body, "general_match_info"), "match_id"))] = doc;
                }
            }
        };
        // The answers from before play go first. Checks rely on it: histories.front() is read as
        // the state before the played match and histories.back() as the state after it, and an
        // after-play analysis replaces an earlier one with the same id.
        for (const SampleAnswer& a : d.answers()) take(a, false);
        for (const SampleAnswer& a : d.answersAfterPlay()) take(a, true);
        // The end-of-match report is something the script posts, not an answer to a request, so it
        // is picked out of the posts by path. Its file name is therefore a description instead of
        // a path.
        for (const Json& post : d.playScript()["posts"])
            if (post.value("path", std::string()) == "/match_end") matchEnd = {QStringLiteral("the play script's /match_end"), post["body"]};

        // The lookup tables come from the assets directory, two levels above the fixtures, and not
        // from the sample. The ids in the sample are thus compared with a source that the sample
        // can't alter.
        const QString assets = QStringLiteral(VEXARIN_FIXTURES_DIR "/../../assets/");
        const Json heroTable = readJson(assets + QStringLiteral("hero_icons_mapped.json"));
        const Json itemTable = readJson(assets + QStringLiteral("key_item_mapped.json"));
        for (const Json& h : heroTable)
            heroNames[jr::parseIntLenient(jr::at(h, "hero_id"))] = QString::fromStdString(h.value("hero_name", std::string()));
        // The two tables have different shapes: the heroes are a list of objects that carry their
        // id, the items an object whose keys are the ids as text. Hence items() here and a plain
        // loop above.
        for (const auto& [id, item] : itemTable.items())
            itemKeys[QString::fromStdString(id).toLongLong()] = QString::fromStdString(item.value("key", std::string()));
    }

    // A file that can't be opened gives an empty list, which leaves the lookup table empty;
    // idsKnownToTheTables then reports the ids it looks up as unknown. Malformed text yields a
    // discarded value from the parser instead of an exception.
    static Json readJson(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return Json::array();
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
};

// Collects the disagreements of one invariant. A line reads "file | match | invariant: what", with
// "-" where no single match is concerned. The tests search for "invariant: what" as one piece of
// text and expect the line to start with the file, so the layout is part of what they check.
class Faults {
public:
    Faults(QString invariant) : m_invariant(std::move(invariant)) {}
    // The four texts go into one arg() call, which fills the markers in a single pass. Chained
    // calls would look for markers again inside texts already inserted, and the quoted sentences
    // and figures may hold percent signs.
    void add(const QString& file, const QString& match, const QString& what) {
        m_lines << QStringLiteral("%1 | %2 | %3: %4").arg(file, match.isEmpty() ? QStringLiteral("-") : match, m_invariant, what);
    }
    const QStringList& lines() const { return m_lines; }

private:
    QString m_invariant;
    QStringList m_lines;
};

// ---- reading helpers -----------------------------------------------------------------------------

const Json& at(const Json& j, std::initializer_list<const char*> keys) {
    // Follows one key per step and returns a reference, not a copy, so a document passed in has to
    // outlive the result. An empty key list gives back j itself.
    const Json* node = &j;
    for (const char* k : keys) node = &jr::at(*node, k);
    return *node;
}
double num(const Json& j, std::initializer_list<const char*> keys) { return jr::parseDoubleLenient(at(j, keys)); }
qint64 whole(const Json& j, std::initializer_list<const char*> keys) { return jr::parseIntLenient(at(j, keys)); }
// Anything but a JSON string reads as an empty text. A figure stored as a number therefore doesn't
// pass for the same figure stored as text, which matters where a check compares "radiant_win" or a
// "duration".
QString str(const Json& j, std::initializer_list<const char*> keys) {
    const Json& v = at(j, keys);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}
// The default tolerance lets two values differ by one step of the second decimal: 0.53 stands for
// 0.5333, and 0.53 beside 0.54 still passes. It is a little over 0.01 so that binary rounding
// doesn't tip that last case. NaN is near nothing, since the comparison is then false.
bool near(double a, double b, double tolerance = 0.011) { return std::abs(a - b) <= tolerance; }
QString mid(qint64 id) { return QStringLiteral("match %1").arg(id); }
// Only the seconds are padded, and hours aren't split off: 65 gives "1:05", 2405 gives "40:05" and
// 3900 gives "65:00". The duration texts of the sample are compared with this form letter for
// letter.
QString mmss(qint64 s) { return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')); }

// The order is that of the positions pos1 to pos5, because roleOf uses the position's index here.
// Reordering the list would give the analyses other roles.
const QStringList kRoles{QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane"), QStringLiteral("soft_support"),
                         QStringLiteral("hard_support")};

// Translates the position into the role key used by the history rows: "pos3" has index 2 and
// becomes "offlane". An unknown position gives an empty role, which reachedPhasesComplete and
// roleKeysNormal report.
QString roleOf(const Json& analysis) {
    const QString pos = str(analysis, {"hero_specific_info", "position"});
    const int i = QStringList{"pos1", "pos2", "pos3", "pos4", "pos5"}.indexOf(pos);
    return i < 0 ? QString() : kRoles[i];
}
qint64 durationOf(const Json& a) { return whole(a, {"general_match_info", "duration_seconds"}); }
// Compares without regard to case, and whatever isn't "won" counts as a loss, a missing result
// included.
bool wonOf(const Json& a) { return str(a, {"hero_specific_info", "result"}).toLower() == QLatin1String("won"); }

// The statistics and the written phase takes spell the same three phases differently. The arrays
// here run in parallel, so one index names the phase in both spellings and in the time limits.
const char* const kPhaseKeys[3] = {"0-10_min", "10-30_min", "30+_min"};
const char* const kAiKeys[3] = {"0_10_min", "10_30_min", "30_plus_min"};
// Phase limits in seconds. A phase covers the times after its start up to and including its end,
// so 10:00 itself belongs to the first phase.
const qint64 kPhaseStart[3] = {0, 600, 1800};
// The last phase has no end of its own; 2 to the power 40 seconds is longer than a match can be,
// so taking the smaller of it and the duration gives the duration.
const qint64 kPhaseEnd[3] = {600, 1800, 1LL << 40};

// The phase object as the app reads it ("30+_min", else "30_plus_min"); null when empty.
const Json& phaseOf(const Json& a, int i) {
    // A static null value lets the function return a reference for an absent phase. Callers may
    // probe it freely, since contains() on a null value is false and a loop over it runs zero
    // times.
    static const Json none;
    const Json& all = jr::at(a, "phase_wise_stats");
    const Json* p = &jr::at(all, kPhaseKeys[i]);
    // The second spelling is tried for the last phase alone, and just when the first is absent. An
    // "Empty" marker under the first spelling is not null and so doesn't fall through to the
    // second.
    if (i == 2 && p->is_null()) p = &jr::at(all, "30_plus_min");
    // A phase may be present as an object yet hold nothing but a note that it is empty or failed.
    // Those forms, and a phase whose hero damage is such a note, count as absent, so that
    // phasesPresentIffReached doesn't take the marker for figures.
    if (!p->is_object() || p->empty() || p->contains("Empty") || p->contains("error")) return none;
    if (jr::at(*p, "hero_damage_dealt").is_object() && jr::at(*p, "hero_damage_dealt").contains("Empty")) return none;
    return *p;
}
// Strictly longer than the start: a match of exactly 600 seconds has a laning phase and no second
// phase, while one of 601 seconds has both. This agrees with deaths at 10:00 being counted in the
// first phase.
bool reached(const Json& a, int i) { return durationOf(a) > kPhaseStart[i]; }

struct Kda {
    qint64 k = 0, d = 0, a = 0;
};
// Reads one phase's kills, deaths and assists under the names that role uses. Hard supports keep
// them in a nested block in all three phases; the other roles share names from ten minutes on and
// differ in laning, where mid and offlane take the last line. An absent phase gives zeros, so that
// phaseFiguresAddUp can sum the three without a special case.
Kda phaseKda(const QString& role, const Json& p, int i) {
    if (p.is_null()) return {};
    if (role == QLatin1String("hard_support")) return {whole(p, {"KDA_info", "kills"}), whole(p, {"KDA_info", "deaths"}), whole(p, {"KDA_info", "assists"})};
    if (i == 1) return {whole(p, {"kills_10_30"}), whole(p, {"deaths_10_30"}), whole(p, {"assists_10_30"})};
    if (i == 2) return {whole(p, {"kills_30_plus"}), whole(p, {"deaths_30_plus"}), whole(p, {"assists_30_plus"})};
    if (role == QLatin1String("carry")) return {whole(p, {"kills_0_10"}), whole(p, {"deaths_10"}), whole(p, {"assists_0_10"})};
    if (role == QLatin1String("soft_support")) return {whole(p, {"kills_at_10"}), whole(p, {"deaths_at_10"}), whole(p, {"assists_at_10"})};
    return {whole(p, {"kills_at_10"}), whole(p, {"deaths_at_10"}), whole(p, {"assists_0_10"})};
}

// The figures each role's phase views and debrief read from a phase that the match reached.
const std::map<QString, std::array<QStringList, 3>>& requiredPhaseKeys() {
    // For each role, three lists in phase order. The names have to be those the document uses for
    // that role, which is why the same figure appears as "lh_10" for a carry and "last_hits_at_10"
    // for a mid. reachedPhasesComplete expects "lane_result" to be text and the other entries not
    // to be, so a further text entry needs a change there too.
    static const std::map<QString, std::array<QStringList, 3>> keys{
        {"carry", {QStringList{"lane_result", "kills_0_10", "deaths_10", "assists_0_10", "lh_10", "denies_10", "networth_10", "networth_diff",
                               "gold_diff", "gpm_diff", "hero_damage_0_10", "tower_damage_0_10", "hero_damage_dealt", "farming_velocity",
                               "death_situation", "objective_focus"},
                   QStringList{"lane_result", "kills_10_30", "deaths_10_30", "assists_10_30", "last_hits_10_30", "networth_10_30",
                               "hero_damage_10_30", "building_damage_10_30", "gpm_diff", "team_kills_participation", "teamfight_impact",
                               "hero_damage_dealt", "buyback_readiness", "death_situation", "objective_focus", "post_aegis_objective", "farming_velocity"},
                   QStringList{"lane_result", "kills_30_plus", "deaths_30_plus", "assists_30_plus", "last_hits_30_plus", "networth_30_plus",
                               "tower_damage_30_plus", "teamfight_impact", "hero_damage_dealt", "buyback_readiness", "death_situation",
                               "objective_focus", "post_aegis_objective"}}},
        {"mid", {QStringList{"lane_result", "kills_at_10", "deaths_at_10", "assists_0_10", "last_hits_at_10", "denies_at_10", "level_at_10",
                             "hero_damage_0_10", "networth_0_10", "tower_damage_0_10", "gold_diff_vs_opponent", "xp_diff_vs_opponent",
                             "gpm_diff_vs_opponent", "runes_secured_0_10", "kill_participation"},
                 QStringList{"lane_result", "kills_10_30", "deaths_10_30", "assists_10_30", "last_hits_10_30", "networth_10_30",
                             "hero_damage_10_30", "tower_damage_10_30", "runes_secured_10_30", "teamfight_participation", "teamfight_damage",
                             "buyback_readiness", "objective_damage", "kill_participation", "gpm_diff_vs_opponent"},
                 QStringList{"lane_result", "kills_30_plus", "deaths_30_plus", "assists_30_plus", "last_hits_30_plus", "networth_30_plus",
                             "tower_damage_30_plus", "total_hero_damage_30_plus", "teamfight_participation", "buyback_readiness",
                             "kill_participation"}}},
        {"offlane", {QStringList{"lane_result", "kills_at_10", "deaths_at_10", "assists_0_10", "last_hits_at_10", "denies_at_10", "level_at_10",
                                 "hero_damage_0_10", "networth_0_10", "enemy_carry_cs_at_10", "enemy_carry_nw_at_10", "kill_participation"},
                     QStringList{"lane_result", "kills_10_30", "deaths_10_30", "assists_10_30", "last_hits_10_30", "networth_10_30",
                                 "hero_damage_10_30", "tower_damage_10_30", "kill_participation", "teamfight_participation", "cc_duration_dealt",
                                 "damage_taken_10_30", "buyback_readiness"},
                     QStringList{"lane_result", "kills_30_plus", "deaths_30_plus", "assists_30_plus", "last_hits_30_plus", "networth_30_plus",
                                 "tower_damage_30_plus", "kill_participation", "teamfight_participation", "cc_duration_dealt",
                                 "damage_taken_30_plus", "hero_damage_30_plus", "buyback_readiness"}}},
        {"soft_support", {QStringList{"lane_result", "kills_at_10", "deaths_at_10", "assists_at_10", "hero_damage_0_10", "last_hits_0_10",
                                      "obs_placed_0_10", "sen_placed_0_10", "dewarded_0_10", "smoke_used_0_10", "camps_stacked_0_10"},
                          QStringList{"lane_result", "kills_10_30", "deaths_10_30", "assists_10_30", "last_hits_10_30", "obs_placed_10_30",
                                      "sen_placed_10_30", "dewarded_10_30", "smoke_used_10_30", "kill_participation", "teamfight_participation",
                                      "save_items_on_allies", "buyback_readiness"},
                          QStringList{"lane_result", "kills_30_plus", "deaths_30_plus", "assists_30_plus", "last_hits_30_plus", "obs_placed_30_plus",
                                      "sen_placed_30_plus", "dewarded_30_plus", "kill_participation", "teamfight_participation",
                                      "save_items_on_allies", "buyback_readiness"}}},
        {"hard_support", {QStringList{"lane_result", "KDA_info", "wards_information", "camps_stacked", "damage_and_healing", "last_hits_0_10"},
                          QStringList{"lane_result", "KDA_info", "wards_information", "camps_stacked", "damage_and_healing",
                                      "teamfight_participation", "last_hits_10_30"},
                          QStringList{"lane_result", "KDA_info", "wards_information", "camps_stacked", "damage_and_healing",
                                      "teamfight_participation", "last_hits_30_plus", "buyback_readiness"}}},
    };
    return keys;
}

// Every text of an analysis that tells the story of the match.
QStringList storyTexts(const Json& a) {
    // Gathers the summary, the score reasons, the concern notes and the two lists of each phase
    // take. The checks on wording share this list, so a new text field has to be added here to be
    // held against the figures.
    QStringList out{str(a, {"summary", "defining_statement"}), str(a, {"summary", "text"})};
    for (const char* k : kAiKeys) {
        const Json& p = at(a, {"ai_phase_analysis", k});
        out << str(p, {"score_justification"}) << str(p, {"concern", "note"});
        for (const char* list : {"did_well", "areas_for_improvement"})
            for (const Json& t : jr::at(p, list))
                if (t.is_string()) out << QString::fromStdString(t.get<std::string>());
    }
    // A missing field was read as an empty text, and QString() compares equal to any empty string,
    // so this removes missing and blank entries alike.
    out.removeAll(QString());
    return out;
}

// The completed rows of one history document, by match id.
std::map<qint64, Json> rowsOf(const Json& history, bool completedOnly) {
    // Keyed by match id, so a match listed twice counts once and its later row stands. With
    // completedOnly false the pending and failed rows are included. The rows are copies, which
    // lets callers keep them apart from the document.
    std::map<qint64, Json> rows;
    for (const Json& r : jr::at(history, "matches"))
        if (!completedOnly || r.value("status", std::string()) == "completed") rows[jr::parseIntLenient(jr::at(r, "match_id"))] = r;
    return rows;
}
std::vector<Json> chronological(const std::map<qint64, Json>& rows) {
    std::vector<Json> v;
    for (const auto& [id, r] : rows) v.push_back(r);
    // The map hands the rows over in order of match id, and the stable sort keeps that order for
    // equal start times. The result is therefore the same on each run, which the ordered
    // comparisons of trends and runs need.
    std::stable_sort(v.begin(), v.end(), [](const Json& x, const Json& y) { return whole(x, {"start_time"}) < whole(y, {"start_time"}); });
    return v;
}
// History rows say "Won"; the games of the session summary say "Win" and are compared with that
// word where they are read. The spelling is matched exactly, so other results, and rows that have
// none yet, count as not won.
bool rowWon(const Json& r) { return r.value("result", std::string()) == "Won"; }

// ---- the invariants -------------------------------------------------------------------------------

using Check = std::function<void(const SampleView&, Faults&)>;

// Feeds the documents to the app's own readers and discards what they return: the point is that
// they don't throw. Some documents are then tested further, such as the lesson being complete and
// the benchmark holding a bucket for the match's length.
void documentsParse(const SampleView& v, Faults& f) {
    // Turns an exception from a reader into a fault line, so one refused document doesn't stop the
    // check before the others are read.
    const auto guard = [&](const Doc& d, const QString& match, const std::function<void()>& read) {
        try {
            read();
        } catch (const std::exception& e) {
            f.add(d.file, match, QStringLiteral("the app's reader refuses it: ") + QString::fromUtf8(e.what()));
        }
    };
    for (const auto& [id, d] : v.analyses) {
        guard(d, mid(id), [&] { PGADetailsModel::fromJson(d.body); });
        // The bracket's figures for the match's hero, role and length, as the session card reads them.
        const std::string path = QStringLiteral("/shared-data/v1/benchmarks/%1/legend/%2.json")
                                     .arg(whole(d.body, {"hero_specific_info", "hero_id"})).arg(roleOf(d.body)).toStdString();
        const auto b = v.benchmarks.find(path);
        if (b == v.benchmarks.end()) {
            // Without a file there is no bucket to look into, so the match is reported and the
            // loop goes on with the next analysis.
            f.add(d.file, mid(id), QStringLiteral("no shared benchmark at %1").arg(QString::fromStdString(path)));
            continue;
        }
        // The bucket's name is built from the duration as a temporary that lives until the end of
        // this statement, long enough for at() to use the key. The result refers into the
        // benchmark document and stays valid afterwards.
        const Json& bucket = at(b->second.body, {"buckets", benchmarkDurationBucket(durationOf(d.body)).toLatin1().constData()});
        if (!bucket.is_object()) f.add(b->second.file, mid(id), QStringLiteral("no bucket for a %1 match").arg(mmss(durationOf(d.body))));
        else guard(b->second, mid(id), [&] { BenchmarGCSModel::fromJson(bucket); });
    }
    for (const auto& [id, d] : v.lessons)
        guard(d, mid(id), [&] {
            // The reader returns something that may be empty, so no lesson at all and an
            // unfinished lesson are told apart from an exception, which the guard reports in its
            // own words.
            const auto l = LessonReviewModel::fromJson(d.body);
            if (!l || !l->isComplete()) f.add(d.file, mid(id), QStringLiteral("not a finished lesson"));
        });
    for (const Doc& d : v.histories) guard(d, {}, [&] { GameAnalysisResponseModel::fromJson(d.body); });
    guard(v.stats, {}, [&] { PlayerStatsResponseModel::fromJson(v.stats.body); });
    guard(v.miniGoals, {}, [&] { MiniGoalsDocument::fromJson(v.miniGoals.body); });
    guard(v.areas, {}, [&] { AreasToFocusResponse::fromJson(v.areas.body); });
    guard(v.session, {}, [&] { SessionAnalyticsModel::fromJson(v.session.body); });
    guard(v.matchEnd, {}, [&] { MatchEndModel::fromJson(v.matchEnd.body); });
    for (const auto& [role, d] : v.similar) guard(d, {}, [&] { SimilarHeroesFile::fromJson(d.body); });
    // With no analyses, the loops of most checks would run zero times and find nothing wrong. This
    // fault keeps an empty sample from passing that way.
    if (v.analyses.empty() || v.histories.empty()) f.add(QStringLiteral("sandbox.json"), {}, QStringLiteral("no analyses or no history"));
}

// Holds the figures to the scale of their field: scores run from 0 to 10, participations are
// fractions from 0 to 1, and the teamfight impact and the shares of good and bad games run to 100.
// A participation written as 62 instead of 0.62 is caught here.
void figuresWithinScales(const SampleView& v, Faults& f) {
    const auto range = [&](const Doc& d, const QString& match, const QString& what, double x, double lo, double hi) {
        // The limits themselves are allowed. NaN would slip through both comparisons, since they
        // are false for it, so finiteness is tested first.
        if (!std::isfinite(x) || x < lo || x > hi) f.add(d.file, match, QStringLiteral("%1 = %2 is outside %3..%4").arg(what).arg(x).arg(lo).arg(hi));
    };
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const Json& h = a["hero_specific_info"];
        for (const char* k : {"vexarin_score", "vexarin_score_0_10", "vexarin_score_10_30", "vexarin_score_30_plus"})
            range(d, mid(id), QString::fromLatin1(k), num(h, {k}), 0, 10);
        for (const char* k : {"kill_participation", "death_participation", "teamfight_participation"}) range(d, mid(id), QString::fromLatin1(k), num(h, {k}), 0, 1);
        for (const char* k : kAiKeys)
            if (at(a, {"ai_phase_analysis", k}).is_object()) range(d, mid(id), QStringLiteral("%1 score").arg(QLatin1String(k)), num(a, {"ai_phase_analysis", k, "score"}), 0, 10);
        // The phase figures are tested where they are present, because the set of keys differs by
        // role and phase. Whether a required key is missing is the concern of
        // reachedPhasesComplete.
        for (int i = 0; i < 3; ++i) {
            const Json& p = phaseOf(a, i);
            if (p.contains("teamfight_impact")) range(d, mid(id), QStringLiteral("teamfight_impact"), num(p, {"teamfight_impact"}), 0, 100);
            for (const char* k : {"kill_participation", "team_kills_participation"})
                if (p.contains(k)) range(d, mid(id), QString::fromLatin1(k), num(p, {k}), 0, 1);
            if (p.contains("teamfight_participation"))
                range(d, mid(id), QStringLiteral("teamfight_participation"), num(p, {"teamfight_participation"}), 0, 1);
        }
        // The overview bars carry the player's figure and the benchmark's, both as fractions,
        // unlike the session card's data, where participations are percentages.
        for (const char* k : {"kill_participation", "death_participation"})
            for (const char* side : {"raw", "benchmark"}) range(d, mid(id), QStringLiteral("session_screen.%1.%2").arg(QLatin1String(k), QLatin1String(side)), num(a, {"session_screen", k, side}), 0, 1);
    }
    for (const char* role : {"carry", "mid", "offlane", "soft_support", "hard_support"}) {
        const Json& sheet = at(v.stats.body, {"stat_classification", role});
        for (const auto& [cat, group] : jr::at(sheet, "categories").items())
            for (const auto& [key, s] : jr::at(group, "stats").items()) {
                const QString what = QStringLiteral("%1 %2").arg(QLatin1String(role), QString::fromStdString(key));
                range(v.stats, {}, what + QStringLiteral(" score"), num(s, {"score"}), 0, 10);
                // Good and bad are shares of the same games, so their sum is tested rather than
                // each alone: 60 and 50 are both possible shares, but 110 together is not.
                range(v.stats, {}, what + QStringLiteral(" good+bad %"), num(s, {"good_pct"}) + num(s, {"bad_pct"}), 0, 100);
            }
    }
}

// Tests that the winner, the player's side, the team scores and the player's own figures can
// belong to one match. Later checks take the team scores as the ground for participation, so this
// one first fits them to the result.
void resultSideAndScoreLine(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const bool won = wonOf(a);
        const bool radiant = str(a, {"hero_specific_info", "player_team"}) == QLatin1String("Radiant");
        const QString rw = str(a, {"general_match_info", "radiant_win"});
        // Radiant won exactly when the player's result and side agree: a win on Radiant, or a loss
        // on Dire, where both sides of the comparison are false. A win on Dire or a loss on
        // Radiant calls for something other than "1".
        if ((rw == QLatin1String("1")) != (won == radiant)) f.add(d.file, mid(id), QStringLiteral("radiant_win \"%1\" does not fit the result and side").arg(rw));
        // The two scores are stored by side, so the player's side decides which is the own team's
        // and which the enemy's.
        const qint64 own = whole(a, {"general_match_info", radiant ? "radiant_score" : "dire_score"});
        const qint64 other = whole(a, {"general_match_info", radiant ? "dire_score" : "radiant_score"});
        const qint64 k = whole(a, {"hero_specific_info", "player_kills"}), dd = whole(a, {"hero_specific_info", "player_deaths"}),
                     as = whole(a, {"hero_specific_info", "player_assists"});
        // A player gets either the kill or an assist for one kill of the team, so the two together
        // can't exceed the team's score. With 8 kills and 15 assists the team needs at least 23.
        if (k + as > own) f.add(d.file, mid(id), QStringLiteral("kills and assists %1 exceed the team's %2 kills").arg(k + as).arg(own));
        if (dd > other) f.add(d.file, mid(id), QStringLiteral("%1 deaths but the enemy killed %2").arg(dd).arg(other));
        // The sample's winner is expected to have the higher score. Equal scores are let through,
        // since they favour neither result.
        if (won != (own > other) && own != other) f.add(d.file, mid(id), QStringLiteral("score line %1:%2 on a %3").arg(own).arg(other).arg(won ? "win" : "loss"));
        if (str(a, {"general_match_info", "duration_display"}) != mmss(durationOf(a)))
            f.add(d.file, mid(id), QStringLiteral("duration_display %1 for %2 s").arg(str(a, {"general_match_info", "duration_display"})).arg(durationOf(a)));
    }
}

// Recomputes both participations from the team scores and then compares the copies on the overview
// bars with the hero info. For 8 kills and 10 assists in a team of 30 kills the result is 18 / 30
// = 0.6.
void participationFromTeamTotals(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const Json& h = a["hero_specific_info"];
        const bool radiant = str(h, {"player_team"}) == QLatin1String("Radiant");
        const double own = num(a, {"general_match_info", radiant ? "radiant_score" : "dire_score"});
        const double other = num(a, {"general_match_info", radiant ? "dire_score" : "radiant_score"});
        // A team without kills would mean dividing by zero; the participation is then taken as 0.
        // The line below does the same for an enemy without kills.
        const double kp = own > 0 ? (num(h, {"player_kills"}) + num(h, {"player_assists"})) / own : 0;
        const double dp = other > 0 ? num(h, {"player_deaths"}) / other : 0;
        if (!near(num(h, {"kill_participation"}), kp)) f.add(d.file, mid(id), QStringLiteral("kill_participation %1, team totals give %2").arg(num(h, {"kill_participation"})).arg(kp, 0, 'f', 2));
        if (!near(num(h, {"death_participation"}), dp)) f.add(d.file, mid(id), QStringLiteral("death_participation %1, team totals give %2").arg(num(h, {"death_participation"})).arg(dp, 0, 'f', 2));
        if (!near(num(a, {"session_screen", "kill_participation", "raw"}), num(h, {"kill_participation"})))
            f.add(d.file, mid(id), QStringLiteral("session_screen kill participation differs from hero_specific_info"));
        if (!near(num(a, {"session_screen", "death_participation", "raw"}), num(h, {"death_participation"})))
            f.add(d.file, mid(id), QStringLiteral("session_screen death participation differs from hero_specific_info"));
        // Teamfight participation is a figure of its own and may lie above kill participation, but
        // by 0.15 at most: beside 0.50, a value of 0.64 passes and 0.66 is reported.
        if (num(h, {"teamfight_participation"}) > num(h, {"kill_participation"}) + 0.15)
            f.add(d.file, mid(id), QStringLiteral("teamfight participation far above kill participation"));
    }
}

// Tests both directions: a reached phase needs statistics, a written take and a score above zero,
// and a phase that wasn't reached must have none of them. A match of 1500 seconds has the first
// two phases, so figures under "30+_min" would be as wrong as missing ones under "10-30_min".
void phasesPresentIffReached(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        for (int i = 0; i < 3; ++i) {
            const bool r = reached(a, i);
            const bool stats = !phaseOf(a, i).is_null();
            const bool take = at(a, {"ai_phase_analysis", kAiKeys[i]}).is_object();
            const QString dur = mmss(durationOf(a));
            if (r != stats) f.add(d.file, mid(id), QStringLiteral("phase %1 stats %2 in a %3 match").arg(QLatin1String(kPhaseKeys[i]), stats ? "present" : "absent", dur));
            if (r != take) f.add(d.file, mid(id), QStringLiteral("phase take %1 %2 in a %3 match").arg(QLatin1String(kAiKeys[i]), take ? "present" : "absent", dur));
            // Runs in phase order like kPhaseKeys and kAiKeys, so the same index picks the score
            // field.
            const char* score[3] = {"vexarin_score_0_10", "vexarin_score_10_30", "vexarin_score_30_plus"};
            if (r != (num(a, {"hero_specific_info", score[i]}) > 0))
                f.add(d.file, mid(id), QStringLiteral("%1 = %2 in a %3 match").arg(QLatin1String(score[i])).arg(num(a, {"hero_specific_info", score[i]})).arg(dur));
        }
    }
}

// Looks for the figures that requiredPhaseKeys() lists for the match's role in the phases that
// hold statistics. The missing keys of a phase are gathered into one fault instead of one apiece.
void reachedPhasesComplete(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const auto it = requiredPhaseKeys().find(roleOf(d.body));
        if (it == requiredPhaseKeys().end()) {
            f.add(d.file, mid(id), QStringLiteral("position \"%1\" names no role").arg(str(d.body, {"hero_specific_info", "position"})));
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            const Json& p = phaseOf(d.body, i);
            // An absent phase isn't judged here. Whether it ought to be there is decided by
            // phasesPresentIffReached.
            if (p.is_null()) continue;
            QStringList missing;
            for (const QString& k : it->second[i]) {
                const Json& x = jr::at(p, k.toLatin1().constData());
                // A key counts as missing when it is null, an empty object or an "Empty" marker,
                // and also when it has the wrong kind: the lane result must be text and the other
                // entries must not be. A figure of 0 passes, because it is a number and a real
                // count.
                if (x.is_null() || (x.is_object() && (x.empty() || x.contains("Empty"))) || x.is_string() != (k == QLatin1String("lane_result")))
                    missing << k;
            }
            if (!missing.isEmpty()) f.add(d.file, mid(id), QStringLiteral("%1 of a %2 lacks %3").arg(QLatin1String(kPhaseKeys[i]), it->first, missing.join(QStringLiteral(", "))));
        }
    }
}

// Sums the three phases and compares them with the match, then compares the places that repeat
// laning figures, deaths and KDA. A figure changed in one phase shows up both in the sum and in
// the copies kept elsewhere.
void phaseFiguresAddUp(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const Json& h = a["hero_specific_info"];
        const QString role = roleOf(a);
        Kda sum;
        for (int i = 0; i < 3; ++i) {
            const Json& p = phaseOf(a, i);
            const Kda x = phaseKda(role, p, i);
            // The sum is taken before absent phases are skipped; phaseKda gave zeros for them, so
            // the order makes no difference to the totals.
            sum.k += x.k, sum.d += x.d, sum.a += x.a;
            if (p.is_null()) continue;
            // The buyback block lists the deaths one by one and also counts them. Both numbers
            // have to equal the deaths of the phase; a block holding an "Empty" marker is passed
            // over.
            if (const Json& b = jr::at(p, "buyback_readiness"); b.is_object() && !b.contains("Empty")) {
                // A missing log list counts as zero logs, which fits a phase without deaths and is
                // reported for one that has some.
                const qint64 logs = qint64(jr::at(b, "death_logs").is_array() ? jr::at(b, "death_logs").size() : 0);
                if (whole(b, {"total_deaths"}) != x.d || logs != x.d)
                    f.add(d.file, mid(id), QStringLiteral("%1 buyback readiness holds %2 deaths and %3 logs, the phase %4 deaths")
                                               .arg(QLatin1String(kPhaseKeys[i])).arg(whole(b, {"total_deaths"})).arg(logs).arg(x.d));
            }
            // The hero info repeats some laning figures, so the first phase has a second source to
            // agree with. The later phases have none there.
            if (i == 0) {
                if (x.d != whole(h, {"deaths_at_10"})) f.add(d.file, mid(id), QStringLiteral("%1 deaths in laning, deaths_at_10 %2").arg(x.d).arg(whole(h, {"deaths_at_10"})));
                if (x.k != whole(h, {"kills_at_10"})) f.add(d.file, mid(id), QStringLiteral("%1 kills in laning, kills_at_10 %2").arg(x.k).arg(whole(h, {"kills_at_10"})));
                // A carry's laning last hits stand under another name than a mid's or an
                // offlaner's. The comparison below is limited to those three roles, so what is
                // read here for a support isn't used.
                const qint64 lh = role == QLatin1String("carry") ? whole(p, {"lh_10"}) : whole(p, {"last_hits_at_10"});
                if ((role == QLatin1String("carry") || role == QLatin1String("mid") || role == QLatin1String("offlane")) && lh != whole(h, {"last_hits_at_10"}))
                    f.add(d.file, mid(id), QStringLiteral("laning last hits %1, last_hits_at_10 %2").arg(lh).arg(whole(h, {"last_hits_at_10"})));
            }
        }
        if (sum.k != whole(h, {"player_kills"}) || sum.d != whole(h, {"player_deaths"}) || sum.a != whole(h, {"player_assists"}))
            f.add(d.file, mid(id), QStringLiteral("phases add up to %1/%2/%3, the match is %4/%5/%6")
                                       .arg(sum.k).arg(sum.d).arg(sum.a).arg(whole(h, {"player_kills"})).arg(whole(h, {"player_deaths"})).arg(whole(h, {"player_assists"})));
        // The field name is joined into a temporary byte array that lives until the end of the
        // statement, so its character pointer is valid while whole() reads it.
        for (const char* k : {"kills", "deaths", "assists"})
            if (whole(a, {"session_screen", k, "raw"}) != whole(h, {(QByteArray("player_") + k).constData()}))
                f.add(d.file, mid(id), QStringLiteral("session_screen %1 differs from the match").arg(QLatin1String(k)));
        // Kills plus assists over deaths, with the deaths taken as at least 1: 8/4/10 gives 18 / 4
        // = 4.5, and 8/0/10 gives 18 rather than a division by zero.
        if (std::abs(num(h, {"KDA"}) - double(sum.k + sum.a) / double(std::max<qint64>(1, sum.d))) > 0.011)
            f.add(d.file, mid(id), QStringLiteral("KDA %1 does not follow the kills, deaths and assists").arg(num(h, {"KDA"})));
    }
}

// Places the time stamps of a match inside its duration: deaths and buybacks, level times, item
// purchases and the lane moments of a lesson. Shortening a match without changing its events is
// the case that this catches.
void timesWithinTheMatch(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const qint64 dur = durationOf(a);
        for (int i = 0; i < 3; ++i) {
            const Json& p = phaseOf(a, i);
            for (const Json& log : at(p, {"buyback_readiness", "death_logs"})) {
                const qint64 t = whole(log, {"death_time"});
                // A death must fall after the phase's start and no later than its end or the
                // match's end, whichever comes first. In the "10-30_min" block of a 1500 second
                // match that is 601 to 1500 seconds.
                if (t <= kPhaseStart[i] || t > std::min(kPhaseEnd[i], dur))
                    f.add(d.file, mid(id), QStringLiteral("a death at %1 in %2 of a %3 match").arg(mmss(t), QLatin1String(kPhaseKeys[i]), mmss(dur)));
                if (const Json& b = jr::at(log, "buyback_time"); b.is_string()) {
                    const QStringList ms = QString::fromStdString(b.get<std::string>()).split(QLatin1Char(':'));
                    // Turns "31:05" into 31 * 60 + 5 = 1865 seconds. The local name hides the
                    // helper at() until the end of this block, so the helper can't be called in
                    // here. A buyback may share its second with the death but not come before it.
                    const qint64 at = ms.value(0).toLongLong() * 60 + ms.value(1).toLongLong();
                    if (ms.size() != 2 || at < t || at > dur) f.add(d.file, mid(id), QStringLiteral("a buyback at %1").arg(QString::fromStdString(b.get<std::string>())));
                }
            }
        }
        qint64 last = 0;
        for (const auto& [level, t] : jr::at(a, "level_progress").items()) {
            // Levels that hold something other than a number carry no time to test and are passed
            // over.
            if (!t.is_number()) continue;
            if (t.get<qint64>() > dur) f.add(d.file, mid(id), QStringLiteral("level %1 at %2, after the match").arg(QString::fromStdString(level), mmss(t.get<qint64>())));
            last = std::max(last, t.get<qint64>());
        }
        for (const auto& [name, item] : jr::at(a, "key_items_timing").items())
            if (item.is_object() && item.contains("time") && (whole(item, {"time"}) < 0 || whole(item, {"time"}) > dur))
                f.add(d.file, mid(id), QStringLiteral("%1 bought at %2 in a %3 match").arg(QString::fromStdString(name), mmss(whole(item, {"time"})), mmss(dur)));
        // The end may lie later than the start plus the duration, but not earlier. The gap isn't
        // limited here.
        if (whole(a, {"hero_specific_info", "end_time"}) < whole(a, {"hero_specific_info", "start_time"}) + dur)
            f.add(d.file, mid(id), QStringLiteral("end_time before start_time plus the duration"));
        // Not each match has a lesson, so a missing one is no fault. Lane moments are limited to
        // the first 600 seconds as well as to the match, which matters for a match shorter than
        // ten minutes.
        if (const auto l = v.lessons.find(id); l != v.lessons.end())
            for (const Json& m : at(l->second.body, {"card", "moments"}))
                if (whole(m, {"time"}) > 600 || whole(m, {"time"}) > dur) f.add(l->second.file, mid(id), QStringLiteral("a lane moment at %1").arg(mmss(whole(m, {"time"}))));
    }
}

// Compares the last point of the graph's lines with the single figures shown for the end of the
// match, and the lines with one another. Net worth, benchmark net worth and experience have to be
// exactly equal, since the same number is written in both places.
void graphsEndOnTheFigures(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const Json& raw = at(a, {"graph_info", "raw"});
        const Json& bench = at(a, {"graph_info", "benchmarks"});
        // A point that isn't a number becomes NaN instead of being left out, so the later points
        // keep their places. As the last point it equals nothing, and the comparisons with the
        // final figures report it.
        const auto series = [](const Json& s) {
            std::vector<double> out;
            for (const Json& x : s) out.push_back(x.is_number() ? x.get<double>() : NAN);
            return out;
        };
        const std::vector<double> nw = series(jr::at(raw, "net_worth")), gold = series(jr::at(raw, "gold")), xp = series(jr::at(raw, "xp"));
        const std::vector<double> bnw = series(jr::at(bench, "net_worth")), bxp = series(jr::at(bench, "xp"));
        // The loop further down reads gold by the index of net worth, and back() needs at least
        // one point, so lines that are empty or of unequal length end the check for this match.
        if (nw.empty() || gold.size() != nw.size() || xp.size() != nw.size()) {
            f.add(d.file, mid(id), QStringLiteral("graph series of %1, %2 and %3 points").arg(nw.size()).arg(gold.size()).arg(xp.size()));
            continue;
        }
        const double netWorth = num(a, {"hero_specific_info", "net_worth"});
        if (nw.back() != netWorth || num(a, {"session_screen", "net_worth", "raw"}) != netWorth)
            f.add(d.file, mid(id), QStringLiteral("net worth ends at %1 in the graph, %2 on the card, %3 in the match").arg(nw.back()).arg(num(a, {"session_screen", "net_worth", "raw"})).arg(netWorth));
        if (bnw.empty() || bnw.back() != num(a, {"session_screen", "net_worth", "benchmark"}))
            f.add(d.file, mid(id), QStringLiteral("benchmark net worth ends at %1 in the graph, %2 on the bar").arg(bnw.empty() ? 0 : bnw.back()).arg(num(a, {"session_screen", "net_worth", "benchmark"})));
        if (xp.back() != num(a, {"hero_specific_info", "total_xp"}))
            f.add(d.file, mid(id), QStringLiteral("experience ends at %1, total_xp is %2").arg(xp.back()).arg(num(a, {"hero_specific_info", "total_xp"})));
        // Net worth is a part of the gold earned so far, so the total may not lie below it. The
        // loop stops at the first such point, which gives one fault per match and not one per
        // minute.
        for (size_t i = 0; i < nw.size(); ++i)
            if (gold[i] < nw[i]) {
                f.add(d.file, mid(id), QStringLiteral("total gold %1 below net worth %2 at point %3").arg(gold[i]).arg(nw[i]).arg(i));
                break;
            }
        // Total gold counts the starting gold and what the GPM earned over the match.
        const double gpmGold = 600 + num(a, {"hero_specific_info", "GPM"}) * double(durationOf(a)) / 60.0;
        // For a GPM of 500 over 2400 seconds the expected total is 600 + 500 * 40 = 20600, and 2 %
        // of that leaves 412 gold either way. The margin is needed because the GPM is a rate and
        // doesn't give back the exact total.
        if (std::abs(gold.back() - gpmGold) > 0.02 * gpmGold)
            f.add(d.file, mid(id), QStringLiteral("total gold %1 does not follow GPM over the match (%2)").arg(gold.back()).arg(gpmGold, 0, 'f', 0));
        // The benchmark lines are drawn beside the player's, point for point, so they need the
        // same number of points.
        if (bxp.empty() || bnw.size() != nw.size() || bxp.size() != nw.size()) f.add(d.file, mid(id), QStringLiteral("benchmark series of another length"));
    }
}

// Holds the wording of the analysis against its figures: words of winning or losing against the
// result and the lane, "carried" against the role, and the numbers quoted in a phase take against
// the statistics.
void textsFollowTheFigures(const SampleView& v, Faults& f) {
    // The patterns name the game or the match in full, so "won your lane" isn't mistaken for a won
    // match. The lane has its own patterns below, because a lane may be won in a lost match.
    static const QRegularExpression winWords(QStringLiteral("\\b(won game|won the game|won the match|closed the match|closed it out|took the game)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lossWords(QStringLiteral("\\b(lost game|lost the game|lost the match|thrown|game slipped)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression laneWon(QStringLiteral("\\b(won (your|the) lane)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression laneLost(QStringLiteral("\\b(lost (your|the) lane)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression carried(QStringLiteral("\\bcarried\\b"), QRegularExpression::CaseInsensitiveOption);
    // Gathers, for each summary text, the results it was used for. The set holds true, false or
    // both, so a size above 1 means that the same sentence explains wins and losses.
    std::map<QString, std::set<bool>> evidence;
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const bool won = wonOf(a);
        // Taken from the laning statistics and put in lower case; the hero info has its own copy,
        // compared further down.
        const QString lane = str(phaseOf(a, 0), {"lane_result"}).toLower();
        const QString role = roleOf(a);
        for (const QString& t : storyTexts(a)) {
            if (won && t.contains(lossWords)) f.add(d.file, mid(id), QStringLiteral("a win reads \"%1\"").arg(t));
            if (!won && t.contains(winWords)) f.add(d.file, mid(id), QStringLiteral("a loss reads \"%1\"").arg(t));
            if (t.contains(laneWon) && lane != QLatin1String("won")) f.add(d.file, mid(id), QStringLiteral("lane %1 but \"%2\"").arg(lane, t));
            if (t.contains(laneLost) && lane != QLatin1String("lost")) f.add(d.file, mid(id), QStringLiteral("lane %1 but \"%2\"").arg(lane, t));
            // Both support roles end in "support", so one test covers them.
            if (t.contains(carried) && role.endsWith(QLatin1String("support"))) f.add(d.file, mid(id), QStringLiteral("a %1 reads \"%2\"").arg(role, t));
        }
        evidence[str(a, {"summary", "text"})].insert(won);
        if (str(at(a, {"hero_specific_info"}), {"lane_result"}).toLower() != lane)
            f.add(d.file, mid(id), QStringLiteral("lane_result %1 in the hero info, %2 in laning").arg(str(at(a, {"hero_specific_info"}), {"lane_result"}), lane));
        for (int i = 0; i < 3; ++i) {
            const Json& take = at(a, {"ai_phase_analysis", kAiKeys[i]});
            if (!take.is_object()) continue;
            const QString concern = str(take, {"concern", "name"});
            const qint64 deaths = phaseKda(role, phaseOf(a, i), i).d;
            // The concern's value is text, so the count is turned into text for the comparison:
            // three deaths must read "3". Concerns about other stats aren't compared here.
            if (concern.compare(QLatin1String("deaths"), Qt::CaseInsensitive) == 0 && str(take, {"concern", "value"}) != QString::number(deaths))
                f.add(d.file, mid(id), QStringLiteral("\"Concern: Deaths %1\" in %2 with %3 deaths").arg(str(take, {"concern", "value"}), QLatin1String(kAiKeys[i])).arg(deaths));
            const QString stat = str(take, {"key_stat", "name"}).toLower();
            // The hero info holds last hits for the first ten minutes, so this stat can be
            // compared for the laning take alone.
            if (i == 0 && stat.startsWith(QLatin1String("last hits")) && whole(take, {"key_stat", "value"}) != whole(a, {"hero_specific_info", "last_hits_at_10"}))
                f.add(d.file, mid(id), QStringLiteral("key stat last hits %1, last_hits_at_10 %2").arg(whole(take, {"key_stat", "value"})).arg(whole(a, {"hero_specific_info", "last_hits_at_10"})));
            // The score of a take is repeated in the hero info under a name of its own for each
            // phase; the index picks the matching one.
            if (!near(num(take, {"score"}), num(a, {"hero_specific_info", i == 0 ? "vexarin_score_0_10" : i == 1 ? "vexarin_score_10_30" : "vexarin_score_30_plus"})))
                f.add(d.file, mid(id), QStringLiteral("the %1 take scores %2, the hero info another").arg(QLatin1String(kAiKeys[i])).arg(num(take, {"score"})));
        }
    }
    for (const auto& [text, results] : evidence)
        if (results.size() > 1) f.add(QStringLiteral("sample/pga/*"), {}, QStringLiteral("the evidence \"%1\" stands on wins and losses alike").arg(text));
}

// Takes the analysis of a match as the reference and compares with it, in turn, the history rows,
// the trend points of the profile, the end-of-match report and the session game. A match changed
// in one place has to be changed in all of them.
void rowsAnalysesAndSessionCardAgree(const SampleView& v, Faults& f) {
    for (const Doc& hd : v.histories)
        for (const auto& [id, r] : rowsOf(hd.body, true)) {
            // Just the finished rows are looked up: a pending or failed match has no analysis to
            // compare with.
            const auto it = v.analyses.find(id);
            if (it == v.analyses.end()) {
                f.add(hd.file, mid(id), QStringLiteral("a finished row without its analysis"));
                continue;
            }
            const Json& a = it->second.body;
            const Json& h = a["hero_specific_info"];
            // The tolerance covers floating-point noise and no rounding: both documents should
            // hold the same number.
            const auto same = [&](const char* what, double row, double analysis) {
                if (std::abs(row - analysis) > 1e-9) f.add(hd.file, mid(id), QStringLiteral("%1 %2 in the row, %3 in the analysis").arg(QLatin1String(what)).arg(row).arg(analysis));
            };
            same("kills", num(r, {"kills"}), num(h, {"player_kills"}));
            same("deaths", num(r, {"deaths"}), num(h, {"player_deaths"}));
            same("assists", num(r, {"assists"}), num(h, {"player_assists"}));
            same("gpm", num(r, {"gpm"}), num(h, {"GPM"}));
            same("xpm", num(r, {"xpm"}), num(h, {"XPM"}));
            same("net worth", num(r, {"net_worth"}), num(h, {"net_worth"}));
            same("hero", num(r, {"hero_id"}), num(h, {"hero_id"}));
            same("score", num(r, {"vexarin_score"}), num(h, {"vexarin_score"}));
            same("start", num(r, {"start_time"}), num(h, {"start_time"}));
            if (str(r, {"duration"}) != mmss(durationOf(a))) f.add(hd.file, mid(id), QStringLiteral("duration %1 in the row, %2 in the analysis").arg(str(r, {"duration"}), mmss(durationOf(a))));
            if (str(r, {"result"}) != str(h, {"result"})) f.add(hd.file, mid(id), QStringLiteral("result differs"));
            if (r.value("is_radiant", false) != (str(h, {"player_team"}) == QLatin1String("Radiant"))) f.add(hd.file, mid(id), QStringLiteral("side differs"));
            if (str(r, {"role"}) != roleOf(a)) f.add(hd.file, mid(id), QStringLiteral("role %1 in the row, position %2 in the analysis").arg(str(r, {"role"}), str(h, {"position"})));
            // The text is rebuilt from the row's own numbers, which were compared with the
            // analysis above, so a stale text is reported apart from a wrong figure.
            if (str(r, {"kda"}) != QStringLiteral("%1/%2/%3").arg(whole(r, {"kills"})).arg(whole(r, {"deaths"})).arg(whole(r, {"assists"})))
                f.add(hd.file, mid(id), QStringLiteral("kda text %1").arg(str(r, {"kda"})));
        }
    for (const Json& t : jr::at(v.stats.body, "match_trends")) {
        const qint64 id = jr::parseIntLenient(jr::at(t, "match_id"));
        const auto it = v.analyses.find(id);
        if (it == v.analyses.end()) {
            f.add(v.stats.file, mid(id), QStringLiteral("a trend point without its analysis"));
            continue;
        }
        const Json& h = it->second.body["hero_specific_info"];
        // Trend points are compared without a tolerance, and several fields share one fault, so
        // the line names the match but not the field that differs.
        if (num(t, {"gpm"}) != num(h, {"GPM"}) || num(t, {"xpm"}) != num(h, {"XPM"}) || num(t, {"vexarin_score"}) != num(h, {"vexarin_score"}) ||
            str(t, {"result"}) != str(h, {"result"}) || num(t, {"start_time"}) != num(h, {"start_time"}) || num(t, {"hero_id"}) != num(h, {"hero_id"}))
            f.add(v.stats.file, mid(id), QStringLiteral("the trend point differs from the analysis"));
    }
    // The session card and the coach's end-of-match report describe the played match.
    const Json& sd = jr::at(v.matchEnd.body, "session_data");
    const qint64 played = jr::parseIntLenient(jr::at(v.matchEnd.body, "match_id"));
    const auto it = v.analyses.find(played);
    // The rest of the function reads the played match's analysis, so it can't go on without it.
    // Earlier faults are already recorded at this point.
    if (it == v.analyses.end()) return f.add(v.matchEnd.file, mid(played), QStringLiteral("the played match has no analysis"));
    const Json& h = it->second.body["hero_specific_info"];
    // Pairs the report's field with the analysis' name for the same figure, such as "last_hits"
    // with "total_lh". The first entry spells out std::pair, which fixes the element type for the
    // plain braces after it.
    for (const auto& [key, hk] : {std::pair{"kills", "player_kills"}, {"deaths", "player_deaths"}, {"assists", "player_assists"}, {"net_worth", "net_worth"},
                                  {"xpm", "XPM"}, {"hero_id", "hero_id"}, {"last_hits", "total_lh"}, {"denies", "total_dh"},
                                  {"observer_ward", "total_obs_placed"}, {"sentry_ward", "total_sen_placed"}})
        if (num(sd, {key}) != num(h, {hk})) f.add(v.matchEnd.file, mid(played), QStringLiteral("%1 %2, the analysis %3").arg(QLatin1String(key)).arg(num(sd, {key})).arg(num(h, {hk})));
    // The report may not carry the same figure twice under two spellings, because a reader could
    // then take either one.
    for (const char* legacy : {"kill", "death", "assist", "networth", "lasthit"})
        if (sd.contains(legacy)) f.add(v.matchEnd.file, mid(played), QStringLiteral("a second \"%1\" figure beside the first").arg(QLatin1String(legacy)));
    // The report gives participation in per cent and the analysis as a fraction, so 60 is divided
    // by 100 before it is compared with 0.6. The session games below use per cent too.
    if (!near(num(sd, {"kill_participant"}) / 100.0, num(h, {"kill_participation"})) || !near(num(sd, {"death_participant"}) / 100.0, num(h, {"death_participation"})))
        f.add(v.matchEnd.file, mid(played), QStringLiteral("participation differs from the analysis"));
    if (whole(sd, {"duration_seconds"}) != durationOf(it->second.body)) f.add(v.matchEnd.file, mid(played), QStringLiteral("duration differs from the analysis"));
    if (str(sd, {"result"}) != str(h, {"result"})) f.add(v.matchEnd.file, mid(played), QStringLiteral("result differs from the analysis"));
    for (const Json& g : at(v.session.body, {"result", "game_analysis"})) {
        // The session may hold other games as well; the comparison concerns the played one.
        if (jr::parseIntLenient(jr::at(g, "match_id")) != played) continue;
        for (const auto& [key, hk] : {std::pair{"kills", "player_kills"}, {"deaths", "player_deaths"}, {"assists", "player_assists"}, {"net_worth", "net_worth"},
                                      {"xpm", "XPM"}, {"last_hits", "total_lh"}, {"denies", "total_dh"}})
            if (num(g, {"stats", key}) != num(h, {hk})) f.add(v.session.file, mid(played), QStringLiteral("%1 %2 on the session card, %3 in the analysis").arg(QLatin1String(key)).arg(num(g, {"stats", key})).arg(num(h, {hk})));
        if (!near(num(g, {"stats", "kill_participation"}) / 100.0, num(h, {"kill_participation"})))
            f.add(v.session.file, mid(played), QStringLiteral("kill participation %1 % on the session card, %2 in the analysis").arg(num(g, {"stats", "kill_participation"})).arg(num(h, {"kill_participation"})));
        if ((str(g, {"result"}) == QLatin1String("Win")) != wonOf(it->second.body)) f.add(v.session.file, mid(played), QStringLiteral("result differs from the analysis"));
    }
}

// The played match's session card reads the bracket's figures at the match's end and its analysis
// brings its own benchmarks: both describe one match, so they are one set of figures.
void sessionCardBenchmarkIsTheAnalysis(const SampleView& v, Faults& f) {
    // Finds the shared bucket for the played match's hero, role and length, and compares its
    // figures with the benchmark values inside the analysis. Changing one of the two sources alone
    // makes the session card and the analysis judge the same match differently.
    const qint64 played = jr::parseIntLenient(jr::at(v.matchEnd.body, "match_id"));
    const auto it = v.analyses.find(played);
    if (it == v.analyses.end()) return f.add(v.matchEnd.file, mid(played), QStringLiteral("the played match has no analysis"));
    const Json& a = it->second.body;
    const std::string path = QStringLiteral("/shared-data/v1/benchmarks/%1/legend/%2.json")
                                 .arg(whole(a, {"hero_specific_info", "hero_id"})).arg(roleOf(a)).toStdString();
    const auto b = v.benchmarks.find(path);
    // The path is built like the one in documentsParse. A hero or role for which the sample has no
    // file ends the check here with that path in the message.
    if (b == v.benchmarks.end()) return f.add(it->second.file, mid(played), QStringLiteral("no shared benchmark at %1").arg(QString::fromStdString(path)));
    const Json& bucket = at(b->second.body, {"buckets", benchmarkDurationBucket(durationOf(a)).toLatin1().constData()});
    const Json& ss = at(a, {"session_screen"});
    // Each entry holds the bucket's name, the name in the analysis and a factor. The factor is 100
    // for the participations, which the bucket gives in per cent: a benchmark of 0.62 in the
    // analysis must stand as 62 in the bucket.
    for (const auto& [key, sk, scale] : {std::tuple{"net_worth", "net_worth", 1.0}, {"xp_per_min", "xpm", 1.0}, {"last_hits", "last_hits", 1.0},
                                         {"denies", "denies", 1.0}, {"kills", "kills", 1.0}, {"deaths", "deaths", 1.0}, {"assists", "assists", 1.0},
                                         {"kill_participation", "kill_participation", 100.0}, {"death_participation", "death_participation", 100.0},
                                         {"obs_placed", "observer_wards_placed", 1.0}, {"sen_placed", "sentry_wards_placed", 1.0}})
        if (!near(num(bucket, {key}), scale * num(ss, {sk, "benchmark"})))
            f.add(b->second.file, mid(played), QStringLiteral("%1 %2 for the session card, %3 in the analysis").arg(QLatin1String(key)).arg(num(bucket, {key})).arg(scale * num(ss, {sk, "benchmark"})));
}

// Recomputes the totals, averages and recent results of each history document from its own rows.
// Averages rest on the finished rows, while the match totals count the pending and failed ones
// too.
void historyAggregates(const SampleView& v, Faults& f) {
    for (const Doc& hd : v.histories) {
        const Json& doc = hd.body;
        const auto all = rowsOf(doc, false);
        const std::vector<Json> done = chronological(rowsOf(doc, true));
        // The means divide by the number of finished rows, and the most played hero is read from a
        // non-empty map, so a history without finished rows is skipped.
        if (done.empty()) continue;
        const auto mean = [&](const char* k) {
            double s = 0;
            for (const Json& r : done) s += num(r, {k});
            return s / double(done.size());
        };
        qint64 wins = 0, coached = 0;
        std::map<qint64, int> heroes;
        std::map<QString, int> roles;
        for (const Json& r : done) {
            // Adding a bool adds 1 for a win and 0 otherwise; the coached count on the next line
            // works alike.
            wins += rowWon(r);
            coached += r.value("coached", false);
            ++heroes[whole(r, {"hero_id"})];
            ++roles[str(r, {"role"})];
        }
        const Json& s = doc["stats"];
        // The default tolerance allows for two decimals in averages and rates. Counts and whole
        // figures pass 0, which demands equality.
        const auto expect = [&](const char* what, double got, double want, double tol = 0.011) {
            if (std::abs(got - want) > tol) f.add(hd.file, {}, QStringLiteral("%1 %2, the rows give %3").arg(QLatin1String(what)).arg(got).arg(want));
        };
        expect("total_games", num(s, {"total_games"}), double(done.size()), 0);
        expect("win_rate", num(s, {"win_rate"}), 100.0 * double(wins) / double(done.size()));
        // The average GPM and XPM are cut down to whole numbers, not rounded: a mean of 512.7 is
        // shown as 512. The KDA text below cuts its three averages in the same way.
        expect("avg_gpm", num(s, {"avg_gpm"}), std::floor(mean("gpm")), 0);
        expect("avg_xpm", num(s, {"avg_xpm"}), std::floor(mean("xpm")), 0);
        expect("overall_score", num(s, {"overall_score"}), mean("vexarin_score"));
        expect("games_with_vexarin", num(s, {"games_with_vexarin"}), double(coached), 0);
        const QString kda = QStringLiteral("%1/%2/%3").arg(qint64(mean("kills"))).arg(qint64(mean("deaths"))).arg(qint64(mean("assists")));
        if (str(s, {"avg_kda"}) != kda) f.add(hd.file, {}, QStringLiteral("avg_kda %1, the rows give %2").arg(str(s, {"avg_kda"}), kda));
        // Compares the number of games and not the hero, so when two heroes share the top count
        // either of them is accepted below.
        const int topHero = std::max_element(heroes.begin(), heroes.end(), [](auto& x, auto& y) { return x.second < y.second; })->second;
        // Looking up a hero that no row has adds a zero entry to the map, which then differs from
        // the top count and is reported. The map has to stay non-const for this.
        if (heroes[whole(s, {"most_played_hero", "hero_id"})] != topHero || num(s, {"most_played_hero", "matches"}) != topHero)
            f.add(hd.file, {}, QStringLiteral("most played hero %1 (%2 games) is not the most played").arg(whole(s, {"most_played_hero", "hero_id"})).arg(num(s, {"most_played_hero", "matches"})));
        const int topRole = std::max_element(roles.begin(), roles.end(), [](auto& x, auto& y) { return x.second < y.second; })->second;
        if (roles[str(s, {"most_played_role"})] != topRole) f.add(hd.file, {}, QStringLiteral("most played role %1 is not the most played").arg(str(s, {"most_played_role"})));
        std::vector<Json> newest = chronological(all);
        // The recent figures cover the newest 20 rows of whatever status, and the unfinished ones
        // are left out afterwards. Of 20 rows with one pending and one failed, 18 supply wins,
        // losses and scores. Filtering first would reach further back and count two older matches.
        if (newest.size() > 20) newest.erase(newest.begin(), newest.end() - 20);
        qint64 rw = 0;
        std::vector<double> trend;
        for (const Json& r : newest) {
            if (r.value("status", std::string()) != "completed") continue;
            rw += rowWon(r);
            trend.push_back(num(r, {"vexarin_score"}));
        }
        const Json& r20 = doc["recent_20"];
        expect("recent_20 wins", num(r20, {"wins"}), double(rw), 0);
        // The trend holds one score for each finished row, so its length less the wins is the
        // number of losses.
        expect("recent_20 losses", num(r20, {"losses"}), double(trend.size()) - double(rw), 0);
        expect("recent_20 win_rate", num(r20, {"win_rate"}), trend.empty() ? 0.0 : 100.0 * double(rw) / double(trend.size()));
        std::vector<double> got;
        for (const Json& x : jr::at(r20, "vexarin_score_trend")) got.push_back(x.get<double>());
        // Compares values, number of points and order at once. The newest finished match comes
        // last, as the chart reads from left to right.
        if (got != trend) f.add(hd.file, {}, QStringLiteral("the recent score trend is not the newest finished rows' scores in time order"));
        const auto count = [&](const char* status) { return double(std::count_if(all.begin(), all.end(), [&](auto& kv) { return kv.second.value("status", std::string()) == status; })); };
        expect("matches_analyzed", num(doc, {"data_status", "matches_analyzed"}), double(done.size()), 0);
        expect("matches_pending", num(doc, {"data_status", "matches_pending"}), count("pending"), 0);
        expect("matches_failed", num(doc, {"data_status", "matches_failed"}), count("failed"), 0);
        expect("total_matches", num(doc, {"data_status", "total_matches"}), double(all.size()), 0);
        // The rows are keyed by match id, so this total is the number of different matches in the
        // document. A pagination total that counts rows beyond it doesn't pass.
        expect("pagination total", num(doc, {"pagination", "total"}), double(all.size()), 0);
    }
}

// The profile the player sees beside a history: before the played match, and once it is in both.
struct ProfileView {
    // References into a SampleView, so a ProfileView has to be used while that view still exists.
    const Doc& stats;
    const Doc& miniGoals;
    const Doc& areas;
    const Doc& history;
};
std::vector<ProfileView> profiles(const SampleView& v) {
    std::vector<ProfileView> out;
    // The lines below read the first and the last history, which an empty list doesn't have. The
    // missing history itself is reported by documentsParse.
    if (v.histories.empty()) return out;
    out.push_back({v.stats, v.miniGoals, v.areas, v.histories.front()});
    // The state after play is added when the sample has a profile for it. Goals and areas that
    // weren't answered anew are taken from before play, so an after-play document left out is
    // compared with the newer history and reported if its counts are stale.
    if (!v.statsPlayed.file.isEmpty())
        out.push_back({v.statsPlayed, v.miniGoalsPlayed.file.isEmpty() ? v.miniGoals : v.miniGoalsPlayed,
                       v.areasPlayed.file.isEmpty() ? v.areas : v.areasPlayed, v.histories.back()});
    return out;
}

// Recomputes the profile's overview, sides, roles, heroes and scores from the rows of the history
// it is shown beside. profileAggregates runs it for both states, so a profile that lags behind the
// played match is caught as well as a wrong sum.
void profileAgrees(const ProfileView& pv, Faults& f) {
    const Doc& statsDoc = pv.stats;
    const Json& s = statsDoc.body;
    const auto all = rowsOf(pv.history.body, false);
    const std::vector<Json> done = chronological(rowsOf(pv.history.body, true));
    // The rows of all statuses, in time order. The last match date, the number of available
    // matches and the streak are taken from these, while wins, averages and scores rest on the
    // finished rows alone.
    const std::vector<Json> everything = chronological(all);
    if (done.empty()) return;
    const auto expect = [&](const QString& what, double got, double want, double tol = 0.011) {
        if (std::abs(got - want) > tol) f.add(statsDoc.file, {}, QStringLiteral("%1 %2, the matches give %3").arg(what).arg(got).arg(want));
    };
    qint64 wins = 0, seconds = 0;
    for (const Json& r : done) {
        wins += rowWon(r);
        // The rows hold the length as text, so "40:05" becomes 40 * 60 + 5 = 2405 seconds. A
        // missing part counts as 0.
        const QStringList ms = str(r, {"duration"}).split(QLatin1Char(':'));
        seconds += ms.value(0).toLongLong() * 60 + ms.value(1).toLongLong();
    }
    const Json& o = s["overview_summary"];
    expect(QStringLiteral("total_matches_analyzed"), num(o, {"total_matches_analyzed"}), double(done.size()), 0);
    expect(QStringLiteral("total_wins"), num(o, {"total_wins"}), double(wins), 0);
    expect(QStringLiteral("total_losses"), num(o, {"total_losses"}), double(done.size()) - double(wins), 0);
    expect(QStringLiteral("win_rate_percentage"), num(o, {"win_rate_percentage"}), 100.0 * double(wins) / double(done.size()));
    expect(QStringLiteral("last_match_date"), num(o, {"last_match_date"}), num(everything.back(), {"start_time"}), 0);
    expect(QStringLiteral("total_matches_available"), num(s, {"total_matches_available"}), double(all.size()), 0);
    // The average is cut to whole seconds before it is formatted: 4811 seconds over two matches
    // give 2405, shown as "40:05".
    if (str(o, {"avg_game_duration_formatted"}) != mmss(seconds / qint64(done.size())))
        f.add(statsDoc.file, {}, QStringLiteral("average duration %1, the matches give %2").arg(str(o, {"avg_game_duration_formatted"}), mmss(seconds / qint64(done.size()))));
    int streak = 0;
    // Counts back from the newest row for as long as the outcome stays the same: newest first,
    // won, won, lost gives "W2". Rows that aren't marked as won count as losses here, whatever
    // their status.
    for (auto it = everything.rbegin(); it != everything.rend() && rowWon(*it) == rowWon(everything.back()); ++it) ++streak;
    const QString want = (rowWon(everything.back()) ? QStringLiteral("W") : QStringLiteral("L")) + QString::number(streak);
    if (str(o, {"current_streak"}) != want) f.add(statsDoc.file, {}, QStringLiteral("streak %1, the matches give %2").arg(str(o, {"current_streak"}), want));
    for (const char* side : {"radiant", "dire"}) {
        qint64 g = 0, w = 0;
        for (const Json& r : done)
            if (r.value("is_radiant", false) == (std::string(side) == "radiant")) ++g, w += rowWon(r);
        expect(QStringLiteral("%1 games").arg(QLatin1String(side)), num(s, {"faction_winrates", side, "games"}), double(g), 0);
        expect(QStringLiteral("%1 wins").arg(QLatin1String(side)), num(s, {"faction_winrates", side, "wins"}), double(w), 0);
    }
    // Per role and per hero, from the analysed matches.
    const std::map<QString, const char*> label{{"carry", "Carry"}, {"mid", "Mid"}, {"offlane", "Offlane"}, {"soft_support", "Soft Support"}, {"hard_support", "Hard Support"}};
    for (const QString& role : kRoles) {
        std::vector<Json> games;
        for (const Json& r : done)
            if (str(r, {"role"}) == role) games.push_back(r);
        const Json& e = at(s, {"role_distribution", label.at(role)});
        // A role without games is compared with 0 before it is skipped, so a profile that claims
        // games for it is still reported. The rates after it would divide by zero.
        expect(role + QStringLiteral(" games"), num(e, {"games"}), double(games.size()), 0);
        if (games.empty()) continue;
        const double rw = 100.0 * double(std::count_if(games.begin(), games.end(), rowWon)) / double(games.size());
        expect(role + QStringLiteral(" win_rate"), num(e, {"win_rate"}), rw);
        expect(role + QStringLiteral(" percentage"), num(e, {"percentage"}), 100.0 * double(games.size()) / double(done.size()));
        // Adds up the rows found for each listed hero. A hero left out makes the sum too small and
        // a hero listed twice makes it too large, neither of which the comparisons of single
        // heroes would show.
        qint64 heroGames = 0;
        for (const Json& hero : jr::at(e, "heroes")) {
            std::vector<Json> hg;
            for (const Json& r : games)
                if (whole(r, {"hero_id"}) == whole(hero, {"hero_id"})) hg.push_back(r);
            heroGames += qint64(hg.size());
            const QString what = QStringLiteral("%1 hero %2").arg(role).arg(whole(hero, {"hero_id"}));
            expect(what + QStringLiteral(" games_played"), num(hero, {"games_played"}), double(hg.size()), 0);
            // A listed hero without rows has just had its game count compared with 0; there is
            // nothing to average.
            if (hg.empty()) continue;
            const auto mean = [&](const char* k) {
                double x = 0;
                for (const Json& r : hg) x += num(r, {k});
                return x / double(hg.size());
            };
            expect(what + QStringLiteral(" win_rate"), num(hero, {"win_rate"}), 100.0 * double(std::count_if(hg.begin(), hg.end(), rowWon)) / double(hg.size()));
            for (const auto& [key, rk] : {std::pair{"avg_kills", "kills"}, {"avg_deaths", "deaths"}, {"avg_assists", "assists"}, {"avg_gpm", "gpm"},
                                          {"avg_xpm", "xpm"}, {"avg_net_worth", "net_worth"}})
                expect(what + QLatin1Char(' ') + QLatin1String(key), num(hero, {key}), mean(rk));
        }
        expect(role + QStringLiteral(" heroes' games"), double(heroGames), double(games.size()), 0);
    }
    // These entries cover a hero across the roles, so the rows aren't narrowed to a role as they
    // were above.
    for (const Json& m : jr::at(s, "most_played_heroes")) {
        std::vector<Json> hg;
        for (const Json& r : done)
            if (whole(r, {"hero_id"}) == whole(m, {"hero_id"})) hg.push_back(r);
        const QString what = QStringLiteral("most played %1").arg(str(m, {"hero"}));
        expect(what + QStringLiteral(" games"), num(m, {"games_played"}), double(hg.size()), 0);
        if (hg.empty()) continue;
        double score = 0;
        for (const Json& r : hg) score += num(r, {"vexarin_score"});
        expect(what + QStringLiteral(" win_rate"), num(m, {"win_rate"}), 100.0 * double(std::count_if(hg.begin(), hg.end(), rowWon)) / double(hg.size()));
        expect(what + QStringLiteral(" avg score"), num(m, {"avg_vexarin_score"}), score / double(hg.size()));
    }
    double score = 0;
    for (const Json& r : done) score += num(r, {"vexarin_score"});
    expect(QStringLiteral("avg_vexarin_score"), num(s, {"vexarin_metrics", "avg_vexarin_score"}), score / double(done.size()));
    // The newest finished match supplies the last score. It may be older than the last match date
    // above, which also counts matches that are still pending or have failed.
    expect(QStringLiteral("last_vexarin_score"), num(s, {"vexarin_metrics", "last_vexarin_score"}), num(done.back(), {"vexarin_score"}));
    // The document holds the widest range the chart asks for ("Last 50 Games"); each request is
    // served the newest of them it asks for (the invariant "trend serves the range asked").
    std::vector<qint64> wantIds, gotIds;
    // Starts 50 from the end, or at the beginning if there are fewer: with 60 finished matches the
    // ids from index 10 on are expected. The two lists have to agree in order as well as in
    // content.
    for (size_t i = done.size() > 50 ? done.size() - 50 : 0; i < done.size(); ++i) wantIds.push_back(whole(done[i], {"match_id"}));
    for (const Json& t : jr::at(s, "match_trends")) gotIds.push_back(jr::parseIntLenient(jr::at(t, "match_id")));
    if (wantIds != gotIds) f.add(statsDoc.file, {}, QStringLiteral("match_trends are not the newest 50 analysed matches in time order"));
}

void profileAggregates(const SampleView& v, Faults& f) {
    for (const ProfileView& pv : profiles(v)) profileAgrees(pv, f);
}

// Compares the number of games behind a role's verdicts, focus areas and mini-goal runs with the
// finished matches of that role. The three documents count the same games in different ways: the
// sheet up to its window, the other two without that limit.
void roleSheetsAgree(const ProfileView& pv, Faults& f) {
    const std::vector<Json> done = chronological(rowsOf(pv.history.body, true));
    const Json& sc = at(pv.stats.body, {"stat_classification"});
    // The document may state its window and its minimum; 50 and 5 stand in when it doesn't.
    const qint64 window = sc.contains("window") ? whole(sc, {"window"}) : 50;
    const qint64 minGames = sc.contains("min_games") ? whole(sc, {"min_games"}) : 5;
    for (const QString& role : kRoles) {
        const QByteArray r = role.toLatin1();
        std::vector<qint64> ids;
        for (const Json& row : done)
            if (str(row, {"role"}) == role) ids.push_back(whole(row, {"match_id"}));
        // A role with 60 games and a window of 50 shows 50 in its sheet; one with 12 games shows
        // 12.
        const qint64 games = std::min<qint64>(window, qint64(ids.size()));
        const Json& sheet = jr::at(sc, r.constData());
        if (whole(sheet, {"games_in_window"}) != games)
            f.add(pv.stats.file, {}, QStringLiteral("%1 sheet holds %2 games in its window, the role has %3").arg(role).arg(whole(sheet, {"games_in_window"})).arg(games));
        for (const auto& [cat, group] : jr::at(sheet, "categories").items())
            for (const auto& [key, st] : jr::at(group, "stats").items()) {
                const QString what = QStringLiteral("%1 %2").arg(role, QString::fromStdString(key));
                const qint64 n = whole(st, {"n"});
                qint64 tags = 0;
                // The four tags divide the judged games among them, so together they must come to
                // n: no game without a tag and none with two.
                for (const char* t : {"standout", "solid", "opportunity", "critical"}) tags += whole(st, {"tags", t});
                if (n > games) f.add(pv.stats.file, {}, QStringLiteral("%1 judged over %2 games of %3").arg(what).arg(n).arg(games));
                if (tags != n) f.add(pv.stats.file, {}, QStringLiteral("%1 tags %2 games, judged %3").arg(what).arg(tags).arg(n));
                const QString verdict = str(st, {"verdict"});
                // A strength needs more good games than bad ones and an area to improve the
                // reverse. An equal share supports neither, so both verdicts are reported on a
                // tie.
                if ((verdict == QLatin1String("strength") && whole(st, {"good_pct"}) <= whole(st, {"bad_pct"})) ||
                    (verdict == QLatin1String("area_to_improve") && whole(st, {"good_pct"}) >= whole(st, {"bad_pct"})))
                    f.add(pv.stats.file, {}, QStringLiteral("%1 is a %2 with %3 % good and %4 % bad").arg(what, verdict).arg(whole(st, {"good_pct"})).arg(whole(st, {"bad_pct"})));
            }
        const Json& goals = at(pv.areas.body, {"goals", r.constData()});
        // A role need not have focus areas, so a missing entry is no fault.
        if (goals.is_object()) {
            if (whole(goals, {"games_analyzed"}) != qint64(ids.size()))
                f.add(pv.areas.file, {}, QStringLiteral("%1 areas judged on %2 games, the role has %3").arg(role).arg(whole(goals, {"games_analyzed"})).arg(ids.size()));
            // The personalised flag has to be set exactly when the role has reached the minimum:
            // with a minimum of 5, it is off at 4 games and on at 5.
            if (goals.value("personalized", false) != (qint64(ids.size()) >= minGames))
                f.add(pv.areas.file, {}, QStringLiteral("%1 areas personalised with %2 games").arg(role).arg(ids.size()));
        }
        const Json& runs = at(pv.miniGoals.body, {"roles", r.constData()});
        const qint64 runLength = whole(pv.miniGoals.body, {"rules", "run_length"});
        // Collects the matches of the runs one after the other. Compared with the role's ids in
        // time order, the list shows a missing match, a repeated one and a run out of order.
        std::vector<qint64> inRuns;
        for (const Json& run : runs) {
            // The limit comes from the document's own rules, and a run may be shorter.
            if (qint64(jr::at(run, "matches").size()) > runLength) f.add(pv.miniGoals.file, {}, QStringLiteral("a %1 run longer than %2 matches").arg(role).arg(runLength));
            for (const Json& m : jr::at(run, "matches")) inRuns.push_back(whole(m, {"match_id"}));
        }
        if (inRuns != ids) f.add(pv.miniGoals.file, {}, QStringLiteral("%1 runs hold %2 matches, the role's analysed games are %3").arg(role).arg(inRuns.size()).arg(ids.size()));
    }
}

void roleSheetsAndGoals(const SampleView& v, Faults& f) {
    for (const ProfileView& pv : profiles(v)) roleSheetsAgree(pv, f);
}

// Tests that the coaching notes are written out: a headline that isn't a placeholder and an
// explanation that ends in a full stop. It also keeps one explanation from serving two roles.
void coachingNotesAreSentences(const SampleView& v, Faults& f) {
    // Matches a headline that ends in "note" and a number, such as "Strength note 3".
    static const QRegularExpression placeholder(QStringLiteral("\\bnote \\d+$"), QRegularExpression::CaseInsensitiveOption);
    std::map<QString, QString> seen;
    const Json& all = at(v.stats.body, {"ai_insights", "insights_v2"});
    for (const QString& role : kRoles)
        for (const char* list : {"strengths", "areas_to_improve", "inconsistent"})
            for (const Json& b : at(all, {role.toLatin1().constData(), list})) {
                const QString head = str(b, {"headline"}), text = str(b, {"explanation"});
                const QString where = QStringLiteral("%1 %2 \"%3\"").arg(role, QLatin1String(list), head);
                if (head.isEmpty() || head.contains(placeholder)) f.add(v.stats.file, {}, where + QStringLiteral(" is no headline"));
                if (text.isEmpty() || !text.endsWith(QLatin1Char('.'))) f.add(v.stats.file, {}, where + QStringLiteral(" has no sentence"));
                // The map keeps the role that used a text first. The same text again within that
                // role passes; under another role it is reported with the name of the first one.
                if (const auto it = seen.find(text); it != seen.end() && it->second != role)
                    f.add(v.stats.file, {}, where + QStringLiteral(" repeats the note of %1").arg(it->second));
                seen.emplace(text, role);
            }
}

// Recomputes the session's overview and averages from its list of games, then derives the
// benchmark comparisons from those averages. A wrong game figure thus shows in the average of that
// stat.
void sessionSummaryAgrees(const SampleView& v, Faults& f) {
    const Json& res = at(v.session.body, {"result"});
    const Json& games = jr::at(res, "game_analysis");
    // The averages and the win rate divide by the number of games, so an empty or malformed list
    // ends the check.
    if (!games.is_array() || games.empty()) return f.add(v.session.file, {}, QStringLiteral("no games"));
    const Json& o = jr::at(res, "session_overview");
    qint64 wins = 0;
    std::map<std::string, qint64> roles, heroes;
    for (const Json& g : games) {
        wins += g.value("result", std::string()) == "Win";
        ++roles[g.value("role", std::string())];
        ++heroes[g.value("hero", std::string())];
    }
    const auto expect = [&](const QString& what, double got, double want) {
        if (std::abs(got - want) > 0.011) f.add(v.session.file, {}, QStringLiteral("%1 %2, its games give %3").arg(what).arg(got).arg(want));
    };
    const double n = double(games.size());
    expect(QStringLiteral("total_games"), num(o, {"total_games"}), n);
    expect(QStringLiteral("wins"), num(o, {"wins"}), double(wins));
    expect(QStringLiteral("losses"), num(o, {"losses"}), n - double(wins));
    expect(QStringLiteral("win_rate"), num(o, {"win_rate"}), 100.0 * double(wins) / n);
    // Looks up the roles and heroes found in the games, so one that is missing from the overview
    // or has the wrong count is reported.
    for (const auto& [role, c] : roles) expect(QStringLiteral("roles_played ") + QString::fromStdString(role), num(o, {"roles_played", role.c_str()}), double(c));
    for (const auto& [hero, c] : heroes) expect(QStringLiteral("heroes_played ") + QString::fromStdString(hero), num(o, {"heroes_played", hero.c_str()}), double(c));
    for (const char* k : {"xpm", "net_worth", "last_hits", "denies", "kills", "deaths", "assists", "kill_participation"}) {
        double sum = 0;
        for (const Json& g : games) sum += num(g, {"stats", k});
        expect(QStringLiteral("session average ") + QLatin1String(k), num(res, {"session_averages", k}), sum / n);
    }
    for (const Json& c : jr::at(res, "benchmark_comparisons")) {
        const double user = num(c, {"user_avg"});
        // The comparison names its metric, and that name is the key of the average. The temporary
        // string behind the key lives until the end of the statement.
        expect(QStringLiteral("comparison user_avg ") + str(c, {"metric"}), user, num(res, {"session_averages", c.value("metric", std::string()).c_str()}));
        // Above means strictly above; an average equal to the benchmark must read "below". The
        // percentage compares the two as a ratio, so 550 against 500 is 110.
        const QString want = user > num(c, {"benchmark"}) ? QStringLiteral("above") : QStringLiteral("below");
        expect(QStringLiteral("comparison percentage ") + str(c, {"metric"}), num(c, {"percentage"}), 100.0 * user / num(c, {"benchmark"}));
        if (str(c, {"status"}) != want) f.add(v.session.file, {}, QStringLiteral("%1 comparison says %2").arg(str(c, {"metric"}), str(c, {"status"})));
    }
}

// Looks up the hero and item ids of the sample in the app's tables and, where a document also
// spells out a name, compares it with the table's. An id changed without its name is found this
// way even if the new id exists.
void idsKnownToTheTables(const SampleView& v, Faults& f) {
    // The name is optional: left out, it is a null value, which isn't a string, and just the id is
    // tested. The id is printed as raw JSON, so a malformed one can be seen in the fault.
    const auto hero = [&](const Doc& d, const QString& match, const Json& id, const Json& name = Json()) {
        const qint64 h = jr::parseIntLenient(id);
        const auto it = v.heroNames.find(h);
        if (it == v.heroNames.end()) return f.add(d.file, match, QStringLiteral("hero id %1 is not in the hero table").arg(QString::fromStdString(id.dump())));
        if (name.is_string() && QString::fromStdString(name.get<std::string>()) != it->second)
            f.add(d.file, match, QStringLiteral("hero %1 is %2 in the table, \"%3\" here").arg(h).arg(it->second, QString::fromStdString(name.get<std::string>())));
    };
    for (const auto& [id, d] : v.analyses) {
        hero(d, mid(id), at(d.body, {"hero_specific_info", "hero_id"}), at(d.body, {"hero_specific_info", "hero"}));
        for (const auto& [name, item] : jr::at(d.body, "key_items_timing").items()) {
            if (!item.is_object() || !item.contains("id")) continue;
            const auto it = v.itemKeys.find(whole(item, {"id"}));
            // The name may match in either of two ways: the table's key can be the one the timing
            // is listed under or the entry's image name. It is a fault when neither fits.
            if (it == v.itemKeys.end()) f.add(d.file, mid(id), QStringLiteral("item id %1 (%2) is not in the item table").arg(whole(item, {"id"})).arg(QString::fromStdString(name)));
            else if (it->second != QString::fromStdString(name) && it->second != str(item, {"img_name"}))
                f.add(d.file, mid(id), QStringLiteral("item %1 is %2 in the table, \"%3\" here").arg(whole(item, {"id"})).arg(it->second, QString::fromStdString(name)));
        }
    }
    for (const auto& [id, d] : v.lessons) hero(d, mid(id), jr::at(d.body, "hero_id"));
    // Pending and failed rows are included, since they show a hero as well.
    for (const Doc& hd : v.histories)
        for (const auto& [id, r] : rowsOf(hd.body, false)) hero(hd, mid(id), jr::at(r, "hero_id"), jr::at(r, "hero_name"));
    for (const Json& m : jr::at(v.stats.body, "most_played_heroes")) hero(v.stats, {}, jr::at(m, "hero_id"), jr::at(m, "hero"));
    for (const Json& t : jr::at(v.stats.body, "match_trends")) hero(v.stats, {}, jr::at(t, "hero_id"));
    for (const auto& [role, e] : jr::at(v.stats.body, "role_distribution").items())
        for (const Json& h : jr::at(e, "heroes")) hero(v.stats, {}, jr::at(h, "hero_id"));
    for (const auto& [role, d] : v.roleMeta)
        for (const Json& h : jr::at(d.body, "heroes")) hero(d, {}, jr::at(h, "hero_id"), jr::at(h, "hero_display"));
    for (const auto& [role, d] : v.similar)
        for (const Json& a : jr::at(d.body, "heroes")) {
            hero(d, {}, jr::at(a, "hero_id"), jr::at(a, "hero_display"));
            for (const Json& c : jr::at(a, "similar")) hero(d, {}, jr::at(c, "hero_id"), jr::at(c, "hero_display"));
        }
    hero(v.matchEnd, {}, at(v.matchEnd.body, {"session_data", "hero_id"}));
}

// Holds the role names in the documents to the five keys of kRoles. A spelling such as "soft
// support" where a key belongs would miss the lookups that use the key.
void roleKeysNormal(const SampleView& v, Faults& f) {
    // The most played heroes are the exception: their roles are written with a space, as the role
    // icons expect, so they are compared with this list and not with kRoles.
    const QStringList shown{QStringLiteral("carry"), QStringLiteral("mid"), QStringLiteral("offlane"), QStringLiteral("soft support"), QStringLiteral("hard support")};
    const auto key = [&](const Doc& d, const QString& match, const QString& role, const QString& where) {
        if (!kRoles.contains(role)) f.add(d.file, match, QStringLiteral("%1 role \"%2\"").arg(where, role));
    };
    for (const Doc& hd : v.histories)
        for (const auto& [id, r] : rowsOf(hd.body, false)) key(hd, mid(id), str(r, {"role"}), QStringLiteral("history row"));
    for (const auto& [id, d] : v.lessons) key(d, mid(id), str(d.body, {"card", "role"}), QStringLiteral("lesson card"));
    for (const auto& [id, d] : v.analyses)
        if (roleOf(d.body).isEmpty()) f.add(d.file, mid(id), QStringLiteral("position \"%1\"").arg(str(d.body, {"hero_specific_info", "position"})));
    for (const Json& m : jr::at(v.stats.body, "most_played_heroes"))
        for (const Json& r : jr::at(m, "roles"))
            if (!r.is_string() || !shown.contains(QString::fromStdString(r.get<std::string>())))
                f.add(v.stats.file, {}, QStringLiteral("%1 plays the role %2, which has no role icon").arg(str(m, {"hero"}), QString::fromStdString(r.dump())));
    for (const auto& [role, _] : jr::at(v.areas.body, "goals").items()) key(v.areas, {}, QString::fromStdString(role), QStringLiteral("areas to focus"));
    for (const auto& [role, _] : jr::at(v.miniGoals.body, "roles").items()) key(v.miniGoals, {}, QString::fromStdString(role), QStringLiteral("mini goals"));
    for (const auto& [file, d] : v.roleMeta) key(d, {}, str(d.body, {"role"}), QStringLiteral("role meta"));
    for (const auto& [file, d] : v.similar) key(d, {}, str(d.body, {"role_name"}), QStringLiteral("similar heroes"));
    key(v.matchEnd, {}, str(v.matchEnd.body, {"session_data", "role"}), QStringLiteral("match end"));
    for (const Json& g : at(v.session.body, {"result", "game_analysis"})) key(v.session, {}, str(g, {"role"}), QStringLiteral("session game"));
    for (const auto& [role, _] : at(v.session.body, {"result", "session_overview", "roles_played"}).items())
        key(v.session, {}, QString::fromStdString(role), QStringLiteral("session roles"));
}

// Asks the goal card itself which heroes it would pick from each meta file, so a file that can be
// read but gives the card nothing to show is still reported.
void metaNamesAPick(const SampleView& v, Faults& f) {
    if (v.meta.empty()) f.add(QStringLiteral("sample/shared/meta"), {}, QStringLiteral("no meta files"));
    for (const auto& [variant, d] : v.meta) {
        // Held outside the try block because the picks are computed after it; a file that the
        // reader refuses is reported and left out.
        std::optional<MetaDataModel> meta;
        try {
            meta = MetaDataModel::fromJson(d.body);
        } catch (const std::exception& e) {
            f.add(d.file, {}, QStringLiteral("the meta reader refuses it: ") + QString::fromUtf8(e.what()));
            continue;
        }
        // The part before the dot is the role: "carry.rank_high" gives "carry".
        const QString role = variant.section(QLatin1Char('.'), 0, 0);
        // A file for "all" has to serve each of the five roles, while the others are tried with
        // their own. The card takes the role with a space, so the underscore is replaced in a copy
        // of the name.
        for (const QString& r : role == QLatin1String("all") ? kRoles : QStringList{role}) {
            // The goal card's own meta-pick section, given the role as the role grid names it.
            GoalMetaPickSection section(meta, QString(r).replace(QLatin1Char('_'), QLatin1Char(' ')), {});
            if (section.picks().isEmpty()) f.add(d.file, {}, QStringLiteral("\"Meta pick\" for %1 shows no hero").arg(r));
            for (const QString& pick : section.picks()) {
                bool ok = false;
                const qint64 id = pick.toLongLong(&ok);
                // A pick has to be a number and a known hero. A name such as "Juggernaut" fails
                // the conversion, and a number that isn't in the hero table fails the lookup.
                if (!ok || !v.heroNames.count(id)) f.add(d.file, {}, QStringLiteral("meta pick \"%1\" for %2 is no known hero id").arg(pick, r));
            }
        }
    }
}


// A phase block's count under a key, 0 when the block or the key is missing.
qint64 count(const Json& block, const char* key) {
    // A value that is present but no number, such as an "Empty" marker object, counts as 0 as
    // well.
    const Json& x = jr::at(block, key);
    return x.is_number() ? jr::parseIntLenient(x) : 0;
}

// Compares the ward, stack, deward and smoke counts across the places that show them: the
// overview, the detection block, the role's blocks and the phases. The hero info is the reference
// for wards and stacks, the detection block for dewards, smokes, dust and gems.
void visionCountsAddUp(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const QString role = roleOf(a);
        const Json& h = a["hero_specific_info"];
        const Json& dv = jr::at(a, "detection_vision");
        // The counts are whole numbers, so the small tolerance amounts to equality.
        const auto same = [&](const QString& what, double got, double want) {
            if (std::abs(got - want) > 1e-9) f.add(d.file, mid(id), QStringLiteral("%1 %2, the match's count is %3").arg(what).arg(got).arg(want));
        };
        const double obs = num(h, {"total_obs_placed"}), sen = num(h, {"total_sen_placed"}), camps = num(h, {"total_camps_stacked"});
        same(QStringLiteral("observer wards on the overview"), num(a, {"session_screen", "observer_wards_placed", "raw"}), obs);
        same(QStringLiteral("sentry wards on the overview"), num(a, {"session_screen", "sentry_wards_placed", "raw"}), sen);
        same(QStringLiteral("detection observers"), num(dv, {"total_obs_placed"}), obs);
        same(QStringLiteral("detection sentries"), num(dv, {"total_sen_placed"}), sen);
        const Json& rw = jr::at(a, "role_wise_metrics");
        // The role's blocks differ from role to role, so a block is compared when it is there and
        // its absence is no fault.
        if (const Json& vis = jr::at(rw, "vision"); vis.is_object()) {
            same(QStringLiteral("role vision observers"), num(vis, {"obs_placed"}), obs);
            same(QStringLiteral("role vision sentries"), num(vis, {"sen_placed"}), sen);
            same(QStringLiteral("role vision dewards"), num(vis, {"obs_dewarded"}), num(dv, {"obs_dewarded"}));
            same(QStringLiteral("role vision smokes"), num(vis, {"smoke_used"}), num(dv, {"smoke_usage"}));
            same(QStringLiteral("role vision dust"), num(vis, {"dust_purchased"}), num(dv, {"dust_purchased"}));
            same(QStringLiteral("role vision gems"), num(vis, {"gem_purchased"}), num(dv, {"gem_purchased"}));
        }
        if (const Json& dw = jr::at(rw, "dewarding"); dw.is_object()) {
            same(QStringLiteral("dewarding total"), num(dw, {"total_dewards"}), num(dv, {"obs_dewarded"}));
            same(QStringLiteral("observers you killed"), num(dw, {"sentry_effectiveness", "observers_killed", "my_kills"}), num(dv, {"obs_dewarded"}));
        }
        if (rw.contains("camps_stacked")) same(QStringLiteral("role camps stacked"), num(rw, {"camps_stacked"}), camps);
        // The phases add up to the match where the role's phases count them.
        qint64 pObs = 0, pSen = 0, pDew = 0, pCamps = 0, pSmoke = 0;
        // The phase endings used in a soft support's field names, in phase order: index 1 gives
        // "obs_placed_10_30".
        const char* sfx[3] = {"0_10", "10_30", "30_plus"};
        // Only the two support roles have ward counts in their phases, nested for a hard support
        // and flat for a soft one. For the other roles the sums stay 0 and aren't compared.
        for (int i = 0; i < 3; ++i) {
            const Json& p = phaseOf(a, i);
            if (role == QLatin1String("hard_support")) {
                pObs += count(jr::at(p, "wards_information"), "obs_planted");
                pSen += count(jr::at(p, "wards_information"), "sen_planted");
                pDew += count(jr::at(p, "wards_information"), "dewarded");
                pCamps += count(p, "camps_stacked");
            } else if (role == QLatin1String("soft_support")) {
                pObs += count(p, (QByteArray("obs_placed_") + sfx[i]).constData());
                pSen += count(p, (QByteArray("sen_placed_") + sfx[i]).constData());
                pDew += count(p, (QByteArray("dewarded_") + sfx[i]).constData());
                // The field name is the same in each pass, because stacks are listed for the first
                // phase: a later phase without that field adds 0.
                pCamps += count(p, "camps_stacked_0_10");
                pSmoke += count(p, (QByteArray("smoke_used_") + sfx[i]).constData());
            }
        }
        if (role.endsWith(QLatin1String("support"))) {
            same(QStringLiteral("phase observers"), double(pObs), obs);
            same(QStringLiteral("phase sentries"), double(pSen), sen);
            same(QStringLiteral("phase dewards"), double(pDew), num(dv, {"obs_dewarded"}));
            same(QStringLiteral("phase stacks"), double(pCamps), camps);
        }
        // Smokes are summed for soft supports alone, so a hard support, whose sum is left at 0,
        // isn't compared.
        if (role == QLatin1String("soft_support")) same(QStringLiteral("phase smokes"), double(pSmoke), num(dv, {"smoke_usage"}));
    }
}

// The role's metric blocks repeat the match's participation, kills, assists, healing and runes.
// This compares the copies with the hero info or, for runes and a hard support's healing, with the
// sum of the phases.
void roleBlocksRepeatTheMatch(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const Json& h = a["hero_specific_info"];
        const Json& rw = jr::at(a, "role_wise_metrics");
        const auto same = [&](const QString& what, double got, double want) {
            if (std::abs(got - want) > 0.011) f.add(d.file, mid(id), QStringLiteral("%1 %2, the match says %3").arg(what).arg(got).arg(want));
        };
        const double kp = num(h, {"kill_participation"});
        // Picks out the fields by name, so a new number with "participation" in its key is
        // expected to equal the kill participation without a change here. Nested blocks aren't
        // searched and are compared by name below.
        for (const auto& [key, value] : rw.items())
            if (value.is_number() && key.find("participation") != std::string::npos) same(QString::fromStdString(key), value.get<double>(), kp);
        if (const Json& r = jr::at(rw, "roaming_impact"); r.is_object()) {
            same(QStringLiteral("roaming kills"), num(r, {"kills"}), num(h, {"player_kills"}));
            same(QStringLiteral("roaming assists"), num(r, {"assists"}), num(h, {"player_assists"}));
            same(QStringLiteral("roaming kill participation"), num(r, {"kill_participation"}), kp);
        }
        const double healing = num(h, {"hero_healing"});
        same(QStringLiteral("total healing"), num(a, {"total_hero_healing_done"}), healing);
        if (const Json& hh = jr::at(rw, "hero_healing_provided"); hh.is_object()) same(QStringLiteral("healing provided"), num(hh, {"healing"}), healing);
        // Hard supports have healing in each phase block, so their phases can be added up to the
        // match's total.
        if (roleOf(a) == QLatin1String("hard_support")) {
            double sum = 0;
            for (int i = 0; i < 3; ++i) sum += num(phaseOf(a, i), {"damage_and_healing", "hero_healing"});
            same(QStringLiteral("the phases' healing"), sum, healing);
        }
        if (const Json& rc = jr::at(rw, "rune_control"); rc.is_object() && roleOf(a) == QLatin1String("mid")) {
            // The phase fields for runes exist for a mid in the first two phases, so the totals of
            // the rune block are compared with the sum of those two.
            for (const char* k : {"total_bounty_runes", "total_power_runes", "total_water_runes"}) {
                double sum = 0;
                sum += num(phaseOf(a, 0), {"runes_secured_0_10", k});
                sum += num(phaseOf(a, 1), {"runes_secured_10_30", k});
                same(QStringLiteral("rune control %1 against the phases' runes").arg(QLatin1String(k)), num(rc, {k}), sum);
            }
        }
    }
}

// The net worth difference at ten minutes appears as a signed number, as a lane result and in
// sentences. This takes the number in the hero info as the reference and tests that the others
// give the same lead for the same side.
void laneLeadHasOneSign(const SampleView& v, Faults& f) {
    // Each pattern has two wordings with a capture of its own. One match fills one of them and
    // leaves the other empty, so joining the two captures later gives the number in either case.
    static const QRegularExpression ahead(QStringLiteral("([\\d,]+) net worth ahead|won your lane by ([\\d,]+) net worth"));
    static const QRegularExpression behind(QStringLiteral("([\\d,]+) net worth behind|lost your lane by ([\\d,]+) net worth"));
    for (const auto& [id, d] : v.analyses) {
        const Json& a = d.body;
        const QString role = roleOf(a);
        // Positive when the player is ahead and negative when behind.
        const qint64 lead = whole(a, {"hero_specific_info", "net_worth_difference_at_10"});
        const Json& p = phaseOf(a, 0);
        const auto differs = [&](const QString& where, qint64 shown) {
            if (shown != lead) f.add(d.file, mid(id), QStringLiteral("%1 %2 beside a lead of %3 at 10:00").arg(where).arg(shown).arg(lead));
        };
        // A carry's phase holds the difference itself. An offlaner's holds both net worths, so
        // there the difference is the own value less the enemy carry's.
        if (role == QLatin1String("carry")) differs(QStringLiteral("the carry's net worth diff"), whole(p, {"networth_diff"}));
        if (role == QLatin1String("offlane") && p.contains("enemy_carry_nw_at_10"))
            differs(QStringLiteral("net worth against the enemy carry"), whole(p, {"networth_0_10"}) - whole(p, {"enemy_carry_nw_at_10"}));
        // A mid's figure is gold and not net worth, so the amounts may differ and just the signs
        // are compared: the product is negative when one is ahead and the other behind. A zero on
        // either side passes.
        if (role == QLatin1String("mid") && whole(p, {"gold_diff_vs_opponent"}) * lead < 0)
            f.add(d.file, mid(id), QStringLiteral("gold diff %1 against a lead of %2").arg(whole(p, {"gold_diff_vs_opponent"})).arg(lead));
        const QString lane = str(p, {"lane_result"}).toLower();
        // A won lane needs a lead above zero and a lost one a lead below zero. With a lead of
        // exactly 0 both words are reported.
        if ((lane == QLatin1String("won") && lead <= 0) || (lane == QLatin1String("lost") && lead >= 0))
            f.add(d.file, mid(id), QStringLiteral("lane %1 with a lead of %2").arg(lane).arg(lead));
        for (const QString& t : storyTexts(a)) {
            const auto up = ahead.match(t), down = behind.match(t);
            const QString upText = up.captured(1) + up.captured(2), downText = down.captured(1) + down.captured(2);
            // The sentences write thousands with a comma, which is removed before the conversion:
            // "1,250 net worth ahead" must meet a lead of 1250.
            if (up.hasMatch() && QString(upText).remove(QLatin1Char(',')).toLongLong() != lead)
                f.add(d.file, mid(id), QStringLiteral("\"%1\" beside a lead of %2").arg(t).arg(lead));
            // A sentence about being behind gives the amount without a sign, so "800 net worth
            // behind" stands for a lead of -800.
            if (down.hasMatch() && -QString(downText).remove(QLatin1Char(',')).toLongLong() != lead)
                f.add(d.file, mid(id), QStringLiteral("\"%1\" beside a lead of %2").arg(t).arg(lead));
        }
    }
}

// The stat a proof row or an insight talks about, as words a sentence about it uses.
const QRegularExpression* statWords(const QString& label) {
    // Pairs the words that mark a stat's label with a pattern for sentences about it. The first
    // fitting entry wins, so the order matters: a label with both "kills" and "teamfight" counts
    // as kills. The vector is static because callers keep a pointer to its pattern.
    static const std::vector<std::pair<QStringList, QRegularExpression>> stats{
        {{"last hits"}, QRegularExpression(QStringLiteral("last hits"))},
        {{"death"}, QRegularExpression(QStringLiteral("\\b(died|die|deaths?|alive)\\b"))},
        {{"net worth", "nw "}, QRegularExpression(QStringLiteral("net worth"))},
        {{"observer"}, QRegularExpression(QStringLiteral("observer ward"))},
        {{"kills"}, QRegularExpression(QStringLiteral("\\bkills\\b"))},
        {{"building"}, QRegularExpression(QStringLiteral("buildings"))},
        {{"gpm"}, QRegularExpression(QStringLiteral("gold a minute|\\bgpm\\b"))},
        {{"teamfight"}, QRegularExpression(QStringLiteral("team ?fights?|teamfight"))},
        {{"hero damage"}, QRegularExpression(QStringLiteral("hero damage|damage to heroes"))},
        {{"result"}, QRegularExpression(QStringLiteral("\\b(lost|won|pushed the lead)\\b"))},
    };
    // The added space lets the entry "nw " match a label that ends in "NW" without matching those
    // letters inside a word.
    const QString l = label.toLower() + QLatin1Char(' ');
    for (const auto& [names, words] : stats)
        for (const QString& n : names)
            if (l.contains(n)) return &words;
    // Callers treat a null pointer as a stat without known words.
    return nullptr;
}

// Runs the app's own logic for the phase takes and compares what it would show: the strength and
// concern picked from the figures, the lists of what went well and what to fix, and the verdict.
// They come from different parts of the document and must not contradict one another.
void verdictsFollowTheFigures(const SampleView& v, Faults& f) {
    for (const auto& [id, d] : v.analyses) {
        const PGADetailsModel model = PGADetailsModel::fromJson(d.body);
        for (const PgaV3PhaseTake& take : PgaV3DataAdapter::phaseTakes(model.aiPhaseAnalysis())) {
            const QStringList good = take.phase.didWell(), fix = take.phase.areasForImprovement();
            const PgaProofStats proof = proofStats(take, model);
            const QString where = take.title;
            // True when one of the texts speaks of the stat. The texts are put in lower case
            // because the patterns in statWords are; without a pattern the answer is false.
            const auto names = [](const QStringList& texts, const QRegularExpression* words) {
                return words && std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.toLower().contains(*words); });
            };
            if (proof.concern && fix.isEmpty())
                f.add(d.file, mid(id), QStringLiteral("%1 shows the concern %2 %3 over \"No clear concerns\"").arg(where, proof.concern->label, proof.concern->value));
            // A concern whose label statWords doesn't know can't be found among the texts and is
            // reported, so a new kind of concern needs an entry there. An unknown strength, below,
            // is let pass instead.
            if (proof.concern && !fix.isEmpty() && !names(fix, statWords(proof.concern->label)))
                f.add(d.file, mid(id), QStringLiteral("%1's concern %2 is none of the things to fix").arg(where, proof.concern->label));
            if (proof.strength && names(fix, statWords(proof.strength->label)))
                f.add(d.file, mid(id), QStringLiteral("%1 shows %2 %3 as its strength and as a thing to fix").arg(where, proof.strength->label, proof.strength->value));
            // The whole sentence is used as the label here, and the first stat it mentions decides
            // which pattern is tried on the things to fix.
            for (const QString& g : good)
                if (const QRegularExpression* w = statWords(g); w && names(fix, w))
                    f.add(d.file, mid(id), QStringLiteral("%1 lists \"%2\" as going well and the same stat as a thing to fix").arg(where, g));
            // The verdict needs something to stand on: "KEEP DOING" at least one thing that went
            // well and "FIX THIS" at least one thing to fix.
            const PgaPhaseVerdict verdict = phaseVerdict(take);
            if (verdict.label == QLatin1String("KEEP DOING") && good.isEmpty())
                f.add(d.file, mid(id), QStringLiteral("%1 says KEEP DOING with nothing that went well").arg(where));
            if (verdict.label == QLatin1String("FIX THIS") && fix.isEmpty())
                f.add(d.file, mid(id), QStringLiteral("%1 says FIX THIS with nothing to fix").arg(where));
        }
    }
}

void matchesInsideTheWindow(const SampleView& v, Faults& f) {
    // The profile and the tour speak of the player's last 14 days.
    constexpr qint64 kWindow = 14 * 86400;
    // The window is measured back from the newest match of the same history, not from the clock,
    // so the check gives the same answer whatever the day. 14 days are 1209600 seconds, and a
    // match exactly that old still passes.
    for (const Doc& hd : v.histories) {
        const std::vector<Json> all = chronological(rowsOf(hd.body, false));
        if (all.empty()) continue;
        const qint64 newest = whole(all.back(), {"start_time"});
        for (const Json& r : all)
            if (newest - whole(r, {"start_time"}) > kWindow)
                f.add(hd.file, mid(whole(r, {"match_id"})), QStringLiteral("played %1 days before the newest match").arg((newest - whole(r, {"start_time"})) / 86400));
    }
}

// Builds, for each public benchmark file, the texts that its tiles would show and looks for
// another hero of the same role with the same set. This finds a file copied from one hero to
// another with nothing changed.
void explorerHeroesHaveTheirOwnNumbers(const SampleView& v, Faults& f) {
    std::map<QString, std::map<QString, QString>> seen;  // role -> figures -> the file with them
    for (const auto& [path, d] : v.explorer) {
        // The file name without its five-character ending is the role: "carry.json" gives "carry".
        const QString role = QString::fromStdString(path).section(QLatin1Char('/'), -1).chopped(5);
        const std::optional<BenchmarkTable> table = benchmarkTableFrom(d.body);
        if (!table) {
            f.add(d.file, {}, QStringLiteral("no by-duration table"));
            continue;
        }
        const auto categories = riGoalCategoryByRole().value(role);
        // The number of games is part of the comparison, so two heroes whose tiles happen to look
        // alike still differ if their games do.
        QStringList figures{QString::number(benchmarkGamesTotal(*table))};
        for (const BenchmarkMetric& metric : benchmarkMetricKeys()) {
            // Just the metrics that the role's tiles use are compared. A difference in some other
            // metric doesn't make two heroes look different.
            if (!categories.contains(metric.appKey)) continue;
            const std::optional<RiBenchmarkSummary> s = summarizeBenchmark(*table, metric.appKey);
            if (!s) {
                f.add(d.file, {}, QStringLiteral("the %1 tile has no number").arg(metric.appKey));
                continue;
            }
            figures << formatBenchmarkValue(metric.appKey, s->typical) + QLatin1Char(' ') + benchmarkBandText(metric.appKey, s->bands);
        }
        // The formatted texts are joined, not the raw values, so figures that come out as the same
        // text count as equal.
        const QString key = figures.join(QLatin1Char('|'));
        // The map goes through the files in order of path, so the later of two equal files gets
        // the fault and the message names the earlier one. The same figures under different roles
        // aren't compared.
        if (const auto it = seen[role].find(key); it != seen[role].end())
            f.add(d.file, {}, QStringLiteral("shows the same games and tiles as %1").arg(it->second));
        seen[role].emplace(key, d.file);
    }
    // Without files the loop finds nothing to object to, so their absence is a fault in itself.
    if (v.explorer.empty()) f.add(QStringLiteral("sandbox.json"), {}, QStringLiteral("no public benchmark files"));
}

// Tests that the profile served after play includes the played match, and that its last match,
// number of matches and win rate agree with the history served last.
void playedMatchReachesTheProfile(const SampleView& v, Faults& f) {
    const qint64 played = jr::parseIntLenient(jr::at(v.matchEnd.body, "match_id"));
    if (v.statsPlayed.file.isEmpty()) return f.add(QStringLiteral("sandbox.json"), mid(played), QStringLiteral("the profile has no answer after the match is played"));
    // With a single history there is no state after play to compare with.
    if (v.histories.size() < 2) return;
    const auto rows = rowsOf(v.histories.back().body, true);
    const auto it = rows.find(played);
    // The match has to have reached a finished row; a row that is still pending in the last
    // history isn't enough.
    if (it == rows.end()) return f.add(v.histories.back().file, mid(played), QStringLiteral("the played match is not among the finished rows"));
    const Json& o = at(v.statsPlayed.body, {"overview_summary"});
    const Json& hs = at(v.histories.back().body, {"stats"});
    if (whole(o, {"last_match_date"}) != whole(it->second, {"start_time"}))
        f.add(v.statsPlayed.file, mid(played), QStringLiteral("last played %1, the played match started %2").arg(whole(o, {"last_match_date"})).arg(whole(it->second, {"start_time"})));
    if (whole(o, {"total_matches_analyzed"}) != whole(hs, {"total_games"}))
        f.add(v.statsPlayed.file, mid(played), QStringLiteral("%1 matches analysed beside the history's %2").arg(whole(o, {"total_matches_analyzed"})).arg(whole(hs, {"total_games"})));
    // Both rates are in per cent, and the tolerance allows for different rounding of the second
    // decimal.
    if (!near(num(o, {"win_rate_percentage"}), num(hs, {"win_rate"})))
        f.add(v.statsPlayed.file, mid(played), QStringLiteral("win rate %1 beside the history's %2").arg(num(o, {"win_rate_percentage"})).arg(num(hs, {"win_rate"})));
}

// The first page as the graph receives it: newest first, without unrecorded replays, the newest
// that fit its axis.
std::vector<GameAnalysisMatchModel> graphMatches(const Json& history) {
    std::vector<GameAnalysisMatchModel> m = excludeUnrecordedMatches(GameAnalysisResponseModel::fromJson(history).matches());
    // The list runs from newest to oldest, so cutting its end removes the oldest matches.
    if (m.size() > size_t(RecentMatchesChartGeometry::kMaxPoints)) m.resize(size_t(RecentMatchesChartGeometry::kMaxPoints));
    return m;
}

// Asks the chart's own code for its points and tests that each belongs to a match with a score. A
// pending or failed match must not appear as a point, for instance at zero.
void graphPlotsOnlyScores(const SampleView& v, Faults& f) {
    // The chart needs a size to place its points. The check reads a point's index and score and
    // not its position, so the width of 900 has no bearing on the result.
    const RecentMatchesChartGeometry g{QSizeF(900, RecentMatchesChartGeometry::kChartHeight)};
    for (const Doc& hd : v.histories) {
        std::vector<GameAnalysisMatchModel> oldestFirst = graphMatches(hd.body);
        // The chart draws from left to right in time, so it is given the oldest match first. A
        // point's index counts in this reversed list, so the match has to be looked up there and
        // not in the original.
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        for (const RecentChartPoint& p : recentChartPoints(oldestFirst, g)) {
            const GameAnalysisMatchModel& m = oldestFirst.at(size_t(p.index));
            if (!m.hasVexarinScore())
                f.add(hd.file, QStringLiteral("match ") + m.matchId(), QStringLiteral("a %1 match without a score is plotted at %2").arg(m.status()).arg(p.score));
        }
    }
}

// Compares the counts in the header of the recent matches with the rows of the graph below it. The
// pending and failed counts must be those of the graph's rows, not of an older or longer history.
void recentCountsAddUp(const SampleView& v, Faults& f) {
    for (const Doc& hd : v.histories) {
        const GameAnalysisResponseModel doc = GameAnalysisResponseModel::fromJson(hd.body);
        const std::vector<GameAnalysisMatchModel> rows = graphMatches(hd.body);
        qint64 pending = 0, failed = 0;
        for (const GameAnalysisMatchModel& m : rows) {
            pending += m.status().toLower() == QLatin1String("pending");
            failed += m.status().toLower() == QLatin1String("failed");
        }
        // The header shows wins, losses and the pending and failed counts side by side: together
        // they are the rows of the graph, each counted once.
        const qint64 shown = doc.recent20().wins() + doc.recent20().losses() + doc.matchesPending() + doc.matchesFailed();
        if (doc.matchesPending() != pending || doc.matchesFailed() != failed)
            f.add(hd.file, {}, QStringLiteral("%1P %2F in the header, %3 pending and %4 failed among the graph's rows").arg(doc.matchesPending()).arg(doc.matchesFailed()).arg(pending).arg(failed));
        // With 13 wins, 6 losses, 1 pending and 1 failed the header counts 21, one more than a
        // graph of 20 rows. That happens when an unfinished match is also counted as a loss.
        if (shown != qint64(rows.size()))
            f.add(hd.file, {}, QStringLiteral("%1W %2L %3P %4F counts %5 games for the graph's %6")
                                   .arg(doc.recent20().wins()).arg(doc.recent20().losses()).arg(doc.matchesPending()).arg(doc.matchesFailed()).arg(shown).arg(rows.size()));
    }
}

// What the fake backend serves the app for the profile with a trend of `limit` matches.
std::optional<Json> servedProfile(const SandboxSampleData& d, bool afterPlay, int limit) {
    // Starts a backend of its own for each call, so nothing installed for one state or range
    // affects the next. The request goes over the loopback address, which also tests how the
    // backend treats the limit in the query.
    FakeBackend backend;
    d.install(backend);
    // The answers after play are installed on top of the first ones, as when the match is played
    // in a running session, so the order of the two calls matters.
    if (afterPlay) d.installAfterPlay(backend);
    httplib::Client client("127.0.0.1", backend.port());
    const std::string path = "/stats-api-dev/player/" + d.steamId().toStdString() + "?include_matches=true&match_limit=" + std::to_string(limit);
    const httplib::Result r = client.Get(path);
    // The result is empty when the connection fails, so that is tested before the status is read.
    // Both cases come back as no profile, which the caller reports.
    if (!r || r->status != 200) return std::nullopt;
    return Json::parse(r->body, nullptr, false);
}

// Requests the profile with the three ranges the chart offers, before and after play, and compares
// the points served with the newest finished matches. The stored document alone can't show this,
// because the backend does the cutting.
void trendServesTheRangeAsked(const SampleView& v, Faults& f) {
    for (const bool afterPlay : {false, true}) {
        const Doc& stats = afterPlay ? v.statsPlayed : v.stats;
        const Doc& history = afterPlay ? v.histories.back() : v.histories.front();
        const std::vector<Json> scored = chronological(rowsOf(history.body, true));
        for (const int range : {10, 20, 50}) {
            const std::optional<Json> served = servedProfile(v.sample, afterPlay, range);
            if (!served) {
                f.add(stats.file, {}, QStringLiteral("no profile served for a range of %1").arg(range));
                continue;
            }
            const Json& trend = jr::at(*served, "match_trends");
            // A range longer than the player's history gives what there is: 30 finished matches
            // answer "Last 50 Games" with 30 points.
            const size_t want = std::min(size_t(range), scored.size());
            // The length is settled first, because the comparison below reads the two lists by one
            // index.
            if (trend.size() != want) {
                f.add(stats.file, {}, QStringLiteral("%1 trend points for \"Last %2 Games\" with %3 scored matches").arg(trend.size()).arg(range).arg(scored.size()));
                continue;
            }
            for (size_t i = 0; i < want; ++i)
                if (whole(trend[i], {"match_id"}) != whole(scored[scored.size() - want + i], {"match_id"})) {
                    f.add(stats.file, mid(whole(trend[i], {"match_id"})), QStringLiteral("point %1 of \"Last %2 Games\" is not the match of that place").arg(i + 1).arg(range));
                    break;
                }
        }
    }
}

// A text that complains of too few kills is a fault when the kill participation is at the
// benchmark or above it. Below the benchmark the words are justified.
void headlineFollowsKillParticipation(const SampleView& v, Faults& f) {
    static const QRegularExpression fewKills(QStringLiteral("\\b(too few kills|few kills|missed the kills|kills went without)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const auto& [id, d] : v.analyses) {
        const Json& kp = at(d.body, {"session_screen", "kill_participation"});
        const double raw = num(kp, {"raw"}), bench = num(kp, {"benchmark"});
        for (const QString& t : storyTexts(d.body))
            if (t.contains(fewKills) && raw >= bench)
                f.add(d.file, mid(id), QStringLiteral("\"%1\" over %2 % kill participation against the benchmark's %3 %").arg(t).arg(qRound(raw * 100)).arg(qRound(bench * 100)));
    }
}

// The name serves as the test's row name, as the filter in run() and as the label in the fault
// lines. Renaming one also means changing the expected texts in aChangedFigureIsCaught_data.
struct Invariant {
    const char* name;
    Check check;
};
const std::vector<Invariant>& invariants() {
    // A check takes part once it is listed here: the test rows and run() are both made from this
    // table.
    static const std::vector<Invariant> all{
        {"documents parse", documentsParse},
        {"figures within scales", figuresWithinScales},
        {"result, side and score line", resultSideAndScoreLine},
        {"participation from team totals", participationFromTeamTotals},
        {"phases present iff reached", phasesPresentIffReached},
        {"reached phases complete", reachedPhasesComplete},
        {"phase figures add up", phaseFiguresAddUp},
        {"times within the match", timesWithinTheMatch},
        {"graphs end on the figures", graphsEndOnTheFigures},
        {"texts follow the figures", textsFollowTheFigures},
        {"rows, analyses and session card agree", rowsAnalysesAndSessionCardAgree},
        {"session card benchmark is the analysis'", sessionCardBenchmarkIsTheAnalysis},
        {"history aggregates", historyAggregates},
        {"profile aggregates", profileAggregates},
        {"role sheets and goals", roleSheetsAndGoals},
        {"coaching notes are sentences", coachingNotesAreSentences},
        {"session summary agrees", sessionSummaryAgrees},
        {"ids known to the tables", idsKnownToTheTables},
        {"role keys normal", roleKeysNormal},
        {"meta names a pick", metaNamesAPick},
        {"vision counts add up", visionCountsAddUp},
        {"role blocks repeat the match", roleBlocksRepeatTheMatch},
        {"lane lead has one sign", laneLeadHasOneSign},
        {"verdicts follow the figures", verdictsFollowTheFigures},
        {"matches inside the profile's window", matchesInsideTheWindow},
        {"explorer heroes have their own numbers", explorerHeroesHaveTheirOwnNumbers},
        {"played match reaches the profile", playedMatchReachesTheProfile},
        {"graph plots only scores", graphPlotsOnlyScores},
        {"recent counts add up to the graph's rows", recentCountsAddUp},
        {"trend serves the range asked", trendServesTheRangeAsked},
        {"headline follows kill participation", headlineFollowsKillParticipation},
    };
    return all;
}

// Builds a fresh view and runs the named invariant, or all of them when no name is given. A name
// that fits none runs nothing and returns an empty list, which reads as a pass, so the test takes
// its names from the same table.
QStringList run(const SandboxSampleData& d, const QString& only = QString()) {
    const SampleView view(d);
    QStringList out;
    for (const Invariant& inv : invariants()) {
        if (!only.isEmpty() && only != QLatin1String(inv.name)) continue;
        Faults f(QString::fromLatin1(inv.name));
        inv.check(view, f);
        out << f.lines();
    }
    return out;
}

} // namespace

// The sample player agrees with itself: every figure a screen shows matches what the other screens
// show for the same match, and every total matches its matches.
class SandboxSampleConsistencyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row per invariant, so a failing one is reported under its own name and the others still
    // run.
    void sampleHoldsInvariant_data() {
        QTest::addColumn<QString>("invariant");
        for (const Invariant& inv : invariants()) QTest::newRow(inv.name) << QString::fromLatin1(inv.name);
    }
    void sampleHoldsInvariant() {
        QFETCH(QString, invariant);
        const SandboxSampleData d;
        const QStringList faults = run(d, invariant);
        // The message is limited to the first 12 faults, because one wrong figure can show up in
        // many places.
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, the first:\n").arg(faults.size()) + faults.mid(0, 12).join(QLatin1Char('\n'))));
    }

    // The sample follows the clock: loaded on any day, its played match ends at that moment (the
    // match the coach plays is dated the day it is played) and its other matches lie in the two
    // weeks before, as the profile's window says.
    void theSampleFollowsTheClock_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::newRow("ten days after the written calendar") << QDateTime(QDate(2026, 12, 25), QTime(18, 30), Qt::UTC);
        QTest::newRow("months later") << QDateTime(QDate(2027, 5, 3), QTime(7, 5), Qt::UTC);
    }
    void theSampleFollowsTheClock() {
        QFETCH(QDateTime, now);
        // Set up before the sample is loaded, because the sample takes its dates from the clock at
        // that moment; in the other order it would carry the real day's dates.
        ManualClock clock(now);
        const SandboxSampleData d;
        const qint64 t = now.toSecsSinceEpoch();
        const SampleAnswer& played = d.answer("GET", "/stats-api-dev/player/" + d.steamId().toStdString() + "/history", true);
        // The last reply for the history is the one in which the played match should have its
        // final row.
        const Json& finished = played.replies.back().second;
        const auto rows = rowsOf(finished, false);
        const auto it = rows.find(d.playedMatchId().toLongLong());
        QVERIFY(it != rows.end());
        const QStringList clockText = str(it->second, {"duration"}).split(QLatin1Char(':'));
        QCOMPARE(clockText.size(), 2);
        // The row has a start and a length but no end, so the end is the start plus the minutes
        // and seconds of the duration text.
        const qint64 end = whole(it->second, {"start_time"}) + clockText[0].toLongLong() * 60 + clockText[1].toLongLong();
        // Allows a minute either way, since the dates are moved as a whole and the match need not
        // end on the very second.
        QVERIFY2(std::abs(end - t) <= 60, qPrintable(QStringLiteral("the played match ends at %1, the clock says %2").arg(end).arg(t)));
        for (const auto& [id, r] : rowsOf(d.answer("GET", "/stats-api-dev/player/" + d.steamId().toStdString() + "/history").replies.front().second, false)) {
            const qint64 start = whole(r, {"start_time"});
            // The distance is measured from the clock and not from the newest match, as
            // matchesInsideTheWindow does it, so the limit is 15 days and not 14. A match that
            // starts in the clock's future fails too.
            QVERIFY2(start < t && t - start <= 15 * 86400, qPrintable(QStringLiteral("match %1 starts %2 s before the clock").arg(id).arg(t - start)));
        }
        // The date the script reports has to be the day on which the played match starts. Both are
        // compared in UTC, so the time zone of the machine doesn't shift the day.
        for (const Json& post : d.playScript()["posts"])
            if (post.value("path", std::string()) == "/match_end")
                QCOMPARE(QDateTime::fromString(QString::fromStdString(post["body"]["session_data"].value("date", std::string())), Qt::ISODate).toUTC().date(),
                         QDateTime::fromSecsSinceEpoch(whole(it->second, {"start_time"}), Qt::UTC).date());
    }

    // The check itself: one figure changed in a copy of the sample is caught, naming the file,
    // the match and the invariant.
    void aChangedFigureIsCaught_data() {
        // The columns are a file below the sample directory, a JSON pointer into it, the new value
        // as JSON text, and a part of the fault line expected. The value may also start with
        // "copy:" to take it from another file.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("history kills") << "sample/match_history.json" << "/matches/3/kills" << "99" << "rows, analyses and session card agree: kills 99";
        QTest::newRow("late phase dropped") << "sample/pga/8100000104.json" << "/phase_wise_stats/30+_min" << R"({"Empty": "Match ended before this phase"})"
                                            << "phases present iff reached";
        // Cutting the match to 1500 seconds leaves deaths and other events behind after the end.
        // Other invariants object as well, which is why the test looks for the expected line among
        // all the faults.
        QTest::newRow("death after the end") << "sample/pga/8100000104.json" << "/general_match_info/duration_seconds" << "1500"
                                             << "times within the match";
        // The new value is valid JSON and keeps a hero name, but is keyed in a way that gives the
        // goal card no pick.
        QTest::newRow("meta keyed by bracket") << "sample/shared/meta/carry.rank_high.json" << "/meta_heroes" << R"({"legend": ["Juggernaut"]})"
                                               << "meta names a pick: \"Meta pick\" for carry shows no hero";
        QTest::newRow("benchmark without buckets") << "sample/shared/benchmarks/74/legend/mid.json" << "/buckets" << "{}"
                                                   << "documents parse: no bucket for a";
        QTest::newRow("win rate") << "sample/player_stats.json" << "/overview_summary/win_rate_percentage" << "12.5" << "profile aggregates: win_rate_percentage 12.5";
        QTest::newRow("role vision apart") << "sample/pga/8100000127.json" << "/role_wise_metrics/vision/obs_placed" << "99"
                                           << "vision counts add up: role vision observers 99";
        QTest::newRow("roaming participation apart") << "sample/pga/8100000122.json" << "/role_wise_metrics/roaming_impact/kill_participation" << "0.7"
                                                     << "role blocks repeat the match: roaming kill participation 0.7";
        QTest::newRow("lead of the other sign") << "sample/pga/8100000124.json" << "/phase_wise_stats/0-10_min/enemy_carry_nw_at_10" << "99999"
                                                << "lane lead has one sign: net worth against the enemy carry";
        QTest::newRow("concern with nothing to fix") << "sample/pga/8100000127.json" << "/ai_phase_analysis/0_10_min/areas_for_improvement" << "[]"
                                                     << "verdicts follow the figures: Laning shows the concern Observer wards";
        QTest::newRow("a match weeks old") << "sample/match_history.json" << "/matches/5/start_time" << "1795000000"
                                           << "matches inside the profile's window: played";
        // Gives one hero the table of another of the same role, which makes their tiles read
        // alike.
        QTest::newRow("two heroes alike") << "sample/benchmarks/8/legend/carry.json" << "/by_duration" << "copy:sample/benchmarks/1/legend/carry.json#/by_duration"
                                          << "explorer heroes have their own numbers: shows the same games and tiles";
        QTest::newRow("pending and failed counted twice") << "sample/match_history.json" << "/recent_20/losses" << "6"
                                                         << "recent counts add up to the graph's rows: 13W 6L 1P 1F counts 21 games";
        // The value is a JSON string, so it brings its own quotation marks inside the C++ literal.
        QTest::newRow("few kills over a strong participation") << "sample/pga/8100000122.json" << "/summary/defining_statement"
                                                               << "\"A lost game: your Rubick\x27s rotations found too few kills.\""
                                                               << "headline follows kill participation: \"A lost game";
        QTest::newRow("profile before the played match") << "sample/player_stats_played.json" << "/overview_summary/last_match_date" << "1797000000"
                                                         << "played match reaches the profile: last played ";
    }
    void aChangedFigureIsCaught() {
        QFETCH(QString, file);
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The change is made in a temporary copy, which is removed with the QTemporaryDir, so the
        // sample in the source tree stays as it is and the rows don't affect one another.
        QVERIFY(copySampleTree(QStringLiteral(VEXARIN_SANDBOX_DATA_DIR), dir.path()));
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        Json doc = Json::parse(f.readAll().toStdString());
        f.close();
        const Json::json_pointer ptr(pointer.toStdString());
        // Writing through a pointer to a missing key would create it. Without this test a mistyped
        // or outdated pointer would add a field that nobody reads, and the row would fail for a
        // misleading reason.
        QVERIFY2(doc.contains(ptr), qPrintable(pointer));
        if (value.startsWith(QLatin1String("copy:"))) {
            // Another file's value at a pointer, as in "copy:sample/x.json#/a/b".
            QFile other(dir.filePath(value.mid(5).section(QLatin1Char('#'), 0, 0)));
            QVERIFY(other.open(QIODevice::ReadOnly));
            // The text after "copy:" is split at the "#": the first part is the file and the rest
            // the pointer inside it.
            doc[ptr] = Json::parse(other.readAll().toStdString())[Json::json_pointer(value.section(QLatin1Char('#'), 1).toStdString())];
        } else {
            doc[ptr] = Json::parse(value.toStdString());
        }
        // Truncating matters because the new document can be shorter than the old one, whose tail
        // would otherwise remain and spoil the JSON.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(doc.dump(1)));
        f.close();
        const SandboxSampleData changed(dir.path());
        // All the invariants run, since a change may break several, and the list is then narrowed
        // to the lines that contain the expected text.
        const QStringList faults = run(changed).filter(expected);
        QVERIFY2(!faults.isEmpty(), qPrintable(run(changed).mid(0, 12).join(QLatin1Char('\n'))));
        // The fault has to name the altered file and not the one it was compared with, so that the
        // message leads to the place to correct.
        QVERIFY2(faults.first().startsWith(file), qPrintable(faults.first()));
    }
};
// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after the
// class, as the last line does.
VEXARIN_TEST(SandboxSampleConsistencyTest)

#include "tst_sample_consistency.moc"
