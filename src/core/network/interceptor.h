#pragma once
// The hooks of ApiClient's interceptor chain.
//
// For each attempt, every interceptor's onRequest runs in chain order, then the transfer, then either
// every onResponse (a 2xx answer) or the onError hooks in chain order. An error hook passes the error
// on (possibly a different one) or resolves the call with a response, typically that of a re-sent
// request. A re-sent request runs through the whole chain again, from the top.
#include "core/errors/http_client_error.h"

#include <QCoroTask>
#include <memory>
#include <optional>

// What an error hook may do with the call it is handling. Both operations belong to the current call:
// when the call is given up (its 90 s safety net fired, or the client cancelled it) a pending sleep
// ends at once and no further re-send goes out (both throw CallAbandoned).
class RequestRunner {
public:
    virtual ~RequestRunner() = default;
    virtual QCoro::Task<void> sleep(qint64 ms) = 0;
    virtual QCoro::Task<HttpResponse> resend(std::shared_ptr<HttpRequest> request) = 0;
};

// Thrown inside the chain of a call that nobody waits for any more; ApiClient swallows it.
struct CallAbandoned {};

struct ErrorResolution {
    std::optional<HttpResponse> response;
    std::optional<HttpClientError> error;
    static ErrorResolution pass(HttpClientError e) { return ErrorResolution{std::nullopt, std::move(e)}; }
    static ErrorResolution resolve(HttpResponse r) { return ErrorResolution{std::move(r), std::nullopt}; }
};

class Interceptor {
public:
    virtual ~Interceptor() = default;
    virtual void onRequest(HttpRequest& request) {}
    virtual void onResponse(const HttpRequest& request, const HttpResponse& response) {}
    virtual QCoro::Task<ErrorResolution> onError(std::shared_ptr<HttpRequest> request, HttpClientError error,
                                                 RequestRunner& runner);
};
