// The box that places a role-insights web, its legend and the side column: where each child lands for
// tall and short side columns, its size with an unbounded width, the stacking of the three children
// for painting and for the pointer, and that a setter asks for a layout only when its value changes.
#include "test_registry.h"

#include "presentation/widgets/role_insights/ri_web_stage_body.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(RiWebStageBodyValues)

namespace {
// A host as large as the design window at zoom 1, so design and window pixels coincide.
constexpr QSize kHostRiStageBody(1600, 1000);

class BoxRiStageBody : public QWidget {
public:
    BoxRiStageBody(QSize hint, QColor colour, QWidget* parent = nullptr) : QWidget(parent), m_hint(hint), m_colour(colour) {}
    QSize sizeHint() const override { return m_hint; }
    QSize m_hint;
    QColor m_colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
    }
};

// A column whose height depends on the width it gets: a fixed area.
class AreaBox : public BoxRiStageBody {
public:
    AreaBox(int area, QWidget* parent = nullptr) : BoxRiStageBody(QSize(100, area / 100), Qt::green, parent), m_area(area) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w > 0 ? m_area / w : 0; }
    int m_area;
};

struct Rig {
    QWidget host;
    BoxRiStageBody* web;
    BoxRiStageBody* legend;
    QWidget* side;
    RiWebStageBody* body;
    Rig(RiWebStageBodyValues v, QSize legendHint, QWidget* sideChild) {
        host.resize(kHostRiStageBody);
        web = new BoxRiStageBody(QSize(10, 10), Qt::red);
        legend = new BoxRiStageBody(legendHint, Qt::yellow);
        side = sideChild;
        body = new RiWebStageBody(v, web, legend, side, &host);
        host.show();
    }
    void place(int width, int height = -1) {
        body->setGeometry(0, 0, width, height < 0 ? body->heightForWidth(width) : height);
        QCoreApplication::sendPostedEvents();
    }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

class RiStageBodyTest : public QObject {
    Q_OBJECT
private slots:
    void placesTheThreeChildren_data() {
        QTest::addColumn<QSize>("legendHint");
        QTest::addColumn<int>("sideHeight");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("web");
        QTest::addColumn<QRect>("legend");
        QTest::addColumn<QRect>("side");
        // leading 10, web 300, gap 32, side 200 throughout.
        // The box takes the side's height; the web is centred in what the legend and its gap leave.
        QTest::newRow("side taller") << QSize(120, 30) << 500 << 500 << QRect(10, 77, 300, 300) << QRect(100, 470, 120, 30)
                                     << QRect(342, 0, 200, 500);
        // The web starts at the top and the legend sits 16 px under it.
        QTest::newRow("side shorter") << QSize(120, 30) << 100 << 346 << QRect(10, 0, 300, 300) << QRect(100, 316, 120, 30)
                                      << QRect(342, 0, 200, 100);
        QTest::newRow("side exactly as tall") << QSize(120, 30) << 346 << 346 << QRect(10, 0, 300, 300) << QRect(100, 316, 120, 30)
                                              << QRect(342, 0, 200, 346);
        // A legend wider than the web is held to the web's width.
        QTest::newRow("legend wider than web") << QSize(420, 30) << 100 << 346 << QRect(10, 0, 300, 300) << QRect(10, 316, 300, 30)
                                               << QRect(342, 0, 200, 100);
    }
    void placesTheThreeChildren() {
        QFETCH(QSize, legendHint);
        QFETCH(int, sideHeight);
        QFETCH(int, height);
        QFETCH(QRect, web);
        QFETCH(QRect, legend);
        QFETCH(QRect, side);
        Rig rig({10, 300, 32, 200}, legendHint, new BoxRiStageBody(QSize(50, sideHeight), Qt::blue));
        QCOMPARE(rig.body->heightForWidth(900), height);
        QCOMPARE(rig.body->dryLayout(900.0), QSizeF(900, height));
        rig.place(900);
        QCOMPARE(rig.body->size(), QSize(900, height));
        QCOMPARE(rig.web->geometry(), web);
        QCOMPARE(rig.legend->geometry(), legend);
        QCOMPARE(rig.side->geometry(), side);
    }

    void unboundedWidthIsTheSumOfTheFourLengths() {
        Rig rig({12, 300, 40, 220}, QSize(120, 30), new BoxRiStageBody(QSize(50, 100), Qt::blue));
        QCOMPARE(rig.body->dryLayout(std::nullopt), QSizeF(572, 346));
        QCOMPARE(rig.body->sizeHint(), QSize(572, 346));
        // A bounded width is taken whole, whatever the four lengths add up to.
        QCOMPARE(rig.body->dryLayout(1000.0).width(), 1000.0);
    }

    void sideColumnIsMeasuredAtItsWidth_data() {
        QTest::addColumn<double>("side");
        QTest::addColumn<int>("height");
        QTest::newRow("wide side: the web sets the height") << 400.0 << 346;
        QTest::newRow("narrow side grows taller") << 50.0 << 800;
    }
    void sideColumnIsMeasuredAtItsWidth() {
        QFETCH(double, side);
        QFETCH(int, height);
        Rig rig({0, 300, 32, side}, QSize(120, 30), new AreaBox(40000));
        QCOMPARE(rig.body->heightForWidth(900), height);
        rig.place(900);
        QCOMPARE(rig.side->width(), int(side));
        QCOMPARE(rig.side->height(), 40000 / int(side));
    }

    // Paint order web, legend, side; the pointer tries side, legend, web.
    void sideStacksOverLegendOverWeb() {
        // A negative gap pushes the side column over the web's right edge; a box shorter than its
        // content pulls the legend up over the web's bottom.
        Rig rig({0, 300, -50, 200}, QSize(300, 60), new BoxRiStageBody(QSize(50, 100), Qt::blue));
        rig.place(600, 300);
        const QPoint sideOverWeb(270, 50);
        const QPoint legendOverWeb(100, 270);
        QCOMPARE(rig.body->childAt(sideOverWeb), rig.side);
        QCOMPARE(rig.body->childAt(legendOverWeb), static_cast<QWidget*>(rig.legend));
        QCOMPARE(rig.body->childAt(QPoint(100, 100)), static_cast<QWidget*>(rig.web));

        QImage img(rig.body->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        rig.body->render(&img);
        QCOMPARE(img.pixelColor(sideOverWeb), QColor(Qt::blue));
        QCOMPARE(img.pixelColor(legendOverWeb), QColor(Qt::yellow));
        QCOMPARE(img.pixelColor(QPoint(100, 100)), QColor(Qt::red));
    }

    void settersRelayoutOnlyOnAChange_data() {
        QTest::addColumn<RiWebStageBodyValues>("from");
        QTest::addColumn<RiWebStageBodyValues>("to");
        QTest::addColumn<int>("passes");
        const RiWebStageBodyValues base{10, 300, 32, 200};
        QTest::newRow("unchanged") << base << base << 0;
        QTest::newRow("leading") << base << RiWebStageBodyValues{11, 300, 32, 200} << 1;
        QTest::newRow("web") << base << RiWebStageBodyValues{10, 301, 32, 200} << 1;
        QTest::newRow("gap") << base << RiWebStageBodyValues{10, 300, 33, 200} << 1;
        QTest::newRow("side") << base << RiWebStageBodyValues{10, 300, 32, 201} << 1;
        // Four changes in one update still lay out once.
        QTest::newRow("all four") << base << RiWebStageBodyValues{1, 2, 3, 4} << 1;
        QTest::newRow("to NaN") << base << RiWebStageBodyValues{10, kNaN, 32, 200} << 1;
        QTest::newRow("from NaN") << RiWebStageBodyValues{10, kNaN, 32, 200} << base << 1;
        QTest::newRow("NaN stays NaN") << RiWebStageBodyValues{kNaN, 300, 32, 200} << RiWebStageBodyValues{kNaN, 300, 32, 200} << 1;
    }
    void settersRelayoutOnlyOnAChange() {
        QFETCH(RiWebStageBodyValues, from);
        QFETCH(RiWebStageBodyValues, to);
        QFETCH(int, passes);
        Rig rig(from, QSize(120, 30), new BoxRiStageBody(QSize(50, 100), Qt::blue));
        rig.place(900, 400);
        const int before = rig.body->layoutPasses();
        QVERIFY(!rig.body->needsLayout());
        rig.body->updateValues(to);
        QCOMPARE(rig.body->needsLayout(), passes > 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.body->layoutPasses() - before, passes);
        // A NaN length is placed as nothing rather than as garbage.
        if (std::isnan(to.web)) QCOMPARE(rig.web->size(), QSize(0, 0));
    }
};

VEXARIN_TEST(RiStageBodyTest)
#include "tst_ri_stage_body.moc"
