/*
 * Keeps two independent jobs for the settings screen, the diagnostics upload and the telemetry
 * choice, each with its own busy flag that turns a second call into a no-op. Both announce the
 * busy state, await the work, then store the outcome and announce again. An upload needs a
 * repository, which exists only after updateAuth has seen a new key or rebuildRepository was
 * called. The hourly limit is only reported: uploadDiagnostics does not consult it, so the caller
 * asks first.
 */
#include "presentation/providers/settings_provider.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/consent/consent_service.h"
#include "core/services/consent/telemetry_choice.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QPointer>
#include <functional>

namespace {
// Shared by every provider of the process and lost at exit, as the backend keeps its own count.
QList<QDateTime>& uploadTimestamps() {
    static QList<QDateTime> times;
    return times;
}

const char* const kTelemetryNotSaved = "Your choice was not saved to your account. Check your connection and try again.";

std::shared_ptr<SettingsRepository> backendRepository() {
    return std::make_shared<SettingsRepositoryImpl>(std::make_shared<SettingsRemoteDatasourceImpl>());
}
} // namespace

// An empty factory is replaced here because calling an empty std::function throws. No repository
// is built yet.
SettingsProvider::SettingsProvider(RepositoryFactory factory, QObject* parent)
    : QObject(parent), m_factory(factory ? std::move(factory) : RepositoryFactory(backendRepository)) {}

void SettingsProvider::updateAuth(const QString& apiKey) {
    // The stored key starts empty, so a first call with an empty key also returns here and builds
    // nothing.
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    rebuildRepository();
}

void SettingsProvider::rebuildRepository() { m_repository = m_factory(); }

bool SettingsProvider::isUploadRateLimited() const {
    const QDateTime now = Clock::instance().nowUtc();
    QList<QDateTime>& times = uploadTimestamps();
    // Pruning is possible in a const method because the list lives outside the object. An upload
    // at 12:00:00 counts until just before 13:00:00, when its age reaches 3,600,000 ms.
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
    // Local copies outlive the suspension: updateAuth may swap the repository and key meanwhile,
    // and the running upload keeps those it began with.
    const std::shared_ptr<SettingsRepository> repository = m_repository;
    const QString key = m_apiKey;
    QPointer<SettingsProvider> self(this);
    DiagnosticsUploadResult result = co_await repository->uploadDiagnostics(key);
    // The provider may be destroyed during the await, so no member may be touched before this
    // test.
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

bool SettingsProvider::telemetryConsent() const { return TelemetryService::instance().consentGiven(); }

// `steamId` is taken by value so the coroutine owns it across the await.
QCoro::Task<void> SettingsProvider::setTelemetryConsent(QString steamId, bool consent) {
    if (m_isSavingTelemetry) co_return;
    QPointer<SettingsProvider> self(this);
    ConsentService* service = m_consent ? m_consent : &ConsentService::instance();
    m_telemetryError.reset();
    m_isSavingTelemetry = true;
    // The switch shows "off" at once: the gate closes before anything is awaited.
    if (!consent) TelemetryService::instance().applyConsent(false);
    Q_EMIT changed();
    const TelemetryChoiceSave saved = co_await saveTelemetryChoice(*service, steamId, consent, QStringLiteral("[Settings]"));
    // Both results are logged before the `self` test, as this needs no member and so works even
    // when the provider is gone.
    if (saved.storeError) consoleLog(QStringLiteral("[Settings] Telemetry choice could not be stored: ") + *saved.storeError);
    if (saved.recordError) consoleLog(QStringLiteral("[Settings] Failed to record telemetry consent: ") + *saved.recordError);
    if (!self) co_return;
    m_isSavingTelemetry = false;
    // This computer's store failing is not the connection's fault: the player is told which.
    if (saved.storeError) m_telemetryError = PlayerFacingFailure::settingNotSaved(*saved.storeError);
    else if (saved.recordError) m_telemetryError = QString::fromUtf8(kTelemetryNotSaved);
    Q_EMIT changed();
}
