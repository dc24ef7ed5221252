#include "test_registry.h"

#include "presentation/widgets/tour/tour_tooltip.h"

#include <QTest>

Q_DECLARE_METATYPE(TourPlacement)
Q_DECLARE_METATYPE(TourArrowDirection)

// Where the card and its arrow go, on the 1440 x 900 overlay with the 320-wide card.
class TourPlacementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data() {
        QTest::addColumn<TourPlacement>("placement");
        QTest::addColumn<QRectF>("anchor");  // null: no anchor
        QTest::addColumn<QPointF>("card");   // left, top
        QTest::addColumn<double>("arrowLeft");  // -1: no arrow
        QTest::addColumn<double>("arrowTop");
        QTest::addColumn<double>("pageTop");  // where the page under the fixed header starts
        QTest::addColumn<double>("height");   // the card's own height
        const auto B = TourPlacement::belowAnchor;
        const auto C = TourPlacement::centered;
        QTest::newRow("below, no anchor: top band") << B << QRectF() << QPointF(560, 80) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("below an anchor") << B << QRectF(100, 50, 200, 40) << QPointF(40, 114) << 190.4 << 102.0 << 0.0 << 180.0;
        QTest::newRow("below, near the left edge") << B << QRectF(0, 50, 30, 40) << QPointF(16, 114) << 30.0 << 102.0 << 0.0 << 180.0;
        QTest::newRow("below, near the right edge") << B << QRectF(1380, 50, 40, 40) << QPointF(1104, 114) << 1390.4 << 102.0 << 0.0 << 180.0;
        // No room under the anchor for the card and 16 to the window's edge: over it, the arrow
        // pointing down at it; with room on neither side, held in the window without an arrow.
        QTest::newRow("below, low anchor: over it") << B << QRectF(600, 780, 200, 40) << QPointF(540, 576) << 690.4 << 756.0 << 0.0 << 180.0;
        QTest::newRow("below, room on neither side") << B << QRectF(600, 150, 200, 640) << QPointF(540, 704) << -1.0 << 0.0 << 130.0 << 180.0;
        QTest::newRow("below, arrow held 14 inside") << B << QRectF(1420, 50, 20, 40) << QPointF(1104, 114) << 1390.8 << 102.0 << 0.0 << 180.0;
        QTest::newRow("centered, no anchor") << C << QRectF() << QPointF(560, 288) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered, tall: right") << C << QRectF(100, 100, 400, 700) << QPointF(514, 345) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered, tall: left") << C << QRectF(900, 100, 500, 700) << QPointF(566, 345) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered, tall top clamped") << C << QRectF(100, 0, 400, 560) << QPointF(514, 175) << -1.0 << 0.0 << 0.0 << 180.0;
        // No room on any side: the card lies over the anchor's foot, never off the window.
        QTest::newRow("centered, tall without side room") << C << QRectF(200, 50, 1040, 800) << QPointF(560, 704) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered: below") << C << QRectF(600, 100, 200, 100) << QPointF(540, 214) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered: above") << C << QRectF(600, 600, 200, 200) << QPointF(540, 376) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered: neither, more below") << C << QRectF(600, 190, 200, 510) << QPointF(540, 704) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered: neither, more above") << C << QRectF(600, 200, 200, 520) << QPointF(540, 16) << -1.0 << 0.0 << 0.0 << 180.0;
        QTest::newRow("centered: pushed in from the right") << C << QRectF(1300, 100, 140, 60) << QPointF(1104, 174) << -1.0 << 0.0 << 0.0 << 180.0;
        // Clear of the app bar and the tab strip above the page.
        QTest::newRow("centered: held under the page top") << C << QRectF(600, 300, 200, 500) << QPointF(540, 146) << -1.0 << 0.0 << 130.0 << 180.0;
        QTest::newRow("centered, tall: beside, under the page top") << C << QRectF(100, 130, 400, 770) << QPointF(514, 410) << -1.0 << 0.0 << 130.0 << 180.0;
        QTest::newRow("centered: page filled, no side room") << C << QRectF(100, 130, 1240, 770) << QPointF(560, 704) << -1.0 << 0.0 << 130.0 << 180.0;
        // A card taller than the 210 the rule assumes is placed by its own height: below only
        // where it fits, above by its own height, beside a tall anchor within the window.
        QTest::newRow("centered, tall card: above, not below") << C << QRectF(600, 400, 200, 240) << QPointF(540, 126) << -1.0 << 0.0 << 0.0 << 260.0;
        QTest::newRow("centered, tall card: below") << C << QRectF(600, 300, 200, 100) << QPointF(540, 414) << -1.0 << 0.0 << 0.0 << 260.0;
        QTest::newRow("centered, tall card beside a tall anchor") << C << QRectF(100, 100, 400, 790) << QPointF(514, 365) << -1.0 << 0.0 << 0.0 << 260.0;
    }
    void placement() {
        QFETCH(TourPlacement, placement);
        QFETCH(QRectF, anchor);
        QFETCH(QPointF, card);
        QFETCH(double, arrowLeft);
        QFETCH(double, arrowTop);
        QFETCH(double, pageTop);
        QFETCH(double, height);
        const auto got = TourTooltipLayout::place(placement, QSizeF(1440, 900), anchor.isNull() ? std::nullopt : std::optional<QRectF>(anchor),
                                                  320, height, pageTop);
        QCOMPARE(got.card.topLeft(), card);
        QCOMPARE(got.card.width(), 320.0);
        QCOMPARE(got.card.height(), height);
        // Whenever there is room for it, the card leaves the anchor uncovered.
        if (!anchor.isNull() && anchor.height() < 500) QVERIFY(!got.card.intersects(anchor));
        // And it keeps 16 from the window's bottom edge.
        QVERIFY(got.card.bottom() <= 900 - 16);
        QCOMPARE(got.arrow.has_value(), arrowLeft >= 0);
        if (got.arrow) {
            QCOMPARE(got.arrow->topLeft(), QPointF(arrowLeft, arrowTop));
            // Under the anchor it points up at it, over it down.
            QCOMPARE(got.arrowDirection, got.card.top() > anchor.top() ? TourArrowDirection::up : TourArrowDirection::down);
            QCOMPARE(got.arrow->size(), QSizeF(19.2, 12));
        }
    }

    void welcomeStopPlacesNothing() {
        const auto got = TourTooltipLayout::place(TourPlacement::welcomeModal, QSizeF(1440, 900), QRectF(10, 10, 10, 10), 320, 180);
        QVERIFY(got.card.isNull());
        QVERIFY(!got.arrow);
    }

    // The card ends 16 before the right edge and the arrow's tip stays on the anchor's centre.
    void rightEdgeKeepsTheArrowOnTheAnchor() {
        const QRectF anchor(1380, 50, 40, 40);
        const auto got = TourTooltipLayout::place(TourPlacement::belowAnchor, QSizeF(1440, 900), anchor, 320, 180);
        QCOMPARE(got.card.right(), 1440.0 - 16);
        QCOMPARE(got.arrow->center().x(), anchor.center().x());
    }

    void arrowCorners_data() {
        QTest::addColumn<TourArrowDirection>("direction");
        QTest::addColumn<QPolygonF>("corners");
        QTest::newRow("up") << TourArrowDirection::up << QPolygonF({{9.6, 0}, {19.2, 12}, {0, 12}});
        QTest::newRow("down") << TourArrowDirection::down << QPolygonF({{0, 0}, {19.2, 0}, {9.6, 12}});
        QTest::newRow("left") << TourArrowDirection::left << QPolygonF({{0, 6}, {19.2, 0}, {19.2, 12}});
        QTest::newRow("right") << TourArrowDirection::right << QPolygonF({{0, 0}, {19.2, 6}, {0, 12}});
    }
    void arrowCorners() {
        QFETCH(TourArrowDirection, direction);
        QFETCH(QPolygonF, corners);
        QCOMPARE(TourArrowPainter::corners(direction, QSizeF(19.2, 12)), corners);
        const TourArrowPainter blue(direction, QColor::fromRgba(0xFF3D8BFF));
        QVERIFY(!blue.shouldRepaint(TourArrowPainter(TourArrowDirection::down, QColor::fromRgba(0xFF3D8BFF))));
        QVERIFY(blue.shouldRepaint(TourArrowPainter(direction, Qt::red)));
    }

    void tourArrowBox() {
        TourArrow arrow;
        QCOMPARE(arrow.direction(), TourArrowDirection::up);
        QCOMPARE(arrow.boxSize(), QSizeF(19.2, 12));
    }
};

VEXARIN_TEST(TourPlacementTest)
#include "tst_tour_placement.moc"
