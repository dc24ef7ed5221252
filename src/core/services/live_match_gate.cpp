/*
 * Judges each match end and session end against a snapshot of evidence: whether Dota runs, plus
 * the last heartbeat. gateMatchEnd and gateSessionEnd fetch that snapshot and then deliver, hold
 * or refuse the payload, while releaseHeld fetches a new one and settles what is held. These paths
 * share the held payloads and the list of handled ids. Each fetch may suspend the coroutine, so
 * other calls can change that state in between, which is why some checks are made again after the
 * wait.
 */
#include "core/services/live_match_gate.h"

#include "core/utils/clock.h"

#include <cmath>
#include <exception>

bool isLiveGameState(const std::optional<QString>& state) {
    // A heartbeat without a state is not live. The comparison is exact, so other casing or stray
    // blanks also count as not live.
    if (!state) return false;
    static const QStringList live{QStringLiteral("DOTA_GAMERULES_STATE_HERO_SELECTION"),
                                  QStringLiteral("DOTA_GAMERULES_STATE_STRATEGY_TIME"),
                                  QStringLiteral("DOTA_GAMERULES_STATE_PRE_GAME"),
                                  QStringLiteral("DOTA_GAMERULES_STATE_GAME_IN_PROGRESS")};
    return live.contains(*state);
}

std::optional<QDateTime> heartbeatTimeFromTs(double ts) {
    // The finite test is needed because NaN passes both range comparisons, and converting it to an
    // integer is undefined. A ts of 2.0004 becomes 2000 ms.
    if (!std::isfinite(ts) || ts <= 0) return std::nullopt;
    const double ms = std::round(ts * 1000.0);
    if (ms > 8.64e15) return std::nullopt; // beyond what a date can hold
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

LiveHeartbeat LiveHeartbeat::fromJson(const Json& obj) {
    LiveHeartbeat hb;
    const Json& ts = jr::at(obj, "ts");
    // Any other type leaves ts at 0, which heartbeatTimeFromTs refuses, so such a heartbeat has no
    // age and cannot be fresh.
    if (ts.is_number()) hb.ts = ts.get<double>();
    const Json& match = jr::at(obj, "match_id");
    if (!jr::isAbsent(match)) hb.matchId = jr::textForm(match);
    const Json& state = jr::at(obj, "state");
    if (!jr::isAbsent(state)) hb.state = jr::textForm(state);
    return hb;
}

std::optional<qint64> LiveMatchEvidence::heartbeatAgeMs() const {
    if (!heartbeat) return std::nullopt;
    const auto t = heartbeatTimeFromTs(heartbeat->ts);
    if (!t) return std::nullopt;
    // Positive when the heartbeat is older than the snapshot, negative when its time lies ahead of
    // it.
    return t->msecsTo(at);
}

bool LiveMatchEvidence::isFresh() const {
    const auto age = heartbeatAgeMs();
    // The absolute value tolerates clocks that differ either way: ages of 30000 and -30000 ms are
    // fresh, 30001 is not.
    return age && std::llabs(*age) <= 30000;
}

// isFresh must come first: it holds only when there is a heartbeat, which the dereference after it
// needs.
bool LiveMatchEvidence::isLive() const { return isFresh() && isLiveGameState(heartbeat->state); }

std::optional<QString> LiveMatchEvidence::liveMatchId() const {
    if (!dotaRunning || !isLive() || !heartbeat->matchId) return std::nullopt;
    const QString id = heartbeat->matchId->trimmed();
    // "None" and "null" are taken as no id. A match can therefore be live with its id unknown, and
    // gateMatchEnd then holds an end instead of refusing it.
    if (id.isEmpty() || id == QLatin1String("None") || id == QLatin1String("null")) return std::nullopt;
    return id;
}

QString LiveMatchEvidence::describe() const {
    const QString running = dotaRunning ? QStringLiteral("true") : QStringLiteral("false");
    if (!heartbeat) return QStringLiteral("dota_running=%1, heartbeat=none").arg(running);
    const auto age = heartbeatAgeMs();
    QString text = QStringLiteral("dota_running=%1, heartbeat=%2 match=%3 ")
                       .arg(running, heartbeat->state.value_or(QStringLiteral("none")),
                            heartbeat->matchId.value_or(QStringLiteral("none")));
    // Whole seconds, cut towards zero: 1999 ms reads "1s". A ts of 0 gives "age=? (stale)", as an
    // unknown age is not fresh.
    if (age)
        text += QStringLiteral("age=%1s").arg(*age / 1000);
    else
        text += QStringLiteral("age=?");
    if (!isFresh()) text += QStringLiteral(" (stale)");
    return text;
}

QString gatedMatchEndName(GatedMatchEnd v) {
    // Without a default label a compiler can warn when a new enumerator has no case here.
    switch (v) {
    case GatedMatchEnd::dispatched: return QStringLiteral("dispatched");
    case GatedMatchEnd::duplicate: return QStringLiteral("duplicate");
    case GatedMatchEnd::deferredLiveMatch: return QStringLiteral("deferredLiveMatch");
    case GatedMatchEnd::ignoredNotLiveMatch: return QStringLiteral("ignoredNotLiveMatch");
    }
    return {};
}

QString gatedSessionEndName(GatedSessionEnd v) {
    switch (v) {
    case GatedSessionEnd::dispatched: return QStringLiteral("dispatched");
    case GatedSessionEnd::duplicate: return QStringLiteral("duplicate");
    case GatedSessionEnd::deferredLiveMatch: return QStringLiteral("deferredLiveMatch");
    }
    return {};
}

QString matchEndDispositionName(MatchEndDisposition v) {
    switch (v) {
    case MatchEndDisposition::recorded: return QStringLiteral("recorded");
    case MatchEndDisposition::endedNotRecorded: return QStringLiteral("endedNotRecorded");
    case MatchEndDisposition::malformed: return QStringLiteral("malformed");
    case MatchEndDisposition::noHandler: return QStringLiteral("noHandler");
    }
    return {};
}

namespace {
// Gives an empty text for an absent or blank id, which gateMatchEnd treats as having no id.
QString matchIdOf(const Json& payload) {
    const Json& v = jr::at(payload, "match_id");
    if (jr::isAbsent(v)) return {};
    return jr::textForm(v).trimmed();
}

QString errorText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

void LiveMatchWebhookGate::writeLog(const QString& text) const {
    if (log) log(text);
}

QStringList LiveMatchWebhookGate::heldMatchIds() const {
    QStringList ids;
    for (const auto& [id, payload] : m_held) ids << id;
    return ids;
}

// A provider that throws and one that is not set lead to the same fallback, so a failed fetch lets
// events through instead of holding them. Only the throw is logged.
QCoro::Task<LiveMatchEvidence> LiveMatchWebhookGate::gatherEvidence() {
    std::exception_ptr failure;
    if (evidenceProvider) {
        try {
            co_return co_await evidenceProvider();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) writeLog(QStringLiteral("live-match evidence unavailable (%1); trusting the webhook").arg(errorText(failure)));
    // Without evidence nothing is held: Dota not running, no heartbeat.
    co_return LiveMatchEvidence{false, std::nullopt, Clock::instance().nowUtc()};
}

MatchEndDisposition LiveMatchWebhookGate::deliverMatch(const Json& payload) {
    if (!deliverMatchEnd) return MatchEndDisposition::noHandler;
    return deliverMatchEnd(payload);
}

void LiveMatchWebhookGate::deliverSession(const Json& payload) {
    if (deliverSessionEnd) deliverSessionEnd(payload);
}

void LiveMatchWebhookGate::hold(const QString& id, Json payload) {
    // Holding an id again replaces its payload and moves it to the back, so the front is the one
    // held longest. A ninth id pushes that one out without marking it handled, so a repeat of it
    // is judged afresh.
    std::erase_if(m_held, [&](const auto& e) { return e.first == id; });
    m_held.emplace_back(id, std::move(payload));
    while (int(m_held.size()) > maxHeldMatchEnds) {
        const QString dropped = m_held.front().first;
        m_held.erase(m_held.begin());
        writeLog(QStringLiteral("deferred match_end %1 dropped: too many held").arg(dropped));
    }
}

void LiveMatchWebhookGate::markHandled(const QString& id) {
    // Removing first keeps the id once and makes it the newest. When a 33rd id arrives the oldest
    // is forgotten, and a repeat of that one counts as new.
    m_handled.removeAll(id);
    m_handled.append(id);
    while (m_handled.size() > maxHandledMatchIds) m_handled.removeFirst();
}

QCoro::Task<LiveMatchWebhookGate::MatchEndResult> LiveMatchWebhookGate::gateMatchEnd(Json payload) {
    const QString id = matchIdOf(payload);
    // Without an id an end can be neither matched with a repeat nor compared with the live match,
    // so it is delivered at once without fetching evidence.
    if (id.isEmpty()) co_return MatchEndResult{GatedMatchEnd::dispatched, deliverMatch(payload)};

    const QString duplicateLine = QStringLiteral("match_end %1 ignored: duplicate (already handled)").arg(id);
    // The in-flight list catches a repeat that arrives while the first call still waits for its
    // evidence and has not yet been marked handled.
    if (isHandled(id) || m_inFlight.contains(id)) {
        writeLog(duplicateLine);
        co_return MatchEndResult{GatedMatchEnd::duplicate, std::nullopt};
    }

    m_inFlight.append(id);
    LiveMatchEvidence evidence;
    // The exception is kept until the id has left the in-flight list. Otherwise each later end for
    // this match would be refused as a duplicate.
    std::exception_ptr failure;
    try {
        evidence = co_await gatherEvidence();
    } catch (...) {
        failure = std::current_exception();
    }
    m_inFlight.removeAll(id);
    if (failure) std::rethrow_exception(failure);

    // Checked again because releaseHeld may have delivered an earlier held copy of this match
    // during the wait.
    if (isHandled(id)) {
        writeLog(duplicateLine);
        co_return MatchEndResult{GatedMatchEnd::duplicate, std::nullopt};
    }

    if (evidence.dotaRunning && evidence.isLive()) {
        const auto live = evidence.liveMatchId();
        // An end for match 100 while 200 is live is refused but not marked handled. If 100 itself
        // is live, or the live id is unknown, the end may still prove true and is held.
        if (live && *live != id) {
            writeLog(QStringLiteral("match_end %1 ignored: contradicted by live state — match %2 is being played (%3)")
                         .arg(id, *live, evidence.describe()));
            co_return MatchEndResult{GatedMatchEnd::ignoredNotLiveMatch, std::nullopt};
        }
        hold(id, std::move(payload));
        writeLog(QStringLiteral("match_end %1 deferred: contradicted by live state (%2); not waking, re-checking until the "
                                "live evidence ends")
                     .arg(id, evidence.describe()));
        co_return MatchEndResult{GatedMatchEnd::deferredLiveMatch, std::nullopt};
    }

    // This payload takes the place of any held copy. The id is marked before the handler runs, so
    // a repeat sent from inside the handler is a duplicate.
    std::erase_if(m_held, [&](const auto& e) { return e.first == id; });
    markHandled(id);
    co_return MatchEndResult{GatedMatchEnd::dispatched, deliverMatch(payload)};
}

QCoro::Task<GatedSessionEnd> LiveMatchWebhookGate::gateSessionEnd(Json payload) {
    const QDateTime now = Clock::instance().nowUtc();
    // A gap of 29999 ms is a duplicate, 30000 is not. A refused repeat does not move the start of
    // the window.
    if (m_lastSessionEndAt && std::llabs(m_lastSessionEndAt->msecsTo(now)) < sessionEndDuplicateWindowMs) {
        writeLog(QStringLiteral("session_end ignored: duplicate within 30s of the previous one"));
        co_return GatedSessionEnd::duplicate;
    }
    // Set before the wait, so a second session end arriving during the fetch already meets the
    // window.
    m_lastSessionEndAt = now;

    const LiveMatchEvidence evidence = co_await gatherEvidence();
    if (evidence.dotaRunning && evidence.isLive()) {
        // There is one slot, so a newer session end replaces the one held before.
        m_heldSessionEnd = std::move(payload);
        writeLog(QStringLiteral("session_end deferred: contradicted by live state (%1); not waking, holding it until Dota "
                                "closes")
                     .arg(evidence.describe()));
        co_return GatedSessionEnd::deferredLiveMatch;
    }

    // Held match ends reach the consumer before the session end that closes their session.
    releaseMatchEnds(evidence, std::nullopt);
    // The session end being delivered stands for the held one, which would otherwise go out a
    // second time from releaseHeld.
    m_heldSessionEnd.reset();
    deliverSession(payload);
    co_return GatedSessionEnd::dispatched;
}

void LiveMatchWebhookGate::releaseMatchEnds(const LiveMatchEvidence& evidence, const std::optional<QString>& trigger) {
    // One snapshot settles all held ends: not live releases them, another live id drops them, and
    // the same or an unknown live id leaves them held.
    const bool live = evidence.dotaRunning && evidence.isLive();
    const auto liveId = evidence.liveMatchId();
    // Work on a snapshot: a delivery may re-enter the gate.
    const auto snapshot = m_held;
    for (const auto& [id, payload] : snapshot) {
        if (!live) {
            std::erase_if(m_held, [&](const auto& e) { return e.first == id; });
            // A delivery earlier in this loop may have handled this id through the gate, while the
            // snapshot still lists it.
            if (isHandled(id)) continue;
            const QString via = trigger ? QStringLiteral(" (%1)").arg(*trigger) : QString();
            writeLog(QStringLiteral("deferred match_end %1 released%2: live evidence ended (%3)")
                         .arg(id, via, evidence.describe()));
            markHandled(id);
            deliverMatch(payload);
        } else if (liveId && *liveId != id) {
            std::erase_if(m_held, [&](const auto& e) { return e.first == id; });
            writeLog(QStringLiteral("deferred match_end %1 dropped: match %2 is live now").arg(id, *liveId));
        }
    }
}

QCoro::Task<void> LiveMatchWebhookGate::releaseHeld(QString trigger) {
    // The flag keeps a second release from starting while the first waits for evidence. It is
    // cleared on the failure path too, or nothing held could be released by this method again.
    if (!hasHeld() || m_releasing) co_return;
    m_releasing = true;
    std::exception_ptr failure;
    try {
        const LiveMatchEvidence evidence = co_await gatherEvidence();
        releaseMatchEnds(evidence, trigger);
        // Stricter than for match ends: a stale heartbeat is enough to release those, but the
        // session end waits until Dota is closed.
        if (m_heldSessionEnd && !evidence.dotaRunning) {
            // The slot is emptied before delivery, so a call made from the handler does not find
            // the same session end still held.
            const Json payload = std::move(*m_heldSessionEnd);
            m_heldSessionEnd.reset();
            // Starts the duplicate window anew, so a session end posted within 30 s of this
            // release is ignored.
            m_lastSessionEndAt = Clock::instance().nowUtc();
            writeLog(QStringLiteral("session_end released (%1): Dota is no longer running").arg(trigger));
            deliverSession(payload);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    m_releasing = false;
    if (failure) std::rethrow_exception(failure);
}
