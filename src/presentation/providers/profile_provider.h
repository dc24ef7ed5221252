#pragma once
// The public-profile check state of the signed-in player. This header holds what the provider
// tree needs: the credentials (only while signed in), the data access, the reset, and the seeding
// of the verdict from the locally stored unlock record. The check, the manual refresh and the
// other state the screens use come with the profile screens.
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
    // When a repository and a Steam id exist and no result is held: the verdict from the stored
    // unlock record of that Steam id, then a notification.
    QCoro::Task<void> restoreCachedPublicCheck();

    const QString& steamId() const { return m_steamId; }
    const QString& apiKey() const { return m_apiKey; }
    bool isChecking() const { return m_isChecking; }
    bool hasChecked() const { return m_hasChecked; }
    const std::optional<Failure>& failure() const { return m_failure; }
    const std::optional<PlayerPublicAccountCheckResult>& checkResult() const { return m_result; }
    int generation() const { return m_generation; }
    PublicAccountCheckRepository* repository() const { return m_repository.get(); }
    PerformanceProvider* performanceProvider() const { return m_performance; }

Q_SIGNALS:
    void changed();

private:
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
    bool m_isRefreshing = false;
    bool m_isAwaitingBackendRefresh = false;
    bool m_refreshGaveNoVerdict = false;
    std::optional<QDateTime> m_refreshCooldownEndsAt;
    bool m_cooldownLoaded = false;
};
