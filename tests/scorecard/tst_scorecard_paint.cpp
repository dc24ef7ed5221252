/*
 * Compares two ways of painting the same box by drawing each into an image of its own and
 * measuring the largest colour difference between them. It also checks that the faster one leaves
 * the pixels around the box alone, and the inside too when no fill is given.
 */
#include "test_registry.h"

#include "presentation/widgets/pga/pga_paint.h"
#include "presentation/widgets/pga/scorecard/sc_layout.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {
// Starts from the same opaque background each time, so translucent borders blend with equal
// colours and untouched pixels can be recognised.
QImage drawn(QSize size, const std::function<void(QPainter&)>& paint) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgba(0xFF04080E));
    QPainter p(&img);
    paint(p);
    return img;
}

// Takes the worst single channel of the worst pixel, so one wrong corner is not averaged away.
// Alpha is not compared, and b must be at least as large as a.
int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}
}  // namespace

class ScorecardPaintTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The cheap box reads as the kit's antialiased box: same corners, same edges, same body.
    void boxMatchesTheKitBox_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("1.0") << 1.0 << QRectF(3, 4, 180, 90);
        QTest::newRow("0.9") << 0.9 << QRectF(3, 4, 180, 90);
        QTest::newRow("1.5") << 1.5 << QRectF(3, 4, 180, 90);
        QTest::newRow("too small for the split") << 1.0 << QRectF(3, 4, 12, 9);
    }
    void boxMatchesTheKitBox() {
        QFETCH(double, zoom);
        QFETCH(QRectF, box);
        // The border is white at alpha 20 of 255. At full coverage it lifts red by about 19 over
        // these dark colours, more than the 12 allowed below.
        const QColor border = QColor::fromRgba(0x14FFFFFF), fill = QColor::fromRgba(0xFF070D16);
        const QSize size(200, 110);
        const QImage kit = drawn(size, [&](QPainter& p) { pgaStrokeBox(p, box, zoom, border, fill); });
        const QImage fast = drawn(size, [&](QPainter& p) { scPaintBox(p, box, zoom, border, fill); });
        QVERIFY2(largestDifference(kit, fast) <= 12, qPrintable(QString::number(largestDifference(kit, fast))));
        // Nothing is drawn outside the box.
        QCOMPARE(fast.pixel(1, 1), QColor::fromRgba(0xFF04080E).rgba());
        // For the wide box the right edge is 3 + 180 = 183 and the bottom 4 + 90 = 94, so this
        // reads pixel (185, 96), still inside the 200 by 110 image.
        QCOMPARE(fast.pixel(int(box.right()) + 2, int(box.bottom()) + 2), QColor::fromRgba(0xFF04080E).rgba());
        const QImage outline = drawn(size, [&](QPainter& p) { scPaintBox(p, box, zoom, border, std::nullopt); });
        QCOMPARE(outline.pixel(int(box.center().x()), int(box.center().y())), QColor::fromRgba(0xFF04080E).rgba());
    }
};

VEXARIN_TEST(ScorecardPaintTest)
#include "tst_scorecard_paint.moc"
