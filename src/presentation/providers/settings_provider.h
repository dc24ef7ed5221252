#pragma once
// The diagnostics-upload state of the settings screen: the upload in flight, its outcome (a ticket
// or an error text) and the limit of five successful uploads an hour. The upload access is rebuilt
// whenever the API key changes.
#include "data/repositories/settings_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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

Q_SIGNALS:
    void changed();

private:
    RepositoryFactory m_factory;
    std::shared_ptr<SettingsRepository> m_repository;
    QString m_apiKey;
    bool m_isUploading = false;
    std::optional<QString> m_uploadError;
    std::optional<QString> m_lastTicketId;
};
