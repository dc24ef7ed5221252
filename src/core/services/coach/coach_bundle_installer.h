#pragma once
// Fetching, verifying, unpacking and installing a coach bundle: the resumable bundle download, the
// unpacking with its rejection reports, the smoke check, the install of a staged bundle and the
// first install of the coached-session flow.
#include "core/services/app_update/binary_downloader.h"
#include "core/services/coach/coach_swap.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class VexarinBackendService;

// A download that failed on the HTTP side; the text names the URL.
class CoachDownloadHttpError : public std::runtime_error {
public:
    CoachDownloadHttpError(const QString& message, const QString& url) : std::runtime_error(message.toStdString()), m_url(url) {}
    const QString& url() const { return m_url; }

private:
    QString m_url;
};

class CoachBundleInstaller {
public:
    using DownloadProgress = std::function<void(qint64 received, qint64 total)>;
    using InstallProgress = std::function<void(double fraction, const QString& text)>;
    using LogFn = std::function<void(const QString&)>;

    // Fetches `url` into `target` and gives its length once it is complete. With resumePartial a
    // partial target continues (Range, If-Range from the ".etag" sidecar); at most one fresh restart.
    // Fails with DownloadTimeoutException, CoachDownloadHttpError, CoachFileSystemError or the
    // transfer's own errors. Each call has its own HTTP client.
    static QCoro::Task<qint64> download(QString target, std::optional<qint64> expectedSize, DownloadProgress onProgress,
                                        QString url, bool resumePartial = true, DownloadLimits limits = {});

    // extractCoachBundle with ZipSlip and ZipLimit rejections reported (tag key `sentryTag`).
    static QCoro::Task<std::optional<QString>> reportRejection(QString stagingDir, QString zipPath,
                                                               QString sentryTag = QStringLiteral("coach_updater"));

    // The file exists and is at least 1024 bytes; it is then made executable.
    static bool smokeCheckBinary(const QString& executablePath, const std::function<void(const QString&)>& onReason = {});

    // Unpacks, smoke-checks and swaps the zip into paths.current, carrying config.json over and
    // writing the stamp; gives the installed executable. Throws CoachInstallException.
    static QCoro::Task<QString> installStagedBundle(QString appVersion, LogFn log, CoachSwapPaths paths, QString stampFile,
                                                    std::function<QCoro::Task<void>()> stopRunningCoach, QString zipPath);

    // Downloads the manifest's build for this application and installs it. Throws
    // CoachInstallException, or FloorConflictRollback when the manifest offers the build below the
    // floor that is already on disk (nothing is installed then).
    static QCoro::Task<void> installFirstCoach(VexarinBackendService& service, InstallProgress progress);
};

// The coach's own settings, kept across an install.
std::optional<QByteArray> snapshotConfigJson(const QString& coachDir);
void restoreConfigJson(const QString& coachDir, const std::optional<QByteArray>& bytes);
