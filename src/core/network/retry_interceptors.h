#pragma once
// Timing and retry interceptors of ApiClient.
//
// PerfInterceptor times every attempt for the performance monitor. RateLimitInterceptor waits and
// re-sends after a 429. TransientRetryInterceptor re-sends GET and HEAD requests after connection
// failures and gateway errors, with jittered back-off inside a time budget. A request opts out with
// the extras "no_retry_on_429" / "no_transient_retry" set to true. Each request's counters live in its
// extras ("rate_limit_retry_count", "transient_retry_count", ...), so a re-sent request, which runs the
// whole chain again, keeps the totals bounded.
#include "core/network/interceptor.h"

#include <QList>
#include <functional>

class PerfInterceptor : public Interceptor {
public:
    void onRequest(HttpRequest& request) override;
    void onResponse(const HttpRequest& request, const HttpResponse& response) override;
    QCoro::Task<ErrorResolution> onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                         RequestRunner& runner) override;

    // "http GET /player/:id": the method in capitals and the normalised path (of a full URL, its path).
    static QString operationName(const HttpRequest& request);

private:
    static void record(const HttpRequest& request, bool failed);
};

class RateLimitInterceptor : public Interceptor {
public:
    explicit RateLimitInterceptor(int maxRetries = 3) : m_maxRetries(maxRetries) {}
    QCoro::Task<ErrorResolution> onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                         RequestRunner& runner) override;

    // Milliseconds to wait before retry number n (0 for the first).
    static qint64 waitMs(const HttpResponse& response, int n);

private:
    int m_maxRetries;
};

class TransientRetryInterceptor : public Interceptor {
public:
    struct Settings {
        QList<qint64> delaysMs{1000, 3000, 7000};
        qint64 budgetMs = 30000;
        std::function<bool()> shouldStop;   // true gives up instead of waiting
        std::function<double()> random;     // uniform 0..1
        std::function<qint64()> clockMicros;
    };
    explicit TransientRetryInterceptor(Settings settings) : m_settings(std::move(settings)) {}

    void onRequest(HttpRequest& request) override;
    QCoro::Task<ErrorResolution> onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                         RequestRunner& runner) override;

    static bool isTransient(const HttpRequest& request, const HttpClientError& error);
    // The wait a "retry-after" header asks for, in microseconds, when it gives a usable one.
    static std::optional<qint64> retryAfterMicros(const HttpResponse& response);

private:
    bool stopping() const;
    Settings m_settings;
};
