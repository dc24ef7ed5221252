/*
 * Runs the diagnostics upload and folds its outcome into a result value. A rejected key stays
 * distinguishable from other application errors, which all become a ServerFailure; what is left is
 * reported and returned with its own text.
 */
#include "data/repositories/settings_repository.h"

#include "core/errors/app_exception.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/exception_text.h"

QCoro::Task<DiagnosticsUploadResult> SettingsRepositoryImpl::uploadDiagnostics(QString apiKey) {
    using R = DiagnosticsUploadResult;
    // Held in the frame: the provider may build a new repository while this upload runs.
    const std::shared_ptr<SettingsRemoteDatasource> remote = m_remote;
    // Copied for the same reason: once the first co_await has suspended, the rest of the body uses
    // locals only and no member of this object.
    NetworkInfo networkInfo = m_networkInfo;
    std::optional<Failure> mapped;
    std::exception_ptr unexpected;
    try {
        const bool connected = co_await networkInfo.isConnected();
        if (!connected) co_return R::ofFailure(Failure::noInternet());
        DiagnosticsUploadResponse response = co_await remote->uploadDiagnostics(apiKey);
        co_return R::ofData(std::move(response));
    } catch (const UnauthorizedException& e) {
        // Handlers are tried from top to bottom, so this one has to stand ahead of the broader
        // AppException.
        mapped = UnauthorizedFailure(e.message(), e.code());
    } catch (const AppException& e) {
        mapped = ServerFailure(e.message(), e.code());
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (mapped) co_return R::ofFailure(*mapped);
    const QString text = exceptionText(unexpected);
    reportException(text, QStringLiteral("SettingsRepository.uploadDiagnostics"));
    co_return R::ofFailure(UnknownFailure(text, QStringLiteral("UNKNOWN")));
}
