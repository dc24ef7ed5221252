// The main layout learns that a coach start ended without a coach from the coached-session state
// itself, whatever words its status line uses: a first install that fails shows the failure view
// with its own message, not a start-up view that waits for ever.
#include "layout_world.h"
#include "test_registry.h"

#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_manifest.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"

#include <QMap>
#include <QTest>

class CoachStartWatchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void aFailedFirstInstallShowsTheFailureView_data() {
        QTest::addColumn<int>("stage");
        QTest::newRow("manifest") << int(CoachInstallStage::manifest);
        QTest::newRow("download") << int(CoachInstallStage::download);
        QTest::newRow("unverifiable") << int(CoachInstallStage::unverifiable);
    }
    void aFailedFirstInstallShowsTheFailureView() {
        QFETCH(int, stage);
        LayoutWorld w;
        VexarinBackendService& backend = VexarinBackendService::instance();
        const auto previous = backend.installCoachIfNeeded;
        backend.installCoachIfNeeded = [stage](VexarinBackendService::InstallCallbacks) -> QCoro::Task<void> {
            throw CoachInstallException(CoachInstallStage(stage), QStringLiteral("no coach for this test"));
            co_return;
        };
        w.answerCheck(14);
        w.signIn();
        QVERIFY(w.verdict());
        w.router->go(QStringLiteral("/performance-profile"));
        const bool ended = settle([&] { return w.goals.startupEndedNotReady(); });
        backend.installCoachIfNeeded = previous;
        QVERIFY(ended);
        // The status line is the install stage's own text, which says nothing of a failed start.
        QVERIFY2(!w.goals.statusMessage().startsWith(GoalSettingProvider::coachStartupErrorText(QString()).left(20)),
                 qPrintable(w.goals.statusMessage()));
        QTRY_COMPARE(w.layout->view(), MainLayoutView::coachFailed);
        QWidget* failed = w.layout->findChild<QWidget*>(QStringLiteral("main-layout-coach-failed"));
        QVERIFY(failed && failed->isVisibleTo(w.layout));
        QVERIFY(!w.goals.isBackendReady());
    }

    // A coach that exits before it is ready on its first starts, until the app stops restarting
    // it; then Retry. The coach that comes up is started up once: it is given the player, the role
    // hotkeys and asked for the game's key bindings once each, however the recovered coach's
    // adoption and the Retry's own start-up meet on it. With 7 failed starts the Retry's own spawn
    // fails too and the next restart's coach is the one both meet on.
    void oneRetryAfterTheLastRestartStartsTheCoachOnce_data() {
        QTest::addColumn<int>("failedStarts");
        QTest::newRow("the retry's spawn comes up") << 6;
        QTest::newRow("the restart after the retry's comes up") << 7;
    }
    void oneRetryAfterTheLastRestartStartsTheCoachOnce() {
        QFETCH(int, failedStarts);
        LayoutWorld w;
        w.coach.behave("FAKE_COACH_FAIL_STARTS", QByteArray::number(failedStarts));
        w.coach.behave("FAKE_COACH_START_COUNT_FILE", (w.coach.root() + QStringLiteral("/coach_starts")).toUtf8());
        CoachLifecycleNotifier& life = CoachHealthService::instance().lifecycle();
        QVERIFY(w.signInUntilTheCoachExits());
        ManualClock clock;
        // The restarts with their back-off, until the caps stop them and the failure view offers Retry.
        // The clock moves only while no coach runs: each start's exit is the child's own, on the real
        // clock, and a loaded machine must not let the back-off run out under a coach still exiting.
        QVERIFY2(settle([&] {
            if (VexarinBackendService::instance().processId() == 0) clock.advance(500);
            return life.value() == CoachLifecycle::degraded && w.layout->view() == MainLayoutView::coachFailed
                   && !w.goals.isStartupRunning();
        }, 180000), qPrintable(QStringLiteral("lifecycle %1, view %2, start-up running %3, %4 coaches launched")
                                   .arg(int(life.value())).arg(int(w.layout->view())).arg(w.goals.isStartupRunning())
                                   .arg(w.coach.launchedPids().size())));
        QVERIFY(w.coach.launchedPids().size() >= 6);
        QVERIFY(w.coach.paths(0).filter(QStringLiteral("/set_player")).isEmpty());

        QWidget* failed = w.layout->findChild<QWidget*>(QStringLiteral("main-layout-coach-failed"));
        failed->findChild<CustomButton*>(QStringLiteral("coach-failed-retry"))->click();
        // (The clock moves slowly enough here that the coach's answers beat its 3 s limit.)
        QVERIFY(settle([&] {
            clock.advance(50);
            return w.layout->view() == MainLayoutView::frame && w.goals.isBackendReady() && !w.goals.isStartupRunning();
        }, 60000));
        // Everything either start had under way is over, and the watcher polls a while.
        for (int i = 0; i < 200; ++i) {
            clock.advance(50);
            w.frames(2);
        }
        const qint64 up = VexarinBackendService::instance().processId();
        QVERIFY(up > 0);
        QVERIFY(w.coach.launchedPids().size() > failedStarts);
        QMap<QString, int> sent;
        for (const QJsonObject& r : w.coach.requests()) {
            // What the coach does not take as its API is refused and recorded with the difference.
            QVERIFY2(!r.contains(QStringLiteral("contract")), qPrintable(QJsonDocument(r).toJson(QJsonDocument::Compact)));
            const QString path = r.value(QStringLiteral("path")).toString();
            if (path == QLatin1String("/ready")) continue;
            QCOMPARE(r.value(QStringLiteral("pid")).toInteger(), up);
            QVERIFY2(r.value(QStringLiteral("token_ok")).toBool(), qPrintable(path));
            if (path == QLatin1String("/set_player")) {
                const QJsonObject body = QJsonDocument::fromJson(r.value(QStringLiteral("body")).toString().toUtf8()).object();
                QCOMPARE(body.value(QStringLiteral("steam_id")).toString(), kSteam);
                QCOMPARE(body.value(QStringLiteral("api_key")).toString(), kApiKey);
            }
            ++sent[path];
        }
        QCOMPARE(sent.value(QStringLiteral("/set_player")), 1);
        QCOMPARE(sent.value(QStringLiteral("/hotkey_config")), 1);
        QCOMPARE(sent.value(QStringLiteral("/dota_keybinds")), 1);
        QVERIFY(sent.value(QStringLiteral("/watcher_status")) >= 1);
        QVERIFY(w.goals.isPlayerConfigured());
    }
};
VEXARIN_TEST(CoachStartWatchTest)
#include "tst_coach_start_watch.moc"
