#pragma once
// One call of ApiClient in flight: its outcome, its safety net, and the abandonment that stops its
// transfer and its pending retry wait. Internal to the network module.
#include "core/network/interceptor.h"
#include "core/utils/clock.h"
#include "core/utils/later_delete.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>

class ApiCall;

// Timers are released with deleteLater: they are often let go inside their own timeout signal.
using TimerHandle = LaterOwned<ClockTimer>;

// What a call needs of its client: running the chain once more for a request.
struct ApiClientCoreAccess {
    virtual ~ApiClientCoreAccess() = default;
    virtual QCoro::Task<HttpResponse> runChain(std::shared_ptr<HttpRequest> request, std::shared_ptr<ApiCall> call) = 0;
};

class ApiCall : public QObject, public RequestRunner, public std::enable_shared_from_this<ApiCall> {
    Q_OBJECT
public:
    explicit ApiCall(std::shared_ptr<ApiClientCoreAccess> core);
    ~ApiCall() override;

    void start(std::shared_ptr<HttpRequest> request, qint64 safetyNetMs);
    bool isFinished() const { return m_finished; }
    bool isAbandoned() const { return m_abandoned; }
    // Stops the transfer and any pending wait; the chain then unwinds with CallAbandoned.
    void abandon();
    void finishWith(HttpResponse response);
    void finishWith(HttpClientError error);
    void finishWith(std::exception_ptr error);
    void failAndAbandon(HttpClientError error);

    const HttpRequest& request() const { return *m_request; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    const std::optional<HttpClientError>& error() const { return m_error; }
    std::exception_ptr otherError() const { return m_other; }

    // The transfer registers its reply so abandonment can abort it.
    void setReply(QNetworkReply* reply) { m_reply = reply; }

    QCoro::Task<void> sleep(qint64 ms) override;
    QCoro::Task<HttpResponse> resend(std::shared_ptr<HttpRequest> request) override;

Q_SIGNALS:
    void finished();
    void wake();

private:
    void markFinished();

    std::shared_ptr<ApiClientCoreAccess> m_core;
    std::shared_ptr<HttpRequest> m_request;
    TimerHandle m_safetyNet;
    ClockTimer* m_wait = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_finished = false;
    bool m_abandoned = false;
    std::optional<HttpResponse> m_response;
    std::optional<HttpClientError> m_error;
    std::exception_ptr m_other;
};

