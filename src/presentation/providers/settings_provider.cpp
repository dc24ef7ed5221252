#include "presentation/providers/settings_provider.h"

#include "core/utils/clock.h"

#include <QPointer>

namespace {
// Shared by every provider of the process and lost at exit, as the backend keeps its own count.
QList<QDateTime>& uploadTimestamps() {
    static QList<QDateTime> times;
    return times;
}

std::shared_ptr<SettingsRepository> backendRepository() {
    return std::make_shared<SettingsRepositoryImpl>(std::make_shared<SettingsRemoteDatasourceImpl>());
}
} // namespace

SettingsProvider::SettingsProvider(RepositoryFactory factory, QObject* parent)
    : QObject(parent), m_factory(factory ? std::move(factory) : RepositoryFactory(backendRepository)) {}

void SettingsProvider::updateAuth(const QString& apiKey) {
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    rebuildRepository();
}

void SettingsProvider::rebuildRepository() { m_repository = m_factory(); }

bool SettingsProvider::isUploadRateLimited() const {
    const QDateTime now = Clock::instance().nowUtc();
    QList<QDateTime>& times = uploadTimestamps();
    times.removeIf([&](const QDateTime& t) { return t.msecsTo(now) >= 3600 * 1000; });
    return times.size() >= kUploadsPerHour;
}

void SettingsProvider::clearUploadHistoryForTest() { uploadTimestamps().clear(); }

QCoro::Task<void> SettingsProvider::uploadDiagnostics() {
    if (m_isUploading || !m_repository) co_return;
    m_uploadError.reset();
    m_lastTicketId.reset();
    m_isUploading = true;
    Q_EMIT changed();
    const std::shared_ptr<SettingsRepository> repository = m_repository;
    const QString key = m_apiKey;
    QPointer<SettingsProvider> self(this);
    DiagnosticsUploadResult result = co_await repository->uploadDiagnostics(key);
    if (!self) co_return;
    m_isUploading = false;
    if (result.data()) {
        m_lastTicketId = result.data()->ticketId();
        uploadTimestamps().append(Clock::instance().nowUtc());
    } else {
        const QString message = result.failure() ? result.failure()->message() : QString();
        m_uploadError = message.isEmpty() ? QStringLiteral("Upload failed. Please try again.") : message;
    }
    Q_EMIT changed();
}
