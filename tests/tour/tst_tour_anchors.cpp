/*
 * Checks the registry that ties the tour's stops to widgets. The keys are compared with the
 * anchors named in the loaded copy, then attached to real widgets, by hand and by a tab bar that
 * takes a map of them. A key keeps its widget between calls, so each test attaches widgets of its
 * own.
 */
#include "test_registry.h"

#include "tour_test_env.h"

#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/tour/tour_anchors.h"

#include <QSet>
#include <QTest>

class TourAnchorsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { loadBuiltInTourCopy(); }

    // Every stop names a key of the holders, and every key but the goal-setting header has its stop.
    void keysCoverTheStops() {
        const auto& keys = TourAnchors::all();
        QCOMPARE(keys.size(), 31);
        QSet<QString> names, labels;
        for (const TourAnchor* k : keys) {
            names << k->name();
            labels << k->label();
            QVERIFY(k->label().startsWith("tour_"));
            QCOMPARE(TourAnchors::find(k->label()), k);
        }
        // Sets drop duplicates, so a size of 31 proves that no two keys share a name or a label.
        QCOMPARE(names.size(), 31);
        QCOMPARE(labels.size(), 31);
        QSet<QString> used;
        for (const TourStop& s : kTourStops())
            for (const QString& a : s.anchors) {
                QVERIFY2(TourAnchors::find(a), qPrintable(a));
                used << a;
            }
        // The difference is taken on names: a stop listing an anchor by its label would pass the
        // lookup above but leave that key's name over here.
        QCOMPARE(names - used, QSet<QString>{GoalsTour::header().name()});
        QCOMPARE(PgaTour::earlyGame().name(), QStringLiteral("PgaTour.earlyGame"));
        QCOMPARE(PgaTour::earlyGame().label(), QStringLiteral("tour_pga_early_game"));
        QCOMPARE(MainTabsTour::tabPerformanceProfile().label(), QStringLiteral("tour_tab_pp"));
    }

    void oneWidgetAtATime() {
        const TourAnchor& key = SettingsTour::appUpdates();
        auto* first = new QWidget;
        auto* second = new QWidget;
        key.attach(first);
        QCOMPARE(key.widget(), first);
        key.attach(second);
        QCOMPARE(key.widget(), second);
        key.detach(first);  // not the holder: kept
        QCOMPARE(key.widget(), second);
        // Deleted without a detach, the widget must still leave the key empty rather than
        // dangling.
        delete second;
        QCOMPARE(key.widget(), nullptr);
        QCOMPARE(TourAnchors::widget(key.name()), nullptr);
        delete first;
        QVERIFY(!TourAnchors::attach(QStringLiteral("SettingsTour.nothing"), nullptr));
    }

    void tabBarAttachesItsTabs() {
        // The map goes from tab index to key and takes a name (tab 0) or a label (tab 2); tab 1
        // has no entry and keeps its default object name.
        CustomTabBar bar({"Performance Profile", "Game Analysis", "Goal Setting"}, 0, nullptr,
                         {{0, MainTabsTour::tabPerformanceProfile().name()}, {2, MainTabsTour::tabGoalSetting().label()}});
        QCOMPARE(MainTabsTour::tabPerformanceProfile().widget(), bar.tabs().at(0));
        QCOMPARE(MainTabsTour::tabGoalSetting().widget(), bar.tabs().at(2));
        QCOMPARE(bar.tabs().at(0)->objectName(), MainTabsTour::tabPerformanceProfile().name());
        QCOMPARE(bar.tabs().at(1)->objectName(), QStringLiteral("main-tab-1"));
    }
};

VEXARIN_TEST(TourAnchorsTest)
#include "tst_tour_anchors.moc"
