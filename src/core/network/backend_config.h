#pragma once
// Addresses of the backend services: deployment settings.
//
// Each address is a build-time definition (for example -DVEXARIN_CLOUD_FUNCTIONS_ROOT=https://...)
// with a built-in default behind it. The lessons service may also be moved by "LESSONS_BASE_URL" in
// the optional environment file that start-up loads (setEnvironmentValues). Tests install their
// own addresses with BackendEndpoints::install before building clients.
#include <QHash>
#include <QString>
#include <optional>

struct BackendEndpoints {
    QString productionApiHost;     // no client sends to it; counts only as one of the maker's hosts
    QString primaryApiHost;
    QString cloudFunctionsRoot;
    QString statsApiRoot;          // cloud-functions host + "/stats-api-dev"
    QString benchmarkApi;          // statistics root + "/v1/benchmark"
    QString metaService;           // cloud-functions host + "/dota2-meta-dev"
    QString goalSettingService;
    QString sessionSummaryService;
    QString diagnosticsUploadUrl;  // on the primary API host
    QString publicBenchmarkBucket; // public storage: benchmarks/hero_specific/current_week
    QString staticHost;            // public static shared-data host

    static BackendEndpoints defaults();
    static const BackendEndpoints& current();
    static void install(const BackendEndpoints& endpoints);
};

// The optional environment file's values, handed over by start-up once it has read the file.
void setEnvironmentValues(const QHash<QString, QString>& values);
// Forgets the environment file (as if it had never been loaded); for tests.
void clearEnvironmentValues();
// The value of `key` in the environment file; nothing when the file was not loaded.
std::optional<QString> environmentValue(const QString& key);

// "LESSONS_BASE_URL" when present and not empty, else the statistics root.
QString lessonsBaseUrl();
