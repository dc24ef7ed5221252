/*
 * Turns the call-out rules JSON into typed records, and writes overrides, triggers and conditions
 * back as JSON. CalloutRulesState::fromJson walks the document from the top, and each nested
 * fromJson reads its own object through the small readers in the first anonymous namespace, which
 * decide what a missing or wrong-kind value means. An exception from a nested record ends the
 * whole walk, so the caller gets a complete state or none. The trigger writers put null for an
 * absent value, while the override writer leaves the key out.
 */
#include "data/models/callouts/callout_rules.h"

#include "core/json/json_read.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const Json kNullJson;

[[noreturn]] void fail(const char* key, const char* kind) {
    throw CalloutRulesFormatError(std::string("\"") + key + "\" is not " + kind);
}

// A missing key, an explicit null and a parent that is not an object all come back as the shared
// null value, so the readers below treat the three alike. The result refers into obj or to
// kNullJson and must not outlive the document.
const Json& member(const Json& obj, const char* key) {
    if (!obj.is_object()) return kNullJson;
    const auto it = obj.find(key);
    return it == obj.end() ? kNullJson : *it;
}

// A JSON number as a whole number (reals truncated toward zero, held within int); anything else none.
std::optional<int> intFrom(const Json& v) {
    double d = 0;
    if (v.is_number_integer()) {
        // The clamp runs in 64 bits before the cast, so 3000000000 becomes 2147483647 instead of
        // wrapping.
        const auto i = v.get<std::int64_t>();
        return int(std::clamp<std::int64_t>(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    if (v.is_number_unsigned()) return int(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    if (!v.is_number_float()) return std::nullopt;
    // 12.9 becomes 12 and -12.9 becomes -12. NaN has to leave before the clamp, because casting it
    // to int is undefined; infinities end up at the int limits.
    d = std::trunc(v.get<double>());
    if (std::isnan(d)) return std::nullopt;
    return int(std::clamp<double>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
std::optional<int> optInt(const Json& obj, const char* key) { return intFrom(member(obj, key)); }

// The number 1 and the text "true" both count as false here, as does a missing key.
bool exactlyTrue(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    return v.is_boolean() && v.get<bool>();
}
// Missing, null and wrong-kind values all count as true; only a JSON false turns the flag off.
bool trueUnlessFalse(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    return !(v.is_boolean() && !v.get<bool>());
}

// An empty string is a present value and is returned as such. Some callers drop the result: they
// call this only so that a value of the wrong kind fails the document.
std::optional<QString> optText(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) fail(key, "text");
    return jr::qs(v.get<std::string>());
}
QString textOr(const Json& obj, const char* key, const QString& fallback = QString()) { return optText(obj, key).value_or(fallback); }
// Null is not accepted here, so a missing key throws just as a wrong-kind value does.
QString requiredText(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (!v.is_string()) fail(key, "text");
    return jr::qs(v.get<std::string>());
}

// The fallback is static because a reference is returned. Callers can therefore read keys of an
// absent section and simply get each key's default.
const Json& object(const Json& obj, const char* key) {
    static const Json empty = Json::object();
    const Json& v = member(obj, key);
    if (v.is_null()) return empty;
    if (!v.is_object()) fail(key, "an object");
    return v;
}
const Json& array(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json& v = member(obj, key);
    if (v.is_null()) return empty;
    if (!v.is_array()) fail(key, "an array");
    return v;
}

// Elements that are not objects are skipped, but an exception from T::fromJson passes through. For
// catalog rules, [{"id":"a"}, 5] gives one record, while [{"text":"x"}] fails the document for
// want of an id.
template <typename T>
QList<T> records(const Json& obj, const char* key) {
    QList<T> out;
    for (const Json& e : array(obj, key))
        if (e.is_object()) out.append(T::fromJson(e));
    return out;
}

QStringList texts(const Json& obj, const char* key) {
    QStringList out;
    for (const Json& e : array(obj, key))
        if (e.is_string()) out.append(jr::qs(e.get<std::string>()));
    return out;
}

// A list that is missing, empty or without any string becomes {"all"}, so a parsed prompt never
// has an empty role list.
QStringList rolesFrom(const Json& obj) {
    QStringList out = texts(obj, "roles");
    return out.isEmpty() ? QStringList{QStringLiteral("all")} : out;
}

Json orNull(const std::optional<int>& v) { return v ? Json(*v) : Json(); }
} // namespace

CalloutTrigger CalloutTrigger::fromJson(const Json& j) {
    CalloutTrigger t;
    t.type = textOr(j, "type", QStringLiteral("time"));
    t.atTimeSeconds = optInt(j, "at_time_seconds");
    t.countdown = exactlyTrue(j, "countdown");
    t.repeatIntervalSeconds = optInt(j, "repeat_interval_seconds");
    t.repeatUntilSeconds = optInt(j, "repeat_until_seconds");
    // An empty array still sets fireTimes, to an empty list. An element that is not a number
    // becomes 0 and keeps its place: [60, "x", 180] is read as 60, 0, 180.
    if (!member(j, "fire_times").is_null()) {
        QList<int> times;
        for (const Json& e : array(j, "fire_times")) times.append(intFrom(e).value_or(0));
        t.fireTimes = times;
    }
    t.description = optText(j, "description");
    t.fact = optText(j, "fact");
    t.op = optText(j, "op");
    t.value = optInt(j, "value");
    t.durationSeconds = optInt(j, "duration_seconds");
    t.rearmSeconds = optInt(j, "rearm_seconds");
    t.maxFiresPerMatch = optInt(j, "max_fires_per_match");
    t.notBeforeSeconds = optInt(j, "not_before_seconds");
    return t;
}

// Countdown, fire times and the condition fields are read by fromJson but not written, so a
// trigger that goes through JSON and back loses them.
Json CalloutTrigger::toJson() const {
    Json j = Json::object();
    j["type"] = jr::ss(type);
    j["at_time_seconds"] = orNull(atTimeSeconds);
    j["repeat_interval_seconds"] = orNull(repeatIntervalSeconds);
    j["repeat_until_seconds"] = orNull(repeatUntilSeconds);
    return j;
}

BuiltinOverride BuiltinOverride::fromJson(const Json& j) {
    BuiltinOverride o;
    o.atTimeSeconds = optInt(j, "at_time_seconds");
    // The optional has three states: absent follows the catalog, false mutes, true enables. A
    // wrong-kind value is left absent.
    if (const Json& e = member(j, "enabled"); e.is_boolean()) o.enabled = e.get<bool>();
    o.value = optInt(j, "value");
    o.durationSeconds = optInt(j, "duration_seconds");
    // Unlike optText, a text of the wrong kind is ignored here and does not fail the document.
    if (const Json& t = member(j, "text"); t.is_string()) o.text = jr::qs(t.get<std::string>());
    return o;
}

// Each test asks whether the optional is set, not what it holds, so enabled = false and a time of
// 0 are written. An override with nothing set gives {}.
Json BuiltinOverride::toJson() const {
    Json j = Json::object();
    if (atTimeSeconds) j["at_time_seconds"] = *atTimeSeconds;
    if (enabled) j["enabled"] = *enabled;
    if (value) j["value"] = *value;
    if (durationSeconds) j["duration_seconds"] = *durationSeconds;
    if (text) j["text"] = jr::ss(*text);
    return j;
}

CatalogRule CatalogRule::fromJson(const Json& j) {
    CatalogRule r;
    r.id = requiredText(j, "id");
    r.role = textOr(j, "role");
    r.text = textOr(j, "text");
    // Checked for its kind only; the value is not kept.
    optText(j, "section");
    r.trigger = CalloutTrigger::fromJson(object(j, "trigger"));
    const Json& editable = object(j, "user_editable");
    r.timeEditable = exactlyTrue(editable, "time");
    r.enabledEditable = exactlyTrue(editable, "enabled");
    r.thresholdEditable = exactlyTrue(editable, "threshold");
    r.durationEditable = exactlyTrue(editable, "duration");
    r.textEditable = exactlyTrue(editable, "text");
    return r;
}

RuleCondition RuleCondition::fromJson(const Json& j) {
    RuleCondition c;
    c.fact = textOr(j, "fact");
    c.op = textOr(j, "op", QStringLiteral("eq"));
    const Json& v = member(j, "value");
    // The boolean test must come first: intFrom gives none for a boolean, so true would be stored
    // as the number 0.
    if (v.is_boolean()) c.value = v.get<bool>();
    else c.value = intFrom(v).value_or(0);
    return c;
}

Json RuleCondition::toJson() const {
    Json j = Json::object();
    j["fact"] = jr::ss(fact);
    j["op"] = jr::ss(op);
    if (isBool()) j["value"] = std::get<bool>(value);
    else j["value"] = std::get<int>(value);
    return j;
}

// The fallbacks 120, 5, 0 and 0 repeat the member defaults in the header, so change both together.
ConditionalTrigger ConditionalTrigger::fromJson(const Json& j) {
    ConditionalTrigger t;
    t.conditions = records<RuleCondition>(object(j, "when"), "all");
    t.rearmSeconds = optInt(j, "rearm_seconds").value_or(120);
    t.maxFiresPerMatch = optInt(j, "max_fires_per_match").value_or(5);
    t.durationSeconds = optInt(j, "duration_seconds").value_or(0);
    const Json& window = object(j, "active_window");
    t.fromSeconds = optInt(window, "from_seconds").value_or(0);
    t.toSeconds = optInt(window, "to_seconds");
    return t;
}

// fromJson reads this form back to the same values, since the null written for an absent
// "to_seconds" is read as none.
Json ConditionalTrigger::toJson() const {
    Json all = Json::array();
    for (const RuleCondition& c : conditions) all.push_back(c.toJson());
    Json j = Json::object();
    j["type"] = "condition";
    j["when"] = Json::object();
    j["when"]["all"] = std::move(all);
    j["rearm_seconds"] = rearmSeconds;
    j["max_fires_per_match"] = maxFiresPerMatch;
    j["duration_seconds"] = durationSeconds;
    j["active_window"] = Json::object();
    j["active_window"]["from_seconds"] = fromSeconds;
    j["active_window"]["to_seconds"] = orNull(toSeconds);
    return j;
}

namespace {
// The two prompt kinds share every field but the trigger.
template <typename Prompt, typename Trigger>
Prompt promptFrom(const Json& j) {
    Prompt p;
    p.id = requiredText(j, "id");
    p.text = textOr(j, "text");
    p.trigger = Trigger::fromJson(object(j, "trigger"));
    p.roles = rolesFrom(j);
    p.enabled = trueUnlessFalse(j, "enabled");
    p.chime = exactlyTrue(j, "chime");
    p.quietGate = exactlyTrue(j, "quiet_gate");
    return p;
}
} // namespace

CustomPrompt CustomPrompt::fromJson(const Json& j) { return promptFrom<CustomPrompt, CalloutTrigger>(j); }

ConditionalPrompt ConditionalPrompt::fromJson(const Json& j) { return promptFrom<ConditionalPrompt, ConditionalTrigger>(j); }

CatalogFact CatalogFact::fromJson(const Json& j) {
    CatalogFact f;
    f.key = requiredText(j, "key");
    // The key serves as the label when none is given, so it has to be read first.
    f.label = textOr(j, "label", f.key);
    f.group = textOr(j, "group", QStringLiteral("other"));
    f.type = textOr(j, "type", QStringLiteral("number"));
    f.min = optInt(j, "min");
    f.max = optInt(j, "max");
    f.defaultDurationSeconds = optInt(j, "default_duration_seconds");
    f.defaultNotBeforeSeconds = optInt(j, "default_not_before_seconds");
    f.instant = exactlyTrue(j, "instant");
    optText(j, "description");
    return f;
}

CatalogItem CatalogItem::fromJson(const Json& j) {
    CatalogItem i;
    i.key = requiredText(j, "key");
    i.label = textOr(j, "label", i.key);
    i.active = exactlyTrue(j, "active");
    return i;
}

CatalogItemProperty CatalogItemProperty::fromJson(const Json& j) {
    CatalogItemProperty p;
    p.key = requiredText(j, "key");
    p.min = optInt(j, "min");
    p.max = optInt(j, "max");
    optText(j, "label");
    optText(j, "description");
    optText(j, "type");
    return p;
}

FactCatalog FactCatalog::fromJson(const Json& j) {
    FactCatalog c;
    c.facts = records<CatalogFact>(j, "facts");
    c.itemProperties = records<CatalogItemProperty>(j, "item_properties");
    c.items = records<CatalogItem>(j, "items");
    optText(j, "version");
    const Json& operators = object(j, "operators");
    // Operators are checked but not stored. A null entry passes, and any other entry that is not
    // an array fails the document.
    for (auto it = operators.begin(); it != operators.end(); ++it)
        if (!it->is_null() && !it->is_array()) fail("operators", "an object of arrays");
    return c;
}

CalloutRulesState CalloutRulesState::fromJson(const Json& j) {
    if (!j.is_object()) throw CalloutRulesFormatError("the rules document is not an object");
    CalloutRulesState s;
    const Json& catalog = object(j, "catalog");
    s.rules = records<CatalogRule>(catalog, "rules");
    optText(catalog, "version");
    // A fact catalog that is missing or not an object leaves the default empty one, whereas a
    // wrong-kind "catalog" or "user_rules" throws.
    if (const Json& facts = member(j, "fact_catalog"); facts.is_object()) s.factCatalog = FactCatalog::fromJson(facts);
    const Json& user = object(j, "user_rules");
    const Json& overrides = object(user, "builtin_overrides");
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (!it->is_null() && !it->is_object()) fail("builtin_overrides", "an object of objects");
        // A null entry still gets its key in the map, with an empty override.
        s.overrides.insert(jr::qs(it.key()), it->is_null() ? BuiltinOverride() : BuiltinOverride::fromJson(*it));
    }
    s.customPrompts = records<CustomPrompt>(user, "custom_prompts");
    s.conditionalPrompts = records<ConditionalPrompt>(user, "conditional_prompts");
    for (const QString& c : texts(j, "capabilities")) s.capabilities.insert(c);
    return s;
}
