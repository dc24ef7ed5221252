#pragma once
// The diagnostics upload: the coach's logs, cut to their last 5 MiB, scrubbed of secrets and
// gzipped off the UI thread, sent in one multipart POST that the backend answers with a ticket.
//
// Every failure leaves as an AppException kind: UnauthorizedException for a 401, ServerException with
// the player-facing message and a code for everything else. The request carries the player's key,
// so it follows redirects only within its own origin.
#include "data/models/settings/diagnostics_upload_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Decodes `bytes` as UTF-8 (malformed sequences replaced), redacts `secrets` and the known patterns,
// and compresses the result as gzip (level 6, memory level 8, 15 window bits). Throws on a zlib error.
QByteArray redactAndGzipLogBytes(const QByteArray& bytes, const QStringList& secrets);

// The bytes of `path` that are sent: the whole file up to the cap; beyond it the last `cap` bytes,
// from the first whole line on when a line feed comes before the last byte. `truncatedFrom` receives
// the file's length when it was cut. Throws when the file cannot be read.
QByteArray readLogTail(const QString& path, qint64 cap, qint64* truncatedFrom = nullptr);

// Where the coach's logs lie below the application-support directory.
struct DiagnosticsLogFiles {
    std::optional<QString> backendLog;
    std::optional<QString> mainLog;
    std::optional<QString> gsiAllData;
    // The files of the build that runs first, then anything else in the install tree.
    static DiagnosticsLogFiles find(const QString& supportDir);
};

class SettingsRemoteDatasource {
public:
    virtual ~SettingsRemoteDatasource() = default;
    virtual QCoro::Task<DiagnosticsUploadResponse> uploadDiagnostics(QString apiKey) = 0;
};

class SettingsRemoteDatasourceImpl : public SettingsRemoteDatasource {
public:
    static constexpr qint64 kTailCap = 5242880;
    static constexpr qint64 kResponseHeadMs = 30000;
    static constexpr qint64 kRetryDelayMs = 3000;

    // `supportDir` defaults to the application-support directory; `network` to a manager of its own.
    explicit SettingsRemoteDatasourceImpl(std::function<QString()> supportDir = {}, QNetworkAccessManager* network = nullptr);
    ~SettingsRemoteDatasourceImpl() override;

    QCoro::Task<DiagnosticsUploadResponse> uploadDiagnostics(QString apiKey) override;

private:
    std::function<QString()> m_supportDir;
    std::shared_ptr<QNetworkAccessManager> m_network;
};
