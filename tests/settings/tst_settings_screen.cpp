// The settings screen: what opening it logs, its build over several turns (whole in its first
// frame, late groups built when the tour looks for them), the order of its panels, the call-out
// editor's entry, the welcome-tour replay and the UI size row.
#include "settings_env.h"
#include "../providers/provider_test_env.h"
#include "../tour/tour_test_env.h"
#include "../layout/text_audit.h"
#include "test_registry.h"
#include "laptop_sizes.h"
#include "stepped_animation_driver.h"

#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/screens/main_layout/main_layout_screen.h"
#include "presentation/screens/settings/settings_screen.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "presentation/widgets/settings/ui_size_widget.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/voice_settings.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "presentation/widgets/tour/tour_overlay.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
// The app's frame around a page: a window with the scale shell and the page area, shown before
// the page arrives, as when the player opens settings from another page.
struct Frame {
    QWidget window;
    MainLayoutPageArea* area = nullptr;
    explicit Frame(QSize size) {
        window.resize(size);
        AppScaleShell::install(&window);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        area = new MainLayoutPageArea(QStringLiteral("settings"), false, {});
        col->addWidget(area);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
    }
    int topInView(const QWidget* w) const { return w->mapTo(area->viewport(), QPoint(0, 0)).y(); }
};

// Where each panel stands, and whether it is built, in the first frame painted of the page; and
// every later frame, until the page is whole, in which a panel of the first frame stood elsewhere.
class Frames : public QObject {
public:
    Frames(SettingsScreen* screen, const Frame& frame) : m_screen(screen), m_frame(frame) { qApp->installEventFilter(this); }
    bool painted = false;
    QList<int> tops;
    QList<int> heights;
    QList<bool> built;
    QStringList moved;
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() != QEvent::Paint || !w || !m_screen->isAncestorOf(w) || m_screen->isBuilt()) return false;
        const QList<Reveal*>& items = m_screen->panels()->items();
        if (!painted) {
            painted = true;
            for (int i = 0; i < m_screen->sectionCount(); ++i) {
                tops << m_frame.topInView(items.at(i));
                heights << items.at(i)->height();
                built << m_screen->isSectionBuilt(i);
            }
            return false;
        }
        const int fold = m_frame.area->viewport()->height();
        for (int i = 0; i < m_screen->sectionCount() && tops[i] < fold; ++i)
            if (m_frame.topInView(items.at(i)) != tops[i] || items.at(i)->height() != heights[i])
                moved << QStringLiteral("panel %1 at %2+%3, first at %4+%5").arg(i).arg(m_frame.topInView(items.at(i))).arg(items.at(i)->height()).arg(tops[i]).arg(heights[i]);
        return false;
    }
private:
    SettingsScreen* m_screen;
    const Frame& m_frame;
};
}  // namespace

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

    // The page is built over several turns: every group the window shows is there in the first
    // frame the player sees, and the groups built after it, below the fold, move none of them.
    void firstFrameShowsWhatIsInViewWhole_data() {
        addLaptopSizeRows();
    }
    void firstFrameShowsWhatIsInViewWhole() {
        QFETCH(QSize, size);
        Frame frame(size);
        auto* screen = new SettingsScreen(deps(nullptr));
        Frames first(screen, frame);
        QSignalSpy built(screen, &SettingsScreen::built);
        frame.area->setPage(screen);
        QTRY_VERIFY(first.painted);
        const int fold = frame.area->viewport()->height();
        QVERIFY2(first.built.contains(false), "built in one piece");
        for (int i = 0; i < screen->sectionCount(); ++i)
            if (first.tops[i] < fold) QVERIFY2(first.built[i], qPrintable(QStringLiteral("panel %1 in view but not built").arg(i)));
        QVERIFY(built.wait());
        QCOMPARE(built.size(), 1);
        QVERIFY2(first.moved.isEmpty(), qPrintable(first.moved.join(QStringLiteral("\n  "))));
        QVERIFY(screen->isBuilt());
        QCOMPARE(frame.area->verticalScrollBar()->value(), 0);
        for (int i = 0; i < screen->sectionCount() && first.tops[i] < fold; ++i) {
            const Reveal* r = screen->panels()->items().at(i);
            QCOMPARE(frame.topInView(r), first.tops[i]);
            QCOMPARE(r->height(), first.heights[i]);
        }
        QCOMPARE(screen->panelOrder().size(), screen->sectionCount());
    }

    // A group built late is built, with every group above it, the moment the tour looks up its
    // anchor; a screen gone before it was built leaves the key empty.
    void lateGroupIsBuiltWhenItsAnchorIsLookedUp_data() {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<int>("panel");
        QTest::newRow("hotkeys") << "SettingsTour.roleHotkeys" << 2;
        QTest::newRow("app updates") << "SettingsTour.appUpdates" << 4;
        QTest::newRow("troubleshooting") << "SettingsTour.troubleshooting" << 6;
        QTest::newRow("delete account") << "SettingsTour.deleteAccount" << 8;
    }
    void lateGroupIsBuiltWhenItsAnchorIsLookedUp() {
        QFETCH(QString, anchor);
        QFETCH(int, panel);
        {
            SettingsScreen screen(deps(nullptr));
            QVERIFY(!screen.isSectionBuilt(panel));
            const QList<QWidget*> targets = TourAnchors::targets(anchor);
            QCOMPARE(targets.size(), 1);
            QVERIFY(screen.isAncestorOf(targets.first()));
            QVERIFY(screen.panels()->items().at(panel)->isAncestorOf(targets.first()));
            for (int i = 0; i <= panel; ++i) QVERIFY(screen.isSectionBuilt(i));
        }
        QVERIFY(!TourAnchors::widget(anchor));
        {
            SettingsScreen gone(deps(nullptr));
        }
        QVERIFY(!TourAnchors::widget(anchor));
    }

    // The tour's last stop, reached the moment the page opens: the stop builds the account group
    // it points at, scrolls it into view and shows its hole round it.
    void tourStopOnALateGroupScrollsToIt() {
        ManualClock clock;
        SteppedAnimationDriver driver;
        TourEnv env;
        TourProvider tour(env.storage.get(), &env.analytics);
        Frame frame(QSize(1440, 900));
        auto* overlay = new TourOverlay(&frame.window, &tour, [](const QString&) {}, [] { return std::optional<QString>(); });
        auto* screen = new SettingsScreen(deps(nullptr));
        frame.area->setPage(screen);
        QVERIFY(!screen->isSectionBuilt(8));
        QVERIFY(tour.maybeStartFirstRun());
        while (tour.stopIndex() < 30) tour.next();
        const auto settle = [&] {
            for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
            clock.advance(TourOverlay::kFrameFallbackMs);
            driver.advance(TourOverlay::kScrollMs + 60);
            for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        };
        QWidget* card = nullptr;
        for (int i = 0; i < 10 && !(card = overlay->card()); ++i) settle();
        QVERIFY(card);
        auto* account = byName<QWidget>(screen, QStringLiteral("delete-my-account"));
        QVERIFY(account);
        QCOMPARE(SettingsTour::deleteAccount().widget(), account);
        QVERIFY(frame.area->verticalScrollBar()->value() > 0);
        const int top = frame.topInView(account);
        QVERIFY2(top >= 0 && top + account->height() <= frame.area->viewport()->height(), qPrintable(QString::number(top)));
        QCOMPARE(overlay->backdrop()->rects().size(), 1);
        const QPointF centre = overlay->backdrop()->mapFrom(&frame.window, account->mapTo(&frame.window, account->rect().center()));
        QVERIFY(overlay->backdrop()->rects().first().contains(centre));
    }

    void panelsInTheirOrder() {
        SettingsScreen screen(deps(nullptr));
        screen.ensureBuilt();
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
        screen->ensureBuilt();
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

    // "Normal" tapped makes the default a choice; Ctrl + 0 takes the choice back while the size
    // stays 100 %, and the status line says so at once.
    void ctrlZeroAfterTappingTheDefaultRestoresTheDefaultText() {
        auto& scale = UiScaleController::instance();
        QList<std::optional<double>> stored;
        scale.setPersist([&](std::optional<double> v) { stored << v; });
        scale.restore(std::nullopt);
        auto* row = new UiSizeWidget;
        TestWindow window(row);
        UiScaleShortcuts shortcuts(window.window.get(), scale);
        QCOMPARE(row->status(), QStringLiteral("Normal 100%, the default."));
        QTest::mouseClick(byName(row, QStringLiteral("ui-size-1.0")), Qt::LeftButton);
        QCOMPARE(stored.last(), std::optional<double>(1.0));
        QCOMPARE(row->status(), QStringLiteral("Normal 100%. Ctrl + 0 returns to the default, Normal 100%."));
        QTest::keyClick(byName(row, QStringLiteral("ui-size-1.0")), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(stored.last(), std::optional<double>());
        QCOMPARE(scale.value(), 1.0);
        QCOMPARE(row->status(), QStringLiteral("Normal 100%, the default."));
        QVERIFY(byName<SettingsChip>(row, QStringLiteral("ui-size-1.0"))->config().selected);
    }

    // "Send report" from the keyboard, with the row at the foot of the view: the dialog gives focus
    // back to the row, the row is rebuilt twice (sending, then the outcome), and the player is
    // still on it with the outcome in view, not sent off to another control up the page.
    void sendReportKeepsTheRowAndShowsTheOutcome() {
        ProviderEnv env;
        SettingsProvider::clearUploadHistoryForTest();
        env.backend.reply("POST", "/diagnostics/upload",
                          FakeBackend::json(200, R"({"ticket_id":"SBX-7","received_at":"x","files_received":[]})"));
        const QString dir = env.dirs.appSupport();
        SettingsProvider settings([dir] {
            return std::make_shared<SettingsRepositoryImpl>(std::make_shared<SettingsRemoteDatasourceImpl>([dir] { return dir; }));
        });
        settings.updateAuth(QStringLiteral("api-key"));
        SettingsScreenDeps d = deps(nullptr);
        d.settings = &settings;
        Frame frame(QSize(1440, 900));
        auto* screen = new SettingsScreen(d);
        frame.area->setPage(screen);
        screen->ensureBuilt();
        auto* report = byName<ReportIssueWidget>(screen, QStringLiteral("report-issue-row"));
        QVERIFY(report);
        QTRY_VERIFY(report->height() > 0);
        QScrollBar* bar = frame.area->verticalScrollBar();
        // The row's foot on the view's foot: its outcome line arrives below the fold.
        bar->setValue(report->mapTo(screen, QPoint(0, report->height())).y() - frame.area->viewport()->height());
        QCoreApplication::processEvents();
        auto* row = report->findChild<SettingsLinkRow*>();
        QVERIFY(row);
        frame.window.activateWindow();
        row->setFocus(Qt::TabFocusReason);
        QVERIFY(row->hasFocus());
        QTest::keyClick(row, Qt::Key_Return);
        QTRY_VERIFY(report->isAsking());
        auto* send = OverlayHost::of(screen)->topRoute()->content()->findChild<QWidget*>(QStringLiteral("settings-confirm-ok"));
        QVERIFY(send);
        QTest::mouseClick(send, Qt::LeftButton, {}, send->rect().center());
        QVERIFY(settle([&] { return !report->isAsking() && !settings.isUploading() && report->outcome(); }));
        QCOMPARE(*report->outcome(), QStringLiteral("Logs sent. Reference SBX-7"));
        QLabel* outcome = nullptr;
        QTRY_VERIFY((outcome = report->findChild<QLabel*>(QStringLiteral("report-issue-outcome"))) && outcome->isVisible());
        QWidget* focused = QApplication::focusWidget();
        QVERIFY2(focused && report->isAncestorOf(focused), focused ? qPrintable(focused->objectName()) : "no focus");
        QTRY_VERIFY2(frame.area->viewport()->rect().contains(QRect(outcome->mapTo(frame.area->viewport(), QPoint(0, 0)), outcome->size())),
                     qPrintable(QString::number(bar->value())));
        SettingsProvider::clearUploadHistoryForTest();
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
