#pragma once
// A plain HTTP client for the few callers that must not run ApiClient's fixed chain (no identity
// interceptor, no retries): the static shared-data host and the call-out rules requests.
//
// Each call takes a full URL, runs only the timing hooks of PerfInterceptor, and measures its
// limits on Clock::instance(): `connectTimeoutMs` until the request is written, then
// `receiveTimeoutMs` idle while waiting for and reading the answer, and optionally
// `totalTimeoutMs` over the whole call (reported as receiveTimeout). Redirects stay on the same
// origin. A status outside `acceptedStatuses` (every status when `acceptAllStatuses`) fails with
// kind badResponse and the response attached. The body is left as text: `rawBody`, with `data`
// holding the decoded JSON only for a rejected status (so error mapping can read a message).
//
//     PlainHttpClient client({.connectTimeoutMs = 10000, .receiveTimeoutMs = 20000,
//                             .acceptedStatuses = {200, 304, 404}});
//     HttpResponse r = co_await client.get(url, {{"If-None-Match", etag}});
#include "core/errors/http_client_error.h"

#include <QCoroTask>
#include <QList>
#include <memory>

struct PlainHttpOptions {
    qint64 connectTimeoutMs = 30000;
    qint64 receiveTimeoutMs = 30000;
    std::optional<qint64> totalTimeoutMs;
    QList<int> acceptedStatuses;    // empty: the 2xx statuses
    bool acceptAllStatuses = false;
    HttpHeaders defaultHeaders;
};

class PlainHttpClient {
public:
    explicit PlainHttpClient(PlainHttpOptions options);
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient&) = delete;
    PlainHttpClient& operator=(const PlainHttpClient&) = delete;

    QCoro::Task<HttpResponse> get(QString url, HttpHeaders headers = {});
    // `request.path` is the full URL.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
