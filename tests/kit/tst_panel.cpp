/*
 * Checks a rounded panel at two levels: the pixel region it is clipped to, and the real widget
 * shown in a window. The region is compared pixel by pixel with an independent geometric test, and
 * the mask test then takes that same region function as its reference for a live panel. The
 * remaining tests read colours back from rendered images, so their helper widgets paint flat,
 * unblended fills that can be compared exactly. The widget tests wait for the window to be exposed
 * before they measure or grab anything.
 */
#include "test_registry.h"

#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_container.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Whether a pixel's centre lies inside the rounded rectangle (0, 0, w, h) with radius r.
bool centreInside(int x, int y, int w, int h, double r) {
    // Capping the radius at half of each side keeps the clamp bounds below in order, since
    // std::clamp is undefined when low exceeds high. A 30x12 box with radius 20 is tested with
    // radius 6.
    r = std::min({r, w / 2.0, h / 2.0});
    const double cx = x + 0.5, cy = y + 0.5;
    // The nearest point of the rectangle inset by r is the arc's centre in a corner and lies
    // straight across from the pixel along an edge. With 40x20 and r = 8, pixel (0, 0) is about
    // 10.6 from (8, 8), so outside; pixel (2, 2) is about 7.8 away, so inside.
    const double nx = std::clamp(cx, r, w - r), ny = std::clamp(cy, r, h - r);
    return std::hypot(cx - nx, cy - ny) <= r;
}

class Painted : public QWidget {
public:
    Painted(QColor c, QWidget* parent = nullptr) : QWidget(parent), m_c(c) {}
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_c); }
private:
    QColor m_c;
};

// Red on the left half, blue on the right.
class TwoTone : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        // The right part takes the remainder, so an odd width leaves no unpainted column: 33
        // splits into 16 and 17.
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};
}  // namespace

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void clipRegion_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::newRow("square corners") << QSize(40, 20) << 0.0;
        QTest::newRow("theme radius 2") << QSize(40, 20) << 2.0;
        QTest::newRow("radius 8") << QSize(40, 20) << 8.0;
        QTest::newRow("fractional 5.5") << QSize(33, 17) << 5.5;
        QTest::newRow("radius past half the height") << QSize(30, 12) << 20.0;
        QTest::newRow("one pixel") << QSize(1, 1) << 2.0;
    }
    void clipRegion() {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        const QRegion region = CustomContainer::roundedRegion(size, radius);
        // The loop visits only pixels within the size, so a region spilling past it would go
        // unnoticed without this check.
        QVERIFY(QRect(QPoint(0, 0), size).contains(region.boundingRect()));
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QVERIFY2(region.contains(QPoint(x, y)) == centreInside(x, y, size.width(), size.height(), radius),
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    }

    void panelMaskFollowsSizeAndRadius() {
        QWidget window;
        window.resize(1440, 900);
        auto* lay = new QVBoxLayout(&window);
        CustomContainerConfig cfg;
        cfg.borderRadius = 6;
        cfg.width = 120;
        cfg.height = 50;
        auto* panel = new CustomContainer(new QWidget, cfg);
        // The alignment keeps the panel at its own size; without it the layout would stretch the
        // panel over the window.
        lay->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const UiMetrics m = UiMetrics::of(&window);
        // Sizes are rounded to whole pixels, while the radius is passed on unrounded in the mask
        // comparisons.
        const auto px = [&](double logical) { return qRound(m.logical(logical)); };
        QCOMPARE(panel->size(), QSize(px(120), px(50)));
        QCOMPARE(panel->mask(), CustomContainer::roundedRegion(panel->size(), m.logical(6)));
        cfg.height = 70;
        panel->setConfig(cfg);
        QTRY_COMPARE(panel->height(), px(70));
        QCOMPARE(panel->mask(), CustomContainer::roundedRegion(panel->size(), m.logical(6)));
        cfg.borderRadius = 0;
        panel->setConfig(cfg);
        // QWidget returns an empty region when no mask is set, so empty here means unclipped, not
        // fully hidden.
        QVERIFY(panel->mask().isEmpty());
    }

    void contentIsClippedAndTheBorderLiesOverIt() {
        QWidget window;
        window.resize(1440, 900);
        CustomContainerConfig cfg;
        cfg.borderRadius = 8;
        cfg.horizontalPadding = 0;
        cfg.verticalPadding = 0;
        cfg.alignment = Qt::Alignment();  // the content fills the panel
        cfg.borderColor = QColor(Qt::white);
        cfg.width = 60;
        cfg.height = 40;
        auto* fill = new Painted(Qt::red);
        auto* panel = new CustomContainer(fill, cfg, &window);
        panel->move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The content reaches the panel's very edge, so the white read at the edges below must be
        // painted over it.
        QCOMPARE(fill->geometry(), panel->rect());
        QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; clearing it makes zero alpha at the corners
        // mean that nothing was drawn there.
        img.fill(Qt::transparent);
        panel->render(&img);
        const int w = img.width(), h = img.height();
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);                        // outside the rounded corner
        QCOMPARE(qAlpha(img.pixel(w - 1, h - 1)), 0);
        QCOMPARE(img.pixel(w / 2, h / 2), QColor(Qt::red).rgba());   // content in the middle
        // The border covers the content's edge (red has no green; the line is white).
        QVERIFY(qGreen(img.pixel(w / 2, 0)) > 200);
        QVERIFY(qGreen(img.pixel(0, h / 2)) > 200);
    }

    void backdropIsWhatLiesBehind() {
        QWidget window;
        window.resize(300, 120);
        auto* stage = new TwoTone;
        stage->setParent(&window);
        stage->setGeometry(0, 0, 300, 120);
        auto* below = new Painted(Qt::yellow, stage);  // stacked under the panel
        below->setGeometry(100, 10, 20, 20);
        CustomContainerConfig cfg;
        cfg.glass = true;
        cfg.borderRadius = 0;
        auto* panel = new CustomContainer(new Painted(Qt::white), cfg, stage);
        // The stage changes colour at x = 150, which is x = 60 inside the panel. The yellow
        // sibling starts at panel x = 10 and the green one at x = 90, which places the sample
        // points below.
        panel->setGeometry(90, 0, 120, 60);
        auto* above = new Painted(Qt::green, stage);  // stacked over the panel
        above->setGeometry(180, 10, 20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage sharp = CustomContainer::grabBackdrop(panel, panel->rect());
        QCOMPARE(sharp.size(), QSize(120, 60));
        QCOMPARE(sharp.pixel(2, 50), QColor(Qt::red).rgba());       // the stage, left half
        QCOMPARE(sharp.pixel(118, 50), QColor(Qt::blue).rgba());    // right half
        QCOMPARE(sharp.pixel(15, 15), QColor(Qt::yellow).rgba());   // a sibling below the panel
        QCOMPARE(sharp.pixel(95, 15), QColor(Qt::blue).rgba());     // not the sibling above it
        QCOMPARE(sharp.pixel(40, 30), QColor(Qt::red).rgba());      // nor the panel's own content

        QTRY_VERIFY(!panel->backdrop().isNull());  // grabbed once shown
        const QImage blurred = panel->backdrop().toImage();
        QCOMPARE(blurred.size(), panel->size() * panel->devicePixelRatio());
        // Sampled near the far ends, well away from the colour change at x = 60, where blurring
        // mixes red and blue.
        const QRgb left = blurred.pixel(2, 30), right = blurred.pixel(117, 30);
        QVERIFY(qRed(left) > qRed(right));
        QVERIFY(qBlue(right) > qBlue(left));
        QVERIFY(qGreen(blurred.pixel(95, 15)) < 40);
        // Resizing grabs again at the new size.
        panel->resize(100, 40);
        QTRY_COMPARE(panel->backdrop().size(), QSize(100, 40) * panel->devicePixelRatio());
    }
};

VEXARIN_TEST(PanelTest)
#include "tst_panel.moc"
