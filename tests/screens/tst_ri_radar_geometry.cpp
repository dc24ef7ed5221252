// The web's geometry and its shared drawing routines: where spokes, sectors and labels lie, the
// dashed benchmark ring, the band labels and text set along an arc.
#include "test_registry.h"

#include "presentation/widgets/role_insights/ri_radar_drawing.h"
#include "presentation/widgets/role_insights/ri_radar_geometry.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace {
// Checks the maths that places a radar web's spokes, sectors and labels, then the helpers that lay
// dashes and text along a circle. Many cases build a small RiRadarGeometry from spoke count, first
// group's size and side length, and compare its answers with fixed numbers. Where a slot has a
// partner ending in _data, Qt Test runs the partner first to fill a table and then calls the slot
// once per row. Near the end, one case paints arc text and inspects the pixels, another probes a
// path with points. The slots share no state, so their order does not matter.
constexpr double kPi = 3.14159265358979323846;

bool near(double a, double b, double eps = 1e-9) { return std::abs(a - b) <= eps; }
bool near(QPointF a, QPointF b, double eps = 1e-9) { return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps); }

// The angle folded into (-pi, pi].
double folded(double a) {
    while (a <= -kPi) a += 2 * kPi;
    while (a > kPi) a -= 2 * kPi;
    // A one-spoke web's start angle of -3.5 pi goes to -1.5 pi and then to 0.5 pi, so angles that
    // differ by whole turns can be compared.
    return a;
}
}  // namespace

class RiRadarGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void oneStatPointsStraightDownAndFillsTheCircle() {
        const RiRadarGeometry g(1, 1, 600);
        // The start lies (first group + 0.5) steps before 12 o'clock. With one spoke the step is a
        // full turn, so the angle is -90 - 540 = -630 degrees, the same direction as +90, which
        // points down because y grows downwards. The tip then sits one spoke length, 600 / 3 =
        // 200, under the centre.
        QVERIFY(near(g.startAngle(), -kPi / 2 - 1.5 * 2 * kPi));
        QVERIFY(near(g.pointAt(0, 1.0), QPointF(300, 300 + 200)));
        const auto spans = riSectorSpans(g, {1});
        QCOMPARE(spans.size(), size_t(1));
        QVERIFY(near(spans[0].t1 - spans[0].t0, 2 * kPi));
    }

    // A full turn cannot be shared among zero spokes, so the count is raised to one, and a first
    // group of 0 gives the same start as a first group of 1.
    void zeroStatsStillMakeOneSpoke() {
        const RiRadarGeometry g(0, 0, 300);
        QCOMPARE(g.spokeCount(), 1);
        QVERIFY(near(g.startAngle(), RiRadarGeometry(1, 1, 300).startAngle()));
    }

    void spokeLengthAndScoreFractions_data() {
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("distance");  // in spoke lengths
        // The distances follow 0.3 + 0.07 * score: 5 gives 0.65 and 12 gives 1.14. Scores above 10
        // are not clamped.
        QTest::newRow("score 0 on the core's edge") << 0.0 << 0.3;
        QTest::newRow("benchmark") << 5.0 << 0.65;
        QTest::newRow("score 10 on the outer ring") << 10.0 << 1.0;
        QTest::newRow("score above 10 beyond it") << 12.0 << 1.14;
    }
    void spokeLengthAndScoreFractions() {
        QFETCH(double, score);
        QFETCH(double, distance);
        const RiRadarGeometry g(7, 2, 680);
        QVERIFY(near(g.spokeLength(), 680.0 / 3.0));
        const QPointF p = g.pointAt(3, riScoreFraction(score)) - g.centre();
        QVERIFY(near(std::hypot(p.x(), p.y()), distance * g.spokeLength(), 1e-7));
    }

    // Whatever the first group's size, its sector ends one step counter-clockwise of 12 o'clock and
    // its last spoke one and a half steps.
    void firstGroupEndsOneStepBeforeTwelve_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("groups");
        QTest::newRow("carry-like") << 17 << QList<int>{2, 5, 1, 2, 7};
        // Ten spokes are 36 degrees apart. With eight in the first group, its sector must end at
        // -90 - 36 = -126 degrees and its last spoke, half a step earlier, must lie at -144.
        QTest::newRow("one big first group") << 10 << QList<int>{8, 2};
        QTest::newRow("singletons") << 3 << QList<int>{1, 1, 1};
    }
    void firstGroupEndsOneStepBeforeTwelve() {
        QFETCH(int, count);
        QFETCH(QList<int>, groups);
        const RiRadarGeometry g(count, groups.first(), 500);
        const auto spans = riSectorSpans(g, std::vector<int>(groups.begin(), groups.end()));
        QCOMPARE(int(spans.size()), int(groups.size()));
        QVERIFY(near(folded(spans[0].t1), folded(-kPi / 2 - g.step())));
        QVERIFY(near(folded(g.angleAt(groups.first() - 1)), folded(-kPi / 2 - 1.5 * g.step())));
        // Consecutive spans touch and go once round.
        for (size_t i = 1; i < spans.size(); ++i) QVERIFY(near(spans[i].t0, spans[i - 1].t1));
        // These angles stay unfolded: folding would bring the last edge back onto the first and
        // the full turn between them would vanish.
        QVERIFY(near(spans.back().t1 - spans.front().t0, 2 * kPi));
    }

    void labelPlacement_data() {
        QTest::addColumn<double>("c");
        QTest::addColumn<double>("sn");
        QTest::addColumn<QRectF>("rect");  // for anchor (100, 50) and a 40 x 20 label
        // A cosine beyond 0.35 in size puts the label beside its anchor, centred vertically, so
        // its top is at 50 - 20 / 2 = 40. Up to and including 0.35 it is centred horizontally,
        // from 100 - 40 / 2 = 80, and the sine's sign picks below or above.
        QTest::newRow("right side") << 0.36 << 0.5 << QRectF(100, 40, 40, 20);
        QTest::newRow("left side") << -0.36 << -0.5 << QRectF(60, 40, 40, 20);
        QTest::newRow("cos exactly 0.35 is centred") << 0.35 << 0.9 << QRectF(80, 50, 40, 20);
        QTest::newRow("cos exactly -0.35 is centred") << -0.35 << -0.9 << QRectF(80, 30, 40, 20);
        QTest::newRow("cos exactly 0, lower half: below") << 0.0 << 1.0 << QRectF(80, 50, 40, 20);
        QTest::newRow("cos exactly 0, upper half: above") << 0.0 << -1.0 << QRectF(80, 30, 40, 20);
        QTest::newRow("sin exactly 0 counts as lower") << 0.0 << 0.0 << QRectF(80, 50, 40, 20);
    }
    void labelPlacement() {
        QFETCH(double, c);
        QFETCH(double, sn);
        QFETCH(QRectF, rect);
        QCOMPARE(riPlaceLabel(QPointF(100, 50), c, sn, QSizeF(40, 20)), rect);
    }

    // The same rule on real spokes: the straight-down spoke of a three-stat web, an upper one near
    // the axis, and one on each side.
    void labelRectOnSpokes_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spoke");
        QTest::addColumn<QString>("side");
        QTest::newRow("straight down") << 3 << 0 << "below";
        // With ten spokes and a first group of one, spoke 0 lies at -90 - 1.5 * 36 = -144 degrees.
        // Spoke 1 is then at -108, whose cosine of about -0.31 is within the centred range; spoke
        // 4 is at 0 and spoke 9 at 180.
        QTest::newRow("near the top") << 10 << 1 << "above";
        QTest::newRow("right") << 10 << 4 << "right";
        QTest::newRow("left") << 10 << 9 << "left";
    }
    void labelRectOnSpokes() {
        QFETCH(int, count);
        QFETCH(int, spoke);
        QFETCH(QString, side);
        const RiRadarGeometry g(count, 1, 600);
        const QRectF r = g.labelRect(spoke, QStringLiteral("KP"), 1.0);
        // The anchor is a little outside the ring for score 10, and the label's edge facing the
        // web has to touch it.
        const QPointF a = g.pointAt(spoke, 1.075);
        QVERIFY(r.width() > 0 && r.height() > 0);
        if (side == QLatin1String("below")) {
            QVERIFY(near(r.center().x(), a.x(), 1e-6));
            QVERIFY(near(r.top(), a.y()));
        } else if (side == QLatin1String("above")) {
            QVERIFY(near(r.center().x(), a.x(), 1e-6));
            QVERIFY(near(r.bottom(), a.y(), 1e-6));
        } else if (side == QLatin1String("right")) {
            QVERIFY(near(r.left(), a.x()));
            QVERIFY(near(r.center().y(), a.y(), 1e-6));
        } else {
            QVERIFY(near(r.right(), a.x(), 1e-6));
            QVERIFY(near(r.center().y(), a.y(), 1e-6));
        }
    }

    void twoLineLabelsAreTallerThanOne() {
        const RiRadarGeometry g(4, 1, 600);
        const QRectF one = g.labelRect(0, QStringLiteral("KP"), 1.0);
        const QRectF two = g.labelRect(0, QStringLiteral("KP\nNW"), 1.0);
        const QRectF three = g.labelRect(0, QStringLiteral("KP\nNW\nLH"), 1.0);
        QVERIFY(near(two.height(), 2 * one.height(), 1e-6));
        // A third line adds no height: the box is capped at two.
        QCOMPARE(three.height(), two.height());
    }

    void sectorNodeSitsOutsideTheBand() {
        const RiRadarGeometry g(6, 2, 600);
        const double s = 1.3;
        const auto spans = riSectorSpans(g, {2, 4});
        const QRectF r = riSectorNodeRect(g, spans[1], s);
        QVERIFY(near(r.width(), 28 * s) && near(r.height(), 28 * s));
        const QPointF d = r.center() - g.centre();
        // Here that is 1.38 * 200 + 11 * 1.3 = 290.3. The first part grows with the web, the
        // second with the scale.
        QVERIFY(near(std::hypot(d.x(), d.y()), 1.38 * g.spokeLength() + 11 * s, 1e-7));
        QVERIFY(near(std::atan2(d.y(), d.x()), folded(spans[1].middle()), 1e-9));
    }

    void dashedCircleArcs_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("dash");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("count");
        QTest::newRow("zero radius") << 0.0 << 2.0 << 4.0 << 0;
        QTest::newRow("negative radius") << -3.0 << 2.0 << 4.0 << 0;
        QTest::newRow("no dash and no gap") << 10.0 << 0.0 << 0.0 << 0;
        // A dash and its gap take 6 units. Ten pairs fit, and the remaining 2.83 gets no dash of
        // its own, so it widens the last gap.
        QTest::newRow("radius 10") << 10.0 << 2.0 << 4.0 << 10;  // floor(62.83 / 6)
        QTest::newRow("radius 100") << 100.0 << 2.0 << 4.0 << 104;
    }
    void dashedCircleArcs() {
        QFETCH(double, radius);
        QFETCH(double, dash);
        QFETCH(double, gap);
        QFETCH(int, count);
        // The leading :: is needed, because inside the class the plain name finds this slot and
        // not the function under test.
        const auto arcs = ::dashedCircleArcs(radius, dash, gap);
        QCOMPARE(int(arcs.size()), count);
        for (int i = 0; i < count; ++i) {
            // Arc length divided by radius gives radians: at radius 10 the dashes start 0.6 apart
            // and sweep 0.2.
            QVERIFY(near(arcs[size_t(i)].first, i * (dash + gap) / radius));
            QVERIFY(near(arcs[size_t(i)].second, dash / radius));
        }
    }

    void bandLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("sweep");  // radians, at radius 300
        QTest::addColumn<QString>("text");
        // The room is sweep times radius. This row has 900 units and is shortened all the same,
        // while 0.2 gives 60, too few for both words of Hero Impact.
        QTest::newRow("short form despite room") << "Objective\nImpact" << 3.0 << "OBJECTIVE";
        QTest::newRow("support") << "Support Contribution" << 3.0 << "SUPPORT";
        QTest::newRow("other") << "Other Stats" << 0.01 << "OTHER";
        QTest::newRow("fits") << "Hero Impact" << 1.0 << "HERO IMPACT";
        QTest::newRow("too wide: first word") << "Hero Impact" << 0.2 << "HERO";
        QTest::newRow("line break becomes a space") << "Map\nPresence" << 0.1 << "MAP";
        QTest::newRow("one word is never cut") << "Utility" << 0.01 << "UTILITY";
    }
    void bandLabel() {
        QFETCH(QString, label);
        QFETCH(double, sweep);
        QFETCH(QString, text);
        const TextStyle style = riWebWheel.bandStyle(1.0, Qt::white);
        QCOMPARE(riBandLabel(label, style, 1.0, 1.0 + sweep, 300), text);
        // The sweep counts by its size, whichever way it runs.
        QCOMPARE(riBandLabel(label, style, 1.0 + sweep, 1.0, 300), text);
    }

    void arcTextSplitsGraphemeClusters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("glyphs");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << "ECONOMY" << 7;
        QTest::newRow("combining accent stays with its letter") << QString::fromUtf8("Cafe\u0301") << 4;
        // The flag is two code points of two UTF-16 units each, so splitting by QChar would cut it
        // into four pieces.
        QTest::newRow("flag is one character") << QString::fromUtf8("A\U0001F1EB\U0001F1EEB") << 3;
    }
    void arcTextSplitsGraphemeClusters() {
        QFETCH(QString, text);
        QFETCH(int, glyphs);
        const auto g = arcTextGlyphs(text, riWebWheel.bandStyle(1.0, Qt::white), 200, -kPi / 2);
        QCOMPARE(int(g.size()), glyphs);
        QString joined;
        for (const auto& x : g) joined += x.text;
        QCOMPARE(joined, text);
    }

    // Left to right on both halves: clockwise on the upper half, counter-clockwise on the lower,
    // centred on the middle angle.
    void arcTextReadsLeftToRight_data() {
        QTest::addColumn<double>("middle");
        QTest::addColumn<bool>("lower");
        QTest::newRow("top") << -kPi / 2 << false;
        QTest::newRow("upper right") << -0.4 << false;
        QTest::newRow("bottom") << kPi / 2 << true;
        QTest::newRow("lower left") << 2.6 << true;
        QTest::newRow("on the horizon counts as upper") << 0.0 << false;
    }
    void arcTextReadsLeftToRight() {
        QFETCH(double, middle);
        QFETCH(bool, lower);
        const TextStyle style = riWebWheel.bandStyle(1.0, Qt::white);
        const double radius = 200;
        const auto g = arcTextGlyphs(QStringLiteral("HERO IMPACT"), style, radius, middle);
        QVERIFY(g.size() > 2);
        // Angles grow clockwise on screen, so text on the lower half has to run towards smaller
        // angles.
        const double d = lower ? -1.0 : 1.0;
        for (size_t i = 1; i < g.size(); ++i) QVERIFY(d * (g[i].angle - g[i - 1].angle) > 0);
        // Widths become angles at the glyphs' mid-height, not on the circle itself. A glyph's
        // angle marks its middle, so half a width is added at both ends: the outer edges are
        // centred on the middle angle, while the first and last glyph's angles need not be if
        // their widths differ.
        const double r = radius + g.front().height / 2.0;
        const double first = g.front().angle - d * g.front().width / (2 * r);
        const double last = g.back().angle + d * g.back().width / (2 * r);
        QVERIFY(near((first + last) / 2.0, middle, 1e-9));
        // Screen x grows along the text near the top and bottom.
        if (std::abs(std::cos(middle)) < 0.1)
            QVERIFY(std::cos(g.back().angle) > std::cos(g.front().angle));
    }

    // The characters stand outside the circle: on the upper half above it, on the lower half below.
    void arcTextPaintsOutsideTheCircle_data() {
        QTest::addColumn<double>("middle");
        QTest::newRow("top") << -kPi / 2;
        QTest::newRow("bottom") << kPi / 2;
    }
    void arcTextPaintsOutsideTheCircle() {
        QFETCH(double, middle);
        QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const QPointF c(200, 200);
        const double radius = 120;
        {
            QPainter p(&img);
            drawArcText(p, QStringLiteral("ECONOMY"), c, riWebWheel.bandStyle(1.5, Qt::white), radius, middle);
        }
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) < 128) continue;
                ++painted;
                // Adding 0.5 goes from a pixel's corner to its centre, and 1.5 pixels of slack
                // allow for soft edges.
                QVERIFY2(std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y()) >= radius - 1.5, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                QVERIFY(middle < 0 ? y < c.y() : y > c.y());
            }
        // Without a minimum of ink a blank image would pass the loop.
        QVERIFY(painted > 20);
    }

    void sectorPathRunsBetweenCoreAndBand() {
        const RiRadarGeometry g(4, 1, 600);
        const auto span = riSpokeSpan(g, 1, 1);
        const QPainterPath path = riSectorPath(g, span.t0, span.t1);
        const double L = g.spokeLength();
        const double m = span.middle();
        auto at = [&](double f) { return g.centre() + QPointF(f * L * std::cos(m), f * L * std::sin(m)); };
        // The probes walk out along the span's middle at 50, 70, 260 and 290 units. Score 0 lies
        // at 0.3 of the spoke length, and the sector ends somewhere between 1.3 and 1.45.
        QVERIFY(!path.contains(at(0.25)));
        QVERIFY(path.contains(at(0.35)));
        QVERIFY(path.contains(at(1.3)));
        QVERIFY(!path.contains(at(1.45)));
        // Not beyond its edges.
        const double outside = span.t1 + 0.1;
        QVERIFY(!path.contains(g.centre() + QPointF(0.8 * L * std::cos(outside), 0.8 * L * std::sin(outside))));
    }
};

VEXARIN_TEST(RiRadarGeometryTest)
#include "tst_ri_radar_geometry.moc"
