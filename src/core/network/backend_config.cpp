#include "core/network/backend_config.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
#ifdef VEXARIN_PRODUCTION_API_HOST
constexpr const char* kProductionApiHost = VEXARIN_PRODUCTION_API_HOST;
#else
constexpr const char* kProductionApiHost = "https://api.vexarin.gg";
#endif
#ifdef VEXARIN_PRIMARY_API_HOST
constexpr const char* kPrimaryApiHost = VEXARIN_PRIMARY_API_HOST;
#else
constexpr const char* kPrimaryApiHost = "https://app-api.vexarin.gg";
#endif
#ifdef VEXARIN_CLOUD_FUNCTIONS_ROOT
constexpr const char* kCloudFunctionsRoot = VEXARIN_CLOUD_FUNCTIONS_ROOT;
#else
constexpr const char* kCloudFunctionsRoot = "https://functions.vexarin.gg";
#endif
#ifdef VEXARIN_GOAL_SETTING_SERVICE
constexpr const char* kGoalSettingService = VEXARIN_GOAL_SETTING_SERVICE;
#else
constexpr const char* kGoalSettingService = "https://goal-setting.vexarin.gg";
#endif
#ifdef VEXARIN_SESSION_SUMMARY_SERVICE
constexpr const char* kSessionSummaryService = VEXARIN_SESSION_SUMMARY_SERVICE;
#else
constexpr const char* kSessionSummaryService = "https://session-summary.vexarin.gg";
#endif
#ifdef VEXARIN_PUBLIC_STORAGE_HOST
constexpr const char* kPublicStorageHost = VEXARIN_PUBLIC_STORAGE_HOST;
#else
constexpr const char* kPublicStorageHost = "https://public.vexarin.gg";
#endif
#ifdef VEXARIN_STATIC_HOST
constexpr const char* kStaticHost = VEXARIN_STATIC_HOST;
#else
constexpr const char* kStaticHost = "https://static.vexarin.gg";
#endif

QMutex g_mutex;
std::optional<BackendEndpoints> g_endpoints;
std::optional<QHash<QString, QString>> g_environment;
} // namespace

BackendEndpoints BackendEndpoints::defaults() {
    BackendEndpoints e;
    e.productionApiHost = QString::fromUtf8(kProductionApiHost);
    e.primaryApiHost = QString::fromUtf8(kPrimaryApiHost);
    e.cloudFunctionsRoot = QString::fromUtf8(kCloudFunctionsRoot);
    e.statsApiRoot = e.cloudFunctionsRoot + QStringLiteral("/stats-api-dev");
    e.benchmarkApi = e.statsApiRoot + QStringLiteral("/v1/benchmark");
    e.metaService = e.cloudFunctionsRoot + QStringLiteral("/dota2-meta-dev");
    e.goalSettingService = QString::fromUtf8(kGoalSettingService);
    e.sessionSummaryService = QString::fromUtf8(kSessionSummaryService);
    e.diagnosticsUploadUrl = e.primaryApiHost + QStringLiteral("/diagnostics/upload");
    e.publicBenchmarkBucket = QString::fromUtf8(kPublicStorageHost) + QStringLiteral("/benchmarks/hero_specific/current_week");
    e.staticHost = QString::fromUtf8(kStaticHost);
    return e;
}

const BackendEndpoints& BackendEndpoints::current() {
    QMutexLocker lock(&g_mutex);
    if (!g_endpoints) g_endpoints = defaults();
    return *g_endpoints;
}

void BackendEndpoints::install(const BackendEndpoints& endpoints) {
    QMutexLocker lock(&g_mutex);
    g_endpoints = endpoints;
}

void setEnvironmentValues(const QHash<QString, QString>& values) {
    QMutexLocker lock(&g_mutex);
    g_environment = values;
}

void clearEnvironmentValues() {
    QMutexLocker lock(&g_mutex);
    g_environment.reset();
}

std::optional<QString> environmentValue(const QString& key) {
    QMutexLocker lock(&g_mutex);
    if (!g_environment) return std::nullopt;
    const auto it = g_environment->constFind(key);
    if (it == g_environment->constEnd()) return std::nullopt;
    return *it;
}

QString lessonsBaseUrl() {
    const auto value = environmentValue(QStringLiteral("LESSONS_BASE_URL"));
    if (value && !value->trimmed().isEmpty()) return value->trimmed();
    return BackendEndpoints::current().statsApiRoot;
}
