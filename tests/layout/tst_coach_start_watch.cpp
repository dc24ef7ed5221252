// The main layout learns that a coach start ended without a coach from the coached-session state
// itself, whatever words its status line uses: a first install that fails shows the failure view
// with its own message, not a start-up view that waits for ever.
#include "layout_world.h"
#include "test_registry.h"

#include "core/services/coach/coach_manifest.h"
#include "core/services/coach/vexarin_backend_service.h"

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
};
VEXARIN_TEST(CoachStartWatchTest)
#include "tst_coach_start_watch.moc"
