/*
 * Checks pgaStrokeBox against a plain reference: the same box drawn as a single antialiased
 * rounded rectangle. Each data row paints both onto equal opaque images, with the same offset and
 * device ratio, and compares them channel by channel. A second test looks at what the call leaves
 * behind on the caller's painter, and at pixels on both sides of a clip.
 */
#include "test_registry.h"

#include "presentation/widgets/pga/pga_paint.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cstdlib>

// Lets Qt Test carry the optional fill as a column; it has to stand at global scope, before the
// first addColumn or QFETCH of that type.
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {
const QColor kGround = QColor::fromRgba(0xFF04080E);

// The box as one rounded outline: corners of 2, a border as wide as the zoom, inside r.
void wholeOutline(QPainter& p, const QRectF& r, double zoom, const QColor& border, std::optional<QColor> fill) {
    // A pen straddles its path, so the path is inset by half the zoom to keep the border inside r.
    // At zoom 1.25 a left edge of 10.5 puts the path at 11.125, and the border covers 10.5 to
    // 11.75 with a corner radius of 2.5.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, zoom));
    p.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r.adjusted(zoom / 2, zoom / 2, -zoom / 2, -zoom / 2), 2 * zoom, 2 * zoom);
}

// The size is in device pixels; the caller sets the ratio afterwards.
QImage ground(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kGround);
    return img;
}

// Largest difference in any one channel of any pixel, 0 for equal images. Both must have the same
// size and a 32-bit format, since b is read by the bounds of a.
int worstChannel(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
    }
    return worst;
}
}  // namespace

class PgaBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheWholeOutline_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<std::optional<QColor>>("fill");
        const QColor hairline = QColor::fromRgba(0xFF1B2636), red = QColor::fromRgba(0xFFE64748);
        // Half-transparent colours show a pixel painted twice, at a join or where border and fill
        // overlap, which opaque ones would hide.
        const QColor glassBorder = QColor::fromRgba(0x80E64748), glassFill = QColor::fromRgba(0x6034C0F0);
        const std::optional<QColor> card = QColor::fromRgba(0xFF0A111B), none;
        QTest::newRow("zoom 1, widget box") << 1.0 << QRectF(0, 0, 640, 240) << QPoint() << 1.0 << red << card;
        QTest::newRow("zoom 1, no fill") << 1.0 << QRectF(3, 5, 200, 90) << QPoint() << 1.0 << hairline << none;
        QTest::newRow("zoom 1, translucent") << 1.0 << QRectF(2, 2, 300, 120) << QPoint() << 1.0 << glassBorder
                                             << std::optional<QColor>(glassFill);
        QTest::newRow("zoom 1.25, half pixels") << 1.25 << QRectF(10.5, 7.25, 400.5, 150.75) << QPoint() << 1.0 << red << card;
        QTest::newRow("zoom 1.5, translucent") << 1.5 << QRectF(4, 4, 333, 177) << QPoint() << 1.0 << glassBorder
                                               << std::optional<QColor>(glassFill);
        QTest::newRow("zoom 2") << 2.0 << QRectF(0, 0, 500, 300) << QPoint() << 1.0 << hairline << card;
        QTest::newRow("moved by the painter") << 1.0 << QRectF(0, 0, 300, 100) << QPoint(17, 33) << 1.0 << red << card;
        QTest::newRow("device ratio 2") << 1.0 << QRectF(0, 0, 300, 100) << QPoint() << 2.0 << red << card;
        QTest::newRow("device ratio 1.5") << 1.0 << QRectF(1, 1, 300, 100) << QPoint() << 1.5 << red << card;
        QTest::newRow("too small for runs") << 1.0 << QRectF(0, 0, 8, 40) << QPoint() << 1.0 << red << card;
    }
    // The box drawn in pieces covers each pixel as the whole outline does, within 3 levels.
    void matchesTheWholeOutline() {
        QFETCH(double, zoom);
        QFETCH(QRectF, box);
        QFETCH(QPoint, offset);
        QFETCH(qreal, dpr);
        QFETCH(QColor, border);
        QFETCH(std::optional<QColor>, fill);
        // Leaves 8 logical pixels to the right and below, so paint outside the box is compared
        // too. The moved row gives 300 + 17 + 8 = 325 by 100 + 33 + 8 = 141.
        const QSize logical(int(box.right()) + offset.x() + 8, int(box.bottom()) + offset.y() + 8);
        QImage drawn = ground(logical * dpr), reference = ground(logical * dpr);
        // Set before a painter opens, so both drawings use logical coordinates; at ratio 2 a 308
        // by 108 canvas has 616 by 216 pixels.
        drawn.setDevicePixelRatio(dpr);
        reference.setDevicePixelRatio(dpr);
        {
            // The inner scopes end each painter before the image is read.
            QPainter p(&drawn);
            p.translate(offset);
            pgaStrokeBox(p, box, zoom, border, fill);
        }
        {
            QPainter p(&reference);
            p.translate(offset);
            wholeOutline(p, box, zoom, border, fill);
        }
        QVERIFY2(worstChannel(drawn, reference) <= 3, qPrintable(QStringLiteral("worst channel %1").arg(worstChannel(drawn, reference))));
    }

    // A clip the caller set still holds, and the painter is left with the outline's pen and brush.
    void keepsTheCallersClipAndLeavesItsPen() {
        QImage img = ground(QSize(400, 200));
        const QColor border = QColor::fromRgba(0xFFE64748), fill = QColor::fromRgba(0xFF0A111B);
        QPainter p(&img);
        // Cuts the box, which runs from x 10 to 390, so that its right part must stay unpainted.
        p.setClipRect(QRect(0, 0, 200, 200));
        pgaStrokeBox(p, QRectF(10, 10, 380, 180), 1.0, border, fill);
        QCOMPARE(p.pen().color(), border);
        QCOMPARE(p.pen().widthF(), 1.0);
        QCOMPARE(p.brush().color(), fill);
        QVERIFY(p.testRenderHint(QPainter::Antialiasing));
        QVERIFY(p.hasClipping());
        QCOMPARE(p.clipBoundingRect().toRect(), QRect(0, 0, 200, 200));
        // Painting has to be finished before pixels are read from the image.
        p.end();
        // The fill is opaque, so inside the clip it replaces the ground exactly. The next three
        // points lie beyond x 200: in the interior, on the top border at y 10, and on the right
        // border, which covers 389 to 390.
        QCOMPARE(img.pixelColor(100, 100), fill);
        QCOMPARE(img.pixelColor(300, 100), kGround);
        QCOMPARE(img.pixelColor(300, 10), kGround);
        QCOMPARE(img.pixelColor(389, 100), kGround);
    }
};

VEXARIN_TEST(PgaBoxTest)
#include "tst_pga_box.moc"
