/*
 * Checks two things that settle before they show: the tip of a hover container and the dot
 * positions gathered by a settler. The container tests build real windows, send enter and leave
 * events by hand and then run the event loop, because the tip appears or goes only once the loop
 * has turned. The settler tests run on a manual clock, so a commit comes only when the test
 * advances time, and delays can be checked to the millisecond. Plain geometry, such as the tip's
 * place and its arrow, is checked without a window.
 */
#include "test_registry.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/dot_position_settler.h"
#include "ui/theme/ui_scale.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Handed to the container as the builder of the tip's content; each call makes a fresh label with
// no parent.
QWidget* tipText() { return new QLabel(QStringLiteral("GPM 612")); }

// The event is sent directly, not posted, so the container has handled it when this returns. The
// real pointer does not move, and the result does not depend on where it is.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}
// Runs the event loop until the frames asked for have been painted.
void nextFrames() {
    // One pass may post work that only a later pass handles, hence several. None of them waits, so
    // a timer that is not yet due does not fire here.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
// Shows the window and rests the pointer on the container: true when its tip shows, above it.
bool restGivesATipAbove(QWidget& window, CustomHoverContainer* hover) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    enter(hover);
    nextFrames();
    // tipBelow() is an optional: comparing it with false is true only for a value of false, so a
    // tip whose side was not set fails here as well.
    return hover->tip() && hover->tipBelow() == false;
}
}  // namespace

// QTest runs each private slot as a test of its own, except that a slot named like another plus
// _data fills the table of rows for that other one.
class HoverSettleTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data() {
        QTest::addColumn<double>("roomBelow");
        QTest::addColumn<bool>("below");
        QTest::newRow("189 px below the child") << 189.0 << false;
        QTest::newRow("190 px below the child") << 190.0 << true;
    }
    void placement() {
        QFETCH(double, roomBelow);
        QFETCH(bool, below);
        const QSizeF area(800, 600);
        // Puts the child's bottom edge exactly roomBelow above the end of the area: for 189 the
        // child spans y 381 to 411, and 600 - 411 = 189. The tip goes below from 180 + 10 = 190
        // on, so the two rows sit on either side of the limit.
        const QRectF child(100, 600 - roomBelow - 30, 60, 30);
        const CustomHoverContainer::Placement p = CustomHoverContainer::place(child, area, QSizeF(220, 90), 10, 180);
        QCOMPARE(p.below, below);
        // The tip is centred on the child in both cases: the centre 130 less half the width of 220
        // gives x = 20. Below, it starts 10 under the child (410 + 10 = 420); above, it ends 10
        // over it (381 - 10 - 90 = 281).
        if (below) QCOMPARE(p.topLeft, QPointF(130 - 110, child.bottom() + 10));
        else QCOMPARE(p.topLeft, QPointF(20, child.top() - 10 - 90));
    }

    void aboveIsClampedSideways() {
        const QSizeF area(800, 600);
        // Centred, the tip would start at 15 - 110 = -95, so it is moved to the left edge. The
        // second child has its centre at 790 and would give 680, which is cut to 800 - 220 = 580.
        // Both children have only 30 below them, so both take the placement above.
        const auto left = CustomHoverContainer::place(QRectF(5, 550, 20, 20), area, QSizeF(220, 90), 10, 180);
        QCOMPARE(left.topLeft.x(), 0.0);
        const auto right = CustomHoverContainer::place(QRectF(780, 550, 20, 20), area, QSizeF(220, 90), 10, 180);
        QCOMPARE(right.topLeft.x(), 580.0);
    }

    void enterAndLeaveWithinOneFrameShowsNothing() {
        QWidget window;
        window.resize(1440, 900);
        auto* hover = new CustomHoverContainer(new QLabel(QStringLiteral("dot")), tipText, std::nullopt, &window);
        hover->setGeometry(100, 50, 40, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // No event runs between the two calls, so the leave has to cancel a tip that was asked for
        // but not built yet.
        enter(hover);
        leave(hover);
        nextFrames();
        QVERIFY(!hover->tip());
        // The host's list is checked as well as the container's own pointer, so a popup left
        // behind without its owner would be noticed.
        QVERIFY(OverlayHost::of(&window)->popups().isEmpty());
        // A real rest shows the tip below (plenty of room), and a leave removes it.
        enter(hover);
        nextFrames();
        QVERIFY(hover->tip());
        QCOMPARE(hover->tipBelow().value(), true);
        QCOMPARE(OverlayHost::of(&window)->popups().size(), 1);
        // The middle of the tip's top edge in window coordinates. The child's centre is at 100 +
        // 20 = 120 and its bottom at 50 + 20 = 70; only the gap of 10 grows with the zoom, since
        // the child was placed in window pixels.
        const QPoint tipTop = hover->tip()->mapTo(&window, QPoint(hover->tip()->width() / 2, 0));
        const double z = UiMetrics::of(&window).zoom;
        QCOMPARE(tipTop, QPoint(120, 70 + qRound(10 * z)));
        leave(hover);
        nextFrames();
        QVERIFY(!hover->tip());
    }

    void childNearTheBottomGetsItsTipAbove() {
        QWidget window;
        window.resize(1440, 900);
        auto* hover = new CustomHoverContainer(new QLabel(QStringLiteral("dot")), tipText, 200.0, &window);
        // 189 layout pixels of room under the child: one short of the 180 + 10 the box needs.
        const double z = UiMetrics::of(&window).zoom;
        // Rounding down keeps the room from exceeding 189 layout pixels at a fractional zoom. At
        // zoom 1 the child spans y 691 to 711, leaving 189. It also touches the right edge, so a
        // tip centred on it would stick out of the window.
        hover->setGeometry(1420, 900 - int(std::floor(189 * z)) - 20, 20, 20);
        QVERIFY(restGivesATipAbove(window, hover));
        const QRect tip = hover->tip()->geometry();
        QCOMPARE(tip.right(), 1439);  // kept inside the window
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge the
        // gap is measured from.
        QCOMPARE(tip.bottom() + 1, hover->y() - qRound(10 * z));
        QVERIFY(hover->tip()->findChild<QWidget*>(QStringLiteral("hover-tooltip-box")));
    }

    // A tip above its child is placed once; when the child scrolls under a pointer that rests
    // (a wheel, a row scrolled sideways) the tip goes rather than pointing at whatever came there.
    void aTipAboveGoesWhenItsChildScrolls() {
        QWidget window;
        window.resize(1440, 900);
        auto* area = new QScrollArea(&window);
        area->setGeometry(0, 700, 1440, 200);
        auto* content = new QWidget;
        // Twice the width of the scroll area, so the bar has room to move to 120. The child's
        // bottom is at 700 + 40 + 60 = 800 in the window, which leaves 100 below it and sends the
        // tip above.
        content->resize(2880, 200);
        auto* hover = new CustomHoverContainer(new QLabel(QStringLiteral("tile")), tipText, 200.0, content);
        hover->setGeometry(300, 40, 60, 60);
        area->setWidget(content);
        QVERIFY(restGivesATipAbove(window, hover));
        // No leave or move event follows, so the scroll by itself has to take the tip away.
        area->horizontalScrollBar()->setValue(120);
        nextFrames();
        QVERIFY(!hover->tip());
        QVERIFY(OverlayHost::of(&window)->popups().isEmpty());
    }

    void childNotLaidOutShowsNothing() {
        QWidget window;
        window.resize(1440, 900);
        auto* child = new QLabel(QStringLiteral("dot"));
        auto* hover = new CustomHoverContainer(child, tipText, std::nullopt, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Only the child inside is hidden. The container stays visible and still gets the enter
        // event, so it must look at its child before showing a tip.
        child->hide();
        enter(hover);
        nextFrames();
        QVERIFY(!hover->tip());
        // Laid out now, but only a new entry shows the tip.
        child->show();
        hover->setGeometry(10, 10, 40, 20);
        nextFrames();
        QVERIFY(!hover->tip());
        // The leave ends the hover that began while the child was hidden; the enter after it then
        // counts as a new one.
        leave(hover);
        enter(hover);
        nextFrames();
        QVERIFY(hover->tip());
    }

    void arrowApexAndBase() {
        // Pointing up, the apex comes first, at half the width (26 / 2 = 13), then the right and
        // left ends of the base. isClosed() needs the last point to equal the first, so the apex
        // is repeated at the end. Pointing down, the apex is the third point.
        const QPolygonF up = HoverTooltipArrowPainter::triangle(QSizeF(26, 29), false);
        QCOMPARE(up[0], QPointF(13, 0));
        QCOMPARE(up[1], QPointF(26, 29));
        QCOMPARE(up[2], QPointF(0, 29));
        QVERIFY(up.isClosed());
        const QPolygonF down = HoverTooltipArrowPainter::triangle(QSizeF(26, 29), true);
        QCOMPARE(down[2], QPointF(13, 29));
        // Painted: the apex column is filled at the top, the corners beside it are not.
        QImage img(26, 29, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        HoverTooltipArrowPainter{QColor(Qt::red), QColor(Qt::blue), false}.paint(p, img.size());
        p.end();
        // At y = 1 the triangle is about one pixel wide around x = 13, so x = 1 lies well outside.
        // At y = 15 it reaches about 6.7 to either side, so x = 13 is well inside.
        QCOMPARE(qAlpha(img.pixel(1, 1)), 0);
        QVERIFY(qAlpha(img.pixel(13, 15)) > 0);
        HoverTooltipArrowPainter a, b;
        QVERIFY(!a.shouldRepaint(b));
        b.pointsDown = true;
        QVERIFY(a.shouldRepaint(b));
    }

    // ---- DotPositionSettler -------------------------------------------------------------------

    void firstReportCommitsOnTheNextTurn() {
        // The clock is never passed to the settler, yet advancing it is what lets a commit
        // through. Declared first, it also outlives the settler.
        ManualClock clock;
        QList<DotPositions> commits;
        DotPositionSettler s([&](const DotPositions& c) { commits << c; });
        s.report(0, QPointF(10, 10));
        s.report(1, QPointF(20, 20));
        // A report must not call back from within itself. Both reports wait for the next turn,
        // which advance(0) runs, and so arrive together in one commit of two dots.
        QVERIFY(commits.isEmpty());
        clock.advance(0);
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0].size(), 2);
        QCOMPARE(*s.committed().find(1), QPointF(20, 20));
    }

    void streamCommitsOnce150MsAfterTheLast() {
        ManualClock clock;
        int commits = 0;
        DotPositionSettler s([&](const DotPositions&) { ++commits; });
        s.report(0, QPointF(0, 0));
        clock.advance(0);
        QCOMPARE(commits, 1);
        // Reports come 10 ms apart, and each one starts the wait of 150 ms again. A wait counted
        // from the first report would end during the advance of 139 below and fail the check after
        // it.
        for (int i = 1; i <= 10; ++i) {
            s.report(0, QPointF(i * 2.0, 0));
            clock.advance(10);
        }
        QCOMPARE(commits, 1);
        clock.advance(139);  // 149 ms after the last report
        QCOMPARE(commits, 1);
        clock.advance(1);
        QCOMPARE(commits, 2);
        QCOMPARE(*s.committed().find(0), QPointF(20, 0));
    }

    void tolerance_data() {
        QTest::addColumn<double>("dx");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0.4 px") << 0.4 << false;
        // The limit itself counts as a move. Both 10.5 and 0.5 are exact in binary, so this row
        // does not hang on rounding.
        QTest::newRow("0.5 px") << 0.5 << true;
    }
    void tolerance() {
        QFETCH(double, dx);
        QFETCH(bool, taken);
        ManualClock clock;
        // An empty callback is accepted. The first report is still committed and gives the next
        // one a place to be measured against.
        DotPositionSettler s({});
        s.report(0, QPointF(10, 10));
        clock.advance(0);
        s.report(0, QPointF(10 + dx, 10));
        QCOMPARE(!s.pending().isEmpty(), taken);
        QCOMPARE(s.isDebouncing(), taken);
    }

    void settleWindowCommitsOnceAndMovesWithASecondCall() {
        ManualClock clock;
        QList<qint64> at;
        QList<DotPositions> commits;
        DotPositionSettler s([&](const DotPositions& c) {
            at << clock.monotonicMs();
            commits << c;
        });
        s.report(0, QPointF(0, 0));
        s.report(1, QPointF(0, 5));
        clock.advance(0);
        // Drops the first commit, so that only what happens from t0 on is counted.
        at.clear();
        commits.clear();
        const qint64 t0 = clock.monotonicMs();
        s.beginSettle();
        clock.advance(20);
        s.report(0, QPointF(5, 0));
        clock.advance(80);
        s.report(0, QPointF(7, 0));
        s.report(1, QPointF(3, 5));
        clock.advance(60);
        s.report(1, QPointF(4, 5));
        // This reaches t0 + 360. The last report came at 160, so an ordinary wait of 150 ms would
        // commit at 310; a single entry at 170 shows that the window replaces that wait and does
        // not add to it.
        clock.advance(200);
        QCOMPARE(at, QList<qint64>{t0 + 170});
        QCOMPARE(*commits[0].find(0), QPointF(7, 0));
        QCOMPARE(*commits[0].find(1), QPointF(4, 5));

        // A second beginSettle 100 ms after the first moves the commit to 270 ms.
        at.clear();
        const qint64 t1 = clock.monotonicMs();
        s.beginSettle();
        // A real move from 7 to 30, needed because a commit that changes no position does not call
        // back. The second call comes at 100, and 100 + 170 = 270.
        s.report(0, QPointF(30, 0));
        clock.advance(100);
        s.beginSettle();
        clock.advance(300);
        QCOMPARE(at, QList<qint64>{t1 + 270});
    }

    void reportDuringASettleWindowWithNothingCommittedCommitsNextTurn() {
        ManualClock clock;
        int commits = 0;
        DotPositionSettler s([&](const DotPositions&) { ++commits; });
        // The window holds back later moves only: with nothing committed yet, the first position
        // does not wait for its 170 ms.
        s.beginSettle();
        s.report(0, QPointF(1, 1));
        clock.advance(0);
        QCOMPARE(commits, 1);
    }

    void commitWithoutRealChangeStillUpdatesTheCommittedSize() {
        ManualClock clock;
        int commits = 0;
        DotPositionSettler s([&](const DotPositions&) { ++commits; });
        s.setSize(QSizeF(400, 200));
        s.report(0, QPointF(100, 50));
        clock.advance(0);
        QCOMPARE(commits, 1);
        QCOMPARE(s.committedSize(), QSizeF(400, 200));
        // Pending moves away and back: at commit time it is within 0.5 of the committed place.
        s.report(0, QPointF(104, 50));
        s.report(0, QPointF(100.2, 50));
        s.setSize(QSizeF(410, 200));
        // The wait ends and the commit takes place, but dot 0 is only 0.2 from where it was, so
        // the callback stays silent while the size still goes from 400 to 410.
        clock.advance(150);
        QCOMPARE(commits, 1);
        QCOMPARE(s.committedSize(), QSizeF(410, 200));
    }

    void positionsScaleWithTheSize() {
        ManualClock clock;
        DotPositionSettler s({});
        s.setSize(QSizeF(400, 200));
        s.report(0, QPointF(100, 50));
        clock.advance(0);
        // Each axis scales by itself: x is 100 * 800 / 400 = 200 and y is 50 * 100 / 200 = 25. A
        // target with no width, or a settler that was never given a size, leaves the positions as
        // they were reported.
        QCOMPARE(*s.positionsFor(QSizeF(800, 100)).find(0), QPointF(200, 25));
        QCOMPARE(*s.positionsFor(QSizeF(400, 200)).find(0), QPointF(100, 50));
        QCOMPARE(*s.positionsFor(QSizeF(0, 100)).find(0), QPointF(100, 50));
        DotPositionSettler unsized({});
        unsized.report(0, QPointF(100, 50));
        clock.advance(0);
        QCOMPARE(*unsized.positionsFor(QSizeF(800, 100)).find(0), QPointF(100, 50));
    }

    void disposedSettlerFiresNothing() {
        ManualClock clock;
        int commits = 0;
        DotPositionSettler s([&](const DotPositions&) { ++commits; });
        s.report(0, QPointF(1, 1));
        s.beginSettle();
        // Two things are waiting here, the first report and the settle window. 500 ms passes every
        // delay used in these tests, so neither survived.
        s.dispose();
        clock.advance(500);
        QCOMPARE(commits, 0);
    }
};
VEXARIN_TEST(HoverSettleTest)
#include "tst_hover_settle.moc"
