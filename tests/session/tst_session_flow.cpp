// The coached session against the real coach service with the fake coach, the real webhook server
// and the fake backend: start-up after sign-in, match and session events, launching the game,
// role hotkeys, voice and volume, the watcher poll and the frame-safe notification.
#include "session_env.h"
#include "list_compare.h"
#include "test_registry.h"

#include "core/services/hibernation_service.h"

#include "core/services/telemetry/sentry_service.h"
#include "core/utils/clock.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "test_metatypes.h"


namespace {
// Runs a coroutine to its end from a plain test body and hands back its result. The task is taken
// by value and moved on, because a QCoro task cannot be copied: callers pass a temporary, or move
// a named task as launchStateMachine does. For a task without a result, overload resolution
// prefers the plain void function below.
template <class T>
T await(QCoro::Task<T> task) {
    return runTask(std::move(task));
}
void await(QCoro::Task<void> task) { runTask(std::move(task)); }

// A recording opener: appends its arguments to a file and exits with the given status.
std::shared_ptr<GameLauncher> recordingLauncher(const QString& dir, int exitStatus = 0) {
    const QString script = dir + QStringLiteral("/opener.sh");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    // The script writes its line before it exits, so a launch that ends in a failure status is
    // recorded too. Appending with ">>" gives one line for each launch. With exitStatus 3 the last
    // line of the script becomes "exit 3".
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> \"%1/opened.txt\"\nexit %2\n").arg(dir).arg(exitStatus).toUtf8());
    // Closing flushes the script before it is run. Linux may also refuse to execute a file that is
    // still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return std::make_shared<GameLauncher>(script);
}
// Reads back what the script of recordingLauncher wrote, one entry per launch. No file means that
// nothing was launched, which gives an empty list. The empty part after the last newline is
// skipped, so size() is the number of launches.
QStringList opened(const QString& dir) {
    QFile f(dir + QStringLiteral("/opened.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The backend requests for the signed-in player's data: the history's among them.
int playerRequests(const FakeBackend& backend) {
    int n = 0;
    // Looks for the Steam id anywhere in the request target, so other requests that name the
    // player are counted with the history's. The number is therefore useful only as a difference
    // between two moments, not as an exact count of history refreshes.
    for (const auto& r : backend.requests()) n += r.target.find(kSteam.toStdString()) != std::string::npos ? 1 : 0;
    return n;
}

// The history and the goal-setting pages of the signed-in player, wired as the app wires them: a
// session started from goals refreshes the history once it has the played match.
struct PlayerPages {
    // Declared before goals, which is given this object's address, so that it is destroyed after
    // goals. The backend is held by reference as well: a PlayerPages must be created after its
    // SessionEnv and go away before it.
    GameAnalysisProvider history;
    GoalSettingProvider goals;
    const FakeBackend& backend;
    explicit PlayerPages(SessionEnv& env) : history(env.data.storage), goals(env.services()), backend(env.data.backend) {
        history.updateAuth({kSteam, QStringLiteral("key-1")});
        goals.setGameAnalysisProvider(&history);
    }
    int historyRequests() const { return playerRequests(backend); }
};

// One entry of the coach's "/dota_keybinds" answer. The modifiers travel as a single
// comma-separated string, and an empty string stands for a key without modifiers.
QJsonObject binding(const char* action, const char* key, const char* modifier) {
    return QJsonObject{{"action", action}, {"key", key}, {"modifier", modifier}};
}
}  // namespace

// Tests build a SessionEnv first and the provider after it, so the provider is destroyed while
// storage, webhook and fake coach still exist. Coach service, game monitor, hotkey manager and
// hibernation are process-wide singletons, so state left in them reaches the next test unless it
// is reset. Two clocks are in use: the child process and the network run in real time, while
// timers that a test wants to control run on a ManualClock created at the point where control is
// needed.
class SessionFlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    void cleanup() {
        setConsoleEcho(true);
        // The check is static and may hold a lambda that refers to a local variable of the test
        // that set it. Qt runs cleanup() even when a QVERIFY has left the test early, so resetting
        // it here keeps a dead reference from reaching the next test.
        GoalSettingProvider::setFramePhaseCheck({});
    }

    // ---------------------------------------------------------------- start-up

    // The coach service's spawn asks the coached session whether a match is being played.
    void theCoachServiceAsksWhetherAMatchIsInProgress() {
        SessionEnv env;
        VexarinBackendService& backend = VexarinBackendService::instance();
        {
            GoalSettingProvider goals(env.services());
            goals.initialize();
            // initialize() alone installs the callback on the singleton service, without a sign-in
            // or a running coach. dispose() has to take it away again, since the service outlives
            // the provider and would otherwise call into a destroyed object.
            QVERIFY(backend.isMatchInProgress);
            QVERIFY(!backend.isMatchInProgress());
            goals.handleMatchStarted(QStringLiteral("8100000011"));
            QVERIFY(backend.isMatchInProgress());
            goals.dispose();
            QVERIFY(!backend.isMatchInProgress);
        }
        // A match start sends the shared hibernation service towards hibernating, and this match
        // is not ended here. The reset keeps that state out of the tests that follow.
        HibernationService::instance().resetForTest();
    }

    void startupConfiguresTheCoachOnce() {
        SessionEnv env;
        // The volume has to be in storage before sign-in, because it is sent to the coach while
        // the start-up configures it. The stored text "35" must arrive as the number 35, in a
        // single "/volume_set" request.
        env.data.storage.cacheString(QStringLiteral("mentor_volume"), QStringLiteral("35"));
        env.answer("/watcher_status", 200, QJsonObject{{"dota_detected", false}});
        GoalSettingProvider goals(env.services());
        QStringList statuses;
        // Status texts are replaced as the start proceeds, so they are collected while it runs;
        // afterwards only the last would be left. The signal fires for other changes too, hence a
        // text is added only when it differs from the one before.
        connect(&goals, &GoalSettingProvider::changed, this, [&] {
            if (statuses.isEmpty() || statuses.last() != goals.statusMessage()) statuses << goals.statusMessage();
        });
        QVERIFY(startSession(goals));
        QVERIFY(statuses.contains(QStringLiteral("Starting backend...")));
        QVERIFY(goals.isPlayerConfigured());

        const QList<QJsonObject> players = env.coachRequests("/set_player");
        QCOMPARE(players.size(), 1);
        const QJsonObject player = SessionEnv::bodyOf(players[0]);
        QCOMPARE(player.value("steam_id").toString(), kSteam);
        QCOMPARE(player.value("force").toBool(), true);
        QVERIFY(player.contains("match_log_auto_upload"));
        // Telemetry is off: no account id goes to the coach.
        QVERIFY(!player.contains("firebase_uid") && !player.contains("user_id"));
        const QList<QJsonObject> volumes = env.coachRequests("/volume_set");
        QCOMPARE(volumes.size(), 1);
        QCOMPARE(SessionEnv::bodyOf(volumes[0]).value("volume").toInt(), 35);
        COMPARE_COUNT(env.coachRequests("/hotkey_config"), 1);
        QCOMPARE(goals.hotkeyBindings(), std::optional(HotkeyBindingModel::defaults()));
        int gsiLines = 0;
        for (const QString& line : env.data.console.lines()) gsiLines += line.startsWith(QLatin1String("[GSI] ")) ? 1 : 0;
        QVERIFY(gsiLines >= 1);
        QVERIFY(!goals.isDotaDetected());
        // The game was reported as not detected, so the bindings are loaded and sent to the coach
        // but no key is grabbed from the desktop yet.
        QVERIFY(env.grabbed.isEmpty());

        // A new API key alone: a new repository, no second start.
        const auto repository = goals.goalSettingsRepository();
        goals.updateAuth({kSteam, QStringLiteral("key-2")});
        QVERIFY(goals.goalSettingsRepository() && goals.goalSettingsRepository() != repository);
        // The log line and the "/set_player" request are counted over the whole test, so a second
        // start caused by the new key would raise either count to 2.
        QCOMPARE(env.data.console.lines().count(QStringLiteral("[Vexarin] Auth completed, starting backend...")), 1);
        COMPARE_COUNT(env.coachRequests("/set_player"), 1);
    }

    void failedStartupShowsTheStageText() {
        SessionEnv env;
        // Together these two settings make a child that runs for 200 ms without becoming ready and
        // then exits, so the start fails by a dead process and not by a refused request.
        env.coach.behave("FAKE_COACH_NEVER_READY", "1");
        env.coach.behave("FAKE_COACH_EXIT_AFTER_MS", "200");
        GoalSettingProvider goals(env.services());
        // The spy has to exist before sign-in starts the coach, or an early exit signal could be
        // missed and the wait below would run out.
        QSignalSpy exited(&VexarinBackendService::instance(), &VexarinBackendService::exited);
        goals.updateAuth({kSteam, QStringLiteral("key-1")});
        // The coach exits by itself on the real clock; the rounds the start then waits out before it
        // gives up run on the manual clock.
        QVERIFY(settle([&] { return exited.count() == 1; }));
        ManualClock clock;
        // The condition itself moves the clock: each time settle evaluates it, another 500 ms of
        // virtual time pass, so the start's waiting rounds go by without real delay. The loop ends
        // as soon as the failure text shows.
        QVERIFY(settle([&] {
            clock.advance(500);
            return goals.statusMessage().startsWith(QLatin1String("The coach failed to start"));
        }));
        QVERIFY(!goals.isBackendReady());
        QVERIFY(!goals.isWatcherPolling());
        // Several rounds of waiting still have to end in one report, not one for each round.
        QCOMPARE(env.data.reports.countWithReason(QStringLiteral("coach_startup_failed")), 1);
    }

    // ---------------------------------------------------------------- watcher

    void watcherPollFollowsTheGame() {
        SessionEnv env;
        env.answer("/watcher_status", 200, QJsonObject{{"dota_detected", false}});
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        // startSession has already waited for polling to run in real time. Polling is started once
        // more under the manual clock, so that from here advancing by one interval causes one
        // request and the counts below can be exact.
        ManualClock clock;
        goals.startWatcherPolling();
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        const int before = env.coachRequests("/watcher_status").size();

        env.answer("/watcher_status", 200, QJsonObject{{"dota_detected", true}});
        // Each round waits for its own request to arrive before the clock moves again, so two
        // polls cannot overlap. With before = 1, for example, the rounds wait for exactly 2 and
        // then 3 requests.
        for (int tick = 1; tick <= 2; ++tick) {
            clock.advance(GoalSettingProvider::kWatcherIntervalMs);
            QVERIFY(settle([&] { return env.coachRequests("/watcher_status").size() == before + tick && !env.grabbed.isEmpty(); }));
            // Five registrations are expected, one for each of the roles "1" to "5" in the default
            // bindings. The second round must find five again: a repeated positive answer adds no
            // further grabs.
            QVERIFY(settle([&] { return HotkeyManagerService::instance().registeredCount() == 5; }));
        }
        // Two equal answers, one change.
        QCOMPARE(changed.count(), 1);
        QVERIFY(goals.isDotaDetected());

        // An answer of 503 counts as "game not detected", not as "keep the last state". The
        // hotkeys are released with it, so an unwell coach does not leave the player's keys
        // grabbed.
        env.answer("/watcher_status", 503, QJsonObject{});
        clock.advance(GoalSettingProvider::kWatcherIntervalMs);
        QVERIFY(settle([&] { return !goals.isDotaDetected() && env.grabbed.isEmpty(); }));
        QCOMPARE(HotkeyManagerService::instance().registeredCount(), 0);

        // A coach that is not ready is never asked.
        await(goals.stopBackend());
        const int asked = env.coachRequests("/watcher_status").size();
        clock.advance(3 * GoalSettingProvider::kWatcherIntervalMs);
        // That something does not happen cannot be waited for with settle, so a short real pause
        // gives a stray request the time to reach the fake coach. The baseline was taken after the
        // stop, so requests made before it do not count.
        QTest::qWait(50);
        COMPARE_COUNT(env.coachRequests("/watcher_status"), asked);
    }

    // ---------------------------------------------------------------- match and session events

    void matchAndSessionOverTheWebhook() {
        SessionEnv env;
        env.answer("/watcher_status", 200, QJsonObject{{"dota_detected", false}});
        const std::string benchmark = fixtureText(QStringLiteral("game_session/benchmark.json"));
        // A benchmark is addressed by hero, rank and role, all in the path. The role "Carry" from
        // matchEnd appears there in lower case, and the rank is "legend" until updatePlayerRank
        // sets "Divine". Match 101 thus asks for 8/legend/carry, match 103 for 8/divine/carry and
        // match 104 for 9/divine/carry.
        const std::string benchmarkRoot = "/stats-api-dev/v1/benchmark/";
        env.data.backend.reply("GET", benchmarkRoot + "8/legend/carry", FakeBackend::json(200, benchmark));
        env.data.backend.reply("GET", benchmarkRoot + "8/divine/carry", FakeBackend::json(200, benchmark));
        // The last match's benchmark is still on its way when the session ends; asked again, it comes.
        env.data.backend.script("GET", benchmarkRoot + "9/divine/carry", {FakeBackend::held(), FakeBackend::json(200, benchmark)});
        env.data.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t1"})"));
        PlayerPages pages(env);
        GoalSettingProvider& goals = pages.goals;
        QVERIFY(startSession(goals));

        const WebhookReply started = env.post("/match_started", {{"match_id", "101"}});
        QCOMPARE(started.status, 200);
        QCOMPARE(goals.currentMatchId(), std::optional(QStringLiteral("101")));
        QVERIFY(goals.isMatchInProgress());
        QVERIFY(settle([] { return HibernationService::instance().state() == HibernationState::hibernating; }));

        // Read before the match end is posted, because the refresh may start at once; a later
        // baseline could already contain its requests and the wait below would not see a rise.
        const int historyBefore = pages.historyRequests();
        const WebhookReply ended = env.post("/match_end", matchEnd("101"));
        QCOMPARE(ended.body.value("disposition").toString(), QStringLiteral("recorded"));
        QVERIFY(!goals.currentMatchId());
        QCOMPARE(goals.matchHistory().size(), 1);
        QCOMPARE(goals.sessionMatches().size(), 1);
        QVERIFY(settle([&] { return goals.processedMatches().contains(QStringLiteral("101")); }));
        QVERIFY(goals.processedMatches().value(QStringLiteral("101")).benchmark);
        // The benchmark asked for the match's own length (a history refresh may have come after it).
        const auto requests = env.data.backend.requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(),
                            [](const FakeBackend::Request& r) { return r.target.find("duration_seconds=1300") != std::string::npos; }));
        QVERIFY(settle([&] { return pages.historyRequests() > historyBefore; }));

        // Bad input changes nothing.
        const WebhookReply malformed = env.post("/match_end", {{"match_id", "  "}, {"session_data", QJsonObject{}}});
        QCOMPARE(malformed.body.value("disposition").toString(), QStringLiteral("malformed"));
        const WebhookReply noResult = env.post("/match_end", {{"match_id", "102"}, {"session_data", QJsonObject{{"result", "  "}}}});
        QCOMPARE(noResult.body.value("disposition").toString(), QStringLiteral("endedNotRecorded"));
        QCOMPARE(goals.matchHistory().size(), 1);

        // A new rank is used by later benchmarks and redraws nothing.
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // The rank changes only the path of benchmarks requested from now on. The one already
        // fetched for match 101 stays, and no changed signal is sent, so open pages are not
        // redrawn.
        goals.updatePlayerRank(QStringLiteral("Divine"));
        QCOMPARE(changed.count(), 0);
        env.post("/match_end", matchEnd("103", {{"result", "Loss"}}));
        QVERIFY(settle([&] { return goals.processedMatches().contains(QStringLiteral("103")); }));
        env.post("/match_end", matchEnd("104", {{"hero_id", 9}}));
        // This waits for the request and not for the processed match: the first answer is held
        // back, so match 104 stays without its benchmark until the session ends.
        QVERIFY(settle([&] { return env.data.backend.count("GET", benchmarkRoot + "9/divine/carry") == 1; }));
        QCOMPARE(goals.sessionMatches().size(), 3);

        // Checks an order that is gone afterwards: the summary page must be ready before the
        // analysis is submitted. The flag is set from inside the changed signal, at a moment when
        // the backend has not yet seen the POST.
        bool readyBeforeSubmit = false;
        connect(&goals, &GoalSettingProvider::changed, this, [&] {
            if (goals.sessionSummaryReady() && env.data.backend.count("POST", "/session-summary") == 0) readyBeforeSubmit = true;
        });
        // The summary's poll runs on virtual time.
        ManualClock clock;
        const WebhookReply session = env.post("/session_end", {{"reason", "dota_closed"}});
        QCOMPARE(session.status, 200);
        QVERIFY(settle([&] { return goals.sessionSummaryReady(); }));
        QVERIFY(readyBeforeSubmit);
        // Two requests in all: the held one and the repeat made when the session ended. The repeat
        // is what fills the third benchmark, so each of the three entries below has a value.
        QCOMPARE(env.data.backend.count("GET", benchmarkRoot + "9/divine/carry"), 2);
        QCOMPARE(goals.sessionBenchmarks().size(), std::size_t(3));
        for (const auto& b : goals.sessionBenchmarks()) QVERIFY(b);
        QVERIFY(goals.processedMatches().isEmpty());
        QVERIFY(settle([&] { return env.data.backend.count("POST", "/session-summary") == 1; }));
        // The posted body is an array with one object per match. Joining the ids in the order they
        // are found checks both content and order: oldest first, without the malformed body and
        // without 102, which had no result.
        QString order;
        for (const auto& r : env.data.backend.requests())
            if (r.path == "/session-summary")
                for (const Json& entry : Json::parse(r.body)) order += QString::fromStdString(entry.value("match_id", std::string())) + ' ';
        QCOMPARE(order.trimmed(), QStringLiteral("101 103 104"));

        env.data.backend.reply("GET", "/session-summary/t1",
                               FakeBackend::json(200, R"({"status":"complete","result":{"session_id":"s-9","llm_summary":"Good."}})"));
        // The log line shows that the submission's answer has been handled. Moving the clock
        // earlier could spend the 3000 ms before the poll was waiting on it, and the poll would
        // then not come. The completed result is scripted before the clock moves, so the poll
        // finds it.
        QVERIFY(settle([&] { return env.data.console.contains(QStringLiteral("[Analytics] Task submitted: t1")); }));
        clock.advance(3000);
        QVERIFY(settle([&] { return goals.sessionAnalytics().has_value(); }));
        QCOMPARE(goals.sessionAnalytics()->result().sessionId(), QStringLiteral("s-9"));
        QVERIFY(!goals.sessionAnalyticsFailure());

        // Clearing ends the session view only: its matches and analysis go, while the match
        // history keeps its three entries.
        goals.clearSession();
        QVERIFY(goals.sessionMatches().isEmpty());
        QVERIFY(!goals.sessionAnalytics());
        QCOMPARE(goals.matchHistory().size(), 3);
        // Lets go of the first 9/divine/carry request, which has been held open since match 104,
        // before the fake backend is torn down.
        env.data.backend.releaseHeld();
    }

    // A player who leaves the summary before its analysis arrives still finds the played match on
    // the other pages: the analysis that finishes afterwards is dropped, the refresh is not.
    void leavingTheSummaryEarlyStillRefreshesThePages() {
        SessionEnv env;
        env.data.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t2"})"));
        PlayerPages pages(env);
        GoalSettingProvider& goals = pages.goals;
        QVERIFY(startSession(goals));
        env.post("/match_end", matchEnd("401"));
        QVERIFY(settle([&] { return goals.processedMatches().contains(QStringLiteral("401")); }));
        ManualClock clock;
        env.post("/session_end", {{"reason", "dota_closed"}});
        QVERIFY(settle([&] { return env.data.console.contains(QStringLiteral("[Analytics] Task submitted: t2")); }));
        goals.clearSession();
        // A match end causes a refresh of its own. Its completion is awaited before the baseline
        // is read, so its history requests cannot be mistaken for those of the refresh that
        // follows the analysis.
        QVERIFY(settle([&] { return env.data.console.lines().count(QStringLiteral("[Refresh] Data refresh complete")) == 1; }));
        const int before = pages.historyRequests();

        env.data.backend.reply("GET", "/session-summary/t2",
                               FakeBackend::json(200, R"({"status":"complete","result":{"session_id":"s-4","llm_summary":"Fine."}})"));
        clock.advance(3000);
        QVERIFY(settle([&] { return pages.historyRequests() > before; }));
        QVERIFY(settle([&] { return env.data.console.lines().count(QStringLiteral("[Refresh] Data refresh complete")) == 2; }));
        // The result arrived after clearSession, so it must not bring the cleared session back.
        // The second completed refresh shows that the end of the analysis was handled and only its
        // result was dropped.
        QVERIFY(!goals.sessionAnalytics());
        QVERIFY(goals.sessionMatches().isEmpty());
    }

    // The next game starts while the summary of the last one is still being made: the summary still
    // arrives whole for the session that ended, the refresh after it still runs and asks for the new
    // history, and the new match stays the one in progress.
    void aMatchStartRightAfterTheSessionEndKeepsTheSummary() {
        SessionEnv env;
        env.data.backend.reply("POST", "/session-summary", FakeBackend::json(202, R"({"task_id":"t5"})"));
        PlayerPages pages(env);
        GoalSettingProvider& goals = pages.goals;
        QVERIFY(startSession(goals));
        env.post("/match_end", matchEnd("501"));
        QVERIFY(settle([&] { return goals.processedMatches().contains(QStringLiteral("501")); }));
        // The refresh for match 501 has to be over before the session ends. The wait for a count
        // of 2 further down then means the refresh after the summary and nothing else.
        QVERIFY(settle([&] { return env.data.console.lines().count(QStringLiteral("[Refresh] Data refresh complete")) == 1; }));
        ManualClock clock;
        QCOMPARE(env.post("/session_end", {{"reason", "dota_closed"}}).status, 200);
        QVERIFY(settle([&] { return env.data.console.contains(QStringLiteral("[Analytics] Task submitted: t5")); }));
        // The new match starts while the analysis is submitted but not finished. Two sessions now
        // overlap: the result belongs to 501, the current match is 502, and neither may overwrite
        // the other.
        QCOMPARE(env.post("/match_started", {{"match_id", "502"}}).status, 200);
        QCOMPARE(goals.currentMatchId(), std::optional(QStringLiteral("502")));
        const int before = pages.historyRequests();

        env.data.backend.reply("GET", "/session-summary/t5",
                               FakeBackend::json(200, R"({"status":"complete","result":{"session_id":"s-5","llm_summary":"Steady."}})"));
        clock.advance(3000);
        QVERIFY(settle([&] { return goals.sessionAnalytics().has_value(); }));
        QCOMPARE(goals.sessionAnalytics()->result().sessionId(), QStringLiteral("s-5"));
        QCOMPARE(goals.sessionMatches().size(), 1);
        QCOMPARE(goals.sessionMatches().first().matchId(), QStringLiteral("501"));
        QVERIFY(settle([&] { return env.data.console.lines().count(QStringLiteral("[Refresh] Data refresh complete")) == 2; }));
        QVERIFY(pages.historyRequests() > before);
        QCOMPARE(goals.currentMatchId(), std::optional(QStringLiteral("502")));
        QVERIFY(goals.isMatchInProgress());
    }

    void failedSummaryIsKept() {
        SessionEnv env;
        // The submission itself is refused, so there is no task to poll and no virtual clock is
        // needed. The failure is stored next to the session's matches, which stay on show until
        // clearSession removes both.
        env.data.backend.reply("POST", "/session-summary", FakeBackend::json(500, "{}"));
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        env.post("/match_end", matchEnd("301"));
        QVERIFY(settle([&] { return goals.processedMatches().contains(QStringLiteral("301")); }));
        env.post("/session_end", {{"reason", "dota_closed"}});
        QVERIFY(settle([&] { return goals.sessionAnalyticsFailure().has_value(); }));
        QVERIFY(!goals.sessionAnalytics());
        QCOMPARE(goals.sessionMatches().size(), 1);
        goals.clearSession();
        QVERIFY(!goals.sessionAnalyticsFailure());
    }

    void webhookTakesOnlyTheSpawnedCoach() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        QCOMPARE(CoachPorts::webhook, int(env.webhook.server().port()));
        // A coach whose version cannot be read is held to the token of its launch.
        const WebhookReply stranger = env.post("/match_started", {{"match_id", "401"}}, false);
        QCOMPARE(stranger.status, 401);
        QVERIFY(!goals.currentMatchId());
        QCOMPARE(env.post("/match_started", {{"match_id", "401"}}).status, 200);
        QCOMPARE(goals.currentMatchId(), std::optional(QStringLiteral("401")));
    }

    void emptySessionOpensNothing() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        // The coach gets a normal 200, but a session without recorded matches neither opens a
        // summary nor submits one.
        const WebhookReply session = env.post("/session_end", {{"reason", "dota_closed"}});
        QCOMPARE(session.status, 200);
        QVERIFY(!goals.sessionSummaryReady());
        QCOMPARE(env.data.backend.count("POST", "/session-summary"), 0);
    }

    void failingDetectorKeepsTheLastState() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        // The monitor saw the game; then the process list cannot be read.
        env.setGameRunning(true);
        GameMonitor::instance().start();
        QVERIFY(settle([] { return GameMonitor::instance().dotaRunning(); }));
        // The order matters: the monitor must have seen the game once before its detector begins
        // to throw, since the point is which state survives the failure. The detector lambda reads
        // this flag on each call, so the change works without installing another detector.
        env.detectorFails = true;
        QFile beat(env.coach.runtimeDir() + QStringLiteral("/heartbeat.json"));
        QVERIFY(beat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The heartbeat carries seconds with a fraction, so milliseconds are divided by 1000.0:
        // 1700000000123 becomes 1700000000.123. It is fresh and names the same match as still in
        // progress, which contradicts the match end posted next.
        beat.write(QJsonDocument(QJsonObject{{"ts", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0},
                                             {"match_id", "201"},
                                             {"state", "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})
                       .toJson());
        // The content must be flushed to disk before the match end is posted, as the heartbeat is
        // read from the file while that post is handled.
        beat.close();
        const WebhookReply ended = env.post("/match_end", matchEnd("201"));
        // The last known state, "game running", and the live heartbeat outweigh the posted end. It
        // is put off and not recorded; had the failed detection counted as "not running", the
        // match would have been recorded.
        QCOMPARE(ended.body.value("disposition").toString(), QStringLiteral("deferredLiveMatch"));
        QVERIFY(goals.matchHistory().isEmpty());
    }

    void fiftyFirstMatchDropsTheOldest() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        // The bodies go straight to the handler, without coach or webhook. Ids run from 1001 to
        // 1051 and the history holds the newest first, at most 50: 1051 is first, 1002 last, and
        // 1001 has dropped out. The session's own list has no such cap and keeps all 51.
        for (int i = 1; i <= 51; ++i) {
            const Json body = Json::parse(QJsonDocument(matchEnd(QString::number(1000 + i))).toJson().toStdString());
            QCOMPARE(matchEndDispositionName(goals.handleMatchEnded(body)), matchEndDispositionName(MatchEndDisposition::recorded));
        }
        QCOMPARE(goals.matchHistory().size(), 50);
        QCOMPARE(goals.matchHistory().first().matchId(), QStringLiteral("1051"));
        QCOMPARE(goals.matchHistory().last().matchId(), QStringLiteral("1002"));
        QCOMPARE(goals.sessionMatches().size(), 51);
    }

    // ---------------------------------------------------------------- launch

    void launchStateMachine() {
        SessionEnv env;
        auto launcher = recordingLauncher(env.home.path());
        GoalSettingProvider goals(env.services(launcher));
        QVERIFY(startSession(goals, kSteam, QStringLiteral("key-1")));
        // The game monitor's polls run on virtual time from here.
        ManualClock clock;

        // Two quick presses: one launch.
        auto first = goals.launchGame(QStringLiteral("mid"));
        auto second = goals.launchGame();
        await(std::move(second));
        await(std::move(first));
        QCOMPARE(opened(env.home.path()), QStringList{QString::fromLatin1(GameLauncher::steamUrl)});
        QVERIFY(env.data.console.contains(QStringLiteral("[Notifier] launch ignored, state=LaunchGameState.launching")));
        QCOMPARE(toString(goals.launchState()), toString(LaunchGameState::launching));
        // The start-up has sent a "/set_player" of its own, so the role chosen for this launch is
        // looked up in the last request.
        const QList<QJsonObject> players = env.coachRequests("/set_player");
        QCOMPARE(SessionEnv::bodyOf(players.last()).value("selected_roles").toArray().first().toString(), QStringLiteral("mid"));
        QVERIFY(!goals.launchMessage());

        // The game runs, then exits: ready again, and the next launch is taken.
        env.setGameRunning(true);
        // While a launch is pending the monitor looks at the fast interval, and once the game runs
        // at the running interval. Each step has to advance by the interval in force at that
        // moment, or the poll would not fall due.
        clock.advance(GameMonitor::fastIntervalMs);
        QVERIFY(settle([&] { return goals.launchState() == LaunchGameState::running; }));
        env.setGameRunning(false);
        clock.advance(GameMonitor::runningIntervalMs);
        QVERIFY(settle([&] { return goals.launchState() == LaunchGameState::ready; }));
        await(goals.launchGame());
        QCOMPARE(opened(env.home.path()).size(), 2);
        // Stops the shared monitor while the manual clock and the provider still exist. The reset
        // in SessionEnv's destructor comes later, after both have been destroyed.
        GameMonitor::instance().resetForTest();
    }

    void refusedRoleOverrideWarnsAndLaunches() {
        SessionEnv env;
        auto launcher = recordingLauncher(env.home.path());
        GoalSettingProvider goals(env.services(launcher));
        QVERIFY(startSession(goals));
        // Scripted after the session has started, so only the role override is refused and not the
        // start-up's own configuration. The refusal is in the body, not in the HTTP status, which
        // is 200.
        env.answer("/set_player", 200, QJsonObject{{"status", "cancelled"}, {"message", "Player changed"}});
        await(goals.launchGame(QStringLiteral("carry")));
        QCOMPARE(goals.launchMessage(), std::optional(GoalSettingProvider::kRoleOverrideWarning));
        QCOMPARE(opened(env.home.path()).size(), 1);
        goals.clearLaunchMessage();
        QVERIFY(!goals.launchMessage());
    }

    void roleOverrideNeedsAPlayer() {
        SessionEnv env;
        auto launcher = recordingLauncher(env.home.path());
        GoalSettingProvider goals(env.services(launcher));
        // No sign-in: the launch starts the coach itself and sends no role.
        await(goals.launchGame(QStringLiteral("carry")));
        QVERIFY(goals.isBackendReady());
        // The role is dropped because without a Steam id there is no player to attach it to. The
        // launch still goes ahead.
        QVERIFY(env.coachRequests("/set_player").isEmpty());
        QCOMPARE(opened(env.home.path()).size(), 1);
    }

    void failedCoachStartDoesNotLaunch() {
        SessionEnv env;
        env.coach.behave("FAKE_COACH_NEVER_READY", "1");
        env.coach.behave("FAKE_COACH_EXIT_AFTER_MS", "200");
        auto launcher = recordingLauncher(env.home.path());
        GoalSettingProvider goals(env.services(launcher));
        QSignalSpy exited(&VexarinBackendService::instance(), &VexarinBackendService::exited);
        bool done = false;
        // The lambda has a name because its coroutine uses the captured references after its first
        // suspension: the closure must live until the task is done. If launchGame threw here, done
        // would stay false and the wait below would fail, so a coach that does not start has to be
        // reported through the state and not by an exception.
        auto launch = [&]() -> QCoro::Task<void> {
            co_await goals.launchGame();
            done = true;
        };
        auto task = launch();
        // As at start-up: the coach's exit on the real clock, the start's remaining rounds on the manual one.
        QVERIFY(settle([&] { return exited.count() == 1; }));
        ManualClock clock;
        QVERIFY(settle([&] {
            clock.advance(500);
            return done;
        }));
        QCOMPARE(toString(goals.launchState()), toString(LaunchGameState::error));
        QVERIFY(opened(env.home.path()).isEmpty());
    }

    void failedLaunchCommandMayBeRetried() {
        SessionEnv env;
        // The opener records the call and then exits with status 3. Unlike a failed coach start, a
        // failed launch command reaches the caller as an exception, which is caught inside the
        // coroutine so that its text can be checked afterwards.
        auto failing = recordingLauncher(env.home.path(), 3);
        GoalSettingProvider goals(env.services(failing));
        QVERIFY(startSession(goals));
        QString error;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                co_await goals.launchGame();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        QVERIFY(!error.isEmpty());
        QCOMPARE(toString(goals.launchState()), toString(LaunchGameState::error));
        // Accepted again from the error state, and the game's start is followed once more.
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            // The opener still fails, so the exception is expected and ignored. Only the second
            // recorded call matters: the error state must not block a new launch the way the
            // launching state does.
            try {
                co_await goals.launchGame();
            } catch (...) {
            }
        }());
        QCOMPARE(opened(env.home.path()).size(), 2);
    }

    // ---------------------------------------------------------------- hotkeys

    void savingAHotkey_data() {
        // The defaults are ctrl+shift plus the role's own digit. Saving ctrl+shift+1 for role 1
        // thus changes nothing, and ctrl+shift+2 for role 1 collides with role 2 although the
        // modifiers come in another order and case. In the "answer" column no value means that
        // there is nothing to tell the player; "changed" applies to memory and storage alike.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("coachReady");
        QTest::addColumn<int>("coachStatus");     // the answer of "/hotkey_config"
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << "1" << QStringList{"ctrl", "shift"} << "1" << true << 200 << std::optional<QString>() << false;
        QTest::newRow("taken by role 2") << "2" << QStringList{"Shift", "Ctrl"} << "1" << true << 200
                                         << std::optional(GoalSettingProvider::kHotkeyTaken) << false;
        QTest::newRow("coach not ready keeps it") << "F6" << QStringList{"alt"} << "1" << false << 200 << std::optional<QString>() << true;
        QTest::newRow("coach refuses") << "F6" << QStringList{"alt"} << "1" << true << 500
                                       << std::optional(GoalSettingProvider::kHotkeyNotSaved) << false;
        QTest::newRow("coach takes it") << "F6" << QStringList{"ALT"} << "3" << true << 200 << std::optional<QString>() << true;
    }
    void savingAHotkey() {
        QFETCH(QString, key);
        QFETCH(QStringList, modifiers);
        QFETCH(QString, role);
        QFETCH(bool, coachReady);
        QFETCH(int, coachStatus);
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, changed);
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        if (coachReady) QVERIFY(startSession(goals));
        else await(goals.loadHotkeyBindings());
        // Set only after the start, so that the coach's refusal hits the saved binding and not the
        // bindings sent at start-up.
        env.answer("/hotkey_config", coachStatus, QJsonObject{{"status", coachStatus == 200 ? "ok" : "error"}});
        const HotkeyBindingModel before = *goals.hotkeyBindings();
        // Puts a known state into storage first. A refused save can then be told from a storage
        // that was simply empty.
        env.data.storage.saveHotkeyBindings(before.toJson());

        QCOMPARE(await(goals.saveHotkeyBinding(key, modifiers, role)), answer);
        const std::optional<Json> stored = env.data.storage.getHotkeyBindings();
        QVERIFY(stored);
        const HotkeyBindingModel storedModel = HotkeyBindingModel::fromJson(*stored);
        // Storage and memory must agree: both still equal the old bindings when the save was
        // refused or pointless, and both differ when it was taken. A refusal by the coach may not
        // leave the new key in just one of them.
        QCOMPARE(storedModel == before, !changed);
        QCOMPARE(*goals.hotkeyBindings() == before, !changed);
        if (changed) {
            QStringList lowered;
            // Bindings are kept in lower case, so F6 with "ALT" is expected back as "f6" with
            // "alt".
            for (const QString& m : modifiers) lowered << m.toLower();
            QCOMPARE(*goals.hotkeyBindings()->bindings().find(role), SingleHotkey(lowered, key.toLower()));
        }
    }

    // What the coach is told, as it arrived: one "hotkey_bindings" object keyed by role, at the
    // coach's start and again after a saved binding.
    void theCoachReceivesTheRoleHotkeys() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        auto role = [](const QString& key, const QStringList& modifiers) {
            return QJsonObject{{"modifiers", QJsonArray::fromStringList(modifiers)}, {"key", key}};
        };
        QJsonObject roles;
        for (const QString& k : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")})
            roles.insert(k, role(k, {"ctrl", "shift"}));
        const QList<QJsonObject> atStart = env.coachRequests("/hotkey_config");
        QCOMPARE(atStart.size(), 1);
        QCOMPARE(atStart[0].value("contract").toString(), QString());
        QCOMPARE(SessionEnv::bodyOf(atStart[0]), (QJsonObject{{"hotkey_bindings", roles}}));

        QCOMPARE(await(goals.saveHotkeyBinding(QStringLiteral("F6"), {QStringLiteral("alt")}, QStringLiteral("3"))), std::nullopt);
        // Replaces only the entry of role 3 in the expected object. The coach is sent the whole
        // set of five roles again after a save, not just the changed one.
        roles.insert("3", role("f6", {"alt"}));
        const QList<QJsonObject> afterSave = env.coachRequests("/hotkey_config");
        QCOMPARE(afterSave.size(), 2);
        QCOMPARE(afterSave[1].value("contract").toString(), QString());
        QCOMPARE(SessionEnv::bodyOf(afterSave[1]), (QJsonObject{{"hotkey_bindings", roles}}));
    }

    void notLoadedBindingsAreNotSaved() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        // Without loaded bindings a clash with another role cannot be ruled out, so the save is
        // refused even for a combination that would be free.
        QCOMPARE(await(goals.saveHotkeyBinding(QStringLiteral("1"), {}, QStringLiteral("1"))),
                 std::optional(GoalSettingProvider::kHotkeyNotSaved));
    }

    void resettingARole() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        await(goals.loadHotkeyBindings());
        QCOMPARE(await(goals.saveHotkeyBinding(QStringLiteral("F7"), {QStringLiteral("alt")}, QStringLiteral("2"))), std::nullopt);
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // There is no role "6". Resetting it is neither an error nor a change, so no signal is
        // sent.
        QCOMPARE(await(goals.resetHotkeyToDefault(QStringLiteral("6"))), std::nullopt);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(await(goals.resetHotkeyToDefault(QStringLiteral("2"))), std::nullopt);
        QCOMPARE(*goals.hotkeyBindings(), HotkeyBindingModel::defaults());
    }

    void gameBindingsFromTheCoach() {
        SessionEnv env;
        // Scripted before the session starts, because the game's bindings are fetched during the
        // start-up. The blanks and mixed case in the first modifier string are there on purpose: "
        // Ctrl , SHIFT " has to be read as ctrl and shift.
        env.answer("/dota_keybinds", 200,
                   QJsonObject{{"source", "config"},
                               {"bindings_with_modifiers", QJsonArray{binding("ability_q", "q", " Ctrl , SHIFT "),
                                                                      binding("ability_w", "w", "")}}});
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        QCOMPARE(goals.dotaKeybinds().size(), 2);
        // A conflict needs the same key and exactly the same set of modifiers, regardless of case
        // and order. Q with shift and ctrl therefore hits "ability_q", while ctrl+w does not hit
        // "ability_w", which is bound to w alone.
        QCOMPARE(goals.dotaBindingConflicts(QStringLiteral("Q"), {QStringLiteral("shift"), QStringLiteral("ctrl")}),
                 std::optional(QStringLiteral("ability_q")));
        QCOMPARE(goals.dotaBindingConflicts(QStringLiteral("w"), {QStringLiteral("ctrl")}), std::nullopt);
        QCOMPARE(goals.dotaBindingConflicts(QStringLiteral("w"), {}), std::optional(QStringLiteral("ability_w")));
    }

    // ---------------------------------------------------------------- voice and volume

    void voiceWithoutACoach() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        // An empty optional means that no coach was there to ask, which callers can tell from
        // false, a refusal. previewVoice returns a plain bool and so has only false for both
        // cases.
        QCOMPARE(await(goals.setVoice(QStringLiteral("af_bella"))), std::nullopt);
        QCOMPARE(await(goals.previewVoice(QStringLiteral("af_bella"))), false);
        QCOMPARE(await(goals.toggleTts(false)), std::nullopt);
        QCOMPARE(await(goals.getVoice()), std::nullopt);
        QCOMPARE(await(goals.getVolume()), std::nullopt);
        QCOMPARE(await(goals.isTtsAvailable()), std::nullopt);
        QVERIFY(!await(goals.getVoiceList()));
        QVERIFY(env.coach.requests().isEmpty());
    }

    void voiceAgainstTheCoach() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        env.answer("/voice_get", 200, QJsonObject{{"voice", "af_bella"}});
        env.answer("/voice_list", 200,
                   QJsonObject{{"voices", QJsonArray{QJsonObject{{"id", "af_bella"}, {"name", "Bella"}},
                                                     QJsonObject{{"id", "am_adam"}, {"name", "Adam"}, {"description", "Calm"}}}}});
        env.answer("/volume_get", 200, QJsonObject{{"volume", 40}});
        env.answer("/tts_status", 200, QJsonObject{{"enabled", true}});
        env.answer("/tts_toggle", 200, QJsonObject{{"enabled", false}});
        env.answer("/voice_set", 200, QJsonObject{{"status", "ok"}});
        env.answer("/voice_sample", 200, QJsonObject{{"status", "ok"}});

        QCOMPARE(await(goals.getVoice()), std::optional(QStringLiteral("af_bella")));
        const auto voices = await(goals.getVoiceList());
        QVERIFY(voices && voices->size() == 2);
        QCOMPARE(voices->at(0).value("description").toString(), QString());
        QCOMPARE(voices->at(1).value("description").toString(), QStringLiteral("Calm"));
        QCOMPARE(await(goals.getVolume()), std::optional<qint64>(40));
        QCOMPARE(await(goals.isTtsAvailable()), std::optional(true));
        QCOMPARE(await(goals.setVoice(QStringLiteral("am_adam"))), std::optional(true));
        QVERIFY(await(goals.previewVoice(QStringLiteral("am_adam"))));
        await(goals.setVolume(55));
        QCOMPARE(SessionEnv::bodyOf(env.coachRequests("/volume_set").last()).value("volume").toInt(), 55);

        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // Success means that the coach reports the wanted state, not merely that it answered. The
        // scripted answer is enabled = false: switching off matches it and returns true with one
        // change, while switching on does not match and returns false without a further change.
        QCOMPARE(await(goals.toggleTts(false)), std::optional(true));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(await(goals.toggleTts(true)), std::optional(false));
        QCOMPARE(changed.count(), 1);

        // A coach that refuses: no success is reported, whichever state was wanted.
        env.answer("/tts_toggle", 500, QJsonObject{});
        env.answer("/voice_set", 500, QJsonObject{});
        env.answer("/voice_sample", 500, QJsonObject{});
        // Switching off is the telling case here: the refusal has an empty body, and a missing
        // "enabled" read as false would look like the wanted state. The HTTP status has to be
        // considered before the body.
        QCOMPARE(await(goals.toggleTts(false)), std::optional(false));
        QCOMPARE(await(goals.setVoice(QStringLiteral("am_adam"))), std::optional(false));
        QVERIFY(!await(goals.previewVoice(QStringLiteral("am_adam"))));
        QCOMPARE(changed.count(), 1);
    }

    void unparsableStoredVolumeIsIgnored() {
        SessionEnv env;
        env.data.storage.cacheString(QStringLiteral("mentor_volume"), QStringLiteral("loud"));
        GoalSettingProvider goals(env.services());
        QVERIFY(startSession(goals));
        // Text that is not a number must lead to no request at all. A fallback to 0 would mute the
        // coach.
        QVERIFY(env.coachRequests("/volume_set").isEmpty());
    }

    void configuringWithoutACoachFails() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        QString error;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            try {
                // The exception is caught inside the coroutine and its text copied out, so waitFor
                // sees a task that ends normally.
                co_await goals.configurePlayer(QStringLiteral("key-1"), kSteam);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        QCOMPARE(error, QStringLiteral("Backend not running. Launch the game first."));
    }

    // ---------------------------------------------------------------- notifications

    void notificationDuringAFrameComesAfterIt() {
        SessionEnv env;
        bool painting = true;
        GoalSettingProvider::setFramePhaseCheck([&] { return painting; });
        GoalSettingProvider goals(env.services());
        QSignalSpy changed(&goals, &GoalSettingProvider::changed);
        // The counter is static and runs on across tests, so only its growth is checked.
        const int deferredBefore = GoalSettingProvider::deferredNotificationCount();
        goals.setLaunchState(LaunchGameState::ready);
        QCOMPARE(changed.count(), 0);
        painting = false;
        QTRY_COMPARE(changed.count(), 1);
        // After the first signal a little more time is given in which a second one could arrive:
        // the one change has to be announced once, not both during and after the frame.
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(GoalSettingProvider::deferredNotificationCount(), deferredBefore + 1);

        painting = true;
        // Leaves a notification pending and disposes the provider before the frame ends. The
        // pending one must be dropped, and a change made after dispose() must stay silent too,
        // even outside a frame.
        goals.setLaunchState(LaunchGameState::ready);
        goals.dispose();
        painting = false;
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1);
        goals.setLaunchState(LaunchGameState::ready);
        QCOMPARE(changed.count(), 1);
    }
};

VEXARIN_TEST(SessionFlowTest)
#include "tst_session_flow.moc"
