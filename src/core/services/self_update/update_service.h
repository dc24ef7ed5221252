#pragma once
// UpdateService: code-push patches of the application. It looks for a patch 30 s after start-up
// and then every hour, downloads it through the patch client, reports progress and state, and
// restarts the application on request so the patch takes effect. A full application update
// outranks patches: while one is held, patch checks stand aside.
#include "core/services/self_update/code_push_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;

enum class UpdateState { idle, checking, downloading, ready, failed };
QString updateStateText(UpdateState s); // "UpdateState.ready"

class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    virtual bool isAvailable() = 0;
    virtual QCoro::Task<std::optional<QString>> check(QString currentVersion) = 0;
    virtual QCoro::Task<bool> update(std::function<void(int)> onProgress) = 0;
    virtual QCoro::Task<std::optional<QString>> readStagedVersion(QString currentVersion) = 0;
    virtual QCoro::Task<void> restart() = 0;
};

class PatchUpdateChecker final : public UpdateChecker {
public:
    explicit PatchUpdateChecker(std::unique_ptr<CodePushClient> client = createCodePushClient());
    bool isAvailable() override;
    QCoro::Task<std::optional<QString>> check(QString currentVersion) override;
    QCoro::Task<bool> update(std::function<void(int)> onProgress) override;
    QCoro::Task<std::optional<QString>> readStagedVersion(QString currentVersion) override;
    QCoro::Task<void> restart() override;

    // A fresh client per call; none when unavailable, unpatched or on any error. Never throws.
    static QCoro::Task<std::optional<int>> readCurrentPatchNumber();
    // The relaunch the restart ends in (relaunchApplication unless a test replaces it).
    static std::function<QCoro::Task<void>()>& relaunch();
    static constexpr qint64 kRestartPauseMs = 300;

private:
    std::unique_ptr<CodePushClient> m_client;
    std::optional<bool> m_available;
};

class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(std::unique_ptr<UpdateChecker> checker, QObject* parent = nullptr);
    ~UpdateService() override;
    static UpdateService& instance();

    // Installed at start-up by the full-update wiring; absent until then.
    static std::function<bool()>& supersededByBinaryUpdate();
    // The running version with its build number (tests replace it).
    std::function<std::optional<QString>()> packageVersion;

    static constexpr qint64 kFirstCheckMs = 30LL * 1000;
    static constexpr qint64 kHourlyMs = 3600LL * 1000;

    QCoro::Task<void> initialize();
    QCoro::Task<void> checkNow();
    QCoro::Task<void> backgroundCheck(bool force = false);
    void dismiss();
    QCoro::Task<void> applyAndRestart();
    void dispose();

    UpdateState state() const { return m_state; }
    const QString& currentVersion() const { return m_currentVersion; }
    std::optional<int> currentPatch() const { return m_currentPatch; }
    const std::optional<QString>& stagedVersion() const { return m_stagedVersion; }
    int progress() const { return m_progress; }
    const std::optional<QDateTime>& lastCheckedAt() const { return m_lastCheckedAt; }
    bool initialized() const { return m_initialized; }
    QString versionLabel() const;
    static QString checkerLabel();
    UpdateChecker& checker() { return *m_checker; }

    // PREVIEW SEAM: shows the given values at once, and notifies. Nothing runs.
    void setPreview(UpdateState state, int progress, std::optional<QString> stagedVersion, QString currentVersion,
                    std::optional<int> currentPatch, std::optional<QDateTime> lastCheckedAt);
    // Tests: state and timers back to a fresh instance's.
    void resetForTest(std::unique_ptr<UpdateChecker> checker);

Q_SIGNALS:
    void changed();

private:
    void setState(UpdateState s);
    QDateTime now() const;

    std::unique_ptr<UpdateChecker> m_checker;
    UpdateState m_state = UpdateState::idle;
    QString m_currentVersion;
    std::optional<int> m_currentPatch;
    std::optional<QString> m_stagedVersion;
    int m_progress = 0;
    std::optional<QDateTime> m_lastCheckedAt;
    bool m_initialized = false;
    std::unique_ptr<ClockTimer> m_firstTimer;
    std::unique_ptr<ClockTimer> m_hourlyTimer;
};
