#pragma once
// The post-game analysis of matches for the detail screen and the session cards, and a small table
// of match outcomes for lists of matches shown together (the trend chart).
//
// Full analyses: the last 15 loaded are kept in memory (first-inserted evicted), so returning to a
// match is instant. Outcomes: won or lost and whether the analysis is still pending or failed, up
// to 200 (least recently written evicted). Matches whose outcome fetch failed in a retryable way
// are fetched again with growing pauses (120 s doubling to 1920 s) on one timer, only while the
// application is in the foreground. Ids are checked before any request; credentials changes keep
// the caches.
#include "core/di/provider_scope.h"
#include "core/errors/failure.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "data/repositories/pga_detail_repository.h"
#include "presentation/providers/provider_support.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class StorageService;

enum class PGADetailState { initial, loading, loaded, error };

struct PgaOutcome {
    bool pendingOrFailed = false;
    std::optional<bool> won;
    bool operator==(const PgaOutcome&) const = default;
};

struct PgaOutcomeFailure {
    QDateTime at;
    int attempts = 0;
    bool retryable = false;
};

class PGADetailProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kDetailsCacheSize = 15;
    static constexpr int kOutcomeCap = 200;

    explicit PGADetailProvider(QObject* parent = nullptr);
    // The local cache of analyses on `storage` instead of the process-wide storage.
    explicit PGADetailProvider(StorageService& storage, QObject* parent = nullptr);
    ~PGADetailProvider() override;

    // Rebuilds the data access when the Steam id or the API key changed; cached analyses stay.
    void updateAuth(const PlayerCredentials& credentials);
    void initRepository();

    // The analysis of one match into state, details and failure. An id that is not a real match id
    // ends in error with the no-match-id failure, without a request.
    QCoro::Task<void> loadPGADetails(QString matchId, QString steamId);
    std::optional<PGADetailsModel> cachedDetails(const QString& matchId) const;

    static PgaOutcome outcomeOf(const PGADetailsModel& details);
    std::optional<PgaOutcome> outcomeFor(const QString& matchId) const;
    // Outcomes of the given matches: cached analyses answer at once, the rest are fetched one after
    // another, and retryable failures are polled again later.
    QCoro::Task<void> prefetchOutcomes(QStringList matchIds);
    void stopOutcomePolling();
    // Pause after the given number of failed attempts: 120 s doubled per attempt, at most 1920 s.
    static qint64 outcomeRetryDelayMs(int attempts);
    static bool isRetryable(const PGADetailResult* result, bool threw);
    // Stops every poll and drops late answers; the destructor does it too.
    void dispose();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    PGADetailRepository* repository() const { return m_repository.get(); }
    PGADetailState state() const { return m_state; }
    const std::optional<PGADetailsModel>& details() const { return m_details; }
    const std::optional<Failure>& failure() const { return m_failure; }
    std::optional<PgaOutcomeFailure> outcomeFailure(const QString& matchId) const { return m_failures.value(matchId.trimmed()); }
    bool isOutcomeInFlight(const QString& matchId) const { return m_inFlight.contains(matchId.trimmed()); }
    const QStringList& polledIds() const { return m_polledIds; }
    bool isOutcomePollScheduled() const { return m_pollTimer && m_pollTimer->isActive(); }
    QStringList cachedMatchIds() const { return m_detailsCache.keys(); }

Q_SIGNALS:
    void changed();

private:
    void rememberOutcome(const QString& matchId, const PgaOutcome& outcome);
    void scheduleOutcomePoll();
    void ensureLifecycleObserver();
    void onLifecycle(AppLifecycleState state);
    void notify();

    StorageService* m_storage;
    std::shared_ptr<PGADetailRepository> m_repository;
    QString m_steamId;
    QString m_apiKey;
    bool m_disposed = false;
    PGADetailState m_state = PGADetailState::initial;
    std::optional<PGADetailsModel> m_details;
    std::optional<Failure> m_failure;
    InsertionOrderedMap<PGADetailsModel> m_detailsCache;
    QSet<QString> m_inFlight;
    InsertionOrderedMap<PgaOutcome> m_outcomes;
    InsertionOrderedMap<PgaOutcomeFailure> m_failures;
    QStringList m_polledIds;
    std::unique_ptr<ClockTimer> m_pollTimer;
    bool m_observerRegistered = false;
    QMetaObject::Connection m_lifecycleConnection;
};
