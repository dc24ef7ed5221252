#pragma once
// What the root view's router guard reads, taken from the app scope's providers, and the refresh
// rule: the guard is evaluated again whenever the sign-in, the coached-session or the GSI set-up
// state notifies.
#include "ui/navigation/route_guard.h"

class AuthProvider;
class GoalSettingProvider;
class GsiSetupProvider;
class Router;

// Read at the moment of the call; a missing provider counts as nobody signed in / no set-up done.
RouteGuardInputs rootGuardInputs(const AuthProvider* auth, const GsiSetupProvider* gsi);
void refreshRouterOnChanges(Router& router, AuthProvider* auth, GoalSettingProvider* goals, GsiSetupProvider* gsi = nullptr);
