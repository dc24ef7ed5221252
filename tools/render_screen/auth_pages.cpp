// The sign-in, manual sign-in and agreement pages in their main states. Each page gets its own
// sign-in provider over an in-memory credential store and addresses on a closed loopback port, so
// nothing leaves the machine; the states come from the provider's own operations.
#include "page_registry.h"
#include "loopback_responder.h"

#include "core/services/consent/consent_service.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/screens/auth/end_user_license_agreement_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/manual_auth_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/reveal.h"

#include "core/services/storage/storage_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMap>
#include <QVBoxLayout>
#include <functional>

namespace {
// Nothing is listening here: any request fails at once.
const QString kClosedPort = QStringLiteral("http://127.0.0.1:9");

// Holds credentials in a map that dies with the object. Every provider here is built over a fresh
// store, so what one page signs in with is not found by the next. None of the operations awaits
// anything, so each runs straight through once started.
class MemoryCredentialStore final : public SecureCredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = m_values.constFind(key);
        // A missing key gives nullopt, while a key stored with an empty string gives that empty
        // string, so the two stay distinguishable.
        co_return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        m_values.insert(key, value);
        co_return;
    }
    // Removing a key that was never written does nothing, so a sign-out without a prior sign-in is
    // fine here.
    QCoro::Task<void> remove(QString key) override {
        m_values.remove(key);
        co_return;
    }

private:
    QMap<QString, QString> m_values;
};

// Both objects are built on the first call and then shared by every page on the closed port. The
// api is declared first because the service is constructed over it; statics are destroyed in
// reverse order, so the service goes before its api.
ConsentService& renderConsent() {
    static ConsentApiService api(kClosedPort);
    static ConsentService consent(api);
    return consent;
}

// Builds a provider whose requests go to the closed port. By default the opener reports that no
// browser opened. The callers pass a bare QObject as owner, because the provider must exist before
// the window does, and parent that object to the window afterwards.
AuthProvider* makeProvider(QObject* owner, std::function<bool()> browserOpens = [] { return false; }) {
    auto* auth = new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(kClosedPort),
                                  std::make_shared<AuthLocalDataSource>(std::make_shared<MemoryCredentialStore>()), &renderConsent(), owner);
    // The address and launch mode are ignored and no browser is started; only the yes or no from
    // browserOpens reaches the provider.
    auth->setUrlOpener([browserOpens](QUrl, UrlLaunchMode) -> QCoro::Task<bool> { co_return browserOpens(); });
    return auth;
}

// A snapshot shows the entrances at rest.
void entrancesAtRest() {
    // These ids have to match the ones the screens give their Reveal widgets. The callers mark
    // them before constructing the screen.
    for (const char* id : {"sign-in.steam.header", "sign-in.steam.actions", "eula.header", "eula.rows"})
        Reveal::markSeen(QString::fromUtf8(id));
}

// Ends running animations so the picture doesn't depend on timing. It reaches only widgets that
// exist at the time of the call, so it has to come after the drive step, which may create new
// ones.
void settle(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (MarkLoader* m : root->findChildren<MarkLoader*>()) m->finishFade();
    for (FadeSwitcher* f : root->findChildren<FadeSwitcher*>()) f->finishNow();
}

// Lets queued work (after-frame steps, finished requests) run before the snapshot, for at most 3 s.
void pumpUntil(const std::function<bool()>& done) {
    // The condition is tested before any event is processed, so one that already holds returns
    // without pumping. Running out of time is not reported: the page is then drawn in whatever
    // state it has reached.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Wraps the page in a plain widget without margins, so the page fills it. The wrapper owns the
// page and also serves as parent for the holder with the provider.
QWidget* window(QWidget* page) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    page->setParent(w);
    l->addWidget(page);
    return w;
}

// Looks the button up by object name at any depth and gives null when there is none, so callers
// check the result.
CustomButton* button(QWidget* root, const char* key) { return root->findChild<CustomButton*>(QString::fromUtf8(key)); }

// Builds the sign-in page with an opener that reports success, lets drive act on the provider once
// the screen is attached to it, then settles. An empty drive leaves the page idle. No events are
// pumped in between, so the picture shows what drive changed directly.
QWidget* signIn(std::function<void(AuthProvider*, QWidget*)> drive) {
    entrancesAtRest();
    auto* holder = new QObject;
    AuthProvider* auth = makeProvider(holder, [] { return true; });
    QWidget* w = window(new LoginScreen(auth, {}));
    holder->setParent(w);
    if (drive) drive(auth, w);
    settle(w);
    return w;
}

// Here drive gets the screen rather than the provider, because the form's states come from its
// fields and its submit.
QWidget* manual(std::function<void(ManualAuthScreen*)> drive) {
    auto* holder = new QObject;
    AuthProvider* auth = makeProvider(holder);
    auto* screen = new ManualAuthScreen(auth, {});
    QWidget* w = window(screen);
    holder->setParent(w);
    if (drive) drive(screen);
    settle(w);
    return w;
}

QWidget* agreement(bool reconsent, std::function<void(EndUserLicenseAgreementScreen*)> drive) {
    entrancesAtRest();
    auto* holder = new QObject;
    AuthProvider* auth = makeProvider(holder);
    // The screen gets the same consent service as the provider, so both work from one consent
    // state.
    auto* screen = new EndUserLicenseAgreementScreen(auth, {}, reconsent, &renderConsent());
    QWidget* w = window(screen);
    holder->setParent(w);
    // The consent check has to end before drive ticks boxes or continues. With the port closed its
    // requests fail quickly, so the wait is normally short.
    pumpUntil([screen] { return !screen->isCheckingConsent(); });
    if (drive) drive(screen);
    settle(w);
    return w;
}
} // namespace

// Registrars are constructed before main, when no QApplication exists yet, so widgets may be
// created only inside the lambda. The empty braces work because only the std::function overload of
// signIn is declared at this point; with the AuthProvider* overload also visible, they would
// select that one as a null pointer.
static RenderPageRegistrar signInIdle("sign-in", "Sign-in page, idle", [] { return signIn({}); });
static RenderPageRegistrar signInProgress("sign-in-progress", "Sign-in page while the browser sign-in runs", [] {
    return signIn([](AuthProvider* auth, QWidget*) { auth->startSteamLogin(); });
});
// Written out instead of going through signIn, because that helper's opener reports success and
// this state needs one that reports failure.
static RenderPageRegistrar signInNoBrowser("sign-in-error", "Sign-in page when no browser opened, link copied", [] {
    entrancesAtRest();
    auto* holder = new QObject;
    AuthProvider* auth = makeProvider(holder, [] { return false; });
    QWidget* w = window(new LoginScreen(auth, {}));
    holder->setParent(w);
    auth->startSteamLogin();
    // The button is looked up right after the login call, with no events pumped. If it is not
    // there, the click is skipped and the page is drawn without the copied state.
    if (CustomButton* copy = button(w, "sign-in-copy-link")) copy->click();
    settle(w);
    return w;
});
static RenderPageRegistrar signInCancelled("sign-in-cancelled", "Sign-in page after Cancel", [] {
    return signIn([](AuthProvider* auth, QWidget*) {
        auth->startSteamLogin();
        auth->cancelSteamLogin();
    });
});
static RenderPageRegistrar manualIdle("manual-auth", "Manual sign-in form", [] { return manual({}); });
static RenderPageRegistrar manualInvalid("manual-auth-invalid", "Manual sign-in form with validation messages", [] {
    return manual([](ManualAuthScreen* s) {
        // This has 13 digits where a 64-bit Steam ID has 17. The token field is left untouched, so
        // submit has both fields to judge.
        s->steamIdField()->edit()->setText(QStringLiteral("7656119800000"));
        s->submit();
    });
});
static RenderPageRegistrar eulaIdle("eula", "Agreement form", [] { return agreement(false, {}); });
static RenderPageRegistrar eulaReconsent("eula-reconsent", "Agreement form asking again after updated terms", [] {
    // Only the terms are ticked; the privacy box keeps the state the screen gave it.
    return agreement(true, [](EndUserLicenseAgreementScreen* s) { s->setTermsAccepted(true); });
});
static RenderPageRegistrar eulaFailure("eula-failure", "Agreement form after a consent that was not saved", [] {
    return agreement(false, [](EndUserLicenseAgreementScreen* s) {
        s->setTermsAccepted(true);
        s->setPrivacyAccepted(true);
        s->setTelemetryConsent(true);
        s->onContinue();
        // The closed port makes the save fail, and the wait ends once the screen stops saving.
        // Since pumpUntil tests first, isSaving must already be true when onContinue returns.
        pumpUntil([s] { return !s->isSaving(); });
    });
});

namespace {
// A throwaway store: a sign-in keeps its session there, never in the player's own.
void throwawayStorage() {
    // One folder serves the whole process: it is made on the first call and deleted at exit. The
    // variable has to be set before init, so that the storage resolves its location inside the
    // folder. If init throws, the page is still rendered.
    static QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    try {
        StorageService::instance().init();
    } catch (...) {
    }
}

// A provider on the loopback backend, whose sign-up check answers `status`.
AuthProvider* loopbackProvider(int status, QObject* owner) {
    throwawayStorage();
    auto* server = new LoopbackResponder;
    server->setParent(owner);
    // The status decides the outcome: the pages use 400 for a refused account and 503 for a
    // failure notice.
    server->statuses.insert(QStringLiteral("POST /signup"), status);
    auto* api = new ConsentApiService(server->url());  // lives as long as the tool
    // The shared renderConsent() can't be used here, since it is bound to the closed port and each
    // responder has its own address.
    auto* consent = new ConsentService(*api);
    auto* auth = new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(server->url()),
                                  std::make_shared<AuthLocalDataSource>(std::make_shared<MemoryCredentialStore>()), consent, owner);
    return auth;
}

void signIn(AuthProvider* auth) {
    auth->loginManually(QStringLiteral("76561198000000042"), QStringLiteral("render-token"));
    // Both states have to be over: waiting for authenticating alone could return while the sign-up
    // check is still running.
    pumpUntil([auth] { return auth->state() != AuthState::authenticating && auth->state() != AuthState::checkingEligibility; });
}

// Signs in before any screen exists, so the screen built afterwards opens directly on the outcome.
AuthProvider* signedInWith(int status, QObject* owner) {
    AuthProvider* auth = loopbackProvider(status, owner);
    signIn(auth);
    return auth;
}
} // namespace

static RenderPageRegistrar signInRestricted("sign-in-restricted", "Sign-in page for a refused account", [] {
    auto* holder = new QObject;
    AuthProvider* auth = signedInWith(400, holder);
    QWidget* w = window(new LoginScreen(auth, {}));
    holder->setParent(w);
    settle(w);
    return w;
});
static RenderPageRegistrar manualRestricted("manual-auth-restricted", "Manual sign-in for a refused account", [] {
    auto* holder = new QObject;
    AuthProvider* auth = signedInWith(400, holder);
    QWidget* w = window(new ManualAuthScreen(auth, {}));
    holder->setParent(w);
    settle(w);
    return w;
});
static RenderPageRegistrar manualNotice("manual-auth-notice", "Manual sign-in with a failure notice", [] {
    auto* holder = new QObject;
    AuthProvider* auth = loopbackProvider(503, holder);
    auto* screen = new ManualAuthScreen(auth, {});
    QWidget* w = window(screen);
    holder->setParent(w);
    // The window is sized and shown before the sign-in, so the screen is already on display when
    // the failure arrives and the notice appears.
    w->resize(1440, 900);
    w->show();
    // The fields are filled only for the picture. The sign-in below calls the provider directly
    // with the same values.
    screen->steamIdField()->edit()->setText(QStringLiteral("76561198000000042"));
    screen->apiTokenField()->edit()->setText(QStringLiteral("render-token"));
    signIn(auth);
    pumpUntil([] { return FloatingNotice::current() != nullptr; });
    // settle doesn't handle the notice, so it gets 700 ms of event processing to finish appearing.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(w);
    return w;
});

static RenderPageRegistrar eulaSaving("eula-saving", "Agreement form while the consent is being recorded", [] {
    throwawayStorage();
    entrancesAtRest();
    auto* server = new LoopbackResponder;
    server->bodies.insert(QStringLiteral("GET /consent/records"), R"({"records":[]})");
    server->bodies.insert(QStringLiteral("GET /consent/legal-versions"), R"({"terms_of_use_version":"v2","privacy_policy_version":"v2"})");
    // The consent POST is never answered, which keeps the screen in its saving state. The two GET
    // requests above are answered, so the check before it can finish.
    server->held << QStringLiteral("POST /consent/records");
    static ConsentApiService api(server->url());
    static ConsentService consent(api);
    const QString token = QStringLiteral("render-token");
    api.setCachedApiKey(token);
    // The responder owns the provider, so parenting the responder to the window further down ties
    // both to the page.
    auto* auth = new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(server->url()),
                                  std::make_shared<AuthLocalDataSource>(std::make_shared<MemoryCredentialStore>()), &consent, server);
    auth->loginManually(QStringLiteral("76561198000000042"), token);
    pumpUntil([auth] { return auth->state() != AuthState::authenticating && auth->state() != AuthState::checkingEligibility; });
    auto* screen = new EndUserLicenseAgreementScreen(auth, {}, false, &consent);
    QWidget* w = window(screen);
    server->setParent(w);
    pumpUntil([screen] { return !screen->isCheckingConsent(); });
    screen->setTermsAccepted(true);
    screen->setPrivacyAccepted(true);
    screen->onContinue();
    // A fixed 300 ms instead of a wait on isSaving, which would run to its limit because the held
    // request never ends.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(w);
    return w;
});
