/*
 * Checks that timers made through Clock::instance() follow the ManualClock a test holds: time
 * moves with advance(), timers fire in the order they fall due, and a single shot is dropped with
 * its context object.
 */
#include "test_registry.h"

#include "core/utils/clock.h"

#include <QTest>

class ClockTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualClockFiresTimersInOrder() {
        ManualClock clock;
        QStringList fired;
        auto a = Clock::instance().createTimer();
        auto b = Clock::instance().createTimer();
        a->setSingleShot(true);
        connect(a.get(), &ClockTimer::timeout, this, [&] { fired << QStringLiteral("a@%1").arg(clock.monotonicMs()); });
        connect(b.get(), &ClockTimer::timeout, this, [&] { fired << QStringLiteral("b@%1").arg(clock.monotonicMs()); });
        a->start(1500);
        b->start(1000);
        clock.advance(3000);
        // One advance(3000) stops at every due moment: the repeating timer fires at 1000, 2000 and
        // 3000, the single shot at 1500, and each callback reads its own due time.
        QCOMPARE(fired, (QStringList{"b@1000", "a@1500", "b@2000", "b@3000"}));
        QVERIFY(!a->isActive());
        QVERIFY(b->isActive());
    }

    void singleShotDropsWhenContextDies() {
        ManualClock clock;
        int calls = 0;
        auto* ctx = new QObject;
        Clock::instance().singleShot(100, ctx, [&] { ++calls; });
        delete ctx;
        clock.advance(200);
        QCOMPARE(calls, 0);
        QObject alive;
        Clock::instance().singleShot(100, &alive, [&] { ++calls; });
        clock.advance(99);
        QCOMPARE(calls, 0);
        clock.advance(1);
        QCOMPARE(calls, 1);
    }
};
VEXARIN_TEST(ClockTest)
#include "tst_clock.moc"
