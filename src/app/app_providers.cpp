/*
 * Builds the ordered list of app-wide providers and registers it in a ProviderScope. Each entry
 * carries a name, a type key and a closure that, when run against a scope, hands over either an
 * object that already exists or a factory with an optional update step and the inputs it depends
 * on. Sign-in data reaches the other providers through those update steps, which take a fresh
 * AuthSnapshot from the scope's AuthProvider. The list places a provider after the ones it names
 * as inputs, and entries are installed in that order.
 */
#include "app/app_providers.h"

#include "core/services/self_update/binary_update_service.h"
#include "core/services/app_update/coach_patch_service.h"
#include "core/services/coach_updater_service.h"
#include "core/services/secure_store/secure_credential_store.h"
#include "core/services/storage/storage_service.h"
#include "core/services/self_update/update_service.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/providers/lessons_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/providers/tour_provider.h"

#include <memory>

// Flattens the optional Steam id and API key to plain strings: a missing value becomes an empty
// QString, so a receiver cannot tell "absent" from "empty".
AuthSnapshot AuthSnapshot::of(const AuthProvider& auth) {
    AuthSnapshot s;
    s.state = auth.state();
    s.credentials.steamId = auth.steamId().value_or(QString());
    s.credentials.apiKey = auth.apiKey().value_or(QString());
    s.isNewSignup = auth.isNewSignup();
    return s;
}

namespace {
// When the scope yields no AuthProvider, the result is a default-constructed snapshot, so the
// update steps below need no null check of their own.
AuthSnapshot authOf(ProviderScope& scope) {
    const AuthProvider* auth = scope.get<AuthProvider>();
    return auth ? AuthSnapshot::of(*auth) : AuthSnapshot{};
}

// T is deduced from the pointer's static type and decides the key, so a pointer to a derived class
// would be registered under the derived type.
template <class T>
AppProviderEntry existing(const char* name, T* value) {
    // The closure holds only the raw pointer, so the object must still be alive when the entry is
    // installed.
    return {QString::fromLatin1(name), ProviderScope::key<T>(), [value](ProviderScope& s) { s.provideExisting<T>(value); }};
}

// T cannot be deduced from a lambda passed as a std::function, which is why each caller spells it
// out.
template <class T>
AppProviderEntry created(const char* name, std::function<std::unique_ptr<T>(ProviderScope&)> factory,
                         std::function<void(ProviderScope&, T&)> update = nullptr, std::vector<ProviderScope::Input> inputs = {}) {
    // Captured by copy because the entry outlives this call; nothing is constructed until the
    // closure is run on a scope.
    return {QString::fromLatin1(name), ProviderScope::key<T>(), [factory, update, inputs](ProviderScope& s) {
                s.provide<T>(factory, update, inputs);
            }};
}
}  // namespace

std::vector<AppProviderEntry> appProviders() {
    using S = ProviderScope;
    std::vector<AppProviderEntry> e;
    e.push_back(existing("CoachUpdaterService", &CoachUpdaterService::instance()));
    e.push_back(existing("UpdateService", &UpdateService::instance()));
    e.push_back(existing("BinaryUpdateService", &BinaryUpdateService::instance()));
    e.push_back(existing("CoachPatchService", &CoachPatchService::instance()));
    // The entry point replaces this one with the instance it created and restored the same way.
    e.push_back(created<AuthProvider>("AuthProvider", [](S&) {
        return std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(),
                                              std::make_shared<AuthLocalDataSource>(PlatformSecureCredentialStore::instance()));
    }));
    e.push_back(created<GsiSetupProvider>("GsiSetupProvider",
                                          [](S&) { return std::make_unique<GsiSetupProvider>(StorageService::instance()); }));
    e.push_back(created<PerformanceProvider>(
        "PerformanceProvider", [](S&) { return std::make_unique<PerformanceProvider>(); },
        [](S& s, PerformanceProvider& p) {
            const AuthSnapshot a = authOf(s);
            p.updateAuth(a.credentials, a.isNewSignup);
        },
        {S::input<AuthProvider>()}));
    // The constructor needs the PerformanceProvider, so the factory fetches it from the scope; its
    // entry is already in the list above.
    e.push_back(created<ProfileProvider>(
        "ProfileProvider", [](S& s) { return std::make_unique<ProfileProvider>(s.get<PerformanceProvider>()); },
        [](S& s, ProfileProvider& p) {
            const AuthSnapshot a = authOf(s);
            p.updateAuth(a.state == AuthState::authenticated, a.credentials);
        },
        {S::input<AuthProvider>(), S::input<PerformanceProvider>()}));
    e.push_back(created<GameAnalysisProvider>(
        "GameAnalysisProvider", [](S&) { return std::make_unique<GameAnalysisProvider>(); },
        [](S& s, GameAnalysisProvider& p) { p.updateAuth(authOf(s).credentials); }, {S::input<AuthProvider>()}));
    e.push_back(created<GoalSettingProvider>(
        "GoalSettingProvider",
        [](S& s) {
            auto p = std::make_unique<GoalSettingProvider>();
            // Runs inside the factory, so it comes before the first update step can hand over
            // credentials.
            p->initialize();
            // A sign-in taken back (its credentials could not be kept) stops the coach it started.
            if (AuthProvider* auth = s.get<AuthProvider>())
                QObject::connect(auth, &AuthProvider::signInRolledBack, p.get(), &GoalSettingProvider::abandonSignIn);
            return p;
        },
        [](S& s, GoalSettingProvider& p) {
            // The coached session starts for a player the account backend has accepted: not while
            // the sign-up check runs, nor after it refused or could not be reached.
            const AuthSnapshot a = authOf(s);
            // A snapshot that holds an id and a key but is in another state still passes empty
            // default credentials here, unlike the providers that receive a.credentials whatever
            // the state.
            p.updateAuth(a.state == AuthState::authenticated ? a.credentials : PlayerCredentials{});
            p.setPerformanceProvider(s.get<PerformanceProvider>());
            p.setGameAnalysisProvider(s.get<GameAnalysisProvider>());
        },
        {S::input<AuthProvider>(), S::input<PerformanceProvider>(), S::input<GameAnalysisProvider>()}));
    e.push_back(created<SettingsProvider>(
        "SettingsProvider", [](S&) { return std::make_unique<SettingsProvider>(); },
        [](S& s, SettingsProvider& p) { p.updateAuth(authOf(s).credentials.apiKey); }, {S::input<AuthProvider>()}));
    e.push_back(created<CoachCalloutsProvider>(
        "CoachCalloutsProvider", [](S&) { return std::make_unique<CoachCalloutsProvider>(); },
        [](S& s, CoachCalloutsProvider& p) { p.updateAuth(authOf(s).credentials.apiKey); }, {S::input<AuthProvider>()}));
    e.push_back(created<PGADetailProvider>(
        "PGADetailProvider", [](S&) { return std::make_unique<PGADetailProvider>(); },
        [](S& s, PGADetailProvider& p) { p.updateAuth(authOf(s).credentials); }, {S::input<AuthProvider>()}));
    e.push_back(created<LessonsProvider>(
        "LessonsProvider", [](S&) { return std::make_unique<LessonsProvider>(); },
        [](S& s, LessonsProvider& p) { p.updateAuth(authOf(s).credentials); }, {S::input<AuthProvider>()}));
    // Has no update step and no inputs, so sign-in changes are not passed to it.
    e.push_back(created<TourProvider>("TourProvider", [](S&) { return std::make_unique<TourProvider>(); }));
    return e;
}

// Same set as appProviders(), with the caller's AuthProvider in place of the factory-made one. The
// swap goes by type key, not by name: of 15 entries 14 are kept, and AuthProvider moves from fifth
// place to first, still ahead of its dependents.
std::vector<AppProviderEntry> rootProviders(AuthProvider* auth) {
    std::vector<AppProviderEntry> out;
    out.push_back(existing("AuthProvider", auth));
    for (AppProviderEntry& entry : appProviders())
        if (entry.key != ProviderScope::key<AuthProvider>()) out.push_back(std::move(entry));
    return out;
}

// Keeps the list's order and leaves the entries unchanged; the closures for existing objects hand
// over the same pointer each time they are run.
void installProviders(ProviderScope& scope, const std::vector<AppProviderEntry>& entries) {
    for (const AppProviderEntry& entry : entries) entry.install(scope);
}
