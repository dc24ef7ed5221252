#pragma once
// The diagnostics-upload state of the settings screen: the upload in flight, its outcome (a ticket
// or an error text) and the limit of five successful uploads an hour. The upload access is rebuilt
// whenever the API key changes.
//
// It also carries the player's telemetry choice as the settings row changes it: withdrawing
// closes the gate for crash reports and analytics at once and stores the choice for the next
// start before the account's consent record is told; giving it records consent with the account
// first, exactly as the agreement does, and only then opens the gate.
#include "data/repositories/settings_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ConsentService;

class SettingsProvider : public QObject {
    Q_OBJECT
public:
    using RepositoryFactory = std::function<std::shared_ptr<SettingsRepository>()>;
    static constexpr int kUploadsPerHour = 5;

    // `factory` builds the repository for each new key; the default talks to the backend.
    explicit SettingsProvider(RepositoryFactory factory = {}, QObject* parent = nullptr);

    // Rebuilds the upload access when the API key changed.
    void updateAuth(const QString& apiKey);
    void rebuildRepository();

    QCoro::Task<void> uploadDiagnostics();
    bool isUploadRateLimited() const;

    const QString& apiKey() const { return m_apiKey; }
    bool isUploading() const { return m_isUploading; }
    const std::optional<QString>& uploadError() const { return m_uploadError; }
    const std::optional<QString>& lastTicketId() const { return m_lastTicketId; }
    const SettingsRepository* repository() const { return m_repository.get(); }

    // The process-wide record of successful uploads (in memory only).
    static void clearUploadHistoryForTest();

    // The telemetry choice in effect (the gate crash reports and analytics read).
    bool telemetryConsent() const;
    bool isSavingTelemetryConsent() const { return m_isSavingTelemetry; }
    // Why the last change could not be saved with the account; none after a saved change.
    const std::optional<QString>& telemetryConsentError() const { return m_telemetryError; }
    // Never throws. A change while one is being saved is ignored.
    QCoro::Task<void> setTelemetryConsent(QString steamId, bool consent);
    // Null: the process-wide consent service.
    void setConsentService(ConsentService* consent) { m_consent = consent; }

Q_SIGNALS:
    void changed();

private:
    RepositoryFactory m_factory;
    std::shared_ptr<SettingsRepository> m_repository;
    QString m_apiKey;
    bool m_isUploading = false;
    std::optional<QString> m_uploadError;
    std::optional<QString> m_lastTicketId;
    ConsentService* m_consent = nullptr;
    bool m_isSavingTelemetry = false;
    std::optional<QString> m_telemetryError;
};
