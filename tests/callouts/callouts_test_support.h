#pragma once
// What the call-out tests share: the fixture document (rules with the fact catalog merged in), a
// state read from it, and the loopback backend the provider talks to.
#include "../data/data_test_support.h"
#include "backend_contract.h"
#include "data/models/callouts/callout_rules.h"

inline Json calloutDocument() {
    Json doc = Json::parse(fixtureText(QStringLiteral("callouts/rules_document.json")));
    doc["fact_catalog"] = Json::parse(fixtureText(QStringLiteral("callouts/fact_catalog.json")));
    return doc;
}

inline CalloutRulesState calloutState() { return CalloutRulesState::fromJson(calloutDocument()); }

// A document of one part: {"user_rules": {"custom_prompts": [prompt]}} and the like.
inline Json withPrompt(const char* list, const Json& prompt) {
    Json doc = Json::object();
    doc["user_rules"] = Json::object();
    doc["user_rules"][list] = Json::array({prompt});
    return doc;
}
