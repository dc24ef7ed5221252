/*
 * Runs PerfMonitor on the application's own frame source, timers and clock. One test animates a
 * visible widget until ten unfocused frames have been counted and checks their timings; the other
 * sleeps inside the event loop and expects a single stall alert. Both work on the monitor and
 * lifecycle singletons, so init resets the two, and cleanup waits for the monitor's shutdown
 * before resetting them again.
 */
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/lifecycle/running_animations.h"
#include "core/services/performance/perf_monitor.h"
#include "ui/adapters/frame_timing.h"

#include <QCoroTask>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace {
// Repaints its whole area in a hue taken from value, which has to stay within 0 to 1, the range
// fromHsvF accepts and the animation below produces.
class Painted : public QWidget {
public:
    double value = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsvF(value, 0.6, 0.8));
    }
};
} // namespace

// The real frame timing adapter and the real event loop on the system clock.
class PerfLiveTest : public QObject {
    Q_OBJECT

    PerfMonitor& monitor() { return PerfMonitor::instance(); }

private slots:
    void init() {
        QVERIFY(FrameTimingApplication::current());
        AppLifecycle::instance().resetForTest();
        monitor().resetForTest();
        // The adapter has to be the bound source again here, because other tests in the same
        // process may swap in a fake.
        QCOMPARE(monitor().frameSource(), static_cast<PerfFrameSource*>(FrameTimingApplication::current()));
    }

    void cleanup() {
        QCoro::waitFor(monitor().shutdown());
        monitor().resetForTest();
        AppLifecycle::instance().resetForTest();
    }

    void anAnimatedWidgetYieldsFramesThroughTheAdapter() {
        installAnimationCountingDriver();
        monitor().start();
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        Painted widget;
        widget.resize(200, 120);
        widget.show();
        QVariantAnimation anim;
        anim.setStartValue(0.0);
        anim.setEndValue(1.0);
        anim.setDuration(5000);
        // Endless looping keeps frames coming for the whole 10 s wait; a single 5 s run could end
        // before it.
        anim.setLoopCount(-1);
        connect(&anim, &QVariantAnimation::valueChanged, &widget, [&widget](const QVariant& v) {
            widget.value = v.toDouble();
            widget.update();
        });
        anim.start();
        // Polling with false leaves out the sample lists, yet the frame counters stay filled.
        QTRY_VERIFY_WITH_TIMEOUT(monitor().snapshot(false).framesUnfocused >= 10, 10000);
        QVERIFY(RunningAnimations::any());
        const PerfSnapshot s = monitor().snapshot();
        for (const FrameSample& f : s.frameSamples) {
            QVERIFY(f.buildMs >= 0);
            QVERIFY2(f.buildMs <= f.spanMs, qPrintable(QStringLiteral("%1 > %2").arg(f.buildMs).arg(f.spanMs)));
            QVERIFY(f.vsyncUs > 0);
        }
        QVERIFY(s.framesTotal >= 10);
        QCOMPARE(s.phases.at(int(PerfPhase::unfocusedVisible)).frames, s.framesUnfocused);
        const QVariantMap driver = monitor().frameDriverSummary(monitor().uptimeMs());
        QVERIFY(driver.value(QStringLiteral("ticker_frames")).toInt() > 0);
        QCOMPARE(driver.value(QStringLiteral("driver")).toString(), QStringLiteral("ticker"));
        anim.stop();
        uninstallAnimationCountingDriver();
    }

    void aBlockedEventLoopIsOneStall() {
        QList<PerfAlert> sent;
        monitor().alertSink = [&sent](const PerfAlert& a) { sent << a; };
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        monitor().start();
        // The blocking itself is what is measured: the tick due after 1 s comes about 3 s late.
        QTimer::singleShot(50, [] { QThread::msleep(3000); });
        QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), 10000);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().kind, PerfAlertKind::mainIsolateStall);
        // The sleep lasts from about 50 ms to 3050 ms, so a tick due at 1000 ms runs roughly 2050
        // ms late.
        QVERIFY(sent.first().value >= 2000);
        // Shorter stalls caused by a busy machine are tolerated; just one may reach 2000 ms.
        int long_stalls = 0;
        for (const auto& e : monitor().snapshot().events)
            if (e.kind == PerfEventKind::stall && e.valueMs.value_or(0) >= 2000) ++long_stalls;
        QCOMPARE(long_stalls, 1);
    }
};

VEXARIN_TEST(PerfLiveTest)

#include "tst_perf_live.moc"
