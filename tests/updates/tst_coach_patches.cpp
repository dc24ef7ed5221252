/*
 * Exercises the coach patch service and its settings card against a fake coach process. patches()
 * ties the single service instance to one World, whose temporary folder holds the patch cache and
 * the env file. A test puts the replies it wants into coachEnv, starts the coach, runs a check,
 * status load, switch or reset, and compares state, outcome and message. The replies must be set
 * before the start, because a process gets its environment at launch. Card tests either let the
 * card follow the service or hand it a fixed CoachPatchView.
 */
#include "coach/coach_sentry_scope.h"
#include "coach_update_world.h"
#include "core/services/app_update/coach_patch_service.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/coach_patch_widget.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "core/utils/clock.h"
#include "test_registry.h"

#include <QImage>
#include <QTest>

using namespace coach_update_test;
using namespace updates_test;

namespace {
using P = CoachPatchState;
using O = CoachPatchCheckOutcome;

// Warning reports sent so far with the unreachable fingerprint; a marker report, and every post still
// out, are waited for first (reports are posted side by side, so the marker may overtake one).
int unreachableReports(SentryScope& sentry) {
    SentryService::instance().captureMessage(QStringLiteral("marker"), QStringLiteral("info"), {QStringLiteral("marker")}, {});
    // Counts the envelopes whose event JSON contains the text anywhere, so it works for
    // fingerprints as well as messages.
    const auto has = [&](const char* text) {
        int n = 0;
        for (const auto& e : sentry.fake.envelopes())
            if (e.event().dump().find(text) != std::string::npos) ++n;
        return n;
    };
    QTest::qWaitFor([&] {
        // Without a transport nothing can be in flight, so a null one counts as idle. The wait
        // gives up after 10 seconds, and the count below is then taken from what has arrived.
        const SentryTransport* transport = SentryService::instance().transport();
        return (!transport || transport->inFlightCount() == 0) && has("marker") > 0;
    }, 10000);
    return has("Coach patch check: coach not reachable");
}
} // namespace

class UpdatesCoachPatchTest : public QObject {
    Q_OBJECT

    // The patch service over a world's coach: its cache folder and env file inside the world, its
    // restart starting a new fake coach.
    static CoachPatchService& patches(World& w) {
        CoachPatchService& p = CoachPatchService::instance();
        // The service is a single instance, so hooks and state from an earlier test are dropped
        // before new ones are set. A test that needs a different hook has to replace it after
        // calling patches().
        p.resetForTest();
        // A reset deletes this folder only if its path looks like the plugin cache;
        // resetNeverDeletesOutsideTheCacheFolder() covers paths that are refused.
        const QString cache = w.tmp.path() + QStringLiteral("/cache/vexarin/plugins");
        const QString envFile = w.tmp.path() + QStringLiteral("/bundle/Vexarin Coach/_internal/plugin_env.json");
        p.pluginsCacheDir = [cache] { return cache; };
        p.pluginEnvFile = [envFile] { return envFile; };
        // Sends the service's log lines to the console output, where tests find them through
        // w.console.
        p.log = [](const QString& line) { consoleLog(QStringLiteral("[CoachPatch] ") + line); };
        p.lifecycleProbe = [] { return CoachLifecycle::ready; };
        // A start 600 seconds ago is long past, so an unreachable coach counts as a failure and
        // not as one still restarting. The retry test uses 30 seconds instead.
        p.spawnTimeProbe = [] { return std::optional<QDateTime>(Clock::instance().nowUtc().addSecs(-600)); };
        p.readyWaitMs = 10000;
        // The hook keeps a reference to the World, so it must not run after the World is gone.
        // Each restart adds one entry to w.pids, which lets tests count restarts.
        p.restartCoachOp = [&w]() -> QCoro::Task<void> {
            w.stopAll();
            w.startListening(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"));
            co_return;
        };
        return p;
    }
    static QString exe() { return QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"); }

private slots:
    // The hooks refer to a World and to locals of the finished test, so they are removed before
    // the next test can call them.
    void cleanup() { CoachPatchService::instance().resetForTest(); }
    void cleanupTestCase() { QCOMPARE(outlivedCoaches(), 0); }

    void classifies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Replies and outcomes travel as plain ints in the test data, so the enums need no
        // metatype registration.
        QTest::addColumn<int>("reply");
        QTest::newRow("current") << 200 << QByteArray(R"({"status":"current"})") << int(CoachUpdateReply::current);
        QTest::newRow("current, empty updated") << 200 << QByteArray(R"({"status":"current","updated":[]})") << int(CoachUpdateReply::current);
        // A coach that says it is current but also lists something updated contradicts itself, so
        // the reply counts as an error. An empty list is fine.
        QTest::newRow("current, something updated") << 200 << QByteArray(R"({"status":"current","updated":["x"]})") << int(CoachUpdateReply::error);
        QTest::newRow("restarting") << 200 << QByteArray(R"({"status":"restarting"})") << int(CoachUpdateReply::restarting);
        QTest::newRow("401") << 401 << QByteArray() << int(CoachUpdateReply::unauthorized);
        // The HTTP status is judged before the body: a 403 is unauthorized whatever its body is,
        // and the 500 row stays an error although its body says "current".
        QTest::newRow("403") << 403 << QByteArray("{}") << int(CoachUpdateReply::unauthorized);
        QTest::newRow("429") << 429 << QByteArray() << int(CoachUpdateReply::busy);
        QTest::newRow("busy") << 200 << QByteArray(R"({"status":"busy"})") << int(CoachUpdateReply::busy);
        QTest::newRow("kill switch") << 200 << QByteArray(R"({"status":"kill_switch"})") << int(CoachUpdateReply::killSwitch);
        QTest::newRow("unknown status") << 200 << QByteArray(R"({"status":"odd"})") << int(CoachUpdateReply::error);
        // A 200 alone is not enough; without a readable JSON status the reply is an error.
        QTest::newRow("not json") << 200 << QByteArray("OK") << int(CoachUpdateReply::error);
        QTest::newRow("500") << 500 << QByteArray(R"({"status":"current"})") << int(CoachUpdateReply::error);
    }
    void classifies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, reply);
        QCOMPARE(int(classifyUpdateReply(status, body)), reply);
    }

    // Follows a reply all the way from the fake coach into the service. Replies that only postpone
    // the check, such as 429 or the kill switch, leave the state idle with a message, while real
    // failures set the failed state and lastError().
    void checkReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text"); // lastError when failed, else the not-checked message
        // Long enough to be shortened: the message keeps 157 of the 300 characters and adds three
        // dots, 160 in all.
        const QString longReason(300, QLatin1Char('r'));
        QTest::newRow("current") << 200 << R"({"status":"current"})" << int(O::upToDate) << int(P::idle) << "";
        QTest::newRow("something updated") << 200 << R"({"status":"current","updated":["x"]})" << int(O::failed) << int(P::failed)
                                           << "Patch check failed (Coach answered 200)";
        QTest::newRow("401") << 401 << "{}" << int(O::unauthorized) << int(P::failed) << "Coach needs a restart to accept updates";
        QTest::newRow("429") << 429 << "{}" << int(O::notChecked) << int(P::idle)
                             << "The coach is busy with another update. Try again in a minute.";
        QTest::newRow("unavailable") << 200 << R"({"status":"unavailable"})" << int(O::notChecked) << int(P::idle)
                                     << "Couldn't reach the patch server. Check your connection and try again.";
        QTest::newRow("kill switch") << 200 << R"({"status":"kill_switch"})" << int(O::notChecked) << int(P::idle)
                                     << "Coach patches are paused right now. The coach will pick up the latest patch on a later launch.";
        QTest::newRow("skipped, long reason") << 200 << QStringLiteral(R"({"status":"skipped","reason":"%1"})").arg(longReason) << int(O::notChecked)
                                              << int(P::idle) << QStringLiteral("The coach skipped the patch check (%1...).").arg(longReason.left(157));
        // In the raw string \n is a JSON escape, so the service receives a real line break. It and
        // the double space each become a single space in the message.
        QTest::newRow("fault with detail") << 200 << R"({"status":"fault","fault":"bad  zip","detail":"crc\nmismatch"})" << int(O::failed)
                                           << int(P::failed) << "Patch check failed: bad zip (crc mismatch)";
        QTest::newRow("500") << 500 << "{}" << int(O::failed) << int(P::failed) << "Patch check failed (Coach answered 500)";
    }
    void checkReplies() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, outcome);
        QFETCH(int, state);
        QFETCH(QString, text);
        World w;
        w.coachEnv.insert(QStringLiteral("FAKE_COACH_UPDATE_STATUS"), QString::number(status));
        w.coachEnv.insert(QStringLiteral("FAKE_COACH_UPDATE_BODY"), body);
        w.startListening(exe());
        CoachPatchService& p = patches(w);
        runVoid(p.checkForPatch());
        QCOMPARE(int(p.lastCheckOutcome()), outcome);
        QCOMPARE(int(p.state()), state);
        if (state == int(P::failed)) QCOMPARE(p.lastError().value_or(QString()), text);
        else if (!text.isEmpty()) QCOMPARE(p.checkOutcomeMessage().value_or(QString()), text);
    }

    void unreachableRightAfterSpawnWaitsAndRetries() {
        World w;
        CoachPatchService& p = patches(w);
        // Started 30 seconds ago and not answering: the service takes the coach for one that is
        // still coming up, waits for it and asks again.
        p.spawnTimeProbe = [] { return std::optional<QDateTime>(Clock::instance().nowUtc().addSecs(-30)); };
        bool sawWaiting = false;
        // The waiting flag is back to false when the check ends, so it has to be caught through
        // the change signal during the run.
        connect(&p, &CoachPatchService::changed, this, [&] { sawWaiting = sawWaiting || p.waitingForRestart(); });
        // The coach comes up while the check waits for it.
        p.waitForCoachReady = [&w, &p]() -> QCoro::Task<bool> {
            w.startListening(exe());
            const bool ready = co_await p.defaultWaitForCoachReady();
            co_return ready;
        };
        runVoid(p.checkForPatch());
        // The slot writes to a local variable, so it is disconnected before that variable goes out
        // of scope.
        disconnect(&p, nullptr, this, nullptr);
        QVERIFY(sawWaiting);
        QVERIFY(!p.waitingForRestart());
        // This outcome can only come from the second attempt, since the first one reached no
        // coach.
        QCOMPARE(p.lastCheckOutcome(), O::upToDate);
        QCOMPARE(p.state(), P::idle);
        QVERIFY(w.console.contains(QStringLiteral("patch check reached a restarting coach (")));
    }

    void unreachableLongAfterSpawnFailsAndReportsOncePerType() {
        SentryScope sentry;
        World w;
        CoachPatchService& p = patches(w);
        bool waited = false;
        // The replacement wait would report success at once, so the flag alone shows whether the
        // service tried to wait. After 600 seconds it must not.
        p.waitForCoachReady = [&waited]() -> QCoro::Task<bool> {
            waited = true;
            co_return true;
        };
        runVoid(p.checkForPatch());
        QVERIFY(!waited);
        QCOMPARE(p.state(), P::failed);
        QVERIFY2(p.lastError().value_or(QString()).startsWith(QStringLiteral("Coach not reachable — cannot check for patches now (CoachHttpError")),
                 qPrintable(p.lastError().value_or(QString())));
        // The log line carries the values from the probes: the lifecycle and the 600 seconds since
        // the start. A dash takes the place of the install time.
        QVERIFY(w.console.contains(QStringLiteral("lifecycle=CoachLifecycle.ready, since_install=-s, since_spawn=600s)")));
        // The second check fails in the same way, yet the two failures together may send only one
        // report.
        runVoid(p.checkForPatch());
        QCOMPARE(p.state(), P::failed);
        QCOMPARE(unreachableReports(sentry), 1);
    }

    // The status is put together from the state file and the coach's reply. The binary version
    // comes from the file, while kill switch, marker and install time come from the coach.
    void statusFromFilesAndCoach() {
        World w;
        CoachPatchService& p = patches(w);
        const QString cache = p.pluginsCacheDir();
        QDir().mkpath(cache);
        writeFile(cache + QStringLiteral("/plugin_state.json"),
                  R"({"binary_version":"1.2.0","patch_version":"12","env":"production","last_check":"","patch_sha256":"ab"})");
        writeFile(cache + QStringLiteral("/patch.zip"), "zip");
        w.coachEnv.insert(QStringLiteral("FAKE_COACH_PATCH_STATUS"),
                          R"({"patch_marker":"v12","kill_switch_active":true,"env":"staging","installed_at":"2026-12-01T10:00:00Z"})");
        w.startListening(exe());
        runVoid(p.fetchStatus());
        QCOMPARE(p.state(), P::idle);
        QVERIFY(p.hasPluginState());
        QVERIFY(p.statusReachable());
        QCOMPARE(p.binaryVersion().value_or(QString()), QStringLiteral("1.2.0"));
        // Both sources name an env, and the answer of the running coach wins over the "production"
        // in the file.
        QCOMPARE(p.env().value_or(QString()), QStringLiteral("staging"));
        // An empty last_check in the file is read as no time at all.
        QVERIFY(!p.lastCheck());
        QCOMPARE(p.killSwitchActive(), std::optional<bool>(true));
        QCOMPARE(p.installedAt()->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
        // Release "12" and marker "v12" are the same patch number, so no note is due.
        QVERIFY(!patchNumberingNote(p.patchVersion(), p.patchMarker()));
    }

    // Neither a state file nor a coach exists here. That is an ordinary situation before the first
    // launch, so the service ends idle and not failed.
    void statusWithoutStateFile() {
        World w;
        CoachPatchService& p = patches(w);
        runVoid(p.fetchStatus());
        QCOMPARE(p.state(), P::idle);
        QVERIFY(!p.hasPluginState());
        QVERIFY(!p.binaryVersion());
    }

    void statusLeavesARunningActionAlone() {
        World w;
        CoachPatchService& p = patches(w);
        bool release = false;
        p.restartCoachOp = []() -> QCoro::Task<void> { co_return; };
        // Keeps the reset in its restarting state until the test sets release, giving a window in
        // which a status load can run beside it.
        p.waitForCoachReady = [&release]() -> QCoro::Task<bool> {
            while (!release) {
                const qint64 pause = 10;
                co_await Clock::instance().delay(pause);
            }
            co_return true;
        };
        const auto reset = startVoid(p.resetPatches());
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), P::restarting, 10000);
        // The state file is written while the reset is held, so the status load has new data to
        // pick up.
        QDir().mkpath(p.pluginsCacheDir());
        writeFile(p.pluginsCacheDir() + QStringLiteral("/plugin_state.json"), R"({"binary_version":"9.9.9"})");
        runVoid(p.fetchStatus());
        // The load may refresh the data, here the version 9.9.9, but must not change the state
        // that belongs to the running reset.
        QCOMPARE(p.state(), P::restarting);
        QCOMPARE(p.binaryVersion().value_or(QString()), QStringLiteral("9.9.9"));
        release = true;
        // The waiting coroutine reads a local variable, so the reset has to finish before the test
        // returns.
        QTRY_VERIFY_WITH_TIMEOUT(*reset, 10000);
        QCOMPARE(p.state(), P::idle);
    }

    // With a coach that handles neither request, the service does the work itself: a switch writes
    // the env file and restarts the coach, and a reset deletes the patch cache and the env file
    // and restarts it too.
    void localResetAndSwitch() {
        World w;
        CoachPatchService& p = patches(w);
        const QString cache = p.pluginsCacheDir();
        QDir().mkpath(cache);
        writeFile(cache + QStringLiteral("/plugin_state.json"), R"({"env":"production"})");
        w.startListening(exe()); // answers 404 to both: it cannot switch or reset by itself
        runVoid(p.fetchStatus());
        runVoid(p.switchEnv(QStringLiteral("staging")));
        QCOMPARE(p.state(), P::idle);
        QCOMPARE(readFile(p.pluginEnvFile()), QByteArray(R"({"env":"staging"})"));
        // One entry for the first start and one for the restart; the reset below makes it three.
        QCOMPARE(w.pids.size(), 2); // restarted once

        runVoid(p.resetPatches());
        QCOMPARE(p.state(), P::idle);
        QVERIFY(!QFile::exists(cache));
        QVERIFY(!QFile::exists(p.pluginEnvFile()));
        QCOMPARE(w.pids.size(), 3);
    }

    // The first path has the right ending but is relative, so it would depend on the working
    // directory. The second is absolute but is not the plugin cache. A reset has to leave both
    // untouched.
    void resetNeverDeletesOutsideTheCacheFolder_data() {
        QTest::addColumn<QString>("dir");
        QTest::newRow("relative") << "patch-reset-relative/vexarin/plugins";
        QTest::newRow("another folder") << "/other";
    }
    void resetNeverDeletesOutsideTheCacheFolder() {
        QFETCH(QString, dir);
        World w;
        CoachPatchService& p = patches(w);
        // The absolute case is placed inside the world's temporary folder, which keeps the test
        // away from real folders. The relative one lands in the working directory and is removed
        // by hand at the end.
        const QString target = dir.startsWith(QLatin1Char('/')) ? w.tmp.path() + dir : dir;
        QDir().mkpath(target);
        writeFile(target + QStringLiteral("/keep.txt"), "x");
        p.pluginsCacheDir = [target] { return target; };
        // The hooks answer at once, so no coach is needed and a reset that goes on after refusing
        // to delete does not wait.
        p.waitForCoachReady = []() -> QCoro::Task<bool> { co_return true; };
        p.restartCoachOp = []() -> QCoro::Task<void> { co_return; };
        runVoid(p.resetPatches());
        QVERIFY(QFile::exists(target + QStringLiteral("/keep.txt")));
        if (!dir.startsWith(QLatin1Char('/'))) QDir(QStringLiteral("patch-reset-relative")).removeRecursively();
    }

    void pluginsFolder_data() {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("xdg") << "/x/cache" << "/home/a" << "/x/cache/vexarin/plugins";
        // A relative XDG_CACHE_HOME is ignored, as the XDG rules demand, and the folder under HOME
        // is used.
        QTest::newRow("relative xdg") << "cache" << "/home/a" << "/home/a/.cache/vexarin/plugins";
        QTest::newRow("neither") << "" << "" << "";
    }
    void pluginsFolder() {
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        const QByteArray oldXdg = qgetenv("XDG_CACHE_HOME"), oldHome = qgetenv("HOME");
        qputenv("XDG_CACHE_HOME", xdg.toUtf8());
        qputenv("HOME", home.toUtf8());
        const QString got = defaultPluginsCacheDir();
        // The environment is restored before the first check, because a failed check leaves the
        // function at once and would pass the changed values on to later tests.
        qputenv("XDG_CACHE_HOME", oldXdg);
        qputenv("HOME", oldHome);
        if (expected.isEmpty()) {
            // The account's home from the password database: absolute whatever the environment says.
            QVERIFY(got.isEmpty() || (QDir::isAbsolutePath(got) && got.endsWith(QLatin1String("/.cache/vexarin/plugins"))));
        } else {
            QCOMPARE(got, expected);
        }
    }

    // The note is due only when release and marker still differ after a leading "v" is ignored.
    // Without a marker there is nothing to compare, so there is no note.
    void numberingNote_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("note");
        QTest::newRow("v12 and 12") << "12" << "v12" << false;
        QTest::newRow("12 and 12") << "12" << "12" << false;
        QTest::newRow("abc and 12") << "12" << "abc" << true;
        QTest::newRow("no marker") << "12" << "" << false;
    }
    void numberingNote() {
        QFETCH(QString, release);
        QFETCH(QString, marker);
        QFETCH(bool, note);
        QCOMPARE(patchNumberingNote(release, marker.isEmpty() ? std::nullopt : std::optional<QString>(marker)).has_value(), note);
    }

    void patchTimes_data() {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 s") << qint64(30) << "Just now";
        QTest::newRow("5 min") << qint64(300) << "5m ago";
        // The extra seconds show that the value is rounded down: 3 hours and 5 seconds is still
        // "3h ago".
        QTest::newRow("3 h") << qint64(3 * 3600 + 5) << "3h ago";
        QTest::newRow("1 day") << qint64(86400 + 60) << "Yesterday";
        QTest::newRow("3 days") << qint64(3 * 86400) << "3d ago";
        // An old patch is shown by date with the year; counted back from December 15, 30 days give
        // November 15.
        QTest::newRow("30 days") << qint64(30 * 86400) << "Nov 15, 2026";
        // A time ahead of now, for instance from a clock that is off, is shown as date and hour
        // and not as a negative age.
        QTest::newRow("in the future") << qint64(-3600) << "Dec 15, 1:00 PM";
    }
    void patchTimes() {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // A fixed now keeps the expected dates independent of the day the test runs.
        const QDateTime now(QDate(2026, 12, 15), QTime(12, 0));
        QCOMPARE(formatPatchTime(now.addSecs(-secondsAgo), now), text);
        QCOMPARE(formatPatchTime(std::nullopt, now), QStringLiteral("Never"));
    }

    void cardWithoutPluginState() {
        World w;
        CoachPatchService& p = patches(w);
        CoachPatchWidget card;
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), P::idle, 10000);
        QVERIFY(!card.controlsEnabled());
        QStringList texts;
        // isVisibleTo() tells which texts would show if the card were shown, so the card need not
        // be opened on screen.
        for (KitText* t : card.findChildren<KitText*>())
            if (t->isVisibleTo(&card)) texts << t->text();
        QVERIFY(texts.contains(QStringLiteral("The coach hasn't run yet, so there is no patch state. Launch the coach once, then reopen this page.")));
        // Two of the card's values have nothing to show and fall back to this word.
        QCOMPARE(texts.count(QStringLiteral("Unknown")), 2);
    }

    // A missing patch state is explained by whether the coach runs: never "hasn't run yet" while it does.
    void cardWithoutPluginStateWhileTheCoachRuns_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("note");
        QTest::newRow("running") << true << "The coach is running but has not written a patch state yet, so there is none to show.";
        QTest::newRow("not run") << false << "The coach hasn't run yet, so there is no patch state. Launch the coach once, then reopen this page.";
    }
    void cardWithoutPluginStateWhileTheCoachRuns() {
        QFETCH(bool, running);
        QFETCH(QString, note);
        CoachPatchView v;
        v.coachRunning = running;
        // The card gets a fixed view, so no service call or coach process is involved.
        CoachPatchWidget card(nullptr, v);
        QStringList texts;
        for (KitText* t : card.findChildren<KitText*>()) texts << t->text();
        QVERIFY2(texts.contains(note), qPrintable(texts.join(QLatin1Char('|'))));
        // The "hasn't run yet" text must be absent while the coach runs and present when it does
        // not.
        QCOMPARE(texts.filter(QStringLiteral("hasn't run yet")).isEmpty(), running);
    }

    // The beta switch is usable only where the coach keeps a patch state; without one the row says
    // why it is unavailable and the switch is drawn as one that cannot be used.
    void betaSwitchSaysWhenItIsUnavailable_data() {
        QTest::addColumn<bool>("pluginState");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("usable");
        QTest::newRow("no patch state") << false << "Unavailable: the coach has no patch state yet, so there is no channel to switch." << false;
        QTest::newRow("production") << true << "Off. Production patches only." << true;
    }
    void betaSwitchSaysWhenItIsUnavailable() {
        QFETCH(bool, pluginState);
        QFETCH(QString, subtitle);
        QFETCH(bool, usable);
        CoachPatchView v;
        v.hasPluginState = pluginState;
        // The env is the same in both rows, so the difference in text and switch comes from
        // hasPluginState alone.
        v.env = QStringLiteral("production");
        CoachPatchWidget card(nullptr, v);
        QStringList texts;
        for (KitText* t : card.findChildren<KitText*>()) texts << t->text();
        QVERIFY2(texts.contains(subtitle), qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(texts.contains(QStringLiteral("Off. Production patches only.")), usable);
        auto* toggle = card.findChild<KitSwitch*>(QStringLiteral("coach-patch-beta"));
        QVERIFY(toggle);
        QCOMPARE(toggle->isEnabled(), usable);
        // What is painted: a switch that cannot be used does not look like a live one.
        const auto painted = [](QWidget* w) {
            QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::black);
            w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            return img;
        };
        // An empty widget would give two equal empty images, and the comparison below would then
        // say nothing about the painting.
        QVERIFY(!toggle->size().isEmpty());
        const QImage shown = painted(toggle);
        // The same switch is drawn again with only its enabled state flipped, so a difference in
        // the pixels has no other cause.
        toggle->setEnabled(!usable);
        QVERIFY2(painted(toggle) != shown, "a switch that cannot be used is painted like one that can");
    }

    void cardShowsTheOutcomeOnItsResultLine() {
        World w;
        CoachPatchService& p = patches(w);
        QDir().mkpath(p.pluginsCacheDir());
        writeFile(p.pluginsCacheDir() + QStringLiteral("/plugin_state.json"), R"({"binary_version":"1.2.0"})");
        w.startListening(exe());
        CoachPatchWidget card;
        // The state file makes the controls usable once the card has loaded the status.
        QTRY_VERIFY_WITH_TIMEOUT(card.controlsEnabled(), 10000);
        runVoid(p.checkForPatch());
        QTRY_COMPARE_WITH_TIMEOUT(card.result()->message().value_or(QString()), QStringLiteral("The coach is on the latest patch"), 10000);
        // Without a card the outcome stays upToDate, as in checkReplies(). Here the card has taken
        // it over and cleared it, so the same result is not announced twice.
        QCOMPARE(p.lastCheckOutcome(), O::none);
    }

    void compactsText() {
        // Runs of blanks, tabs and line ends become one space, and the ends are trimmed.
        QCOMPARE(compactText(QStringLiteral("  a \n\t b  ")), QStringLiteral("a b"));
        QCOMPARE(compactText(QString(160, QLatin1Char('x'))).size(), 160);
        // The limit is 160 characters including the dots: 160 pass unchanged, while 161 are cut to
        // 157 plus three dots.
        QCOMPARE(compactText(QString(161, QLatin1Char('x'))), QString(157, QLatin1Char('x')) + QStringLiteral("..."));
        QCOMPARE(faultMessage({}, {}), QStringLiteral("Patch check failed"));
        // A reason made only of blanks counts as none, so the message has no empty brackets.
        QCOMPARE(notCheckedMessage(CoachUpdateReply::skipped, QStringLiteral("  ")), QStringLiteral("The coach skipped the patch check."));
    }
};
VEXARIN_TEST(UpdatesCoachPatchTest)

#include "tst_coach_patches.moc"
