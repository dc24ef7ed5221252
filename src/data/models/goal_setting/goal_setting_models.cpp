/*
 * Converts the goal-setting data between JSON and value objects, in both directions for role goals
 * and game meta, and only from JSON for similar heroes. The response and meta readers pass nested
 * objects down to their own type's fromJson, and toJson walks the same tree back under the same
 * keys. How much a wrong value matters differs by branch: a bad entry in "meta_heroes" fails the
 * whole document, a role that is not an object is skipped, and a candidate without a usable hero
 * id is dropped.
 */
#include "data/models/goal_setting/goal_setting_models.h"
#include "core/json/json_read.h"

RoleGoals RoleGoals::fromJson(const Json& j) {
    RoleGoals m;
    m.m_focusAreas = mr::textFormList(j, "focus_areas");
    // A count or flag that cannot be parsed falls back to 0 or false, so it does not cost the role
    // its focus areas.
    m.m_gamesAnalyzed = jr::parseIntOrNull(jr::at(j, "games_analyzed")).value_or(0);
    m.m_personalized = jr::parseBoolOrNull(jr::at(j, "personalized")).value_or(false);
    return m;
}
Json RoleGoals::toJson() const {
    return Json{{"focus_areas", jr::fromStringList(m_focusAreas)}, {"games_analyzed", m_gamesAnalyzed},
                {"personalized", m_personalized}};
}

AreasToFocusResponse AreasToFocusResponse::fromJson(const Json& j) {
    AreasToFocusResponse m;
    const Json& goals = jr::strictObject(j, "goals");
    // A role whose value is not an object is left out, and is therefore also missing from what
    // toJson writes.
    for (auto it = goals.begin(); it != goals.end(); ++it)
        if (it.value().is_object()) m.m_goals.insert(jr::qs(it.key()), RoleGoals::fromJson(it.value()));
    m.m_steamId = jr::strictText(j, "steam_id");
    m.m_success = jr::parseBoolOrNull(jr::at(j, "success")).value_or(false);
    return m;
}
Json AreasToFocusResponse::toJson() const {
    Json goals = Json::object();
    for (const auto& [role, g] : m_goals) goals[jr::ss(role)] = g.toJson();
    return Json{{"goals", goals}, {"steam_id", m_steamId}, {"success", m_success}};
}

TarvelData TarvelData::fromJson(const Json& j) {
    TarvelData m;
    m.m_lowRankAlternates = mr::textFormList(j, "low_rank_alternates");
    m.m_heroesToAvoid = mr::textFormList(j, "heroes_to_avoid");
    return m;
}
Json TarvelData::toJson() const {
    return Json{{"low_rank_alternates", jr::fromStringList(m_lowRankAlternates)},
                {"heroes_to_avoid", jr::fromStringList(m_heroesToAvoid)}};
}

CoachingData CoachingData::fromJson(const Json& j) {
    CoachingData m;
    m.m_tarvel = TarvelData::fromJson(jr::strictObject(j, "tarvel"));
    return m;
}
Json CoachingData::toJson() const { return Json{{"tarvel", m_tarvel.toJson()}}; }

MetaDataModel MetaDataModel::fromJson(const Json& j) {
    MetaDataModel m;
    m.m_game = jr::strictText(j, "game");
    m.m_version = jr::strictText(j, "version");
    // A text that is not ISO 8601 leaves updatedAt empty instead of failing, and toJson then omits
    // the key.
    if (auto text = jr::strictTextOrNull(j, "updated_at")) m.m_updatedAt = mr::parseIso8601(*text);
    m.m_selectedRole = jr::strictText(j, "selected_role");
    const Json& heroes = jr::strictObject(j, "meta_heroes");
    for (auto it = heroes.begin(); it != heroes.end(); ++it) {
        // Each value must itself be a list of texts; a null value is as wrong as a number.
        if (!it.value().is_array()) throw JsonTypeError("meta_heroes." + it.key() + ": expected list, found " + jr::kindName(it.value()));
        QStringList names;
        for (const Json& e : it.value()) {
            // One wrong name rejects the whole document, whereas the lists in TarvelData take each
            // element in its text form. An empty array passes and keeps its key with an empty
            // list.
            if (!e.is_string()) throw JsonTypeError("meta_heroes." + it.key() + ": expected text, found " + jr::kindName(e));
            names.append(jr::qs(e.get<std::string>()));
        }
        m.m_metaHeroes.insert(jr::qs(it.key()), names);
    }
    m.m_coachingData = CoachingData::fromJson(jr::strictObject(j, "coaching_data"));
    m.m_dataAvailable = jr::parseBoolOrNull(jr::at(j, "data_available")).value_or(false);
    return m;
}
Json MetaDataModel::toJson() const {
    // Built in steps because "updated_at" is written only when there is a time; an absent time is
    // not written as null.
    Json out{{"game", m_game}, {"version", m_version}};
    if (m_updatedAt) out["updated_at"] = mr::isoText(*m_updatedAt);
    out["selected_role"] = m_selectedRole;
    Json heroes = Json::object();
    for (const auto& [key, list] : m_metaHeroes) heroes[jr::ss(key)] = jr::fromStringList(list);
    out["meta_heroes"] = heroes;
    out["coaching_data"] = m_coachingData.toJson();
    out["data_available"] = m_dataAvailable;
    return out;
}

MetaSummary MetaSummary::fromJson(const Json& value) {
    MetaSummary m;
    if (!value.is_object()) return m;
    // score and rank stay optional so that an unknown value is distinct from a real 0.
    m.m_score = jr::parseDoubleOrNull(jr::at(value, "score"));
    m.m_rank = jr::parseIntOrNull(jr::at(value, "rank"));
    m.m_of = jr::parseIntOrNull(jr::at(value, "of")).value_or(0);
    // Must follow the reading of score, because a missing flag is derived from it: a score of 51.5
    // without a flag gives false, no score gives true. A flag that can be parsed wins over this.
    m.m_insufficientData = jr::parseBoolOrNull(jr::at(value, "insufficient_data")).value_or(!m.m_score.has_value());
    return m;
}

std::optional<SimilarCandidate> SimilarCandidate::fromJson(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    const auto heroId = jr::parseIntOrNull(jr::at(e, "hero_id"));
    // Ids start at 1 here, so 0 and negative numbers drop the candidate just as a missing id does.
    if (!heroId || *heroId <= 0) return std::nullopt;
    SimilarCandidate c;
    c.m_heroId = *heroId;
    // A missing name does not drop the candidate; heroDisplay is then empty, and callers must
    // allow for that.
    c.m_heroDisplay = mr::nonEmptyText(e, "hero_display").value_or(QString());
    c.m_reasons = mr::trimmedTextList(e, "reasons");
    // "hero", "role", "similarity", "reason_codes" and "reasons_entities" are read by the file's
    // other users; a candidate keeps none of them.
    c.m_meta = MetaSummary::fromJson(jr::at(e, "meta"));
    return c;
}

std::vector<SimilarCandidate> SimilarCandidate::listFromJson(const Json& array) {
    std::vector<SimilarCandidate> out;
    if (!array.is_array()) return out;
    // Repeated hero ids are not merged: each usable element gives its own candidate.
    for (const Json& e : array)
        if (auto c = fromJson(e)) out.push_back(std::move(*c));
    return out;
}
