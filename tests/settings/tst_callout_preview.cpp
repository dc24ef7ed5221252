/*
 * Runs the preview button and the backend call behind it against a fake coach process over local
 * HTTP. startCoach launches that process, then points the app's port, expected process id and
 * token at it. Tests press the button, wait until playing() turns false, and check two results:
 * the requests the fixture recorded and the snack bar on the window's overlay host. The port and
 * process id are shared by the whole test process, so cleanup puts them back.
 */
#include "coach/coach_fixture.h"
#include "test_ports.h"
#include "test_registry.h"

#include "core/services/coach/coach_launch_auth.h"
#include "core/services/coach/coach_listener_check.h"
#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/callout_controls.h"

#include <QProcess>
#include <QTest>
#include <memory>

// The preview button against the real fake coach over loopback.
class CalloutPreviewTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CoachFixture> m_fx;
    // Null while no coach runs, which is what stopCoach tests, so stopping twice does no harm.
    std::unique_ptr<QProcess> m_coach;
    QWidget* m_window = nullptr;

    // A fake coach on a free port answering "/callout_preview" as told.
    void startCoach(const QByteArray& status, int delayMs = 0, bool hang = false) {
        // Ends an earlier coach first, so that one at most is running.
        stopCoach();
        const int port = vexarin::test::freeSparePorts();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(port));
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), m_fx->runtimeDir());
        // Must equal the token handed to CoachLocalAuth below; the fake coach records the match as
        // token_ok.
        env.insert(QStringLiteral("VEXARIN_COACH_CONTROL_TOKEN"), QStringLiteral("preview-test-token"));
        // An empty status leaves the variable unset, and the fake coach keeps its own default
        // answer.
        if (!status.isEmpty()) env.insert(QStringLiteral("FAKE_COACH_CALLOUT_PREVIEW_STATUS"), QString::fromLatin1(status));
        if (delayMs > 0) env.insert(QStringLiteral("FAKE_COACH_CALLOUT_PREVIEW_DELAY_MS"), QString::number(delayMs));
        if (hang) env.insert(QStringLiteral("FAKE_COACH_HANG"), QStringLiteral("1"));
        m_coach = std::make_unique<QProcess>();
        m_coach->setProcessEnvironment(env);
        m_coach->start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
        QVERIFY(m_coach->waitForStarted());
        QVERIFY(m_coach->waitForReadyRead(10000));  // it prints once it listens
        CoachPorts::coachHttp = port;
        // Trusted and tokened as our own spawn of the coach would be.
        CoachListenerCheck::setExpectedCoachPid(m_coach->processId());
        CoachLocalAuth::instance().resetForSpawn(CoachLaunchAuth(QStringLiteral("preview-test-token"), QStringLiteral("preview-webhook"), std::nullopt),
                                                 WebhookTokenPolicy::compatVersionUnknown);
    }
    void stopCoach() {
        if (!m_coach) return;
        // Read before the kill, because QProcess reports 0 once the process has ended and the
        // check below needs the old id.
        const qint64 pid = m_coach->processId();
        CoachListenerCheck::setExpectedCoachPid(0);
        m_coach->kill();
        m_coach->waitForFinished();
        QVERIFY(!isPidAlive(pid));
        m_coach.reset();
    }
    // Counts by path, so other requests the coach may have recorded do not disturb the totals.
    int previewRequests() const {
        int n = 0;
        for (const QJsonObject& r : m_fx->requests())
            if (r.value(QStringLiteral("path")).toString() == QLatin1String("/callout_preview")) ++n;
        return n;
    }
    OverlayHost* host() const { return OverlayHost::of(m_window); }

private slots:
    void initTestCase() { setConsoleEcho(false); }
    void init() {
        // Has to exist before startCoach, which passes the fixture's runtime directory to the
        // process.
        m_fx = std::make_unique<CoachFixture>();
        m_window = new QWidget;
        m_window->resize(900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() {
        // The coach goes first because it works in the fixture's runtime directory; the fixture is
        // released last.
        stopCoach();
        delete m_window;
        m_window = nullptr;
        CoachPorts::resetToDefaults();
        m_fx.reset();
    }

    void spacesGiveADisabledButton_data() {
        QTest::addColumn<bool>("iconOnly");
        QTest::newRow("icon") << true;
        QTest::newRow("text") << false;
    }
    void spacesGiveADisabledButton() {
        QFETCH(bool, iconOnly);
        auto* b = new CalloutPreviewButton(QStringLiteral("   "), 18, iconOnly, m_window);
        QVERIFY(!b->isPressable());
        // A direct call skips the mouse handling, so press() itself has to refuse text that is
        // blank.
        b->press();
        QVERIFY(!b->playing());
        if (!iconOnly) QVERIFY(!b->textButton()->config().onPressed);
        // The new text is judged at once: it still holds a word after trimming, so the button
        // becomes pressable.
        b->setText(QStringLiteral(" Stack "));
        QVERIFY(b->isPressable());
    }

    void twoQuickPressesSendOneRequest() {
        // The 300 ms delay keeps the first answer outstanding while the second click and the
        // direct press arrive.
        startCoach("200", 300);
        auto* b = new CalloutPreviewButton(QStringLiteral("  Stack the camp  "), 18, false, m_window);
        b->show();
        QTest::mouseClick(b->textButton(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(b->playing());
        QVERIFY(!b->isPressable());
        QTest::mouseClick(b->textButton(), Qt::LeftButton, {}, QPoint(5, 5));
        b->press();
        QTRY_VERIFY_WITH_TIMEOUT(!b->playing(), 10000);
        QCOMPARE(previewRequests(), 1);
        QJsonObject req;
        for (const QJsonObject& r : m_fx->requests())
            if (r.value(QStringLiteral("path")).toString() == QLatin1String("/callout_preview")) req = r;
        // The text is sent without its surrounding spaces.
        QCOMPARE(req.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"text":"Stack the camp"})"));
        QVERIFY(req.value(QStringLiteral("token_ok")).toBool());
        // A 200 shows nothing.
        QVERIFY(!host()->currentSnackBar());
    }

    void failuresShowTheSnackAndASecondReplacesTheFirst_data() {
        // Three different ways for a request to fail, which must all end in the same message.
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("500") << QByteArray("500");
        QTest::newRow("garbage") << QByteArray("garbage");
        QTest::newRow("connection closed") << QByteArray("close");
    }
    void failuresShowTheSnackAndASecondReplacesTheFirst() {
        QFETCH(QByteArray, status);
        startCoach(status);
        auto* b = new CalloutPreviewButton(QStringLiteral("Pull"), 18, true, m_window);
        b->show();
        b->press();
        QTRY_VERIFY_WITH_TIMEOUT(!b->playing(), 10000);
        QCOMPARE(host()->currentSnackText(), CalloutPreviewButton::failureText);
        // Kept just to compare addresses: the second failure must show another widget, and an
        // empty queue proves it replaced the first instead of waiting behind it.
        QWidget* first = host()->currentSnackBar();
        b->press();
        QTRY_VERIFY_WITH_TIMEOUT(!b->playing(), 10000);
        QVERIFY(host()->currentSnackBar() != first);
        QCOMPARE(host()->currentSnackText(), CalloutPreviewButton::failureText);
        QCOMPARE(host()->queuedSnackCount(), 0);
    }

    void aTimeOutFailsAfterFiveSeconds() {
        startCoach({}, 0, true);
        // The request timeout and the snack's lifetime follow this clock, so the test moves
        // through both without real waiting.
        ManualClock clock;
        auto* b = new CalloutPreviewButton(QStringLiteral("Pull"), 18, false, m_window);
        b->show();
        b->press();
        // Waits in real time until the coach has the request and a timer is armed; advancing the
        // clock earlier would not count towards the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(previewRequests() == 1 && clock.activeTimerCount() > 0, 10000);
        // Stops 1 ms short of the limit, where the button must still be playing; the single step
        // further on makes it fail.
        clock.advance(VexarinBackendService::kCalloutPreviewTimeoutMs - 1);
        // Gives a timeout that fired too early the chance to reach the button before the check.
        QCoreApplication::processEvents();
        QVERIFY(b->playing());
        clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(!b->playing(), 5000);
        QCOMPARE(host()->currentSnackText(), CalloutPreviewButton::failureText);
        // The snack goes after its 4 s.
        clock.advance(4000);
        QVERIFY(!host()->currentSnackBar());
    }

    void aButtonRemovedWhilePlayingDropsTheAnswer() {
        startCoach("500", 300);
        auto* b = new CalloutPreviewButton(QStringLiteral("Pull"), 18, true, m_window);
        b->show();
        b->press();
        // The request must have reached the coach before the button is deleted, or there would be
        // no answer to drop.
        QTRY_VERIFY_WITH_TIMEOUT(previewRequests() == 1, 10000);
        delete b;
        // A later request of the same delay answers after the dropped one.
        QVERIFY(!QCoro::waitFor(VexarinBackendService::instance().previewCallout(QStringLiteral("probe"))));
        // One request from the deleted button and one from the probe.
        QCOMPARE(previewRequests(), 2);
        // The probe calls the service directly, without a button, so a snack here could come only
        // from the dropped answer.
        QVERIFY2(!host()->currentSnackBar(), qPrintable(host()->currentSnackText()));
    }

    void noCoachGivesFalseWithoutThrowing() {
        // Nothing listens on this spare port, so the connection fails, and the call must report
        // that as false rather than as an exception.
        CoachPorts::coachHttp = vexarin::test::freeSparePorts();
        QVERIFY(!QCoro::waitFor(VexarinBackendService::instance().previewCallout(QStringLiteral("hello"))));
    }
};

VEXARIN_TEST(CalloutPreviewTest)
#include "tst_callout_preview.moc"
