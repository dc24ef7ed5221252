// The sizing of the web stage: the web square from the width and height at hand, the side column's
// width, where the spare width goes, and the two measurements of the legend it takes.
#include "test_registry.h"

#include "presentation/widgets/role_insights/ri_web_stage_layout.h"

#include <QTest>
#include <vector>

namespace {
// A legend as tall as `low` when given at least `threshold` px, else as tall as `high` (it wraps).
struct Legend {
    double threshold = 0;
    double low = 40;
    double high = 40;
    mutable std::vector<double> asked;
    double operator()(double w) const {
        asked.push_back(w);
        return w >= threshold ? low : high;
    }
};
}  // namespace

class RiStageLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void sizesTheStage_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("web");
        QTest::addColumn<double>("sideOut");
        QTest::addColumn<double>("spare");
        QTest::addColumn<QList<double>>("legendWidths");
        // I = 1164, M = 684, G1 = G2 = 680 → V 680, S' 448, P 4.
        QTest::newRow("wide with side 448") << 1200.0 << 2000.0 << 448.0 << 0.0 << 680.0 << 448.0 << 4.0 << QList<double>{680, 680};
        // The web at 330 and the side column shrinks to I - 362.
        QTest::newRow("narrow") << 600.0 << 2000.0 << 340.0 << 0.0 << 330.0 << 202.0 << 0.0 << QList<double>{330, 330};
        // Too narrow even for the web: the side column goes to 0, never below.
        QTest::newRow("narrower than the web") << 300.0 << 2000.0 << 340.0 << 0.0 << 330.0 << 0.0 << 0.0
                                               << QList<double>{330, 330};
        // A' = 460, G1 = clamp(420) = 440: the height never takes the web below 440.
        QTest::newRow("short viewport") << 1460.0 << 500.0 << 340.0 << 0.0 << 440.0 << 340.0 << 1460.0 - 36 - 340 - 32 - 440
                                        << QList<double>{680, 440};
        // The web grows with the height but never beyond 680.
        QTest::newRow("tall viewport") << 1460.0 << 5000.0 << 340.0 << 0.0 << 680.0 << 340.0 << 1460.0 - 36 - 340 - 32 - 680
                                       << QList<double>{680, 680};
        // At 680 the legend fits one row (20): G1 = 670; at 670 it wraps (80): G2 = 610, the web.
        QTest::newRow("legend wraps at the first guess") << 1460.0 << 730.0 << 340.0 << 675.0 << 610.0 << 340.0
                                                         << 1460.0 - 36 - 340 - 32 - 610 << QList<double>{680, 670};
        // Width-bound at M = 500: the legend is measured at 500 both times.
        QTest::newRow("width-bound web") << 908.0 << 2000.0 << 340.0 << 0.0 << 500.0 << 340.0 << 0.0 << QList<double>{500, 500};
    }
    void sizesTheStage() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, side);
        QFETCH(double, threshold);
        QFETCH(double, web);
        QFETCH(double, sideOut);
        QFETCH(double, spare);
        QFETCH(QList<double>, legendWidths);
        Legend legend{threshold, threshold > 0 ? 20.0 : 40.0, 80.0};
        const RiWebStageLayout l = riWebStageLayout(width, height, side, std::cref(legend));
        QCOMPARE(l.webSize, web);
        QCOMPARE(l.sideWidth, sideOut);
        QCOMPARE(l.leftOffset, spare / 2);
        QCOMPARE(l.gap, 32 + spare / 2);
        QCOMPARE(l.padding, QMarginsF(14, 20, 22, 24));
        QCOMPARE(QList<double>(legend.asked.begin(), legend.asked.end()), legendWidths);
        // Everything adds up to the inner width unless the web alone is too wide for it.
        if (spare > 0) QCOMPARE(l.leftOffset + l.webSize + l.gap + l.sideWidth, width - 36);
    }

    void scaleFollowsTheWeb_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("scale");
        QTest::newRow("680") << 2000.0 << 680 * 0.026 / 12;
        QTest::newRow("440") << 300.0 << 440 * 0.026 / 12;
    }
    void scaleFollowsTheWeb() {
        QFETCH(double, height);
        QFETCH(double, scale);
        const RiWebStageLayout l = riWebStageLayout(1460, height, 340, [](double) { return 40.0; });
        QCOMPARE(l.scale, scale);
    }

    void sameInputsGiveEqualLayouts() {
        const auto legend = [](double) { return 40.0; };
        QVERIFY(riWebStageLayout(1200, 900, 448, legend) == riWebStageLayout(1200, 900, 448, legend));
        QVERIFY(riWebStageLayout(1200, 900, 448, legend) != riWebStageLayout(1201, 900, 448, legend));
    }
};

VEXARIN_TEST(RiStageLayoutTest)
#include "tst_ri_stage_layout.moc"
