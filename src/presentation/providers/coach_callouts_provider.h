#pragma once
// The call-out editor's state: the loaded rules document of the signed-in player, the built-in
// edits not saved yet (in the order they were made), and the changes sent to the backend. Every
// change goes through runMutation: its write requests, then a reload of the whole document.
//
// No operation throws: a load failure becomes error(), a change answers a CalloutChangeOutcome.
//
//     co_await callouts.loadRules();
//     callouts.stageOverride(QStringLiteral("stack_camps_pos5"), BuiltinOverride{.atTimeSeconds = 75});
//     const CalloutChangeOutcome saved = co_await callouts.savePending();
#include "data/datasources/remote/coach_callouts_remote_datasource.h"
#include "data/models/callouts/callout_rules.h"
#include "data/models/callouts/pending_overrides.h"

#include <QCoroTask>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The answer of a change: an error (nothing saved, or not all of it), or saved, with a notice to
// show in the neutral colour when the list could not be refreshed afterwards.
struct CalloutChangeOutcome {
    std::optional<QString> error;
    std::optional<QString> notice;
    bool saved() const { return !error; }
};

class CoachCalloutsProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadFailedText = QStringLiteral("Could not load your callouts. Please try again.");
    static inline const QString kSaveFailedText = QStringLiteral("Could not save your callout changes. Please try again.");
    static inline const QString kNotSignedInText = QStringLiteral("Not signed in.");
    static inline const QString kSavedNotRefreshedText = QStringLiteral("Saved. The list could not be refreshed.");

    // `source` defaults to a data source with the catalog cache in the application-support folder.
    explicit CoachCalloutsProvider(std::shared_ptr<CoachCalloutsRemoteDatasourceImpl> source = nullptr, QObject* parent = nullptr);
    ~CoachCalloutsProvider() override;

    // A new API key forgets the loaded rules and the pending edits without notifying: they
    // belonged to the previous key, and listeners see the change at their next rebuild.
    void updateAuth(const QString& apiKey);
    // Loads the document of the current key into state(); nothing without a key, while a load runs,
    // or when a document is loaded (unless `force`, or the last change could not refresh it).
    QCoro::Task<void> loadRules(bool force = false);

    using Request = std::function<QCoro::Task<void>(const QString& apiKey)>;
    // Sends `request`'s writes, then reloads the document; `saving` is true meanwhile.
    QCoro::Task<CalloutChangeOutcome> runMutation(Request request);

    // Pending built-in edits.
    std::optional<BuiltinOverride> effectiveOverride(const QString& key) const;
    bool hasPending(const QString& key) const { return m_pending.contains(key); }
    bool hasAnyPending() const { return !m_pending.isEmpty(); }
    int pendingCount() const { return m_pending.size(); }
    PendingOverrides pendingOverrides() const { return m_pending; }
    // Records the wanted override; one equal to the saved override drops the key instead. Notifies.
    void stageOverride(const QString& key, const BuiltinOverride& override);
    // Drops every pending edit; notifies only when there was one.
    void discardPending();
    // Sends every pending edit in order (an empty override as a delete), one after the other; the
    // first failure ends the walk and keeps every entry pending.
    QCoro::Task<CalloutChangeOutcome> savePending();

    QCoro::Task<CalloutChangeOutcome> createCustom(bool chime, bool quietGate, QStringList roles, QString text, CalloutTrigger trigger);
    QCoro::Task<CalloutChangeOutcome> updateCustom(QString id, CustomPromptChanges changes);
    QCoro::Task<CalloutChangeOutcome> deleteCustom(QString id);
    QCoro::Task<CalloutChangeOutcome> createConditional(QStringList roles, QString text, ConditionalTrigger trigger,
                                                        std::optional<bool> chime = std::nullopt,
                                                        std::optional<bool> quietGate = std::nullopt);
    QCoro::Task<CalloutChangeOutcome> updateConditional(QString id, ConditionalPromptChanges changes);
    QCoro::Task<CalloutChangeOutcome> deleteConditional(QString id);

    CoachCalloutsRemoteDatasourceImpl& source() { return *m_source; }
    const QString& apiKey() const { return m_apiKey; }
    const std::optional<CalloutRulesState>& state() const { return m_state; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    // The last load's failure text; none after a successful load.
    const std::optional<QString>& error() const { return m_error; }

Q_SIGNALS:
    void changed();

private:
    void notify();

    std::shared_ptr<CoachCalloutsRemoteDatasourceImpl> m_source;
    QString m_apiKey;
    std::optional<CalloutRulesState> m_state;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_isSaving = false;
    // A change was saved but the document could not be reloaded: the next load reloads.
    bool m_stale = false;
    bool m_disposed = false;
    PendingOverrides m_pending;
};
