// The session summary notice over a page: its text and action, and what takes it away.
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/session/session_summary_notice.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/ui_scale.h"

#include <QImage>
#include <QPointer>
#include <QTest>
#include <QtMath>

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

    // The accent bar runs down the left edge only, and the glyph sits before the text in its colour.
    void wearsTheAccentBarAndTheAnalyticsGlyph() {
        QWidget window;
        window.resize(1440, 900);
        window.show();
        QPointer<SessionSummaryNotice> notice = SessionSummaryNotice::show(&window, [] {});
        QVERIFY(notice);
        QImage shot(notice->size(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        notice->render(&shot);
        const int mid = shot.height() / 2;
        const double bar = SessionSummaryNotice::border().scaled(UiMetrics::of(notice).zoom).width();
        QVERIFY(bar >= 1);
        QCOMPARE(shot.pixelColor(0, mid).rgba(), 0xFF3D8BFFu);
        QCOMPARE(shot.pixelColor(qCeil(bar) + 1, mid).rgba(), 0xFF0F1725u);
        QCOMPARE(shot.pixelColor(shot.width() - 1, mid).rgba(), 0xFF0F1725u);
        const QRect icon = notice->iconRect().toAlignedRect();
        int glyph = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) glyph += shot.pixelColor(x, y).rgba() == 0xFF8FA6C4u;
        QVERIFY2(glyph > 20, qPrintable(QString::number(glyph)));
        auto* text = notice->findChild<KitText*>(QStringLiteral("session-summary-notice-text"));
        QVERIFY(text->geometry().left() >= icon.right() + qFloor(UiMetrics::of(notice).px(12)));
    }

    // Long after it appeared the notice is still painted over the page: nothing but "View" or
    // the player's dismissal takes it away. A second notice replaces the first.
    void staysOnTheWindowUntilViewedAndIsNeverDoubled() {
        ManualClock clock;
        QWidget window;
        window.resize(1280, 800);
        window.setStyleSheet(QStringLiteral("background: #000000"));
        window.setAutoFillBackground(true);
        window.show();
        QPointer<SessionSummaryNotice> first = SessionSummaryNotice::show(&window, [] {});
        int viewed = 0;
        QPointer<SessionSummaryNotice> second = SessionSummaryNotice::show(&window, [&] { ++viewed; });
        QTRY_VERIFY(!first);
        QVERIFY(second);
        const QRect at = second->geometry();
        clock.advance(10 * 60 * 1000);
        QCoreApplication::processEvents();
        QVERIFY(second && second->isVisible());
        // What the window shows where the notice sits: its accent bar and its surface.
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.pixelColor(at.left(), at.center().y()).rgba(), 0xFF3D8BFFu);
        QCOMPARE(shot.pixelColor(at.left() + at.width() / 3, at.top() + 3).rgba(), 0xFF0F1725u);
        QTest::mouseClick(second->findChild<CustomButton*>(QStringLiteral("session-summary-notice-view")), Qt::LeftButton);
        QCOMPARE(viewed, 1);
        QTRY_VERIFY(!second);
    }

    // Dragged down past half its height it is dismissed; a shorter drag puts it back.
    void aSwipeDownDismissesIt() {
        QWidget window;
        window.resize(1440, 900);
        window.show();
        int viewed = 0;
        QPointer<SessionSummaryNotice> notice = SessionSummaryNotice::show(&window, [&] { ++viewed; });
        QVERIFY(notice);
        const QRect rest = notice->geometry();
        const QPoint grip(notice->iconRect().center().toPoint());
        const int half = notice->height() / 2;
        const int shortDrag = half - 2;
        // Where the pointer is, `down` below the press, in the notice as it has moved meanwhile.
        const auto at = [&](int down) { return grip + QPoint(0, down - (notice->y() - rest.y())); };
        QTest::mousePress(notice, Qt::LeftButton, {}, grip);
        QTest::mouseMove(notice, at(shortDrag));
        QCOMPARE(notice->y(), rest.y() + shortDrag);
        QTest::mouseRelease(notice, Qt::LeftButton, {}, at(shortDrag));
        QCoreApplication::processEvents();
        QVERIFY(notice);
        QCOMPARE(notice->geometry(), rest);
        QTest::mousePress(notice, Qt::LeftButton, {}, grip);
        QTest::mouseMove(notice, at(half));
        QTest::mouseRelease(notice, Qt::LeftButton, {}, at(half));
        QTRY_VERIFY(!notice);
        QCOMPARE(viewed, 0);
        QVERIFY(!SessionSummaryNotice::of(&window));
    }
};

VEXARIN_TEST(SessionNoticeTest)
#include "tst_session_notice.moc"
