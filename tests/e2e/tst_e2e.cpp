// The road a player walks, end to end: the real app in the sandbox (the loopback backend fake and
// the fake coach under the app's own supervision), driven as a child process through the sandbox's
// control channel. What is checked is what a player sees: the route, widgets by object name, the
// app's log lines, and that a quit leaves nothing running behind.
#include "test_registry.h"

#include "e2e_driver.h"
#include "sandbox_sample_data.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace vexarin::test::e2e;
using vexarin::test::processGone;

namespace {
// A quit signal on whatever the app shows: the quit steps run, the app ends 0 with no crash, its
// store lock is released and no coach is left.
void quitsCleanly(Sandbox& app) {
    const qint64 coach = app.coachPid();
    app.signal(SIGTERM);
    QVERIFY2(app.finish(), qPrintable(app.out()));
    // The test framework cuts a message at about a thousand characters: the output's end says why.
    QVERIFY2(app.process().exitStatus() == QProcess::NormalExit, qPrintable(app.out().right(760)));
    QVERIFY2(app.process().exitCode() == 0, qPrintable(app.out().right(760)));
    QVERIFY2(app.out().contains(QStringLiteral("[App] SIGTERM received, quitting")), qPrintable(app.out().right(2000)));
    QVERIFY2(app.lockReleased(), qPrintable(app.home()));
    QVERIFY2(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)));
}

QString played() { return SandboxSampleData().playedMatchId(); }
} // namespace

class MainRoadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPlayedSessionEndsOnItsSummary() {
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--play")});
        QVERIFY2(!app.waitFor(QStringLiteral("webhook post /session_end -> 200")).isNull(), qPrintable(app.out()));
        // The summary opens at once: before the sandbox has even reported the session's end, or
        // within a few seconds of it.
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), kStateMs).isNull(), qPrintable(app.out().right(6000)));
        QVERIFY(app.out().contains(QStringLiteral("[App] Navigating to session summary...")));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + played(), kStateMs), qPrintable(app.out().right(3000)));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /session"));
        // A quit while the session screen is shown.
        quitsCleanly(app);
    }

    void onTheDiagnosticsPageTheSummaryIsOffered() {
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--route"), QStringLiteral("/diagnostics")});
        QVERIFY2(!app.waitFor(QStringLiteral("\\[App\\] On diagnostics screen - showing notification")).isNull(), qPrintable(app.out().right(6000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session-summary-notice"), kStateMs), qPrintable(app.out().right(3000)));
        QCOMPARE(app.ask(QStringLiteral("route"), QStringLiteral("route")), QStringLiteral("route /diagnostics"));
        const Mark from = app.mark();
        QCOMPARE(app.ask(QStringLiteral("click session-summary-notice-view"), QStringLiteral("click")), QStringLiteral("click session-summary-notice-view done"));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /session$"), from, kStateMs).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(app.waitVisible(QStringLiteral("session_match_") + played(), kStateMs), qPrintable(app.out().right(3000)));
        quitsCleanly(app);
    }

    void aCoachThatFailsTwiceStillLeadsToTheMainLayout() {
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--coach-fails"), QStringLiteral("2")});
        const QString pid = app.waitFor(QStringLiteral("coach is up \\(pid (\\d+)\\)"));
        QVERIFY2(!pid.isEmpty(), qPrintable(app.out().right(6000)));
        QVERIFY2(app.waitVisible(QStringLiteral("main-layout-frame"), kStateMs), qPrintable(app.out().right(6000)));
        QVERIFY(!app.visible(QStringLiteral("main-layout-loading-screen")));
        QVERIFY(!app.visible(QStringLiteral("main-layout-coach-failed")));
        // The coach that came up is the one the app works with: it was given the player.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hotkeys\\] Watcher polling started"), kStateMs).isNull(), qPrintable(app.out().right(4000)));
        QFile requests(app.home() + QStringLiteral("/cache/vexarin/runtime/fake_coach_requests.jsonl"));
        QVERIFY(requests.open(QIODevice::ReadOnly));
        bool playerSet = false;
        for (const QByteArray& line : requests.readAll().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            playerSet = playerSet || (r.value(QStringLiteral("path")).toString() == QStringLiteral("/set_player")
                                      && r.value(QStringLiteral("pid")).toInteger() == pid.toLongLong());
        }
        QVERIFY(playerSet);
        QVERIFY2(app.backendLog().contains(QStringLiteral("Coach recovered after")), qPrintable(app.backendLog().right(4000)));
        quitsCleanly(app);
    }

    void quitOnAnyPageLeavesNothingRunning_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("clicks");
        QTest::newRow("login") << false << QStringLiteral("/login") << QStringList();
        QTest::newRow("manual-auth") << false << QStringLiteral("/manual-auth") << QStringList();
        QTest::newRow("agreement") << true << QStringLiteral("/end-user-license-agreement") << QStringList();
        QTest::newRow("gsi-setup") << true << QStringLiteral("/gsi-setup") << QStringList();
        QTest::newRow("diagnostics") << true << QStringLiteral("/diagnostics") << QStringList();
        QTest::newRow("performance-monitor") << true << QStringLiteral("/performance-monitor") << QStringList();
        QTest::newRow("lesson") << true << QStringLiteral("/lesson/8100000010") << QStringList();
        QTest::newRow("main layout") << true << QStringLiteral("/performance-profile") << QStringList();
        QTest::newRow("session") << true << QStringLiteral("/session") << QStringList();
        QTest::newRow("custom goal setting") << true << QStringLiteral("/goals")
                                             << QStringList{QStringLiteral("goal-mode-chip-1"), QStringLiteral("role_grid_focus")};
    }
    void quitOnAnyPageLeavesNothingRunning() {
        QFETCH(bool, signedIn);
        QFETCH(QString, route);
        QFETCH(QStringList, clicks);
        QStringList args{QStringLiteral("--route"), route};
        if (signedIn) args << QStringLiteral("--signed-in");
        Sandbox app(args);
        QVERIFY2(!app.waitFor(QStringLiteral("navigated to ") + QRegularExpression::escape(route)).isNull(), qPrintable(app.out().right(4000)));
        if (signedIn) QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(4000)));
        for (const QString& name : clicks) {
            QVERIFY2(app.waitVisible(name, kStateMs), qPrintable(name));
            QCOMPARE(app.ask(QStringLiteral("click ") + name, QStringLiteral("click")), QStringLiteral("click %1 done").arg(name));
        }
        quitsCleanly(app);
    }

    void aSecondQuitSignalEndsACoachThatIgnoresTheFirst() {
        Sandbox app({QStringLiteral("--signed-in")},
                    {.env = {{QStringLiteral("FAKE_COACH_IGNORE_SIGTERM"), QStringLiteral("1")}, {QStringLiteral("FAKE_COACH_IGNORE_STOP"), QStringLiteral("1")}}});
        QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(4000)));
        const qint64 coach = app.coachPid();
        QVERIFY(coach > 0);
        app.signal(SIGTERM);
        // The quit steps are under way and wait for a coach that will not stop.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Vexarin\\] Stopping backend\\.\\.\\."), kQuitMs).isNull(), qPrintable(app.out().right(4000)));
        app.signal(SIGTERM);
        QVERIFY2(app.finish(), qPrintable(app.out().right(4000)));
        // The quick exit sends SIGKILL and does not wait: on a busy machine the coach may take a moment to die.
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(coach), qPrintable(QStringLiteral("coach %1 left running").arg(coach)), kStateMs);
        QVERIFY(app.lockReleased());
    }

    void restoringTheWindowDuringAMatchLeavesHibernation() {
        Sandbox app({QStringLiteral("--signed-in")});
        const WebhookAddress hook = app.waitForWebhook();
        QVERIFY2(hook.port > 0 && !hook.token.isEmpty(), qPrintable(app.out().right(4000)));
        QVERIFY(app.waitVisible(QStringLiteral("main-layout-frame"), kStateMs));

        httplib::Client webhook("127.0.0.1", hook.port);
        const auto started = webhook.Post("/match_started", {{"X-Vexarin-Webhook-Token", hook.token.toStdString()}},
                                          R"({"match_id":"8100000011"})", "application/json");
        QVERIFY(started && started->status == 200);
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hibernation\\] hibernating \\(match_started webhook\\)")).isNull(), qPrintable(app.out().right(4000)));
        // Asked again while the app's own hibernation sequence settles (its 500 ms check).
        QString state;
        for (QDeadlineTimer settled(kStateMs); !state.contains(QStringLiteral("hibernation=hibernating http-retries=off settling=no")) && !settled.hasExpired();) {
            if (!state.isNull()) app.process().waitForReadyRead(50);
            state = app.ask(QStringLiteral("state"), QStringLiteral("state"));
        }
        QVERIFY2(state.contains(QStringLiteral("window=minimised hibernation=hibernating http-retries=off settling=no")), qPrintable(state));

        const Mark from = app.mark();
        QCOMPARE(app.ask(QStringLiteral("restore"), QStringLiteral("window")), QStringLiteral("window normal"));
        // Restored by the player, whether or not the hibernation sequence was still settling.
        QVERIFY2(!app.waitFor(QStringLiteral("\\[Hibernation\\] [^\\n]*; leaving hibernation"), from, kStateMs).isNull(),
                 qPrintable(app.out().right(3000)));
        state = app.ask(QStringLiteral("state"), QStringLiteral("state"));
        QVERIFY2(state.contains(QStringLiteral("window=normal hibernation=awake http-retries=on")), qPrintable(state));
        quitsCleanly(app);
    }
};
VEXARIN_TEST(MainRoadTest)

#include "tst_e2e.moc"

