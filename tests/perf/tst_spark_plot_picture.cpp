// The monitor's sparkline plot draws its line once per painter, size and pixel ratio and copies
// that picture on every other repaint, looking as the line drawn straight onto the screen.
#include "test_registry.h"

#include "presentation/widgets/perf_monitor/perf_widgets.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {
std::shared_ptr<const QList<double>> series(int n, double phase) {
    auto v = std::make_shared<QList<double>>();
    for (int i = 0; i < n; ++i) v->append(8 + 6 * std::sin((i + phase) / 9.0) + (i % 97 == 0 ? 20 : 0));
    return v;
}

QImage shot(QWidget& w, double dpr) {
    QImage img(QSize(int(w.width() * dpr), int(w.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(QColor(0x14, 0x1b, 0x26));
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

int largestDifference(const QImage& a, const QImage& b) {
    int d = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d = std::max({d, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return d;
}
}  // namespace

class SparkPlotPictureTest : public QObject {
    Q_OBJECT
private slots:
    void repaintsCopyThePicture() {
        SparkPlot plot;
        plot.resize(420, 80);
        const auto values = series(600, 0);
        plot.setPainter(SparkPainter(values, 0, 40, QColor(0x3d, 0x8b, 0xff), 16.0, 24.0, 30.0));
        shot(plot, 1.0);
        shot(plot, 1.0);
        shot(plot, 1.0);
        QCOMPARE(plot.plotRenders(), 1);
        // The same series again (a refresh that changed nothing): still the one picture.
        plot.setPainter(SparkPainter(values, 0, 40, QColor(0x3d, 0x8b, 0xff), 16.0, 24.0, 30.0));
        shot(plot, 1.0);
        QCOMPARE(plot.plotRenders(), 1);
        // New values, a new size, another pixel ratio: drawn again, once each.
        plot.setPainter(SparkPainter(series(600, 5), 0, 40, QColor(0x3d, 0x8b, 0xff), 16.0, 24.0, 30.0));
        shot(plot, 1.0);
        shot(plot, 1.0);
        QCOMPARE(plot.plotRenders(), 2);
        plot.resize(300, 80);
        shot(plot, 1.0);
        QCOMPARE(plot.plotRenders(), 3);
        shot(plot, 2.0);
        QCOMPARE(plot.plotRenders(), 4);
    }

    void thePictureLooksAsTheLineDrawnDirectly_data() {
        QTest::addColumn<double>("dpr");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }
    void thePictureLooksAsTheLineDrawnDirectly() {
        QFETCH(double, dpr);
        const SparkPainter painter(series(600, 3), 0, 40, QColor(0x3d, 0x8b, 0xff), 16.0, 24.0, 30.0);
        SparkPlot plot;
        plot.resize(420, 80);
        plot.setPainter(painter);
        shot(plot, dpr);
        const QImage copied = shot(plot, dpr);  // the second paint copies the picture
        QImage direct(copied.size(), QImage::Format_ARGB32_Premultiplied);
        direct.setDevicePixelRatio(dpr);
        direct.fill(QColor(0x14, 0x1b, 0x26));
        {
            QPainter p(&direct);
            painter.paint(p, QSizeF(420, 80));
        }
        QVERIFY(largestDifference(copied, direct) <= 3);
        // And there is a line to see.
        QImage empty(copied.size(), QImage::Format_ARGB32_Premultiplied);
        empty.fill(QColor(0x14, 0x1b, 0x26));
        QVERIFY(largestDifference(copied, empty) > 100);
    }
};

VEXARIN_TEST(SparkPlotPictureTest)
#include "tst_spark_plot_picture.moc"
