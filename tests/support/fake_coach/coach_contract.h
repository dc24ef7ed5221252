/*
 * Builds one shared table of method, path, header rules and body shape for each endpoint. The fake
 * coach passes it to contractDifference with the received request and the launch's token under the
 * name "token", and answers 400 when a difference comes back.
 */
#pragma once
// What the coach's loopback HTTP API accepts: every endpoint the app calls, with the control token
// of the launch ("{token}") and, on a POST with a body, a JSON content type and the body's shape.
#include "request_contract.h"

namespace vexarin::test {

inline const RequestContract& coachContract() {
    // The fake coach answers 401 to a wrong or empty token before it consults this table.
    static const HeaderRule token{"X-Vexarin-Coach-Token", "{token}"};
    // Goes with a body shape: rows whose shape is "", such as "/stop", leave this rule out.
    static const HeaderRule json{"Content-Type", "application/json*"};
    // Built on the first call and then reused. Paths stand without a query, since the fake coach
    // cuts it off first: "/voice_list?x=1" is checked as "/voice_list".
    static const RequestContract table = {
        {"GET", "/ready", {token}, ""},
        {"POST", "/stop", {token}, ""},
        {"POST", "/hotkey_config", {token, json},
         R"({"hotkey_bindings": {"<role>": {"modifiers": ["string"], "key": "string"}}})"},
        {"POST", "/volume_set", {token, json}, R"({"volume": "integer"})"},
        {"POST", "/role_override", {token, json}, R"({"role": "string"})"},
        {"GET", "/player_info", {token}, ""},
        {"POST", "/voice_set", {token, json}, R"({"voice": "string"})"},
        {"POST", "/voice_sample", {token, json}, R"({"voice": "string"})"},
        {"POST", "/tts_toggle", {token, json}, R"({"enabled": "boolean"})"},
        {"GET", "/watcher_status", {token}, ""},
        {"GET", "/dota_keybinds", {token}, ""},
        {"GET", "/voice_get", {token}, ""},
        {"GET", "/voice_list", {token}, ""},
        {"GET", "/tts_status", {token}, ""},
        {"GET", "/volume_get", {token}, ""},
        {"POST", "/set_player", {token, json},
         R"({"steam_id": "string", "api_key": "string", "force": "boolean", "firebase_uid?": "string",
             "selected_roles?": ["string"], "match_log_auto_upload": "boolean"})"},
        {"POST", "/clear_player", {token}, ""},
        {"GET", "/callout_catalog", {token}, ""},
        {"POST", "/callout_preview", {token, json}, R"({"text": "string"})"},
        {"GET", "/patch_status", {token}, ""},
        {"POST", "/patch_reset", {token}, ""},
        {"POST", "/patch_env", {token, json}, R"({"env": "string"})"},
        {"POST", "/update_and_restart", {token}, ""},
    };
    return table;
}

}  // namespace vexarin::test
