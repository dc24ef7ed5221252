#pragma once
// The coach call-out rules: the player's rules from the account backend, merged with the catalog of
// what can be called out, which comes from the running coach when it answers (kept for the data
// source's life and in "callout_catalog_cache.json"), else the kept copy, else the file, else the
// backend's own copy.
//
// Backend requests use a plain client (not ApiClient), 15 s each, redirects kept on the same origin
// because they carry "X-API-Key". The rule writes of the call-out editor build on backendUri,
// headersFor, decodeObject and throwForStatus.
#include "data/datasources/plain_http_client.h"
#include "data/models/json_read.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

class CoachCalloutsRemoteDatasourceImpl {
public:
    static constexpr qint64 kBackendTimeoutMs = 15000;
    static constexpr qint64 kCatalogTimeoutMs = 3000;

    // `cacheFile` defaults to "callout_catalog_cache.json" in the application-support directory.
    explicit CoachCalloutsRemoteDatasourceImpl(QString cacheFile = {});

    // PLACEHOLDER until the call-out rules state lands: the merged document
    // {catalog, fact_catalog, capabilities, user_rules} as raw JSON. Throws AppException kinds.
    QCoro::Task<Json> fetchRules(QString apiKey);

    QString backendUri(const QString& path) const;
    HttpHeaders headersFor(const QString& apiKey) const;
    static Json decodeObject(const HttpResponse& response);
    [[noreturn]] static void throwForStatus(const HttpResponse& response);

    // The coach's catalog document, or none; never throws.
    QCoro::Task<std::optional<Json>> fetchLocalCatalog();
    std::optional<Json> readCatalogCache() const;
    void writeCatalogCache(const Json& document) const;
    // The first candidate with content, else the last one (which may be absent or empty).
    static std::optional<Json> firstUsable(const std::vector<std::optional<Json>>& candidates);

    const QString& cacheFile() const { return m_cacheFile; }

private:
    // Sends one backend request; timeouts and transport failures become AppException kinds.
    QCoro::Task<HttpResponse> sendToBackend(HttpRequest request);

    PlainHttpClient m_http;
    QString m_cacheFile;
    std::optional<Json> m_lastCatalog;
};
