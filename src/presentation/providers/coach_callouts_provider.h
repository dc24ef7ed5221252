#pragma once
// The coach call-out rules being edited. This header holds what the provider tree needs: the API
// key, the loaded rules and the pending built-in overrides that a new key makes stale. Loading,
// editing, previewing and saving rules come with the call-out editor screen.
#include "data/models/json_read.h"

#include <QCoroTask>

#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class CoachCalloutsRemoteDatasourceImpl;

class CoachCalloutsProvider : public QObject {
    Q_OBJECT
public:
    explicit CoachCalloutsProvider(QObject* parent = nullptr);
    ~CoachCalloutsProvider() override;

    // A new API key forgets the loaded rules and the pending overrides without notifying: they
    // belonged to the previous key, and listeners see the change at their next rebuild.
    void updateAuth(const QString& apiKey);
    // Loads the rules of the current key into loadedRules (the merged rules and catalog document)
    // and notifies; a failure leaves the previous rules and becomes loadError. Never throws.
    QCoro::Task<void> loadRules();
    const QString& loadError() const { return m_loadError; }
    CoachCalloutsRemoteDatasourceImpl& source() { return *m_source; }

    const QString& apiKey() const { return m_apiKey; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    // The rules document as loaded from the backend, none until loaded.
    const std::optional<Json>& loadedRules() const { return m_loadedRules; }
    // Edits of built-in rules not saved yet, by rule id.
    const QMap<QString, Json>& pendingBuiltinOverrides() const { return m_pendingBuiltinOverrides; }

Q_SIGNALS:
    void changed();

private:
    friend class CoachCalloutsProviderTestAccess;
    std::unique_ptr<CoachCalloutsRemoteDatasourceImpl> m_source;
    QString m_apiKey;
    QString m_loadError;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<Json> m_loadedRules;
    QMap<QString, Json> m_pendingBuiltinOverrides;
};
