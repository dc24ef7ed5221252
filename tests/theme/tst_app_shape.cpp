#include "test_registry.h"

#include "ui/theme/app_shape.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using Points = QList<QPointF>;
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(BorderSide)

namespace {
Points pointsOf(const QPainterPath& path) {
    Points out;
    for (int i = 0; i < path.elementCount(); ++i) out.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
    // A closed subpath repeats its first point; compare the corners only.
    if (out.size() > 1 && out.first() == out.last()) out.removeLast();
    return out;
}
bool near(const Points& a, const Points& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9) return false;
    return true;
}
double distanceToLine(QPointF p, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    return std::abs(dy * p.x() - dx * p.y() + b.x() * a.y() - b.y() * a.x()) / std::hypot(dx, dy);
}
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}
}

class CutShapeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outline_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QSizeF>("cut");
        QTest::addColumn<double>("inset");
        QTest::addColumn<Points>("expected");
        QTest::newRow("standard 6x11") << QRectF(0, 0, 100, 40) << QSizeF(6, 11) << 0.0
                                       << Points{{6, 0}, {100, 0}, {100, 29}, {94, 40}, {0, 40}, {0, 11}};
        QTest::newRow("offset rect") << QRectF(10, 20, 100, 40) << QSizeF(6, 11) << 0.0
                                     << Points{{16, 20}, {110, 20}, {110, 49}, {104, 60}, {10, 60}, {10, 31}};
        QTest::newRow("cut wider than half") << QRectF(0, 0, 100, 40) << QSizeF(80, 11) << 0.0
                                             << Points{{50, 0}, {100, 0}, {100, 29}, {50, 40}, {0, 40}, {0, 11}};
        QTest::newRow("cut taller than half") << QRectF(0, 0, 100, 40) << QSizeF(6, 30) << 0.0
                                              << Points{{6, 0}, {100, 0}, {100, 20}, {94, 40}, {0, 40}, {0, 20}};
        QTest::newRow("zero cut width, inset") << QRectF(0, 0, 100, 40) << QSizeF(0, 11) << 2.0
                                               << Points{{2, 2}, {98, 2}, {98, 38}, {2, 38}};
        QTest::newRow("zero cut height") << QRectF(0, 0, 100, 40) << QSizeF(6, 0) << 0.0
                                         << Points{{0, 0}, {100, 0}, {100, 40}, {0, 40}};
        QTest::newRow("zero-width rect") << QRectF(5, 0, 0, 40) << QSizeF(6, 11) << 0.0
                                         << Points{{5, 0}, {5, 0}, {5, 40}, {5, 40}};
    }
    void outline() {
        QFETCH(QRectF, rect);
        QFETCH(QSizeF, cut);
        QFETCH(double, inset);
        QFETCH(Points, expected);
        const Points got = pointsOf(cutShapePath(rect, cut, inset));
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("got %1 points").arg(got.size())));
    }

    // The inset outline keeps the square corners on the shrunk rectangle and moves each diagonal
    // inward by exactly the inset, parallel to the full-size cut.
    void insetMovesDiagonalsParallel() {
        const QRectF r(0, 0, 100, 40);
        const double i = 0.5;
        const Points p = pointsOf(cutShapePath(r, QSizeF(6, 11), i));
        QCOMPARE(p.size(), 6);
        QCOMPARE(p[1], QPointF(99.5, 0.5));
        QCOMPARE(p[4], QPointF(0.5, 39.5));
        QCOMPARE(p[0].y(), 0.5);
        QCOMPARE(p[5].x(), 0.5);
        for (QPointF q : {p[0], p[5]}) QVERIFY(std::abs(distanceToLine(q, {6, 0}, {0, 11}) - i) < 1e-9);
        for (QPointF q : {p[2], p[3]}) QVERIFY(std::abs(distanceToLine(q, {100, 29}, {94, 40}) - i) < 1e-9);
        // Parallel: the moved diagonal has the full-size cut's slope.
        QVERIFY(std::abs((p[5].y() - p[0].y()) / (p[5].x() - p[0].x()) - (11.0 / -6.0)) < 1e-9);
    }

    void insets_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("align");
        QTest::addColumn<double>("shapeInset");
        QTest::addColumn<double>("inputInset");
        QTest::newRow("2 px inside") << 2.0 << BorderSide::alignInside << 2.0 << 2.0;
        QTest::newRow("2 px centred") << 2.0 << BorderSide::alignCenter << 1.0 << 2.0;
        QTest::newRow("2 px outside") << 2.0 << BorderSide::alignOutside << 0.0 << 2.0;
        QTest::newRow("1 px outside") << 1.0 << BorderSide::alignOutside << 0.0 << 1.0;
    }
    void insets() {
        QFETCH(double, width);
        QFETCH(double, align);
        QFETCH(double, shapeInset);
        QFETCH(double, inputInset);
        const BorderSide side(QColor(0x29FFFFFF), width, BorderSide::Style::solid, align);
        QCOMPARE(CutShapeBorder(side).dimensions(), QMarginsF(shapeInset, shapeInset, shapeInset, shapeInset));
        QCOMPARE(CutInputBorder(side).dimensions(), QMarginsF(inputInset, inputInset, inputInset, inputInset));
    }

    void strokeFollowsAlignment_data() {
        QTest::addColumn<double>("align");
        QTest::addColumn<double>("shapeTop");  // y of the stroke's centre line along the top edge
        QTest::newRow("inside") << BorderSide::alignInside << 1.0;
        QTest::newRow("centre") << BorderSide::alignCenter << 0.0;
        QTest::newRow("outside") << BorderSide::alignOutside << -1.0;
    }
    void strokeFollowsAlignment() {
        QFETCH(double, align);
        QFETCH(double, shapeTop);
        const BorderSide side(Qt::white, 2.0, BorderSide::Style::solid, align);
        const QRectF r(0, 0, 100, 40);
        QCOMPARE(pointsOf(CutShapeBorder(side).strokePath(r))[1].y(), shapeTop);
        // The input border keeps its stroke inside whatever the alignment.
        QCOMPARE(pointsOf(CutInputBorder(side).strokePath(r))[1].y(), 1.0);
    }

    void paintsNothingWithoutStroke_data() {
        QTest::addColumn<BorderSide>("side");
        QTest::newRow("width 0") << BorderSide(Qt::white, 0.0);
        QTest::newRow("style none") << BorderSide(Qt::white, 3.0, BorderSide::Style::none);
    }
    void paintsNothingWithoutStroke() {
        QFETCH(BorderSide, side);
        for (const ShapeBorder* b : std::initializer_list<const ShapeBorder*>{new CutShapeBorder(side), new CutInputBorder(side)}) {
            QImage img = blank(60, 30);
            {
                QPainter p(&img);
                b->paint(p, QRectF(5, 5, 50, 20));
            }
            QCOMPARE(img, blank(60, 30));
            delete b;
        }
    }

    void insideStrokeStaysInsideTheOutline() {
        QImage img = blank(60, 30);
        {
            QPainter p(&img);
            CutShapeBorder(BorderSide(Qt::white, 1.0), QSizeF(6, 11)).paint(p, QRectF(0, 0, 60, 30));
        }
        QCOMPARE(qAlpha(img.pixel(30, 0)), 255);    // top edge, centre line at y 0.5
        QCOMPARE(qAlpha(img.pixel(59, 15)), 255);   // right edge
        QCOMPARE(qAlpha(img.pixel(30, 15)), 0);     // interior left open
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);       // the cut corner is empty
        QCOMPARE(qAlpha(img.pixel(59, 29)), 0);
        QVERIFY(qAlpha(img.pixel(59, 0)) > 128);    // square corner is drawn
    }

    void scalingAndInterpolation() {
        const BorderSide side(QColor(0xFF3D8BFF), 2.0);
        const CutShapeBorder b(side, QSizeF(6, 11));
        const CutShapeBorder half = b.scaled(0.5);
        QCOMPARE(half.cutSize(), QSizeF(3, 5.5));
        QCOMPARE(half.side().width, 1.0);
        QCOMPARE(half.side().color, side.color);

        const CutShapeBorder a(QSizeF(4, 7)), c(QSizeF(6, 11));
        QCOMPARE(c.lerpFrom(&a, 0.5)->cutSize(), QSizeF(5, 9));
        QCOMPARE(a.lerpTo(&c, 0.5)->cutSize(), QSizeF(5, 9));
        QCOMPARE(*b.lerpFrom(nullptr, 0.5), half);
        QCOMPARE(*b.lerpTo(nullptr, 0.25), b.scaled(0.75));

        const CutInputBorder input(side);
        QVERIFY(!b.lerpFrom(&input, 0.5));
        QVERIFY(!b.lerpTo(&input, 0.5));
        QVERIFY(!input.lerpFrom(&b, 0.5));
        const EdgeBarBorder bar(QColor(0xFF3D8BFF), 2.0);
        QVERIFY(!bar.lerpFrom(&b, 0.5));
        QCOMPARE(bar.lerpFrom(nullptr, 0.5)->width(), 1.0);
    }

    void equalityAndHash() {
        const BorderSide s(QColor(0x29FFFFFF), 1.0);
        QCOMPARE(CutShapeBorder(s, QSizeF(6, 11)), CutShapeBorder(s, QSizeF(6, 11)));
        QCOMPARE(qHash(CutShapeBorder(s, QSizeF(6, 11))), qHash(CutShapeBorder(s, QSizeF(6, 11))));
        QVERIFY(!(CutShapeBorder(s, QSizeF(6, 11)) == CutShapeBorder(s, QSizeF(6, 12))));
        QVERIFY(!(CutShapeBorder(s) == CutShapeBorder(s.withColor(Qt::red))));
        QCOMPARE(CutInputBorder(s), CutInputBorder(s));
        QCOMPARE(qHash(CutInputBorder(s)), qHash(CutInputBorder(s)));
        QCOMPARE(EdgeBarBorder(Qt::blue, 2.0, s), EdgeBarBorder(Qt::blue, 2.0, s));
        QCOMPARE(qHash(EdgeBarBorder(Qt::blue, 2.0, s)), qHash(EdgeBarBorder(Qt::blue, 2.0, s)));
        QVERIFY(!(EdgeBarBorder(Qt::blue, 2.0) == EdgeBarBorder(Qt::blue, 3.0)));
        QCOMPARE(CutShapeBorder(s).copyWith(), CutShapeBorder(s));
        QCOMPARE(CutShapeBorder(s).copyWith(BorderSide::none()).side(), BorderSide::none());
    }

    void edgeBarPaintsClippedLeftBar() {
        const EdgeBarBorder bar(QColor(0xFF3D8BFF), 2.0, BorderSide(Qt::white, 4.0));
        QCOMPARE(bar.dimensions(), QMarginsF(2, 0, 0, 0));
        QImage img = blank(300, 48);
        {
            QPainter p(&img);
            bar.paint(p, QRectF(0, 0, 300, 48));
        }
        for (int y = 4; y < 44; ++y) {
            QCOMPARE(img.pixel(0, y), QColor(0xFF3D8BFF).rgba());
            QCOMPARE(img.pixel(1, y), QColor(0xFF3D8BFF).rgba());
            QCOMPARE(qAlpha(img.pixel(2, y)), 0);
        }
        // The rounded corners trim the bar's ends; the side is never drawn.
        QVERIFY(qAlpha(img.pixel(0, 0)) < 255);
        QVERIFY(qAlpha(img.pixel(0, 47)) < 255);
        QCOMPARE(qAlpha(img.pixel(150, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(299, 24)), 0);
    }
};

VEXARIN_TEST(CutShapeTest)
#include "tst_app_shape.moc"
