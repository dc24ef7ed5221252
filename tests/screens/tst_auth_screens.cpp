/*
 * Exercises the sign-in, manual token and agreement pages as live widgets, against a fake account
 * backend and with credentials kept in memory. The backend and the storage singleton last for the
 * whole class, while the provider, window and credential store are made anew before each test, so
 * shared state is reset in init() and request counts are compared with a baseline. Some tests put
 * one page in the window with show(); others build the guarded router and sign in through it, a
 * few then dropping the router to watch the agreement page alone. A typical test sets the status
 * the backend answers, clicks, waits for the provider or page to settle, and then checks widgets,
 * storage and requests together.
 */
#include "test_registry.h"

#include "fake_backend.h"
#include "settings/full_store.h"

#include "ui/navigation/router.h"
#include "app/router_config.h"
#include "core/json/json_read.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/auth/end_user_license_agreement_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/manual_auth_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/navigation/navigation_history.h"

#include <QSignalSpy>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
// Exactly 17 digits, the length the manual form accepts. The validation rows are built from it:
// its first 16 digits make the short id, and those 16 followed by an "x" make an id of the right
// length with a wrong character.
const QString kSteamId = QStringLiteral("76561198000000042");
// Typed into the token field and expected back unchanged from the credential store, under
// "api_key".
const QString kToken = QStringLiteral("vx_screens_token_0042");

// Stands in for the OS keyring (an outside system).
class MemoryCredentialStore final : public SecureCredentialStore {
public:
    // A missing key gives nullopt, which a caller can tell from a stored empty string. Nothing is
    // awaited in these coroutines, so each finishes without suspending.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = values.constFind(key);
        // The second arm is spelled as an optional because nullopt and a bare QString have no
        // common type for the conditional.
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    // Public so that tests can look straight at what sign-in wrote and confirm that sign-out left
    // nothing.
    QMap<QString, QString> values;
};

// Searches the whole tree below root by object name and type, and gives null when nothing matches.
// Tests that are unsure the button has been built check the result before using it.
CustomButton* button(QWidget* root, const char* key) { return root->findChild<CustomButton*>(QString::fromUtf8(key)); }

// Gives the empty string both when the label does not exist and when it is hidden, so an expected
// "" in the validation rows means no error can be seen. Visibility is taken relative to the field,
// so the answer does not depend on the window being on screen.
QString fieldError(QWidget* field) {
    auto* label = field->findChild<KitText*>(QStringLiteral("field-error"));
    return label && label->isVisibleTo(field) ? label->text() : QString();
}

// Clicks the centre of the box itself, in the tile's own coordinates, rather than the centre of
// the tile. A failed QVERIFY leaves this helper only: the test is marked as failed, but its next
// line still runs.
void tick(QWidget* root, const char* key) {
    auto* tile = root->findChild<ConsentCheckTile*>(QString::fromUtf8(key));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->boxRect().center().toPoint());
}

// A label that was never built counts as not shown, the same as a hidden one.
bool errorLineShown(QWidget* root) {
    auto* line = root->findChild<KitText*>(QStringLiteral("eula-record-error"));
    return line && line->isVisibleTo(root);
}
} // namespace

// Fixture for the whole group. The backend is made once in initTestCase(); the provider, window
// and credential store are replaced by init() for each test and each data row, and the router
// exists only in tests that ask for it. cleanup() takes these down in a fixed order, because pages
// and router look into the provider.
class AuthScreensTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by all tests, so its routes and request counts carry over from one to the next.
    std::unique_ptr<FakeBackend> m_backend;
    // Built on *m_backend and declared after it, so it is destroyed first.
    std::unique_ptr<FakeBackendHosts> m_hosts;
    // Shared with the provider's local data source; the fixture's own reference lets tests inspect
    // the stored values.
    std::shared_ptr<MemoryCredentialStore> m_store;
    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Router> m_router;
    // What the fake account backend answers; changed by each test.
    std::atomic<int> m_signupStatus{200};
    // Atomic, like its neighbours, because a route handler reads it while answering, possibly on
    // another thread than the one where the test sets it.
    std::atomic<int> m_recordStatus{200};
    std::atomic<int> m_versionsStatus{200};

    // The running total for a method and path. Tests note it before an action and compare the
    // difference afterwards, as earlier tests may have sent the same request.
    int count(const char* method, const char* path) const { return m_backend->count(method, path); }

    // Installs the normal answers, and replaces whatever a test routed for the same paths. The
    // status-driven handlers read their atomics at request time, so a test can change an outcome
    // halfway without routing again. The bodies stay the same whatever the status: a 503 for the
    // legal versions still carries "v2", so the page has to go by the status.
    void routeAccountBackend() {
        m_backend->route("POST", "/signup", [this](const FakeBackend::Request&) { return FakeBackend::json(m_signupStatus, "{}"); });
        m_backend->route("GET", "/consent/legal-versions", [this](const FakeBackend::Request&) {
            return FakeBackend::json(m_versionsStatus, R"({"terms_of_use_version":"v2","privacy_policy_version":"v2"})");
        });
        // An account with no consent on record, which is why a fresh sign-in meets the agreement
        // as a first acceptance and not as a renewed one.
        m_backend->reply("GET", "/consent/records", FakeBackend::json(200, R"({"records":[]})"));
        m_backend->route("POST", "/consent/records",
                         [this](const FakeBackend::Request&) { return FakeBackend::json(m_recordStatus, R"({"doc_id":"doc-1"})"); });
        m_backend->reply("POST", "/posthog-mapping", FakeBackend::json(200, "{}"));
    }

    // The app's router over the real guard inputs, refreshed whenever the sign-in state notifies.
    void buildRouter() {
        // The guard inputs are gathered anew on each call, straight from the provider and storage,
        // so a redirect never works from an old copy. The lambda reaches m_auth through this, so
        // the router has to go before the provider does.
        m_router = RouterConfig::createRouter([this] {
            RouteGuardInputs in;
            in.authState = m_auth->state();
            in.steamId = m_auth->steamId();
            in.reconsentRequired = m_auth->isReconsentRequired();
            in.isEulaAccepted = [](const std::optional<QString>& id) { return StorageService::instance().isEulaAccepted(id.value_or(QString())); };
            in.isGsiConfigured = [] { return StorageService::instance().isGsiConfigured(); };
            // No GSI setup is run in these tests, so the guard is told that none has succeeded.
            in.setupSucceeded = [] { return false; };
            return in;
        });
        // A sign-in or sign-out moves the page through this connection: the provider notifies, and
        // the router checks its guard again. With the router as receiver, the connection ends when
        // a test resets m_router.
        connect(m_auth.get(), &AuthProvider::changed, m_router.get(), &Router::refresh);
        // Needs the layout made in init(). Unlike show(), this leaves the window itself hidden.
        m_window->layout()->addWidget(m_router->view());
    }

    // Signs in through the manual page of the routed app; ends on the agreement page.
    void signInManually() {
        m_router->go(QStringLiteral("/manual-auth"));
        // The cast gives null if the guard sent the router elsewhere, so the check below also
        // confirms that a signed-out player may open this page.
        auto* manual = qobject_cast<ManualAuthScreen*>(m_router->currentPage());
        QVERIFY(manual);
        QTest::keyClicks(manual->steamIdField()->edit(), kSteamId);
        QTest::keyClicks(manual->apiTokenField()->edit(), kToken);
        button(manual, "manual-auth-sign-in")->click();
        // Two waits, as the page change follows from the provider's notification. The path ends on
        // the agreement because init() cleared the accepted flag for this id.
        QTRY_COMPARE(m_auth->state(), AuthState::authenticated);
        QTRY_COMPARE(m_router->currentPath(), QStringLiteral("/end-user-license-agreement"));
    }

    // Adding the page to the layout makes the window its parent, so pages created with a bare new
    // are deleted along with the window in cleanup(). A page shown earlier in the same test stays
    // beside the new one unless it is deleted.
    void show(QWidget* page) {
        m_window->layout()->addWidget(page);
        m_window->show();
    }

private Q_SLOTS:
    // The environment has to be set before the storage is initialised, so that data and cache
    // paths resolved from XDG variables fall inside the temporary directory and not in the user's
    // own profile. The backend comes before m_hosts, which takes it by reference.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
        StorageService::instance().init();
        m_backend = std::make_unique<FakeBackend>();
        m_hosts = std::make_unique<FakeBackendHosts>(*m_backend);
        routeAccountBackend();
    }

    // Runs before each test and each data row. What lives in singletons or in the shared backend
    // has to be put back here, because making a new provider does not touch it.
    void init() {
        m_signupStatus = 200;
        m_recordStatus = 200;
        m_versionsStatus = 200;
        // A test that routed its own answers and failed part-way leaves none behind.
        routeAccountBackend();
        // The flag sits in storage that outlasts a test. Left set by an earlier acceptance, it
        // would let the guard pass the agreement, and signInManually() would wait for a page that
        // never comes.
        StorageService::instance().clearEulaAccepted(kSteamId);
        m_store = std::make_shared<MemoryCredentialStore>();
        // The provider runs on its usual remote data source, which the fake backend answers, while
        // the local one writes to the memory store.
        m_auth = std::make_unique<AuthProvider>(std::make_shared<AuthRemoteDatasourceImpl>(), std::make_shared<AuthLocalDataSource>(m_store),
                                                &ConsentService::instance());
        // No browser ever opens in a test.
        m_auth->setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return false; });
        // Registered as a plain pointer, so cleanup() clears it before the provider is destroyed.
        AuthProvider::setAppInstance(m_auth.get());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1440, 900);
        // buildRouter() and show() both add to this layout, so it has to exist before either is
        // called.
        new QVBoxLayout(m_window.get());
    }

    // The order matters. The router goes first, since its guard reads the provider; then the
    // window with its pages, which were given a raw pointer to the provider; then the app-wide
    // pointer is cleared; and last the provider itself is destroyed.
    void cleanup() {
        m_router.reset();
        m_window.reset();
        AuthProvider::setAppInstance(nullptr);
        m_auth.reset();
        // Objects released with deleteLater() would otherwise wait for an event loop and could be
        // destroyed in the middle of the next test. Passing null as receiver handles them for all
        // objects of this thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- manual sign-in -------------------------------------------------------------------------

    void manualValidationShownOnTheForm_data() {
        // The two error columns hold the text expected under each field, with "" for a field that
        // should show none.
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("steamError");
        QTest::addColumn<QString>("tokenError");
        QTest::newRow("both empty") << "" << "" << "Please enter your Steam ID" << "Please enter API token";
        QTest::newRow("16 digits") << "7656119800000004" << kToken << "Steam ID should be exactly 17 digits" << "";
        // 18 characters long, yet the digits message is expected and not the length one: the check
        // for digits comes before the check for length.
        QTest::newRow("trailing space") << kSteamId + " " << kToken << "Steam ID should contain only digits" << "";
        // 16 digits and an "x" make 17 characters, so the length is right and the letter alone
        // causes the error.
        QTest::newRow("letters") << "7656119800000004x" << kToken << "Steam ID should contain only digits" << "";
        QTest::newRow("no token") << kSteamId << "" << "" << "Please enter API token";
    }
    void manualValidationShownOnTheForm() {
        QFETCH(QString, steamId);
        QFETCH(QString, token);
        QFETCH(QString, steamError);
        QFETCH(QString, tokenError);
        auto* screen = new ManualAuthScreen(m_auth.get(), {});
        show(screen);
        // The baseline for the check at the end that no sign-up request was sent.
        const int signups = count("POST", "/signup");
        QTest::keyClicks(screen->steamIdField()->edit(), steamId);
        QTest::keyClicks(screen->apiTokenField()->edit(), token);
        button(screen, "manual-auth-sign-in")->click();
        // Compared without waiting, so the validation has to be complete by the time click()
        // returns.
        QCOMPARE(fieldError(screen->steamIdField()), steamError);
        QCOMPARE(fieldError(screen->apiTokenField()), tokenError);
        // Invalid input never reaches the provider.
        QCOMPARE(m_auth->state(), AuthState::unauthenticated);
        QCOMPARE(count("POST", "/signup"), signups);
    }

    // A failure shows once, in one place: under the button, at once, and no floating notice
    // besides it to say the same thing again.
    void manualFailureShownOnceUnderTheButton() {
        // Takes the place of real time, so the life of a notice can be stepped through without
        // waiting for it.
        ManualClock clock;
        // A 503 is reported as an ordinary failure that leaves the form in place; the restricted
        // notice belongs to the 400 tested further down.
        m_signupStatus = 503;
        auto* screen = new ManualAuthScreen(m_auth.get(), {});
        show(screen);
        QTest::keyClicks(screen->steamIdField()->edit(), kSteamId);
        QTest::keyClicks(screen->apiTokenField()->edit(), kToken);
        button(screen, "manual-auth-sign-in")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::error);
        QTRY_COMPARE(screen->shownError(), m_auth->errorMessage());
        // Lets queued work run first, so a notice about to be posted would have appeared before
        // its absence is checked.
        QCoreApplication::processEvents();
        QVERIFY(!FloatingNotice::current());
        // Steps past the full showing time and the fade-out, plus 100 ms, to catch a notice that
        // comes late, and to confirm that the line under the button does not vanish with time.
        clock.advance(FloatingNotice::kShownMs + FloatingNotice::kOutMs + 100);
        QCoreApplication::processEvents();
        QVERIFY(!FloatingNotice::current());
        QCOMPARE(screen->shownError(), m_auth->errorMessage());
        // The form keeps what was typed.
        QCOMPARE(screen->steamIdField()->text(), kSteamId);
        // A page opened while that error stands does not show it again.
        auto* again = new ManualAuthScreen(m_auth.get(), {});
        // Read before the page is shown: the constructor already counts the standing error as
        // shown, which is why shownError() stays empty below.
        QCOMPARE(again->lastShownError(), m_auth->errorMessage());
        show(again);
        QCoreApplication::processEvents();
        QCOMPARE(again->shownError(), std::nullopt);
        QVERIFY(!FloatingNotice::current());
    }

    // The page shows the errors of attempts made while it is open: one left from before (a
    // cancelled browser sign-in, a failed attempt on an earlier visit) shows nowhere; a new
    // failure shows under the button.
    void manualPageShowsOnlyItsOwnErrors_data() {
        QTest::addColumn<bool>("cancelledBrowser");
        QTest::newRow("after a cancelled browser sign-in") << true;
        QTest::newRow("after a failed attempt on an earlier visit") << false;
    }
    void manualPageShowsOnlyItsOwnErrors() {
        QFETCH(bool, cancelledBrowser);
        m_signupStatus = 503;
        // Types only into an empty form. keyClicks adds to the text that is there, so typing again
        // on a filled page would turn the 17 digits into 34.
        const auto attempt = [](ManualAuthScreen* screen) {
            if (screen->steamIdField()->text().isEmpty()) {
                QTest::keyClicks(screen->steamIdField()->edit(), kSteamId);
                QTest::keyClicks(screen->apiTokenField()->edit(), kToken);
            }
            button(screen, "manual-auth-sign-in")->click();
        };
        if (cancelledBrowser) {
            // The opener set in init() answers false, so no browser is waited for. The cancel that
            // follows leaves its own message as the provider's standing error, as the comparison
            // confirms.
            QCoro::waitFor(m_auth->startSteamLogin());
            m_auth->cancelSteamLogin();
            QCOMPARE(*m_auth->errorMessage(), QStringLiteral("Sign in was cancelled. Select Sign in with Steam to try again."));
        } else {
            auto* earlier = new ManualAuthScreen(m_auth.get(), {});
            show(earlier);
            attempt(earlier);
            QTRY_COMPARE(m_auth->state(), AuthState::error);
            // Removes the earlier page from the window, so the provider is the one place where its
            // error still lives.
            delete earlier;
        }
        QCOMPARE(m_auth->state(), AuthState::error);
        auto* screen = new ManualAuthScreen(m_auth.get(), {});
        show(screen);
        // An absence cannot be waited for, so queued updates get 50 ms to show an unwanted error
        // before the checks.
        QTest::qWait(50);
        QCOMPARE(screen->view(), ManualAuthScreen::View::form);
        QCOMPARE(screen->shownError(), std::nullopt);
        QVERIFY(!FloatingNotice::current());

        attempt(screen);
        QTRY_COMPARE(m_auth->state(), AuthState::error);
        const QString busy = *m_auth->errorMessage();
        // The state was error before this click too. The text under the button, empty until now,
        // is what tells the new failure from the old one.
        QTRY_COMPARE(screen->shownError(), std::optional(busy));
        QVERIFY(!FloatingNotice::current());
    }

    // A 400 at sign-up swaps the form for the restricted view, where a 503 keeps the form and its
    // text. Going back also resets the provider: it ends unauthenticated with no Steam id, and
    // both fields are blank again.
    void refusedAccountGetsTheNoticeAndBackClearsTheForm() {
        m_signupStatus = 400;
        auto* screen = new ManualAuthScreen(m_auth.get(), {});
        show(screen);
        QTest::keyClicks(screen->steamIdField()->edit(), kSteamId);
        QTest::keyClicks(screen->apiTokenField()->edit(), kToken);
        button(screen, "manual-auth-sign-in")->click();
        QTRY_COMPARE(screen->view(), ManualAuthScreen::View::restricted);
        button(screen, "manual-auth-restricted-back")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::unauthenticated);
        QCOMPARE(screen->view(), ManualAuthScreen::View::form);
        QCOMPARE(screen->steamIdField()->text(), QString());
        QCOMPARE(screen->apiTokenField()->text(), QString());
        QVERIFY(!m_auth->steamId());
    }

    void manualSignInReachesTheAgreement() {
        buildRouter();
        signInManually();
        QCOMPARE(m_store->values.value(QStringLiteral("api_key")), kToken);
        auto* eula = qobject_cast<EndUserLicenseAgreementScreen*>(m_router->currentPage());
        QVERIFY(eula);
        // The page checks the account's consent when it opens, so its mode is read only after that
        // check has ended.
        QTRY_VERIFY(!eula->isCheckingConsent());
        QVERIFY(!eula->reconsentMode());
    }

    // Follows an acceptance from the two required ticks to the next page. One tick is not enough
    // to enable Continue. Telemetry is left unticked, so the stored choice is a no and the
    // telemetry service gets no consent.
    void acceptingReachesTheNextGuardedPage() {
        buildRouter();
        signInManually();
        auto* eula = qobject_cast<EndUserLicenseAgreementScreen*>(m_router->currentPage());
        QTRY_VERIFY(!eula->isCheckingConsent());
        CustomButton* cont = button(eula, "eula-continue");
        tick(eula, "eula-terms");
        QVERIFY(!cont->isEnabled());
        tick(eula, "eula-privacy");
        QVERIFY(cont->isEnabled());
        const int records = count("POST", "/consent/records");
        cont->click();
        // GSI is not set up, so the guard keeps the player on the GSI setup.
        QTRY_COMPARE(m_router->currentPath(), QStringLiteral("/gsi-setup"));
        QCOMPARE(count("POST", "/consent/records"), records + 1);
        QVERIFY(StorageService::instance().isEulaAccepted(kSteamId));
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        QVERIFY(!TelemetryService::instance().consentGiven());
    }

    // Signing out empties the credential store and drops ordinary cached values such as
    // "last_tab", but keeps the accepted flag, the distinct id and the mentor volume. The flag is
    // set directly here, without going through the agreement page.
    void signOutReturnsToSignInKeepingKeptKeys() {
        buildRouter();
        signInManually();
        StorageService& storage = StorageService::instance();
        storage.setEulaAccepted(kSteamId);
        storage.cacheString(QStringLiteral("posthog_distinct_id"), QStringLiteral("distinct-42"));
        storage.cacheString(QStringLiteral("mentor_volume"), QStringLiteral("0.6"));
        storage.cacheString(QStringLiteral("last_tab"), QStringLiteral("goals"));
        // Starts the sign-out from a guarded page, so that arriving at /login shows the guard
        // acting on the provider's change.
        m_router->go(QStringLiteral("/gsi-setup"));
        m_auth->logout();
        QTRY_COMPARE(m_router->currentPath(), QStringLiteral("/login"));
        auto* login = qobject_cast<LoginScreen*>(m_router->currentPage());
        QVERIFY(login);
        QCOMPARE(login->view(), LoginScreen::View::panel);
        QVERIFY(storage.isEulaAccepted(kSteamId));
        QCOMPARE(storage.getCachedString(QStringLiteral("posthog_distinct_id")), std::optional<QString>(QStringLiteral("distinct-42")));
        QCOMPARE(storage.getCachedString(QStringLiteral("mentor_volume")), std::optional<QString>(QStringLiteral("0.6")));
        QCOMPARE(storage.getCachedString(QStringLiteral("last_tab")), std::optional<QString>());
        QVERIFY(m_store->values.isEmpty());
    }

    // The app bar's confirmation: "Go back" keeps the player signed in; "Log out" clears the
    // statistics and the profile state before the account's sign-out, and the guard then leaves
    // the signed-in pages.
    void appBarSignOutClearsPlayerStateFirst() {
        // A routed sign-in supplies the guard, while the app bar sits in a separate window and
        // reaches the router through its go callback.
        buildRouter();
        signInManually();
        StorageService::instance().setEulaAccepted(kSteamId);
        m_router->go(QStringLiteral("/gsi-setup"));
        QCOMPARE(m_router->currentPath(), QStringLiteral("/gsi-setup"));
        const std::string statsPath = "/stats-api-dev/player/" + kSteamId.toStdString();
        QFile statsFile(QStringLiteral(VEXARIN_FIXTURES_DIR "/player_stats/player_stats.json"));
        QVERIFY(statsFile.open(QIODevice::ReadOnly));
        m_backend->reply("GET", statsPath, FakeBackend::json(200, statsFile.readAll().toStdString()));
        // A 404 for the minigoals does not stop the main statistics from loading, as the check on
        // stats() shows.
        m_backend->reply("GET", statsPath + "/minigoals", FakeBackend::json(404, "{}"));
        PerformanceProvider performance;
        ProfileProvider profile(&performance);
        // Nothing connects this provider to m_auth here, so the account is handed to it by hand
        // before the load.
        performance.updateAuth({kSteamId, kToken}, false);
        QCoro::waitFor(performance.loadPlayerStats(kSteamId));
        // Needed for the check on clearing to mean something: with no statistics loaded, they
        // would look cleared whatever the sign-out did.
        QVERIFY(performance.stats());

        // Declared after the two providers, so the window and its bar, which hold pointers to
        // them, are destroyed first.
        QWidget window;
        window.resize(1440, 700);
        new QVBoxLayout(&window);
        AppBarConfig config;
        config.go = [this](const QString& to) { m_router->go(to); };
        config.auth = m_auth.get();
        config.profile = &profile;
        config.performance = &performance;
        auto* bar = new CustomAppBar(config, &window);
        window.layout()->addWidget(bar);
        window.show();

        bar->rightSection()->onMenuSelected(QStringLiteral("logout"));
        auto* dialog = window.findChild<CustomDialog*>(QStringLiteral("sign-out-dialog"));
        QVERIFY(dialog);
        dialog->findChild<CustomButton*>(QStringLiteral("sign-out-go-back"))->click();
        // Time for a wrongly started sign-out to show itself before the checks that nothing has
        // changed.
        QTest::qWait(50);
        QCOMPARE(m_auth->state(), AuthState::authenticated);
        QVERIFY(performance.stats());
        QCOMPARE(m_router->currentPath(), QStringLiteral("/gsi-setup"));

        // What the account's sign-out finds when it first tells anyone.
        std::optional<bool> clearedBeforeAuth;
        // Notes the state at the first notification and ignores later ones. By a later one the
        // player state could be gone whichever came first, which would hide a wrong order.
        connect(m_auth.get(), &AuthProvider::changed, &window, [&] {
            if (!clearedBeforeAuth) clearedBeforeAuth = !performance.stats() && !profile.playerName();
        });
        bar->rightSection()->openSignOutConfirmation();
        dialog = window.findChild<CustomDialog*>(QStringLiteral("sign-out-dialog"));
        QVERIFY(dialog);
        dialog->findChild<CustomButton*>(QStringLiteral("sign-out-log-out"))->click();
        QTRY_COMPARE(m_auth->state(), AuthState::unauthenticated);
        // Still unset if the provider never notified, so this fails for a missing notification as
        // well as for a wrong order.
        QCOMPARE(clearedBeforeAuth, std::optional(true));
        QTRY_COMPARE(m_router->currentPath(), QStringLiteral("/login"));
        QVERIFY(!OverlayHost::of(&window)->topRoute());
    }

    // The sign-in pages keep their logo-only bar, whose logo still leads home.
    void signInBarShowsTheLogoThatGoesHome() {
        // Builds a small router of its own with two pages in place of the app's, so the logo's
        // target can be a plain widget.
        std::vector<RouteDef> routes;
        routes.push_back({QStringLiteral("/login"), RouteLevel::top, -1, [this](const RouteMatch&) -> QWidget* {
                              return new LoginScreen(m_auth.get(), {});
                          }});
        routes.push_back({QStringLiteral("/performance-profile"), RouteLevel::top, -1, [](const RouteMatch&) -> QWidget* { return new QWidget; }});
        // The redirect callback returns nullopt for each path, so no guard steps in and a
        // signed-out player can reach the home page.
        Router router(std::move(routes), [](const QString&) { return std::optional<QString>(); });
        m_window->layout()->addWidget(router.view());
        NavigationHistory::instance().attach(&router);
        router.go(QStringLiteral("/login"));
        auto* login = qobject_cast<LoginScreen*>(router.currentPage());
        QVERIFY(login);
        m_window->show();
        CustomAppBar* bar = nullptr;
        // Looks through the bars on the page for one that is visible, as a search by type alone
        // could return a hidden one.
        for (CustomAppBar* b : login->findChildren<CustomAppBar*>())
            if (b->isVisibleTo(login)) bar = b;
        QVERIFY(bar);
        QVERIFY(bar->isLogoOnly());
        QCOMPARE(bar->objectName(), QStringLiteral("custom-app-bar-minimal"));
        QVERIFY(!bar->findChild<ProfileMenuButton*>());
        QTest::mouseClick(bar->leftSection(), Qt::LeftButton, {}, bar->leftSection()->rect().center());
        QCOMPARE(router.currentPath(), QStringLiteral("/performance-profile"));
        // The history is a singleton attached to a router that lives on this stack frame, so it is
        // reset before that router goes out of scope.
        NavigationHistory::instance().resetForTest();
    }

    // ---- agreement ------------------------------------------------------------------------------

    void continueRefusedWithoutAValidSteamId() {
        // Nobody is signed in: no Steam id to key the record and the local flag on.
        ConsoleCapture capture;
        auto* eula = new EndUserLicenseAgreementScreen(m_auth.get(), {}, true);
        show(eula);
        QTRY_VERIFY(!eula->isCheckingConsent());
        // Taken once the opening check is over, so requests made by that check are not counted
        // against Continue.
        const int versions = count("GET", "/consent/legal-versions");
        const int records = count("POST", "/consent/records");
        // The second round shows that a refusal leaves the page usable: Continue is enabled again
        // and fails in the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            eula->setTermsAccepted(true);
            eula->setPrivacyAccepted(true);
            button(eula, "eula-continue")->click();
            QTRY_VERIFY(eula->recordFailed());
            QVERIFY(!eula->isSaving());
            QVERIFY(errorLineShown(eula));
            QVERIFY(button(eula, "eula-continue")->isEnabled());
        }
        // Unchanged counts show that the refusal comes before any request is sent, the read of the
        // legal versions included.
        QCOMPARE(count("GET", "/consent/legal-versions"), versions);
        QCOMPARE(count("POST", "/consent/records"), records);
        QVERIFY(capture.contains(QStringLiteral("[EULA] Failed to record consent: ")));
    }

    void failedRecordShowsTheLineAndARetrySucceeds_data() {
        // Each row breaks one of the two requests behind Continue: the first lets the versions be
        // read and refuses the record with a 500, the second fails the read itself with a 503.
        QTest::addColumn<int>("versionsStatus");
        QTest::addColumn<int>("recordStatus");
        QTest::newRow("record refused") << 200 << 500;
        QTest::newRow("versions unreadable") << 503 << 200;
    }
    void failedRecordShowsTheLineAndARetrySucceeds() {
        QFETCH(int, versionsStatus);
        QFETCH(int, recordStatus);
        buildRouter();
        signInManually();
        m_router.reset();  // the page below is shown on its own, its navigation recorded
        QStringList gone;
        auto* eula = new EndUserLicenseAgreementScreen(m_auth.get(), [&gone](const QString& to, const QVariantMap&) { gone << to; }, false);
        show(eula);
        QTRY_VERIFY(!eula->isCheckingConsent());
        // Changed only after sign-in and the opening check, so the failure hits Continue and
        // nothing before it.
        m_versionsStatus = versionsStatus;
        m_recordStatus = recordStatus;
        eula->setTermsAccepted(true);
        eula->setPrivacyAccepted(true);
        eula->setTelemetryConsent(true);
        button(eula, "eula-continue")->click();
        QTRY_VERIFY(eula->recordFailed());
        QVERIFY(errorLineShown(eula));
        QVERIFY(!eula->isSaving());
        // The ticks survive the failure, so the retry below is a single click with the same
        // choices.
        QVERIFY(eula->termsAccepted() && eula->privacyAccepted() && eula->telemetryConsent());
        QVERIFY(!StorageService::instance().isEulaAccepted(kSteamId));
        QVERIFY(gone.isEmpty());

        // Both are restored because either one may be the status this row broke.
        m_versionsStatus = 200;
        m_recordStatus = 200;
        button(eula, "eula-continue")->click();
        QTRY_COMPARE(gone, QStringList{QStringLiteral("/gsi-setup")});
        QVERIFY(!eula->recordFailed());
        QTRY_VERIFY(!errorLineShown(eula));   // the line fades out
        QVERIFY(StorageService::instance().isEulaAccepted(kSteamId));
        QCOMPARE(StorageService::instance().getTelemetrySelected(), true);
        // The page is still shown after its navigation: it does not stay on "Saving…".
        QVERIFY(!eula->isSaving());
        QCOMPARE(button(eula, "eula-continue")->config().text, std::optional<QString>(QStringLiteral("Continue")));
    }

    // This computer's store has no room for the choice: the account ends holding what this
    // computer keeps (a "yes" it recorded is taken back with a second record; a "no" is not sent
    // until it is kept), nothing marks the agreement here, and the page says it was not saved with
    // the ticks left for a retry.
    void aFullDiskLeavesTheAccountAsThisComputer_data() {
        // The records column lists the telemetry_consent values posted, oldest first and joined by
        // commas. "true,false" is a yes followed by the record that takes it back; an empty text
        // means that nothing was posted.
        QTest::addColumn<bool>("telemetry");
        QTest::addColumn<QString>("records");
        QTest::newRow("telemetry on") << true << QStringLiteral("true,false");
        QTest::newRow("telemetry off") << false << QString();
    }
    void aFullDiskLeavesTheAccountAsThisComputer() {
        QFETCH(bool, telemetry);
        QFETCH(QString, records);
        buildRouter();
        signInManually();
        m_router.reset();
        // The account's records as kept, listed latest first; held past a failed check's early return.
        struct Kept {
            // Guards the list between the handlers, which may run on another thread, and the test
            // that reads it.
            std::mutex mutex;
            std::vector<Json> records;
        };
        const auto kept = std::make_shared<Kept>();
        m_backend->route("GET", "/consent/records", [kept](const FakeBackend::Request&) {
            std::lock_guard lock(kept->mutex);
            Json list = Json::array();
            // Records are appended as they arrive, so walking backwards lists the newest first.
            // After true and then false, the list begins with false, which is the answer the
            // account should give.
            for (auto it = kept->records.rbegin(); it != kept->records.rend(); ++it) list.push_back(*it);
            Json body = Json::object();
            body["records"] = list;
            return FakeBackend::json(200, body.dump());
        });
        m_backend->route("POST", "/consent/records", [kept](const FakeBackend::Request& r) {
            std::lock_guard lock(kept->mutex);
            kept->records.push_back(Json::parse(r.body));
            return FakeBackend::json(201, R"({"doc_id":"doc-1"})");
        });
        // The stored choice, the pending mark and the live consent belong to singletons that
        // earlier tests have used, so each starts from a known value.
        StorageService::instance().clearTelemetrySelected();
        StorageService::instance().setTelemetryWithdrawalPending(kSteamId, false);
        TelemetryService::instance().applyConsent(false);
        QStringList gone;
        auto* eula = new EndUserLicenseAgreementScreen(m_auth.get(), [&gone](const QString& to, const QVariantMap&) { gone << to; }, false);
        show(eula);
        QTRY_VERIFY(!eula->isCheckingConsent());
        tick(eula, "eula-terms");
        tick(eula, "eula-privacy");
        if (telemetry) tick(eula, "eula-telemetry");
        QCOMPARE(eula->telemetryConsent(), telemetry);
        {
            // The store is full only inside this block. The wait for the failure is in here too,
            // so that Continue does its writing while there is no room. isFull() is checked first,
            // as otherwise the test would not be testing a full store.
            FullStore full(StorageService::instance().databasePath(), QStringLiteral("eula_box"), QStringLiteral("telemetry_selected"));
            QVERIFY2(full.isFull(), qPrintable(full.error()));
            button(eula, "eula-continue")->click();
            QTRY_VERIFY(eula->recordFailed());
        }
        QStringList recorded;
        {
            std::lock_guard lock(kept->mutex);
            // dump() writes a JSON boolean as the word true or false, which gives the text the
            // records column is compared with.
            for (const Json& r : kept->records) recorded << QString::fromStdString(r["telemetry_consent"].dump());
        }
        QCOMPARE(recorded.join(QLatin1Char(',')), records);
        // What this computer reads at its next start, and what a sign-in anywhere reads back.
        QCOMPARE(StorageService::instance().getTelemetrySelected(), false);
        QVERIFY(!TelemetryService::instance().consentGiven());
        const ConsentSnapshot snapshot = QCoro::waitFor(ConsentService::instance().getConsentSnapshot(kSteamId));
        // With telemetry off nothing was posted, so the snapshot may hold no value at all; that
        // counts as a no.
        QVERIFY(snapshot.telemetryConsent.value_or(false) == false);
        QVERIFY(!StorageService::instance().isEulaAccepted(kSteamId));
        QVERIFY(gone.isEmpty());
        QVERIFY(errorLineShown(eula));
        auto* line = eula->findChild<KitText*>(QStringLiteral("eula-record-error"));
        QCOMPARE(line->text(), QString::fromUtf8(EndUserLicenseAgreementScreen::kRecordError));
        QVERIFY(!eula->isSaving());
        QVERIFY(button(eula, "eula-continue")->isEnabled());
        QVERIFY(eula->termsAccepted() && eula->privacyAccepted());
        QCOMPARE(eula->telemetryConsent(), telemetry);
        // The mark is kept in storage that outlasts the test, so none is left behind for this
        // Steam id.
        StorageService::instance().setTelemetryWithdrawalPending(kSteamId, false);
    }

    void savingBlocksASecondContinue() {
        buildRouter();
        signInManually();
        m_router.reset();
        auto* eula = new EndUserLicenseAgreementScreen(m_auth.get(), {}, false);
        show(eula);
        QTRY_VERIFY(!eula->isCheckingConsent());
        // A held reply keeps the request open, so the page stays in its saving state for as long
        // as the checks need.
        m_backend->reply("POST", "/consent/records", FakeBackend::held());
        const int records = count("POST", "/consent/records");
        eula->setTermsAccepted(true);
        eula->setPrivacyAccepted(true);
        button(eula, "eula-continue")->click();
        // Waits until the request has reached the backend; from here until the release, saving
        // cannot end.
        QTRY_COMPARE(m_backend->heldCount(), 1);
        QVERIFY(eula->isSaving());
        CustomButton* cont = button(eula, "eula-continue");
        QCOMPARE(cont->config().text, std::optional<QString>(QStringLiteral("Saving…")));
        QVERIFY(!cont->isEnabled());
        // Called directly because the button is disabled: the refusal has to come from the method
        // itself. The count below, one more than the baseline, shows that the second call sent
        // nothing.
        eula->onContinue();
        m_backend->releaseHeld();
        QTRY_VERIFY(!eula->isSaving());
        QCOMPARE(count("POST", "/consent/records"), records + 1);
        // Puts the normal record answer back in place of the held one.
        routeAccountBackend();
    }

    // ---- leaving the sign-in pages ---------------------------------------------------------------

    void signedInPlayerGoesOn_data() {
        // The accepted flag is looked at before the GSI setup: without it, even a complete setup
        // leads to the agreement. With it, the setup counts only while its file exists, so a
        // deleted file leads back to /gsi-setup.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("gsiFile");  // "", "kept" or "deleted"
        QTest::addColumn<QString>("expected");
        QTest::newRow("no flag, GSI set up") << false << "kept" << "/end-user-license-agreement";
        QTest::newRow("flag, GSI set up") << true << "kept" << "/performance-profile";
        QTest::newRow("flag, GSI file gone") << true << "deleted" << "/gsi-setup";
        QTest::newRow("flag, no GSI") << true << "" << "/gsi-setup";
    }
    void signedInPlayerGoesOn() {
        QFETCH(bool, accepted);
        QFETCH(QString, gsiFile);
        QFETCH(QString, expected);
        StorageService& storage = StorageService::instance();
        const QString cfg = m_dir.filePath(QStringLiteral("gamestate_integration_vexarin.cfg"));
        // The rows share this path, and init() does not clear the mark that storage keeps for it.
        // A file left by an earlier row would make the "no GSI" row look set up.
        QFile::remove(cfg);
        if (accepted) storage.setEulaAccepted(kSteamId);
        if (!gsiFile.isEmpty()) {
            // An empty file is enough: the row that keeps it is expected to pass on to the
            // performance profile.
            QFile f(cfg);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            storage.markGsiConfigured(cfg, m_dir.path());
            if (gsiFile == QLatin1String("deleted")) QFile::remove(cfg);
        }
        QCOMPARE(postSignInLocation(kSteamId), expected);
        // Without a Steam id the answer is the agreement in each row, even where the flag and the
        // GSI file are both present.
        QCOMPARE(postSignInLocation(std::nullopt), QStringLiteral("/end-user-license-agreement"));
        QFile::remove(cfg);
    }

    // ---- browser sign-in page -------------------------------------------------------------------

    void noBrowserOffersTheLinkToCopy() {
        auto* login = new LoginScreen(m_auth.get(), {});
        show(login);
        // The opener from init() reports that no browser opened. The attempt therefore ends in an
        // error, and the page offers the provider's link to copy.
        button(login, "sign-in-steam-button")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::error);
        auto* error = login->findChild<KitText*>(QStringLiteral("steam-sign-in-error"));
        QVERIFY(error);
        QCOMPARE(error->text(), *m_auth->errorMessage());
        CustomButton* copy = button(login, "sign-in-copy-link");
        QVERIFY(copy && copy->isVisibleTo(login));
        auto* note = login->findChild<QWidget*>(QStringLiteral("sign-in-link-copied"));
        QVERIFY(!note->isVisibleTo(login));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), *m_auth->browserLoginUrl());
        QVERIFY(note->isVisibleTo(login));
    }

    void cancelAndTheTokenLinkLeaveTheSteamSignIn() {
        // Answering true stands for a browser that opened, so the sign-in stays in authenticating
        // until something ends it.
        m_auth->setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return true; });
        QStringList gone;
        auto* login = new LoginScreen(m_auth.get(), [&gone](const QString& to, const QVariantMap&) { gone << to; });
        show(login);
        button(login, "sign-in-steam-button")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::authenticating);
        QVERIFY(!button(login, "sign-in-steam-button")->isEnabled());
        QVERIFY(button(login, "sign-in-cancel")->isVisibleTo(login));
        // One click does two things, checked without waiting: it cancels the pending browser
        // sign-in, then asks to go to the manual page exactly once.
        button(login, "sign-in-manual-auth-link")->click();
        QCOMPARE(m_auth->state(), AuthState::error);
        QCOMPARE(*m_auth->errorMessage(), QStringLiteral("Sign in was cancelled. Select Sign in with Steam to try again."));
        QCOMPARE(gone, QStringList{QStringLiteral("/manual-auth")});
        QVERIFY(!button(login, "sign-in-cancel")->isVisibleTo(login));
    }

    // Coming back from the manual page, the Steam page shows no error that ended before it: not
    // the cancel made by leaving for the manual page, not a manual attempt's failure, and no link
    // of a sign-in already cancelled. An error of its own shows again.
    void steamPageShowsOnlyErrorsOfItsOwn_data() {
        // The rows differ in which error is standing when the page opens: the cancel message, or
        // the failure of a manual attempt made after a Steam sign-in that either did not open or
        // was cancelled.
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<bool>("manualAttempt");
        QTest::newRow("the cancel of leaving for the manual page") << true << false;
        QTest::newRow("a manual attempt after a browser that did not open") << false << true;
        QTest::newRow("a manual attempt after a cancelled wait") << true << true;
    }
    void steamPageShowsOnlyErrorsOfItsOwn() {
        QFETCH(bool, browserOpens);
        QFETCH(bool, manualAttempt);
        m_signupStatus = 503;
        m_auth->setUrlOpener([browserOpens](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return browserOpens; });
        // With an opener that answers true, this returns while the sign-in is still pending, so
        // the cancel below has a wait to end.
        QCoro::waitFor(m_auth->startSteamLogin());
        // "Sign in with an API token instead"
        m_auth->cancelSteamLogin();
        if (manualAttempt) {
            QCoro::waitFor(m_auth->loginManually(kSteamId, kToken));
            QCOMPARE(m_auth->state(), AuthState::error);
        }
        QVERIFY(!m_auth->browserLoginUrl());
        auto* login = new LoginScreen(m_auth.get(), {});
        show(login);
        QCoreApplication::processEvents();
        QCOMPARE(login->view(), LoginScreen::View::panel);
        auto* error = login->findChild<KitText*>(QStringLiteral("steam-sign-in-error"));
        // The label may not exist yet or may exist hidden; both are accepted, and a visible one
        // has its text printed on failure.
        QVERIFY2(!error || !error->isVisibleTo(login), qPrintable(error ? error->text() : QString()));
        CustomButton* copy = button(login, "sign-in-copy-link");
        QVERIFY(!copy || !copy->isVisibleTo(login));

        // Whatever the row used before, the page's own attempt now fails to open a browser, so it
        // has an error of its own to show.
        m_auth->setUrlOpener([](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return false; });
        button(login, "sign-in-steam-button")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::error);
        // Searches again on each try, since the label may be built only once there is an error.
        // The assignment leaves error pointing at the label the next line reads.
        QTRY_VERIFY((error = login->findChild<KitText*>(QStringLiteral("steam-sign-in-error"))) && error->isVisibleTo(login));
        QCOMPARE(error->text(), *m_auth->errorMessage());
    }

    // "Link copied" speaks of the link on offer: a new attempt's link was never copied.
    void copiedNoteGoesWithItsLink() {
        auto* login = new LoginScreen(m_auth.get(), {});
        show(login);
        button(login, "sign-in-steam-button")->click();
        QTRY_VERIFY(button(login, "sign-in-copy-link") && button(login, "sign-in-copy-link")->isVisibleTo(login));
        button(login, "sign-in-copy-link")->click();
        // Kept as a copy, because the next attempt puts a new link in the provider.
        const QString first = *m_auth->browserLoginUrl();
        QCOMPARE(QGuiApplication::clipboard()->text(), first);
        QVERIFY(login->linkCopied());
        auto* note = login->findChild<QWidget*>(QStringLiteral("sign-in-link-copied"));
        QVERIFY(note && note->isVisibleTo(login));

        button(login, "sign-in-steam-button")->click();
        QTRY_COMPARE(m_auth->state(), AuthState::error);
        // Each attempt makes its own link. The clipboard still holds the first one, so a "copied"
        // note left standing would speak of the wrong link.
        QVERIFY(*m_auth->browserLoginUrl() != first);
        QTRY_VERIFY(button(login, "sign-in-copy-link") && button(login, "sign-in-copy-link")->isVisibleTo(login));
        QVERIFY(!login->linkCopied());
        // Looked up afresh, as the page may have rebuilt this part; a note that is missing is as
        // good as a hidden one.
        note = login->findChild<QWidget*>(QStringLiteral("sign-in-link-copied"));
        QVERIFY(!note || !note->isVisibleTo(login));
    }
};

// The class carries Q_OBJECT in a source file, so its moc output is compiled through the include
// that follows, which has to come after the class definition.
VEXARIN_TEST(AuthScreensTest)
#include "tst_auth_screens.moc"
