#include "presentation/providers/settings_provider.h"

#include "core/errors/player_facing_failure.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QPointer>
#include <functional>
#include <stdexcept>

namespace {
// Shared by every provider of the process and lost at exit, as the backend keeps its own count.
QList<QDateTime>& uploadTimestamps() {
    static QList<QDateTime> times;
    return times;
}

const char* const kTelemetryNotSaved = "Your choice was not saved to your account. Check your connection and try again.";

// The rules of a Steam id at the edge: 17 digits.
bool isSteamId(const QString& id) {
    if (id.size() != 17) return false;
    for (const QChar c : id)
        if (!c.isDigit() || c.unicode() > 0x7F) return false;
    return true;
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

bool SettingsProvider::telemetryConsent() const { return TelemetryService::instance().consentGiven(); }

QCoro::Task<void> SettingsProvider::setTelemetryConsent(QString steamId, bool consent) {
    if (m_isSavingTelemetry) co_return;
    QPointer<SettingsProvider> self(this);
    ConsentService* service = m_consent ? m_consent : &ConsentService::instance();
    m_telemetryError.reset();
    m_isSavingTelemetry = true;
    // This computer's store failing is not the connection's fault: the player is told which.
    std::optional<QString> notStored;
    const auto store = [&notStored](const std::function<void()>& write) {
        try {
            write();
            return true;
        } catch (...) {
            // Reported by the storage service.
            notStored = exceptionText();
            consoleLog(QStringLiteral("[Settings] Telemetry choice could not be stored: ") + *notStored);
            return false;
        }
    };
    // The account's latest record decides the choice at the next sign-in (here and on any other
    // computer), so it must never hold a choice this computer does not keep.
    const auto record = [service, steamId](bool value) -> QCoro::Task<bool> {
        try {
            if (!isSteamId(steamId)) throw std::runtime_error("no signed-in player with a valid Steam id");
            co_await service->recordConsent(steamId, value);
            co_return true;
        } catch (...) {
            consoleLog(QStringLiteral("[Settings] Failed to record telemetry consent: ") + exceptionText());
            co_return false;
        }
    };
    bool recorded = false;
    if (!consent) {
        // Withdrawing never waits on the network: nothing more leaves from this moment, and the
        // next start reads the stored "no" before anything could be sent. The gate is closed for
        // this run even when the store fails. The "no" goes to the account only once this
        // computer keeps it.
        TelemetryService::instance().applyConsent(false);
        const bool kept = store([] { StorageService::instance().setTelemetrySelected(false); });
        if (kept && isSteamId(steamId)) StorageService::instance().setTelemetryWithdrawalPending(steamId, true);
        Q_EMIT changed();
        if (kept) {
            recorded = co_await record(false);
            if (recorded) StorageService::instance().setTelemetryWithdrawalPending(steamId, false);
        }
    } else {
        // The account has the "yes" before anything is sent; the gate opens only on what this
        // computer will read again at the next start. A "yes" this computer cannot keep is taken
        // back on the account with a record of the "no" still in effect here.
        Q_EMIT changed();
        recorded = co_await record(true);
        if (recorded) {
            StorageService::instance().setTelemetryWithdrawalPending(steamId, false);
            if (store([] { StorageService::instance().setTelemetrySelected(true); })) {
                TelemetryService::instance().applyConsent(true);
            } else if (!co_await record(false)) {
                // Held against the account's "yes" at the next sign-in, as a withdrawal is.
                consoleLog(QStringLiteral("[Settings] The account still holds a telemetry consent this computer could not store"));
                StorageService::instance().setTelemetryWithdrawalPending(steamId, true);
            }
        }
    }
    if (!self) co_return;
    m_isSavingTelemetry = false;
    if (notStored) m_telemetryError = PlayerFacingFailure::settingNotSaved(*notStored);
    else if (!recorded) m_telemetryError = QString::fromUtf8(kTelemetryNotSaved);
    Q_EMIT changed();
}
