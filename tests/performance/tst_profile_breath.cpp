// The web core breathing on the real performance profile: a breath frame repaints the core's own part
// and nothing beneath or over it (not the web's layers, not the panel), while the core's pixels still
// change from frame to frame; with motion reduced the core is still and nothing repaints.
#include "performance_test_env.h"
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "presentation/screens/performance/performance_screen.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/role_insights/ri_radar_layer.h"
#include "presentation/widgets/role_insights/ri_web_core.h"

#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPointer>
#include <QTest>
#include <memory>
#include <vector>

namespace {
// Every paint event the application delivers while it lives: to whom, and where.
class PaintLog : public QObject {
public:
    struct Paint {
        QPointer<QObject> target;
        QString name;
        QRegion region;
        QRect inWindow;  // the region's bounds in the window
    };
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    std::vector<Paint> paints;
    QString describe() const {
        QStringList out;
        for (const Paint& p : paints) {
            const QRect r = p.region.boundingRect();
            out << QStringLiteral("%1 %2,%3 %4x%5").arg(p.name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        return out.join(QStringLiteral("; "));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            const QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
            const QRegion region = static_cast<QPaintEvent*>(e)->region();
            auto* w = qobject_cast<QWidget*>(o);
            const QRect inWindow = w ? region.boundingRect().translated(w->mapTo(w->window(), QPoint(0, 0))) : QRect();
            paints.push_back({o, name, region, inWindow});
        }
        return false;
    }
};

bool entranceRunning(const QWidget* page) {
    for (const Reveal* r : page->findChildren<Reveal*>())
        if (r->isRunning() || r->isWaitingForMotion()) return true;
    return false;
}

// Breath frames on the injected clock, each followed by the paint it asks for.
void breathe(ManualClock& clock, int frames) {
    for (int i = 0; i < frames; ++i) {
        clock.advance(RiBreathController::kFrameMs);
        pumpFrames(2);
    }
}

QImage corePart(RiWebCore* core) { return core->grab(core->breathRect()).toImage(); }
}  // namespace

class ProfileBreathTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { runTask(RankIconHelper::initialize()); }
    void init() {
        setReduceMotion(false);
        AppLifecycle::instance().post(AppLifecycleState::resumed);
    }
    void cleanup() { setReduceMotion(false); }

    void aBreathRepaintsOnlyTheCoreAndReducedMotionNothing() {
        PerfEnv env;
        env.serveStats(statsWithRoleInsights());
        env.signIn();
        env.load();
        ManualClock clock;
        auto screen = std::make_unique<PerformanceScreen>(PerformanceScreenDeps{&env.performance, &env.profile, &env.goals, &env.analytics});
        // Tall enough for the whole page, the web included (the shell's scroll view is not here).
        screen->resize(1440, 2400);
        screen->show();
        pumpFrames();
        QPointer<RiWebCore> core;
        QTRY_VERIFY_WITH_TIMEOUT((core = screen->findChild<RiWebCore*>()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(core->isVisible() && core->logoBaked(), 20000);
        // The panels' entrance (a fade and rise) is over.
        QTRY_VERIFY_WITH_TIMEOUT(!entranceRunning(screen.get()), 20000);
        pumpFrames();
        QCOMPARE(core->breathState(), QStringLiteral("animating"));
        std::vector<RiWebLayerView*> layers;
        for (RiWebLayerView* layer : screen->findChildren<RiWebLayerView*>())
            if (layer->isVisible() && layer->parentWidget() == core->parentWidget()) layers.push_back(layer);
        QCOMPARE(int(layers.size()), 2);

        // The first frames settle what lies under the core; from then on a frame is the core alone.
        breathe(clock, 3);
        {
            PaintLog log;
            breathe(clock, 6);
            // The core paints its part; nothing else paints there (the page's other animations may
            // paint elsewhere), and the web's layers not at all.
            const QRect part = core->breathRect();
            const QRect partInWindow = part.translated(core->mapTo(core->window(), QPoint(0, 0)));
            int coreFrames = 0;
            for (const PaintLog::Paint& p : log.paints) {
                QVERIFY2(!qobject_cast<RiWebLayerView*>(p.target.data()), qPrintable(QStringLiteral("a breath frame painted %1").arg(log.describe())));
                if (p.target == core) {
                    ++coreFrames;
                    QVERIFY2(part.contains(p.region.boundingRect()), qPrintable(log.describe()));
                } else {
                    QVERIFY2(!p.inWindow.intersects(partInWindow), qPrintable(QStringLiteral("a breath frame painted %1").arg(log.describe())));
                }
            }
            QVERIFY(coreFrames >= 3);
        }
        // And the frames differ: the glow swells and fades.
        const QImage before = corePart(core);
        breathe(clock, 20);
        QVERIFY(corePart(core) != before);

        // Motion reduced: the still look, and no frame at all.
        setReduceMotion(true);
        core->refreshMotionSetting();
        pumpFrames();
        QCOMPARE(core->breathState(), QStringLiteral("still"));
        const QImage still = corePart(core);
        {
            PaintLog log;
            breathe(clock, 60);
            const QRect partInWindow = core->breathRect().translated(core->mapTo(core->window(), QPoint(0, 0)));
            for (const PaintLog::Paint& p : log.paints)
                QVERIFY2(p.target != core && !qobject_cast<RiWebLayerView*>(p.target.data()) && !p.inWindow.intersects(partInWindow),
                         qPrintable(QStringLiteral("a still core painted %1").arg(log.describe())));
        }
        QCOMPARE(corePart(core), still);
    }
};

VEXARIN_TEST(ProfileBreathTest)
#include "tst_profile_breath.moc"
