#pragma once
// The single top-level route guard: keeps a player who is not signed in, has not accepted the
// agreement (or must accept a new version), or has no GSI set up, away from the pages needing them.
#include "data/models/auth/auth_state.h"

#include <QString>
#include <functional>
#include <optional>

struct RouteGuardInputs {
    AuthState authState = AuthState::unauthenticated;
    std::optional<QString> steamId;
    bool reconsentRequired = false;
    std::function<bool(const std::optional<QString>& steamId)> isEulaAccepted; // storage: "eula_accepted_<id>"
    std::function<bool()> isGsiConfigured;                                      // storage + file on disk
    std::function<bool()> setupSucceeded;                                       // GSI setup provider in success
};

// The location to go to instead of `matchedLocation` (path without query), or none to stay.
std::optional<QString> routeRedirect(const QString& matchedLocation, const RouteGuardInputs& in);
