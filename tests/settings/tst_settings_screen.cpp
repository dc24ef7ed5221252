// The settings screen: what opening it logs, the order of its panels, the call-out editor's entry,
// the welcome-tour replay and the UI size row.
#include "settings_env.h"
#include "../tour/tour_test_env.h"
#include "../layout/text_audit.h"
#include "test_registry.h"
#include "laptop_sizes.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/settings/ui_size_widget.h"
#include "presentation/widgets/settings/voice_settings.h"
#include "ui/theme/ui_scale.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class SettingsScreenTest : public QObject {
    Q_OBJECT

    static SettingsScreenDeps deps(AnalyticsService* analytics, std::function<void(const QString&)> go = {}) {
        SettingsScreenDeps d;
        d.analytics = analytics;
        d.go = std::move(go);
        return d;
    }

private Q_SLOTS:
    void initTestCase() {
        setConsoleEcho(false);
        loadBuiltInTourCopy();
    }
    void cleanup() {
        UiScaleController::instance().setPersist({});
        UiScaleController::instance().restore(std::nullopt);
    }

    void everyOpeningLogsTheScreen() {
        AnalyticsCapture capture;
        for (int i = 0; i < 2; ++i) {
            SettingsScreen screen(deps(&capture.analytics));
            Q_UNUSED(screen);
        }
        QTRY_COMPARE(capture.count(QStringLiteral("tab_appsettings")), 2);
        QTRY_COMPARE(capture.count(QStringLiteral("settings_view")), 2);
        QCOMPARE(capture.last(QStringLiteral("settings_view")).value(QStringLiteral("screen_name")), QStringLiteral("settings"));
    }

    // The router builds the screen before it is in the window, then the main layout's page area
    // takes it: the voice group's first layout there already shows every title, subtitle and
    // trailing part whole (no settling wait). The page area sizes the page by the height its
    // wrapped texts need at its width; a bare window would give it its width-blind minimum instead,
    // which no window of the app does.
    void voiceGroupsFirstLayoutShowsItsTextsWhole_data() {
        addLaptopSizeRows();
    }
    void voiceGroupsFirstLayoutShowsItsTextsWhole() {
        QFETCH(QSize, size);
        setReduceMotion(true);
        QWidget window;
        window.resize(size);
        AppScaleShell::install(&window);
        auto* screen = new SettingsScreen(deps(nullptr));
        (void)screen->sizeHint();  // measured before it has its window
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        auto* area = new MainLayoutPageArea(QStringLiteral("settings"), false, {});
        col->addWidget(area);
        area->setPage(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The turns of one frame: posted layout requests and the paint after them, no timer.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QWidget* group = byName<QWidget>(screen, QStringLiteral("settings-voice-group"));
        QVERIFY(group);
        const QStringList offenders = text_audit::offenders(group);
        setReduceMotion(false);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QStringLiteral("\n  "))));
        // The volume row's slider spans the row.
        auto* slider = group->findChild<VolumeSlider*>();
        QVERIFY(slider);
        QVERIFY2(slider->width() > group->width() / 2, qPrintable(QStringLiteral("slider %1 px in a %2 px group").arg(slider->width()).arg(group->width())));
    }

    void panelsInTheirOrder() {
        SettingsScreen screen(deps(nullptr));
        QCOMPARE(screen.panelOrder(), (QStringList{"VOICE COACHING", "DISPLAY", "role-hotkeys", "COACH", "app-updates",
                                                   "coach-patch-card", "troubleshooting-group", "GETTING STARTED", "ACCOUNT AND DATA"}));
    }

    void manageOpensTheCalloutEditor_data() {
        QTest::addColumn<bool>("withProvider");
        QTest::newRow("no coached session") << false;
        QTest::newRow("coach not started") << true;
    }
    void manageOpensTheCalloutEditor() {
        QFETCH(bool, withProvider);
        std::unique_ptr<GoalSettingProvider> goals;
        if (withProvider) goals = std::make_unique<GoalSettingProvider>();
        QStringList went;
        SettingsScreenDeps d = deps(nullptr, [&](const QString& to) { went << to; });
        d.goals = goals.get();
        SettingsScreen screen(d);
        press(byName<CustomButton>(&screen, QStringLiteral("coach-callouts-manage")));
        QCOMPARE(went, QStringList{"/settings/coach-callouts"});
    }

    // The replay outlives the screen: leaving settings destroys it before the wait is over.
    void showTourLeavesThenReplays_data() {
        QTest::addColumn<bool>("midTour");
        QTest::newRow("tour idle") << false;
        QTest::newRow("tour at its third stop") << true;
    }
    void showTourLeavesThenReplays() {
        QFETCH(bool, midTour);
        TourEnv env;
        TourProvider tour(env.storage.get(), &env.analytics);
        if (midTour) {
            QVERIFY(tour.maybeStartFirstRun());
            tour.next();
            tour.next();
            QCOMPARE(tour.stopIndex(), 2);
        }
        ManualClock clock;
        QStringList went;
        SettingsScreen* screen = nullptr;
        SettingsScreenDeps d = deps(&env.analytics, [&](const QString& to) {
            went << to;
            screen->deleteLater();
        });
        d.tour = &tour;
        screen = new SettingsScreen(d);
        QPointer<SettingsScreen> alive(screen);
        press(byName<CustomButton>(screen, QStringLiteral("show-tour")));
        QCOMPARE(went, QStringList{"/performance-profile"});
        QTRY_VERIFY(!alive);
        clock.advance(WelcomeTourReplayWidget::kLayoutWaitMs - 1);
        QCOMPARE(tour.mode() == TourMode::replay && tour.stopIndex() == 0 && tour.isActive(), false);
        clock.advance(1);
        QTRY_VERIFY(tour.isActive());
        QCOMPARE(tour.stopIndex(), 0);
        QCOMPARE(tour.mode(), TourMode::replay);
    }

    // ---- UI size ----

    void storedScaleSnapsToItsStep() {
        UiScaleController::instance().restore(1.2);
        UiSizeWidget row;
        QVERIFY(row.status().startsWith(QStringLiteral("Large 115%")));
        for (SettingsChip* chip : row.chips()) QCOMPARE(chip->config().selected, chip->objectName() == QLatin1String("ui-size-1.15"));
    }

    void statusFollowsShortcutsAndTaps() {
        auto& scale = UiScaleController::instance();
        QList<std::optional<double>> stored;
        scale.setPersist([&](std::optional<double> v) { stored << v; });
        scale.restore(1.3);
        auto* row = new UiSizeWidget;
        TestWindow window(row);
        UiScaleShortcuts shortcuts(window.window.get(), scale);
        QTest::keyClick(row, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(row->status(), QStringLiteral("Normal 100%, the default."));
        QTest::mouseClick(byName(row, QStringLiteral("ui-size-1.0")), Qt::LeftButton);
        QCOMPARE(row->status(), QStringLiteral("Normal 100%. Ctrl + 0 returns to the default, Normal 100%."));
        QTest::mouseClick(byName(row, QStringLiteral("ui-size-1.5")), Qt::LeftButton);
        QCOMPARE(stored.last(), std::optional<double>(1.5));
        QCOMPARE(row->status(), QStringLiteral("Largest 150%. Ctrl + 0 returns to the default, Normal 100%."));
        QVERIFY(byName<SettingsChip>(row, QStringLiteral("ui-size-1.5"))->config().selected);
        // The highlight travels from the chip selected before.
        QCOMPARE(row->relay()->fromIndex(), 1);
        QCOMPARE(row->relay()->toIndex(), 4);
    }

    void chipsCarryTheirKeysAndLabels() {
        UiSizeWidget row;
        QStringList keys, names;
        for (SettingsChip* chip : row.chips()) {
            keys << chip->objectName();
            names << chip->accessibleName();
        }
        QCOMPARE(keys, (QStringList{"ui-size-0.9", "ui-size-1.0", "ui-size-1.15", "ui-size-1.3", "ui-size-1.5"}));
        QCOMPARE(names.first(), QStringLiteral("Text and UI size Small 90%"));
        QCOMPARE(names.last(), QStringLiteral("Text and UI size Largest 150%"));
    }
};

VEXARIN_TEST(SettingsScreenTest)
#include "tst_settings_screen.moc"
