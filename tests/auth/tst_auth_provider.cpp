/*
 * Runs AuthProvider from end to end against a local fake backend and a fake keyring, over the real
 * storage service. A test builds a Rig, scripts the backend's answers before the call that needs
 * them, awaits provider calls and compares state, message and stored session. A browser sign-in
 * takes two steps: startLogin() creates the nonce, and callback() has to bring it back. Storage,
 * the secret redactor, telemetry and the reachability checker are process-wide, so two rigs in one
 * test share what was recorded there, and init() resets what the next test relies on.
 */
#include "test_registry.h"

#include "auth_test_env.h"
#include "fake_account_backend.h"
#include "fake_secure_store.h"
#include "fixed_reachability.h"

#include "core/services/consent/consent_service.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"

#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <time.h>

namespace {
// Seventeen digits: the rows for bad IDs are made from this one by cutting it to 16 characters or
// adding an eighteenth.
const QString kSteamId = QStringLiteral("76561198000000001");
const QString kApiKey = QStringLiteral("api-key-0123456789");

// A three-part token whose middle part carries `payload`.
QString tokenWithPayload(const QByteArray& payload) {
    // The payload is base64url without padding, as in a JWT. {"uid":"abc"} is 13 bytes, which
    // gives 18 characters once the two closing = signs are left off. The outer parts are plain
    // words, since the uid comes from the middle one.
    return QStringLiteral("header.") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".signature");
}

// One provider with its surroundings. The backend is declared first because the constructor asks
// it for its URL. The lambdas set up there capture this, so a Rig has to stay where it was built.
struct Rig {
    FakeBackend backend;
    std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
    std::shared_ptr<AuthRemoteDatasourceImpl> remote;
    std::shared_ptr<AuthLocalDataSource> local;
    // Kept to the end of the process (never deleted): the provider's post-sign-in tasks run on in
    // the background and may still be talking to them when the rig goes.
    ConsentApiService* consentApi = nullptr;
    ConsentService* consent = nullptr;
    std::unique_ptr<AuthProvider> provider;
    int notifications = 0;
    QList<QUrl> opened;
    bool openResult = true;

    explicit Rig(std::optional<QString> baseUrl = std::nullopt) {
        // Only the account calls follow baseUrl; the consent service below keeps talking to the
        // rig's own backend even in the row where the account host is unreachable.
        remote = std::make_shared<AuthRemoteDatasourceImpl>(baseUrl.value_or(backend.baseUrl()));
        local = std::make_shared<AuthLocalDataSource>(store);
        // The consent backend lives on the same host; without routes it answers 404, which the
        // consent rules treat as "unavailable" and "no re-consent".
        consentApi = new ConsentApiService(backend.baseUrl());
        consent = new ConsentService(*consentApi);
        provider = std::make_unique<AuthProvider>(remote, local, consent);
        // Counting the signal lets tests prove that an ignored callback really was silent, which
        // comparing the state alone would not show.
        QObject::connect(provider.get(), &AuthProvider::changed, [this] { ++notifications; });
        // Stands in for the browser: the URL is recorded and openResult returned. The flag is read
        // when the opener runs, so a test can still change it after the rig is built.
        provider->setUrlOpener([this](QUrl url, UrlLaunchMode mode) -> QCoro::Task<bool> {
            Q_ASSERT(mode == UrlLaunchMode::externalApplication);
            opened << url;
            co_return openResult;
        });
    }
    // Plants the session directly in the fake's map, so no write through the store takes place.
    // The Steam ID also goes into the auth box, as a finished save leaves it, which lets restore()
    // check that a rejected session loses both copies.
    void storeSession() {
        store->entries.insert("steam_id", kSteamId);
        store->entries.insert("api_key", kApiKey);
        authtest::putRaw(StorageService::kAuthBox, "steam_id", Json(kSteamId.toStdString()));
    }
    // Looks at the keyring values alone; tests that care about the copy in the auth box check it
    // separately.
    bool sessionStored() const { return store->entries.value("api_key") == kApiKey && store->entries.value("steam_id") == kSteamId; }
    void restore() { QCoro::waitFor(provider->restoreManualSession()); }
    void callback(const QString& query) { QCoro::waitFor(provider->handleAuthCallback(QUrl(QStringLiteral("vexarin://auth/callback?") + query))); }
    // Starts a browser sign-in and gives its nonce, percent-encoded for a callback query.
    QString startLogin() {
        QCoro::waitFor(provider->startSteamLogin());
        return QString::fromLatin1(QUrl::toPercentEncoding(provider->loginNonce().value_or(QString())));
    }
    // Expects state to be percent-encoded already, as startLogin() returns it. The nonce ends in
    // =, which has to travel as %3D inside the query.
    QString goodCallback(const QString& state) const {
        return QStringLiteral("state=") + state + QStringLiteral("&steam_id=") + kSteamId + QStringLiteral("&token=") + kApiKey;
    }
};
} // namespace

class AuthProviderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Quota messages are worded in local time.
        qputenv("TZ", "UTC");
        // The C library picks up a changed TZ through tzset(). Without it the times in the
        // expected messages could shift with the time zone of the machine.
        tzset();
    }
    void init() {
        authtest::freshStorage();
        // Several tests expect an empty set of known secrets at their end, and an API key
        // registered by an earlier test would break them.
        SecretRedactor::clearKnownSecrets();
        // These rows are about a connected machine, whatever the network of the one running them.
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(true));
    }
    // The fixed checker is shared by the process, so it is taken out again before other tests run.
    void cleanup() { ReachabilityChecker::setShared(nullptr); }

    // ---- start-up restore ------------------------------------------------------------------

    void restore_data() {
        QTest::addColumn<int>("answer");          // 0: backend unreachable
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("sessionKept");
        QTest::addColumn<QString>("message");
        // The table separates three groups of answers. 409 and 201 both sign the player in. 400,
        // 401 and 403 reject the account, so the saved session is deleted. 429, the 5xx answers
        // and an unreachable host say nothing about the credentials, so the session is kept for
        // another attempt.
        QTest::newRow("registered") << 409 << int(AuthState::authenticated) << true << "";
        QTest::newRow("new account") << 201 << int(AuthState::authenticated) << true << "";
        QTest::newRow("revoked key") << 401 << int(AuthState::unauthenticated) << false << "Unexpected server response (401)";
        QTest::newRow("forbidden") << 403 << int(AuthState::unauthenticated) << false << "Unexpected server response (403)";
        // At start-up a restricted account ends as plainly signed out and without a message, while
        // the same 400 after a manual sign-in gives AuthState::restricted.
        QTest::newRow("restricted") << 400 << int(AuthState::unauthenticated) << false << "";
        QTest::newRow("busy") << 503 << int(AuthState::error) << true << "Our servers are temporarily busy. Please try again in a moment.";
        QTest::newRow("server error") << 500 << int(AuthState::error) << true << "Our servers are temporarily busy. Please try again in a moment.";
        QTest::newRow("steam down") << 502 << int(AuthState::error) << true << "Steam is temporarily unreachable. Please try again in a moment.";
        QTest::newRow("unreachable") << 0 << int(AuthState::error) << true << "Our servers are temporarily busy. Please try again in a moment.";
        QTest::newRow("quota") << 429 << int(AuthState::error) << true << "Too many sign-in attempts today. Please try again later today.";
    }
    void restore() {
        QFETCH(int, answer);
        QFETCH(int, state);
        QFETCH(bool, sessionKept);
        QFETCH(QString, message);
        Rig rig(answer == 0 ? std::optional<QString>(authtest::refusingBaseUrl()) : std::nullopt);
        if (answer == 429) FakeAccountBackend::signupQuota(rig.backend, "");
        else if (answer) FakeAccountBackend::signup(rig.backend, answer);
        rig.storeSession();

        rig.restore();
        QCOMPARE(int(rig.provider->state()), state);
        QCOMPARE(rig.sessionStored(), sessionKept);
        // The copy in the auth box has to share the fate of the keyring entries, as it would
        // otherwise bring back the Steam ID of a deleted session.
        QCOMPARE(authtest::rawText(StorageService::kAuthBox, "steam_id").has_value(), sessionKept);
        QCOMPARE(rig.provider->errorMessage().value_or(QString()), message);
        const bool signedIn = state == int(AuthState::authenticated);
        // The getters show credentials only after a successful sign-in. In the 503 row the session
        // is still stored, yet steamId() and apiKey() are both empty.
        QCOMPARE(rig.provider->steamId(), signedIn ? std::optional<QString>(kSteamId) : std::nullopt);
        QCOMPARE(rig.provider->apiKey(), signedIn ? std::optional<QString>(kApiKey) : std::nullopt);
        QCOMPARE(rig.provider->isNewSignup(), answer == 201);
        // The progress step has to be cleared on failures too, or whatever displays it would stay
        // at the last step.
        QVERIFY(!rig.provider->restoreStep());
        QVERIFY(!rig.provider->isSigningIn());
    }

    void restoreWithoutUsableCredentials_data() {
        QTest::addColumn<bool>("keyringUnavailable");
        QTest::newRow("nothing saved") << false;
        QTest::newRow("keyring unavailable") << true;
    }
    void restoreWithoutUsableCredentials() {
        QFETCH(bool, keyringUnavailable);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        if (keyringUnavailable) {
            // The session is planted before the keyring is switched off, so both entries exist but
            // can't be read. The Steam ID in the auth box is not enough to send a sign-up request.
            rig.storeSession();
            rig.store->setUnavailable();
        }
        rig.restore();
        QCOMPARE(rig.provider->state(), AuthState::unauthenticated);
        QCOMPARE(rig.backend.count("POST", "/signup"), 0);
        // A locked keyring is no reason to forget what it holds.
        QCOMPARE(rig.store->entries.size(), keyringUnavailable ? 2 : 0);
    }

    void restoreStepsAndRegisteredShortcut() {
        Rig rig;
        FakeAccountBackend::signupHangs(rig.backend);
        rig.storeSession();
        // The task is not awaited yet. A QCoro task runs at once up to its first suspension, so
        // isSigningIn() is already true on the next line.
        auto pending = rig.provider->restoreManualSession();
        QVERIFY(rig.provider->isSigningIn());
        // Turns the event loop until the request has arrived and is being held, which pins the
        // restore at the step checked next.
        QTRY_COMPARE(rig.backend.heldCount(), 1);
        QCOMPARE(rig.provider->restoreStep(), std::optional<QString>("signup_request"));
        QCOMPARE(rig.provider->state(), AuthState::checkingEligibility);
        // The answer has to be released before the wait below, which would otherwise never end.
        rig.backend.releaseHeld();
        QCoro::waitFor(std::move(pending));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        QVERIFY(!rig.provider->restoreStep());

        // A 409 records the sign-up: the start after it sends no request at all.
        Rig registered;
        FakeAccountBackend::signup(registered.backend, 409);
        registered.storeSession();
        registered.restore();
        QVERIFY(StorageService::instance().isSignupComplete(kSteamId));
        // A third rig with its own backend, which has no sign-up route. It shares only the storage
        // service with the rig before it, so the recorded sign-up is what lets it in.
        Rig next;
        next.storeSession();
        next.restore();
        QCOMPARE(next.provider->state(), AuthState::authenticated);
        QCOMPARE(next.backend.count("POST", "/signup"), 0);
    }

    // The sign-in page is usable before the start-up restore runs and while a keyring that answers
    // late keeps it reading: a sign-in the player started stays as it ended, whatever the restore
    // finds.
    void aLateRestoreGivesWayToThePlayersSignIn_data() {
        QTest::addColumn<bool>("restoreFirst");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused while the keyring reads") << true << 418 << int(AuthState::error) << "Unexpected server response (418)";
        QTest::newRow("accepted while the keyring reads") << true << 201 << int(AuthState::authenticated) << "";
        QTest::newRow("refused before the restore starts") << false << 418 << int(AuthState::error) << "Unexpected server response (418)";
        QTest::newRow("accepted before the restore starts") << false << 201 << int(AuthState::authenticated) << "";
    }
    // Lets a manual sign-in finish while the restore is suspended in its first keyring read, or
    // before the restore starts at all, and then lets the restore run to its end. State, message
    // and stored session have to be those of the sign-in.
    void aLateRestoreGivesWayToThePlayersSignIn() {
        QFETCH(bool, restoreFirst);
        QFETCH(int, answer);
        QFETCH(int, state);
        QFETCH(QString, message);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, answer);
        QTimer keyringAnswers;
        keyringAnswers.setSingleShot(true);
        bool held = false;
        // Suspends the first read until the timer fires and lets later ones through. The manual
        // sign-in needs that, since it runs while the restore is still waiting and the timer has
        // not been started.
        rig.store->beforeRead = [&held, &keyringAnswers](const QString&) -> QCoro::Task<void> {
            if (held) co_return;  // only the first read waits
            held = true;
            co_await qCoro(&keyringAnswers, &QTimer::timeout);
        };
        std::optional<QCoro::Task<void>> restoring;
        if (restoreFirst) {
            restoring.emplace(rig.provider->restoreManualSession());
            // Proves that the restore has reached the keyring before the sign-in begins; otherwise
            // the row would not test the overlap.
            QVERIFY(held);
        } else {
            // Marks the single wait as used, so no read is suspended in the rows where the sign-in
            // comes first.
            held = true;
        }
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        QCOMPARE(int(rig.provider->state()), state);
        if (!restoring) restoring.emplace(rig.provider->restoreManualSession());
        // Started only after the sign-in has ended. The timeout fires once waitFor below turns the
        // event loop, and the suspended restore then goes on with what it reads.
        keyringAnswers.start(0);
        QCoro::waitFor(std::move(*restoring));
        // In the 418 rows nothing is stored, so a restore that applied its own result would
        // replace the error with a plain signed-out state and lose the message.
        QCOMPARE(int(rig.provider->state()), state);
        QCOMPARE(rig.provider->errorMessage().value_or(QString()), message);
        QCOMPARE(rig.sessionStored(), state == int(AuthState::authenticated));
        QVERIFY(!rig.provider->isSigningIn());
    }

    void retiredSharedUidIsReplaced() {
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        rig.storeSession();
        rig.store->entries.insert("firebase_token", "old.session.token");
        // The retired id is planted in both sources, the box here and the token's claim below, so
        // neither of them may supply the uid.
        authtest::putRaw(StorageService::kAuthBox, "firebase_uid", Json("vexarin-shared-uid"));
        // A token whose claim is the retired id again.
        rig.store->entries.insert("firebase_token", tokenWithPayload(R"({"uid":"vexarin-shared-uid"})"));
        ConsoleCapture console;
        rig.restore();
        const QString uid = rig.provider->firebaseUid().value_or(QString());
        // The prefix anon_ takes 5 of the 33 characters, which leaves 28 for the generated part.
        QVERIFY2(uid.startsWith("anon_") && uid.size() == 33, qPrintable(uid));
        // The token has to go as well, because its claim would bring the retired id back the next
        // time it was decoded.
        QVERIFY(!rig.store->entries.contains("firebase_token"));
        // The replacement is saved, so later starts can keep the same id instead of making up
        // another one.
        QCOMPARE(authtest::rawText(StorageService::kAuthBox, "firebase_uid"), std::optional<QString>(uid));
        QVERIFY(console.contains("[AuthFlow] retired the shared baked uid (#418)"));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
    }

    // ---- manual sign-in ---------------------------------------------------------------------

    void manualSignIn_data() {
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << kSteamId << kApiKey << "";
        QTest::newRow("16 characters") << kSteamId.left(16) << kApiKey << "Exception: Invalid Steam ID";
        QTest::newRow("18 characters") << kSteamId + "1" << kApiKey << "Exception: Invalid Steam ID";
        // This value and the next are both 17 characters long, so the length check lets them pass
        // and it is the digit check that has to stop them.
        QTest::newRow("not digits") << "7656119800000000a" << kApiKey << "Exception: Invalid Steam ID";
        QTest::newRow("path characters") << "7656119800/../../" << kApiKey << "Exception: Invalid Steam ID";
        QTest::newRow("empty token") << kSteamId << "" << "Exception: Invalid API token";
    }
    // Valid input has to reach the backend and end in a stored session; invalid input has to fail
    // before anything is sent or saved.
    void manualSignIn() {
        QFETCH(QString, steamId);
        QFETCH(QString, apiKey);
        QFETCH(QString, message);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 201);
        QCoro::waitFor(rig.provider->loginManually(steamId, apiKey));
        if (message.isEmpty()) {
            QCOMPARE(rig.provider->state(), AuthState::authenticated);
            QVERIFY(rig.sessionStored());
            // A manual sign-in brings no session token, so none may appear in the keyring.
            QVERIFY(!rig.store->entries.contains("firebase_token"));
            QVERIFY(rig.provider->isNewSignup());
            QVERIFY(SecretRedactor::knownSecretsSnapshot().contains(kApiKey));
        } else {
            QCOMPARE(rig.provider->state(), AuthState::error);
            QCOMPARE(rig.provider->errorMessage(), std::optional<QString>(message));
            QVERIFY(rig.store->entries.isEmpty());
            QCOMPARE(rig.backend.count("POST", "/signup"), 0);
        }
    }

    void manualSignInOutcomes_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("registeredBefore");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        // The quota answer by itself doesn't tell whether the account exists. The recorded sign-up
        // does, so the sign-in goes through as if the backend had said 409.
        QTest::newRow("quota for a registered account counts as 409") << 429 << true << int(AuthState::authenticated) << "";
        // The clock stands at 12:00 and the quota answer carries 120 seconds, which gives 12:02 in
        // the message.
        QTest::newRow("quota") << 429 << false << int(AuthState::error) << "Too many sign-in attempts today. Please try again after 12:02.";
        QTest::newRow("restricted") << 400 << false << int(AuthState::restricted) << "";
        QTest::newRow("unexpected") << 418 << false << int(AuthState::error) << "Unexpected server response (418)";
    }
    void manualSignInOutcomes() {
        QFETCH(int, answer);
        QFETCH(bool, registeredBefore);
        QFETCH(int, state);
        QFETCH(QString, message);
        // Fixes the current time before the sign-in, because the wording depends on both the time
        // and the date of the reset.
        ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC));
        Rig rig;
        if (answer == 429) FakeAccountBackend::signupQuota(rig.backend, "", "120");
        else FakeAccountBackend::signup(rig.backend, answer);
        if (registeredBefore) StorageService::instance().setSignupComplete(kSteamId);
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        QCOMPARE(int(rig.provider->state()), state);
        QCOMPARE(rig.provider->errorMessage().value_or(QString()), message);
        QCOMPARE(rig.sessionStored(), state == int(AuthState::authenticated));
    }

    // A withdrawal the account never recorded (switched off while offline) outlasts the account's
    // older "yes": sign-in keeps telemetry off and records the "no" again; without one, the
    // account's choice is taken as before.
    void aWithdrawalTheAccountMissedHoldsAtSignIn_data() {
        QTest::addColumn<bool>("pending");
        QTest::newRow("withdrawal pending") << true;
        QTest::newRow("nothing pending") << false;
    }
    void aWithdrawalTheAccountMissedHoldsAtSignIn() {
        QFETCH(bool, pending);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        // The current legal versions equal those in the account's record below (v2 and v3), so the
        // outcome depends on the telemetry choice alone and not on outdated terms.
        rig.backend.reply("GET", "/consent/legal-versions",
                          FakeBackend::json(200, R"({"terms_of_use_version":"v2","privacy_policy_version":"v3"})"));
        rig.backend.reply("GET", "/consent/records",
                          FakeBackend::json(200, R"({"records":[{"telemetry_consent":true,"terms_of_use_version":"v2","privacy_policy_version":"v3"}]})"));
        rig.backend.reply("POST", "/consent/records", FakeBackend::json(201, R"({"doc_id":"d-2"})"));
        // Starts with telemetry off, so consent found after the sign-in can only come from the
        // account's record.
        TelemetryService::instance().applyConsent(false);
        StorageService::instance().setTelemetryWithdrawalPending(kSteamId, pending);
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        // Pending withdrawal: the account says yes, yet telemetry stays off. Nothing pending: the
        // same record switches it on.
        QCOMPARE(TelemetryService::instance().consentGiven(), !pending);
        QCOMPARE(StorageService::instance().getTelemetrySelected(), !pending);
        // Counts the requests that record a "no". The method is compared too, because reading the
        // records uses the same path.
        const auto withdrawals = [&rig] {
            int n = 0;
            for (const FakeBackend::Request& r : rig.backend.requests())
                if (r.method == "POST" && r.path == "/consent/records" && r.body.find("\"telemetry_consent\":false") != std::string::npos) ++n;
            return n;
        };
        if (pending) {
            // The record is sent by a background task after loginManually() has returned, so the
            // test has to poll for it. The pending mark may go only once the account has the "no",
            // or a failed request would lose the withdrawal.
            QTRY_COMPARE(withdrawals(), 1);
            QTRY_VERIFY(!StorageService::instance().isTelemetryWithdrawalPending(kSteamId));
            QVERIFY(!TelemetryService::instance().consentGiven());
        } else {
            QCOMPARE(withdrawals(), 0);
        }
        // The telemetry service is a singleton and is not touched by init(), so the consent set
        // here has to be undone by the test itself.
        TelemetryService::instance().resetForTest();
    }

    // The backend accepts the account, but the key can't be stored. The sign-in then fails as a
    // whole: no entry remains in the keyring, no key in the provider and no secret in the
    // redactor.
    void secureStoreRefusal() {
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        rig.store->failingWrites.insert("api_key");
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        QCOMPARE(rig.provider->state(), AuthState::error);
        QVERIFY(rig.provider->errorMessage()->startsWith("Couldn't save your sign-in securely"));
        QVERIFY(rig.store->entries.isEmpty());
        QVERIFY(!rig.provider->apiKey());
        QVERIFY(SecretRedactor::knownSecretsSnapshot().isEmpty());
    }

    void quotaMessage_data() {
        QTest::addColumn<QDateTime>("reset");
        QTest::addColumn<QString>("message");
        // An invalid date stands for "no reset time known" in this column; the test turns it into
        // an empty optional.
        QTest::newRow("none") << QDateTime() << "Too many sign-in attempts today. Please try again later today.";
        QTest::newRow("later today") << QDateTime(QDate(2026, 12, 15), QTime(18, 30), Qt::UTC)
                                     << "Too many sign-in attempts today. Please try again after 18:30.";
        // The wording goes by calendar day and not by distance: 09:05 on the 16th is 21 hours and
        // 5 minutes after the fixed noon of the 15th, but is still called tomorrow.
        QTest::newRow("tomorrow") << QDateTime(QDate(2026, 12, 16), QTime(9, 5), Qt::UTC)
                                  << "Too many sign-in attempts today. Please try again after 09:05 tomorrow.";
        QTest::newRow("later date") << QDateTime(QDate(2026, 12, 18), QTime(7, 0), Qt::UTC)
                                    << "Too many sign-in attempts today. Please try again after 07:00 on 2026-12-18.";
    }
    void quotaMessage() {
        QFETCH(QDateTime, reset);
        QFETCH(QString, message);
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        QCOMPARE(AuthProvider::signupRateLimitMessage(reset.isValid() ? std::optional<QDateTime>(reset) : std::nullopt, now), message);
    }

    // ---- browser sign-in ----------------------------------------------------------------------

    void browserSignIn() {
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 201);
        const QString state = rig.startLogin();
        QCOMPARE(rig.provider->loginNonce()->size(), 44);
        QCOMPARE(rig.opened.size(), 1);
        // The parameter is decoded before the comparison, which shows that the nonce survives the
        // trip through the URL unchanged.
        QCOMPARE(QUrlQuery(rig.opened[0]).queryItemValue("state", QUrl::FullyDecoded), *rig.provider->loginNonce());
        QCOMPARE(rig.opened[0].path(), QStringLiteral("/auth/steam/login"));
        QCOMPARE(rig.provider->state(), AuthState::authenticating);

        const QString sessionToken = tokenWithPayload(R"({"uid":"user-42"})");
        ConsoleCapture console;
        rig.callback(rig.goodCallback(state) + QStringLiteral("&firebase_token=") + sessionToken);
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        QCOMPARE(rig.provider->firebaseUid(), std::optional<QString>("user-42"));
        QVERIFY(rig.sessionStored());
        QCOMPARE(rig.store->entries.value("firebase_token"), sessionToken);
        QCOMPARE(authtest::rawText(StorageService::kAuthBox, "firebase_uid"), std::optional<QString>("user-42"));
        QVERIFY(!rig.provider->isSigningIn());
        // The nonce is used up by the successful callback. replayedCallback() relies on this when
        // it sends the same link twice.
        QVERIFY(!rig.provider->loginNonce());
        // The secrets never reach the console, and the redactor knows them from the start.
        for (const QString& line : console.lines()) {
            // The nonce is decoded first, because a log line could contain it in its plain form
            // and the encoded text would not match that.
            QVERIFY2(!line.contains(kApiKey) && !line.contains(sessionToken) && !line.contains(QUrl::fromPercentEncoding(state.toLatin1())),
                     qPrintable(line));
        }
        QVERIFY(console.contains("  - token: ***"));
        QVERIFY(SecretRedactor::knownSecretsSnapshot().contains(kApiKey));
        QVERIFY(SecretRedactor::knownSecretsSnapshot().contains(sessionToken));
    }

    void refusedCallbackKeepsSignInInProgress_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("wrong state") << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA%3D";
        QTest::newRow("no state") << "";
    }
    void refusedCallbackKeepsSignInInProgress() {
        QFETCH(QString, state);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        const QString realState = rig.startLogin();
        // Nonce, state and notification count are noted after the sign-in has started, so the
        // comparisons below show that the refused callback changed none of them.
        const auto nonce = rig.provider->loginNonce();
        const AuthState waiting = rig.provider->state();
        const int notified = rig.notifications;
        ConsoleCapture console;
        // For the empty row the parameter is left out altogether, which is a different case from
        // sending state= with no value.
        rig.callback(state.isEmpty() ? QStringLiteral("steam_id=") + kSteamId + QStringLiteral("&token=") + kApiKey
                                     : rig.goodCallback(state));
        // The page waiting for the browser goes on waiting: no error of a link the player never asked for.
        QCOMPARE(rig.provider->state(), waiting);
        QCOMPARE(rig.provider->errorMessage(), std::nullopt);
        QCOMPARE(rig.notifications, notified);
        QVERIFY(console.contains("[AuthFlow] Rejecting callback — state nonce mismatch"));
        QVERIFY(rig.store->entries.isEmpty());
        QCOMPARE(rig.backend.count("POST", "/signup"), 0);
        // A forged link must not end the player's own sign-in.
        QVERIFY(rig.provider->isSigningIn());
        QCOMPARE(rig.provider->loginNonce(), nonce);
        // The same sign-in can still be finished with the right nonce, so the refused callback
        // can't have used it up.
        rig.callback(rig.goodCallback(realState));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
    }

    void replayedCallback() {
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        const QString state = rig.startLogin();
        rig.callback(rig.goodCallback(state));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        const int notified = rig.notifications;
        ConsoleCapture console;
        // The first callback has consumed the nonce, so the second finds no sign-in to finish and
        // is dropped without notifying anyone.
        rig.callback(rig.goodCallback(state));
        QCOMPARE(rig.notifications, notified);
        QVERIFY(console.contains("[AuthFlow] Ignoring callback - no login in progress"));

        // Replayed into a newer sign-in: refused, and the newer one goes on.
        QCoro::waitFor(rig.provider->logout());
        const QString newer = rig.startLogin();
        // The new sign-in has its own nonce and the old link carries the spent one, so this ends
        // as a mismatch and not as "no login in progress".
        rig.callback(rig.goodCallback(state));
        QCOMPARE(rig.provider->errorMessage(), std::nullopt);
        QVERIFY(rig.provider->isSigningIn());
        rig.callback(rig.goodCallback(newer));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
    }

    void callbackWithoutSignInChangesNothing() {
        Rig rig;
        rig.callback(rig.goodCallback("anything"));
        QCOMPARE(rig.notifications, 0);
        QCOMPARE(rig.provider->state(), AuthState::unauthenticated);
        QVERIFY(!rig.provider->errorMessage());
    }

    void pendingSignInExpires() {
        ManualClock clock;
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        const QString state = rig.startLogin();
        // One millisecond past the lifetime. The manual clock exists before the sign-in starts, so
        // the nonce's age is measured on it.
        clock.advance(AuthProvider::kLoginNonceLifetimeMs + 1);
        rig.callback(rig.goodCallback(state));
        // A late callback does end the sign-in and tells the player, unlike one with a wrong
        // state, which is ignored and leaves the sign-in waiting.
        QCOMPARE(rig.provider->errorMessage(), std::optional<QString>("Authentication could not be verified. Please try again."));
        QVERIFY(!rig.provider->isSigningIn());
        QVERIFY(!rig.provider->loginNonce());
        QVERIFY(rig.store->entries.isEmpty());
    }

    void callbackFailures_data() {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("message");
        // An error without a message falls back to a general text. In the next row the message is
        // percent-decoded, so Steam%20said%20no is shown as "Steam said no".
        QTest::newRow("error without message") << "error=access_denied" << "Authentication failed";
        QTest::newRow("error with message") << "error=x&message=Steam%20said%20no" << "Steam said no";
        QTest::newRow("no token") << "steam_id=" + kSteamId << "Exception: Invalid auth callback";
        QTest::newRow("no steam id") << "token=" + kApiKey << "Exception: Invalid auth callback";
        QTest::newRow("short steam id") << "steam_id=" + kSteamId.left(16) + "&token=" + kApiKey << "Exception: Invalid auth callback";
        // Decodes to a value that begins with ../../, so the ID has to be checked after decoding
        // and before it is used.
        QTest::newRow("path in steam id") << "steam_id=..%2F..%2F0123456789012&token=" + kApiKey << "Exception: Invalid auth callback";
    }
    void callbackFailures() {
        QFETCH(QString, rest);
        QFETCH(QString, message);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        const QString state = rig.startLogin();
        // The right state comes first, so the nonce check passes and each failure is caused by the
        // rest of the query.
        rig.callback(QStringLiteral("state=") + state + QLatin1Char('&') + rest);
        QCOMPARE(rig.provider->state(), AuthState::error);
        QCOMPARE(rig.provider->errorMessage(), std::optional<QString>(message));
        QVERIFY(!rig.provider->isSigningIn());
        // A failed callback ends the sign-in, but it may not store anything or contact the
        // backend.
        QVERIFY(rig.store->entries.isEmpty());
        QCOMPARE(rig.backend.count("POST", "/signup"), 0);
    }

    void undecodableSessionTokenGivesAnonymousId() {
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        const QString state = rig.startLogin();
        // This token has two parts instead of three, so no uid can be read from it. That doesn't
        // stop the sign-in: a generated id takes its place.
        rig.callback(rig.goodCallback(state) + "&firebase_token=only.twoparts");
        const QString uid = rig.provider->firebaseUid().value_or(QString());
        QVERIFY2(uid.startsWith("anon_") && uid.size() == 33, qPrintable(uid));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
    }

    void uidFromToken_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("uid"); // "" = none
        QTest::newRow("text uid") << tokenWithPayload(R"({"uid":"abc"})") << "abc";
        // A number is accepted and turned into text. A null in the next row counts as no uid
        // instead of becoming the word "null".
        QTest::newRow("number uid") << tokenWithPayload(R"({"uid":42})") << "42";
        QTest::newRow("null uid") << tokenWithPayload(R"({"uid":null})") << "";
        QTest::newRow("not an object") << tokenWithPayload("[1,2]") << "";
        QTest::newRow("two parts") << "a.b" << "";
        // The exclamation marks are outside the base64 alphabet, so the middle part can't be
        // decoded even though the token has three parts.
        QTest::newRow("not base64") << "a.!!!.c" << "";
    }
    void uidFromToken() {
        QFETCH(QString, token);
        QFETCH(QString, uid);
        // The empty text in the table means an empty optional: a caller can tell "no uid" without
        // testing for an empty string.
        QCOMPARE(AuthProvider::extractUidFromCustomToken(token), uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
    }

    void browserCannotOpen() {
        Rig rig;
        rig.openResult = false;
        QCoro::waitFor(rig.provider->startSteamLogin());
        QCOMPARE(rig.provider->state(), AuthState::error);
        QCOMPARE(rig.provider->errorMessage(),
                 std::optional<QString>("Couldn't open your browser for Steam sign-in. Copy the sign-in link and open it manually to continue."));
        // The link offered for copying is the one the opener was given, nonce included, which is
        // why the sign-in stays in progress although the state is error.
        QCOMPARE(rig.provider->browserLoginUrl(), std::optional<QString>(rig.opened[0].toString(QUrl::FullyEncoded)));
        QVERIFY(rig.provider->browserLoginUrl()->contains("state=") && rig.provider->browserLoginUrl()->endsWith("%3D"));
        // The copied link can still complete this sign-in.
        QVERIFY(rig.provider->isSteamLoginInProgress());
        // Cancelling ends what the failed browser start left open: the message changes, the
        // sign-in is no longer in progress and the link is withdrawn.
        rig.provider->cancelSteamLogin();
        QCOMPARE(rig.provider->errorMessage(), std::optional<QString>("Sign in was cancelled. Select Sign in with Steam to try again."));
        QVERIFY(!rig.provider->isSteamLoginInProgress());
        // A cancelled sign-in ignores its callback: its link is not offered any more.
        QVERIFY(!rig.provider->browserLoginUrl());
    }

    // ---- sign-out and deletion ----------------------------------------------------------------

    void signOut_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("logout") << false;
        QTest::newRow("clearAccountFlags") << true;
    }
    // Both ways of signing out clear the session and the cached player data. They differ in what
    // they remember about the account, so the rows share all checks but the last two.
    void signOut() {
        QFETCH(bool, full);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        StorageService& storage = StorageService::instance();
        storage.setEulaAccepted(kSteamId);
        // A second account's acceptance is stored as well, to show that signing out of one account
        // leaves the other's alone.
        storage.setEulaAccepted("76561198000000009");
        storage.setTelemetrySelected(true);
        // The first two cache keys belong to the installation and have to survive;
        // player_stats_cache belongs to the player and has to go.
        storage.cacheString("posthog_distinct_id", QStringLiteral("distinct-1"));
        storage.cacheString("mentor_volume", QStringLiteral("0.7"));
        storage.cacheString("player_stats_cache", QStringLiteral("{}"));

        QCoro::waitFor(full ? rig.provider->clearAccountFlags() : rig.provider->logout());
        QCOMPARE(rig.provider->state(), AuthState::unauthenticated);
        QVERIFY(!rig.provider->steamId() && !rig.provider->apiKey() && !rig.provider->firebaseUid());
        QVERIFY(rig.store->entries.isEmpty());
        // The whole box has to be empty, so a key added there later is covered without changing
        // this test.
        QVERIFY(authtest::rawStore()->keys(StorageService::kAuthBox).isEmpty());
        QVERIFY(!authtest::rawStore()->contains(StorageService::kEulaBox, "telemetry_selected"));
        QCOMPARE(storage.getCachedString("posthog_distinct_id"), std::optional<QString>("distinct-1"));
        QCOMPARE(storage.getCachedString("mentor_volume"), std::optional<QString>("0.7"));
        QVERIFY(!storage.getCachedString("player_stats_cache"));
        QVERIFY(SecretRedactor::knownSecretsSnapshot().isEmpty());
        QVERIFY(storage.isEulaAccepted("76561198000000009"));
        // Only the full sign-out forgets this account's acceptance and sign-up.
        QCOMPARE(storage.isEulaAccepted(kSteamId), !full);
        // The sign-up was recorded by the 409 answer at the start. After clearAccountFlags() that
        // record is gone, so another sign-in has to ask the backend again.
        QCOMPARE(storage.isSignupComplete(kSteamId), !full);
    }

    void deleteConfirmation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("exact") << "DELETE MY ACCOUNT" << true;
        // Spaces and line breaks around the phrase are ignored, but its case and its full wording
        // count.
        QTest::newRow("surrounding spaces") << "  DELETE MY ACCOUNT \n" << true;
        QTest::newRow("lower case") << "delete my account" << false;
        QTest::newRow("partial") << "DELETE MY" << false;
    }
    void deleteConfirmation() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        Rig rig;
        rig.provider->updateDeleteConfirmationInput(typed);
        QCOMPARE(rig.provider->canSubmitDelete(), enabled);
        if (!enabled) {
            // Submitting checks the phrase again by itself, so the call is refused even if the
            // caller didn't look at canSubmitDelete() first.
            QVERIFY(!QCoro::waitFor(rig.provider->submitDeleteMyAccount()));
            QCOMPARE(rig.provider->deleteAccountError(), std::optional<QString>("Please type DELETE MY ACCOUNT to confirm."));
        }
    }

    void deleteAccount_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << 202 << true;
        QTest::newRow("refused") << 404 << false;
        QTest::newRow("server error") << 500 << false;
    }
    // Of the answers tried, 202 alone counts as accepted; 404 and 500 give the same general error.
    // The busy flag has to be cleared either way, or a second attempt would be blocked.
    void deleteAccount() {
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        Rig rig;
        FakeAccountBackend::signup(rig.backend, 409);
        FakeAccountBackend::deleteAccount(rig.backend, answer);
        QCoro::waitFor(rig.provider->loginManually(kSteamId, kApiKey));
        rig.provider->updateDeleteConfirmationInput("DELETE MY ACCOUNT");
        QCOMPARE(QCoro::waitFor(rig.provider->submitDeleteMyAccount()), accepted);
        QVERIFY(!rig.provider->isDeletingAccount());
        QCOMPARE(rig.provider->deleteAccountError(),
                 accepted ? std::nullopt : std::optional<QString>("Failed to submit delete account request."));
        // Once the deletion is accepted, the recorded sign-up no longer holds. If it stayed, a
        // later start would skip the request and sign in to the account unchecked.
        QCOMPARE(StorageService::instance().isSignupComplete(kSteamId), !accepted);
        // The session stays until the flow signs out.
        QCOMPARE(rig.provider->state(), AuthState::authenticated);
        QVERIFY(rig.sessionStored());
    }
};

VEXARIN_TEST(AuthProviderTest)
#include "tst_auth_provider.moc"
