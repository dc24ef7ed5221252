#pragma once
// The public-profile check of the signed-in player: whether the backend can analyse their matches
// (statuses 1 and 14 unlock the profile views). An unlocking verdict is remembered on this machine,
// so a later start shows the unlocked view at once and re-checks in the background only once the
// record is a day old. The manual refresh of the locked card asks the backend to look again, waits
// the seconds it asks for (1 to 15), and is not offered again for 60 s, also across restarts.
//
// One check runs at a time and every caller shares it. A reset or another Steam id raises the
// generation, so answers of checks still running change nothing.
#include "core/di/provider_scope.h"
#include "core/errors/failure.h"
#include "data/datasources/local/public_check_unlock_store.h"
#include "data/repositories/public_account_check_repository.h"
#include "presentation/providers/performance_provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ProfileProvider : public QObject {
    Q_OBJECT
public:
    using NowFn = std::function<QDateTime()>;
    using DelayFn = std::function<QCoro::Task<void>(qint64 ms)>;
    static constexpr qint64 kManualRefreshCooldownMs = 60000;
    static constexpr qint64 kRecheckAfterMs = 24LL * 60 * 60 * 1000;

    // `unlockStore` defaults to the local store on the process-wide storage, `now` and `delay` to the
    // process clock.
    explicit ProfileProvider(PerformanceProvider* performance, std::shared_ptr<const PublicCheckUnlockStore> unlockStore = {},
                             NowFn now = {}, DelayFn delay = {}, QObject* parent = nullptr);
    ~ProfileProvider() override;

    // `signedIn`: the sign-in state is authenticated. The credentials count only while signed in;
    // otherwise the provider clears whatever it holds.
    void updateAuth(bool signedIn, PlayerCredentials credentials);
    // The public-check client on the cloud-functions root with the API key.
    void initRepository();
    // Forgets everything and advances the generation, so answers of checks still running are
    // dropped. No notification.
    void clearState();
    // clearState, then a notification.
    void reset();
    // The stored unlock of the Steam id shown at once; then a background re-check when it is a day
    // old, or a check in the loading view when nothing unlocks.
    QCoro::Task<void> restoreCachedPublicCheck();
    // Joins the check in flight or starts one. The answer is the wait the backend asked for before
    // looking again (a refresh it is still working on), or none.
    QCoro::Task<std::optional<qint64>> checkPublicProfile(bool keepState = false, bool refresh = false);
    // The locked card's refresh: only when canRefresh().
    QCoro::Task<void> recheckAfterEnablingPublicData();
    void markPublicCheckRefreshed(const QDateTime& until);

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    bool isChecking() const { return m_isChecking; }
    bool hasChecked() const { return m_hasChecked; }
    const std::optional<Failure>& failure() const { return m_failure; }
    const std::optional<PlayerPublicAccountCheckResult>& checkResult() const { return m_result; }
    int generation() const { return m_generation; }
    PublicAccountCheckRepository* repository() const { return m_repository.get(); }
    PerformanceProvider* performanceProvider() const { return m_performance; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isAwaitingBackendRefresh() const { return m_isAwaitingBackendRefresh; }
    bool refreshGaveNoVerdict() const { return m_refreshGaveNoVerdict; }
    bool isCheckInFlight() const { return static_cast<bool>(m_checkInFlight); }

    bool isUnlocked() const;
    // Until when the manual refresh is not offered, read from the store on first use.
    std::optional<QDateTime> publicCheckUnlock() const;
    qint64 refreshCooldownRemainingMs() const;
    bool canRefresh() const;
    // What the locked card shows as "Checking…".
    bool isRefreshBusy() const;
    std::optional<QString> playerName() const;
    std::optional<QString> playerPhotoUrl() const;

Q_SIGNALS:
    void changed();

private:
    struct CheckInFlight;
    QCoro::Task<void> driveCheck(std::shared_ptr<CheckInFlight> flight, bool keepState, bool refresh);
    QCoro::Task<std::optional<qint64>> runPublicCheck(bool keepState, bool refresh);
    void onPerformanceChanged();
    bool holdsCheckState() const;

    QPointer<PerformanceProvider> m_performance;
    std::shared_ptr<const PublicCheckUnlockStore> m_unlockStore;
    NowFn m_now;
    DelayFn m_delay;
    std::shared_ptr<PublicAccountCheckRepository> m_repository;
    QString m_steamId;
    QString m_apiKey;
    bool m_isChecking = false;
    bool m_hasChecked = false;
    std::optional<Failure> m_failure;
    std::optional<PlayerPublicAccountCheckResult> m_result;
    int m_generation = 0;
    std::shared_ptr<CheckInFlight> m_checkInFlight;
    bool m_isRefreshing = false;
    bool m_isAwaitingBackendRefresh = false;
    bool m_refreshGaveNoVerdict = false;
    mutable std::optional<QDateTime> m_refreshCooldownEndsAt;
    mutable bool m_cooldownLoaded = false;
};
