#pragma once
// The coach updater: once per launch it fetches the signed coach release manifest of the chosen
// track, keeps a signed local copy of the last good one, stages an applicable build (download,
// digest, safe extraction, smoke check) and swaps it in with the previous build kept for rollback.
//
// Without a manifest signing key in the build nothing is fetched, trusted, staged or installed.
#include "core/services/coach/coach_manifest.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class CoachSwapPaths;
struct SwapResult;

enum class CoachUpdaterState { idle, checking, upToDate, updateAvailable, downloading, verifying, extracting, smokeChecking,
                               readyToInstall, snapshottingSettings, stoppingOldCoach, swappingBinaries, startingNewCoach,
                               applyingSettings, installCompleted, installRolledBack, installCorrupted, downloadFailed, fetchError };
QString stateName(CoachUpdaterState s); // "readyToInstall"
QString stateText(CoachUpdaterState s);  // "CoachUpdaterState.readyToInstall"

enum class CoachManifestRejection { signatureHeaderMissing, signatureMismatch };
QString rejectionMessage(CoachManifestRejection r);
QString rejectionReason(CoachManifestRejection r);
QString rejectionLevel(CoachManifestRejection r); // crash-report level

// The updater's own failure; what() is "CoachUpdaterError: " + message.
class CoachUpdaterError : public std::runtime_error {
public:
    explicit CoachUpdaterError(const QString& message) : std::runtime_error(("CoachUpdaterError: " + message).toStdString()) {}
};

struct FetchedCoachManifest {
    QString body;
    CoachManifest manifest;
    std::optional<QString> signature;
};

struct CoachManifestFetchOnce {
    std::optional<FetchedCoachManifest> fetched;
    std::optional<CoachManifestRejection> rejection;
    QMap<QString, QString> tags;
};

struct SignedRecord {
    QString app;
    QDateTime at;
    QString body;
    std::optional<QString> sig;
};

// A date-time from a non-empty ISO-8601 text; nothing for anything else.
std::optional<QDateTime> parseOptionalDateTime(const Json& value);
QString encodeSignedRecord(const QString& appVersion, const QDateTime& at, const QString& body, const std::optional<QString>& sig);
std::optional<SignedRecord> decodeSignedRecord(const QString& text);
// 512 B, 1.5 KB, 1.0 MB, 1.00 GB.
QString formatBytes(qint64 bytes);
// df -Pk output: true unless it parses and shows less than `needed` bytes available.
bool dfOutputHasSpace(const QString& dfStdout, qint64 needed);

class CoachUpdaterService : public QObject {
    Q_OBJECT
public:
    static CoachUpdaterService& instance();

    // Hooks wired by start-up before initialize.
    std::function<QCoro::Task<void>()> stopCoachCallback;
    std::function<QCoro::Task<void>(const QString& binaryPath)> startCoachCallback;
    std::function<QCoro::Task<bool>()> isUserBusy;
    std::function<bool()> isCoachDegraded;

    // Replaceable in tests: where the install tree lives, the application's version, the signing
    // key and the Ed25519 public key (raw bytes; when set, only that signature counts), the
    // static-content host, the df run, and the bounds of the waits.
    std::function<QString()> supportDir;
    std::function<QString()> appVersion;
    QByteArray signingKey;
    QByteArray publicKey;
    QString staticHost;
    std::function<QCoro::Task<std::optional<QString>>(QString folder)> runDf;
    QList<qint64> attemptPausesMs{5000, 10000};
    qint64 readyTimeoutMs = 360000;
    qint64 startTimeoutMs = 360000;
    qint64 stopTimeoutMs = 8000;
    qint64 portReleaseMs = 8000;
    qint64 manifestWaitMs = 30000;
    int versionWaitTries = 60;

    QCoro::Task<void> initialize();
    QCoro::Task<std::optional<CoachManifest>> waitForManifest();
    QCoro::Task<std::optional<FetchedCoachManifest>> fetchManifestWithRetry(QUrl location);
    QCoro::Task<CoachManifestFetchOnce> fetchManifestOnce(QUrl location, bool cacheBusted);
    QCoro::Task<void> checkOnce();
    QCoro::Task<bool> downloadAndStage(CoachPlatformEntry entry);
    QCoro::Task<bool> installNow(bool force = false);
    void deferInstall();
    void maybeAutoInstallOnReady();

    static std::optional<QByteArray> snapshotConfigJson(const QString& bundleDir);
    static void restoreConfigJson(const QString& bundleDir, const std::optional<QByteArray>& bytes);
    static QString configJsonPath(const QString& bundleDir);
    static QString binaryPathIn(const QString& bundleDir);
    CoachSwapPaths swapPathsFor() const;
    QString installRoot() const;

    // Observers.
    bool initialized() const { return m_initialized; }
    CoachUpdaterState state() const { return m_state; }
    const std::optional<CoachManifest>& manifest() const { return m_manifest; }
    const std::optional<CoachPlatformEntry>& entry() const { return m_entry; }
    QString installedVersion() const { return m_installedVersion; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    double progress() const { return m_progress; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    bool installDeferred() const { return m_installDeferred; }
    bool readyWaitTimedOut() const { return m_readyWaitTimedOut; }
    const std::optional<QString>& stagedBinaryPath() const { return m_stagedBinaryPath; }
    const QSet<QString>& badVersions() const { return m_badVersions; }
    const std::optional<QString>& lastManifestSignature() const { return m_lastManifestSignature; }

    // Back to a fresh process's state (hooks and seams included).
    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    CoachUpdaterService();
    void setState(CoachUpdaterState s);
    void notify() { Q_EMIT changed(); }
    QString appVersionText();
    bool keyConfigured();
    QUrl manifestLocation() const;

    QCoro::Task<void> loadInstalledVersion();
    void loadCachedManifest();
    void loadDeferral();
    void repairInterruptedSwap();
    void cacheManifest(const FetchedCoachManifest& fetched);
    void finishCheck();
    bool liveBinaryExists() const;
    QCoro::Task<bool> hasFreeSpace(QString folder, qint64 needed);
    QCoro::Task<void> stageAttempt(CoachPlatformEntry entry, QString expected, QString archive, QString staging, int attempt);
    QCoro::Task<bool> runInstall(bool force);
    QCoro::Task<void> rollback(CoachSwapPaths paths);
    QCoro::Task<bool> waitForReady(QUrl location);
    void killStragglers(const QString& binaryPath);
    QCoro::Task<void> waitForPortRelease();
    void onProgress(qint64 received, qint64 total);
    std::optional<QString> storedFailedVersion();

    bool m_initialized = false;
    CoachUpdaterState m_state = CoachUpdaterState::idle;
    std::optional<CoachManifest> m_manifest;
    std::optional<CoachPlatformEntry> m_entry;
    std::optional<QString> m_lastManifestBody;
    std::optional<QString> m_lastManifestSignature;
    QString m_installedVersion;
    std::optional<QString> m_lastError;
    struct ManifestReady;
    std::shared_ptr<ManifestReady> m_manifestReady;
    double m_progress = 0.0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    std::optional<QString> m_stagedBinaryPath;
    QSet<QString> m_badVersions;
    bool m_readyWaitTimedOut = false;
    bool m_installDeferred = false;
    // The player chose "install on next launch": no install for the rest of this run.
    bool m_deferredForRun = false;
    bool m_installUnderWay = false;
    bool m_listenerRegistered = false;
    bool m_notConfiguredLogged = false;
    std::optional<QString> m_appVersion;
};

// The coach install's manifest source: the updater's cached or fresh manifest.
class CoachInstallTree;
void useCoachUpdaterManifest(CoachInstallTree& tree);
