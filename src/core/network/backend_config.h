#pragma once
// Addresses of the backend services: deployment settings.
//
// Each address is a build-time definition (for example -DVEXARIN_CLOUD_FUNCTIONS_ROOT=https://...),
// else the same key without the prefix in the configuration file ("CLOUD_FUNCTIONS_ROOT=..."), else a
// built-in default; they are read on first use, after start-up has loaded the file. The lessons
// service follows "LESSONS_BASE_URL" of the configuration file. Tests install their own addresses
// with BackendEndpoints::install before building clients.
#include <QString>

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
    QString staticContentHost;     // release manifests and builds of the app and the coach
    QString pictureHost;           // the game's public image host: hero, item and medal pictures

    static BackendEndpoints defaults();
    static BackendEndpoints current();
    static void install(const BackendEndpoints& endpoints);
};

// "LESSONS_BASE_URL" when present and not empty, else the statistics root.
QString lessonsBaseUrl();
