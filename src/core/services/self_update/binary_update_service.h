#pragma once
// BinaryUpdateService: keeps the running AppImage current. It checks the signed release manifest
// of the player's track shortly after start-up and every six hours, offers the new build by a
// stable per-installation rollout bucket (or forces it below the manifest's minimum version),
// downloads and verifies it in the background and, once the player asks and nothing needs the
// app, stops the coach, hands the file to the swap helper and ends the process. The next launch
// reports whether the swap took effect.
//
// Without a manifest signing key in the build nothing is fetched: the service stays idle.
#include "core/services/app_update/app_manifest_fetcher.h"
#include "core/services/app_update/app_release_manifest.h"
#include "core/services/app_update/app_version.h"
#include "core/services/app_update/binary_downloader.h"
#include "core/services/app_update/linux_appimage_applier.h"
#include "core/services/storage/sqlite_box_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;

enum class BinaryUpdateState { idle, checking, available, downloading, verifying, ready, applying, failed };
enum class BinaryUpdateStage { manifest, signature, download, verify, apply };
QString stateName(BinaryUpdateState s);  // "downloading"
QString stateText(BinaryUpdateState s);  // "BinaryUpdateState.downloading"
QString stageName(BinaryUpdateStage s);  // "verify"
QString stageText(BinaryUpdateStage s);  // "BinaryUpdateStage.verify"

// The rollout bucket (0..99) of an installation id: the first four bytes of SHA-256 of its UTF-8
// bytes, big-endian, modulo 100.
int rolloutBucket(const QString& installId);
int rolloutBucketOfDigest(const QByteArray& digest);
// The running version text cut at its first "+", trimmed, parsed strictly.
std::optional<AppVersion> runningVersionOf(const QString& text);
// Local time in ISO-8601 without a zone, with milliseconds (and microseconds when not zero).
QString localCheckTimeText(const QDateTime& t);

// Reads, writes and removes values of the "update_settings" box. Reads before the store is open,
// or failing ones, give nothing; write and remove failures are swallowed.
class LocalBinaryUpdateStore {
public:
    static constexpr const char* kInstallId = "app_binary_install_id";
    static constexpr const char* kLastCheckAt = "app_binary_last_check_at";
    static constexpr const char* kPendingApply = "app_binary_pending_apply";

    explicit LocalBinaryUpdateStore(std::function<StorageBox()> box = {});
    std::optional<QString> readText(const QString& key) const;
    void writeText(const QString& key, const QString& value) const;
    void remove(const QString& key) const;

private:
    std::function<StorageBox()> m_box;
};

// What the screens read, set at once by previews (the screen renderer) and view tests.
struct BinaryUpdatePreview {
    BinaryUpdateState state = BinaryUpdateState::idle;
    std::optional<BinaryUpdateStage> failureStage;
    std::optional<QString> lastError;
    QString currentVersionText = QStringLiteral("1.4.2");
    std::optional<AppReleaseManifest> manifest;
    bool forced = false;
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<QDateTime> lastCheckedAt;
    bool applyRequested = false;
    std::optional<QString> busyReason;
};

struct BinaryUpdateHooks {
    std::function<QString()> runningVersion;
    std::function<QString()> readTrack;
    // Why installing must wait now; nothing when it may go ahead.
    std::function<QCoro::Task<std::optional<QString>>()> waitReason;
    std::function<QCoro::Task<void>()> stopCoach;
    std::function<QCoro::Task<void>()> startCoach;
    std::function<QCoro::Task<void>()> unregisterHotkeys;
    std::function<void()> endProcess;
    std::function<void(const QString& name, const QVariantMap& fields)> logEvent;
    // The analytics channel of the current track ("staging" or "production").
    std::function<QString()> analyticsChannel;
    // Where the track's manifest lies (appManifestUrlForTrack when unset).
    std::function<QUrl(const QString& track)> manifestUrl;
};

struct BinaryUpdateLimits {
    qint64 periodicMs = 21600LL * 1000;
    qint64 firstCheckMs = 180LL * 1000;
    qint64 safeMomentMs = 30LL * 1000;
    qint64 networkRetryMs = 900LL * 1000;
    qint64 hookMs = 15LL * 1000;
};

class BinaryUpdateService : public QObject {
    Q_OBJECT
public:
    BinaryUpdateService(AppManifestFetcher fetcher, BinaryDownloader downloader, LinuxAppImageApplier applier,
                        LocalBinaryUpdateStore store, BinaryUpdateHooks hooks, BinaryUpdateLimits limits = {},
                        QObject* parent = nullptr);
    ~BinaryUpdateService() override;

    // The process-wide instance, made by createBinaryUpdateService on first use.
    static BinaryUpdateService& instance();

    QCoro::Task<void> initialize();
    void requestFirstCheck();
    QCoro::Task<void> checkNow();
    QCoro::Task<void> updateNow();
    void cancelPendingApply();
    void dispose();
    // Deletes the downloads in the staging folder (never the helper script or its log), drops the
    // held file and offer and returns to idle. Skipped while a download, verification or install
    // runs. Never throws.
    void clearCachedUpdates();
    // PREVIEW SEAM: shows the given state as if a check had reached it, and notifies. Nothing runs.
    void setPreview(const BinaryUpdatePreview& preview);

    BinaryUpdateState state() const { return m_state; }
    std::optional<BinaryUpdateStage> failureStage() const { return m_failureStage; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& currentVersionText() const { return m_currentVersionText; }
    const std::optional<AppVersion>& currentVersion() const { return m_currentVersion; }
    const QString& installId() const { return m_installId; }
    const std::optional<AppReleaseManifest>& manifest() const { return m_manifest; }
    const std::optional<AppPlatformArtifact>& artifact() const { return m_artifact; }
    const std::optional<QString>& downloadedFile() const { return m_downloadedFile; }
    bool forced() const { return m_forced; }
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    const std::optional<QDateTime>& lastCheckedAt() const { return m_lastCheckedAt; }
    bool applyRequested() const { return m_applyRequested; }
    const std::optional<QString>& busyReason() const { return m_busyReason; }
    bool initialized() const { return m_initialized; }
    const LinuxAppImageApplier& applier() const { return m_applier; }
    // False when the build has no manifest signing key: nothing is ever fetched.
    bool updatesConfigured() const { return m_fetcher.configured(); }

    QString currentVersionLabel() const;
    double progress() const;
    bool readyToRestart() const;
    // The offered release's version, only while both manifest and artifact are held.
    std::optional<AppVersion> releaseVersion() const;
    bool waitingForSafeMoment() const { return m_applyRequested && m_busyReason.has_value(); }

Q_SIGNALS:
    void changed();

private:
    void notify();
    void setState(BinaryUpdateState s);
    void fail(BinaryUpdateStage stage, const QString& message);
    void sendEvent(const QString& name, const QVariantMap& own);
    void sendRaw(const QString& name, const QVariantMap& fields);
    void consumePendingApply();
    void runFirstCheck();
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runDownload();
    QCoro::Task<void> installWhenSafe();
    QCoro::Task<void> install();
    QCoro::Task<void> callHook(const std::function<QCoro::Task<void>()>& hook);
    void onProgress(qint64 received, qint64 total);
    std::unique_ptr<ClockTimer> makeTimer(qint64 ms, bool singleShot, std::function<void()> fire);

    AppManifestFetcher m_fetcher;
    BinaryDownloader m_downloader;
    LinuxAppImageApplier m_applier;
    LocalBinaryUpdateStore m_store;
    BinaryUpdateHooks m_hooks;
    BinaryUpdateLimits m_limits;

    BinaryUpdateState m_state = BinaryUpdateState::idle;
    std::optional<BinaryUpdateStage> m_failureStage;
    std::optional<QString> m_lastError;
    QString m_currentVersionText;
    std::optional<AppVersion> m_currentVersion;
    QString m_installId;
    std::optional<AppReleaseManifest> m_manifest;
    std::optional<AppPlatformArtifact> m_artifact;
    std::optional<QString> m_downloadedFile;
    bool m_forced = false;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    std::optional<QDateTime> m_lastCheckedAt;
    bool m_applyRequested = false;
    std::optional<QString> m_busyReason;

    int m_lastPercent = -1;
    bool m_initialized = false;
    bool m_firstCheckDone = false;
    bool m_firstCheckRequested = false;
    bool m_disposed = false;
    bool m_safeTestInFlight = false;
    bool m_notConfiguredLogged = false;
    struct Flight;
    std::shared_ptr<Flight> m_flight;
    std::optional<std::pair<QString, QVariantMap>> m_launchOutcome;
    QSet<QString> m_announced;
    std::unique_ptr<ClockTimer> m_periodicTimer;
    std::unique_ptr<ClockTimer> m_firstCheckTimer;
    std::unique_ptr<ClockTimer> m_safeMomentTimer;
    std::unique_ptr<ClockTimer> m_networkRetryTimer;
};

// The production wiring: the built-in signing key, "APPIMAGE", the coach service, the hotkeys,
// analytics and the game monitor.
std::unique_ptr<BinaryUpdateService> createBinaryUpdateService();
// Gets or creates the instance, installs the patch updater's "superseded" predicate and
// initialises the service.
QCoro::Task<void> initializeBinaryUpdates();
// True while the service holds an artifact and is neither idle nor checking.
bool binaryUpdateSupersedesPatches(const BinaryUpdateService& service);
