// The main tabs play their entrances again each time the player switches to them, in the main
// layout as the app builds it: the sandbox's sample player signed in, the tabs switched by clicking
// them in the tab strip.
#include "routed_pages.h"
#include "stepped_animation_driver.h"
#include "test_registry.h"

#include "core/lifecycle/app_lifecycle.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QImage>

namespace {
const QString kTabKeys[] = {QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")};

QWidget* tabPage(const LayoutWorld& w, int tab) { return w.layout ? w.layout->pageArea(kTabKeys[tab]) : nullptr; }

QList<Reveal*> revealsOf(const LayoutWorld& w, int tab, bool replaying) {
    QList<Reveal*> found;
    if (QWidget* page = tabPage(w, tab))
        for (Reveal* r : page->findChildren<Reveal*>())
            if (r->config().replayOnEntrance == replaying && r->isVisibleTo(page)) found << r;
    return found;
}

// The reveals of a tab that are playing now, by name, for the failure message.
QStringList playing(const QList<Reveal*>& reveals) {
    QStringList names;
    for (const Reveal* r : reveals)
        if (r->isRunning() || r->opacity() < 1.0) names << (r->child() ? r->child()->objectName() : QStringLiteral("?"));
    return names;
}

CountUpText* scoreOf(const LayoutWorld& w) {
    QWidget* page = tabPage(w, 0);
    return page ? page->findChild<CountUpText*>() : nullptr;
}

void clickTab(LayoutWorld& w, int tab) {
    MainTab* t = w.layout->tabStrip()->bar()->tabs().at(tab);
    QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
}

// The top of a tab's page as it shows: its header and first panels, above the profile's web,
// whose core glows in a loop of its own.
QImage frameOf(const LayoutWorld& w, int tab) {
    QWidget* page = tabPage(w, tab);
    return page->grab(QRect(0, 0, page->width(), 300)).toImage();
}
}  // namespace

class TabEntrancesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }
    void cleanup() {
        setReduceMotion(false);
        AppLifecycle::instance().resetForTest();
    }

    // A switch replays the replaying reveals and the score's count-up of the tab switched to, and
    // nothing else: not the reveals that do not replay, not the other tabs. Under reduced motion and
    // with the app in the background the replay shows the end at once.
    void switchingTabsReplaysTheirEntrances_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("motion") << QStringLiteral("motion");
        QTest::newRow("reduced motion") << QStringLiteral("reduced");
        QTest::newRow("in the background") << QStringLiteral("background");
    }
    void switchingTabsReplaysTheirEntrances() {
        QFETCH(QString, mode);
        LayoutWorld w;
        const SandboxSampleData sample;
        QVERIFY(openRouted(w, sample, QSize(1440, 900), QStringLiteral("/performance-profile"), QStringLiteral("role-insights-panel")));
        SteppedAnimationDriver driver;
        driver.advance(2000);
        w.frames();

        QVERIFY(!revealsOf(w, 0, true).isEmpty());
        const QList<Reveal*> still = revealsOf(w, 0, false);
        QVERIFY2(!still.isEmpty(), "the profile tab has no reveal that stays put (the fifth panel)");
        CountUpText* score = scoreOf(w);
        QVERIFY(score);
        QCOMPARE(score->text(), score->finalText());
        QVERIFY(playing(revealsOf(w, 0, true)).isEmpty());
        const QImage settled0 = frameOf(w, 0);

        // The first visit of the analysis tab plays its entrances as it first shows.
        clickTab(w, 1);
        QCOMPARE(w.location(), QStringLiteral("/game-analysis"));
        QVERIFY(settle([&] {
            for (QWidget* row : w.window.findChildren<QWidget*>(QStringLiteral("ga-row-net-worth")))
                if (text_audit::isShown(row)) return true;
            return false;
        }));
        driver.advance(2000);
        w.frames();
        QVERIFY(!revealsOf(w, 1, true).isEmpty());
        // Hidden, the profile tab heard nothing of the switch.
        QVERIFY(playing(revealsOf(w, 0, true)).isEmpty());

        if (mode == QLatin1String("reduced")) setReduceMotion(true);
        if (mode == QLatin1String("background")) AppLifecycle::instance().post(AppLifecycleState::hidden);

        // Back to the profile tab: its second entrance.
        clickTab(w, 0);
        QCOMPARE(w.location(), QStringLiteral("/performance-profile"));
        w.frames(2);
        driver.advance(32);
        const QImage entering0 = frameOf(w, 0);
        if (mode == QLatin1String("motion")) {
            const QStringList replayed = playing(revealsOf(w, 0, true));
            QCOMPARE(replayed.size(), revealsOf(w, 0, true).size());
            QVERIFY(score->isRunning());
            QVERIFY2(score->text() != score->finalText(), qPrintable(score->text()));
            QVERIFY2(entering0 != settled0, "the profile tab showed in place from the first frame");
        } else {
            QVERIFY2(playing(revealsOf(w, 0, true)).isEmpty(), qPrintable(playing(revealsOf(w, 0, true)).join(QLatin1Char(' '))));
            QVERIFY(!score->isRunning());
            QCOMPARE(score->text(), score->finalText());
            QCOMPARE(entering0, settled0);
        }
        // A reveal that does not replay stays where it is, and the tab left plays nothing.
        for (const Reveal* r : still) {
            QVERIFY(!r->isRunning());
            QCOMPARE(r->opacity(), 1.0);
            QCOMPARE(r->offset(), 0.0);
        }
        QVERIFY(playing(revealsOf(w, 1, true)).isEmpty());

        driver.advance(2000);
        w.frames();
        QVERIFY(playing(revealsOf(w, 0, true)).isEmpty());
        QCOMPARE(score->text(), score->finalText());
        QCOMPARE(frameOf(w, 0), settled0);

        // The analysis tab again: its own second entrance, the profile tab left as it is.
        clickTab(w, 1);
        QCOMPARE(w.location(), QStringLiteral("/game-analysis"));
        w.frames(2);
        driver.advance(32);
        if (mode == QLatin1String("motion")) QCOMPARE(playing(revealsOf(w, 1, true)).size(), revealsOf(w, 1, true).size());
        else QVERIFY(playing(revealsOf(w, 1, true)).isEmpty());
        QVERIFY(!score->isRunning());
        QVERIFY(playing(revealsOf(w, 0, true)).isEmpty());
    }

    // A page of the shell's own in between (the settings) is no switch of tab: back on the tab the
    // player left, its entrances stay as they were.
    void aPageBetweenIsNoSwitch() {
        LayoutWorld w;
        const SandboxSampleData sample;
        QVERIFY(openRouted(w, sample, QSize(1440, 900), QStringLiteral("/performance-profile"), QStringLiteral("role-insights-panel")));
        SteppedAnimationDriver driver;
        driver.advance(2000);
        w.frames();
        w.router->go(QStringLiteral("/settings"));
        w.frames();
        driver.advance(2000);
        w.router->go(QStringLiteral("/performance-profile"));
        w.frames(2);
        QVERIFY(playing(revealsOf(w, 0, true)).isEmpty());
        QVERIFY(!scoreOf(w)->isRunning());
    }
};

VEXARIN_TEST(TabEntrancesTest)
#include "tst_tab_entrances.moc"
