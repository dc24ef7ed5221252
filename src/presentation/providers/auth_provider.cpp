/*
 * Signs the player in by restoring a stored session, by a typed id and key, or through the
 * browser, and holds the resulting state. All three ways put the credentials into members and pass
 * through runSignupCheck, which asks the backend, settles consent and sets m_state; the two
 * interactive ways save the credentials only after it succeeds. m_playerAuthMoves counts the
 * player's own sign-ins and sign-outs, so that a restore suspended in a read can tell it was
 * overtaken. The browser way has two halves, startSteamLogin and handleAuthCallback, tied together
 * by a nonce that is used once.
 */
#include "presentation/providers/auth_provider.h"

#include "core/network/backend_config.h"
#include "core/services/consent/consent_service.h"
#include "core/services/coach/coach_launch_auth.h"
#include "core/services/error_reporting.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/async_budget.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrlQuery>
#include <stdexcept>

#ifndef VEXARIN_RETIRED_UID_SHA256
// A deployment setting: the SHA-256 (lowercase hex) of the one user id many installations once
// shared. The default is the digest of "vexarin-shared-uid".
#define VEXARIN_RETIRED_UID_SHA256 "22993f7436681df76bc0a9a1edc8d87c4648176addfbc81b31b8e5db92113710"
#endif

namespace {
AuthProvider* g_appInstance = nullptr;


// A function-local static is built on first use, so the opener can be set at any point of the
// start. It is empty until then, and startSteamLogin treats an empty opener as a browser that
// could not be opened.
AuthProvider::UrlOpener& platformOpener() {
    static AuthProvider::UrlOpener opener;
    return opener;
}

const QString kSecureStoreMessage = QStringLiteral(
    "Couldn't save your sign-in securely: the system credential store is unavailable. Restart the app and try again; on "
    "Linux, make sure a keyring service (GNOME Keyring or KWallet) is running.");

// Absent and empty count as the same here; the `if (!steamId || !apiKey)` style of test elsewhere
// looks at absence alone.
bool nonEmpty(const std::optional<QString>& v) { return v && !v->isEmpty(); }

// Shows in the log whether a secret was there without showing the secret.
QString maskedOrNull(const std::optional<QString>& v) { return v ? QStringLiteral("***") : QStringLiteral("null"); }

// Trimmed and lowercased because retireBakedUid compares it as plain text with the output of
// toHex, which is lowercase. A digest configured in capitals would otherwise not match.
QString retiredUidDigest() {
    static const QString digest = QString::fromLatin1(VEXARIN_RETIRED_UID_SHA256).trimmed().toLower();
    return digest;
}

// The value of a 10 s-limited consent question, or `fallback` when it did not answer in time.
template <class T>
QCoro::Task<std::optional<T>> withinBudget(std::function<QCoro::Task<T>()> ask, qint64 budgetMs) {
    // Shared between this frame and the work: a question that is still running after the time-out
    // then writes into storage it owns a part of, not into a frame that has ended.
    auto result = std::make_shared<std::optional<T>>();
    // Named, not a temporary inside the co_await expression: GCC 12 mishandles those.
    AsyncWork work = [ask, result]() -> QCoro::Task<void> { *result = co_await ask(); };
    const BudgetResult r = co_await awaitWithBudget(std::move(work), budgetMs);
    // A failure is not a time-out. It is thrown on as a runtime_error that carries only the text,
    // and runSignupCheck's catch-all makes a failed check of it, whereas the empty value returned
    // for a time-out lets the sign-in continue.
    if (r.outcome == BudgetOutcome::failed) throw std::runtime_error(r.error.toStdString());
    if (r.outcome == BudgetOutcome::timedOut) co_return std::nullopt;
    const std::optional<T> value = *result; // a copy: co_return of an lvalue moves out of it
    co_return value;
}
} // namespace

AuthProvider::AuthProvider(std::shared_ptr<AuthRemoteDatasourceImpl> remote, std::shared_ptr<AuthLocalDataSource> local,
                           QObject* parent)
    : AuthProvider(std::move(remote), std::move(local), nullptr, parent) {}

// A null consent selects the shared instance. m_consent is a plain pointer and is not owned, so a
// service passed in has to outlive the provider.
AuthProvider::AuthProvider(std::shared_ptr<AuthRemoteDatasourceImpl> remote, std::shared_ptr<AuthLocalDataSource> local,
                           ConsentService* consent, QObject* parent)
    : QObject(parent), m_remote(std::move(remote)), m_local(std::move(local)),
      m_consent(consent ? consent : &ConsentService::instance()),
      m_signupStore(std::make_unique<LocalSignupCompletionStore>()) {}

AuthProvider::~AuthProvider() {
    // Clears the global pointer only when it still points here: a provider that was already
    // replaced must not unregister its successor.
    if (g_appInstance == this) g_appInstance = nullptr;
}

AuthProvider* AuthProvider::appInstance() { return g_appInstance; }
void AuthProvider::setAppInstance(AuthProvider* provider) { g_appInstance = provider; }
void AuthProvider::setPlatformUrlOpener(UrlOpener opener) { platformOpener() = std::move(opener); }

// An opener set on this object wins over the platform-wide one. It is returned by value, so
// startSteamLogin keeps its copy through the co_await even if setUrlOpener is called meanwhile.
AuthProvider::UrlOpener AuthProvider::urlOpener() const { return m_urlOpener ? m_urlOpener : platformOpener(); }
void AuthProvider::setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

void AuthProvider::notify() { Q_EMIT changed(); }

// Empties the members only; the stored session stays until clearSession is called. That difference
// lets a restore that met a quota or an outage drop the credentials from memory and still find
// them at the next start. Callers set m_state and notify themselves.
void AuthProvider::forgetCredentials() {
    m_steamId.reset();
    m_apiKey.reset();
    m_firebaseToken.reset();
    m_firebaseUid.reset();
}

// Undoes what a sign-in left outside this object: the key that runSignupCheck cached in the
// consent API, the user set on SentryService, and the secrets that applySentryUser and
// handleAuthCallback registered with the redactor.
void AuthProvider::clearSessionSideState() {
    m_consent->api().clearCachedApiKey();
    SentryService::instance().clearUser();
    SecretRedactor::clearKnownSecrets();
}

// Compares against '0' to '9' directly because QChar::isDigit also accepts the digits of other
// scripts. Seventeen characters with one such digit among them are refused, as are 16 or 18 plain
// digits.
bool AuthProvider::isValidSteamId(const QString& steamId) {
    if (steamId.size() != 17) return false;
    for (const QChar c : steamId) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// ---- session restore ---------------------------------------------------------------------------

QCoro::Task<void> AuthProvider::restoreManualSession() {
    // The sign-in page is usable before the start-up restore runs, and while a slow keyring
    // (locked, or a busy machine) keeps it reading: what the player started there wins over
    // whatever the restore would have set.
    if (m_playerAuthMoves != 0) {
        consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() skipped: the player's own sign-in came first"));
        co_return;
    }
    consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() started"));
    m_lastAttempt = SignInAttempt::restore;
    m_isSigningIn = true;
    notify();
    // A different count after a co_await means that the player started or ended a sign-in while
    // this coroutine was suspended. From then on the members belong to that newer flow, so gaveWay
    // is asked before they are written again.
    const quint64 moves = m_playerAuthMoves;
    const auto gaveWay = [this, moves] {
        if (m_playerAuthMoves == moves) return false;
        consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() gave way to the player's own sign-in"));
        m_restoreStep.reset();
        // A browser sign-in still waiting for its link needs m_isSigningIn, because
        // handleAuthCallback ignores links without it. Say startSteamLogin raised the count from 0
        // to 1 and noted 1 as its own move: the two are equal and the flag stays. If a manual
        // sign-in then raised the count to 2, 2 differs from 1 and the flag is cleared.
        if (m_browserSignInMove != m_playerAuthMoves) m_isSigningIn = false;
        notify();
        return true;
    };
    try {
        m_restoreStep = QStringLiteral("credential_migration");
        try {
            // Has a try of its own, so that a failed migration is logged and reported while the
            // reads below still run.
            co_await m_local->migrateLegacyCredentials();
        } catch (...) {
            const QString text = exceptionText();
            consoleLog(QStringLiteral("[AuthFlow] legacy credential migration threw: ") + text);
            reportError(QStringLiteral("User Action Failure - AuthProvider._migrateLegacyStoredCredentials"), text);
        }

        m_restoreStep = QStringLiteral("read_session");
        const std::optional<QString> steamId = co_await m_local->getSteamId();
        const std::optional<QString> apiKey = co_await m_local->getApiKey();
        const std::optional<QString> firebaseToken = co_await m_local->readFirebaseToken();
        const std::optional<QString> firebaseUid = co_await m_local->getFirebaseUid();
        // Each of the four reads can suspend, so the question comes after the last of them and
        // before the first credential is written.
        if (gaveWay()) co_return;
        consoleLog(QStringLiteral("[AuthFlow] Restored session: steam_id=") + steamId.value_or(QStringLiteral("null")) +
                   QStringLiteral(", apiKey=") + maskedOrNull(apiKey) + QStringLiteral(", firebaseToken=") +
                   maskedOrNull(firebaseToken));

        // Id and key are useful only as a pair: one without the other counts as no saved session.
        // The Firebase token and uid are optional.
        if (!steamId || !apiKey) {
            consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() no saved credentials"));
            forgetCredentials();
            m_state = AuthState::unauthenticated;
        } else {
            m_steamId = steamId;
            m_apiKey = apiKey;
            m_firebaseToken = firebaseToken;
            m_firebaseUid = firebaseUid;
            m_restoreStep = QStringLiteral("sentry_user_id");
            applySentryUser();
            // A uid read from the token replaces the stored one. If the token yields none, the
            // stored uid is dropped and an anonymous id takes its place.
            if (nonEmpty(firebaseToken)) decodeUidFromToken(*firebaseToken);

            m_restoreStep = QStringLiteral("retire_baked_uid");
            // Comes after the uid is settled, since both the stored value and the token's claim
            // can be the one to retire, and before the sign-up check, whose follow-up tasks use
            // the uid.
            co_await retireBakedUid();
            if (gaveWay()) co_return;

            m_state = AuthState::checkingEligibility;
            notify();
            m_restoreStep = QStringLiteral("signup_check");
            // True lets an account already marked as registered on this computer skip the sign-up
            // request, so a normal start spends none of the sign-up quota.
            const bool ok = co_await runSignupCheck(*apiKey, true);
            if (gaveWay()) co_return;
            if (!ok) {
                // Why the check failed decides what happens to the stored session. A 429 sets
                // m_signupQuotaRefused, and a 502 leaves both flags false: in both cases only the
                // memory is emptied. A 400 or a 401 sets m_lastSignupSaidInvalid, and the stored
                // session is erased as well.
                if (m_signupQuotaRefused) {
                    m_consent->api().clearCachedApiKey();
                    forgetCredentials();
                    m_state = AuthState::error;
                    consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() refused by signup quota - session kept"));
                } else if (!m_lastSignupSaidInvalid) {
                    // The backend was not reached or failed itself: that says nothing about the
                    // saved credentials, so they stay for the next start.
                    m_consent->api().clearCachedApiKey();
                    forgetCredentials();
                    m_state = AuthState::error;
                    consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() backend unavailable - session kept"));
                } else {
                    co_await m_local->clearSession();
                    forgetCredentials();
                    m_state = AuthState::unauthenticated;
                    consoleLog(QStringLiteral("[AuthFlow] restoreManualSession() checks failed - session cleared"));
                }
            }
        }
    } catch (...) {
        // An error from a restore that was already overtaken must not put its message and state
        // over the player's newer sign-in.
        if (gaveWay()) co_return;
        const QString text = exceptionText();
        reportError(QStringLiteral("User Action Failure - AuthProvider.restoreManualSession"), text);
        m_errorMessage = QStringLiteral("Exception: ") + text;
        m_state = AuthState::error;
    }
    m_restoreStep.reset();
    m_isSigningIn = false;
    notify();
}

QCoro::Task<void> AuthProvider::retireBakedUid() {
    // Compares by digest, so the retired id itself does not have to appear in the program. An
    // account without a uid has nothing to retire.
    if (!nonEmpty(m_firebaseUid)) co_return;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(m_firebaseUid->toUtf8(), QCryptographicHash::Sha256).toHex());
    if (digest != retiredUidDigest()) co_return;
    // The token goes together with the uid, because decoding it at the next restore could bring
    // the same uid back. With both gone, applySentryUser falls back to an anonymous id and puts it
    // into m_firebaseUid, which is what gets saved below.
    m_firebaseToken.reset();
    m_firebaseUid.reset();
    applySentryUser();
    if (nonEmpty(m_steamId) && nonEmpty(m_apiKey)) {
        try {
            co_await m_local->saveCredentials(*m_steamId, *m_apiKey, std::nullopt, m_firebaseUid);
            consoleLog(QStringLiteral("[AuthFlow] retired the shared baked uid (#418)"));
        } catch (...) {
            // The session goes on with the new id. As the store was not updated, the next restore
            // can read the retired uid again and repeat this step.
            consoleLog(QStringLiteral("[AuthFlow] could not persist the retired uid: ") + exceptionText());
        }
    }
}

// ---- manual sign-in ----------------------------------------------------------------------------

QCoro::Task<void> AuthProvider::loginManually(QString steamId, QString apiKey) {
    consoleLog(QStringLiteral("[AuthFlow] loginManually() started. Input: steam_id=") + steamId +
               QStringLiteral(", apiKey=***, firebaseToken=null"));
    // Raised before the first co_await, so a restore that is still reading sees it at its next
    // check and gives way.
    ++m_playerAuthMoves;
    m_lastAttempt = SignInAttempt::manual;
    m_errorMessage.reset();
    m_state = AuthState::authenticating;
    notify();
    bool secureStoreFailed = false;
    try {
        // The id goes into URL paths and storage keys: digits only, whatever the screen allowed.
        if (!isValidSteamId(steamId)) throw std::runtime_error("Invalid Steam ID");
        if (apiKey.isEmpty()) throw std::runtime_error("Invalid API token");
        m_steamId = steamId;
        m_apiKey = apiKey;
        // A typed sign-in brings no Firebase token. A uid already known is kept, and
        // applySentryUser supplies an anonymous one if there is none.
        m_firebaseToken.reset();
        applySentryUser();
        m_state = AuthState::checkingEligibility;
        notify();

        // False puts the typed key to the backend even when this computer already knows the
        // account as registered; skipping the request would accept a key that nobody has checked.
        const bool ok = co_await runSignupCheck(apiKey, false);
        if (ok) {
            try {
                // runSignupCheck has already set the state to authenticated. If the credential
                // store is unavailable, that success is taken back after the try block; other
                // exceptions go to the catch-all below.
                co_await m_local->saveCredentials(steamId, apiKey, std::nullopt, m_firebaseUid);
                consoleLog(QStringLiteral("[AuthFlow] Manual session persisted to secure storage after successful checks"));
            } catch (const SecureStorageUnavailableException&) {
                secureStoreFailed = true;
            }
        } else {
            // Unlike a restore, a typed sign-in that fails the check clears the stored session
            // whatever the reason. The state and message set by runSignupCheck are left as they
            // are.
            co_await m_local->clearSession();
            consoleLog(QStringLiteral("[AuthFlow] Manual login checks failed - session cleared"));
        }
    } catch (...) {
        const QString text = exceptionText();
        m_isNewAccount = false;
        consoleLog(QStringLiteral("[AuthFlow] loginManually() failed: ") + text);
        reportError(QStringLiteral("User Action Failure - AuthProvider.loginManually"), text);
        m_errorMessage = QStringLiteral("Exception: ") + text;
        m_state = AuthState::error;
    }
    if (secureStoreFailed) {
        consoleLog(QStringLiteral("[AuthFlow] loginManually() secure storage failed"));
        markSecureStorageUnavailable();
    }
    notify();
    // Sent after notify, when the credentials are gone and m_state is error, so a listener that
    // reads the provider sees the rolled-back state.
    if (secureStoreFailed) Q_EMIT signInRolledBack();
}

// ---- the sign-up check -------------------------------------------------------------------------

QCoro::Task<bool> AuthProvider::runSignupCheck(QString apiKey, bool skipIfRegistered) {
    // Works on m_steamId, which the caller must have set. True means a 409 or a 2xx, with m_state
    // authenticated. False means that m_state tells the outcome and, except after a 400,
    // m_errorMessage holds the text to show. The catch-all keeps exceptions from reaching the
    // caller, who learns the reason from m_signupQuotaRefused and m_lastSignupSaidInvalid.
    try {
        consoleLog(QStringLiteral("[AuthFlow] _runSignupCheck() started"));
        // Both flags are reset for each run: restoreManualSession decides by them whether to erase
        // the stored session, and a value left from an earlier attempt would decide wrongly.
        m_signupQuotaRefused = false;
        m_lastSignupSaidInvalid = false;
        // Set before the consent questions and the follow-up tasks, which go through this same
        // service.
        m_consent->api().setCachedApiKey(apiKey);
        if (!nonEmpty(m_steamId)) throw std::runtime_error("Steam ID is not set");
        // A copy, because m_steamId can be reset or replaced, for instance by a logout, while one
        // of the calls below is suspended.
        const QString steamId = *m_steamId;

        int status = 0;
        if (skipIfRegistered && m_signupStore->isComplete(steamId)) {
            consoleLog(QStringLiteral("[AuthFlow] Signup already complete for this account - skipping /signup"));
            // Stands in for the backend's "already registered" answer, so the code below treats
            // the skipped request like a real 409.
            status = 409;
            m_isNewAccount = false;
        } else {
            m_restoreStep = QStringLiteral("signup_request");
            status = co_await m_remote->signup(apiKey, steamId);
            consoleLog(QStringLiteral("[AuthFlow] Signup check status code: ") + QString::number(status));
            // Only a 409 marks the account. After a 2xx, which means a new account, the next start
            // sends the request once more and is marked by the 409 it then gets.
            if (status == 409) m_signupStore->markComplete(steamId);
            // Matters to sign-ins that may not skip the request. An account marked earlier is let
            // in although the quota refused the call; an unmarked one keeps its 429 and ends in
            // the quota branch below.
            if (status == 429 && m_signupStore->isComplete(steamId)) {
                consoleLog(QStringLiteral("[AuthFlow] Signup quota refused (429) for a registered account - proceeding as 409"));
                status = 409;
            }
            // Judged after the 429 was rewritten, so a 201 gives true, while a 409, real or
            // substituted, gives false.
            m_isNewAccount = status >= 200 && status <= 299;
        }

        if (status == 409 || (status >= 200 && status <= 299)) {
            consoleLog(QStringLiteral("[AuthFlow] Signup check passed. Authenticating user"));
            m_isReconsentRequired = false;
            m_restoreStep = QStringLiteral("reconsent_check");
            // The questions capture this pointer and the id by value instead of `this`, so one
            // that outlasts its budget does not depend on the provider still existing.
            ConsentService* consent = m_consent;
            std::function<QCoro::Task<bool>()> askReconsent = [consent, steamId] {
                return consent->needsReconsentForSteamId(steamId);
            };
            const std::optional<bool> reconsent = co_await withinBudget<bool>(std::move(askReconsent), kConsentStepBudgetMs);
            if (!reconsent) {
                consoleLog(QStringLiteral("[AuthFlow] reconsent check exceeded its budget — treating as no re-consent needed"));
            }
            m_isReconsentRequired = reconsent.value_or(false);
            consoleLog(QStringLiteral("[AuthFlow] Re-consent flag after legal version check: isReconsentRequired=") +
                       (m_isReconsentRequired ? QStringLiteral("true") : QStringLiteral("false")));

            // With re-consent due the player counts as authenticated, but the consent snapshot,
            // the telemetry settings and the follow-up tasks are all left out of this run.
            if (m_isReconsentRequired) {
                consoleLog(QStringLiteral("[AuthFlow] Legal versions mismatch detected. Re-consent required."));
                m_state = AuthState::authenticated;
            } else {
                m_state = AuthState::authenticated;
                consoleLog(QStringLiteral("[AuthFlow] Login flow completed successfully"));
                m_restoreStep = QStringLiteral("consent_snapshot");
                std::function<QCoro::Task<ConsentSnapshot>()> askSnapshot = [consent, steamId] {
                    return consent->getConsentSnapshot(steamId);
                };
                const std::optional<ConsentSnapshot> snapshot =
                    co_await withinBudget<ConsentSnapshot>(std::move(askSnapshot), kConsentStepBudgetMs);
                if (!snapshot) {
                    consoleLog(QStringLiteral(
                        "[AuthFlow] consent snapshot exceeded its budget — keeping local EULA/telemetry state as-is"));
                }
                StorageService& storage = StorageService::instance();
                const ConsentSnapshot s = snapshot.value_or(ConsentSnapshot{});
                // An unavailable lookup proves nothing, so the local choices stay. A definite "no
                // consent" removes the local EULA acceptance and telemetry choice and turns
                // telemetry off. With a record found, the EULA counts as accepted and telemetry is
                // decided in the branches below.
                if (s.lookup == ConsentLookup::unavailable) {
                    consoleLog(QStringLiteral("[AuthFlow] Consent lookup unavailable - keeping local EULA/telemetry state as-is"));
                } else if (s.lookup == ConsentLookup::noConsent) {
                    storage.clearEulaAccepted(steamId);
                    storage.clearTelemetrySelected();
                    TelemetryService::instance().applyConsent(false);
                } else {
                    storage.setEulaAccepted(steamId);
                    if (s.telemetryConsent && *s.telemetryConsent && storage.isTelemetryWithdrawalPending(steamId)) {
                        // The player switched telemetry off while the account could not be told:
                        // its record still says yes, but the player's last word was no.
                        consoleLog(QStringLiteral("[AuthFlow] Telemetry was withdrawn on this computer; keeping it off and recording it again"));
                        storage.setTelemetrySelected(false);
                        TelemetryService::instance().applyConsent(false);
                        // Not awaited, so the sign-in does not wait for the account to be told.
                        // The task starts at once and catches its own errors.
                        recordPendingWithdrawal(steamId);
                    } else if (!s.telemetryConsent) {
                        // The record holds no answer about telemetry. It is turned off, but the
                        // choice is cleared instead of saved as a no, which keeps "not answered"
                        // apart from "refused".
                        storage.clearTelemetrySelected();
                        TelemetryService::instance().applyConsent(false);
                    } else {
                        storage.setTelemetrySelected(*s.telemetryConsent);
                        TelemetryService::instance().applyConsent(*s.telemetryConsent);
                        // The account already says no: nothing is left to record.
                        if (!*s.telemetryConsent) storage.setTelemetryWithdrawalPending(steamId, false);
                    }
                }
                // Runs on in the background; it catches everything itself.
                runPostSignInTasks(status);
            }
            notify();
            co_return true;
        }

        if (status == 400) {
            m_state = AuthState::restricted;
            // The backend did judge the account, so a restore erases the stored session. No
            // message is set here; the restricted state alone tells the outcome.
            m_lastSignupSaidInvalid = true;
            consoleLog(QStringLiteral("[AuthFlow] Signup check restricted (status 400)"));
        } else if (status == 502) {
            m_state = AuthState::error;
            m_errorMessage = QStringLiteral("Steam is temporarily unreachable. Please try again in a moment.");
            consoleLog(QStringLiteral("[AuthFlow] Signup blocked by Steam transient failure (502)"));
        } else if ((status == 503 || status == 504) && m_remote->lastSignupOffline()) {
            // No server was reached at all: saying it is busy would send the player waiting.
            m_state = AuthState::error;
            m_errorMessage = offlineMessage();
            consoleLog(QStringLiteral("[AuthFlow] Signup blocked: this machine is offline"));
        } else if (status == 503) {
            // A 503 without the offline mark. A 504 of that kind has no branch of its own and ends
            // in the last one as "Unexpected server response (504)".
            m_state = AuthState::error;
            m_errorMessage = QStringLiteral("Our servers are temporarily busy. Please try again in a moment.");
            consoleLog(QStringLiteral("[AuthFlow] Signup blocked by GCS transient failure (503)"));
        } else if (status == 429) {
            // Read once and used twice, so the reset time and the "today" or "tomorrow" in the
            // message rest on the same instant. Without throttle details the reset time stays
            // empty and the message names no hour.
            const QDateTime now = Clock::instance().nowUtc();
            const std::optional<SignupThrottle>& throttle = m_remote->signupThrottle();
            const std::optional<QDateTime> reset = throttle ? throttle->resetTimeFrom(now) : std::nullopt;
            const QString message = signupRateLimitMessage(reset, now);
            m_state = AuthState::error;
            m_errorMessage = message;
            m_signupQuotaRefused = true;
            consoleLog(QStringLiteral("[AuthFlow] Signup refused by quota (429): ") + message);
            QVariantMap tags;
            tags.insert(QStringLiteral("signup_quota_scope"),
                        throttle && throttle->scope ? *throttle->scope : QStringLiteral("unknown"));
            tags.insert(QStringLiteral("signup_quota_reset_known"), reset ? QStringLiteral("true") : QStringLiteral("false"));
            SentryService::instance().captureWarning(QStringLiteral("Signup refused by quota (429)"),
                                                     {QStringLiteral("auth"), QStringLiteral("signup_quota_429")}, tags);
        } else {
            m_state = AuthState::error;
            m_errorMessage = QStringLiteral("Unexpected server response (%1)").arg(status);
            // Server-side and transport failures (5xx, the 503/504 of an unreachable backend) say
            // nothing about the credentials; any other answer means the backend refused them.
            m_lastSignupSaidInvalid = status < 500;
            consoleLog(QStringLiteral("[AuthFlow] Signup check unexpected status: ") + QString::number(status));
        }
        notify();
        co_return false;
    } catch (...) {
        // An exception thrown before an answer was judged leaves both reason flags false, so a
        // restore treats it like an outage and keeps the stored session.
        const QString text = exceptionText();
        consoleLog(QStringLiteral("[AuthFlow] _runSignupCheck() failed: ") + text);
        reportError(QStringLiteral("User Action Failure - AuthProvider._runSignupCheck"), text);
        m_state = AuthState::error;
        m_errorMessage = QStringLiteral("Exception: ") + text;
    }
    notify();
    co_return false;
}

QString AuthProvider::offlineMessage() { return QStringLiteral("You're offline. Check your internet connection and try again."); }

// Builds the text in local time. With the clock at 14:00, a reset at 18:05 the same day reads
// "after 18:05.", and one at 03:05 the next day reads "after 03:05 tomorrow."; from two days on,
// the full date follows the hour. Without a reset time a general sentence is returned.
QString AuthProvider::signupRateLimitMessage(const std::optional<QDateTime>& resetAt, const QDateTime& nowUtc) {
    const QString head = QStringLiteral("Too many sign-in attempts today.");
    if (!resetAt) return head + QStringLiteral(" Please try again later today.");
    const QDateTime reset = resetAt->toLocalTime();
    const QDateTime now = nowUtc.toLocalTime();
    const QString clock = QStringLiteral("%1:%2").arg(reset.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(reset.time().minute(), 2, 10, QLatin1Char('0'));
    // Days are counted between midnights, not between the two instants. From 23:50 to 00:10 only
    // 20 minutes pass, yet the midnights are one day apart and the message has to say "tomorrow".
    const QDateTime todayMidnight(now.date(), QTime(0, 0), now.timeZone());
    const QDateTime resetMidnight(reset.date(), QTime(0, 0), reset.timeZone());
    const qint64 days = todayMidnight.msecsTo(resetMidnight) / (24LL * 3600 * 1000);
    QString suffix;
    if (days == 1) suffix = QStringLiteral(" tomorrow");
    else if (days > 1)
        suffix = QStringLiteral(" on %1-%2-%3").arg(reset.date().year())
                     .arg(reset.date().month(), 2, 10, QLatin1Char('0'))
                     .arg(reset.date().day(), 2, 10, QLatin1Char('0'));
    return head + QStringLiteral(" Please try again after ") + clock + suffix + QLatin1Char('.');
}

// ---- identity ----------------------------------------------------------------------------------

QString AuthProvider::generateAnonymousId() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString id = QStringLiteral("anon_");
    // The alphabet has 26 + 26 + 10 = 62 characters and bounded(62) gives 0 to 61, so the string's
    // terminating zero at index 62 is not picked. With the prefix the id is 33 characters long.
    for (int i = 0; i < 28; ++i) id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

QString AuthProvider::analyticsAccountId() {
    if (nonEmpty(m_firebaseUid)) return *m_firebaseUid;
    // Made once and then kept, so repeated calls name the same anonymous player until a real uid
    // takes over.
    if (!m_anonymousId) m_anonymousId = generateAnonymousId();
    return *m_anonymousId;
}

void AuthProvider::applySentryUser() {
    // The secrets are registered before anything else here, so later log lines and reports can
    // have them masked.
    if (m_apiKey) SecretRedactor::registerSecret(*m_apiKey);
    if (m_firebaseToken) SecretRedactor::registerSecret(*m_firebaseToken);
    const QString id = analyticsAccountId();
    // The anonymous id also becomes the uid. The sign-in paths save m_firebaseUid with the
    // credentials, so the same id can be used again after a restart.
    if (!m_firebaseUid) m_firebaseUid = id;
    SentryService& sentry = SentryService::instance();
    sentry.setUserId(id);
    // True when a real uid has replaced an anonymous id already in use. Say "anon_x" was current
    // and the token gave "u1": "anon_x" is handed over as the pre-login id and then forgotten.
    // While the anonymous id is still the current one, the two are equal and it is kept.
    if (m_anonymousId && *m_anonymousId != id) {
        sentry.setPreloginId(*m_anonymousId);
        m_anonymousId.reset();
    }
    consoleLog(QStringLiteral("[AuthFlow] Sentry user id set from decoded uid"));
}

// Takes back a sign-in that passed its checks but could not be stored. The message and the state
// are set last, over those that runSignupCheck left behind. The callers notify and then emit
// signInRolledBack.
void AuthProvider::markSecureStorageUnavailable() {
    clearSessionSideState();
    forgetCredentials();
    m_isNewAccount = false;
    m_errorMessage = kSecureStoreMessage;
    m_state = AuthState::error;
}

QCoro::Task<void> AuthProvider::recordPendingWithdrawal(QString steamId) {
    try {
        // The account is told first and the pending mark cleared second. If the call throws, the
        // mark stays and the next sign-in that finds a recorded yes tries again.
        co_await m_consent->recordConsent(steamId, false);
        StorageService::instance().setTelemetryWithdrawalPending(steamId, false);
        consoleLog(QStringLiteral("[AuthFlow] Telemetry withdrawal recorded"));
    } catch (...) {
        consoleLog(QStringLiteral("[AuthFlow] Telemetry withdrawal still not recorded: ") + exceptionText());
    }
}

QCoro::Task<void> AuthProvider::runPostSignInTasks(int status) {
    // Nobody awaits this task, so the provider can be destroyed while it is suspended; the pointer
    // then reads null. Once the id and the service are copied into locals below, no member is used
    // any more.
    QPointer<AuthProvider> self(this);
    try {
        if (nonEmpty(m_steamId)) AnalyticsService::instance().identify(*m_steamId);
        AnalyticsService::instance().ensureSystemInfo();
        co_await syncPosthogMapping();
    } catch (...) {
        consoleLog(QStringLiteral("[AuthFlow] analytics identity sync failed: ") + exceptionText());
    }
    // The id is tested again because a logout during the mapping request resets it; the remaining
    // steps then have no account to work for.
    if (!self || !nonEmpty(m_steamId)) co_return;
    const QString steamId = *m_steamId;
    ConsentService* consent = m_consent;
    try {
        co_await consent->ensureMilestoneFieldsOnLatestConsent(steamId);
    } catch (...) {
        consoleLog(QStringLiteral("[AuthFlow] ensureMilestoneFieldsOnLatestConsent failed: ") + exceptionText());
    }
    if (status == 409 || (status >= 200 && status <= 299)) {
        try {
            const QString field = QString::fromLatin1(ConsentService::kMilestoneAccountCreated);
            // The event goes out only while the milestone is pending and is marked afterwards, so
            // later sign-ins do not repeat it. With this order a failed mark can cause a second
            // event, but not a lost one.
            if (co_await consent->isMilestonePending(field)) {
                AnalyticsService::instance().logEvent(QStringLiteral("mls_accountcreated"));
                co_await consent->markMilestone(field);
            }
        } catch (...) {
            consoleLog(QStringLiteral("[AuthFlow] accountCreated milestone check/update failed: ") + exceptionText());
        }
    }
}

QCoro::Task<void> AuthProvider::syncPosthogMapping() {
    // After a logout in the meantime the uid is empty, so it is filled again before it is read.
    if (!m_firebaseUid) m_firebaseUid = analyticsAccountId();
    const QString uid = *m_firebaseUid;
    const QString distinctId = AnalyticsService::instance().distinctId();
    consoleLog(QStringLiteral("[AuthFlow] _syncPosthogMapping called with firebaseUid=") + uid + QStringLiteral(" distinctId=") +
               distinctId);
    if (!nonEmpty(m_steamId)) {
        consoleLog(QStringLiteral("[AuthFlow] _syncPosthogMapping skipped: missing firebaseUid or steamId"));
        co_return;
    }
    consoleLog(QStringLiteral("[AuthFlow] Posting post_hog mapping to backend..."));
    try {
        co_await m_consent->api().postPosthogMapping(distinctId);
        consoleLog(QStringLiteral("[AuthFlow] post_hog mapping synced for uid=") + uid);
    } catch (...) {
        // Caught here so that a failed mapping does not end the caller, whose milestone steps
        // still follow.
        consoleLog(QStringLiteral("[AuthFlow] Failed to sync post_hog mapping: ") + exceptionText());
    }
}

// ---- browser sign-in ---------------------------------------------------------------------------

QString AuthProvider::buildSteamLoginUrl(const std::optional<QString>& nonce) const {
    const QString base = BackendEndpoints::current().primaryApiHost + QStringLiteral("/auth/steam/login");
    if (!nonce || nonce->isEmpty()) return base;
    // The separator depends on whether the base address already has a query. The nonce is encoded
    // because its Base64 form ends in '=' padding, which travels as "%3D"; handleAuthCallback
    // decodes it again before comparing.
    return base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("state=") +
           QString::fromLatin1(QUrl::toPercentEncoding(*nonce, "-_.~"));
}

// First half of the browser sign-in: it makes a nonce, opens the login address and starts the wait
// for an answer, and handleAuthCallback finishes the job. A second call replaces the nonce, so a
// link from the earlier attempt no longer matches.
QCoro::Task<void> AuthProvider::startSteamLogin() {
    m_browserSignInMove = ++m_playerAuthMoves;
    m_lastAttempt = SignInAttempt::browser;
    m_callbackWait.reset();
    m_errorMessage.reset();
    m_signInLinkFallback.reset();
    m_state = AuthState::authenticating;
    m_isSigningIn = true;
    // Left uninitialized because generate overwrites all 32 bytes. They give 256 random bits from
    // the system generator and a text of 44 characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    m_loginNonce = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    // Taken from the monotonic clock, so setting the computer's time neither extends nor shortens
    // the life of the nonce.
    m_loginNonceIssuedMs = Clock::instance().monotonicMs();
    notify();

    const QString address = buildSteamLoginUrl(m_loginNonce);
    QPointer<AuthProvider> self(this);
    bool opened = false;
    QString reason;
    try {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid()) throw std::runtime_error(url.errorString().toStdString());
        const UrlOpener opener = urlOpener();
        if (!opener) throw std::runtime_error("no URL opener available");
        opened = co_await opener(url, UrlLaunchMode::externalApplication);
    } catch (...) {
        reason = exceptionText();
    }
    // The provider can be gone after waiting for the opener, so this test stands before the first
    // use of a member. Only locals were touched since the co_await.
    if (!self) co_return;
    if (!opened) {
        showBrowserNotOpened(address, reason.isEmpty() ? QStringLiteral("launchUrl returned false") : reason);
        co_return;
    }
    // Nothing may come back: an opener that reported success and opened nothing, a browser closed
    // before the end. This same attempt (its nonce) is the one the wait belongs to.
    if (m_state != AuthState::authenticating || !m_isSigningIn) co_return;
    const std::optional<QString> nonce = m_loginNonce;
    m_callbackWait = Clock::instance().createTimer(this);
    m_callbackWait->setSingleShot(true);
    connect(m_callbackWait.get(), &ClockTimer::timeout, this, [this, address, nonce] {
        // At the time-out the attempt may have been cancelled, answered or started anew. After a
        // new start the flag and the state look just the same, and only the nonce shows that this
        // wait belongs to the older attempt.
        if (!m_isSigningIn || m_state != AuthState::authenticating || m_loginNonce != nonce) return;
        showNothingCameBack(address);
    });
    m_callbackWait->start(kBrowserCallbackWaitMs);
}

// Sets the error state but leaves m_isSigningIn and the nonce alone. handleAuthCallback tests
// those two and not m_state, which is why a link opened by hand still gets through.
void AuthProvider::showBrowserNotOpened(const QString& address, const QString& reason) {
    m_signInLinkFallback = address;
    m_errorMessage = QStringLiteral(
        "Couldn't open your browser for Steam sign-in. Copy the sign-in link and open it manually to continue.");
    m_state = AuthState::error;
    // The sign-in stays pending so the copied link, opened by hand, completes this same sign-in.
    consoleLog(QStringLiteral("[AuthFlow] Steam login could not open a browser: ") + reason);
    notify();
}

void AuthProvider::showNothingCameBack(const QString& address) {
    // The browser did open: saying it could not would send the player looking for a fault that
    // isn't there. The link still completes this sign-in, so it stays on offer.
    m_signInLinkFallback = address;
    m_errorMessage = QStringLiteral("Sign in did not finish. Try again.");
    m_state = AuthState::error;
    consoleLog(QStringLiteral("[AuthFlow] Steam login got no answer from the browser within %1 s").arg(kBrowserCallbackWaitMs / 1000));
    notify();
}

void AuthProvider::cancelSteamLogin() {
    if (!m_isSigningIn) return;
    m_callbackWait.reset();
    // This is what makes a late link count for nothing: handleAuthCallback tests the flag before
    // it looks at the nonce.
    m_isSigningIn = false;
    // A cancelled sign-in ignores its callback: its link would complete nothing.
    m_signInLinkFallback.reset();
    m_errorMessage = QStringLiteral("Sign in was cancelled. Select Sign in with Steam to try again.");
    m_state = AuthState::error;
    consoleLog(QStringLiteral("[AuthFlow] cancelSteamLogin(): ") + *m_errorMessage);
    notify();
}

// Meaningful only while a nonce exists, which the caller tests first. An age exactly equal to the
// lifetime still counts as valid.
bool AuthProvider::pendingLoginExpired() const {
    return Clock::instance().monotonicMs() - m_loginNonceIssuedMs > kLoginNonceLifetimeMs;
}

// Expects the three dot-separated parts of a JWT and reads "uid" from the middle one. Another
// number of parts, a payload that is not an object, and a missing or null uid give an empty
// result; a payload that cannot be decoded or parsed is logged and gives the same.
std::optional<QString> AuthProvider::extractUidFromCustomToken(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    try {
        // JWT parts come without '=' padding, which is put back here: 22 characters leave a
        // remainder of 2, so two signs are added to reach 24.
        QByteArray middle = parts[1].toLatin1();
        while (middle.size() % 4 != 0) middle.append('=');
        // Without the abort option Qt skips invalid characters and decodes the rest, and a damaged
        // payload would go on to the JSON parser as if it were whole.
        const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding |
                                                                        QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw std::runtime_error("token payload is not base64url");
        const QString text = QString::fromUtf8(*decoded);
        const Json payload = jr::parseJsonText(text.toUtf8());
        if (!payload.is_object()) return std::nullopt;
        const auto it = payload.find("uid");
        if (it == payload.end() || it->is_null()) return std::nullopt;
        return jr::textForm(*it);
    } catch (...) {
        consoleLog(QStringLiteral("[AuthFlow] Failed to extract uid from custom token: ") + exceptionText());
    }
    return std::nullopt;
}

void AuthProvider::decodeUidFromToken(const QString& token) {
    // The claim is not verified: it only labels crash reports and the analytics mapping.
    const std::optional<QString> uid = extractUidFromCustomToken(token);
    if (nonEmpty(uid)) {
        m_firebaseUid = uid;
        consoleLog(QStringLiteral("[AuthFlow] uid decoded from custom token: ") + *uid);
    } else {
        // The old uid is not kept beside a token it may not belong to; applySentryUser then fills
        // in an anonymous id.
        m_firebaseUid.reset();
        consoleLog(QStringLiteral("[AuthFlow] Could not decode uid from custom token"));
    }
    applySentryUser();
}

void AuthProvider::logCallbackParameters(const QUrl& uri) const {
    // Names only: the values carry the API token, the session token and the nonce.
    const auto items = QUrlQuery(uri).queryItems();
    if (items.isEmpty()) {
        consoleLog(QStringLiteral("[AuthFlow] handleAuthCallback queryParameters: <empty>"));
        return;
    }
    consoleLog(QStringLiteral("[AuthFlow] handleAuthCallback queryParameters:"));
    for (const auto& [name, value] : items) {
        Q_UNUSED(value);
        consoleLog(QStringLiteral("  - ") + name + QStringLiteral(": ***"));
    }
}

// Second half of the browser sign-in. The order matters: secrets go to the redactor, a sign-in
// must be in progress, the nonce must match and is then used up, and only after that do the other
// parameters count. A link that reports an error has to pass the same test, so it cannot end a
// sign-in it does not belong to.
QCoro::Task<void> AuthProvider::handleAuthCallback(QUrl uri) {
    const QUrlQuery query(uri);
    // A missing parameter gives an empty optional, and one without a value gives an empty string;
    // the checks below tell the two apart.
    auto param = [&query](const QString& name) -> std::optional<QString> {
        if (!query.hasQueryItem(name)) return std::nullopt;
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    // The secrets are known to the redactor before anything about this link can be printed.
    if (const auto t = param(QStringLiteral("token"))) SecretRedactor::registerSecret(*t);
    if (const auto t = param(QStringLiteral("firebase_token"))) SecretRedactor::registerSecret(*t);

    consoleLog(QStringLiteral("[AuthFlow] handleAuthCallback() started"));
    if (!m_isSigningIn) {
        consoleLog(QStringLiteral("[AuthFlow] Ignoring callback - no login in progress"));
        co_return;
    }
    const std::optional<QString> state = param(QStringLiteral("state"));
    const bool expired = m_loginNonce && pendingLoginExpired();
    // The comparison takes constant time, so its duration does not tell how much of a guessed
    // state was right. A missing nonce, an expired one or a link without a state fails before it.
    const bool matches = m_loginNonce && !expired && state && constantTimeEquals(state->toUtf8(), m_loginNonce->toUtf8());
    if (!matches) {
        consoleLog(QStringLiteral("[AuthFlow] Rejecting callback — state nonce mismatch"));
        // A forged or replayed link must not end the player's own sign-in, nor put an error on the
        // page that still waits for the browser: that sign-in goes on as if the link never came.
        if (m_loginNonce && !expired) co_return;
        // Only a sign-in without a usable nonce (none, or expired) ends here.
        m_loginNonce.reset();
        m_isSigningIn = false;
        m_errorMessage = QStringLiteral("Authentication could not be verified. Please try again.");
        m_state = AuthState::error;
        notify();
        co_return;
    }
    m_loginNonce.reset(); // a nonce is used once
    m_signInLinkFallback.reset(); // and so is the link that carried it
    // Cleared before the first co_await, so a second delivery of the same link is ignored even
    // while the first is still being checked.
    m_isSigningIn = false;
    m_callbackWait.reset();
    if (query.hasQueryItem(QStringLiteral("error"))) {
        m_errorMessage = param(QStringLiteral("message")).value_or(QStringLiteral("Authentication failed"));
        m_state = AuthState::error;
        consoleLog(QStringLiteral("[AuthFlow] Callback returned auth error: ") + *m_errorMessage);
        notify();
        co_return;
    }
    logCallbackParameters(uri);

    bool secureStoreFailed = false;
    try {
        const std::optional<QString> steamId = param(QStringLiteral("steam_id"));
        const std::optional<QString> token = param(QStringLiteral("token"));
        // The id goes into URL paths and storage keys: exactly 17 digits or nothing.
        if (!steamId || !token || token->isEmpty() || !isValidSteamId(*steamId))
            throw std::runtime_error("Invalid auth callback");
        m_steamId = steamId;
        m_apiKey = token;
        consoleLog(QStringLiteral("[AuthFlow] Callback parsed steam_id/token successfully"));
        m_firebaseToken = param(QStringLiteral("firebase_token"));
        if (nonEmpty(m_firebaseToken)) decodeUidFromToken(*m_firebaseToken);
        // decodeUidFromToken ends with this call itself; it is needed here for links that carry no
        // Firebase token.
        applySentryUser();
        m_state = AuthState::checkingEligibility;
        notify();

        // False, as with a typed sign-in: the token has just arrived, so the backend is asked
        // whatever this computer remembers about the account.
        const bool ok = co_await runSignupCheck(*token, false);
        if (ok) {
            try {
                co_await m_local->saveCredentials(*m_steamId, *m_apiKey, m_firebaseToken, m_firebaseUid);
            } catch (const SecureStorageUnavailableException&) {
                secureStoreFailed = true;
            }
        } else {
            co_await m_local->clearSession();
            m_consent->api().clearCachedApiKey();
        }
    } catch (...) {
        const QString text = exceptionText();
        consoleLog(QStringLiteral("[AuthFlow] handleAuthCallback() failed: ") + text);
        m_errorMessage = QStringLiteral("Exception: ") + text;
        m_state = AuthState::error;
    }
    if (secureStoreFailed) {
        consoleLog(QStringLiteral("[AuthFlow] handleAuthCallback() secure storage failed"));
        markSecureStorageUnavailable();
    }
    notify();
    if (secureStoreFailed) Q_EMIT signInRolledBack();
}

// ---- sign-out and account deletion ---------------------------------------------------------------

QCoro::Task<void> AuthProvider::logout() {
    // Raised first, so that a restore still in progress gives way and does not sign the player
    // back in after the logout.
    ++m_playerAuthMoves;
    try {
        co_await m_local->clearSession();
    } catch (...) {
        // A store that cannot be cleared is only logged; the steps below still end the session in
        // memory.
        consoleLog(QStringLiteral("[AuthFlow] logout() could not clear the stored session: ") + exceptionText());
    }
    clearSessionSideState();
    forgetCredentials();
    m_errorMessage.reset();
    m_state = AuthState::unauthenticated;
    notify();
}

// Goes further than logout: it also forgets the account's EULA acceptance and sign-up mark and
// resets analytics. The first two are stored under the Steam id, so they have to be cleared before
// forgetCredentials empties it.
QCoro::Task<void> AuthProvider::clearAccountFlags() {
    ++m_playerAuthMoves;
    if (nonEmpty(m_steamId)) {
        StorageService::instance().clearEulaAccepted(*m_steamId);
        // With the mark left in place, a later restore of this account would skip the sign-up
        // request.
        m_signupStore->clear(*m_steamId);
    }
    try {
        co_await m_local->clearSession();
    } catch (...) {
        consoleLog(QStringLiteral("[AuthFlow] clearAccountFlags() could not clear the stored session: ") + exceptionText());
    }
    clearSessionSideState();
    AnalyticsService::instance().reset();
    forgetCredentials();
    m_isNewAccount = false;
    m_isSigningIn = false;
    m_state = AuthState::unauthenticated;
    notify();
}

void AuthProvider::updateDeleteConfirmationInput(const QString& text) {
    // Trimmed, so a space pasted around the phrase does not matter; the words and their case still
    // have to match exactly.
    m_deleteConfirmationInput = text.trimmed();
    m_deleteAccountError.reset();
    notify();
}

void AuthProvider::resetDeleteConfirmation() {
    m_deleteConfirmationInput.clear();
    m_deleteAccountError.reset();
    m_isDeletingAccount = false;
    notify();
}

// False while a request is open as well, which keeps a second click from sending another one.
bool AuthProvider::canSubmitDelete() const {
    return m_deleteConfirmationInput == QLatin1String(kDeleteConfirmationText) && !m_isDeletingAccount;
}

// Returns whether the backend accepted the request. Acceptance clears the sign-up mark and the
// match log upload setting, but the session and the credentials stay until logout or
// clearAccountFlags is called.
QCoro::Task<bool> AuthProvider::submitDeleteMyAccount() {
    if (!canSubmitDelete()) {
        m_deleteAccountError = QStringLiteral("Please type DELETE MY ACCOUNT to confirm.");
        notify();
        co_return false;
    }
    if (!nonEmpty(m_apiKey)) {
        m_deleteAccountError = QStringLiteral("Missing session token. Please login again.");
        notify();
        co_return false;
    }
    m_isDeletingAccount = true;
    m_deleteAccountError.reset();
    notify();
    consoleLog(QStringLiteral("[DeleteAccountFlow] submitDeleteMyAccount() started"));
    QPointer<AuthProvider> self(this);
    try {
        const bool accepted = co_await m_remote->deleteAccount(*m_apiKey);
        // With the provider gone the answer is still passed on, but no member may be touched any
        // more.
        if (!self) co_return accepted;
        consoleLog(QStringLiteral("[DeleteAccountFlow] deleteMyAccount success: ") +
                   (accepted ? QStringLiteral("true") : QStringLiteral("false")));
        if (accepted) {
            if (nonEmpty(m_steamId)) m_signupStore->clear(*m_steamId);
            StorageService::instance().clearMatchLogAutoUpload();
        }
        m_isDeletingAccount = false;
        notify();
        co_return accepted;
    } catch (...) {
        if (!self) co_return false;
        consoleLog(QStringLiteral("[DeleteAccountFlow] submitDeleteMyAccount() failed: ") + exceptionText());
    }
    m_deleteAccountError = QStringLiteral("Failed to submit delete account request.");
    m_isDeletingAccount = false;
    notify();
    co_return false;
}

// Drops the flag only: runSignupCheck had already set the state to authenticated when it found
// that re-consent was due.
void AuthProvider::clearReconsentRequired() {
    m_isReconsentRequired = false;
    notify();
}
