#pragma once
// A private world for one coach updater test: the install tree in a temporary directory, a release
// host on loopback serving signed coach manifests and bundle zips, the coach HTTP port on a free
// port, and real fake-coach children started and stopped by the updater's hooks. No child outlives
// the world (checked by pid).
#include "coach/coach_bundle_zip.h"
#include "core/services/coach/coach_http_client.h"
#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/coach_process_sweep.h"
#include "core/services/coach_updater_service.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "fake_release_host.h"
#include "updates_test_helpers.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

// The test classes using it are named "UpdatesCoach…": they run after the update-track test,
// which needs the process-wide store still closed.

namespace coach_update_test {

inline const QString kApp = QStringLiteral("2.0.0+7");
inline const QString kManifestPath = QStringLiteral("/coach/manifest.json");
inline const QString kToken = QStringLiteral("coach-update-test-token");

// Coaches found alive when their world ended (each is killed then); the test classes check it is 0.
inline int& outlivedCoaches() {
    static int n = 0;
    return n;
}

inline int freeLoopbackPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}
// Starts a task without a value; the flag turns true when it ends.
inline std::shared_ptr<bool> startVoid(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    auto running = flagWhenDone(std::move(task), done);
    return done;
}
// Runs it to its end (at most timeoutMs of real time); false when it did not end.
inline bool runVoid(QCoro::Task<void> task, int timeoutMs = 60000) {
    auto done = startVoid(std::move(task));
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

inline void openStore() {
    static QTemporaryDir base;
    if (!StorageService::instance().initialized()) {
        qputenv("XDG_DATA_HOME", base.path().toUtf8());
        StorageService::instance().init();
    }
}

class World {
public:
    QTemporaryDir tmp;
    FakeReleaseHost host;
    ConsoleCapture console;
    QList<QProcess*> coaches;
    QList<qint64> pids;
    int stops = 0;
    int starts = 0;
    bool stopFinished = false;
    // Behaviour of coaches started from now on (FAKE_COACH_* variables).
    QMap<QString, QString> coachEnv;

    World() {
        openStore();
        host.start();
        QDir().mkpath(runtime());
        qputenv("VEXARIN_RUNTIME_DIR", runtime().toUtf8());
        CoachPorts::coachHttp = freeLoopbackPort();
        CoachLocalAuth::instance().resetForSpawn(CoachLaunchAuth(kToken, QStringLiteral("webhook"), std::nullopt),
                                                 WebhookTokenPolicy::compatVersionUnknown);
        StorageService::instance().coachUpdaterBox().clear();
        StorageService::instance().updateSettingsBox().remove(QStringLiteral("coach_binary_track"));
        reset();
    }
    ~World() {
        stopAll();
        for (qint64 pid : pids)
            if (isPidAlive(pid)) {
                qWarning("coach %lld outlived its test", static_cast<long long>(pid));
                ++outlivedCoaches();
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        qDeleteAll(coaches);
        CoachUpdaterService::instance().resetForTest();
        CoachLocalAuth::instance().resetForTest();
        CoachListenerCheck::setExpectedCoachPid(0);
        CoachPorts::resetToDefaults();
        qunsetenv("FAKE_COACH_NEVER_READY_VERSION");
        qunsetenv("VEXARIN_RUNTIME_DIR");
    }

    // The updater as a fresh launch finds it (the store's content stays).
    CoachUpdaterService& reset() {
        CoachUpdaterService& u = CoachUpdaterService::instance();
        u.resetForTest();
        const QString support = tmp.path();
        u.supportDir = [support] { return support; };
        u.appVersion = [] { return kApp; };
        u.signingKey = updates_test::testKey();
        u.staticHost = host.baseUrl();
        u.attemptPausesMs = {0, 0};
        // Safety nets, not waits: on a busy machine a fake coach may take seconds to start, stop or
        // let its port go. A build that is never ready gets one probe (limitProbesOfANeverReadyBuild).
        u.readyTimeoutMs = u.startTimeoutMs = kSafetyNetMs;
        fullReadyLimitMs.reset();
        u.stopTimeoutMs = kSafetyNetMs;
        u.portReleaseMs = kSafetyNetMs;
        u.versionWaitTries = 0;
        u.stopCoachCallback = [this]() -> QCoro::Task<void> {
            ++stops;
            stopAll();
            stopFinished = true;
            co_return;
        };
        u.startCoachCallback = [this](const QString& path) -> QCoro::Task<void> {
            ++starts;
            startCoach(path);
            limitProbesOfANeverReadyBuild(path);
            co_return;
        };
        return u;
    }

    QString runtime() const { return tmp.path() + QStringLiteral("/runtime"); }
    QString root() const { return tmp.path() + QStringLiteral("/vexarin_backend"); }
    QString current() const { return root() + QStringLiteral("/vexarin-coach-linux"); }
    QString staging() const { return root() + QStringLiteral("/vexarin-coach-linux.staging"); }
    QString previous() const { return root() + QStringLiteral("/vexarin-coach-linux.previous"); }
    QString failed() const { return root() + QStringLiteral("/vexarin-coach-linux.failed"); }
    static QString versionIn(const QString& bundle) {
        return QString::fromUtf8(updates_test::readFile(bundle + QStringLiteral("/Vexarin Coach/_internal/VERSION"))).trimmed();
    }

    // An installed bundle written straight to disk.
    void installBundle(const QString& dir, const QString& version, const std::optional<QByteArray>& config = std::nullopt) {
        QDir().mkpath(dir + QStringLiteral("/Vexarin Coach/_internal"));
        const QString exe = CoachUpdaterService::binaryPathIn(dir);
        QFile::copy(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), exe);
        QFile(exe).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        updates_test::writeFile(dir + QStringLiteral("/Vexarin Coach/_internal/VERSION"), version.toUtf8() + "\n");
        if (config) updates_test::writeFile(CoachUpdaterService::configJsonPath(dir), *config);
    }

    QByteArray bundleZip(const QString& version, const QByteArray& exe = coach_zip::fakeCoachBytes(),
                         const QList<coach_zip::Entry>& extra = {}) {
        const QString path = tmp.path() + QStringLiteral("/bundle-%1.zip").arg(version);
        QList<coach_zip::Entry> entries = coach_zip::coachBundle(version, exe);
        entries += extra;
        if (!coach_zip::writeZip(path, entries)) return {};
        return updates_test::readFile(path);
    }

    static QByteArray manifestBody(const QJsonObject& linux) {
        return QJsonDocument(QJsonObject{{"schema", 1}, {"linux", linux}}).toJson(QJsonDocument::Compact);
    }
    QString artifactPath(const QString& version) const { return QStringLiteral("/builds/coach-%1.zip").arg(version); }
    // The linux entry of a published build; `overrides` replace or add fields.
    QJsonObject entryFor(const QString& version, const QByteArray& zip, const QJsonObject& overrides = {}) const {
        QJsonObject e{{"version", version}, {"url", host.baseUrl() + artifactPath(version)},
                      {"sha256", updates_test::sha256Hex(zip)}, {"size_bytes", qint64(zip.size())}};
        for (auto it = overrides.begin(); it != overrides.end(); ++it) e.insert(it.key(), it.value());
        return e;
    }
    // Serves the zip and a signed manifest offering it; gives the manifest body.
    QByteArray publish(const QString& version, const QByteArray& zip, const QJsonObject& overrides = {},
                       const QString& path = kManifestPath) {
        host.setArtifact(artifactPath(version), zip, QStringLiteral("\"%1\"").arg(version));
        const QByteArray body = manifestBody(entryFor(version, zip, overrides));
        signManifest(path, body);
        return body;
    }
    void signManifest(const QString& path, const QByteArray& body) {
        FakeReleaseHost::Signing s(updates_test::testKey());
        s.headerName = QStringLiteral("x-coach-manifest-signature");
        host.setManifest(path, body, s);
    }

    void startCoach(const QString& path) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(CoachPorts::coachHttp));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), kToken);
        for (auto it = coachEnv.begin(); it != coachEnv.end(); ++it) env.insert(it.key(), it.value());
        p->setProcessEnvironment(env);
        p->start(path, {});
        if (p->waitForStarted(5000)) {
            pids << p->processId();
            ProcessKillGuard::noteSpawnedChild(p->processId());
            // As the coach service does at each spawn: secrets go to this child only.
            CoachListenerCheck::setExpectedCoachPid(p->processId());
        }
        coaches << p;
    }
    // A build the fake coach keeps unready answers every probe alike: the updater's wait for it gets
    // one probe and its pause instead of the whole limit, which would only say the same no for
    // longer. The next start of a build that can be ready gets the limit back.
    void limitProbesOfANeverReadyBuild(const QString& binary) {
        CoachUpdaterService& u = CoachUpdaterService::instance();
        const QString never = qEnvironmentVariable("FAKE_COACH_NEVER_READY_VERSION");
        const QString bundle = QFileInfo(binary).absoluteDir().absolutePath() + QStringLiteral("/..");
        if (!never.isEmpty() && versionIn(bundle) == never) {
            if (!fullReadyLimitMs) fullReadyLimitMs = u.readyTimeoutMs;
            u.readyTimeoutMs = kOneProbeMs;
        } else if (fullReadyLimitMs) {
            u.readyTimeoutMs = *fullReadyLimitMs;
            fullReadyLimitMs.reset();
        }
    }
    static constexpr qint64 kOneProbeMs = 500;
    static constexpr qint64 kSafetyNetMs = 30000;
    std::optional<qint64> fullReadyLimitMs;

    // Starts the fake coach and waits until it listens.
    void startListening(const QString& path) {
        startCoach(path);
        QProcess* p = coaches.last();
        QTest::qWaitFor([p] { return p->canReadLine() || p->state() == QProcess::NotRunning; }, 10000);
    }
    void stopAll() {
        for (QProcess* p : coaches)
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(2000);
                }
            }
    }
    // A GET of the running coach's /ready answers 200.
    bool coachReady() {
        const std::optional<bool> ok = updates_test::run([]() -> QCoro::Task<bool> {
            try {
                const CoachHttpResponse r = co_await CoachHttpClient::instance().get(coachUrl(QStringLiteral("/ready")), 2000);
                co_return r.status == 200;
            } catch (...) {
                co_return false;
            }
        }());
        return ok && *ok;
    }
    int requestsFor(const QString& path) const { return int(host.requestsFor(path).size()); }
    std::optional<Json> stored(const char* key) const { return StorageService::instance().coachUpdaterBox().get(QLatin1String(key)); }
};

// Waits until the updater's state leaves `from` (at most timeoutMs) and gives it.
inline CoachUpdaterState settle(std::initializer_list<CoachUpdaterState> busy, int timeoutMs = 30000) {
    CoachUpdaterService& u = CoachUpdaterService::instance();
    QTest::qWaitFor([&] { return std::find(busy.begin(), busy.end(), u.state()) == busy.end(); }, timeoutMs);
    return u.state();
}

} // namespace coach_update_test
