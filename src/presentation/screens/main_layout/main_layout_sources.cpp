/*
 * Feeds the main layout with live values: select() calls one reader function per field and copies
 * the answers into a plain record. fromProviders() builds those readers, the change hooks and the
 * retry and refresh actions as lambdas over QPointers, so a reader tests its provider when it runs
 * and gives a neutral value once it is gone. CoachStartWatch holds the one piece of state kept
 * here, whether the last coach start failed, and both branches of the coach retry lead to its
 * restart().
 */
#include "presentation/screens/main_layout/main_layout_sources.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach_updater_service.h"
#include "core/utils/console_log.h"
#include "core/utils/icon_helpers.h"
#include "presentation/providers/game_analysis_provider.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

CoachStartWatch::CoachStartWatch(GoalSettingProvider* goals, QObject* parent) : QObject(parent), m_goals(goals) {
    if (!goals) return;
    connect(goals, &GoalSettingProvider::changed, this, &CoachStartWatch::observe);
    // Takes in a start that had already ended before this watch was made, for which no further
    // signal may come.
    observe();
}

// While restart() runs it alone writes m_failed, so provider signals sent during the start are
// ignored here.
void CoachStartWatch::observe() {
    if (!m_goals || m_restarting) return;
    // A coach that came up after all (a recovery) ends the failure.
    const bool failed = m_goals->startupEndedNotReady() && !m_goals->isBackendReady();
    // Signals only a flip: with m_failed true, a coach that becomes ready makes failed false and
    // emits once, and later provider changes with the same answer stay silent.
    if (failed != m_failed) {
        m_failed = failed;
        Q_EMIT changed();
    }
}

// A call made while a restart is under way finishes at once and starts nothing.
QCoro::Task<void> CoachStartWatch::restart() {
    if (!m_goals || m_restarting) co_return;
    // These copies live in the coroutine frame. After the wait the watch may be deleted, so no
    // member can be touched until self has been tested.
    QPointer<CoachStartWatch> self(this);
    QPointer<GoalSettingProvider> goals = m_goals;
    // Both flags are set before the signal, so a listener that selects again sees the failure
    // cleared, and one that calls restart() again is turned away.
    m_restarting = true;
    m_failed = false;
    Q_EMIT changed();
    // startup() never throws: a failure becomes its status line.
    co_await goals->startup();
    if (!self) co_return;
    m_restarting = false;
    // The outcome is judged by readiness alone, and a provider that has gone counts as a failure.
    m_failed = !goals || !goals->isBackendReady();
    Q_EMIT changed();
}

// A reader left empty yields its fallback, so a partly filled set of sources can still be selected
// from.
MainLayoutStatus MainLayoutSources::select() const {
    MainLayoutStatus s;
    auto read = [](const auto& fn, auto fallback) { return fn ? fn() : fallback; };
    s.backendStatus = read(backendStatus, QString());
    s.downloadProgress = read(downloadProgress, 0.0);
    s.downloadStatus = read(downloadStatus, QString());
    s.hasChecked = read(hasChecked, false);
    s.hasError = read(hasError, false);
    s.isBackendReady = read(isBackendReady, false);
    // No value means no verdict, which differs from 0: redirectFor() sends a 0 to the no-data
    // page.
    s.status = status ? status() : std::nullopt;
    s.updaterBytesReceived = read(updaterBytesReceived, qint64(0));
    s.updaterBytesTotal = read(updaterBytesTotal, qint64(0));
    s.updaterProgress = read(updaterProgress, 0.0);
    s.updaterState = read(updaterState, CoachUpdaterState::idle);
    s.coachStartFailed = read(coachStartFailed, false);
    s.coachDegraded = read(coachDegraded, false);
    s.coachRestarting = read(coachRestarting, false);
    s.coachRestartCause = coachRestartCause ? coachRestartCause() : std::nullopt;
    s.coachRetryOffered = read(coachRetryOffered, false);
    return s;
}

MainLayoutSources MainLayoutSources::fromProviders(QObject* owner, GoalSettingProvider* goals, ProfileProvider* profile,
                                                   PerformanceProvider* performance, GameAnalysisProvider* gameAnalysis,
                                                   CoachUpdaterService* updater, CoachHealthService* health) {
    MainLayoutSources src;
    QPointer<GoalSettingProvider> g = goals;
    QPointer<ProfileProvider> p = profile;
    QPointer<PerformanceProvider> perf = performance;
    QPointer<GameAnalysisProvider> ga = gameAnalysis;
    QPointer<CoachUpdaterService> u = updater;
    QPointer<CoachHealthService> h = health;
    // The watch belongs to owner and exists only with a goals provider. Without it a failed start
    // is not reported and retryCoach has nothing to restart.
    QPointer<CoachStartWatch> watch = goals ? new CoachStartWatch(goals, owner) : nullptr;

    src.backendStatus = [g] { return g ? g->statusMessage() : QString(); };
    src.downloadProgress = [g] { return g ? g->coachDownloadProgress() : 0.0; };
    src.downloadStatus = [g] { return g ? g->coachDownloadStatus() : QString(); };
    src.isBackendReady = [g] { return g && g->isBackendReady(); };
    src.coachStartFailed = [watch] { return watch && watch->startEndedNotReady(); };
    src.coachDegraded = [h] { return h && h->isDegraded(); };
    src.coachRestarting = [h] { return h && h->lifecycle().value() == CoachLifecycle::reconnecting; };
    src.coachRestartCause = [h] { return h ? h->lifecycle().cause() : std::nullopt; };
    src.coachRetryOffered = [h] { return h && h->recoveryRetryOffered(); };
    src.hasChecked = [p] { return p && p->hasChecked(); };
    src.hasError = [p] { return p && p->failure().has_value(); };
    // Each missing link (provider, result, data) gives no value rather than 0, which would read as
    // a verdict.
    src.status = [p]() -> std::optional<qint64> {
        if (!p || !p->checkResult() || !p->checkResult()->data()) return std::nullopt;
        return p->checkResult()->data()->status();
    };
    src.updaterState = [u] { return u ? u->state() : CoachUpdaterState::idle; };
    src.updaterProgress = [u] { return u ? u->progress() : 0.0; };
    src.updaterBytesReceived = [u] { return u ? u->bytesReceived() : qint64(0); };
    src.updaterBytesTotal = [u] { return u ? u->bytesTotal() : qint64(0); };

    // Connections are tied to ctx, so Qt drops them when the context is destroyed. Performance and
    // game analysis add no hook because no reader uses them; they serve the refresh actions alone.
    if (goals)
        src.notifiers << [g](QObject* ctx, std::function<void()> f) { return QObject::connect(g.data(), &GoalSettingProvider::changed, ctx, f); };
    if (watch)
        src.notifiers << [watch](QObject* ctx, std::function<void()> f) { return QObject::connect(watch.data(), &CoachStartWatch::changed, ctx, f); };
    if (profile)
        src.notifiers << [p](QObject* ctx, std::function<void()> f) { return QObject::connect(p.data(), &ProfileProvider::changed, ctx, f); };
    if (updater)
        src.notifiers << [u](QObject* ctx, std::function<void()> f) { return QObject::connect(u.data(), &CoachUpdaterService::changed, ctx, f); };
    if (health)
        src.notifiers << [h](QObject* ctx, std::function<void()> f) {
            return QObject::connect(&h->lifecycle(), &CoachLifecycleNotifier::changed, ctx, f);
        };

    // The coroutine lambda takes its pointers as parameters, which are copied into its frame.
    // Captures would die with the temporary closure at the first suspension.
    src.retryCoach = [h, watch] {
        if (h && h->isDegraded()) {
            // The health service's retry clears its restart caps and spawns again; the coached
            // start then configures the player on the fresh coach.
            [](QPointer<CoachHealthService> health, QPointer<CoachStartWatch> w) -> QCoro::Task<void> {
                co_await health->retryCoach();
                // The watch is tested again here since it may have been deleted during the health
                // retry.
                if (w) co_await w->restart();
            }(h, watch);
            return;
        }
        // The returned task is dropped: a QCoro task starts at once and runs on without being
        // awaited.
        if (watch) watch->restart();
    };
    src.retryPublicCheck = [p] {
        if (!p || !p->repository() || p->steamId().isEmpty()) return;
        p->checkPublicProfile();
    };
    src.refreshProfileTab = [perf, g] {
        if (!perf) return;
        // The statistics held before this refresh give the rank; the reload is not waited for.
        const std::optional<PlayerStatsResponseModel> held = perf->stats();
        // held is a copy, so what this load does to the provider's statistics cannot alter the
        // rank sent below.
        perf->loadPlayerStats(perf->steamId());
        // With no statistics held yet, the refresh sends no rank; a rank key without a name also
        // leaves the rank alone.
        if (!held || !g) return;
        if (const auto name = RankIconHelper::rankNameForKey(QString::number(held->rankInfo()))) g->updatePlayerRank(*name);
    };
    src.refreshHistoryTab = [ga] {
        if (ga) ga->loadGameAnalysis(ga->steamId());
    };
    return src;
}
