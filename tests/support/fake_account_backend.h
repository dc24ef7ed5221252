#pragma once
// Routes of the account backend on a FakeBackend: POST "/signup" and POST "/account/delete". Each
// helper also holds the backend to the service's request shapes (backend_contract.h). Each
// helper registers one answer (the last one registered for a path wins).
//
//     FakeBackend backend;
//     FakeAccountBackend::signup(backend, 409);
//     FakeAccountBackend::signupQuota(backend, R"({"resets_at":"2026-12-16T09:05:00Z","scope":"ip"})", "120");
//     FakeAccountBackend::deleteAccount(backend, 202);
//     AuthRemoteDatasourceImpl remote(backend.baseUrl());
#include "fake_backend.h"

#include <string>

namespace FakeAccountBackend {
// Answers /signup with `status` and a small JSON body.
void signup(FakeBackend& backend, int status);
// Answers /signup with 429, the given body and, when not empty, a "retry-after" header.
void signupQuota(FakeBackend& backend, const std::string& body, const std::string& retryAfter = {});
// Never answers /signup until the backend is released or stops.
void signupHangs(FakeBackend& backend);
// Answers /account/delete with `status`.
void deleteAccount(FakeBackend& backend, int status);
// The "steam_id" of the last /signup body, or "" when none arrived.
std::string lastSignupSteamId(const FakeBackend& backend);
}
