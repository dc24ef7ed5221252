#pragma once
// Decides for every match end and session end posted by the coach whether it reaches the consumer
// now, waits until the live evidence (Dota 2 running, a fresh heartbeat in a live game state) ends,
// or is dropped as a duplicate or as contradicted by the match actually being played.
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The game-rules states in which a match counts as live.
bool isLiveGameState(const std::optional<QString>& state);
// Heartbeat "ts" (seconds since the epoch, real) as a UTC time; none when not positive or not finite.
std::optional<QDateTime> heartbeatTimeFromTs(double ts);

// What the gate reads of the coach's heartbeat file.
struct LiveHeartbeat {
    double ts = 0;
    std::optional<QString> matchId;
    std::optional<QString> state;

    // "ts" must be a number (a text counts as 0); "match_id" and "state" are taken as text.
    static LiveHeartbeat fromJson(const Json& obj);
};

struct LiveMatchEvidence {
    bool dotaRunning = false;
    std::optional<LiveHeartbeat> heartbeat;
    QDateTime at;

    std::optional<qint64> heartbeatAgeMs() const;
    bool isFresh() const;
    bool isLive() const;
    std::optional<QString> liveMatchId() const;
    QString describe() const;
};

enum class GatedMatchEnd { dispatched, duplicate, deferredLiveMatch, ignoredNotLiveMatch };
enum class GatedSessionEnd { dispatched, duplicate, deferredLiveMatch };
enum class MatchEndDisposition { recorded, endedNotRecorded, malformed, noHandler };

QString gatedMatchEndName(GatedMatchEnd v);
QString gatedSessionEndName(GatedSessionEnd v);
QString matchEndDispositionName(MatchEndDisposition v);

class LiveMatchWebhookGate {
public:
    static constexpr int maxHeldMatchEnds = 8;
    static constexpr int maxHandledMatchIds = 32;
    static constexpr qint64 sessionEndDuplicateWindowMs = 30000;

    using EvidenceProvider = std::function<QCoro::Task<LiveMatchEvidence>()>;
    using MatchEndResult = std::pair<GatedMatchEnd, std::optional<MatchEndDisposition>>;

    EvidenceProvider evidenceProvider;
    // Absent: match ends are answered noHandler, session ends go nowhere.
    std::function<MatchEndDisposition(const Json& payload)> deliverMatchEnd;
    std::function<void(const Json& payload)> deliverSessionEnd;
    // Receives the text without its tag; the owner writes "[Webhook] " + text to the backend log.
    std::function<void(const QString& text)> log;

    QCoro::Task<MatchEndResult> gateMatchEnd(Json payload);
    QCoro::Task<GatedSessionEnd> gateSessionEnd(Json payload);
    QCoro::Task<void> releaseHeld(QString trigger);
    bool hasHeld() const { return !m_held.empty() || m_heldSessionEnd.has_value(); }

    QStringList heldMatchIds() const;

private:
    QCoro::Task<LiveMatchEvidence> gatherEvidence();
    MatchEndDisposition deliverMatch(const Json& payload);
    void deliverSession(const Json& payload);
    void hold(const QString& id, Json payload);
    void markHandled(const QString& id);
    bool isHandled(const QString& id) const { return m_handled.contains(id); }
    void releaseMatchEnds(const LiveMatchEvidence& evidence, const std::optional<QString>& trigger);
    void writeLog(const QString& text) const;

    std::vector<std::pair<QString, Json>> m_held;
    std::optional<Json> m_heldSessionEnd;
    QStringList m_handled;
    QStringList m_inFlight;
    std::optional<QDateTime> m_lastSessionEndAt;
    bool m_releasing = false;
};
