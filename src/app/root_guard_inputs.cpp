/*
 * Builds what the router's guard reads and has the router check again when a provider changes. The
 * sign-in fields are copied at the call, while the three functions look up their answer each time
 * they run, so a sign-in change shows only in inputs built anew.
 */
#include "app/root_guard_inputs.h"

#include "ui/navigation/router.h"
#include "core/services/storage/storage_service.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/gsi_setup_provider.h"

RouteGuardInputs rootGuardInputs(const AuthProvider* auth, const GsiSetupProvider* gsi) {
    RouteGuardInputs in;
    if (auth) {
        in.authState = auth->state();
        in.steamId = auth->steamId();
        in.reconsentRequired = auth->isReconsentRequired();
    }
    in.isEulaAccepted = [](const std::optional<QString>& steamId) {
        return StorageService::instance().isEulaAccepted(steamId.value_or(QString()));
    };
    in.isGsiConfigured = [] { return StorageService::instance().isGsiConfigured(); };
    // The scope outlives the router, so the provider is still there when the guard asks.
    in.setupSucceeded = [gsi] { return gsi && gsi->isSuccess(); };
    return in;
}

void refreshRouterOnChanges(Router& router, AuthProvider* auth, GoalSettingProvider* goals, GsiSetupProvider* gsi) {
    // With the router as receiver, the connection ends when either the router or the provider is
    // destroyed.
    if (auth) QObject::connect(auth, &AuthProvider::changed, &router, &Router::refresh);
    if (goals) QObject::connect(goals, &GoalSettingProvider::changed, &router, &Router::refresh);
    if (gsi) QObject::connect(gsi, &GsiSetupProvider::changed, &router, &Router::refresh);
}
