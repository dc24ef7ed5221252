#pragma once
// What the maker's backend services accept (the account and consent service, the statistics API,
// goal setting, session summaries, call-out rules, diagnostics) and the public files the same fake
// serves in the sandbox (shared data, benchmark buckets): method, path, the API key where a request
// carries one, a JSON content type on a JSON body, and the body's shape.
#include "request_contract.h"

namespace vexarin::test {

inline const RequestContract& backendContract() {
    static const HeaderRule key{"X-API-Key", "*"};
    static const HeaderRule json{"Content-Type", "application/json*"};
    static const RequestContract table = {
        // Account and consent.
        {"POST", "/signup", {key, json}, R"({"steam_id": "string"})"},
        {"POST", "/account/delete", {key}, ""},
        {"GET", "/consent/legal-versions", {}, ""},
        {"GET", "/consent/records", {key}, "", {"limit"}},
        {"POST", "/consent/records", {key, json},
         R"({"telemetry_consent": "boolean", "terms_of_use_version": "string", "privacy_policy_version": "string",
             "consent_method": "string", "_is_mls_pp": "boolean", "_is_mls_ac": "boolean",
             "_is_mls_firstcoachmatch": "boolean"})"},
        {"PATCH", "/consent/records/{id}", {key, json},
         R"({"_is_mls_pp?": "boolean", "_is_mls_ac?": "boolean", "_is_mls_firstcoachmatch?": "boolean"})"},
        {"POST", "/posthog-mapping", {key, json}, R"({"distinct_id": "string"})"},
        // The player's data.
        {"GET", "/public-check-dev", {key}, "", {"steam_id"}},
        {"GET", "/stats-api-dev/**", {key}, ""},
        {"POST", "/goal-setting", {key}, "", {"steam_id", "roles"}},
        {"GET", "/dota2-meta-dev/**", {key}, ""},
        {"POST", "/session-summary", {key, json},
         R"([{"match_id": "string",
              "session_data": {"hero_id": "integer", "result": "string", "duration_seconds": "integer", "role": "string",
                               "xpm": "integer", "net_worth": "integer", "last_hits": "integer", "denies": "integer",
                               "kills": "integer", "deaths": "integer", "assists": "integer", "kda": "number",
                               "kill_participant": "number", "death_participant": "number"},
              "session_benchmarks": {"xpm?": "number", "net_worth?": "number", "last_hits?": "number",
                                     "denies?": "number", "kills?": "number", "deaths?": "number", "assists?": "number",
                                     "kill_participation?": "number", "death_participation?": "number"}}])"},
        {"GET", "/session-summary/{task}", {key}, ""},
        // Call-out rules: a create sends the whole prompt, an update only the fields it changes.
        {"GET", "/callouts/rules", {key}, ""},
        {"POST", "/callouts/rules/custom", {key, json},
         R"({"text": "string", "trigger": "object", "roles": ["string"], "chime": "boolean", "quiet_gate": "boolean"})"},
        {"PUT", "/callouts/rules/custom/{id}", {key, json},
         R"({"text?": "string", "trigger?": "object", "roles?": ["string"], "enabled?": "boolean", "chime?": "boolean",
             "quiet_gate?": "boolean"})"},
        {"DELETE", "/callouts/rules/custom/{id}", {key}, ""},
        {"POST", "/callouts/rules/conditional", {key, json},
         R"({"text": "string", "trigger": "object", "roles": ["string"], "chime?": "boolean", "quiet_gate?": "boolean"})"},
        {"PUT", "/callouts/rules/conditional/{id}", {key, json},
         R"({"text?": "string", "trigger?": "object", "roles?": ["string"], "enabled?": "boolean", "chime?": "boolean",
             "quiet_gate?": "boolean"})"},
        {"DELETE", "/callouts/rules/conditional/{id}", {key}, ""},
        {"PUT", "/callouts/rules/builtin/{id}", {key, json},
         R"({"at_time_seconds?": "integer", "enabled?": "boolean", "value?": "any", "duration_seconds?": "integer",
             "text?": "string"})"},
        {"DELETE", "/callouts/rules/builtin/{id}", {key}, ""},
        // A multipart upload: its parts are the diagnostics screen's.
        {"POST", "/diagnostics/upload", {key, {"Content-Type", "multipart/form-data*"}}, nullptr},
        // Public files: no key.
        {"GET", "/shared-data/**", {}, ""},
        {"GET", "/benchmarks/**", {}, ""},
    };
    return table;
}

}  // namespace vexarin::test
