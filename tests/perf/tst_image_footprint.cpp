// Images the role web keeps between paints are at the size and pixel ratio they are drawn at, and
// drawing from them looks as drawing from a large raster of the same drawing did.
#include "test_registry.h"
#include "ri_sample_web.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
QImage renderAt(QWidget& w, double dpr) {
    QImage img(QSize(int(std::ceil(w.width() * dpr)), int(std::ceil(w.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The largest difference of any channel of any pixel, and how many pixels differ by more than 8.
struct Difference {
    int largest = 0;
    int over8 = 0;
};
Difference compareImages(const QImage& a, const QImage& b) {
    Difference d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int v = std::max({std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                                    std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
            d.largest = std::max(d.largest, v);
            if (v > 8) ++d.over8;
        }
    }
    return d;
}

bool waitForBake(RiWebCore& core) {
    QSignalSpy spy(&core, &RiWebCore::logoBakeFinished);
    return core.logoBaked() || spy.wait(10000);
}
}  // namespace

class ImageFootprintTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Held at its still look, so every render is the same frame.
        setReduceMotion(true);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
    }
    void cleanup() { setReduceMotion(false); }

    void theCoreKeepsItsLogoAtTheDrawnSize_data() {
        QTest::addColumn<double>("web");     // the web's own side
        QTest::addColumn<int>("widget");     // the core widget's side
        QTest::addColumn<double>("dpr");
        QTest::newRow("design size") << 336.0 << 336 << 1.0;
        QTest::newRow("design size, hi-dpi") << 336.0 << 336 << 2.0;
        QTest::newRow("large web shown smaller") << 680.0 << 510 << 1.0;
        QTest::newRow("large web, fractional ratio") << 680.0 << 680 << 1.5;
    }
    void theCoreKeepsItsLogoAtTheDrawnSize() {
        QFETCH(double, web);
        QFETCH(int, widget);
        QFETCH(double, dpr);
        RiWebCore core;
        core.setWebGeometry(RiCoreGeometry::forSize(web));
        core.resize(widget, widget);
        QVERIFY(waitForBake(core));
        // The frame the widget paints on a screen of this pixel ratio.
        core.currentPainter(dpr);
        // The mark is 38 design units tall, a unit being the spoke length over 112, and its ink is
        // 88 wide for 90 tall; a web pixel is widget / web widget pixels, each dpr device pixels
        // (never fewer than one: the painter composes the logo at no less than a device pixel a web
        // pixel).
        const double unit = (web / 2.0 - web / 6.0) / 112.0;
        const double height = 38.0 * unit * std::max(1.0, (widget / web) * dpr);
        const QSize expected(int(std::lround(height * 88.0 / 90.0)), int(std::lround(height)));
        QCOMPARE(core.logoImage().size(), expected);
        // What the widget paints itself keeps the same image.
        if (dpr == 1.0) {
            const qint64 key = core.logoImage().cacheKey();
            renderAt(core, 1.0);
            QCOMPARE(core.logoImage().cacheKey(), key);
        }
        // Another pixel ratio replaces it rather than keeping both.
        core.currentPainter(2.0 * dpr);
        QCOMPARE(core.logoImage().height(), int(std::lround(38.0 * unit * std::max(1.0, (widget / web) * 2.0 * dpr))));
    }

    // The still look and the fullest breath, at one and two device pixels a pixel, against pictures
    // of the same frames made when every image was kept at full resolution (the logo at ten times its
    // size, the ring glows at the device's).
    void theCorePictureIsUnchanged_data() {
        QTest::addColumn<bool>("still");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QString>("picture");
        QTest::newRow("still, ratio 1") << true << 1.0 << QStringLiteral("web_core_still_240_x1.png");
        QTest::newRow("fullest breath, ratio 2") << false << 2.0 << QStringLiteral("web_core_breath_240_x2.png");
    }
    void theCorePictureIsUnchanged() {
        QFETCH(bool, still);
        QFETCH(double, dpr);
        QFETCH(QString, picture);
        constexpr double kWeb = 240.0;
        setReduceMotion(still);
        RiWebCore core;
        core.setWebGeometry(RiCoreGeometry::forSize(kWeb));
        core.resize(int(kWeb), int(kWeb));
        if (!still) {
            core.breathController()->stop();
            core.breathController()->setValue(1.0);
        }
        QVERIFY(waitForBake(core));
        QImage now(QSize(int(kWeb * dpr), int(kWeb * dpr)), QImage::Format_ARGB32_Premultiplied);
        now.setDevicePixelRatio(dpr);
        now.fill(QColor(0x10, 0x16, 0x20));
        {
            QPainter p(&now);
            core.currentPainter(dpr).paint(p, QSizeF(kWeb, kWeb));
        }
        const QImage expected(QStringLiteral(VEXARIN_FIXTURES_DIR "/role_insights/") + picture);
        QVERIFY(!expected.isNull());
        QCOMPARE(expected.size(), now.size());
        const Difference d = compareImages(now, expected);
        QVERIFY2(d.largest <= 8, qPrintable(QStringLiteral("largest %1, %2 pixels over 8").arg(d.largest).arg(d.over8)));
    }

    void aWebOutOfSightHoldsNoPicture() {
        const RiStatList stats = sampleWebStats();
        QWidget page;
        auto* radar = new RoleInsightsRadar(&page);
        radar->resize(400, 400);
        radar->setWeb(stats, 400.0, riWebScale(400.0), std::nullopt);
        page.resize(400, 400);
        page.show();
        QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
        page.render(&target);
        QVERIFY(radar->wheelLayer()->isCacheValid());
        QVERIFY(radar->playerLayer()->isCacheValid());
        const int renders = radar->wheelLayer()->renderCount();
        page.hide();
        QVERIFY(!radar->wheelLayer()->isCacheValid());
        QVERIFY(!radar->playerLayer()->isCacheValid());
        // Shown again, it paints once and looks as before.
        QImage before = target.copy();
        page.show();
        target.fill(Qt::transparent);
        page.render(&target);
        QVERIFY(radar->wheelLayer()->isCacheValid());
        QCOMPARE(radar->wheelLayer()->renderCount(), renders + 1);
        QCOMPARE(compareImages(target, before).largest, 0);
    }

    // The glow cache keeps what is drawn again and again: past its bounds the glow used longest ago
    // goes, never one still drawn on every frame.
    void theGlowCacheDropsTheLeastRecentlyUsed() {
        GlowCache& cache = GlowCache::instance();
        cache.clear();
        QPainterPath hot;
        hot.addEllipse(QPointF(0, 0), 40, 40);
        const qint64 hotKey = cache.glow(QStringLiteral("hot"), hot, Qt::white, 4.0, 1.0).image.cacheKey();
        QPainterPath big;
        big.addRect(0, 0, 600, 600);
        for (int i = 0; i < 80; ++i) {
            cache.glow(QStringLiteral("big-%1").arg(i), big, Qt::white, 4.0, 1.0);
            QCOMPARE(cache.glow(QStringLiteral("hot"), hot, Qt::white, 4.0, 1.0).image.cacheKey(), hotKey);
            QVERIFY(cache.bytes() <= GlowCache::kMaxBytes);
        }
        QVERIFY(cache.size() < 81);
        cache.clear();
    }

    // The core's pictures go when it is out of sight, but not while it only moves between the two
    // views of the panel (hidden and shown again in the same turn).
    void aCoreOutOfSightLetsItsGlowsGo() {
        GlowCache::instance().clear();
        QWidget host;
        auto* core = new RiWebCore(&host);
        core->setWebGeometry(RiCoreGeometry::forSize(336));
        core->resize(336, 336);
        host.resize(336, 336);
        host.show();
        QVERIFY(waitForBake(*core));
        QImage target(336, 336, QImage::Format_ARGB32_Premultiplied);
        host.render(&target);
        const qint64 drawn = GlowCache::instance().bytes();
        QVERIFY(drawn > 0);
        core->hide();
        core->show();
        QCoreApplication::processEvents();
        QCOMPARE(GlowCache::instance().bytes(), drawn);
        host.hide();
        QTRY_COMPARE(GlowCache::instance().bytes(), qint64(0));
        QVERIFY(core->logoImage().isNull());
        // Shown again, it draws the same picture.
        QImage before = target.copy();
        host.show();
        target.fill(Qt::transparent);
        host.render(&target);
        QCOMPARE(compareImages(target, before).largest, 0);
    }

    void theCoreLooksAsWhenDrawnFromALargeRaster_data() {
        QTest::addColumn<double>("web");
        QTest::addColumn<double>("dpr");
        QTest::newRow("336 at 1") << 336.0 << 1.0;
        QTest::newRow("336 at 2") << 336.0 << 2.0;
        QTest::newRow("680 at 1.5") << 680.0 << 1.5;
    }
    void theCoreLooksAsWhenDrawnFromALargeRaster() {
        QFETCH(double, web);
        QFETCH(double, dpr);
        RiWebCore core;
        core.setWebGeometry(RiCoreGeometry::forSize(web));
        core.resize(int(web), int(web));
        QVERIFY(waitForBake(core));
        auto paintOn = [&](const PerfCorePainter& painter) {
            QImage img(QSize(int(std::ceil(web * dpr)), int(std::ceil(web * dpr))), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            QPainter p(&img);
            painter.paint(p, QSizeF(web, web));
            return img;
        };
        const QImage now = paintOn(core.currentPainter(dpr));
        if (dpr == 1.0) QCOMPARE(renderAt(core, 1.0), now);

        // The same frame painted from the drawing rasterised at ten times its size, cut to its ink.
        const std::optional<RiBakedLogo> large = riBakeLogo(RiWebCore::kLogoPath);
        QVERIFY(large && large->bounds);
        PerfCorePainter painter = core.currentPainter(dpr);
        painter.logo = large->image;
        painter.logoSource = QRectF(*large->bounds);
        const QImage reference = paintOn(painter);
        const Difference d = compareImages(now, reference);
        QVERIFY2(d.largest <= 12 && d.over8 <= 8, qPrintable(QStringLiteral("largest %1, %2 pixels over 8").arg(d.largest).arg(d.over8)));
        // And the logo is really there: the picture differs from the rings alone.
        PerfCorePainter rings = painter;
        rings.logo = QImage();
        const QImage bare = paintOn(rings);
        QVERIFY(compareImages(now, bare).over8 > 50);
    }
};

VEXARIN_TEST(ImageFootprintTest)
#include "tst_image_footprint.moc"
