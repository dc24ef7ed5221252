#pragma once
// The entries of the app's provider tree, outermost first.
//
// `appProviders` gives the four updater services, an AuthProvider entry of its own, then the state
// providers. The entry point puts its already restored AuthProvider in front instead of that entry
// (`rootProviders`), so the tree has exactly one AuthProvider, and installs the result into the one
// app scope:
//
//     ProviderScope scope;
//     installProviders(scope, rootProviders(AuthProvider::appInstance()));
//     auto* goals = scope.get<GoalSettingProvider>();   // created, first update run
//
// Providers that depend on the player are updated from AuthProvider whenever it notifies (on the
// next turn of the event loop) and rebuild their data access only on a real change.
#include "core/di/provider_scope.h"
#include "data/models/auth/auth_state.h"

#include <QString>
#include <functional>
#include <vector>

class AuthProvider;

struct AppProviderEntry {
    QString name;
    ProviderScope::Key key;
    std::function<void(ProviderScope&)> install;
};

// What the dependent providers' updates read of the sign-in provider.
struct AuthSnapshot {
    AuthState state = AuthState::unauthenticated;
    PlayerCredentials credentials;   // the empty text when absent
    bool isNewSignup = false;
    static AuthSnapshot of(const AuthProvider& auth);
};

// Fifteen entries, newly built per call.
std::vector<AppProviderEntry> appProviders();
// The finished tree: `auth` (not owned) first, then appProviders() without its own AuthProvider.
std::vector<AppProviderEntry> rootProviders(AuthProvider* auth);
void installProviders(ProviderScope& scope, const std::vector<AppProviderEntry>& entries);
