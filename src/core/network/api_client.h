#pragma once
// ApiClient: the JSON HTTP client of every remote data source.
//
// One client is bound to one base URL and, for most services, to the player's API token (sent as the
// default header "X-API-Key"). Each call runs the interceptor chain ClientIdentityInterceptor,
// PerfInterceptor, RateLimitInterceptor, TransientRetryInterceptor; a retry re-sends the same request
// through the whole chain. Connect, send and receive each time out after 30 s (idle), and a 90 s
// safety net caps the whole call, retries and waits included; when it fires the call fails with
// kind receiveTimeout ("Request timed out (safety net)") and the call's transfer and pending retry
// are abandoned, so nothing more is sent for it. All timers run on Clock::instance().
//
// Redirects are followed only to the same origin, so neither the API key nor the identity headers
// ever reach another host.
//
// Calls are awaitable and throw HttpClientError for every failure, non-2xx answers included (kind
// badResponse, with the response attached). A data source catches it and maps it to its exception:
//
//     auto client = ApiClient::statsApi(apiKey);            // shared by the data sources of a graph
//     try {
//         RequestOptions options;
//         options.extras.insert(QStringLiteral("no_transient_retry"), true);   // it retries itself
//         HttpResponse r = co_await client->get(QStringLiteral("/player/") + steamId, {}, options);
//         return PlayerStatsModel::fromJson(r.data);
//     } catch (const HttpClientError& e) {
//         // Reports, then throws the one AppException of the convention (core/errors/http_error_mapping.h).
//         throwForHttpError(e, {}, QStringLiteral("/player/") + steamId, HttpErrorSource::playerStats());
//     }
//
// Everything runs on the thread that owns the client (the UI thread); calls may overlap freely.
#include "core/errors/http_client_error.h"

#include <QCoroTask>
#include <QString>
#include <memory>

struct RequestOptions {
    HttpHeaders headers;
    std::optional<qint64> connectTimeoutMs;
    std::optional<qint64> sendTimeoutMs;
    std::optional<qint64> receiveTimeoutMs;
    // e.g. "no_transient_retry": true, "no_retry_on_429": true; "keep_json_text": true leaves a
    // success's JSON body undecoded in rawBody (HttpResponse::jsonTextKept) for the caller to read.
    QVariantMap extras;
};

class ApiClient {
public:
    static constexpr qint64 kDefaultTimeoutMs = 30000;
    static constexpr qint64 kSafetyNetMs = 90000;

    explicit ApiClient(QString baseUrl, HttpHeaders defaultHeaders = {});
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    QCoro::Task<HttpResponse> get(QString path, QueryParams query = {}, RequestOptions options = {});
    QCoro::Task<HttpResponse> post(QString path, Json body, QueryParams query = {});
    // Any method; get and post are this with their method.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // As send, with the interceptors and the idle timeouts but without the 90 s safety net, for a
    // caller that polls and decides for itself when an answer is too late.
    QCoro::Task<HttpResponse> sendWithoutSafetyNet(HttpRequest request);

    // Gives up every call in flight on this client: each fails with kind cancel, and its transfer
    // and pending retries are abandoned.
    void cancelAll();
    // The same for every client of the process (on this thread). For test fixtures that end: a call
    // they leave in flight would otherwise answer into their torn-down state, or retry into the next
    // fixture's servers.
    static void cancelEveryCallForTest();

    const QString& baseUrl() const;

    // One factory per backend service; the key goes unchanged into "X-API-Key".
    static std::shared_ptr<ApiClient> statsApi(const QString& apiKey);
    static std::shared_ptr<ApiClient> lessons(const QString& apiKey);
    static std::shared_ptr<ApiClient> benchmarkApi(const QString& apiKey);
    static std::shared_ptr<ApiClient> metaApi(const QString& apiKey);
    static std::shared_ptr<ApiClient> goalSetting(const QString& apiKey);
    static std::shared_ptr<ApiClient> sessionSummary(const QString& apiKey);
    static std::shared_ptr<ApiClient> functionsRoot(const QString& apiKey);
    // Without a token, on the public benchmark bucket.
    static std::shared_ptr<ApiClient> publicBenchmarks();

    struct Core;

private:
    QCoro::Task<HttpResponse> sendCall(HttpRequest request, qint64 safetyNetMs);
    std::shared_ptr<Core> m_core;
};
