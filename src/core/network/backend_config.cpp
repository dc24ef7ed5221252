/*
 * Resolves the base addresses of the backend services and holds one process-wide set of them. Each
 * setting function takes a non-empty build-time value first, then the configuration file, then a
 * fallback. defaults() combines the settings into a BackendEndpoints, current() caches the first
 * result, and install() replaces it. A mutex guards the cached set, and callers receive copies.
 */
#include "core/network/backend_config.h"

#include "core/config/app_config.h"
#include "core/services/coach/coach_manifest.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// A build-time definition, else the configuration file's value, else the built-in default.
#define VEXARIN_SETTING(name, key, fallback)                                                           \
    QString name() {                                                                                   \
        const QString built = QStringLiteral(key##_BUILT);                                             \
        if (!built.isEmpty()) return built;                                                            \
        return readConfigValue(QStringLiteral(#key)).value_or(QStringLiteral(fallback)).trimmed();     \
    }

#ifndef VEXARIN_PRODUCTION_API_HOST
// An empty definition keeps the code compiling when the build supplies none; the setting functions
// treat empty as not set.
#define VEXARIN_PRODUCTION_API_HOST ""
#endif
#ifndef VEXARIN_PRIMARY_API_HOST
#define VEXARIN_PRIMARY_API_HOST ""
#endif
#ifndef VEXARIN_CLOUD_FUNCTIONS_ROOT
#define VEXARIN_CLOUD_FUNCTIONS_ROOT ""
#endif
#ifndef VEXARIN_GOAL_SETTING_SERVICE
#define VEXARIN_GOAL_SETTING_SERVICE ""
#endif
#ifndef VEXARIN_SESSION_SUMMARY_SERVICE
#define VEXARIN_SESSION_SUMMARY_SERVICE ""
#endif
#ifndef VEXARIN_PUBLIC_STORAGE_HOST
#define VEXARIN_PUBLIC_STORAGE_HOST ""
#endif
#ifndef VEXARIN_STATIC_HOST
#define VEXARIN_STATIC_HOST ""
#endif
#ifndef VEXARIN_STATIC_CONTENT_HOST
#define VEXARIN_STATIC_CONTENT_HOST ""
#endif
#ifndef VEXARIN_PICTURE_HOST
#define VEXARIN_PICTURE_HOST ""
#endif
// These aliases let VEXARIN_SETTING work from one key: pasting _BUILT onto it names the build-time
// value, while #key gives the configuration file's name for the same setting. A new setting needs
// its alias here.
#define PRODUCTION_API_HOST_BUILT VEXARIN_PRODUCTION_API_HOST
#define PRIMARY_API_HOST_BUILT VEXARIN_PRIMARY_API_HOST
#define CLOUD_FUNCTIONS_ROOT_BUILT VEXARIN_CLOUD_FUNCTIONS_ROOT
#define GOAL_SETTING_SERVICE_BUILT VEXARIN_GOAL_SETTING_SERVICE
#define SESSION_SUMMARY_SERVICE_BUILT VEXARIN_SESSION_SUMMARY_SERVICE
#define PUBLIC_STORAGE_HOST_BUILT VEXARIN_PUBLIC_STORAGE_HOST
#define STATIC_HOST_BUILT VEXARIN_STATIC_HOST
#define STATIC_CONTENT_HOST_BUILT VEXARIN_STATIC_CONTENT_HOST
#define PICTURE_HOST_BUILT VEXARIN_PICTURE_HOST

VEXARIN_SETTING(productionApiHostSetting, PRODUCTION_API_HOST, "https://api.vexarin.gg")
VEXARIN_SETTING(primaryApiHostSetting, PRIMARY_API_HOST, "https://app-api.vexarin.gg")
VEXARIN_SETTING(cloudFunctionsRootSetting, CLOUD_FUNCTIONS_ROOT, "https://functions.vexarin.gg")
VEXARIN_SETTING(goalSettingServiceSetting, GOAL_SETTING_SERVICE, "https://goal-setting.vexarin.gg")
VEXARIN_SETTING(sessionSummaryServiceSetting, SESSION_SUMMARY_SERVICE, "https://session-summary.vexarin.gg")
VEXARIN_SETTING(publicStorageHostSetting, PUBLIC_STORAGE_HOST, "https://public.vexarin.gg")
VEXARIN_SETTING(staticHostSetting, STATIC_HOST, "https://static.vexarin.gg")
VEXARIN_SETTING(pictureHostSetting, PICTURE_HOST, "https://cdn.cloudflare.steamstatic.com")
QString staticContentHostSetting() {
    // Written out by hand because its fallback is a named constant, and the macro's QStringLiteral
    // accepts only a string literal.
    const QString built = QStringLiteral(STATIC_CONTENT_HOST_BUILT);
    if (!built.isEmpty()) return built;
    return readConfigValue(QStringLiteral("STATIC_CONTENT_HOST")).value_or(QLatin1String(kDefaultCoachStaticHost)).trimmed();
}
#undef VEXARIN_SETTING

// Paths are appended with their own leading slash, so "host/" plus "/v1" would otherwise give
// "host//v1".
QString withoutTrailingSlash(QString s) {
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

QMutex g_configMutex;
// Empty until the first current() or install().
std::optional<BackendEndpoints> g_endpoints;
} // namespace

// The order matters: the stats root is built from the cloud functions root, and the benchmark
// address from the stats root, so overriding the cloud functions root moves all three and the meta
// service.
BackendEndpoints BackendEndpoints::defaults() {
    BackendEndpoints e;
    e.productionApiHost = withoutTrailingSlash(productionApiHostSetting());
    e.primaryApiHost = withoutTrailingSlash(primaryApiHostSetting());
    e.cloudFunctionsRoot = withoutTrailingSlash(cloudFunctionsRootSetting());
    e.statsApiRoot = e.cloudFunctionsRoot + QStringLiteral("/stats-api-dev");
    e.benchmarkApi = e.statsApiRoot + QStringLiteral("/v1/benchmark");
    e.metaService = e.cloudFunctionsRoot + QStringLiteral("/dota2-meta-dev");
    e.goalSettingService = withoutTrailingSlash(goalSettingServiceSetting());
    e.sessionSummaryService = withoutTrailingSlash(sessionSummaryServiceSetting());
    e.diagnosticsUploadUrl = e.primaryApiHost + QStringLiteral("/diagnostics/upload");
    e.publicBenchmarkBucket = withoutTrailingSlash(publicStorageHostSetting()) + QStringLiteral("/benchmarks/hero_specific/current_week");
    e.staticHost = withoutTrailingSlash(staticHostSetting());
    e.staticContentHost = withoutTrailingSlash(staticContentHostSetting());
    e.pictureHost = withoutTrailingSlash(pictureHostSetting());
    return e;
}

BackendEndpoints BackendEndpoints::current() {
    QMutexLocker lock(&g_configMutex);
    // Runs with the mutex held, so defaults() must not call current() or install(): the mutex is
    // not recursive and would deadlock.
    if (!g_endpoints) g_endpoints = defaults();
    return *g_endpoints;
}

// Stores the values as given, without trimming slashes. Installed before the first current(), it
// keeps the settings from being read for the cache at all.
void BackendEndpoints::install(const BackendEndpoints& endpoints) {
    QMutexLocker lock(&g_configMutex);
    g_endpoints = endpoints;
}

// Not cached: the configuration is consulted on each call. A blank value counts as missing and
// falls back to the stats root.
QString lessonsBaseUrl() {
    const auto value = readConfigValue(QStringLiteral("LESSONS_BASE_URL"));
    if (value && !value->trimmed().isEmpty()) return value->trimmed();
    return BackendEndpoints::current().statsApiRoot;
}
