/*
 * Registers canned answers for the account routes on a FakeBackend and reads back what a signup
 * sent. Each registering helper first sets the contract, which then stays on for the whole
 * backend, so requests to its other routes are checked as well. Calling a helper again for the
 * same path replaces the earlier answer.
 */
#include "fake_account_backend.h"
#include "backend_contract.h"

#include "core/json/json_read.h"

namespace FakeAccountBackend {
namespace {
// A backend that stands in for the account service holds every request to the service's shape.
void holdToContract(FakeBackend& backend) { backend.setContract(&vexarin::test::backendContract()); }
} // namespace

void signup(FakeBackend& backend, int status) {
    holdToContract(backend);
    // Only 409 changes the body: a 500 still carries {"ok":true}, so a test should rely on the
    // status.
    const std::string body = status == 409 ? R"({"detail":"already registered"})" : R"({"ok":true})";
    backend.reply("POST", "/signup", FakeBackend::json(status, body));
}

void signupQuota(FakeBackend& backend, const std::string& body, const std::string& retryAfter) {
    holdToContract(backend);
    std::vector<std::pair<std::string, std::string>> headers;
    if (!retryAfter.empty()) headers.emplace_back("Retry-After", retryAfter);
    backend.reply("POST", "/signup", FakeBackend::json(429, body, headers));
}

void signupHangs(FakeBackend& backend) {
    holdToContract(backend);
    backend.reply("POST", "/signup", FakeBackend::held());
}

void deleteAccount(FakeBackend& backend, int status) {
    holdToContract(backend);
    backend.reply("POST", "/account/delete", FakeBackend::json(status, R"({"status":"queued"})"));
}

std::string lastSignupSteamId(const FakeBackend& backend) {
    std::string id;
    // The scan runs oldest to newest and overwrites `id`, so the latest usable body wins. One that
    // does not parse, or has no text "steam_id", leaves the earlier value: ids "1", then broken
    // JSON, give "1".
    for (const auto& r : backend.requests()) {
        if (r.method != "POST" || r.path != "/signup") continue;
        try {
            const Json body = Json::parse(r.body);
            if (body.is_object() && body.contains("steam_id") && body["steam_id"].is_string())
                id = body["steam_id"].get<std::string>();
        } catch (...) {
        }
    }
    return id;
}
}
