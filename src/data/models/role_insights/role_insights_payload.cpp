/*
 * Turns the two backend JSON documents into one RoleInsightsData value. Reading is lenient: a
 * field that is missing or of the wrong kind becomes a default, and nothing here reports an error.
 * parse drives the work in a fixed order, because later steps read earlier results: role sheets
 * first, then game counts and summaries, then the match total, and last the coaching notes and
 * names. Each sheet merges the stats in the payload with placeholders for allowed stats it lacks,
 * then sorts them by category.
 */
#include "data/models/role_insights/role_insights_payload.h"

#include "core/json/json_read.h"
#include "data/models/role_insights/ri_perf_group_table.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The readers below take a value only in the kind the payload names; any other kind reads as
// missing, so a malformed payload still gives a usable result.

const Json* objectAt(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    return v.is_object() ? &v : nullptr;
}

// A number sent as text reads as missing, and so does a non-finite one, so callers can calculate
// with the result unchecked.
std::optional<double> numberAt(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Whole numbers are taken exactly; reals are truncated toward zero and held inside the integer range.
std::optional<qint64> integerAt(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            // An unsigned value can exceed the signed range; from 2^63 up it is held at the
            // maximum instead of wrapping to a negative count.
            return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        }
        return v.get<std::int64_t>();
    }
    const std::optional<double> d = numberAt(obj, key);
    if (!d) return std::nullopt;
    const double t = std::trunc(*d);
    constexpr double kMax = 9.2233720368547748e18; // 2^63, the first real past the range
    // The bounds are checked before the cast because converting an out-of-range double to an
    // integer is undefined. The tests differ since 2^63 itself does not fit in qint64, while -2^63
    // does. In range, 3.9 gives 3 and -3.9 gives -3.
    if (t >= kMax) return std::numeric_limits<qint64>::max();
    if (t < -kMax) return std::numeric_limits<qint64>::min();
    return qint64(t);
}

std::optional<QString> textAt(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_string()) return std::nullopt;
    return jr::qs(v.get_ref<const std::string&>());
}

QString upperFirst(const QString& text) {
    if (text.isEmpty()) return text;
    // A character outside the basic plane takes two UTF-16 units; both must go to toUpper
    // together, or the pair would be split.
    const qsizetype n = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(n).toUpper() + text.mid(n);
}

// "Soft Support" -> "soft_support".
QString distributionKey(const std::string& key) {
    QString k = jr::qs(key).toLower();
    k.replace(QLatin1Char(' '), QLatin1Char('_'));
    return k;
}

RiRoleSummary readSummary(const Json& entry) {
    RiRoleSummary s;
    s.games = integerAt(entry, "games").value_or(0);
    s.winRate = numberAt(entry, "win_rate");
    const Json& heroes = jr::at(entry, "heroes");
    if (heroes.is_array())
        for (const Json& h : heroes) {
            if (!h.is_object()) continue;
            RiHeroTally t;
            t.heroId = integerAt(h, "hero_id").value_or(0);
            t.gamesPlayed = integerAt(h, "games_played").value_or(0);
            t.winRate = numberAt(h, "win_rate").value_or(0.0);
            // Entries without a positive hero id and at least one game are dropped, so every tally
            // kept has a non-zero game count.
            if (t.heroId >= 1 && t.gamesPlayed >= 1) s.heroes.push_back(t);
        }
    // The stable sort leaves heroes with equal game counts in payload order.
    std::stable_sort(s.heroes.begin(), s.heroes.end(), [](const RiHeroTally& a, const RiHeroTally& b) { return a.gamesPlayed > b.gamesPlayed; });
    return s;
}

} // namespace

std::optional<RiVerdict> RoleInsightsPayload::readVerdict(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return riVerdictFromWire(*text);
}

// Also the starting point for judged stats: readStat fills in the numbers on top of it, so both
// kinds get key, labels and category the same way.
RiStat RoleInsightsPayload::placeholderStat(RiCategory category, const QString& key, const QString& label, const QString& shortLabel) {
    RiStat s;
    s.key = key;
    s.label = label;
    s.shortLabel = shortLabel;
    s.category = category;
    return s;
}

std::optional<RiStat> RoleInsightsPayload::readStat(const QString& key, const Json& value, RiCategory category, qint64 minGames) {
    if (!value.is_object()) return std::nullopt;
    // The payload's label is only the fallback; a label in the fixed table wins.
    const QString label = riLabelFor(key, textAt(value, "label"));
    const QString shortLabel = riShortLabelFor(key);
    const std::optional<RiVerdict> verdict = readVerdict(textAt(value, "verdict"));
    const qint64 games = integerAt(value, "n").value_or(0);
    const bool tagged = textAt(value, "source") == QStringLiteral("vxn992_tagged");
    // A verdict outweighs the minimum game count. With minGames 5, a tagged stat with n = 3 is
    // judged if it has a verdict and becomes a placeholder if not; with n = 5 it is judged even
    // without one. A placeholder also discards the n that was read.
    if (!tagged || (!verdict && games < minGames)) return placeholderStat(category, key, label, shortLabel);

    RiStat s = placeholderStat(category, key, label, shortLabel);
    s.score = numberAt(value, "score").value_or(0.0);
    s.verdict = verdict;
    s.games = games;
    s.goodPct = integerAt(value, "good_pct").value_or(0);
    s.badPct = integerAt(value, "bad_pct").value_or(0);
    if (const Json* tags = objectAt(value, "tags")) {
        s.tags.standout = integerAt(*tags, "standout").value_or(0);
        s.tags.solid = integerAt(*tags, "solid").value_or(0);
        s.tags.opportunity = integerAt(*tags, "opportunity").value_or(0);
        s.tags.critical = integerAt(*tags, "critical").value_or(0);
    }
    s.judged = true;
    return s;
}

// Without a categories object there is no sheet, but an empty one still yields a sheet, made up of
// placeholders.
std::optional<RiRoleSheet> RoleInsightsPayload::readSheet(const Json& roleMap, RiRole role, qint64 minGames) {
    const Json* categories = objectAt(roleMap, "categories");
    if (!categories) return std::nullopt;
    RiRoleSheet sheet;
    sheet.gamesInWindow = integerAt(roleMap, "games_in_window").value_or(0);
    const RiKeySet& allowed = riAllowlistFor(role);

    std::vector<RiStat> list;
    QSet<QString> taken;
    for (const auto& [name, category] : categories->items()) {
        // The payload's own grouping is ignored; each stat's category comes from the fixed table
        // through riCategoryFor.
        Q_UNUSED(name)
        const Json* stats = objectAt(category, "stats");
        if (!stats) continue;
        for (const auto& [rawKey, value] : stats->items()) {
            const QString key = jr::qs(rawKey);
            // Stats not judged for this role are skipped, and a key listed under several
            // categories counts once, at its first appearance.
            if (!allowed.contains(key) || taken.contains(key)) continue;
            taken.insert(key);
            if (std::optional<RiStat> s = readStat(key, value, riCategoryFor(key), minGames)) list.push_back(std::move(*s));
        }
    }

    const OrderedMap<QString>& aliases = riStatAliases();
    QSet<QString> aliasTargets;
    for (const auto& [from, to] : aliases) aliasTargets.insert(to);
    for (const QString& key : allowed.keys()) {
        // An alias target gets no placeholder of its own, so one ward count cannot show up twice.
        // If the role allows both obs_placed and observer_wards_placed and the payload has
        // neither, only obs_placed is filled in; if the payload has observer_wards_placed, the
        // check below skips obs_placed too.
        if (aliasTargets.contains(key) || taken.contains(key)) continue;
        if (const QString* target = aliases.find(key); target && taken.contains(*target)) continue;
        list.push_back(placeholderStat(riCategoryFor(key), key, riLabelFor(key), riShortLabelFor(key)));
    }

    // Stability matters: within a category, stats read from the payload stay ahead of the
    // placeholders appended after them.
    std::stable_sort(list.begin(), list.end(),
                     [](const RiStat& a, const RiStat& b) { return riCategoryIndex(a.category) < riCategoryIndex(b.category); });
    sheet.stats = std::move(list);
    // The groups are built from the sorted sheet.stats, so this must follow the assignment above.
    // Flattening keeps group order and drops the group names.
    for (auto& [group, stats] : riPerfStatGroups(role, sheet.stats))
        for (RiStat& s : stats) sheet.perfStats.push_back(std::move(s));
    return sheet;
}

// An unknown category text leaves the category unset but keeps the bullet.
RiCoachingBullet RoleInsightsPayload::readBullet(const Json& bullet) {
    RiCoachingBullet b;
    const QString category = textAt(bullet, "category").value_or(QString()).trimmed().toLower();
    if (const RiCategory* c = riCoachingCategories().find(category)) b.category = *c;
    b.headline = textAt(bullet, "headline").value_or(QString());
    b.explanation = textAt(bullet, "explanation").value_or(QString());
    return b;
}

std::vector<RiCoachingBullet> RoleInsightsPayload::readBullets(const Json& roleInsights, const char* listKey) {
    std::vector<RiCoachingBullet> out;
    const Json& list = jr::at(roleInsights, listKey);
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (item.is_object()) out.push_back(readBullet(item));
    return out;
}

RoleInsightsData RoleInsightsPayload::parse(const Json& payload, const Json& insights) {
    RoleInsightsData d;
    // Stands in for a missing classification so the reads below need no null checks; they then
    // give window 50, minimum 5 and no sheets.
    static const Json kEmpty = Json::object();
    const Json* sc = objectAt(payload, "stat_classification");
    const Json& classification = sc ? *sc : kEmpty;
    d.window = integerAt(classification, "window").value_or(50);
    d.minGames = integerAt(classification, "min_games").value_or(5);

    for (RiRole role : kRiRoles) {
        const Json* roleMap = objectAt(classification, riRoleWire(role).toLatin1().constData());
        if (!roleMap) continue;
        if (std::optional<RiRoleSheet> sheet = readSheet(*roleMap, role, d.minGames)) d.sheets.emplace(role, std::move(*sheet));
    }

    // Distribution entries under normalised keys; the first entry of a key wins.
    QHash<QString, const Json*> distribution;
    if (const Json* rd = objectAt(payload, "role_distribution"))
        for (const auto& [key, value] : rd->items()) {
            const QString k = distributionKey(key);
            // The map holds pointers into payload, so they are good only while this call runs.
            if (!distribution.contains(k)) distribution.insert(k, &value);
        }

    for (RiRole role : kRiRoles) {
        const Json* entry = distribution.value(riRoleWire(role), nullptr);
        std::optional<qint64> games = entry ? integerAt(*entry, "games") : std::nullopt;
        // The distribution's count wins even when it is 0; the sheet's count is used only if that
        // one is missing or not a number. This is why the sheets are read first.
        if (!games)
            if (const RiRoleSheet* sheet = d.sheetFor(role)) games = sheet->gamesInWindow;
        d.roleGames.emplace(role, games.value_or(0));
        if (entry && entry->is_object()) d.summaries.emplace(role, readSummary(*entry));
    }

    const Json* overview = objectAt(payload, "overview_summary");
    const qint64 analysed = overview ? integerAt(*overview, "total_matches_analyzed").value_or(0) : 0;
    if (analysed >= 1) {
        d.totalMatches = analysed;
    } else {
        qint64 sum = 0;
        // Fallback when the reported total is missing or below 1: summaries of 30 and 12 games
        // give 42. Roles known only from a sheet add nothing.
        for (const auto& [role, summary] : d.summaries) sum += summary.games;
        d.totalMatches = sum;
    }

    const Json* ai = objectAt(insights, "ai_insights");
    const Json* v2 = ai ? objectAt(*ai, "insights_v2") : nullptr;
    if (v2)
        for (RiRole role : kRiRoles) {
            const Json* roleInsights = objectAt(*v2, riRoleWire(role).toLatin1().constData());
            if (!roleInsights) continue;
            // A role with an object here gets an entry even if all three lists are empty.
            d.coaching.emplace(role, RiRoleCoaching{readBullets(*roleInsights, "strengths"), readBullets(*roleInsights, "areas_to_improve"),
                                                    readBullets(*roleInsights, "inconsistent")});
        }

    d.rankName = upperFirst(textAt(payload, "rank_name").value_or(QString()));
    // The default applies only when the name is missing or not text; an empty name is kept.
    d.playerName = textAt(payload, "player_name").value_or(QStringLiteral("Player"));
    return d;
}
