#pragma once
// The call-out rules document the editor works on: the coach's built-in call-outs, the vocabulary
// of conditional rules, the player's overrides of built-ins, and the player's own timed and if-then
// prompts, with the capabilities of the running coach.
//
// Reading is strict where the lenient readers of json_read.h are forgiving: a present value of the
// wrong kind in a text, object or array slot fails the whole document (CalloutRulesFormatError),
// so the editor never edits half a document. Numbers are only taken from JSON numbers (reals
// truncated toward zero), flags only from JSON booleans, and wrong-kind list elements are skipped.
//
//     CalloutRulesState state = CalloutRulesState::fromJson(merged);   // throws CalloutRulesFormatError
//     if (state.hasCapability(QStringLiteral("builtin_text"))) ...
#include "core/json/json_fwd.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <variant>

class CalloutRulesFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// When a built-in call-out or a timed prompt fires.
struct CalloutTrigger {
    QString type = QStringLiteral("time");   // "time", "condition" or "event"
    std::optional<int> atTimeSeconds;
    bool countdown = false;   // spoken during the pre-horn countdown
    std::optional<int> repeatIntervalSeconds;
    std::optional<int> repeatUntilSeconds;
    std::optional<QList<int>> fireTimes;   // none, not empty, when the key is missing
    std::optional<QString> description;
    std::optional<QString> fact;
    std::optional<QString> op;
    std::optional<int> value;
    std::optional<int> durationSeconds;
    std::optional<int> rearmSeconds;
    std::optional<int> maxFiresPerMatch;
    std::optional<int> notBeforeSeconds;

    static CalloutTrigger fromJson(const Json& j);
    // Exactly "type", "at_time_seconds", "repeat_interval_seconds", "repeat_until_seconds"; nulls written.
    Json toJson() const;
};

// The player's change of one built-in call-out; every field absent means back to the catalog.
struct BuiltinOverride {
    std::optional<int> atTimeSeconds;
    std::optional<bool> enabled;   // false mutes
    std::optional<int> value;
    std::optional<int> durationSeconds;
    std::optional<QString> text;

    static BuiltinOverride fromJson(const Json& j);
    bool isEmpty() const { return !atTimeSeconds && !enabled && !value && !durationSeconds && !text; }
    // Only the present fields: "at_time_seconds", "enabled", "value", "duration_seconds", "text".
    Json toJson() const;
    bool operator==(const BuiltinOverride&) const = default;
};

struct CatalogRule {
    QString id;
    QString role;   // the catalog's label: "Carry" .. "Hard Support", "All Roles"
    QString text;
    CalloutTrigger trigger;
    bool timeEditable = false;
    bool enabledEditable = false;
    bool thresholdEditable = false;
    bool durationEditable = false;
    bool textEditable = false;

    static CatalogRule fromJson(const Json& j);
};

// One test of a conditional rule; `value` stays a boolean when it was one.
struct RuleCondition {
    QString fact;
    QString op = QStringLiteral("eq");
    std::variant<bool, int> value = 0;

    static RuleCondition fromJson(const Json& j);
    Json toJson() const;   // {"fact", "op", "value"}
    bool isBool() const { return std::holds_alternative<bool>(value); }
};

struct ConditionalTrigger {
    QList<RuleCondition> conditions;   // all must hold
    int rearmSeconds = 120;
    int maxFiresPerMatch = 5;
    int durationSeconds = 0;
    int fromSeconds = 0;
    std::optional<int> toSeconds;   // none: no upper bound

    static ConditionalTrigger fromJson(const Json& j);
    // "type": "condition", "when": {"all": [...]}, the three numbers, "active_window" with
    // "to_seconds" written as null when absent.
    Json toJson() const;
};

struct CustomPrompt {
    QString id;
    QString text;
    CalloutTrigger trigger;
    QStringList roles{QStringLiteral("all")};
    bool enabled = true;
    bool chime = false;
    bool quietGate = false;

    static CustomPrompt fromJson(const Json& j);
};

struct ConditionalPrompt {
    QString id;
    QString text;
    ConditionalTrigger trigger;
    QStringList roles{QStringLiteral("all")};
    bool enabled = true;
    bool chime = false;
    bool quietGate = false;

    static ConditionalPrompt fromJson(const Json& j);
};

struct CatalogFact {
    QString key;
    QString label;
    QString group = QStringLiteral("other");
    QString type = QStringLiteral("number");   // "number", "bool" or "duration"
    std::optional<int> min;
    std::optional<int> max;
    std::optional<int> defaultDurationSeconds;
    std::optional<int> defaultNotBeforeSeconds;
    bool instant = false;

    static CatalogFact fromJson(const Json& j);
};

struct CatalogItem {
    QString key;
    QString label;
    bool active = false;   // has an activated ability: cooldown and use phrases apply

    static CatalogItem fromJson(const Json& j);
};

struct CatalogItemProperty {
    QString key;
    std::optional<int> min;
    std::optional<int> max;

    static CatalogItemProperty fromJson(const Json& j);
};

struct FactCatalog {
    QList<CatalogFact> facts;
    QList<CatalogItemProperty> itemProperties;
    QList<CatalogItem> items;

    static FactCatalog fromJson(const Json& j);
};

struct CalloutRulesState {
    QList<CatalogRule> rules;
    FactCatalog factCatalog;
    QMap<QString, BuiltinOverride> overrides;   // by rule id, or role key + ":" + rule id
    QList<CustomPrompt> customPrompts;
    QList<ConditionalPrompt> conditionalPrompts;
    QSet<QString> capabilities;

    // The combined document {"catalog", "fact_catalog", "capabilities", "user_rules"}.
    static CalloutRulesState fromJson(const Json& j);
    bool hasCapability(const QString& name) const { return capabilities.contains(name); }
};
