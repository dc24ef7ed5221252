/*
 * Answers goal-setting requests by combining the remote source with a local cache for areas to
 * focus and meta data, while session analysis and benchmarks go straight to the remote source.
 * Areas to focus trust the cache and fetch only what it lacks; meta data prefers a fresh answer
 * and keeps the cached one for failures. Successful fetches are written back before they are
 * returned, and a failed cache write does not cost the caller the answer.
 */
#include "data/repositories/goal_settings_repository.h"

#include "core/errors/app_exception.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/exception_text.h"
#include "data/datasources/request_ids.h"

QCoro::Task<std::optional<AreasToFocusResponse>> GoalSettingsRepositoryImpl::fetchAreasToFocus(QStringList roles,
                                                                                               QString steamId) {
    // A role named twice would otherwise be listed twice among the missing ones and requested
    // twice.
    roles.removeDuplicates();
    if (roles.isEmpty()) co_return std::nullopt;
    RoleGoalsMap cached;
    QStringList missing;
    for (const QString& role : roles) {
        if (auto goals = m_local->getCachedAreasToFocus(role)) cached.insert(role, std::move(*goals));
        else missing << role;
    }
    // Gives nullopt when no role was cached, so the caller can tell having nothing from a partial
    // answer. With one of three roles cached, a failed fetch still returns that one.
    const auto cachedPart = [&]() -> std::optional<AreasToFocusResponse> {
        if (cached.isEmpty()) return std::nullopt;
        return AreasToFocusResponse(cached, steamId, true);
    };
    // When every role is cached, neither the connection check nor a request is made.
    if (missing.isEmpty()) co_return AreasToFocusResponse(cached, steamId, true);

    try {
        if (!(co_await m_networkInfo.isConnected())) co_return cachedPart();
        const AreasToFocusResponse answer = co_await m_remote->fetchAreasToFocus(missing, steamId);
        // Each role is stored under its own try, so a failed write for one does not keep the
        // others from being cached.
        for (const auto& [role, goals] : answer.goals()) {
            try {
                co_await m_local->cacheAreasToFocus(role, goals);
            } catch (const CacheException&) {
                // Reported by the local data source; the fresh answer still goes out.
            }
        }
        // Works on a copy, because cachedPart still reads the cached map if something here throws.
        // Fetched roles are added to the cached ones, and a role the answer leaves out is simply
        // absent from the result.
        RoleGoalsMap merged = cached;
        for (const auto& [role, goals] : answer.goals()) merged.insert(role, goals);
        co_return AreasToFocusResponse(std::move(merged), steamId, answer.success());
    } catch (...) {
        reportException(exceptionText(), QStringLiteral("GoalSettingsRepository.fetchAreasToFocus"));
    }
    co_return cachedPart();
}

QCoro::Task<GoalSettingsResult> GoalSettingsRepositoryImpl::fetchMetaData(std::optional<int> playerRank, QString selectedRole) {
    // Read ahead of the try block, so the same copy serves the offline case, the handlers and the
    // final fallback.
    const std::optional<MetaDataModel> cached = m_local->getCachedMetaData(playerRank, selectedRole);
    std::exception_ptr unexpected;
    try {
        // The connection is checked only if there is a copy to fall back on. Without one the
        // request is made regardless, and its outcome decides.
        if (cached && !(co_await m_networkInfo.isConnected())) co_return GoalSettingsResult{cached};
        MetaDataModel fresh = co_await m_remote->fetchMetaData(playerRank, selectedRole);
        try {
            co_await m_local->cacheMetaData(fresh, playerRank, selectedRole);
        } catch (const CacheException&) {
            // Reported by the local data source; the fresh answer still goes out.
        }
        co_return GoalSettingsResult{std::move(fresh)};
    } catch (const ValidationException&) {
        // Bad input gives no data even if a copy is cached, which is why this handler stands ahead
        // of the one for AppException.
        co_return GoalSettingsResult{};
    } catch (const AppException&) {
        // Expected errors answer with the copy, or with no data if there is none, and are not
        // reported.
        co_return GoalSettingsResult{cached};
    } catch (...) {
        unexpected = std::current_exception();
    }
    const QString text = exceptionText(unexpected);
    // An absent rank is sent as an empty QVariant, which keeps it apart from a rank of 0.
    data_reports::unexpected(QStringLiteral("Repository Error - GoalSettingsRepository.fetchMetaData"), text,
                             {{QStringLiteral("role"), selectedRole},
                              {QStringLiteral("player_rank"), playerRank ? QVariant(*playerRank) : QVariant()},
                              {QStringLiteral("has_cache"), cached.has_value()}});
    reportException(text, QStringLiteral("GoalSettingsRepository.fetchMetaData"));
    co_return GoalSettingsResult{cached};
}

QCoro::Task<SessionAnalyticsResult> GoalSettingsRepositoryImpl::analyzeSession(BenchmarkList benchmarks, MatchList matches) {
    try {
        std::optional<SessionAnalyticsModel> model = co_await m_remote->analyzeSession(std::move(benchmarks), std::move(matches));
        if (model) co_return SessionAnalyticsResult::ofData(std::move(*model));
        // The remote call came back without a model and without throwing, which is a failure of
        // its own kind.
        co_return SessionAnalyticsResult::ofFailure(Failure::analysisFailed());
    } catch (const AppException& e) {
        // Whatever kind of AppException arrives, the caller sees a ServerFailure; only the message
        // and code tell the kinds apart.
        co_return SessionAnalyticsResult::ofFailure(ServerFailure(e.message(), e.code()));
    } catch (...) {
        const QString text = exceptionText();
        reportException(text, QStringLiteral("GoalSettingsRepository.analyzeSession"));
        co_return SessionAnalyticsResult::ofFailure(UnknownFailure(text, QStringLiteral("UNKNOWN")));
    }
}

QCoro::Task<BenchmarkResult> GoalSettingsRepositoryImpl::fetchBenchmarkDataV2(qint64 durationSeconds, qint64 heroId,
                                                                              QString rank, QString role) {
    try {
        co_return BenchmarkResult{co_await m_remote->fetchBenchmarkDataV2(durationSeconds, heroId, rank, role)};
    } catch (const AppException&) {
    } catch (...) {
        // Only errors outside AppException are reported; the handler above drops the others
        // silently. Both paths end in the same result without data.
        reportException(exceptionText(), QStringLiteral("GoalSettingsRepository.fetchBenchmarkDataV2"));
    }
    co_return BenchmarkResult{};
}
