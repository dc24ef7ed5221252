// What the app lets go once a page has settled comes back the same: glows not drawn for a while are
// made again pixel for pixel.
#include "test_registry.h"
#include "ri_sample_web.h"

#include "core/utils/clock.h"
#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"
#include "presentation/widgets/role_insights/role_insights_radar.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>

namespace {
QImage drawGlow(const QString& key, double sigma) {
    QImage target(160, 120, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainterPath path;
    path.addRoundedRect(40, 30, 80, 60, 12, 12);
    QPainter p(&target);
    GlowCache::instance().paint(p, key, path, QColor(0xCC3D8BFF), sigma);
    return target;
}
}  // namespace

class SettledMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { GlowCache::instance().clear(); }

    // Of the glows, those drawn within the span stay; the others go, and drawn again they are the
    // same picture.
    void glowsNotDrawnForAWhileGoAndComeBackTheSame_data() {
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("drawn just before") << qint64(0) << true;
        QTest::newRow("drawn inside the span") << qint64(3999) << true;
        QTest::newRow("not drawn for the span") << qint64(4000) << false;
        QTest::newRow("not drawn for long") << qint64(60000) << false;
    }
    void glowsNotDrawnForAWhileGoAndComeBackTheSame() {
        QFETCH(qint64, idleMs);
        QFETCH(bool, kept);
        ManualClock clock;
        GlowCache& cache = GlowCache::instance();
        cache.clear();
        const QImage idle = drawGlow(QStringLiteral("idle"), 6.0);
        clock.advance(5000);
        const QImage busy = drawGlow(QStringLiteral("busy"), 9.0);
        // The idle one is drawn again idleMs before the sweep, the busy one at the sweep.
        clock.advance(20000 - idleMs);
        QCOMPARE(drawGlow(QStringLiteral("idle"), 6.0), idle);
        clock.advance(idleMs);
        QCOMPARE(drawGlow(QStringLiteral("busy"), 9.0), busy);
        const qint64 both = cache.bytes();
        QCOMPARE(cache.size(), 2);

        cache.dropUnusedFor(4000);
        QCOMPARE(cache.size(), kept ? 2 : 1);
        QVERIFY(kept ? cache.bytes() == both : cache.bytes() < both);
        QCOMPARE(drawGlow(QStringLiteral("idle"), 6.0), idle);
        QCOMPARE(drawGlow(QStringLiteral("busy"), 9.0), busy);
        QCOMPARE(cache.size(), 2);
        QCOMPARE(cache.bytes(), both);
    }

    // A web on screen, its core's glows let go, draws the same picture pixel for pixel.
    void aWebDrawsTheSameOnceItsGlowsWentAway() {
        setReduceMotion(true);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        const RiStatList stats = sampleWebStats();
        QWidget page;
        auto* radar = new RoleInsightsRadar(&page);
        radar->resize(400, 400);
        radar->setWeb(stats, 400.0, riWebScale(400.0), std::nullopt);
        auto* core = new RiWebCore(&page);
        core->setWebGeometry(RiCoreGeometry::forSize(400));
        core->resize(400, 400);
        page.resize(400, 400);
        page.show();
        QSignalSpy baked(core, &RiWebCore::logoBakeFinished);
        QVERIFY(core->logoBaked() || baked.wait(10000));
        QImage before(400, 400, QImage::Format_ARGB32_Premultiplied);
        before.fill(Qt::transparent);
        page.render(&before);
        QVERIFY(GlowCache::instance().size() > 0);

        GlowCache::instance().dropUnusedFor(0);
        QCOMPARE(GlowCache::instance().size(), 0);
        QImage after(400, 400, QImage::Format_ARGB32_Premultiplied);
        after.fill(Qt::transparent);
        page.render(&after);
        QVERIFY(GlowCache::instance().size() > 0);
        setReduceMotion(false);
        QCOMPARE(after, before);
    }
};
VEXARIN_TEST(SettledMemoryTest)

#include "tst_settled_memory.moc"
