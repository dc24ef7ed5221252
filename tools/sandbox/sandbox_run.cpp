#include "sandbox_run.h"

#include "sandbox_control.h"

#include "fake_backend.h"
#include "fake_secure_store.h"

#include "core/config/app_config.h"
#include "core/network/backend_config.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/services/webhook/webhook_server.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "ui/navigation/router_config.h"
#include "ui/root/root_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPixmap>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {
// The sandbox's hosts stand in for the maker's; the configuration below names only these.
const char* const kHostSuffix = ".vexarin.test";

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Every name the app connects to by host stays on this machine: the sandbox's hosts and any other
// outside host go to the fake backend (which answers an unknown request 404 and records it), and
// loopback goes direct. Nothing the sandbox runs can reach the network.
class LoopbackOnlyProxyFactory final : public QNetworkProxyFactory {
public:
    explicit LoopbackOnlyProxyFactory(int port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        if (isLoopbackHost(host)) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port))};
    }

private:
    int m_port;
};

RootWindow* rootWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* root = qobject_cast<RootWindow*>(w)) return root;
    return nullptr;
}

bool onSandboxHost(const QString& address) {
    const QString host = QUrl(address).host();
    return host.endsWith(QLatin1String(kHostSuffix));
}
} // namespace

// ---- webhook auth over the coach's launch secrets ------------------------------------------------

std::optional<QString> CoachLaunchWebhookAuth::expectedWebhookToken() const {
    const auto& auth = CoachLocalAuth::instance().launchAuth();
    if (!auth) return std::nullopt;
    return auth->webhookToken();
}
bool CoachLaunchWebhookAuth::requiresWebhookToken() const { return CoachLocalAuth::instance().requiresWebhookToken(); }
WebhookTokenPolicy CoachLaunchWebhookAuth::webhookTokenPolicy() const { return CoachLocalAuth::instance().policy(); }
void CoachLaunchWebhookAuth::noteValidWebhookToken() { CoachLocalAuth::instance().noteValidWebhookToken(); }

// ---- the run ----------------------------------------------------------------------------------------

SandboxRun::SandboxRun(SandboxOptions options, const SandboxHome& home, QString fakeCoachPath)
    : m_options(std::move(options)),
      m_home(home),
      m_fakeCoachPath(std::move(fakeCoachPath)) {}

SandboxRun::~SandboxRun() {
    VexarinBackendService& coach = VexarinBackendService::instance();
    if (m_webhookStandIn) coach.bindWebhookServer = {};
    coach.customBinaryPath.reset();
    coach.coachBundleDir = {};
    m_webhook.reset();
    AuthProvider::setAppInstance(nullptr);
    delete m_auth;
    m_hosts.reset();
    m_backend.reset();
    if (g_signalPipe[0] >= 0) ::signal(SIGTERM, SIG_DFL);
}

void SandboxRun::print(const QString& line) {
    std::printf("[Sandbox] %s\n", qPrintable(line));
    std::fflush(stdout);
}

bool SandboxRun::prepare(QString* error) {
    try {
        m_data = std::make_unique<SandboxSampleData>();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    // Before anything binds or probes: a run with ports of its own never meets another copy's.
    if (m_options.portsBase > 0) CoachPorts::useBases(m_options.portsBase, m_options.portsBase + 20, m_options.portsBase + 40);
    m_backend = std::make_unique<FakeBackend>();
    m_data->install(*m_backend);
    if (!pointBackendAddressesAtFake(error)) return false;
    if (!prepareStorage(error)) return false;
    createAuthProvider();
    if (!prepareCoach(error)) return false;
    installSignalHandlers();

    print(QStringLiteral("home: ") + QString::fromStdString(m_home.path()) + (m_options.keep ? QStringLiteral(" (kept)") : QString()));
    print(QStringLiteral("fake backend on 127.0.0.1:%1").arg(m_backend->port()));
    if (!m_options.signedIn)
        print(QStringLiteral("sign in with Steam id %1 and API token %2 (\"Sign in manually\")").arg(m_data->steamId(), m_data->apiToken()));

    if (m_options.control) new SandboxControl(this);
    if (!m_options.route.isEmpty() || !m_options.shotPath.isEmpty()) {
        connect(&m_routePoll, &QTimer::timeout, this, &SandboxRun::pollRoute);
        m_routePoll.start(100);
    }
    return true;
}

bool SandboxRun::pointBackendAddressesAtFake(QString* error) {
    // The proxy that carries the sandbox's host names to the fake, and the client identity.
    m_hosts = std::make_unique<FakeBackendHosts>(*m_backend);
    // The addresses themselves come through the app's own configuration file, the way a
    // deployment sets them; the app then reads them as it always does.
    const QString functions = FakeBackendHosts::cloudFunctionsRoot();
    const QString config = QStringLiteral("PRODUCTION_API_HOST=http://api.vexarin.test\n"
                                          "PRIMARY_API_HOST=%1\n"
                                          "CLOUD_FUNCTIONS_ROOT=%2\n"
                                          "GOAL_SETTING_SERVICE=http://goal-setting.vexarin.test\n"
                                          "SESSION_SUMMARY_SERVICE=http://session-summary.vexarin.test\n"
                                          "PUBLIC_STORAGE_HOST=%3\n"
                                          "STATIC_HOST=http://static.vexarin.test\n")
                               .arg(FakeBackendHosts::primaryApiHost(), functions, FakeBackendHosts::publicStorageHost());
    AppConfig::setConfigFileText(config);
    const BackendEndpoints e = BackendEndpoints::defaults();
    BackendEndpoints::install(e);
    // A build-time address wins over the configuration file; such a build would send the sample
    // player's requests to a real service, so it is refused rather than started.
    for (const QString& address : {e.productionApiHost, e.primaryApiHost, e.cloudFunctionsRoot, e.statsApiRoot, e.benchmarkApi,
                                   e.metaService, e.goalSettingService, e.sessionSummaryService, e.diagnosticsUploadUrl,
                                   e.publicBenchmarkBucket, e.staticHost, lessonsBaseUrl()}) {
        if (!onSandboxHost(address)) {
            *error = QStringLiteral("this build has a fixed backend address (%1); the sandbox only runs against its own hosts").arg(address);
            return false;
        }
    }
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory(m_backend->port()));
    return true;
}

bool SandboxRun::prepareStorage(QString* error) {
    // Opened here, in the throwaway home, so the sample machine can be set up before the app
    // starts; start-up's own open then finds it open.
    try {
        StorageService::instance().init();
    } catch (const std::exception& e) {
        *error = QStringLiteral("the sandbox's storage cannot be opened: ") + QString::fromUtf8(e.what());
        return false;
    }
    // A machine whose game integration is already set up, inside the home: the sandbox never
    // looks for the real game folders.
    const QString dota = QString::fromStdString(m_home.dir("home")) + QStringLiteral("/.steam/steam/steamapps/common/dota 2 beta");
    const QString cfgDir = dota + QStringLiteral("/game/dota/cfg/gamestate_integration");
    const QString cfg = cfgDir + QStringLiteral("/gamestate_integration_vexarin.cfg");
    QFile f(cfg);
    if (!QDir().mkpath(cfgDir) || !f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot create the sample game folder in the home");
        return false;
    }
    f.write("\"Vexarin sandbox\"\n{\n}\n");
    f.close();
    StorageService::instance().markGsiConfigured(cfg, dota);
    return true;
}

void SandboxRun::createAuthProvider() {
    // The real sign-in provider, over an in-memory keyring: the sandbox never reads or writes the
    // desktop's. Start-up keeps a provider that is already there.
    m_secureStore = std::make_shared<FakeSecureStore>();
    if (m_options.signedIn) {
        // As a finished manual sign-in leaves the secure store; the app's restore then runs the
        // real sign-up, consent and legal-version checks against the fake backend.
        m_secureStore->entries.insert(QString::fromLatin1(AuthLocalDataSource::kSteamIdKey), m_data->steamId());
        m_secureStore->entries.insert(QString::fromLatin1(AuthLocalDataSource::kApiKeyKey), m_data->apiToken());
    }
    AuthProvider::setPlatformUrlOpener([](QUrl url, UrlLaunchMode) -> QCoro::Task<bool> {
        SandboxRun::print(QStringLiteral("the app asked to open ") + url.toString() + QStringLiteral(" (not opened)"));
        co_return false;
    });
    auto local = std::make_shared<AuthLocalDataSource>(m_secureStore);
    ConsentApiService::instance().setStoredApiKeyReader([local]() { return local->getApiKey(); });
    m_auth = new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(), local);
    AuthProvider::setAppInstance(m_auth);
}

bool SandboxRun::prepareCoach(QString* error) {
    if (!QFileInfo(m_fakeCoachPath).isExecutable()) {
        *error = QStringLiteral("the fake coach is not built: ") + m_fakeCoachPath;
        return false;
    }
    // Installed like a coach bundle inside the home, so its working folders land there too.
    const QString bundle = QString::fromStdString(m_home.dir("data")) + QStringLiteral("/coach");
    const QString exe = bundle + QStringLiteral("/Vexarin Coach/fake_coach");
    if (!QDir().mkpath(QFileInfo(exe).absolutePath()) || !QFile::copy(m_fakeCoachPath, exe)
        || !QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot install the fake coach in the home");
        return false;
    }
    VexarinBackendService& coach = VexarinBackendService::instance();
    // The coach installer's setting: the executable to run, winning over every other location.
    coach.customBinaryPath = exe;
    coach.coachBundleDir = [bundle] { return bundle; };
    if (!coach.bindWebhookServer) {
        // STAND-IN until the coached-session work wires the webhook server into the app: the real
        // server and request guard over the real launch secrets, with no match handlers.
        m_webhook = std::make_unique<WebhookServer>(&m_webhookAuth);
        WebhookServer* server = m_webhook.get();
        coach.bindWebhookServer = [server] {
            if (!server->isBound()) server->start();
            CoachPorts::webhook = static_cast<int>(server->port());
        };
        m_webhookStandIn = true;
    }
    ::setenv("FAKE_COACH_HEARTBEAT_MS", "1000", 1);
    if (m_options.coachFails > 0) {
        ::setenv("FAKE_COACH_FAIL_STARTS", QByteArray::number(m_options.coachFails).constData(), 1);
        ::setenv("FAKE_COACH_START_COUNT_FILE", (QString::fromStdString(m_home.dir("data")) + QStringLiteral("/coach_starts")).toLocal8Bit().constData(), 1);
    }
    if (m_options.play) {
        const QString script = QString::fromStdString(m_home.dir("data")) + QStringLiteral("/play_script.json");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the play script");
            return false;
        }
        f.write(QByteArray::fromStdString(m_data->playScript().dump(1)));
        f.close();
        ::setenv("FAKE_COACH_PLAY_SCRIPT", script.toLocal8Bit().constData(), 1);
        connect(&m_playPoll, &QTimer::timeout, this, &SandboxRun::pollPlayLog);
        m_playPoll.start(250);
    }
    connect(&coach, &VexarinBackendService::ready, this, &SandboxRun::onCoachReady);
    return true;
}

void SandboxRun::onCoachReady() {
    VexarinBackendService& coach = VexarinBackendService::instance();
    m_coachPid = coach.processId();
    if (m_coachReported) {
        print(QStringLiteral("coach restarted (pid %1)").arg(m_coachPid));
        return;
    }
    m_coachReported = true;
    const auto& auth = CoachLocalAuth::instance().launchAuth();
    const QString token = auth ? auth->webhookToken() : QString();
    print(QStringLiteral("coach is up (pid %1)").arg(m_coachPid));
    print(QStringLiteral("sample player: Steam id %1, API token %2").arg(m_data->steamId(), m_data->apiToken()));
    print(QStringLiteral("webhook: http://127.0.0.1:%1 token %2").arg(CoachPorts::webhook).arg(token));
    print(QStringLiteral("post by hand: curl -s -X POST -H 'Content-Type: application/json' -H 'X-Vexarin-Webhook-Token: %1' "
                         "-d '{\"match_id\":\"8100000011\"}' http://127.0.0.1:%2/match_started")
              .arg(token)
              .arg(CoachPorts::webhook));
}

void SandboxRun::pollPlayLog() {
    const QString path = VexarinBackendService::instance().runtimeDir().path() + QStringLiteral("/fake_coach_posts.jsonl");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= m_playLogRead || !f.seek(m_playLogRead)) return;
    const QByteArray fresh = f.readAll();
    // Only whole lines: the coach may be half-way through writing the next one.
    const qsizetype end = fresh.lastIndexOf('\n');
    if (end < 0) return;
    m_playLogRead += end + 1;
    for (const QByteArray& line : fresh.left(end).split('\n')) {
        Json entry;
        try {
            entry = Json::parse(line.toStdString());
        } catch (...) {
            continue;
        }
        if (jr::at(entry, "done").is_boolean()) {
            m_playPoll.stop();
            m_played = true;
            m_data->installAfterPlay(*m_backend);
            print(QStringLiteral("scripted match finished: match %1 is in the history, its analysis pending, then finished")
                      .arg(m_data->playedMatchId()));
            return;
        }
        print(QStringLiteral("webhook post %1 -> %2 %3")
                  .arg(QString::fromStdString(jr::at(entry, "path").is_string() ? jr::at(entry, "path").get<std::string>() : ""))
                  .arg(jr::parseIntLenient(jr::at(entry, "status")))
                  .arg(QString::fromStdString(jr::at(entry, "body").is_string() ? jr::at(entry, "body").get<std::string>() : "")));
    }
}

void SandboxRun::pollRoute() {
    RootWindow* window = rootWindow();
    Router* router = RouterConfig::currentRouter();
    if (!window || !router || !window->isVisible() || !m_auth) return;
    // Wait for the sign-in to settle, so the guard does not send the route back to the sign-in page.
    const AuthState state = m_auth->state();
    if (m_options.signedIn && state != AuthState::authenticated && state != AuthState::error && state != AuthState::restricted) return;
    if (m_auth->isSigningIn()) return;
    m_routePoll.stop();
    if (m_options.size != window->size()) {
        window->setMinimumSize(QSize(std::min(window->minimumWidth(), m_options.size.width()),
                                     std::min(window->minimumHeight(), m_options.size.height())));
        window->resize(m_options.size);
    }
    if (!m_options.route.isEmpty()) {
        router->go(m_options.route);
        print(QStringLiteral("navigated to %1, showing %2").arg(m_options.route, router->currentLocation()));
    }
    if (!m_options.shotPath.isEmpty()) QTimer::singleShot(m_options.afterMs, this, &SandboxRun::takeShot);
}

void SandboxRun::takeShot() {
    RootWindow* window = rootWindow();
    if (!window) return quitApp();
    const QPixmap shot = window->grab();
    if (shot.save(m_options.shotPath, "PNG")) {
        print(QStringLiteral("saved %1 (%2x%3) of %4").arg(m_options.shotPath).arg(shot.width()).arg(shot.height())
                  .arg(RouterConfig::currentRouter() ? RouterConfig::currentRouter()->currentLocation() : QString()));
    } else {
        print(QStringLiteral("could not save ") + m_options.shotPath);
        m_exitCode = 1;
    }
    quitApp();
}

void SandboxRun::quitApp() {
    // Through the window's own close, so the app's quit steps stop the coach as they do for a player.
    RootWindow* window = rootWindow();
    if (!window) return QApplication::quit();
    // When the quit steps finish without waiting (no coach running) the window's closing close()
    // runs inside the first one, and the window can stay up with the event loop running; once the
    // steps have finished the app ends either way.
    if (!m_quitWatched) {
        m_quitWatched = true;
        connect(window, &RootWindow::quitFinished, this, [] {
            QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
        });
    }
    window->close();
}

void SandboxRun::blockTerminalInterrupt() {
    // Ctrl+C in a terminal reaches the whole process group, the coach included; a coach killed
    // that way would not be the quit a player makes. Blocked here before any thread exists, the
    // signal stays blocked in every thread and in every child (the mask survives exec), and only
    // the waiter below takes it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SandboxRun::installSignalHandlers() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // The first request runs the app's own quit; a second one does not wait for it any more.
        if (++m_stopRequests > 1) {
            print(QStringLiteral("stopping now"));
            QApplication::exit(130);
            return;
        }
        print(QStringLiteral("stopping"));
        quitApp();
    });
    ::signal(SIGTERM, onSignal);
    std::thread([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        for (int sig = 0;;)
            if (::sigwait(&set, &sig) == 0) onSignal(sig);
    }).detach();
}

bool SandboxRun::finish() {
    std::set<std::string> answered;
    for (const FakeBackend::Request& r : m_backend->requests()) {
        const std::string line = r.method + " " + r.host + r.path;
        if (!answered.insert(line).second) continue;
        print(QStringLiteral("backend request: ") + QString::fromStdString(line));
    }
    bool ok = true;
    if (m_coachPid > 0) {
        // A reaped child is gone; one still running (or a zombie nobody reaped) is a leak.
        const bool alive = ::kill(static_cast<pid_t>(m_coachPid), 0) == 0;
        print(alive ? QStringLiteral("coach process %1 is still running").arg(m_coachPid)
                    : QStringLiteral("coach process %1 is gone").arg(m_coachPid));
        ok = !alive;
    }
    return ok;
}
