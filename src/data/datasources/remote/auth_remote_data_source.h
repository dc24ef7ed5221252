#pragma once
// The account backend: the sign-up check that registers a Steam id and the request that starts the
// deletion of the account. Each call builds its own client and lets it go when the call ends.
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

// What a 429 of the sign-up check said about the quota.
struct SignupThrottle {
    std::optional<QDateTime> resetsAt;  // UTC, body key "resets_at"
    std::optional<qint64> retryAfterMs; // header "retry-after"
    std::optional<QString> scope;       // body key "scope"

    // `body`: the answer body (an object, or JSON text of one); `header`: the "retry-after" text.
    static SignupThrottle fromRetryAfter(const Json& body, const std::optional<QString>& header, const QDateTime& nowUtc);
    // resetsAt when known, else now + retryAfter when known, else none.
    std::optional<QDateTime> resetTimeFrom(const QDateTime& nowUtc) const;
};

class AuthRemoteDatasourceImpl {
public:
    static constexpr qint64 kConnectTimeoutMs = 10000;
    static constexpr qint64 kSendTimeoutMs = 10000;
    static constexpr qint64 kReceiveTimeoutMs = 30000;

    // Without a base URL the account backend of the deployment is used.
    explicit AuthRemoteDatasourceImpl(std::optional<QString> baseUrl = std::nullopt);

    // The HTTP status of POST "/signup"; never throws for a network failure (504 for time-outs,
    // 503 for other transport failures and 5xx answers other than 502/503, 500 without a status).
    QCoro::Task<int> signup(QString apiKey, QString steamId);
    // True when the backend accepted the deletion request; throws std::runtime_error otherwise.
    QCoro::Task<bool> deleteAccount(QString apiKey);

    // The throttle of the last sign-up check that answered 429.
    const std::optional<SignupThrottle>& signupThrottle() const { return m_throttle; }
    // Whether the last sign-up check's 503 or 504 was this machine being offline (the name did not
    // resolve or its lookup ran out of time, no route, or no server reached while the reachability
    // check says there is no network) rather than the server failing.
    bool lastSignupOffline() const { return m_offline; }

    QString baseUrl() const;

private:
    std::optional<QString> m_baseUrl;
    std::optional<SignupThrottle> m_throttle;
    bool m_offline = false;
};
