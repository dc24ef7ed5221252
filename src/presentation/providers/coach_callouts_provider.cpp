/*
 * Keeps the signed-in player's call-out rules and unsaved built-in edits, and trades them with the
 * remote data source. Each public change wraps its requests in a function for runMutation, which
 * writes, fetches the document again and answers an outcome. The provider can be destroyed or get
 * another API key while a coroutine waits, so loads and changes copy the key and source first,
 * then check both the object and the key before they touch members.
 */
#include "presentation/providers/coach_callouts_provider.h"

#include "core/errors/app_exception.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QPointer>

namespace {
using Source = std::shared_ptr<CoachCalloutsRemoteDatasourceImpl>;

// Takes everything by value: a coroutine keeps its parameters in its own frame, so the entries
// stay valid across each wait whatever happens to the caller's copies.
QCoro::Task<void> sendPending(Source source, QString apiKey, PendingOverrides entries) {
    // Plain loops: GCC 12 miscompiles structured bindings inside coroutines.
    for (const PendingOverrides::Entry& entry : entries) {
        const std::optional<BuiltinOverride>& override = entry.second;
        // The test for a missing override must come first, since isEmpty() needs a value to look
        // at.
        QCoro::Task<void> write = !override || override->isEmpty() ? source->deleteBuiltinOverride(apiKey, entry.first)
                                                                   : source->putBuiltinOverride(apiKey, entry.first, *override);
        // Waiting here keeps the writes in order. An exception leaves the loop and reaches
        // runMutation's handlers; entries already written stay written.
        co_await std::move(write);
    }
}
// The new id is not kept: the reload after the change brings the prompt in.
template <typename T>
QCoro::Task<void> discarding(QCoro::Task<T> task) {
    // Exceptions still pass through; only the value is dropped, so that a create fits Request,
    // which answers void.
    co_await std::move(task);
}
} // namespace

// A null `source` is replaced here, so the rest of the class uses m_source without a null check.
CoachCalloutsProvider::CoachCalloutsProvider(std::shared_ptr<CoachCalloutsRemoteDatasourceImpl> source, QObject* parent)
    : QObject(parent), m_source(source ? std::move(source) : std::make_shared<CoachCalloutsRemoteDatasourceImpl>()) {}

CoachCalloutsProvider::~CoachCalloutsProvider() { m_disposed = true; }

void CoachCalloutsProvider::notify() {
    if (!m_disposed) Q_EMIT changed();
}

void CoachCalloutsProvider::updateAuth(const QString& apiKey) {
    // The same key again must change nothing, or a repeated call would throw away pending edits.
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    m_state.reset();
    m_stale = false;
    m_pending.clear();
}

QCoro::Task<void> CoachCalloutsProvider::loadRules(bool force) {
    if (m_apiKey.isEmpty() || m_isLoading || (m_state && !force && !m_stale)) co_return;
    // These copies are made before the first wait: `self` turns null if the provider is destroyed,
    // `source` keeps the data source alive, and `key` records whose document was asked for.
    QPointer<CoachCalloutsProvider> self(this);
    const Source source = m_source;
    const QString key = m_apiKey;
    m_isLoading = true;
    m_error.reset();
    notify();
    // The result is collected in locals because members may be written only after the `self` check
    // below.
    std::optional<CalloutRulesState> loaded;
    std::optional<QString> error;
    try {
        loaded = co_await source->fetchRules(key);
    } catch (const AppException& e) {
        // A status without a message of its own carries the writes' wording ("Could not save
        // ..."): a failed load says what failed.
        error = e.code().value_or(QString()).startsWith(QStringLiteral("HTTP_")) ? kLoadFailedText : e.message();
    } catch (...) {
        consoleLog(QStringLiteral("[CoachCallouts] loadRules failed: ") + exceptionText());
        error = kLoadFailedText;
    }
    if (!self) co_return;
    // Cleared whatever the key is now; otherwise the guard at the top would turn away each later
    // load.
    m_isLoading = false;
    // A key that changed meanwhile makes the answer someone else's.
    if (key == m_apiKey) {
        // Also assigned on success, which clears an old error. A failed load keeps the document
        // loaded before and its stale mark.
        m_error = error;
        if (loaded) {
            m_state = std::move(loaded);
            m_stale = false;
        }
    }
    notify();
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::runMutation(Request request) {
    if (m_apiKey.isEmpty()) co_return CalloutChangeOutcome{kNotSignedInText, std::nullopt};
    QPointer<CoachCalloutsProvider> self(this);
    const Source source = m_source;
    const QString key = m_apiKey;
    // Set only after the sign-in check, so that early answer neither raises the flag nor notifies.
    m_isSaving = true;
    notify();
    CalloutChangeOutcome outcome;
    try {
        // Named, not a temporary of the co_await (GCC 12 mishandles those).
        QCoro::Task<void> writes = request(key);
        co_await std::move(writes);
    } catch (const AppException& e) {
        outcome.error = e.message();
    } catch (...) {
        consoleLog(QStringLiteral("[CoachCallouts] mutation failed: ") + exceptionText());
        outcome.error = kSaveFailedText;
    }
    std::optional<CalloutRulesState> reloaded;
    // Failed writes skip the reload, and the loaded document and stale mark stay as they were.
    if (outcome.saved()) {
        try {
            reloaded = co_await source->fetchRules(key);
        } catch (...) {
            // Everything was written: answering a failure would make the player send it again.
            consoleLog(QStringLiteral("[CoachCallouts] reload after a saved change failed: ") + exceptionText());
            outcome.notice = kSavedNotRefreshedText;
        }
    }
    // The caller still gets its outcome when the provider is gone; only the members are left
    // alone.
    if (!self) co_return outcome;
    if (key == m_apiKey && outcome.saved()) {
        if (reloaded) m_state = std::move(reloaded);
        // Moving from an optional leaves it holding a value, so this test still works after the
        // line above. With a failed reload it sets the mark, and the next loadRules() fetches even
        // without `force`.
        m_stale = !reloaded;
    }
    m_isSaving = false;
    notify();
    co_return outcome;
}

// A staged edit hides the saved one, even when the staged one is empty; no value means neither
// exists.
std::optional<BuiltinOverride> CoachCalloutsProvider::effectiveOverride(const QString& key) const {
    if (m_pending.contains(key)) return m_pending.value(key);
    if (m_state && m_state->overrides.contains(key)) return m_state->overrides.value(key);
    return std::nullopt;
}

void CoachCalloutsProvider::stageOverride(const QString& key, const BuiltinOverride& override) {
    // Example: with 75 seconds saved, staging 90 adds a pending entry, and staging 75 again
    // removes it. Before a document is loaded, the comparison is with an empty override.
    const BuiltinOverride saved = m_state ? m_state->overrides.value(key) : BuiltinOverride();
    // Two empty overrides match; otherwise every field must be the same.
    if (override == saved) m_pending.remove(key);
    else m_pending.insert(key, override);
    notify();
}

void CoachCalloutsProvider::discardPending() {
    if (m_pending.isEmpty()) return;
    m_pending.clear();
    notify();
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::savePending() {
    // Nothing to send counts as saved, with no request and no reload.
    if (m_pending.isEmpty()) co_return CalloutChangeOutcome{};
    QPointer<CoachCalloutsProvider> self(this);
    // A snapshot, since edits can be staged during the requests. If 75 was sent and 90 is staged
    // meanwhile, the values differ below and 90 stays pending.
    const PendingOverrides sent = m_pending;
    const QString key = m_apiKey;
    const Source source = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation =
        runMutation([source, sent](const QString& apiKey) { return sendPending(source, apiKey, sent); });
    const CalloutChangeOutcome outcome = co_await std::move(mutation);
    // After a key change the pending edits belong to another key, so they must not be matched
    // against `sent`.
    if (!self || !outcome.saved() || key != m_apiKey) co_return outcome;
    // Only what was sent is done; an edit staged meanwhile stays pending.
    for (const PendingOverrides::Entry& entry : sent)
        if (m_pending.contains(entry.first) && m_pending.value(entry.first) == entry.second) m_pending.remove(entry.first);
    // Needed besides runMutation's own signal, which went out before the sent entries were
    // removed.
    notify();
    co_return outcome;
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::createCustom(bool chime, bool quietGate, QStringList roles, QString text,
                                                                      CalloutTrigger trigger) {
    // A local copy lets [=] capture the shared pointer instead of `this`, so the request does not
    // depend on the provider staying alive. The other changes below do the same.
    const Source s = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return discarding(s->createCustomPrompt(k, text, trigger, roles, chime, quietGate)); });
    co_return co_await std::move(mutation);
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::updateCustom(QString id, CustomPromptChanges changes) {
    const Source s = m_source;
    // Updates and deletes already answer void, so they need no discarding().
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return s->updateCustomPrompt(k, id, changes); });
    co_return co_await std::move(mutation);
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::deleteCustom(QString id) {
    const Source s = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return s->deleteCustomPrompt(k, id); });
    co_return co_await std::move(mutation);
}

// An unset `chime` or `quietGate` is handed on unset; no default is filled in here.
QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::createConditional(QStringList roles, QString text, ConditionalTrigger trigger,
                                                                           std::optional<bool> chime, std::optional<bool> quietGate) {
    const Source s = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return discarding(s->createConditionalPrompt(k, text, trigger, roles, chime, quietGate)); });
    co_return co_await std::move(mutation);
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::updateConditional(QString id, ConditionalPromptChanges changes) {
    const Source s = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return s->updateConditionalPrompt(k, id, changes); });
    co_return co_await std::move(mutation);
}

QCoro::Task<CalloutChangeOutcome> CoachCalloutsProvider::deleteConditional(QString id) {
    const Source s = m_source;
    QCoro::Task<CalloutChangeOutcome> mutation = runMutation([=](const QString& k) { return s->deleteConditionalPrompt(k, id); });
    co_return co_await std::move(mutation);
}
