/*
 * Feeds small JSON snippets and a shared fixture to the callout model's fromJson readers, then
 * compares the fields they fill and the text toJson writes back. Two kinds of bad input are kept
 * apart: some leaf values of the wrong type are ignored or replaced by a default, while many wrong
 * containers and identifiers throw CalloutRulesFormatError. A slot ending in _data fills the rows
 * that its namesake fetches by column name. The class holds no fields, so slots pass nothing to
 * one another.
 */
#include "callouts_test_support.h"
#include "test_registry.h"

#include <QObject>

namespace {
// Wraps the prompt in a whole document, so it goes through the document reader too. If no prompt
// were kept, value(0) would give a default-built one instead of running off the list.
CustomPrompt customOf(const char* prompt) {
    return CalloutRulesState::fromJson(withPrompt("custom_prompts", Json::parse(prompt))).customPrompts.value(0);
}
ConditionalPrompt conditionalOf(const char* prompt) {
    return CalloutRulesState::fromJson(withPrompt("conditional_prompts", Json::parse(prompt))).conditionalPrompts.value(0);
}
// Compact output compared as text, so the tests fix the order of the keys as well as their values.
QString dumped(const Json& j) { return QString::fromStdString(j.dump()); }
} // namespace

class TestCalloutModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixtureReads() {
        const CalloutRulesState s = calloutState();
        // These numbers and indexes belong to the document behind calloutState(). Reordering its
        // rules, items or facts moves what is checked here and in writers.
        QCOMPARE(s.rules.size(), 14);
        QCOMPARE(s.rules[0].id, QStringLiteral("stack_camps_pos5"));
        QVERIFY(s.rules[0].timeEditable && s.rules[0].textEditable && !s.rules[0].thresholdEditable);
        QCOMPARE(s.rules[1].trigger.fireTimes, std::optional<QList<int>>({180, 360, 540, 720}));
        QVERIFY(s.rules[3].trigger.countdown);
        QCOMPARE(s.rules[5].trigger.value, 30);
        QCOMPARE(s.rules[5].trigger.notBeforeSeconds, 120);
        QCOMPARE(s.factCatalog.facts.size(), 7);
        QCOMPARE(s.factCatalog.items[0].label, QStringLiteral("Manta Style"));
        QCOMPARE(s.factCatalog.items[2].active, false);
        QCOMPARE(s.factCatalog.itemProperties[2].max, 3600);
        QCOMPARE(s.overrides.value(QStringLiteral("carry:tower_lost")).enabled, false);
        QCOMPARE(s.customPrompts.size(), 3);
        QCOMPARE(s.conditionalPrompts[0].trigger.toSeconds, 2400);
        QVERIFY(s.hasCapability(QStringLiteral("role_scoped")) && !s.hasCapability(QStringLiteral("voice")));
    }

    void prompts_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("chime");
        // An empty list, a list without text and a missing key all end as the single role "all".
        // With one text present that text is kept and the rest dropped: ["mid", 3] gives just mid.
        QTest::newRow("empty roles") << R"({"id": "p", "roles": []})" << QStringList{"all"} << true << false;
        QTest::newRow("no text roles") << R"({"id": "p", "roles": [3]})" << QStringList{"all"} << true << false;
        QTest::newRow("no roles") << R"({"id": "p"})" << QStringList{"all"} << true << false;
        QTest::newRow("mixed roles") << R"({"id": "p", "roles": ["mid", 3]})" << QStringList{"mid"} << true << false;
        // Text isn't taken for a bool: "false" leaves enabled at its default true, and "true"
        // below leaves chime at false. The words oppose the defaults, so a conversion would show.
        QTest::newRow("enabled as text") << R"({"id": "p", "enabled": "false"})" << QStringList{"all"} << true << false;
        QTest::newRow("enabled false") << R"({"id": "p", "enabled": false})" << QStringList{"all"} << false << false;
        QTest::newRow("chime as text") << R"({"id": "p", "chime": "true"})" << QStringList{"all"} << true << false;
        QTest::newRow("chime") << R"({"id": "p", "chime": true})" << QStringList{"all"} << true << true;
    }
    void prompts() {
        QFETCH(QString, prompt);
        QFETCH(QStringList, roles);
        QFETCH(bool, enabled);
        QFETCH(bool, chime);
        const CustomPrompt p = customOf(prompt.toUtf8().constData());
        QCOMPARE(p.roles, roles);
        QCOMPARE(p.enabled, enabled);
        QCOMPARE(p.chime, chime);
        QCOMPARE(p.trigger.type, QStringLiteral("time"));
    }

    void numbers_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<int>>("read");
        // Fractions are cut toward zero: 90.9 gives 90 where rounding would give 91, and -2.5
        // gives -2 where flooring would give -3.
        QTest::newRow("90.9") << "90.9" << std::optional<int>(90);
        QTest::newRow("90.7") << "90.7" << std::optional<int>(90);
        QTest::newRow("-2.5") << "-2.5" << std::optional<int>(-2);
        // The inner quotes belong to the value, so the JSON holds a string. It reads as unset, not
        // as 90 or 0.
        QTest::newRow("text") << R"("90")" << std::optional<int>();
        QTest::newRow("true") << "true" << std::optional<int>();
        // 1e12 is beyond the range of int and is held at the largest int instead of wrapping or
        // being dropped.
        QTest::newRow("huge") << "1e12" << std::optional<int>(std::numeric_limits<int>::max());
    }
    void numbers() {
        QFETCH(QString, value);
        QFETCH(std::optional<int>, read);
        // The text is pasted in unquoted, so the row itself decides whether the JSON value is a
        // number, a string or a bool. Trigger and override share the key, so one object serves
        // both.
        const Json trigger = Json::parse("{\"at_time_seconds\": " + value.toStdString() + "}");
        QCOMPARE(CalloutTrigger::fromJson(trigger).atTimeSeconds, read);
        QCOMPARE(BuiltinOverride::fromJson(trigger).atTimeSeconds, read);
    }

    void fireTimes() {
        // A wrong entry keeps its place as 0, so the list stays three long, while 45.5 is cut to
        // 45. A lone at_time_seconds of the wrong kind is unset instead.
        QCOMPARE(CalloutTrigger::fromJson(Json::parse(R"({"fire_times": [30, "x", 45.5]})")).fireTimes,
                 std::optional<QList<int>>({30, 0, 45}));
        // A missing key leaves the optional unset; an empty list, next, sets it to a list with no
        // times.
        QCOMPARE(CalloutTrigger::fromJson(Json::object()).fireTimes, std::nullopt);
        QCOMPARE(CalloutTrigger::fromJson(Json::parse(R"({"fire_times": []})")).fireTimes, std::optional<QList<int>>(QList<int>{}));
    }

    void conditions_data() {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("written");
        QTest::newRow("bool value, no op") << R"({"fact": "f", "value": true})" << R"({"fact":"f","op":"eq","value":true})";
        // "5" isn't parsed as a number: the value falls back to 0 and the condition is kept.
        QTest::newRow("value as text") << R"({"fact": "f", "op": "gt", "value": "5"})" << R"({"fact":"f","op":"gt","value":0})";
        // The keys arrive in another order and leave as fact, op, value; 2.9 is cut to 2.
        QTest::newRow("real value") << R"({"value": 2.9, "op": "lt", "fact": "g"})" << R"({"fact":"g","op":"lt","value":2})";
    }
    void conditions() {
        QFETCH(QString, condition);
        QFETCH(QString, written);
        QCOMPARE(dumped(RuleCondition::fromJson(Json::parse(condition.toStdString())).toJson()), written);
    }

    void conditionalDefaults() {
        const ConditionalPrompt p = conditionalOf(R"({"id": "k"})");
        QVERIFY(p.trigger.conditions.isEmpty());
        QCOMPARE(p.trigger.rearmSeconds, 120);
        QCOMPARE(p.trigger.maxFiresPerMatch, 5);
        QCOMPARE(p.trigger.durationSeconds, 0);
        QCOMPARE(p.trigger.fromSeconds, 0);
        QCOMPARE(p.trigger.toSeconds, std::nullopt);
        QCOMPARE(dumped(p.trigger.toJson()),
                 QStringLiteral(R"({"type":"condition","when":{"all":[]},"rearm_seconds":120,"max_fires_per_match":5,)"
                                R"("duration_seconds":0,"active_window":{"from_seconds":0,"to_seconds":null}})"));
    }

    void writers() {
        const CalloutRulesState s = calloutState();
        QCOMPARE(dumped(s.rules[0].trigger.toJson()),
                 QStringLiteral(R"({"type":"time","at_time_seconds":53,"repeat_interval_seconds":60,"repeat_until_seconds":600})"));
        // Unset times are written as null, not left out. The value 30 and notBeforeSeconds 120
        // that fixtureReads finds on this rule don't appear: the output has just the type and
        // three time keys.
        QCOMPARE(dumped(s.rules[5].trigger.toJson()),
                 QStringLiteral(R"({"type":"condition","at_time_seconds":null,"repeat_interval_seconds":null,"repeat_until_seconds":null})"));
        QCOMPARE(dumped(s.conditionalPrompts[0].trigger.toJson()),
                 QStringLiteral(R"({"type":"condition","when":{"all":[{"fact":"player.gold","op":"gte","value":2500}]},)"
                                R"("rearm_seconds":90,"max_fires_per_match":4,"duration_seconds":5,)"
                                R"("active_window":{"from_seconds":300,"to_seconds":2400}})"));
        // An override writes only the fields that are set, unlike the trigger's nulls: here
        // enabled, time and duration are left out.
        QCOMPARE(dumped(s.overrides.value(QStringLiteral("low_health_retreat")).toJson()), QStringLiteral(R"({"value":25,"text":"Back off now"})"));
        // Filled by position: time, enabled, value, duration, text. Swapping value and duration in
        // the struct would still compile, and 3 and 4 would then change places in the output.
        BuiltinOverride all{75, false, 3, 4, QStringLiteral("Go")};
        QCOMPARE(dumped(all.toJson()), QStringLiteral(R"({"at_time_seconds":75,"enabled":false,"value":3,"duration_seconds":4,"text":"Go"})"));
    }

    void overrides() {
        QVERIFY(BuiltinOverride::fromJson(Json::parse(R"({"enabled": "no", "text": 5})")).isEmpty());
        // A null override is accepted as an entry with nothing set, while a number in its place
        // fails in wrongKindsFail.
        Json doc = Json::parse(R"({"user_rules": {"builtin_overrides": {"a": null, "b": {"enabled": true}}}})");
        const CalloutRulesState s = CalloutRulesState::fromJson(doc);
        QVERIFY(s.overrides.value(QStringLiteral("a")).isEmpty());
        QCOMPARE(s.overrides.value(QStringLiteral("b")).enabled, true);
        QCOMPARE(CalloutRulesState::fromJson(Json::object()).overrides.size(), 0);
    }

    void ruleDefaults() {
        // Entries that aren't objects are skipped without an error, so one rule of three is left.
        // An object without an id isn't skipped: it fails the document.
        const CalloutRulesState s = CalloutRulesState::fromJson(Json::parse(R"({"catalog": {"rules": [{"id": "r"}, 7, "x"]}})"));
        QCOMPARE(s.rules.size(), 1);
        QCOMPARE(s.rules[0].trigger.type, QStringLiteral("time"));
        QCOMPARE(s.rules[0].role, QString());
        QVERIFY(s.factCatalog.facts.isEmpty() && s.capabilities.isEmpty());
    }

    void factCatalogReading() {
        const FactCatalog c = FactCatalog::fromJson(Json::parse(R"({"facts": [{"key": "k"}], "items": [{"key": "i"}]})"));
        QCOMPARE(c.facts[0].label, QStringLiteral("k"));
        QCOMPARE(c.facts[0].group, QStringLiteral("other"));
        QCOMPARE(c.facts[0].type, QStringLiteral("number"));
        QCOMPARE(c.items[0].label, QStringLiteral("i"));
        // An array here reads as an empty fact catalog, whereas an array for "catalog" throws.
        const Json arrayCatalog = Json::parse(R"({"fact_catalog": [1, 2]})");
        QVERIFY(CalloutRulesState::fromJson(arrayCatalog).factCatalog.facts.isEmpty());
    }

    // A present value of the wrong kind fails the whole document.
    void wrongKindsFail_data() {
        // Every row is well-formed JSON, so the exception has to come from the reader and not from
        // the parser. A missing id or fact key counts as a failure too.
        QTest::addColumn<QString>("document");
        QTest::newRow("catalog as array") << R"({"catalog": []})";
        QTest::newRow("rules as object") << R"({"catalog": {"rules": {}}})";
        QTest::newRow("rule id a number") << R"({"catalog": {"rules": [{"id": 5}]}})";
        QTest::newRow("rule without id") << R"({"catalog": {"rules": [{"text": "x"}]}})";
        QTest::newRow("rule text a number") << R"({"catalog": {"rules": [{"id": "r", "text": 1}]}})";
        QTest::newRow("section a number") << R"({"catalog": {"rules": [{"id": "r", "section": 1}]}})";
        QTest::newRow("catalog version") << R"({"catalog": {"version": 3}})";
        QTest::newRow("trigger as array") << R"({"catalog": {"rules": [{"id": "r", "trigger": []}]}})";
        QTest::newRow("fire_times as number") << R"({"catalog": {"rules": [{"id": "r", "trigger": {"fire_times": 5}}]}})";
        QTest::newRow("user_editable as text") << R"({"catalog": {"rules": [{"id": "r", "user_editable": "all"}]}})";
        QTest::newRow("user_rules as array") << R"({"user_rules": []})";
        QTest::newRow("override a number") << R"({"user_rules": {"builtin_overrides": {"a": 1}}})";
        QTest::newRow("prompt id a number") << R"({"user_rules": {"custom_prompts": [{"id": 1}]}})";
        QTest::newRow("roles as text") << R"({"user_rules": {"custom_prompts": [{"id": "p", "roles": "all"}]}})";
        QTest::newRow("when as array") << R"({"user_rules": {"conditional_prompts": [{"id": "p", "trigger": {"when": []}}]}})";
        QTest::newRow("all as object") << R"({"user_rules": {"conditional_prompts": [{"id": "p", "trigger": {"when": {"all": {}}}}]}})";
        QTest::newRow("window as number") << R"({"user_rules": {"conditional_prompts": [{"id": "p", "trigger": {"active_window": 1}}]}})";
        QTest::newRow("condition op") << R"({"user_rules": {"conditional_prompts": [{"id": "p", "trigger": {"when": {"all": [{"op": 1}]}}}]}})";
        QTest::newRow("capabilities as text") << R"({"capabilities": "chime"})";
        QTest::newRow("facts as object") << R"({"fact_catalog": {"facts": {}}})";
        QTest::newRow("fact key missing") << R"({"fact_catalog": {"facts": [{"label": "x"}]}})";
        QTest::newRow("operators as array") << R"({"fact_catalog": {"operators": []}})";
        QTest::newRow("operator list as text") << R"({"fact_catalog": {"operators": {"number": "lt"}}})";
        QTest::newRow("item label a number") << R"({"fact_catalog": {"items": [{"key": "i", "label": 2}]}})";
        QTest::newRow("property type a number") << R"({"fact_catalog": {"item_properties": [{"key": "p", "type": 2}]}})";
        QTest::newRow("not an object") << R"([])";
    }
    void wrongKindsFail() {
        QFETCH(QString, document);
        QVERIFY_THROWS_EXCEPTION(CalloutRulesFormatError, CalloutRulesState::fromJson(Json::parse(document.toStdString())));
    }
};

VEXARIN_TEST(TestCalloutModel)
#include "tst_callout_model.moc"
