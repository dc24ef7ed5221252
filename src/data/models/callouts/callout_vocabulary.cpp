/*
 * Supplies the wording for conditional rules: who or what a fact is about, which comparisons can
 * be phrased for it, and the sentence that describes a stored condition. The tables are keyed by
 * fact key, and phrasesForFact and phrasesForItem build the phrase lists from them.
 * describeCondition uses those same lists, picks the phrase that fits the condition's operator or
 * value, and joins it with the subject, so a change to a phrase also changes how saved rules read.
 */
#include "data/models/callouts/callout_vocabulary.h"

namespace {
// Sets no valueKind, so the phrase keeps the default of RulePhrase; the truth value is part of the
// wording itself.
RulePhrase boolPhrase(const char* label, bool value) {
    RulePhrase p;
    p.label = QString::fromUtf8(label);
    p.op = QStringLiteral("eq");
    p.boolValue = value;
    return p;
}

// The sample is clock text such as "0:15", not a number of seconds. The property is given for item
// phrases and left out for facts, whose key already names what is compared.
RulePhrase durationPhrase(const char* label, const char* op, const char* sample, std::optional<QString> property = std::nullopt,
                          std::optional<QString> hint = std::nullopt) {
    RulePhrase p;
    p.label = QString::fromUtf8(label);
    p.op = QString::fromLatin1(op);
    p.property = std::move(property);
    p.valueKind = QStringLiteral("duration");
    p.defaultValue = QString::fromLatin1(sample);
    p.hint = std::move(hint);
    return p;
}

// A boolPhrase tied to one item property, which is what describeCondition matches against the last
// part of an item key.
RulePhrase itemFlag(const char* label, const char* property, bool value, std::optional<QString> hint = std::nullopt) {
    RulePhrase p = boolPhrase(label, value);
    p.property = QString::fromLatin1(property);
    p.hint = std::move(hint);
    return p;
}

// The value must bring its own leading space: "my", "health", "drops below" and " 30%" give "my
// health drops below 30%". Trimming removes the gap left by an empty possessive, as in "it is
// daytime", or by an empty label and value.
QString joined(const SubjectMeta& subject, const QString& label, const QString& value) {
    return (subject.possessive + QLatin1Char(' ') + subject.noun + QLatin1Char(' ') + label + value).trimmed();
}
} // namespace

// The words have to read as a sentence in front of the phrases, which is why hero.stunned has the
// noun "hero" and not "stun". A fact without an entry falls back to "my" and its catalog label.
const QHash<QString, SubjectMeta> kSubjectMeta{
    {QStringLiteral("hero.health_percent"), {QStringLiteral("my"), QStringLiteral("health")}},
    {QStringLiteral("hero.mana_percent"), {QStringLiteral("my"), QStringLiteral("mana")}},
    {QStringLiteral("hero.level"), {QStringLiteral("my"), QStringLiteral("level")}},
    {QStringLiteral("hero.xp"), {QStringLiteral("my"), QStringLiteral("total XP")}},
    {QStringLiteral("hero.buyback_cost"), {QStringLiteral("my"), QStringLiteral("buyback cost")}},
    {QStringLiteral("hero.buyback_cooldown"), {QStringLiteral("my"), QStringLiteral("buyback cooldown")}},
    {QStringLiteral("hero.respawn_seconds"), {QStringLiteral("my"), QStringLiteral("respawn timer")}},
    {QStringLiteral("hero.alive"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.buyback_available"), {QStringLiteral("my"), QStringLiteral("buyback")}},
    {QStringLiteral("hero.aghanims_scepter"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.aghanims_shard"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.stunned"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.silenced"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.muted"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.disarmed"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.has_debuff"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("hero.break"), {QStringLiteral("my"), QStringLiteral("hero")}},
    {QStringLiteral("player.gold"), {QStringLiteral("my"), QStringLiteral("unspent gold")}},
    {QStringLiteral("player.kills"), {QStringLiteral("my"), QStringLiteral("kills")}},
    {QStringLiteral("player.deaths"), {QStringLiteral("my"), QStringLiteral("deaths")}},
    {QStringLiteral("player.assists"), {QStringLiteral("my"), QStringLiteral("assists")}},
    {QStringLiteral("player.gpm"), {QStringLiteral("my"), QStringLiteral("GPM")}},
    {QStringLiteral("player.xpm"), {QStringLiteral("my"), QStringLiteral("XPM")}},
    {QStringLiteral("player.last_hits"), {QStringLiteral("my"), QStringLiteral("last hits")}},
    {QStringLiteral("player.denies"), {QStringLiteral("my"), QStringLiteral("denies")}},
    {QStringLiteral("player.kill_streak"), {QStringLiteral("my"), QStringLiteral("kill streak")}},
    {QStringLiteral("map.clock_time"), {QStringLiteral("the"), QStringLiteral("game clock")}},
    {QStringLiteral("map.daytime"), {QString(), QStringLiteral("it")}},
    {QStringLiteral("map.ward_purchase_cooldown"), {QStringLiteral("the"), QStringLiteral("ward cooldown")}},
};

// Consulted only for facts of type "bool"; one without an entry gets kOnOffPhrases.
const QHash<QString, QList<RulePhrase>> kBoolFactPhrases{
    {QStringLiteral("hero.alive"), {boolPhrase("is alive", true), boolPhrase("is dead", false)}},
    {QStringLiteral("hero.buyback_available"), {boolPhrase("is ready", true)}},
    {QStringLiteral("hero.aghanims_scepter"), {boolPhrase("has Aghanim's Scepter", true)}},
    {QStringLiteral("hero.aghanims_shard"), {boolPhrase("has Aghanim's Shard", true)}},
    {QStringLiteral("hero.stunned"), {boolPhrase("is stunned", true)}},
    {QStringLiteral("hero.silenced"), {boolPhrase("is silenced", true)}},
    {QStringLiteral("hero.muted"), {boolPhrase("is muted", true)}},
    {QStringLiteral("hero.disarmed"), {boolPhrase("is disarmed", true)}},
    {QStringLiteral("hero.has_debuff"), {boolPhrase("has a debuff", true)}},
    {QStringLiteral("hero.break"), {boolPhrase("is broken", true)}},
    {QStringLiteral("map.daytime"), {boolPhrase("is daytime", true), boolPhrase("is nighttime", false)}},
};

const QList<RulePhrase> kOnOffPhrases{boolPhrase("is on", true), boolPhrase("is off", false)};
// The game clock has a single phrase with "gte", so a saved condition on it reads like "the game
// clock passes 10:00".
const QList<RulePhrase> kClockPhrases{durationPhrase("passes", "gte", "10:00")};
const QList<RulePhrase> kDurationPhrases{durationPhrase("drops below", "lt", "0:15"), durationPhrase("is longer than", "gt", "1:00")};

// A fact not listed here keeps its unit unset, and its value is shown as a bare number.
const QHash<QString, QString> kFactUnits{
    {QStringLiteral("hero.health_percent"), QStringLiteral("%")},
    {QStringLiteral("hero.mana_percent"), QStringLiteral("%")},
};

// Kept as text because they fill the defaultValue of a phrase. Number facts without an entry start
// at "0".
const QHash<QString, QString> kFactSampleValues{
    {QStringLiteral("hero.health_percent"), QStringLiteral("30")}, {QStringLiteral("hero.mana_percent"), QStringLiteral("25")},
    {QStringLiteral("hero.level"), QStringLiteral("6")},           {QStringLiteral("hero.xp"), QStringLiteral("5000")},
    {QStringLiteral("hero.buyback_cost"), QStringLiteral("1500")}, {QStringLiteral("player.gold"), QStringLiteral("2000")},
    {QStringLiteral("player.kills"), QStringLiteral("5")},         {QStringLiteral("player.deaths"), QStringLiteral("3")},
    {QStringLiteral("player.assists"), QStringLiteral("10")},      {QStringLiteral("player.gpm"), QStringLiteral("500")},
    {QStringLiteral("player.xpm"), QStringLiteral("500")},         {QStringLiteral("player.last_hits"), QStringLiteral("80")},
    {QStringLiteral("player.denies"), QStringLiteral("15")},       {QStringLiteral("player.kill_streak"), QStringLiteral("3")},
};

// Both phrases have the same property and operator, so only boolValue tells them apart when a
// condition is described.
const QList<RulePhrase> kInventoryPhrases{
    itemFlag("in inventory", "in_inventory", true),
    itemFlag("not in inventory", "in_inventory", false, QStringLiteral("reminder to buy it")),
};

// Each phrase has its own property. The first tests a flag; the other two compare a duration.
const QList<RulePhrase> kActiveItemPhrases{
    itemFlag("is off cooldown", "off_cooldown", true),
    durationPhrase("has been unused for", "gte", "1:30", QStringLiteral("seconds_since_last_use"), QStringLiteral("pick a duration")),
    durationPhrase("is on cooldown longer than", "gt", "0:30", QStringLiteral("cooldown"), QStringLiteral("pick a duration")),
};

// Short names for choosing a fact, where the subject noun would not do: seven of these facts share
// the noun "hero" in kSubjectMeta or more, so it could not tell them apart.
const QHash<QString, QString> kPickerLabels{
    {QStringLiteral("hero.alive"), QStringLiteral("hero alive / dead")},
    {QStringLiteral("hero.buyback_available"), QStringLiteral("buyback ready")},
    {QStringLiteral("hero.aghanims_scepter"), QStringLiteral("Aghanim's Scepter owned")},
    {QStringLiteral("hero.aghanims_shard"), QStringLiteral("Aghanim's Shard owned")},
    {QStringLiteral("hero.stunned"), QStringLiteral("stunned")},
    {QStringLiteral("hero.silenced"), QStringLiteral("silenced")},
    {QStringLiteral("hero.muted"), QStringLiteral("muted")},
    {QStringLiteral("hero.disarmed"), QStringLiteral("disarmed")},
    {QStringLiteral("hero.has_debuff"), QStringLiteral("has debuff")},
    {QStringLiteral("hero.break"), QStringLiteral("broken (passives off)")},
    {QStringLiteral("map.daytime"), QStringLiteral("day / night")},
};

SubjectMeta subjectForFact(const CatalogFact& fact) {
    if (const auto it = kSubjectMeta.constFind(fact.key); it != kSubjectMeta.constEnd()) return *it;
    return {QStringLiteral("my"), fact.label};
}

SubjectMeta subjectForItem(const CatalogItem& item) { return {QStringLiteral("my"), item.label}; }

// The catalog's type picks the list, and any type other than "bool" or "duration" is handled as a
// number. map.clock_time gets its own phrase only when it is typed as a duration.
QList<RulePhrase> phrasesForFact(const CatalogFact& fact) {
    if (fact.type == QLatin1String("bool")) return kBoolFactPhrases.value(fact.key, kOnOffPhrases);
    if (fact.type == QLatin1String("duration"))
        return fact.key == QLatin1String("map.clock_time") ? kClockPhrases : kDurationPhrases;
    QList<RulePhrase> out;
    // "drops below" comes first and is therefore also the phrase describeCondition starts from.
    // For hero.health_percent both phrases get the sample "30" and the unit "%".
    for (const auto& [label, op] : {std::pair{"drops below", "lt"}, std::pair{"reaches", "gte"}}) {
        RulePhrase p;
        p.label = QString::fromLatin1(label);
        p.op = QString::fromLatin1(op);
        p.valueKind = QStringLiteral("number");
        p.defaultValue = kFactSampleValues.value(fact.key, QStringLiteral("0"));
        if (kFactUnits.contains(fact.key)) p.unit = kFactUnits.value(fact.key);
        out << p;
    }
    return out;
}

QList<RulePhrase> phrasesForItem(const CatalogItem& item) {
    // Works on a copy, so adding the active phrases leaves the shared inventory list unchanged.
    QList<RulePhrase> out = kInventoryPhrases;
    if (item.active) out += kActiveItemPhrases;
    return out;
}

QString pickerLabel(const CatalogFact& fact) { return kPickerLabels.value(fact.key, fact.label); }

// Item conditions are recognised by a key of three parts, "item", item key and property;
// everything else is looked up as a plain fact. With an active item labelled "Blink Dagger" under
// the key blink, "item.blink.cooldown", "gt" and 45 give "my Blink Dagger is on cooldown longer
// than 0:45".
QString describeCondition(const FactCatalog& catalog, const RuleCondition& condition) {
    const QStringList parts = condition.fact.split(QLatin1Char('.'));
    if (parts.size() == 3 && parts[0] == QLatin1String("item")) {
        const CatalogItem* item = nullptr;
        for (const CatalogItem& i : catalog.items)
            if (i.key == parts[1]) {
                item = &i;
                break;
            }
        // An item the catalog does not know is shown by its raw key and has no phrases, so the raw
        // property name follows it.
        const SubjectMeta subject = item ? subjectForItem(*item) : SubjectMeta{QStringLiteral("my"), parts[1]};
        // Needs to be a named local: phrase points into this list and is used until the return.
        const QList<RulePhrase> phrases = item ? phrasesForItem(*item) : QList<RulePhrase>();
        const RulePhrase* phrase = nullptr;
        for (const RulePhrase& p : phrases)
            if (p.property == parts[2] && p.op == condition.op && (!condition.isBool() || p.boolValue == std::get<bool>(condition.value))) {
                phrase = &p;
                break;
            }
        // Without an exact fit, the first phrase of the same property supplies the label. If there
        // is none either, the property name itself is shown without a value.
        if (!phrase)
            for (const RulePhrase& p : phrases)
                if (p.property == parts[2]) {
                    phrase = &p;
                    break;
                }
        QString value;
        // Item phrases that take a value are all durations, so the number is shown as a clock
        // time: 90 becomes " 1:30".
        if (phrase && phrase->valueKind != QLatin1String("none") && !condition.isBool())
            value = QLatin1Char(' ') + formatClock(std::get<int>(condition.value));
        return joined(subject, phrase ? phrase->label : parts[2], value);
    }
    const CatalogFact* fact = nullptr;
    for (const CatalogFact& f : catalog.facts)
        if (f.key == condition.fact) {
            fact = &f;
            break;
        }
    // Without a catalog entry there is no type to choose phrases by, so the raw key is returned
    // alone.
    if (!fact) return condition.fact;
    const QList<RulePhrase> phrases = phrasesForFact(*fact);
    // first() below needs a list with at least one phrase.
    if (phrases.isEmpty()) return joined(subjectForFact(*fact), QString(), QString());
    const bool isBoolFact = fact->type == QLatin1String("bool");
    const bool wantTrue = condition.isBool() && std::get<bool>(condition.value);
    const RulePhrase* phrase = &phrases.first();
    // Bool facts are matched by truth value and the others by operator, so map.daytime with false
    // gives "it is nighttime" and hero.level with "gte" and 6 gives "my level reaches 6". Without
    // a match the first phrase stays.
    for (const RulePhrase& p : phrases)
        if (isBoolFact ? p.boolValue == wantTrue : p.op == condition.op) {
            phrase = &p;
            break;
        }
    QString value;
    // A duration of 15 becomes " 0:15", and a health value of 30 becomes " 30%" with its unit.
    if (phrase->valueKind != QLatin1String("none")) {
        if (fact->type == QLatin1String("duration") && !condition.isBool())
            value = QLatin1Char(' ') + formatClock(std::get<int>(condition.value));
        else
            value = QLatin1Char(' ') + (condition.isBool() ? (std::get<bool>(condition.value) ? QStringLiteral("true") : QStringLiteral("false"))
                                                           : QString::number(std::get<int>(condition.value)))
                + phrase->unit.value_or(QString());
    }
    return joined(subjectForFact(*fact), phrase->label, value);
}

// Minutes are neither padded nor carried into hours: 75 gives "1:15" and 3600 gives "60:00".
QString formatClock(int seconds) {
    const int minutes = seconds / 60;
    const int rest = ((seconds % 60) + 60) % 60;
    return QString::number(minutes) + QLatin1Char(':') + QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}
