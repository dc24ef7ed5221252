// Player configuration of the coach service: set/clear ordering and the re-application after a respawn.
#include "core/json/json_read.h"
#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/clock.h"

#include <QCoroTask>
#include <algorithm>
#include <cmath>

namespace {
// Stands in for the coach's reply when configurePlayer() gives up before sending. It carries a
// "status" string as the coach's own replies do, so a caller can read both the same way.
Json cancelledReply() {
    Json j = Json::object();
    j["status"] = "cancelled";
    j["message"] = "Player changed";
    return j;
}
// Gives nullopt for a body that does not parse, is not an object or has no string "status".
// Callers compare the result with a literal, so a malformed reply simply counts as a different
// status and never throws.
std::optional<QString> statusOf(const QByteArray& body) {
    try {
        const Json j = jr::parseJsonText(body);
        if (j.is_object() && jr::at(j, "status").is_string()) return QString::fromStdString(j["status"].get<std::string>());
    } catch (...) {
    }
    return std::nullopt;
}

// Turns a Retry-After value in seconds into a wait in milliseconds, held between 250 and 3000. "2"
// gives 2000, "0.1" gives 250 and "10" gives 3000. A missing, negative or non-numeric value, such
// as the date form HTTP also permits, gives 1000.
qint64 retryAfterMs(const QByteArray& header) {
    bool ok = false;
    const double secs = header.trimmed().toDouble(&ok);
    if (header.isEmpty() || !ok || secs < 0 || !std::isfinite(secs)) return 1000;
    return std::clamp<qint64>(std::llround(secs * 1000.0), 250, 3000);
}

// Takes over a task that nobody awaits and swallows whatever it throws. The callers below drop the
// returned task, as QCoro tasks start at once and run on without their handle.
QCoro::Task<void> ignoreErrors(QCoro::Task<void> t) {
    try {
        co_await std::move(t);
    } catch (...) {
    }
}
}  // namespace

// Stores the configuration for afterReady(), lets an outstanding clear finish, then sends. If a
// later call overtakes this one during that wait, the reply is the cancelled one; a failed send
// throws to the caller.
QCoro::Task<Json> VexarinBackendService::configurePlayer(QString apiKey, bool matchLogAutoUpload, QString steamId,
                                                          std::optional<QString> firebaseUid, bool force,
                                                          std::optional<QStringList> selectedRoles) {
    Json payload = Json::object();
    payload["steam_id"] = steamId;
    payload["api_key"] = apiKey;
    payload["force"] = force;
    if (firebaseUid && !firebaseUid->isEmpty()) payload["firebase_uid"] = *firebaseUid;
    if (selectedRoles && !selectedRoles->isEmpty()) payload["selected_roles"] = jr::fromStringList(*selectedRoles);
    payload["match_log_auto_upload"] = matchLogAutoUpload;
    // Stored before the first await and before anything is sent, so a respawn replays the latest
    // requested player even if this request fails. The key is kept on its own because redact()
    // masks it in the log.
    m_lastPlayerPayload = payload;
    m_lastApiKey = apiKey;
    // Each call takes its own number. If A takes 5 and waits for a clear while B takes 6, A finds
    // 6 on resuming and returns cancelled, so only B's player is sent.
    const int generation = ++m_configureGeneration;
    // A clear meant for the previous player must not reach the coach after the new player and
    // erase it. The wait is bounded, so a stuck clear delays the new player but does not block it.
    co_await settlePendingClear();
    if (generation != m_configureGeneration) {
        log(QStringLiteral("set_player: superseded while a clear was pending; not sent"));
        co_return cancelledReply();
    }
    const CoachHttpResponse r = co_await setPlayer(jr::toJsonText(payload));
    co_return jr::parseJsonObject(r.body);
}

QCoro::Task<CoachHttpResponse> VexarinBackendService::setPlayer(QByteArray body) {
    // The API key goes only to the coach we spawned (or, with none held, to one of our own coaches).
    if (!CoachListenerCheck::isTrustedListener(CoachPorts::coachHttp))
        throw CoachHttpError(QStringLiteral("the coach port is not held by our coach; player not sent"), false);
    // Numbers are taken after the listener check, so a refused send uses none. They order sets
    // against clears: clearPlayer() records the highest number issued, and sendClearPlayer()
    // compares that with the highest one acknowledged.
    const int n = ++m_setPlayerSeq;
    auto pending = std::make_shared<CoachCompletion>();
    // Published before the post so that a clear started meanwhile waits for this answer. Later
    // calls replace the member, which is why both exits below reset it only if it still holds this
    // call's completion.
    m_pendingSetPlayer = pending;
    CoachHttpResponse r;
    try {
        r = co_await CoachHttpClient::instance().post(coachUrl(QStringLiteral("/set_player")), body,
                                                      jsonContentHeaders(), true, 30000);
    } catch (...) {
        if (m_pendingSetPlayer == pending) m_pendingSetPlayer.reset();
        // Completed without an error even though the post failed: a waiting clear needs to know
        // that the request is over, while the exception goes to the caller of setPlayer().
        pending->complete();
        throw;
    }
    if (m_pendingSetPlayer == pending) m_pendingSetPlayer.reset();
    pending->complete();
    const auto status = statusOf(r.body);
    if (r.status == 200 && (status == QStringLiteral("success") || status == QStringLiteral("already_set"))) {
        // Answers can arrive out of order, so the maximum is kept: after number 4 is acknowledged,
        // a late answer to number 3 leaves it at 4.
        m_lastAckedSetPlayerSeq = std::max(m_lastAckedSetPlayerSeq, n);
        // A player accepted after the clear was asked for has already replaced the one to be
        // forgotten. With a watermark of 2, acknowledging set 3 drops the deferred clear, while
        // acknowledging set 2 leaves it due.
        if (m_clearDeferred && m_clearWatermark < n) {
            m_clearDeferred = false;
            cancelDeferredClearRetry();
        }
    }
    co_return r;
}

// Leaves afterReady() nothing to replay after the next respawn. m_lastApiKey is not touched, so
// redact() goes on masking the key in later log lines.
void VexarinBackendService::forgetPlayerSettings() {
    m_lastPlayerPayload.reset();
    m_lastRoleOverride.reset();
    m_lastTtsVolume.reset();
    m_lastHotkeyBindings.reset();
}

// Entry point for a new clear request. It restarts the retry backoff and moves the watermark to
// the last issued set number; automatic retries call clearPlayerNow() directly and so keep the
// watermark of the original request.
QCoro::Task<ClearPlayerOutcome> VexarinBackendService::clearPlayer() {
    cancelDeferredClearRetry();
    m_clearWatermark = m_setPlayerSeq;
    co_return co_await clearPlayerNow();
}

// Shared by explicit clears, the retry timer and settlePendingClear(). Only one clear request runs
// at a time: a caller arriving during one waits for it and gets its outcome.
QCoro::Task<ClearPlayerOutcome> VexarinBackendService::clearPlayerNow() {
    if (m_clearInFlight) {
        auto c = m_clearInFlight;
        co_return static_cast<ClearPlayerOutcome>(co_await c->wait());
    }
    // No retry timer is started without a process. The flag alone keeps the clear due, and
    // afterReady() sends it through settlePendingClear() after a respawn.
    if (!m_process) {
        m_clearDeferred = true;
        log(QStringLiteral("clear_player: coach not running; clear deferred"));
        co_return ClearPlayerOutcome::notRunning;
    }
    auto c = std::make_shared<CoachCompletion>();
    // Must be set before the request starts, since clearWithOutcome() runs at once and resets it
    // when finished. The local pointer keeps the completion alive for the wait below, which
    // returns immediately if it is already done.
    m_clearInFlight = c;
    clearWithOutcome(c, m_clearWatermark);
    co_return static_cast<ClearPlayerOutcome>(co_await c->wait());
}

QCoro::Task<void> VexarinBackendService::clearWithOutcome(std::shared_ptr<CoachCompletion> done, int watermark) {
    const ClearPlayerOutcome outcome = co_await sendClearPlayer(watermark);
    // Settled means no retry is useful: the player is gone, the coach has no such endpoint, or a
    // newer player took its place. Unreachable, busy and failed keep the clear deferred and
    // schedule another try.
    const bool settled = outcome == ClearPlayerOutcome::cleared || outcome == ClearPlayerOutcome::unsupported
        || outcome == ClearPlayerOutcome::superseded;
    m_clearDeferred = !settled;
    if (settled) cancelDeferredClearRetry();
    else scheduleDeferredClearRetry();
    // Released before completing, because complete() can resume waiters straight away and one that
    // asks for another clear must not join this finished one.
    if (m_clearInFlight == done) m_clearInFlight.reset();
    done->complete(nullptr, static_cast<int>(outcome));
}

QCoro::Task<ClearPlayerOutcome> VexarinBackendService::sendClearPlayer(int watermark) {
    // A set_player still on its way could land after the clear, so its answer is awaited first. A
    // new one may take its place during the wait; four rounds at most keep a run of them from
    // holding the clear back indefinitely.
    for (int i = 0; i < 4 && m_pendingSetPlayer; ++i) {
        auto p = m_pendingSetPlayer;
        try {
            co_await p->wait();
        } catch (...) {
        }
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Checked again on the second attempt, since a player may have been accepted during the
        // 429 delay. Watermark 3 with set 4 acknowledged means superseded; with set 3 acknowledged
        // the clear is still sent.
        if (watermark < m_lastAckedSetPlayerSeq) {
            log(QStringLiteral("clear_player: superseded by a newer set_player; not sent"));
            co_return ClearPlayerOutcome::superseded;
        }
        CoachHttpResponse r;
        try {
            r = co_await CoachHttpClient::instance().post(coachUrl(QStringLiteral("/clear_player")), {}, {}, true, 4000);
        } catch (const CoachHttpError& e) {
            log(QStringLiteral("clear_player: coach unreachable (%1); clear deferred").arg(e.kind()));
            co_return ClearPlayerOutcome::unreachable;
        } catch (const std::exception&) {
            log(QStringLiteral("clear_player: coach unreachable (error); clear deferred"));
            co_return ClearPlayerOutcome::unreachable;
        }
        if (r.status == 200) {
            // A 200 alone is not enough: the coach must also report "success", otherwise the clear
            // stays deferred.
            if (statusOf(r.body) == QStringLiteral("success")) {
                log(QStringLiteral("clear_player: coach forgot the previous player"));
                co_return ClearPlayerOutcome::cleared;
            }
            log(QStringLiteral("clear_player: coach could not clear; clear deferred"));
            co_return ClearPlayerOutcome::failed;
        }
        if (r.status == 404 || r.status == 405) {
            if (!m_clearUnsupportedLogged) {
                m_clearUnsupportedLogged = true;
                log(QStringLiteral("clear_player: coach has no /clear_player (%1); skipped").arg(r.status));
            }
            co_return ClearPlayerOutcome::unsupported;
        }
        // Only the first 429 is waited out here. A second one returns busy, and the longer backoff
        // in scheduleDeferredClearRetry() takes over.
        if (r.status == 429 && attempt == 1) {
            const qint64 delay = retryAfterMs(r.header("retry-after"));
            log(QStringLiteral("clear_player: coach busy (429); retrying in %1 ms").arg(delay));
            co_await Clock::instance().delay(delay);
            continue;
        }
        log(QStringLiteral("clear_player: coach answered %1; clear deferred").arg(r.status));
        co_return r.status == 429 ? ClearPlayerOutcome::busy : ClearPlayerOutcome::failed;
    }
    co_return ClearPlayerOutcome::failed;
}

void VexarinBackendService::scheduleDeferredClearRetry() {
    // One timer at a time, and at most four retries before cancelDeferredClearRetry() resets the
    // count. Attempt index 0 waits 2000 ms and index 3 waits 20000 ms; at 4 nothing is scheduled,
    // which also keeps the array index in range.
    if (m_deferredClearTimer || !m_process || m_deferredClearAttempt >= 4) return;
    static constexpr qint64 delays[] = {2000, 5000, 10000, 20000};
    m_deferredClearTimer = Clock::instance().createTimer();
    m_deferredClearTimer->setSingleShot(true);
    connect(m_deferredClearTimer.get(), &ClockTimer::timeout, this, [this] {
        // The timer is emitting this signal, so it is handed to deleteLater() instead of being
        // destroyed here. Emptying the member also lets a failed retry schedule the next one.
        if (m_deferredClearTimer) m_deferredClearTimer.release()->deleteLater();
        // The service is passed as an argument because a coroutine lambda's captures die with the
        // lambda object, while its parameters are copied into the coroutine frame.
        if (m_clearDeferred && m_process) ignoreErrors([](VexarinBackendService* s) -> QCoro::Task<void> {
            co_await s->clearPlayerNow();
        }(this));
    });
    m_deferredClearTimer->start(delays[m_deferredClearAttempt]);
    ++m_deferredClearAttempt;
}

void VexarinBackendService::cancelDeferredClearRetry() {
    if (m_deferredClearTimer) {
        m_deferredClearTimer->stop();
        m_deferredClearTimer.release()->deleteLater();
    }
    m_deferredClearAttempt = 0;
}

// Waits for a running clear, or starts a deferred one, for at most 12 seconds. It returns at once
// when no clear is due or when there is no process to send it to.
QCoro::Task<void> VexarinBackendService::settlePendingClear() {
    if (!m_clearInFlight && !m_clearDeferred) co_return;
    std::shared_ptr<CoachCompletion> waitFor = m_clearInFlight;
    if (!waitFor) {
        if (!m_process) co_return;
        waitFor = std::make_shared<CoachCompletion>();
        auto target = waitFor;
        // Run as a separate task so that the time limit ends only the wait; the clear itself
        // carries on and settles its own state.
        ignoreErrors([](VexarinBackendService* s, std::shared_ptr<CoachCompletion> t) -> QCoro::Task<void> {
            const ClearPlayerOutcome o = co_await s->clearPlayerNow();
            t->complete(nullptr, static_cast<int>(o));
        }(this, target));
    }
    // Whichever comes first decides the value, 1 for a finished clear and 0 for the timer, as
    // CoachCompletion ignores later completions.
    auto bounded = std::make_shared<CoachCompletion>();
    connect(waitFor.get(), &CoachCompletion::finished, bounded.get(), [bounded] { bounded->complete(nullptr, 1); });
    // The clear may have finished before the connection above was made, and that signal will not
    // come again.
    if (waitFor->isDone()) bounded->complete(nullptr, 1);
    auto timer = Clock::instance().createTimer();
    timer->setSingleShot(true);
    connect(timer.get(), &ClockTimer::timeout, bounded.get(), [bounded] { bounded->complete(nullptr, 0); });
    timer->start(12000);
    if (co_await bounded->wait() == 0) log(QStringLiteral("clear_player: still pending after 12000 ms; continuing"));
}

QCoro::Task<void> VexarinBackendService::afterReady() {
    // The first readiness has no earlier coach whose settings need restoring; from the second one
    // on, the new process starts without them and they are replayed.
    if (!m_readyOnce) {
        m_readyOnce = true;
        co_return;
    }
    // The order matters: a clear sent after the restored player would erase it again. Each later
    // step handles its own failure, so one rejected setting does not stop the rest.
    co_await settlePendingClear();
    if (m_lastPlayerPayload) {
        Json p = *m_lastPlayerPayload;
        // Only the copy is forced; the stored payload keeps the caller's own flag. setPlayer() is
        // called directly, so the replay does not raise the configure generation and cancel a
        // configurePlayer() that is still waiting.
        p["force"] = true;
        try {
            co_await setPlayer(jr::toJsonText(p));
            log(QStringLiteral("✅ Restored player config after respawn"));
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ Could not restore player config after respawn: ") + QString::fromStdString(e.what()));
        }
    }
    if (m_lastRoleOverride) {
        // Copied because forgetPlayerSettings() may empty the member while the call is awaited,
        // and the log line still needs the value.
        const QString role = *m_lastRoleOverride;
        if (co_await callRoleOverride(role)) log(QStringLiteral("✅ Restored role override \"%1\" after respawn").arg(role));
        else log(QStringLiteral("⚠️ Role override \"%1\" not re-applied after respawn").arg(role));
    }
    if (m_lastTtsVolume) {
        const int v = *m_lastTtsVolume;
        try {
            co_await setTtsVolume(v);
            log(QStringLiteral("✅ Restored TTS volume %1 after respawn").arg(v));
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ Could not restore TTS volume after respawn: ") + QString::fromStdString(e.what()));
        }
    }
    if (m_lastHotkeyBindings) {
        if (co_await pushHotkeyConfig(*m_lastHotkeyBindings)) log(QStringLiteral("✅ Restored hotkey config after respawn"));
        else log(QStringLiteral("⚠️ Hotkey config not re-applied after respawn"));
    }
}

void VexarinBackendService::resetForTest() {
    forgetPlayerSettings();
    customBinaryPath.reset();
    prepareCachedBundle = {};
    installCoachIfNeeded = {};
    coachUpgradePending = false;
    coachBundleDir = {};
    coachInBotLobbies = {};
    provisionGsiToken = {};
    bindWebhookServer = {};
    readCoachVersionText = {};
    webhookTokenPolicyFor = {};
    secretRedactor = {};
    relaySpooledEvents = {};
    m_startInFlight.reset();
    m_stopRequested = false;
    m_statusLineCallback = {};
    m_pluginRestartCount = 0;
    m_pluginRestartWindowStartMs.reset();
    m_runtimeDir.reset();
    m_readyOnce = false;
    m_ttsProviderSeen = false;
    m_lastApiKey.clear();
    // These three are compared with one another, so they go back to zero together. A leftover
    // acknowledged number would make the next clear look superseded.
    m_setPlayerSeq = m_lastAckedSetPlayerSeq = m_clearWatermark = 0;
    m_pendingSetPlayer.reset();
    m_clearInFlight.reset();
    m_clearDeferred = false;
    cancelDeferredClearRetry();
    m_voiceWarmup.reset();
    closeBackendLog();
    CoachLocalAuth::instance().resetForTest();
    CoachPorts::resetToDefaults();
}
