#include "sandbox_run.h"

#include "sandbox_control.h"

#include "backend_contract.h"
#include "fake_backend.h"
#include "coach/coach_bundle_zip.h"
#include "fake_code_push_client.h"
#include "fake_picture_host.h"
#include "fake_posthog.h"
#include "fake_sentry.h"
#include "fake_release_host.h"
#include "fake_secure_store.h"

#include "core/config/app_config.h"
#include "core/services/app_update/manifest_signature.h"
#include "core/services/coach_updater_service.h"
#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"
#include "core/network/backend_config.h"
#include "core/network/network_info.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/consent/consent_service.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/app_paths.h"
#include "data/datasources/local/auth_local_data_source.h"
#include "data/datasources/remote/auth_remote_data_source.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/role_insights/ri_goal_row.h"
#include "app/router_config.h"
#include "app/root/quit_signals.h"
#include "app/root/root_window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QCryptographicHash>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace {
// The sandbox's hosts stand in for the maker's; the configuration below names only these.
const char* const kHostSuffix = ".vexarin.test";
// About fifteen played sessions' worth of backend traffic: enough for any run's closing list.
constexpr size_t kBackendRequestsKept = 500;

int g_signalPipe[2] = {-1, -1};

// On the app's signal thread, for each Ctrl+C.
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

// The platform's answer on a machine without a network.
class NoNetwork final : public ReachabilityChecker {
public:
    QCoro::Task<bool> isReachable() override { co_return false; }
};

// A port nothing listens on now, from the ephemeral range: the start of one of the app's free-port
// probes. Each sandbox gets bases of its own, far from the product's fixed ones.
int freePortBase() {
    // The probe walks up to 20 ports from its base: the walk stays inside the port range and off
    // the product's own ports, where a running Vexarin and its coach live.
    const auto clashes = [](int base) {
        for (const int fixed : {CoachPorts::defaultCoachHttp, CoachPorts::defaultWebhook, CoachPorts::defaultGsi})
            if (base <= fixed + 20 && fixed <= base + 20) return true;
        return false;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
        int port = probe.serverPort();
        if (port > 65535 - 20) port -= 20;
        if (!clashes(port)) return port;
    }
    return 0;
}

// The visible widget with that object name: in the popups and dialogs first (the newest window on
// top), then in the main window; the first one in each window's tree.
QWidget* visibleNamed(const QString& name) {
    QList<QWidget*> windows = QApplication::topLevelWidgets();
    RootWindow* root = sandboxRootWindow();
    std::stable_partition(windows.begin(), windows.end(), [root](QWidget* w) { return w != root; });
    for (QWidget* top : windows) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        QWidget* first = nullptr;
        for (QWidget* w : top->findChildren<QWidget*>(name)) {
            if (!w->isVisible()) continue;
            // Of several goal sentences, the one that carries a link is the one to click.
            if (auto* sentence = qobject_cast<RiGoalSentence*>(w); sentence && !sentence->linkRects().isEmpty()) return w;
            if (!first) first = w;
        }
        if (first) return first;
    }
    return nullptr;
}

// A click lands where a player could press: on a widget laid out to a size. A page that has just
// been built (an answer arriving in the same turn of the loop as the step) shows its widgets before
// their layout has run, at no height, and a press there hits nothing.
bool clickable(const QWidget* w) { return w && !w->rect().isEmpty(); }

// The object names of the visible widgets that share a word with `name`, to say what was there.
QStringList visibleNamesLike(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[-_.:]"));
    const QStringList words = name.toLower().split(separators, Qt::SkipEmptyParts);
    QStringList out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            const QString n = w->objectName();
            if (n.isEmpty() || !w->isVisible() || out.contains(n)) continue;
            for (const QString& word : words)
                if (word.size() > 2 && n.toLower().contains(word)) {
                    out << n;
                    break;
                }
        }
    }
    return out;
}

void sendClick(QWidget* w) {
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    // A sentence with a link of its own (a goal's "the benchmark") takes the click on its link.
    if (auto* sentence = qobject_cast<RiGoalSentence*>(w); sentence && !sentence->linkRects().isEmpty())
        local = sentence->linkRects().front().center();
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QEnterEvent enter(local, local, global);
    QApplication::sendEvent(w, &enter);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

bool onSandboxHost(const QString& address) {
    const QString host = QUrl(address).host();
    return host.endsWith(QLatin1String(kHostSuffix));
}
} // namespace

// ---- the run ----------------------------------------------------------------------------------------

SandboxRun::SandboxRun(SandboxOptions options, const SandboxHome& home, QString fakeCoachPath)
    : m_options(std::move(options)),
      m_home(home),
      m_fakeCoachPath(std::move(fakeCoachPath)) {}

SandboxRun::~SandboxRun() {
    VexarinBackendService& coach = VexarinBackendService::instance();
    coach.customBinaryPath.reset();
    coach.coachBundleDir = {};
    AuthProvider::setAppInstance(nullptr);
    delete m_auth;
    m_hosts.reset();
    m_backend.reset();
    if (m_release) m_release->stop();
    m_crashHost.reset();
    m_analyticsHost.reset();
    if (m_patches) PatchUpdateChecker::relaunch() = m_realRelaunch;
    m_patches.reset();
    useHarnessManifestSigningKey({});
    useHarnessManifestPublicKey({});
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
    if (m_options.portsBase > 0) {
        CoachPorts::useBases(m_options.portsBase, m_options.portsBase + 20, m_options.portsBase + 40);
    } else if (!pickPorts()) {
        *error = QStringLiteral("no free loopback ports for the coach and the webhook");
        return false;
    }
    m_backend = std::make_unique<FakeBackend>();
    // A run can last hours of play: keep the latest requests for the run's closing list, not all.
    m_backend->setRequestLogLimit(kBackendRequestsKept);
    m_backend->setContract(&vexarin::test::backendContract());
    static const std::map<SandboxFault, SampleFault> faults = {{SandboxFault::none, SampleFault::none},
                                                               {SandboxFault::serverError, SampleFault::serverError},
                                                               {SandboxFault::garbage, SampleFault::garbage},
                                                               {SandboxFault::hold, SampleFault::hold}};
    m_data->install(*m_backend, faults.at(m_options.fault));
    if (m_options.telemetry) giveTelemetryConsent();
    preparePatches();
    if (!prepareReleaseHost(error)) return false;
    if (!prepareTelemetryHosts(error)) return false;
    if (!pointBackendAddressesAtFake(error)) return false;
    if (!prepareStorage(error)) return false;
    // After the addresses and the storage: the updaters read both when they are first made.
    if (!publishReleases(error)) return false;
    createAuthProvider();
    if (!prepareCoach(error)) return false;
    installSignalHandlers();

    print(QStringLiteral("home: ") + QString::fromStdString(m_home.path()) + (m_options.keep ? QStringLiteral(" (kept)") : QString()));
    print(QStringLiteral("fake backend on 127.0.0.1:%1").arg(m_backend->port()));
    print(QStringLiteral("pictures from ") + m_pictures->baseUrl());
    print(QStringLiteral("ports from: coach %1, webhook %2, game integration %3")
              .arg(CoachPorts::baseCoachHttp).arg(CoachPorts::baseWebhook).arg(CoachPorts::baseGsi));
    print(QStringLiteral("crash reports to 127.0.0.1:%1 (every one received is written to %2), analytics to %3%4")
              .arg(m_crashHost->port())
              .arg(QString::fromStdString(m_home.path()) + QStringLiteral("/crash_reports.jsonl"), m_analyticsHost->host(),
                   m_options.telemetry ? QStringLiteral(" (the player said yes to telemetry)") : QStringLiteral(" (no telemetry consent: nothing may arrive)")));
    if (m_options.fault != SandboxFault::none) print(QStringLiteral("the player's data answers with the fault asked for"));
    if (!m_options.signedIn)
        print(QStringLiteral("sign in with Steam id %1 and API token %2 (\"Sign in manually\")").arg(m_data->steamId(), m_data->apiToken()));

    if (m_options.control) new SandboxControl(this);
    if (!m_options.route.isEmpty() || !m_options.shotPath.isEmpty() || !m_options.steps.empty() || m_options.sizeGiven) {
        connect(&m_routePoll, &QTimer::timeout, this, &SandboxRun::pollRoute);
        m_routePoll.start(100);
    }
    return true;
}

bool SandboxRun::pointBackendAddressesAtFake(QString* error) {
    // The proxy that carries the sandbox's host names to the fake, and the client identity.
    m_hosts = std::make_unique<FakeBackendHosts>(*m_backend);
    m_pictures = std::make_unique<FakePictureHost>();
    // The addresses themselves come through the app's own configuration file, the way a
    // deployment sets them; the app then reads them as it always does.
    const QString functions = FakeBackendHosts::cloudFunctionsRoot();
    const QString config = QStringLiteral("POSTHOG_TOKEN=phc_sandbox\n"
                                          "POSTHOG_HOST=%6\n"
                                          "PRODUCTION_API_HOST=http://api.vexarin.test\n"
                                          "PRIMARY_API_HOST=%1\n"
                                          "CLOUD_FUNCTIONS_ROOT=%2\n"
                                          "GOAL_SETTING_SERVICE=http://goal-setting.vexarin.test\n"
                                          "SESSION_SUMMARY_SERVICE=http://session-summary.vexarin.test\n"
                                          "PUBLIC_STORAGE_HOST=%3\n"
                                          "STATIC_HOST=http://static.vexarin.test\n"
                                          "STATIC_CONTENT_HOST=%4\n"
                                          "PICTURE_HOST=%5\n")
                               .arg(FakeBackendHosts::primaryApiHost(), functions, FakeBackendHosts::publicStorageHost(),
                                    m_release->baseUrl(), m_pictures->baseUrl(), m_analyticsHost->host());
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
    // Releases come from the sandbox's own host on loopback (the update rules take plain http only there).
    if (e.staticContentHost != m_release->baseUrl()) {
        *error = QStringLiteral("this build has a fixed release host (%1); the sandbox only runs against its own").arg(e.staticContentHost);
        return false;
    }
    // Pictures likewise: every table address is asked of the sandbox's own picture host.
    if (e.pictureHost != m_pictures->baseUrl()) {
        *error = QStringLiteral("this build has a fixed picture host (%1); the sandbox only runs against its own").arg(e.pictureHost);
        return false;
    }
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory(m_backend->port()));
    return true;
}

bool SandboxRun::prepareReleaseHost(QString* error) {
    m_release = std::make_unique<FakeReleaseHost>();
    if (!m_release->start()) {
        *error = QStringLiteral("the sandbox's release host cannot listen on loopback");
        return false;
    }
    return true;
}

bool SandboxRun::publishReleases(QString* error) {
    // A signing key made for this run only: the release host signs with it and the app trusts it
    // for this run (the app takes such a key only under the test harness the sandbox runs in).
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words, 8);
    const QByteArray key = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    // And an Ed25519 key pair of the run's own: the host signs with both, and the app, trusting the
    // public key, judges by the Ed25519 signature alone, as a build with a public key does.
    const FakeReleaseHost::Ed25519KeyPair pair = FakeReleaseHost::Ed25519KeyPair::generate();
    if (pair.publicKey.isEmpty()) {
        *error = QStringLiteral("the sandbox could not make its release key pair");
        return false;
    }
    if (!useHarnessManifestSigningKey(key) || !useHarnessManifestPublicKey(pair.publicKey)) {
        *error = QStringLiteral("the app refused the sandbox's release key");
        return false;
    }
    // The running version unless an update was asked for; a forced one raises the lowest version
    // the backend still supports above the running one.
    const QString running = QStringLiteral(VEXARIN_VERSION);
    const bool newerApp = m_options.update == QLatin1String("available") || m_options.update == QLatin1String("forced");
    const QString offered = newerApp ? QStringLiteral("9.4.0") : running;
    const QString appImage = QString::fromStdString(m_home.dir("cache")) + QStringLiteral("/Vexarin-%1.AppImage").arg(offered);
    FakeReleaseHost::writeFakeAppImage(appImage, QString::fromStdString(m_home.dir("cache")) + QStringLiteral("/relaunched"), offered, 0);
    QFile artifact(appImage);
    const QByteArray bytes = artifact.open(QIODevice::ReadOnly) ? artifact.readAll() : QByteArray("#!/bin/sh\n");
    const QString artifactPath = QStringLiteral("/builds/Vexarin-%1.AppImage").arg(offered);
    m_release->setArtifact(artifactPath, bytes, QStringLiteral("\"%1\"").arg(offered));
    m_release->setResponse(QStringLiteral("/notes"), 200, "<html><body>Release notes of the sandbox build.</body></html>",
                           {{QStringLiteral("Content-Type"), QStringLiteral("text/html")}});
    Json manifest = {{"version", offered.toStdString()},
                     {"release_notes_url", m_release->url(QStringLiteral("/notes")).toString().toStdString()},
                     {"rollout_percent", 100},
                     {"platforms",
                      {{"linux",
                        {{"url", m_release->url(artifactPath).toString().toStdString()},
                         {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()},
                         {"size", bytes.size()}}}}}};
    if (m_options.update == QLatin1String("forced")) manifest["min_supported_version"] = "9.0.0";
    const QByteArray body = QByteArray::fromStdString(manifest.dump());
    m_release->setManifest(QStringLiteral("/app/manifest.json"), body, FakeReleaseHost::Signing::both(key, pair));
    m_release->setManifest(QStringLiteral("/app/staging/manifest.json"), body, FakeReleaseHost::Signing::both(key, pair));
    // The coach: the installed bundle says 1.0.0; with an update asked for, a real bundle of the
    // fake coach at 1.2.0 is published beside the app.
    const QString installed = CoachUpdaterService::instance().installRoot() + QStringLiteral("/vexarin-coach-linux");
    // Laid out as the app's own install makes it: the player's alone.
    AppPaths::makePrivatePath(installed + QStringLiteral("/Vexarin Coach/_internal"));
    QFile stamp(installed + QStringLiteral("/Vexarin Coach/_internal/VERSION"));
    if (stamp.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) stamp.write("1.0.0\n");
    stamp.close();
    const QString coachVersion = newerApp ? QStringLiteral("1.2.0") : QStringLiteral("1.0.0");
    const QString zipPath = QString::fromStdString(m_home.dir("cache")) + QStringLiteral("/coach-%1.zip").arg(coachVersion);
    QFile coachExe(m_fakeCoachPath);
    const QByteArray coachBytes = coachExe.open(QIODevice::ReadOnly) ? coachExe.readAll() : QByteArray();
    coach_zip::writeZip(zipPath, coach_zip::coachBundle(coachVersion, coachBytes));
    const QByteArray zip = coach_zip::readAll(zipPath);
    const QString zipUrlPath = QStringLiteral("/builds/coach-%1.zip").arg(coachVersion);
    m_release->setArtifact(zipUrlPath, zip, QStringLiteral("\"coach-%1\"").arg(coachVersion));
    const Json coachManifest = {{"schema", 1},
                                {"linux",
                                 {{"version", coachVersion.toStdString()},
                                  {"url", m_release->url(zipUrlPath).toString().toStdString()},
                                  {"sha256", coach_zip::sha256Hex(zip).toStdString()},
                                  {"size_bytes", zip.size()}}}};
    FakeReleaseHost::Signing coachSigning = FakeReleaseHost::Signing::both(key, pair);
    coachSigning.headerName = QStringLiteral("x-coach-manifest-signature");
    for (const QString& path : {QStringLiteral("/coach/manifest.json"), QStringLiteral("/coach/staging/manifest.json")})
        m_release->setManifest(path, QByteArray::fromStdString(coachManifest.dump()), coachSigning);
    print(QStringLiteral("release host on %1 offers version %2%3, coach %4")
              .arg(m_release->baseUrl(), offered, m_options.update == QLatin1String("forced") ? QStringLiteral(" (forced)") : QString(),
                   coachVersion));
    return true;
}

void SandboxRun::preparePatches() {
    if (m_options.update != QLatin1String("patch")) return;
    // Code-push patches come from a platform of their own, outside the app (the shipped build has
    // none, and says so). The sandbox stands in for that platform: it has patch 1 for the running
    // build and stages it when asked. Installed before anything makes the app's patch service,
    // whose checker takes its client when it is made.
    m_patches = FakeCodePushClient::install();
    m_patches->answer = CodePushCheckResult::outdated;
    m_patches->stagesOnUpdate = 1;
    // The restart that would start the patched build: the app's own quit runs, and nothing is
    // started in its place (a second app would outlive the sandbox and its home).
    m_realRelaunch = PatchUpdateChecker::relaunch();
    PatchUpdateChecker::relaunch() = [this]() -> QCoro::Task<void> {
        print(QStringLiteral("the app asked to restart into patch %1 (not restarted; the sandbox quits)")
                  .arg(m_patches && m_patches->next ? *m_patches->next : 0));
        quitApp();
        co_return;
    };
}

bool SandboxRun::prepareTelemetryHosts(QString* error) {
    m_crashHost = std::make_unique<FakeSentry>();
    m_analyticsHost = std::make_unique<FakePostHog>();
    if (!m_crashHost->start() || !m_analyticsHost->start()) {
        *error = QStringLiteral("the sandbox's crash-report and analytics hosts cannot listen on loopback");
        return false;
    }
    // The app takes a crash-report address from outside only under the test harness it runs in here.
    ::setenv("VEXARIN_TEST_SENTRY_DSN", m_crashHost->dsn().toUtf8().constData(), 1);
    connect(&m_telemetryPoll, &QTimer::timeout, this, &SandboxRun::printTelemetryReceived);
    m_telemetryPoll.start(250);
    return true;
}

void SandboxRun::giveTelemetryConsent() {
    // The account's consent record says yes, so the sign-in keeps the choice this machine stored.
    const SampleAnswer& records = m_data->answer("GET", "/consent/records");
    std::vector<FakeBackend::Reply> replies;
    for (auto [status, body] : records.replies) {
        if (Json* list = body.contains("records") ? &body["records"] : nullptr; list && list->is_array())
            for (Json& record : *list)
                if (record.is_object()) record["telemetry_consent"] = true;
        replies.push_back(FakeBackend::json(status, body.dump()));
    }
    m_backend->script(records.method, records.path, std::move(replies));
}

void SandboxRun::printTelemetryReceived() {
    const QList<FakeSentry::Envelope> envelopes = m_crashHost->envelopes();
    if (envelopes.size() > m_crashReportsPrinted) {
        QFile log(QString::fromStdString(m_home.path()) + QStringLiteral("/crash_reports.jsonl"));
        const bool logged = log.open(QIODevice::WriteOnly | QIODevice::Append);
        for (; m_crashReportsPrinted < envelopes.size(); ++m_crashReportsPrinted) {
            const Json event = envelopes.at(m_crashReportsPrinted).event();
            if (logged) log.write(QByteArray::fromStdString(event.dump()) + '\n');
            const Json& values = jr::at(jr::at(event, "exception"), "values");
            const QString what = values.is_array() && !values.empty()
                                     ? jr::lenientText(values.back(), "type") + QStringLiteral(": ") + jr::lenientText(values.back(), "value")
                                     : jr::lenientText(jr::at(event, "message"), "formatted");
            const Json& crumbs = jr::at(jr::at(event, "breadcrumbs"), "values");
            print(QStringLiteral("crash report %1: %2 \"%3\"%4, %5 breadcrumbs")
                      .arg(m_crashReportsPrinted + 1)
                      .arg(event.contains("type") ? jr::lenientText(event, "type") : jr::lenientText(event, "level"), what,
                           jr::at(event, "fingerprint").is_array() ? QStringLiteral(" fingerprint ") + QString::fromStdString(event["fingerprint"].dump()) : QString())
                      .arg(crumbs.is_array() ? crumbs.size() : 0));
        }
    }
    const QList<FakePostHog::Request> captures = m_analyticsHost->requests();
    for (; m_analyticsPrinted < captures.size(); ++m_analyticsPrinted) {
        const FakePostHog::Request& r = captures.at(m_analyticsPrinted);
        const Json& batch = jr::at(r.body, "batch");
        print(QStringLiteral("analytics %1: %2").arg(r.path, batch.is_array() ? QStringLiteral("%1 events").arg(batch.size()) : jr::lenientText(r.body, "event")));
    }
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
    // Chosen on an earlier run: start-up reads it before crash reporting starts.
    if (m_options.telemetry) StorageService::instance().setTelemetrySelected(true);
    if (!m_options.tour) {
        // A player who has been through the welcome tour: it does not cover the screens.
        StorageService::instance().setWelcomeTourCompleted(true);
        // --session-tour: the session summary's own stops are still to be seen.
        if (!m_options.sessionTour) StorageService::instance().setWelcomeTourSessionEndSeen(true);
    }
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
    AuthProvider::setPlatformUrlOpener([opens = m_options.browserOpens](QUrl url, UrlLaunchMode) -> QCoro::Task<bool> {
        SandboxRun::print(QStringLiteral("the app asked to open ") + url.toString() +
                          (opens ? QStringLiteral(" (taken, no answer comes)") : QStringLiteral(" (not opened)")));
        co_return opens;
    });
    auto local = std::make_shared<AuthLocalDataSource>(m_secureStore);
    ConsentApiService::instance().setStoredApiKeyReader([local]() { return local->getApiKey(); });
    // Offline: the platform reports no network, and the sign-up check goes to a loopback port
    // nothing listens on (every other host would reach the fake backend), so it fails as it does
    // without a network.
    std::optional<QString> signupHost;
    if (m_options.offline) {
        ReachabilityChecker::setShared(std::make_shared<NoNetwork>());
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        signupHost = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    m_auth = new AuthProvider(std::make_shared<AuthRemoteDatasourceImpl>(signupHost), local);
    AuthProvider::setAppInstance(m_auth);
}

bool SandboxRun::prepareCoach(QString* error) {
    if (!QFileInfo(m_fakeCoachPath).isExecutable()) {
        *error = QStringLiteral("the fake coach is not built: ") + m_fakeCoachPath;
        return false;
    }
    // Installed as the coach bundle of the app's own install tree in the home (its VERSION file is
    // written with the releases), so the coach updater finds a live coach to replace, and an
    // update it installs is the one the app starts next.
    const QString bundle = CoachUpdaterService::instance().installRoot() + QStringLiteral("/vexarin-coach-linux");
    const QString exe = CoachUpdaterService::binaryPathIn(bundle);
    if (!AppPaths::makePrivatePath(QFileInfo(exe).absolutePath()) || !QFile::copy(m_fakeCoachPath, exe)
        || !QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot install the fake coach in the home");
        return false;
    }
    VexarinBackendService& coach = VexarinBackendService::instance();
    // The coach installer's setting: the executable to run, winning over every other location.
    coach.customBinaryPath = exe;
    coach.coachBundleDir = [bundle] { return bundle; };
    ::setenv("FAKE_COACH_HEARTBEAT_MS", "1000", 1);
    // The coach's own side of the call-out editor, its voices and its resource samples.
    if (!m_data->coachCalloutCatalogPath().isEmpty())
        ::setenv("FAKE_COACH_CALLOUT_CATALOG", m_data->coachCalloutCatalogPath().toLocal8Bit().constData(), 1);
    ::setenv("FAKE_COACH_FLIGHT_RECORDER", "1", 1);
    ::setenv("FAKE_COACH_VOICES", "1", 1);
    // A coach that keeps a plug-in patch state, so the settings' patch card shows its channel and
    // can switch it.
    ::setenv("FAKE_COACH_PLUGIN_STATE", "1", 1);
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
    connect(&coach, &VexarinBackendService::spawned, this, [this](qint64 pid) {
        m_spawnedCoaches.push_back(pid);
        print(QStringLiteral("coach spawned (pid %1)").arg(pid));
    });
    // The coach updater's steps, as the app bar's coach chip follows them.
    CoachUpdaterService& updater = CoachUpdaterService::instance();
    connect(&updater, &CoachUpdaterService::changed, this, [this, &updater] {
        const CoachUpdaterState state = updater.state();
        if (m_coachUpdateState && *m_coachUpdateState == state) return;
        m_coachUpdateState = state;
        print(QStringLiteral("coach update: %1 (installed %2%3)")
                  .arg(stateName(state), updater.installedVersion().isEmpty() ? QStringLiteral("unknown") : updater.installedVersion(),
                       updater.lastError() && state != CoachUpdaterState::installCompleted ? QStringLiteral(", ") + *updater.lastError() : QString()));
    });
    return true;
}

void SandboxRun::onCoachReady() {
    VexarinBackendService& coach = VexarinBackendService::instance();
    const qint64 pid = coach.processId();
    // A start that joined another's launch answers ready for the same process.
    if (m_coachReported && pid == m_coachPid) return;
    m_coachPid = pid;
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
    RootWindow* window = sandboxRootWindow();
    Router* router = RouterConfig::currentRouter();
    if (!window || !router || !window->isVisible() || !m_auth) return;
    // Wait for the sign-in to settle, so the guard does not send the route back to the sign-in page.
    const AuthState state = m_auth->state();
    if (m_options.signedIn && state != AuthState::authenticated && state != AuthState::error && state != AuthState::restricted) return;
    if (m_auth->isSigningIn()) return;
    // A signed-in app shows its start-up screen until the coach is up; the route and the shot are
    // of the main layout, so they wait for the coach (at most a minute, then they go ahead).
    if (m_options.signedIn && !m_coachReported && ++m_coachWaitPolls < 600) return;
    m_routePoll.stop();
    if (m_options.size != window->size()) {
        window->setMinimumSize(QSize(std::min(window->minimumWidth(), m_options.size.width()),
                                     std::min(window->minimumHeight(), m_options.size.height())));
        window->resize(m_options.size);
    }
    if (!m_options.update.isEmpty() && !m_updateChecked) {
        // The app's first check waits minutes after start; the sandbox asks at once.
        m_updateChecked = true;
        if (m_patches) {
            UpdateService::instance().checkNow();
            print(QStringLiteral("asked the app for its patches"));
        } else {
            BinaryUpdateService::instance().checkNow();
        }
    }
    if (!m_options.route.isEmpty()) {
        router->go(m_options.route);
        print(QStringLiteral("navigated to %1, showing %2").arg(m_options.route, router->currentLocation()));
    }
    if (!m_options.steps.empty()) QTimer::singleShot(m_options.afterMs, this, &SandboxRun::runNextStep);
    else if (!m_options.shotPath.isEmpty()) QTimer::singleShot(m_options.afterMs, this, &SandboxRun::takeShot);
}

bool SandboxRun::pickPorts() {
    const int coach = freePortBase();
    const int webhook = freePortBase();
    const int gsi = freePortBase();
    if (coach <= 0 || webhook <= 0 || gsi <= 0) return false;
    CoachPorts::useBases(coach, webhook, gsi);
    return true;
}

void SandboxRun::runNextStep() {
    if (m_stepsFailed) return;
    if (m_nextStep >= m_options.steps.size()) {
        if (!m_options.shotPath.isEmpty()) return takeShot();
        return quitApp();
    }
    const SandboxStep& step = m_options.steps[m_nextStep];
    // A click or scroll waits for its widget to show (a page still loading on a busy machine) for a
    // while before it fails.
    constexpr int kStepPollMs = 100;
    const bool needsWidget = step.kind == SandboxStep::Kind::click || step.kind == SandboxStep::Kind::scroll;
    QWidget* target = needsWidget ? visibleNamed(step.target) : nullptr;
    const bool ready = step.kind == SandboxStep::Kind::click ? clickable(target) : target != nullptr;
    if (needsWidget && !ready && m_stepWaitedMs < m_options.stepWaitMs) {
        m_stepWaitedMs += kStepPollMs;
        QTimer::singleShot(kStepPollMs, this, &SandboxRun::runNextStep);
        return;
    }
    m_stepWaitedMs = 0;
    ++m_nextStep;
    // The next step is due before this one runs: a click that opens a modal dialog returns only
    // when the dialog closes, and the steps go on inside the dialog's own event loop meanwhile.
    // Each step's effects (a dialog opening, a page swapping) settle before the next one.
    QTimer::singleShot(step.kind == SandboxStep::Kind::wait ? step.amount : 400, this, &SandboxRun::runNextStep);
    QString why;
    if (!runStep(step, &why)) {
        m_stepsFailed = true;
        print(QStringLiteral("step %1 failed: %2").arg(m_nextStep).arg(why));
        m_exitCode = 1;
        quitApp();
    }
}

bool SandboxRun::runStep(const SandboxStep& step, QString* why) {
    switch (step.kind) {
    case SandboxStep::Kind::wait:
        return true;
    case SandboxStep::Kind::click: {
        QWidget* w = visibleNamed(step.target);
        if (!w) {
            const QStringList like = visibleNamesLike(step.target);
            *why = QStringLiteral("no visible widget named ") + step.target +
                   (like.isEmpty() ? QString() : QStringLiteral("; visible names like it: ") + like.join(QStringLiteral(", ")));
            return false;
        }
        if (!clickable(w)) {
            *why = QStringLiteral("the visible widget named %1 was never laid out (%2x%3)").arg(step.target).arg(w->width()).arg(w->height());
            return false;
        }
        sendClick(w);
        print(QStringLiteral("clicked %1 (%2)").arg(step.target, QString::fromLatin1(w->metaObject()->className())));
        return true;
    }
    case SandboxStep::Kind::key: {
        const QKeySequence seq = QKeySequence::fromString(step.target);
        if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown) {
            *why = QStringLiteral("no key ") + step.target;
            return false;
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!target) target = sandboxRootWindow();
        if (!target) {
            *why = QStringLiteral("no window for the key");
            return false;
        }
        QKeyEvent press(QEvent::KeyPress, seq[0].key(), seq[0].keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, seq[0].key(), seq[0].keyboardModifiers());
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        print(QStringLiteral("pressed %1").arg(step.target));
        return true;
    }
    case SandboxStep::Kind::scroll: {
        QWidget* w = visibleNamed(step.target);
        QAbstractScrollArea* area = nullptr;
        for (QWidget* p = w; p && !area; p = p->parentWidget()) area = qobject_cast<QAbstractScrollArea*>(p);
        if (!area) {
            *why = QStringLiteral("nothing scrolls %1").arg(step.target);
            return false;
        }
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->value() + step.amount);
        print(QStringLiteral("scrolled %1 to %2 of %3").arg(step.target).arg(bar->value()).arg(bar->maximum()));
        return true;
    }
    case SandboxStep::Kind::shot:
        if (!saveShot(step.target)) {
            *why = QStringLiteral("could not save ") + step.target;
            return false;
        }
        return true;
    }
    return false;
}

bool SandboxRun::saveShot(const QString& path) {
    RootWindow* window = sandboxRootWindow();
    if (!window) return false;
    const QPixmap shot = grabAppWindow(window);
    const bool saved = shot.save(path, "PNG");
    if (!saved) return false;
    // What the shot shows over the page: the in-window dialog on top, by its object name.
    QString over;
    const OverlayHost* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
    if (const OverlayRoute* top = host ? host->topRoute() : nullptr; top && top->isOpen() && top->content())
        over = QStringLiteral(", with %1 open").arg(top->content()->objectName().isEmpty() ? QString::fromLatin1(top->content()->metaObject()->className())
                                                                                        : top->content()->objectName());
    print(QStringLiteral("saved %1 (%2x%3) of %4%5").arg(path).arg(shot.width()).arg(shot.height())
              .arg(RouterConfig::currentRouter() ? RouterConfig::currentRouter()->currentLocation() : QString(), over));
    return true;
}

void SandboxRun::takeShot() {
    RootWindow* window = sandboxRootWindow();
    if (!window) return quitApp();
    if (!saveShot(m_options.shotPath)) {
        print(QStringLiteral("could not save ") + m_options.shotPath);
        m_exitCode = 1;
    }
    quitApp();
}

void SandboxRun::quitApp() {
    // Through the window's own close, so the app's quit steps stop the coach as they do for a player.
    RootWindow* window = sandboxRootWindow();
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

void SandboxRun::takeOverSignals() {
    // The app's own: SIGTERM, SIGINT and SIGHUP blocked in every thread from here on, and taken by
    // one thread of its own. Ctrl+C comes to the sandbox instead, as a request to quit the app the
    // way a player does; its pipe exists from here, so one pressed during the preparation is
    // answered as soon as the event loop runs. Neither the coach nor any other child inherits the
    // block: a terminal's Ctrl+C, sent to the whole process group, ends the coach at once, as it
    // does beside the app itself run from a terminal, and the quit then finds it gone.
    QuitSignalWatcher::takeOverQuitSignals();
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) QuitSignalWatcher::routeSignal(SIGINT, onSignal);
}

void SandboxRun::installSignalHandlers() {
    if (g_signalPipe[0] < 0) return;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        // Each byte is one signal: two that arrive before this runs are two requests.
        char buf[16];
        int requests = 0;
        for (ssize_t n; (n = ::read(g_signalPipe[0], buf, sizeof buf)) > 0;) requests += int(n);
        for (; requests > 0; --requests) {
            // The first request runs the app's own quit; a second one does not wait for it any more,
            // and ends the coach itself: one that ignores SIGTERM would outlive the sandbox.
            if (++m_stopRequests > 1) {
                print(QStringLiteral("stopping now"));
                killCoaches();
                QApplication::exit(130);
                return;
            }
            print(QStringLiteral("stopping"));
            quitApp();
        }
    });
}

// Alive and not yet reaped: a zombie has ended already.
bool SandboxRun::coachAlive(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

int SandboxRun::killCoaches() {
    // The coach the app runs now and every one the sandbox saw spawned (a respawn or an update may
    // have replaced the first), each with its own process group when it leads one.
    std::vector<qint64> pids = m_spawnedCoaches;
    pids.push_back(VexarinBackendService::instance().processId());
    pids.push_back(m_coachPid);
    std::vector<qint64> killed;
    std::set<qint64> seen;
    for (const qint64 pid : pids) {
        if (pid <= 0 || !seen.insert(pid).second || !coachAlive(pid)) continue;
        const auto p = static_cast<pid_t>(pid);
        if (::getpgid(p) == p) ::kill(-p, SIGKILL);
        ::kill(p, SIGKILL);
        killed.push_back(pid);
    }
    // SIGKILL lands at once but is not instant: the sandbox ends only once they have.
    for (const qint64 pid : killed) {
        for (int i = 0; i < 500 && coachAlive(pid); ++i) ::usleep(10000);
        print(QStringLiteral("killed coach process %1").arg(pid));
    }
    return int(killed.size());
}

bool SandboxRun::finish() {
    m_telemetryPoll.stop();
    printTelemetryReceived();
    print(QStringLiteral("crash reports received: %1, analytics requests received: %2").arg(m_crashReportsPrinted).arg(m_analyticsPrinted));
    std::set<std::string> answered;
    for (const FakeBackend::Request& r : m_backend->requests()) {
        const std::string line = r.method + " " + r.host + r.path;
        if (!answered.insert(line).second) continue;
        print(QStringLiteral("backend request: ") + QString::fromStdString(line));
    }
    if (const size_t dropped = m_backend->droppedRequests(); dropped > 0)
        print(QStringLiteral("backend requests listed: the last %1 (%2 before them not kept)").arg(kBackendRequestsKept).arg(dropped));
    // Every request a fake refused as off its protocol, this process's fakes' and the fake coach's:
    // a run that sent one has not shown the app working, whatever its screens showed.
    std::vector<std::string> refused = vexarin::test::contractBreaches();
    QFile coachRefused(VexarinBackendService::instance().runtimeDir().path() + QStringLiteral("/fake_coach_contract.log"));
    if (coachRefused.open(QIODevice::ReadOnly))
        for (const std::string& line : vexarin::test::contractLinesIn(coachRefused.readAll().toStdString())) refused.push_back(line);
    for (const std::string& line : refused) print(QStringLiteral("refused: ") + QString::fromStdString(line));
    print(QStringLiteral("requests off the protocol: %1").arg(refused.size()));
    bool ok = refused.empty();
    if (m_coachPid > 0) {
        // One still running is a leak of the app's quit; a zombie has ended (init reaps it).
        const bool alive = coachAlive(m_coachPid);
        print(alive ? QStringLiteral("coach process %1 is still running").arg(m_coachPid)
                    : QStringLiteral("coach process %1 is gone").arg(m_coachPid));
        ok = ok && !alive;
    }
    // Whatever way the run ended, no coach outlives the sandbox; one left here is still a leak of
    // the app's quit, and the exit code says so.
    if (killCoaches() > 0) ok = false;
    return ok;
}
