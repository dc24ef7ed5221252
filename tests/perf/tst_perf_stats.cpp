/*
 * Checks frame and operation timing statistics with Qt Test, using hand-computed inputs and no
 * real clock. Samples go into a fixed-size ring or a per-operation or per-route accumulator, and
 * the results are read back directly or through a snapshot built with from(). The slots share no
 * state, since each builds its own objects, so they can run in any order. The expected values pin
 * boundary handling, rounding and empty input.
 */
#include "test_registry.h"

#include "core/services/performance/perf_process.h"
#include "core/services/performance/perf_ring_buffer.h"
#include "core/services/performance/perf_stats.h"

#include <QTest>
#include <stdexcept>

// Lets the expected column carry a FrameClass through Qt's meta-type system, which addColumn and
// QFETCH rely on.
Q_DECLARE_METATYPE(FrameClass)

class PerfStatsTest : public QObject {
    Q_OBJECT
private slots:
    void ringKeepsTheNewestInOrder() {
        RingBuffer<int> ring(3);
        for (int i = 1; i <= 5; ++i) ring.add(i);
        // Five adds into three slots overwrite 1 and 2; the list must still run from oldest to
        // newest, wherever the write position stands.
        QCOMPARE(ring.toList(), (QList<int>{3, 4, 5}));
        QCOMPARE(ring.last(), 5);
        QCOMPARE(ring.length(), 3);
    }

    void emptyRingHasNoLastAndYieldsNothing() {
        RingBuffer<int> ring(4);
        QVERIFY(ring.toList().isEmpty());
        try {
            (void)ring.last();
            // Reached only if last() returned normally; an empty ring has to throw instead of
            // handing back a default value.
            QFAIL("last of an empty ring must fail");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No element"));
        }
    }

    void clearedRingStartsAtSlotZero() {
        RingBuffer<int> ring(3);
        for (int i = 0; i < 5; ++i) ring.add(i);
        // Guards the check after clear(): with the write position already at 0, that check would
        // prove nothing.
        QVERIFY(ring.nextSlot() != 0);
        ring.clear();
        QVERIFY(ring.isEmpty());
        QCOMPARE(ring.nextSlot(), 0);
        ring.add(9);
        QCOMPARE(ring.toList(), QList<int>{9});
    }

    // Qt Test pairs this with classifyFrame through the _data suffix and runs that slot once per
    // row.
    void classifyFrame_data() {
        QTest::addColumn<double>("build");
        QTest::addColumn<double>("raster");
        QTest::addColumn<double>("span");
        QTest::addColumn<FrameClass>("expected");
        QTest::newRow("long span is a freeze") << 20.0 << 5.0 << 600.0 << FrameClass::freeze;
        // The 500 limit is inclusive, and work of 1 ms shows that span alone can make a freeze.
        QTest::newRow("span of exactly 500") << 1.0 << 1.0 << 500.0 << FrameClass::freeze;
        // A span of 120 is well under 500, so here the work time decides.
        QTest::newRow("work of 100") << 100.0 << 1.0 << 120.0 << FrameClass::freeze;
        QTest::newRow("build 16.7 is smooth") << 16.7 << 2.0 << 20.0 << FrameClass::smooth;
        QTest::newRow("raster 16.8 is jank") << 2.0 << 16.8 << 20.0 << FrameClass::jank;
        QTest::newRow("build 33.4 is severe") << 33.4 << 2.0 << 40.0 << FrameClass::severe;
        // A NaN build must not hide the raster time: 40.0 still has to give severe.
        QTest::newRow("build not a number leaves raster") << qQNaN() << 40.0 << 45.0 << FrameClass::severe;
    }
    void classifyFrame() {
        QFETCH(double, build);
        QFETCH(double, raster);
        QFETCH(double, span);
        QFETCH(FrameClass, expected);
        const FrameSample sample{0, 0, build, raster, span};
        // The leading :: is needed because the slot of the same name hides the free function
        // inside this class.
        QCOMPARE(::classifyFrame(sample.workMs(), sample.spanMs), expected);
    }

    void operationStatsOfOneAndNoCalls() {
        OperationStats none(QStringLiteral("op"));
        const auto empty = OperationSnapshot::from(none);
        // With no calls there is nothing to index or divide by, so the snapshot must report zeros.
        QCOMPARE(empty.p50Ms, 0.0);
        QCOMPARE(empty.p95Ms, 0.0);
        QCOMPARE(empty.avgMs, 0.0);

        OperationStats one(QStringLiteral("op"));
        one.add(12.5);
        const auto s = OperationSnapshot::from(one);
        QCOMPARE(s.p50Ms, 12.5);
        QCOMPARE(s.p95Ms, 12.5);
        QCOMPARE(s.maxMs, 12.5);
        QCOMPARE(s.lastMs, 12.5);
        QCOMPARE(s.avgMs, 12.5);
    }

    void percentileIndexesOfSixtyFour() {
        OperationStats stats(QStringLiteral("op"));
        // Added in descending order so the sort is really exercised.
        for (int i = 63; i >= 0; --i) stats.add(i);
        QCOMPARE(stats.p50(), 32.0);  // 31.5 rounds away from zero
        QCOMPARE(stats.p95(), 60.0);  // 59.85
    }

    void onlyTheLastSixtyFourEnterThePercentiles() {
        OperationStats stats(QStringLiteral("op"));
        // Six huge calls first, then 64 of 1..64: the huge ones drop out of the window.
        for (int i = 0; i < 6; ++i) stats.add(1000.0, i == 0);
        for (int i = 1; i <= 64; ++i) stats.add(i);
        // Count, failures, maximum and total cover all 70 calls, including the six that left the
        // window.
        QCOMPARE(stats.count(), 70);
        QCOMPARE(stats.failures(), 1);
        QCOMPARE(stats.maxMs(), 1000.0);
        QCOMPARE(stats.totalMs(), 6000.0 + 64 * 65 / 2);
        // The window holds 1..64, so sorted index 60 is 61 and index 32 is 33; a surviving 1000
        // would shift both.
        QCOMPARE(stats.p95(), 61.0);
        QCOMPARE(stats.p50(), 33.0);
    }

    void severityOrder() {
        RouteStats freezeRoute(QStringLiteral("/a"));
        freezeRoute.addFrame({0, 0, 150, 1, 160});
        RouteStats jankRoute(QStringLiteral("/b"));
        for (int i = 0; i < 3; ++i) jankRoute.addFrame({0, 0, 20, 1, 22});
        QCOMPARE(freezeRoute.freeze, 1);
        QCOMPARE(jankRoute.jank, 3);
        // A negative result ranks the first argument as more severe: one freeze outweighs three
        // janky frames.
        QVERIFY(RouteStats::compareBySeverity(freezeRoute, jankRoute) < 0);
        QVERIFY(RouteStats::compareBySeverity(jankRoute, freezeRoute) > 0);

        RouteStats worse(QStringLiteral("/c"));
        worse.addFrame({0, 0, 30, 1, 31});
        RouteStats milder(QStringLiteral("/d"));
        milder.addFrame({0, 0, 18, 1, 19});
        QVERIFY(RouteStats::compareBySeverity(worse, milder) < 0);

        const auto snap = RouteSnapshot::from(jankRoute);
        QCOMPARE(snap.avgBuildMs, 20.0);
        QCOMPARE(snap.worstFrameMs, 22.0);
        // A route without frames must average to 0.0, not to the NaN that 0/0 would give.
        QCOMPARE(RouteSnapshot::from(RouteStats(QStringLiteral("/e"))).avgRasterMs, 0.0);
    }

    void combineCoachSamples() {
        ProcessSample a;
        a.tMs = 5;
        a.pid = 10;
        a.name = QStringLiteral("vexarin coach");
        a.cpuPct = 2.0;
        a.residentMb = 100;
        a.coachLive = false;
        a.coachReady = true;
        a.threads = 4;
        ProcessSample b;
        b.tMs = 6;
        b.pid = 11;
        b.residentMb = 300;
        b.coachLive = true;
        b.coachReady = false;
        const auto c = ProcessSample::combine(a, b);
        // The merge is not symmetric: time comes from the first sample, pid from the second.
        QCOMPARE(c.tMs, qint64(5));
        QCOMPARE(c.pid, qint64(11));
        // b never sets cpuPct, so a's 2.0 stands alone, while memory is summed as 100 + 300.
        QCOMPARE(c.cpuPct, std::optional<double>(2.0));
        QCOMPARE(c.residentMb, std::optional<double>(400.0));
        QVERIFY(c.coachLive);
        QVERIFY(!c.coachReady);
        // a has 4 threads, yet the merged sample carries no thread count.
        QVERIFY(!c.threads.has_value());

        ProcessSample noCpu = a;
        noCpu.cpuPct.reset();
        // With CPU missing on both sides the result stays empty, so unknown is not reported as 0.
        QVERIFY(!ProcessSample::combine(noCpu, b).cpuPct.has_value());
    }
};

VEXARIN_TEST(PerfStatsTest)
#include "tst_perf_stats.moc"
