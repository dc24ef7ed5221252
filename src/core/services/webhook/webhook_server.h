#pragma once
// The loopback HTTP server the coach posts its game events to.
//
// Listens on 127.0.0.1 only, on the first free port of 18100..18119, on the UI thread's event loop.
// Each connection is bounded: head size and head time, body size (an oversize declared length is
// refused before any body byte is read) and body time, and the number of open connections is
// capped high enough that dozens of stalled clients cannot starve a good request.
#include "core/services/live_match_gate.h"
#include "core/services/webhook/webhook_request.h"
#include "core/services/webhook/webhook_request_guard.h"
#include "core/services/webhook/webhook_token_policy.h"
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class ClockTimer;
class QTcpServer;
class WebhookConnection;

class WebhookBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WebhookServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultFirstPort = 18100;
    static constexpr int defaultPortCount = 20;
    static constexpr qsizetype maxHeaderBytes = 16 * 1024;
    // From the connection (or the previous reply) to a complete head.
    static constexpr qint64 headerTimeoutMs = 10000;
    static constexpr int maxConnections = 128;
    // After an error reply the unread rest of a request is discarded for at most this long / this much.
    static constexpr qint64 drainTimeoutMs = 2000;
    static constexpr qint64 maxDrainBytes = 1024 * 1024;
    // A match start reaches its handler after its reply, on the next turn of the loop; starts that
    // follow within this time of the last delivery are folded into one delivery of the latest id
    // at its end, so a client that repeats the post cannot keep the UI thread busy with them.
    static constexpr qint64 matchStartCoalesceMs = 250;

    explicit WebhookServer(WebhookAuthSource* auth = nullptr, QObject* parent = nullptr);
    ~WebhookServer() override;

    // Consumer handlers (the goal-setting flow), each absent until set.
    std::function<void(const QString& matchId)> onMatchStarted;
    std::function<MatchEndDisposition(const Json& payload)> onMatchEnded;
    std::function<void(const Json& payload)> onSessionEnded;

    // Backend log lines ("[Webhook] ..."); the console when unset.
    std::function<void(const QString& line)> backendLog;
    // The coach's current heartbeat for the live-match evidence; none when missing or unreadable.
    std::function<std::optional<LiveHeartbeat>()> readHeartbeat;

    // Tests bind a range of their own.
    void setPortRange(quint16 first, int count);

    // First call subscribes to the game monitor (a change to "not running" releases held events),
    // then binds. Throws WebhookBindError when no port of the range is free.
    void start();
    // Binds once and returns the port; later calls return the bound port.
    quint16 bind();
    bool isBound() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    WebhookRequestGuard& guard() { return m_guard; }
    LiveMatchWebhookGate& gate() { return m_gate; }
    TokenlessCoachTelemetry& tokenlessTelemetry() { return m_telemetry; }

    // The handler, in two halves around the body read. The head half answers everything that is
    // decided before the body (guard, health, method); none means "read the body".
    std::optional<WebhookResponse> handleHead(const WebhookRequest& request);
    // The body half: emptiness, JSON, routing, the gate. Never throws.
    QCoro::Task<WebhookResponse> handleBody(WebhookRequest request, QByteArray body);
    // What of the body half needs nothing awaited: a bad body, match_started and unknown paths.
    // None for the gated paths, with the decoded body left in `decoded` for handleGatedBody.
    std::optional<WebhookResponse> handleBodyNow(QStringView path, const QByteArray& body, std::optional<Json>& decoded);
    QCoro::Task<WebhookResponse> handleGatedBody(QString path, Json body);

    // The live-match evidence: a fresh game-monitor check plus the coach heartbeat.
    QCoro::Task<LiveMatchEvidence> gatherLiveMatchEvidence();

    // Delivers a match start that is still waiting for its turn, at once. A match end or session
    // end does this before its own delivery, so it never overtakes the start of its match.
    void flushMatchStarted();
    bool matchStartPending() const { return m_pendingMatchStart.has_value(); }

    int connectionCount() const { return m_connections; }
    int bodyReadsInProgress() const { return m_bodyReads; }

private:
    friend class WebhookConnection;
    // Takes an accepted socket; over the cap it is told so and closed.
    void onIncomingConnection(qintptr descriptor);
    void writeBackendLog(const QString& line) const;
    // The reply as it goes on the wire. A run of the same reply (a coach repeating its match start)
    // is written from the bytes made for the first.
    QByteArray replyBytes(const WebhookResponse& response, bool keepAlive);
    WebhookResponse routeNow(QStringView path, const Json& body);
    // The reply to a match start of this id (trimmed; empty when the body named none), queueing it.
    WebhookResponse matchStartedReply(const QString& matchId);
    QCoro::Task<WebhookResponse> routeGated(const QString& path, Json body);
    QCoro::Task<void> releaseHeldDetached(QString trigger);
    void queueMatchStarted(const QString& matchId);
    void deliverMatchStarted();

    QTcpServer* m_server = nullptr;
    WebhookRequestGuard m_guard;
    LiveMatchWebhookGate m_gate;
    TokenlessCoachTelemetry m_telemetry;
    quint16 m_firstPort = defaultFirstPort;
    int m_portCount = defaultPortCount;
    quint16 m_port = 0;
    bool m_subscribed = false;
    int m_connections = 0;
    std::vector<WebhookConnection*> m_live;  // every connection that holds a slot
    int m_bodyReads = 0;
    std::optional<QString> m_pendingMatchStart;
    bool m_matchStartQueued = false;              // a delivery on the next turn of the loop is posted
    std::unique_ptr<ClockTimer> m_matchStartTimer;  // the delivery at the end of a coalescing window
    std::optional<qint64> m_lastMatchStartDeliveryMs;
    struct LastReply {
        int status = 0;
        bool keepAlive = false;
        QByteArray contentType;
        QByteArray body;
        QByteArray bytes;
    };
    LastReply m_lastReply;
};
