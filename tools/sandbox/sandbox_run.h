#pragma once
// One run of the sandbox around the real app: the fake backend with the sample player, the app's
// backend addresses pointed at it through the app's configuration, the fake coach under the app's
// own supervision, and what the command line asks for (a signed-in start, a scripted match, a
// shot of a route). Everything here lives in the sandbox binary; the shipped app has none of it.
#include "sandbox_home.h"
#include "sandbox_options.h"
#include "sandbox_sample_data.h"

#include "core/services/coach_updater_service.h"

#include <QObject>
#include <QString>
#include <QCoroTask>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FakeBackend;
class FakePostHog;
class FakeSentry;
struct FakeCodePushScript;
class FakeReleaseHost;
class FakePictureHost;
class FakeBackendHosts;
class FakeSecureStore;
class AuthProvider;
class QSocketNotifier;

class SandboxRun : public QObject {
    Q_OBJECT
public:
    SandboxRun(SandboxOptions options, const SandboxHome& home, QString fakeCoachPath);
    ~SandboxRun() override;

    // Everything before the app starts. False with `error` set when the sandbox must not start.
    bool prepare(QString* error);
    // First thing in main, before any thread: the quit signals go to the app's signal thread, and
    // the terminal's Ctrl+C to the sandbox's own stop.
    static void takeOverSignals();
    // After the app's event loop has ended: the request summary and the coach check. Returns false
    // when a coach process outlived the app.
    bool finish();
    // 0 unless the run asked for something it could not do (a shot that could not be saved).
    int exitCode() const { return m_exitCode; }

private:
    bool pointBackendAddressesAtFake(QString* error);
    bool prepareReleaseHost(QString* error);
    void preparePatches();
    bool publishReleases(QString* error);
    bool prepareCoach(QString* error);
    bool prepareStorage(QString* error);
    bool prepareTelemetryHosts(QString* error);
    void giveTelemetryConsent();
    // Prints what the crash-report and analytics hosts have received since the last call.
    void printTelemetryReceived();
    void createAuthProvider();
    void onCoachReady();
    void pollPlayLog();
    void pollRoute();
    bool pickPorts();
    void runNextStep();
    bool runStep(const SandboxStep& step, QString* why);
    bool saveShot(const QString& path);
    void takeShot();
    void quitApp();
    void installSignalHandlers();
    // SIGKILLs every coach the run spawned that still runs; how many there were.
    int killCoaches();
    static bool coachAlive(qint64 pid);
    static void print(const QString& line);

    SandboxOptions m_options;
    const SandboxHome& m_home;
    QString m_fakeCoachPath;
    std::unique_ptr<SandboxSampleData> m_data;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeBackendHosts> m_hosts;
    std::unique_ptr<FakeReleaseHost> m_release;
    // Pictures of heroes and items, drawn here, in place of the game's image host.
    std::unique_ptr<FakePictureHost> m_pictures;
    // The crash-report and analytics hosts, with what they have received so far.
    std::unique_ptr<FakeSentry> m_crashHost;
    std::unique_ptr<FakePostHog> m_analyticsHost;
    QTimer m_telemetryPoll;
    int m_crashReportsPrinted = 0;
    int m_analyticsPrinted = 0;
    bool m_updateChecked = false;
    // The patch platform of --update patch, and the app's own restart it stands in for.
    std::shared_ptr<FakeCodePushScript> m_patches;
    std::function<QCoro::Task<void>()> m_realRelaunch;
    std::shared_ptr<FakeSecureStore> m_secureStore;
    AuthProvider* m_auth = nullptr;
    QTimer m_playPoll;
    qint64 m_playLogRead = 0;
    bool m_played = false;
    QTimer m_routePoll;
    bool m_routeDone = false;
    size_t m_nextStep = 0;
    bool m_stepsFailed = false;
    int m_stepWaitedMs = 0;  // how long the next step has waited for its widget to show
    int m_coachWaitPolls = 0;
    qint64 m_coachPid = 0;
    std::vector<qint64> m_spawnedCoaches;
    bool m_coachReported = false;
    std::optional<CoachUpdaterState> m_coachUpdateState;
    QSocketNotifier* m_signalNotifier = nullptr;
    int m_stopRequests = 0;
    bool m_quitWatched = false;
    int m_exitCode = 0;
};
