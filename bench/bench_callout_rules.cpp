// Reading a large call-out rules document into CalloutRulesState, and the collision check of many
// pending edits against it: both run on the UI thread after every change of the editor.
// A generated document of 500 built-in rules (timed, some repeating, some with fire-time lists),
// 40 custom prompts, 20 conditional rules and a 200-fact catalog; 50 re-timed pending edits.
#include "data/models/callouts/callout_clashes.h"
#include "data/models/callouts/callout_rules.h"
#include "core/json/json_read.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
Json generatedDocument() {
    const char* roles[] = {"Carry", "Mid", "Offlane", "Soft Support", "Hard Support", "All Roles"};
    Json rules = Json::array();
    for (int i = 0; i < 500; ++i) {
        Json trigger = Json::object();
        const bool timed = i % 5 != 4;
        trigger["type"] = timed ? "time" : (i % 10 == 4 ? "condition" : "event");
        trigger["at_time_seconds"] = 30 + (i * 37) % 3000;
        if (i % 7 == 0) trigger["repeat_interval_seconds"] = 120 + (i % 4) * 60;
        if (i % 11 == 0) trigger["fire_times"] = Json::array({60 + i % 50, 600 + i % 50, 1200 + i % 50});
        Json rule = Json::object();
        rule["id"] = "rule_" + std::to_string(i);
        rule["role"] = roles[i % 6];
        rule["text"] = "Built-in call-out number " + std::to_string(i);
        rule["trigger"] = trigger;
        rule["user_editable"] = Json{{"time", true}, {"enabled", true}, {"text", true}};
        rules.push_back(rule);
    }
    Json facts = Json::array();
    for (int i = 0; i < 200; ++i)
        facts.push_back(Json{{"key", "fact." + std::to_string(i)}, {"label", "Fact " + std::to_string(i)},
                             {"type", i % 3 == 0 ? "bool" : (i % 3 == 1 ? "number" : "duration")}, {"min", 0}, {"max", 100}});
    Json custom = Json::array();
    for (int i = 0; i < 40; ++i)
        custom.push_back(Json{{"id", "c" + std::to_string(i)}, {"text", "Reminder"},
                              {"trigger", Json{{"type", "time"}, {"at_time_seconds", 90 * i}, {"repeat_interval_seconds", i % 3 ? 0 : 300}}},
                              {"roles", Json::array({i % 2 ? "carry" : "all"})}});
    Json conditional = Json::array();
    for (int i = 0; i < 20; ++i)
        conditional.push_back(Json{{"id", "k" + std::to_string(i)}, {"text", "If then"},
                                   {"trigger", Json{{"when", Json{{"all", Json::array({Json{{"fact", "fact.1"}, {"op", "gte"}, {"value", i}}})}}}}}});
    Json overrides = Json::object();
    for (int i = 0; i < 60; ++i) overrides["rule_" + std::to_string(i * 3)] = Json{{"at_time_seconds", 100 + i}};
    Json doc = Json::object();
    doc["catalog"] = Json{{"version", "bench"}, {"rules", rules}};
    doc["fact_catalog"] = Json{{"facts", facts}, {"items", Json::array()}, {"item_properties", Json::array()}};
    doc["capabilities"] = Json::array({"builtin_text", "role_scoped"});
    doc["user_rules"] = Json{{"builtin_overrides", overrides}, {"custom_prompts", custom}, {"conditional_prompts", conditional}};
    return doc;
}

volatile std::size_t g_sink = 0;

template <class F>
double microsPerRound(int rounds, F&& f) {
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i) f();
        batches.push_back(double(t.nsecsElapsed()) / 1e3 / rounds);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}
} // namespace

int main() {
    const Json doc = generatedDocument();
    const double readUs = microsPerRound(20, [&] { g_sink += std::size_t(CalloutRulesState::fromJson(doc).rules.size()); });
    const CalloutRulesState state = CalloutRulesState::fromJson(doc);
    PendingOverrides pending;
    for (int i = 0; i < 50; ++i) {
        BuiltinOverride o;
        o.atTimeSeconds = 200 + i * 41;
        pending.insert(QStringLiteral("rule_%1").arg(i * 9), o);
    }
    const double clashUs = microsPerRound(20, [&] { g_sink += std::size_t(pendingClashes(pending, state).size()); });
    std::printf("callout rules document: %zu bytes, %lld rules, %lld facts\n", std::size_t(jr::toJsonText(doc).size()),
                static_cast<long long>(state.rules.size()), static_cast<long long>(state.factCatalog.facts.size()));
    std::printf("CalloutRulesState::fromJson   %10.1f us  (aim < 5000)\n", readUs);
    std::printf("pendingClashes, 50 pending    %10.1f us  (aim < 5000), %lld clashes\n", clashUs,
                static_cast<long long>(pendingClashes(pending, state).size()));
    return readUs < 5000 && clashUs < 5000 ? 0 : 1;
}
