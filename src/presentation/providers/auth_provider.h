#pragma once
// The single sign-in state of the application.
//
// Start-up creates exactly one instance (`AuthProvider::setAppInstance`), restores the saved session
// through it before the first screen, and the provider tree hands that instance out unchanged. The
// provider emits `changed()` after every visible change of its fields; screens and the route guard
// re-read what they need then.
//
// Every operation runs on the UI thread and never throws to its caller: failures end in a state
// (`error`, `restricted`, `unauthenticated`) with `errorMessage` set.
#include "data/models/auth/auth_state.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AuthRemoteDatasourceImpl;
class ClockTimer;
class AuthLocalDataSource;
class ConsentService;
class LocalSignupCompletionStore;

// How `urlOpener` should open an address: the external application is the system browser.
enum class UrlLaunchMode { platformDefault, externalApplication };

class AuthProvider : public QObject {
    Q_OBJECT
public:
    // Which way of signing in the player (or start-up) tried last: the errors on the screens belong to it.
    enum class SignInAttempt { none, restore, browser, manual };

    // Opens a URL; gives true when the platform accepted it. Tests replace it so no browser opens.
    using UrlOpener = std::function<QCoro::Task<bool>(QUrl url, UrlLaunchMode mode)>;

    // A browser sign-in left pending (browser opened, no callback) stops being accepted after this.
    static constexpr qint64 kLoginNonceLifetimeMs = 10 * 60 * 1000;
    // With the browser asked to open and nothing back after this long, the page says the sign-in did
    // not finish and offers the link to copy and a new start (an opener may report success and open
    // nothing); the sign-in stays open, so the browser's answer still completes it.
    static constexpr qint64 kBrowserCallbackWaitMs = 120 * 1000;
    // Limits of the re-consent check and the consent snapshot inside the sign-up check.
    static constexpr qint64 kConsentStepBudgetMs = 10 * 1000;
    static constexpr const char* kDeleteConfirmationText = "DELETE MY ACCOUNT";

    // `consent` defaults to the process-wide consent service.
    AuthProvider(std::shared_ptr<AuthRemoteDatasourceImpl> remote, std::shared_ptr<AuthLocalDataSource> local,
                 QObject* parent = nullptr);
    AuthProvider(std::shared_ptr<AuthRemoteDatasourceImpl> remote, std::shared_ptr<AuthLocalDataSource> local,
                 ConsentService* consent, QObject* parent = nullptr);
    ~AuthProvider() override;

    // ---- the app-wide instance (created by start-up, exposed by the provider tree) ----------------
    static AuthProvider* appInstance();
    static void setAppInstance(AuthProvider* provider); // not owned; nullptr to drop

    // The opener used by instances whose `urlOpener` was not replaced: the UI layer installs the
    // desktop's URL handler; until then opening fails (the sign-in link is offered for copying).
    static void setPlatformUrlOpener(UrlOpener opener);

    // ---- fields --------------------------------------------------------------------------------
    AuthState state() const { return m_state; }
    const std::optional<QString>& steamId() const { return m_steamId; }
    const std::optional<QString>& apiKey() const { return m_apiKey; }
    const std::optional<QString>& firebaseToken() const { return m_firebaseToken; }
    const std::optional<QString>& firebaseUid() const { return m_firebaseUid; }
    const std::optional<QString>& anonymousId() const { return m_anonymousId; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // True while a browser sign-in is awaited or the saved session is being restored.
    bool isSigningIn() const { return m_isSigningIn; }
    bool isSteamLoginInProgress() const { return m_isSigningIn; }
    const std::optional<QString>& loginNonce() const { return m_loginNonce; }
    // The sign-in address kept for copying when no browser could be opened.
    const std::optional<QString>& signInLinkFallback() const { return m_signInLinkFallback; }
    const std::optional<QString>& browserLoginUrl() const { return m_signInLinkFallback; }
    const QString& deleteConfirmationInput() const { return m_deleteConfirmationInput; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    const std::optional<QString>& deleteAccountError() const { return m_deleteAccountError; }
    // The last sign-up check answered 2xx (a new account), not 409.
    bool isNewAccount() const { return m_isNewAccount; }
    bool isNewSignup() const { return m_isNewAccount; }
    bool signupQuotaRefused() const { return m_signupQuotaRefused; }
    // Name of the restore step in progress; start-up reads it when its budget runs out.
    const std::optional<QString>& restoreStep() const { return m_restoreStep; }
    bool isReconsentRequired() const { return m_isReconsentRequired; }
    SignInAttempt lastAttempt() const { return m_lastAttempt; }

    UrlOpener urlOpener() const;
    void setUrlOpener(UrlOpener opener);

    // ---- session restore and manual sign-in ------------------------------------------------------
    // Steps: "credential_migration", "read_session", "sentry_user_id", "retire_baked_uid",
    // "signup_check"; `restoreStep` is none again when it ends.
    QCoro::Task<void> restoreManualSession();
    // Both inputs already trimmed by the manual sign-in screen.
    QCoro::Task<void> loginManually(QString steamId, QString apiKey);

    // ---- browser sign-in -------------------------------------------------------------------------
    QCoro::Task<void> startSteamLogin();
    void cancelSteamLogin();
    QString buildSteamLoginUrl(const std::optional<QString>& nonce) const;
    // The "vexarin://" callback of the browser sign-in.
    QCoro::Task<void> handleAuthCallback(QUrl uri);

    // ---- sign-out and account deletion -----------------------------------------------------------
    QCoro::Task<void> logout();
    QCoro::Task<void> clearAccountFlags(); // the full sign-out
    void updateDeleteConfirmationInput(const QString& text);
    // Empties the typed phrase, the error and the deleting flag, so a confirmation dialog starts clean.
    void resetDeleteConfirmation();
    bool canSubmitDelete() const;
    QCoro::Task<bool> submitDeleteMyAccount();

    // After the terms screen has recorded consent.
    void clearReconsentRequired();

    // The real user id when known, else the anonymous id (generated on first need and kept).
    QString analyticsAccountId();

    // ---- pure helpers ----------------------------------------------------------------------------
    // "anon_" + 28 characters of a-z, A-Z, 0-9 from the secure random source.
    static QString generateAnonymousId();
    // The unverified "uid" claim of a three-part token; a label only, never used for access.
    static std::optional<QString> extractUidFromCustomToken(const QString& token);
    // The quota message for a reset time (none: "later today"), worded in local time.
    static QString signupRateLimitMessage(const std::optional<QDateTime>& resetAt, const QDateTime& nowUtc);
    // What a sign-in says when the machine could not reach any server.
    static QString offlineMessage();
    // A Steam id usable in URL paths and storage keys: exactly 17 ASCII digits.
    static bool isValidSteamId(const QString& steamId);

Q_SIGNALS:
    void changed();
    // A sign-in whose checks passed was taken back because its credentials could not be kept:
    // whatever started while the player counted as signed in must stop. After changed().
    void signInRolledBack();

private:
    QCoro::Task<bool> runSignupCheck(QString apiKey, bool skipIfRegistered = false);
    void applySentryUser();
    QCoro::Task<void> runPostSignInTasks(int status);
    // Runs on in the background; a failure leaves the withdrawal pending for the next sign-in.
    QCoro::Task<void> recordPendingWithdrawal(QString steamId);
    QCoro::Task<void> syncPosthogMapping();
    void markSecureStorageUnavailable();
    QCoro::Task<void> retireBakedUid();
    void decodeUidFromToken(const QString& token);
    void logCallbackParameters(const QUrl& uri) const;
    void forgetCredentials();
    void clearSessionSideState(); // consent key, crash-report user, redactor secrets
    void notify();
    bool pendingLoginExpired() const;
    // The failure of a browser start: the address kept for copying, the error state, the sign-in
    // left open.
    void showBrowserNotOpened(const QString& address, const QString& reason);
    // The browser opened but nothing came back: the same link offered, the sign-in left open.
    void showNothingCameBack(const QString& address);

    std::shared_ptr<AuthRemoteDatasourceImpl> m_remote;
    std::shared_ptr<AuthLocalDataSource> m_local;
    UrlOpener m_urlOpener;
    ConsentService* m_consent = nullptr;
    std::unique_ptr<LocalSignupCompletionStore> m_signupStore;

    AuthState m_state = AuthState::unauthenticated;
    std::optional<QString> m_steamId;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_firebaseToken;
    std::optional<QString> m_firebaseUid;
    std::optional<QString> m_anonymousId;
    std::optional<QString> m_errorMessage;
    bool m_isSigningIn = false;
    // Counts the sign-ins and sign-outs the player starts; a session restore still reading the
    // keyring when one starts gives way to it. The last browser sign-in's count says whether the
    // latest one holds the signing-in flag.
    quint64 m_playerAuthMoves = 0;
    quint64 m_browserSignInMove = 0;
    std::optional<QString> m_loginNonce;
    qint64 m_loginNonceIssuedMs = 0;
    std::unique_ptr<ClockTimer> m_callbackWait; // armed while a browser sign-in waits for its answer
    std::optional<QString> m_signInLinkFallback;
    SignInAttempt m_lastAttempt = SignInAttempt::none;
    QString m_deleteConfirmationInput;
    bool m_isDeletingAccount = false;
    std::optional<QString> m_deleteAccountError;
    bool m_isNewAccount = false;
    bool m_signupQuotaRefused = false;
    bool m_lastSignupSaidInvalid = false; // the last check failed because the backend refused the account
    std::optional<QString> m_restoreStep;
    bool m_isReconsentRequired = false;
};
