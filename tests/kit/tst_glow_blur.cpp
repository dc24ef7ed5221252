// The colour blur against the plain definition it stands for: three passes of a box along the
// rows, then along the columns, each output the mean (rounded down) of the 2r + 1 pixels around it,
// edges clamped, channel by channel.
#include "test_registry.h"

#include "presentation/widgets/common/glow_cache.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>

namespace {
QImage randomPremultiplied(QSize size, quint32 seed) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int a = int(rng.bounded(256));
            img.setPixel(x, y, qRgba(int(rng.bounded(a + 1)), int(rng.bounded(a + 1)), int(rng.bounded(a + 1)), a));
        }
    return img;
}

QImage plainBlur(QImage img, double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
    const int w = img.width(), h = img.height(), win = 2 * r + 1;
    for (int pass = 0; pass < 6; ++pass) {
        const bool rows = pass % 2 == 0;
        const QImage in = img;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int s[4] = {0, 0, 0, 0};
                for (int i = -r; i <= r; ++i) {
                    const QRgb v = rows ? in.pixel(std::clamp(x + i, 0, w - 1), y) : in.pixel(x, std::clamp(y + i, 0, h - 1));
                    s[0] += qRed(v), s[1] += qGreen(v), s[2] += qBlue(v), s[3] += qAlpha(v);
                }
                img.setPixel(x, y, qRgba(s[0] / win, s[1] / win, s[2] / win, s[3] / win));
            }
    }
    return img;
}
}  // namespace

class GlowBlurTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourBlurIsTheBoxBlurItStandsFor_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("sigma");
        QTest::newRow("one pixel") << QSize(1, 1) << 5.0;
        QTest::newRow("shorter than the box") << QSize(40, 3) << 5.0;
        QTest::newRow("narrower than the box") << QSize(3, 40) << 5.0;
        QTest::newRow("odd size, small sigma") << QSize(37, 23) << 1.0;
        QTest::newRow("locked page's sigma") << QSize(61, 47) << 5.0;
        QTest::newRow("box wider than the image") << QSize(20, 18) << 12.5;
        // Sums past 16 bits: the channels are averaged one by one.
        QTest::newRow("box of more than 257 pixels") << QSize(9, 7) << 130.0;
    }
    void colourBlurIsTheBoxBlurItStandsFor() {
        QFETCH(QSize, size);
        QFETCH(double, sigma);
        const QImage source = randomPremultiplied(size, quint32(size.width() * 131 + size.height()));
        QImage blurred = source;
        GlowCache::blurColour(blurred, sigma);
        QCOMPARE(blurred, plainBlur(source, sigma));
    }

    // Inside a wider line the image's padding is left alone: the blur reads and writes its pixels only.
    void aPaddedLineKeepsItsPadding() {
        QImage wide = randomPremultiplied(QSize(30, 20), 7);
        const QImage part = wide.copy(0, 0, 25, 20);
        QImage view(wide.bits(), 25, 20, wide.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        GlowCache::blurColour(view, 3.0);
        QCOMPARE(view.copy(), plainBlur(part, 3.0));
        const QImage original = randomPremultiplied(QSize(30, 20), 7);
        for (int y = 0; y < 20; ++y)
            for (int x = 25; x < 30; ++x) QCOMPARE(wide.pixel(x, y), original.pixel(x, y));
    }
};
VEXARIN_TEST(GlowBlurTest)

#include "tst_glow_blur.moc"
