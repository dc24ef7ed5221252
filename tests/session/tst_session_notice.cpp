// The session summary notice over a page: its text and action, and how long it stays.
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/session/session_summary_notice.h"

#include <QPointer>
#include <QTest>

class SessionNoticeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void viewOpensTheSummaryOnce() {
        QWidget window;
        window.resize(1440, 900);
        window.show();
        int viewed = 0;
        QPointer<SessionSummaryNotice> notice = SessionSummaryNotice::show(&window, [&] { ++viewed; });
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->findChild<KitText*>(QStringLiteral("session-summary-notice-text"))->text(),
                 QStringLiteral("Your session summary is ready."));
        auto* view = notice->findChild<CustomButton*>(QStringLiteral("session-summary-notice-view"));
        QVERIFY(view);
        // Bottom centre of the window, inside it.
        QVERIFY(window.rect().contains(notice->geometry()));
        QVERIFY(qAbs(notice->geometry().center().x() - window.width() / 2) <= 1);
        QTest::mouseClick(view, Qt::LeftButton);
        QCOMPARE(viewed, 1);
        QTRY_VERIFY(!notice);
        QVERIFY(!SessionSummaryNotice::of(&window));
    }

    void goesAwayAfterEightSecondsAndIsNeverDoubled() {
        ManualClock clock;
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QPointer<SessionSummaryNotice> first = SessionSummaryNotice::show(&window, [] {});
        QPointer<SessionSummaryNotice> second = SessionSummaryNotice::show(&window, [] {});
        QTRY_VERIFY(!first);
        QVERIFY(second);
        clock.advance(SessionSummaryNotice::kShownMs - 1);
        QVERIFY(second && second->isVisible());
        clock.advance(1);
        QTRY_VERIFY(!second);
    }
};

VEXARIN_TEST(SessionNoticeTest)
#include "tst_session_notice.moc"
