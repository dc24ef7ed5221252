// The session summary notice over a page: its text and action, and how long it stays.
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
