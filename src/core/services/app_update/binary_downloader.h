#pragma once
// BinaryDownloader: one attempt at fetching a manifest's artifact into a staging directory. An
// interrupted download resumes from its partial file, a changed file on the server is never
// spliced onto an old partial, and nothing is returned unless its size and SHA-256 match the
// signed manifest. The partial and its validator on disk are the whole resume state.
#include "core/services/app_update/app_release_manifest.h"
#include "core/services/app_update/app_version.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

enum class DownloadFailure { network, io, sizeMismatch, shaMismatch };
QString toString(DownloadFailure f); // "DownloadFailure.network"

struct DownloadResult {
    std::optional<QString> file; // the verified file at its final path
    std::optional<DownloadFailure> failure;
    std::optional<QString> message;

    static DownloadResult ok(const QString& file) { return {file, std::nullopt, std::nullopt}; }
    static DownloadResult failed(DownloadFailure f, const QString& message) { return {std::nullopt, f, message}; }
};

struct DownloadLimits {
    qint64 overallMs = 1800 * 1000;
    qint64 idleMs = 60 * 1000;
    qint64 headMs = 30 * 1000;
    qint64 drainMs = 5 * 1000;
};

class BinaryDownloader {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Verifying = std::function<void()>;

    explicit BinaryDownloader(DownloadLimits limits = {}) : m_limits(limits) {}

    QCoro::Task<DownloadResult> download(AppPlatformArtifact artifact, QString stagingDirectory, AppVersion version,
                                         Progress onProgress = {}, Verifying onVerifying = {}) const;

    // The file exists, has the artifact's size (when above 0) and its SHA-256; any error is false.
    static QCoro::Task<bool> isVerified(QString file, AppPlatformArtifact artifact);

    // "vexarin-<version>-<first 12 hash digits>-<last URL segment, made safe>".
    static QString finalFileName(const AppPlatformArtifact& artifact, const AppVersion& version);

private:
    DownloadLimits m_limits;
};
