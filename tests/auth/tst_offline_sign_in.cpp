/*
 * Drives the sign-up check, a plain data request, the auth provider and the sign-in pages into
 * failed connections, and checks which failures read as offline and which as a busy server. Two
 * things are swapped under the code: the name server that answers lookups, and the shared
 * ReachabilityChecker that speaks for the platform. init() installs a name server that knows no
 * name, and cleanup() takes both away again, so no row inherits them. Tests about timeouts replace
 * the name server with a silent one and push a ManualClock past the limit.
 */
#include "test_registry.h"

#include "auth_test_env.h"
#include "fake_account_backend.h"
#include "fake_name_server.h"
#include "fake_secure_store.h"
#include "shown_page.h"
#include "fixed_reachability.h"

#include "core/errors/app_exception.h"
#include "core/errors/http_error_mapping.h"
#include "core/network/api_client.h"
#include "core/network/network_info.h"
#include "core/services/consent/consent_service.h"
#include "core/utils/clock.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/manual_auth_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QString kOfflineSteamId = QStringLiteral("76561198000000077");
const QString kOfflineApiKey = QStringLiteral("api-key-offline-0077");
// Asked of the test's own name server, which knows no name: the request fails as on a machine
// without a network, whatever this machine's resolver would have said.
const QString kAccountHost = QStringLiteral("account-backend.vexarin.invalid");
// The host is kept apart from the URL because the silent-server test looks for the bare name among
// the questions its name server was asked.
const QString kUnresolvable = QStringLiteral("http://") + kAccountHost;
// Compared word for word with the provider's message, so a change of wording there has to be made
// here too.
const QString kBusy = QStringLiteral("Our servers are temporarily busy. Please try again in a moment.");

// A provider over the real remote and local data sources, with only the credential store faked.
// Consent and sign-up share one base URL, so a single unresolvable address cuts off both.
struct OfflineRig {
    FakeBackend backend;
    std::shared_ptr<FakeSecureStore> store = std::make_shared<FakeSecureStore>();
    std::shared_ptr<AuthRemoteDatasourceImpl> remote;
    // Kept to the end of the process: the provider's background tasks may still use them.
    ConsentApiService* consentApi = nullptr;
    ConsentService* consent = nullptr;
    std::unique_ptr<AuthProvider> provider;

    explicit OfflineRig(const QString& accountBase) {
        remote = std::make_shared<AuthRemoteDatasourceImpl>(accountBase);
        consentApi = new ConsentApiService(accountBase);
        consent = new ConsentService(*consentApi);
        provider = std::make_unique<AuthProvider>(remote, std::make_shared<AuthLocalDataSource>(store), consent);
        // Reports success without opening a browser, so startSteamLogin() carries on as if the
        // page had come up.
        provider->setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return true; });
    }
    // A browser sign-in whose callback arrives: the sign-up check follows it.
    void browserSignIn() {
        // The login has to start first: its nonce is read afterwards and sent back as the
        // callback's state. The nonce is percent-encoded so that a character such as & or + in it
        // cannot change the query.
        QCoro::waitFor(provider->startSteamLogin());
        const QString state = QString::fromLatin1(QUrl::toPercentEncoding(provider->loginNonce().value_or(QString())));
        QCoro::waitFor(provider->handleAuthCallback(QUrl(QStringLiteral("vexarin://auth/callback?state=") + state +
                                                         QStringLiteral("&steam_id=") + kOfflineSteamId + QStringLiteral("&token=") + kOfflineApiKey)));
    }
};

using authtest::Shown;
using authtest::visibleText;
} // namespace

// Each row starts from fresh storage and a freshly installed name server. Tests that need a
// certain answer from the platform set the shared checker themselves; the rest run with whatever
// stands when none is set.
class OfflineSignInTest : public QObject {
    Q_OBJECT

    FakeNameServer m_noSuchName{FakeNameServer::Mode::nameError};
    // Declared after the server it refers to, so it is destroyed first. It is optional so that it
    // can be installed and removed around each row, and dropped early by the test that brings its
    // own server.
    std::optional<FakeNameServer::Installed> m_resolver;

private Q_SLOTS:
    void initTestCase() { authtest::freshStorage(); }
    void init() {
        authtest::freshStorage();
        m_resolver.emplace(m_noSuchName);
    }
    // The comparison comes last because a failing QCOMPARE returns from the function at once;
    // placed earlier, it would leave the resolver or the shared checker in place for the next row.
    void cleanup() {
        m_resolver.reset();
        ReachabilityChecker::setShared(nullptr);
        QCOMPARE(m_noSuchName.refusals(), QStringList());
    }

    // UnknownNetworkError stands in three rows with different results, so the code alone cannot
    // decide: "Network unreachable" and "Host unreachable" mean offline, "Unknown error" does not.
    // The session row is the opposite case, decided by its code with no text at all.
    void platformErrorsThatMeanOffline_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offline");
        QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << "Host app-api.vexarin.gg not found" << true;
        QTest::newRow("network unreachable") << int(QNetworkReply::UnknownNetworkError) << "Network unreachable" << true;
        QTest::newRow("no route to host") << int(QNetworkReply::UnknownNetworkError) << "Host unreachable" << true;
        QTest::newRow("network session gone") << int(QNetworkReply::TemporaryNetworkFailureError) << "" << true;
        QTest::newRow("other socket error") << int(QNetworkReply::UnknownNetworkError) << "Unknown error" << false;
        QTest::newRow("refused by a reached host") << int(QNetworkReply::ConnectionRefusedError) << "Connection refused" << false;
        QTest::newRow("answer broke off") << int(QNetworkReply::RemoteHostClosedError) << "Remote host closed" << false;
        QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << "Socket operation timed out" << false;
    }
    void platformErrorsThatMeanOffline() {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, offline);
        QCOMPARE(networkErrorMeansOffline(QNetworkReply::NetworkError(error), text), offline);
    }

    // The sign-up check tells an offline machine from a server that failed.
    void signupCheckKnowsOffline() {
        AuthRemoteDatasourceImpl unresolvable(kUnresolvable);
        // The check gives 503 although no server answered, the same number a busy server sends.
        // Only lastSignupOffline() tells the two apart, which is why each status here is followed
        // by a look at the flag.
        QCOMPARE(QCoro::waitFor(unresolvable.signup(kOfflineApiKey, kOfflineSteamId)), 503);
        QVERIFY(unresolvable.lastSignupOffline());

        // Refused on loopback: a host was reached, and the platform says the network is up.
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(true));
        AuthRemoteDatasourceImpl refused(authtest::refusingBaseUrl());
        // The same object is asked twice, so the flag is also shown to follow the latest call:
        // false here, true after the checker changes.
        QCOMPARE(QCoro::waitFor(refused.signup(kOfflineApiKey, kOfflineSteamId)), 503);
        QVERIFY(!refused.lastSignupOffline());

        // The same failure while the reachability check says offline.
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(false));
        QCOMPARE(QCoro::waitFor(refused.signup(kOfflineApiKey, kOfflineSteamId)), 503);
        QVERIFY(refused.lastSignupOffline());

        // A server that answers 503 is busy, not offline, even when the check disagrees.
        FakeBackend backend;
        // The checker that says offline is still the shared one at this point; the answer has to
        // outweigh it.
        FakeAccountBackend::signup(backend, 503);
        AuthRemoteDatasourceImpl busy(backend.baseUrl());
        QCOMPARE(QCoro::waitFor(busy.signup(kOfflineApiKey, kOfflineSteamId)), 503);
        QVERIFY(!busy.lastSignupOffline());
    }

    // A data request to a host that does not resolve reads as the missing connection.
    void dataRequestOfflineIsNoConnection() {
        ApiClient client(kUnresolvable);
        HttpRequest request;
        request.path = QStringLiteral("/stats");
        request.extras.insert(QStringLiteral("no_transient_retry"), true);
        // Carried out of the coroutine and checked afterwards, because QVERIFY contains a plain
        // return, which a coroutine may not have.
        bool offline = false;
        const QString thrown = authtest::errorOf([&]() -> QCoro::Task<void> {
            try {
                co_await client.send(request);
            } catch (const HttpClientError& e) {
                offline = e.isOffline();
                // Throws from inside the handler, so what leaves the coroutine, and what errorOf()
                // turns into text, is the mapped exception and not the client's own.
                throwForHttpError(e, QString(), QStringLiteral("/stats"), HttpErrorSource::playerStats());
            }
        });
        QVERIFY(offline);
        QCOMPARE(thrown, QStringLiteral("NetworkException: No internet connection"));
    }

    void signInPathsSayOffline_data() {
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("offline");
        QTest::newRow("manual, unresolvable backend") << false << true;
        QTest::newRow("browser, unresolvable backend") << true << true;
        QTest::newRow("manual, busy backend") << false << false;
        QTest::newRow("browser, busy backend") << true << false;
    }
    void signInPathsSayOffline() {
        QFETCH(bool, browser);
        QFETCH(bool, offline);
        FakeBackend busy;
        FakeAccountBackend::signup(busy, 503);
        // The busy backend is set up for each row, but the rig talks to it only when offline is
        // false.
        OfflineRig rig(offline ? kUnresolvable : busy.baseUrl());
        if (browser) rig.browserSignIn();
        else QCoro::waitFor(rig.provider->loginManually(kOfflineSteamId, kOfflineApiKey));
        QCOMPARE(rig.provider->state(), AuthState::error);
        QCOMPARE(rig.provider->errorMessage(), offline ? AuthProvider::offlineMessage() : kBusy);
        // The line above takes its expected text from offlineMessage() itself and would pass with
        // any wording; this one pins the words the user reads.
        QCOMPARE(AuthProvider::offlineMessage(), QStringLiteral("You're offline. Check your internet connection and try again."));
    }

    // The manual page says the message once, on the form, and keeps it there.
    void manualPageKeepsTheOfflineMessage() {
        // Declared before the rig and the page, so it is in place when they are built and outlives
        // them.
        ManualClock clock;
        OfflineRig rig(kUnresolvable);
        auto* screen = new ManualAuthScreen(rig.provider.get(), {});
        Shown shown(screen);
        // No error before the first attempt, so the one found later comes from the click.
        QCOMPARE(screen->shownError(), std::nullopt);
        QTest::keyClicks(screen->steamIdField()->edit(), kOfflineSteamId);
        QTest::keyClicks(screen->apiTokenField()->edit(), kOfflineApiKey);
        screen->findChild<CustomButton*>(QStringLiteral("manual-auth-sign-in"))->click();
        // The click gives back no task to wait on, so the state and then the page are polled.
        QTRY_COMPARE(rig.provider->state(), AuthState::error);
        QTRY_COMPARE(screen->shownError(), AuthProvider::offlineMessage());
        QCOMPARE(visibleText(screen, "manual-auth-error"), AuthProvider::offlineMessage());
        // Said once: no floating notice besides the line.
        QCoreApplication::processEvents();
        QVERIFY(!FloatingNotice::current());

        // Long after a notice's three seconds would have ended, the reason is still on the page.
        clock.advance(FloatingNotice::kShownMs + FloatingNotice::kOutMs + 1000);
        // Lets queued work run first, so a notice that appears or a line that is cleared would be
        // there for the checks to see.
        QCoreApplication::processEvents();
        QCOMPARE(visibleText(screen, "manual-auth-error"), AuthProvider::offlineMessage());
        QVERIFY(!FloatingNotice::current());

        // It goes with the error state.
        QCoro::waitFor(rig.provider->logout());
        QTRY_COMPARE(rig.provider->state(), AuthState::unauthenticated);
        QCOMPARE(screen->shownError(), std::nullopt);
    }

    // A name server that never answers: the lookup runs out of the connect time, and the machine
    // reads as offline even while the platform calls it connected.
    void aLookupThatNeverEndsIsOffline_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-up check") << "signup";
        QTest::newRow("manual sign-in") << "manual";
        QTest::newRow("browser sign-in page") << "browser";
        QTest::newRow("data request") << "data";
    }
    void aLookupThatNeverEndsIsOffline() {
        QFETCH(QString, path);
        // The server that knows no name is taken out before the silent one goes in. cleanup()
        // resets m_resolver again, which does nothing on an empty optional.
        m_resolver.reset();
        FakeNameServer silent(FakeNameServer::Mode::silent);
        FakeNameServer::Installed resolver(silent);
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(true));
        ManualClock clock;

        if (path == QLatin1String("data")) {
            ApiClient client(kUnresolvable);
            HttpRequest request;
            request.path = QStringLiteral("/stats");
            std::optional<HttpClientError> caught;
            bool done = false;
            // Kept in a named variable because the coroutine reaches its captures through the
            // lambda object; a temporary one would be gone by the time the suspended request
            // resumes.
            auto run = [&]() -> QCoro::Task<void> {
                try {
                    co_await client.send(request);
                } catch (const HttpClientError& e) {
                    // Copied, since the caught reference ends with the handler and the error is
                    // mapped further down.
                    caught = e;
                }
                // Set on success and on failure alike, so the wait below ends either way and the
                // check of caught tells which it was.
                done = true;
            };
            // A QCoro task starts running when it is called, so the request is under way here with
            // nobody blocked on it, and the clock can be moved while it is pending.
            auto task = run();
            // The clock moves only after the question has reached the server, so the timeout is
            // known to fall on an unanswered lookup.
            QTRY_VERIFY(silent.questions().contains(kAccountHost));
            QVERIFY(!done);
            // One millisecond past the limit, so it has run out whether the limit itself counts or
            // not.
            clock.advance(ApiClient::kDefaultTimeoutMs + 1);
            QTRY_VERIFY(done);
            QVERIFY(caught);
            QVERIFY(caught->isOffline());
            const QString thrown = authtest::errorOf([&]() -> QCoro::Task<void> {
                throwForHttpError(*caught, QString(), QStringLiteral("/stats"), HttpErrorSource::playerStats());
                // This makes the lambda a coroutine, so the exception thrown above it is carried
                // by the task and not thrown at the call.
                co_return;
            });
            QCOMPARE(thrown, QStringLiteral("NetworkException: No internet connection"));
        } else if (path == QLatin1String("signup")) {
            AuthRemoteDatasourceImpl remote(kUnresolvable);
            auto check = remote.signup(kOfflineApiKey, kOfflineSteamId);
            QTRY_VERIFY(silent.questions().contains(kAccountHost));
            clock.advance(AuthRemoteDatasourceImpl::kConnectTimeoutMs + 1);
            // A lookup that runs out of time gives 504, where a refused one gave 503. A server can
            // send 504 as well, so the flag is again what decides.
            QCOMPARE(QCoro::waitFor(std::move(check)), 504);
            QVERIFY(remote.lastSignupOffline());
        } else {
            OfflineRig rig(kUnresolvable);
            // Declared after the rig, so the tasks and the page are destroyed before the provider
            // they use.
            std::unique_ptr<Shown> shown;
            LoginScreen* screen = nullptr;
            std::optional<QCoro::Task<void>> login;
            std::optional<QCoro::Task<void>> callback;
            if (path == QLatin1String("manual")) {
                // Held and not waited for: the sign-in cannot end until the clock is advanced
                // below, so waiting here would block the step that frees it.
                login.emplace(rig.provider->loginManually(kOfflineSteamId, kOfflineApiKey));
            } else {
                screen = new LoginScreen(rig.provider.get(), {});
                shown = std::make_unique<Shown>(screen);
                QCoro::waitFor(rig.provider->startSteamLogin());
                const QString state = QString::fromLatin1(QUrl::toPercentEncoding(rig.provider->loginNonce().value_or(QString())));
                // Left pending like the manual sign-in, since the sign-up check that looks up the
                // host follows the callback. The login before it is waited for in full, because
                // the nonce is needed.
                callback.emplace(rig.provider->handleAuthCallback(QUrl(QStringLiteral("vexarin://auth/callback?state=") + state +
                                                                       QStringLiteral("&steam_id=") + kOfflineSteamId +
                                                                       QStringLiteral("&token=") + kOfflineApiKey)));
            }
            QTRY_VERIFY(silent.questions().contains(kAccountHost));
            clock.advance(AuthRemoteDatasourceImpl::kConnectTimeoutMs + 1);
            if (login) QCoro::waitFor(std::move(*login));
            if (callback) QCoro::waitFor(std::move(*callback));
            QCOMPARE(rig.provider->state(), AuthState::error);
            QCOMPARE(rig.provider->errorMessage(), AuthProvider::offlineMessage());
            if (screen) QTRY_COMPARE(visibleText(screen, "steam-sign-in-error"), AuthProvider::offlineMessage());
        }
        // cleanup() looks only at m_noSuchName, so the local server's refusals are checked here.
        QCOMPARE(silent.refusals(), QStringList());
    }

    // A server that answered, however badly, failed on its side: never offline, even while the
    // platform calls the machine disconnected.
    void anAnsweringServerIsNotOffline_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << kBusy;
        QTest::newRow("501") << 501 << kBusy;
        // The counterpart of the timed-out lookup, where the check itself gives 504: the same
        // number, but sent by a server, so it reads as busy.
        QTest::newRow("504 from the server") << 504 << kBusy;
        QTest::newRow("503") << 503 << kBusy;
    }
    void anAnsweringServerIsNotOffline() {
        QFETCH(int, answer);
        QFETCH(QString, message);
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(false));
        FakeBackend backend;
        FakeAccountBackend::signup(backend, answer);
        OfflineRig rig(backend.baseUrl());
        QCoro::waitFor(rig.provider->loginManually(kOfflineSteamId, kOfflineApiKey));
        // rig.remote is the object the provider holds, so this flag belongs to the sign-in just
        // made.
        QVERIFY(!rig.remote->lastSignupOffline());
        QCOMPARE(rig.provider->state(), AuthState::error);
        QCOMPARE(rig.provider->errorMessage(), message);
    }

    // The page is already shown when the sign-in fails, so the message has to reach an open page.
    // The state is settled when browserSignIn() returns, but the line may follow later and is
    // polled.
    void browserPageShowsTheOfflineMessage() {
        OfflineRig rig(kUnresolvable);
        auto* screen = new LoginScreen(rig.provider.get(), {});
        Shown shown(screen);
        rig.browserSignIn();
        QCOMPARE(rig.provider->state(), AuthState::error);
        QTRY_COMPARE(visibleText(screen, "steam-sign-in-error"), AuthProvider::offlineMessage());
    }
};

// The include after this brings in the meta-object code, which a Q_OBJECT class defined in a
// source file needs in order to link.
VEXARIN_TEST(OfflineSignInTest)
#include "tst_offline_sign_in.moc"
