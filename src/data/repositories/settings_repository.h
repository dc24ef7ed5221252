#pragma once
// The diagnostics upload as a repository: offline gives "No internet connection" without a request,
// every outcome becomes a DiagnosticsUploadResult. No cache; never throws.
#include "core/errors/result.h"
#include "core/network/network_info.h"
#include "data/datasources/remote/settings_remote_datasource.h"

#include <memory>

using DiagnosticsUploadResult = DataResult<DiagnosticsUploadResponse>;

class SettingsRepository {
public:
    virtual ~SettingsRepository() = default;
    virtual QCoro::Task<DiagnosticsUploadResult> uploadDiagnostics(QString apiKey) = 0;
};

class SettingsRepositoryImpl : public SettingsRepository {
public:
    explicit SettingsRepositoryImpl(std::shared_ptr<SettingsRemoteDatasource> remote, NetworkInfo networkInfo = NetworkInfo())
        : m_remote(std::move(remote)), m_networkInfo(std::move(networkInfo)) {}
    QCoro::Task<DiagnosticsUploadResult> uploadDiagnostics(QString apiKey) override;

private:
    std::shared_ptr<SettingsRemoteDatasource> m_remote;
    NetworkInfo m_networkInfo;
};
