/*
 * Checks the performance monitor screen, the widgets it is built from and the settings row that
 * leads to it. Screen tests go through open(), which takes a snapshot provider and a coach
 * provider, shows the screen at a fixed size and counts the coach reads. A ManualClock drives the
 * refresh timer, so advancing it by a second is one refresh, without real waiting. Widget tests
 * build tiles, tables and plots directly from hand-made values. Monitor, lifecycle and clock are
 * shared by the process, so init and cleanup set them back around each test.
 */
#include "test_registry.h"

#include "fake_posthog.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/performance/perf_report.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/perf_monitor/perf_widgets.h"
#include "app/router_config.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

// Lets these types be columns of the data tables below, which pass values as QVariant.
Q_DECLARE_METATYPE(std::optional<QColor>)
Q_DECLARE_METATYPE(PerfSnapshot)
Q_DECLARE_METATYPE(FlightRecorderSample)

namespace {
// Looks through all levels below the widget and takes hidden ones too, so a text found here has
// been built but need not be visible.
QStringList textsIn(const QWidget* root) {
    QStringList out;
    for (const KitText* t : root->findChildren<KitText*>()) out << t->text();
    for (const QLabel* l : root->findChildren<QLabel*>()) out << l->text();
    return out;
}

// The whole text must match; a part of a longer label does not count.
bool shows(const QWidget* root, const QString& text) { return textsIn(root).contains(text); }

QStringList chipsIn(const QWidget* root) {
    QStringList out;
    for (const PerfChip* c : root->findChildren<PerfChip*>()) out << c->label();
    return out;
}

// The smallest snapshot the screen can show as data: one focused second with 60 frames and no CPU
// reading. Tests change only what they are about.
PerfSnapshot plainSnapshot() {
    PerfSnapshot s;
    s.takenAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
    s.phases = {PhaseSnapshot{PerfPhase::focused, 1000, 60, std::nullopt}};
    return s;
}

// Several samples with the same t stand for one measuring pass over several processes. The name
// can be replaced to try other processes next to the coach.
ProcessSample coachSample(qint64 t, qint64 pid, double cpu, double rss, bool live, const QString& name = QStringLiteral("Vexarin Coach")) {
    ProcessSample s;
    s.tMs = t;
    s.pid = pid;
    s.name = name;
    s.cpuPct = cpu;
    s.residentMb = rss;
    s.coachLive = live;
    s.coachReady = true;
    return s;
}

// Finds a tile by its exact label and gives null if there is none. The coach's tile changes its
// label once there is data, so a test has to ask for the label that fits the state.
PerfStatTile* tile(QWidget* tiles, const QString& label) {
    for (PerfStatTile* t : tiles->findChildren<PerfStatTile*>())
        if (t->label() == label) return t;
    return nullptr;
}

// A finished read without samples, as when no coach has reported.
QCoro::Task<QList<FlightRecorderSample>> noCoach() { co_return QList<FlightRecorderSample>{}; }
} // namespace

class PerfScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // The clock comes first, so the resets below and the screen's timer already run under it.
        m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7)).toUTC());
        m_data = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
        AppLifecycle::instance().resetForTest();
        PerfMonitor::instance().resetForTest();
        m_coachReads = 0;
    }
    void cleanup() {
        // The screen goes before the monitor, the lifecycle and the clock, as it uses them while
        // it lives.
        m_screen.reset();
        PerfMonitor::instance().resetForTest();
        AppLifecycle::instance().resetForTest();
        m_clock.reset();
        qunsetenv("XDG_DATA_HOME");
    }

    // ---- screen -----------------------------------------------------------------------------

    void failingSnapshotShowsTheEmptyStateUntilOneSucceeds() {
        // The provider fails twice. Opening makes the first call, the first second the second, and
        // the next second the third, which succeeds.
        int calls = 0;
        open([&calls]() -> PerfSnapshot {
            if (++calls < 3) throw std::runtime_error("not started");
            return plainSnapshot();
        });
        QVERIFY(!m_screen->snapshot());
        QVERIFY(m_screen->findChild<QWidget*>(QStringLiteral("perf-empty-state"))->isVisible());
        QVERIFY(shows(m_screen.get(), QStringLiteral("No performance data")));
        // Only copying needs a snapshot. Export, reset and pause stay usable without one.
        QVERIFY(!m_screen->copyAction()->isEnabled());
        QVERIFY(m_screen->exportAction()->isEnabled());
        QVERIFY(m_screen->resetAction()->isEnabled());
        QVERIFY(m_screen->pauseAction()->isEnabled());
        m_clock->advance(1000);
        QVERIFY(!m_screen->snapshot());
        m_clock->advance(1000);
        QVERIFY(m_screen->snapshot());
        QVERIFY(m_screen->findChild<QWidget*>(QStringLiteral("perf-body")));
        // The empty state is hidden, not deleted, so the lookup still finds it.
        QVERIFY(!m_screen->findChild<QWidget*>(QStringLiteral("perf-empty-state"))->isVisible());
        QVERIFY(m_screen->copyAction()->isEnabled());
    }

    void pausedScreenRefreshesOnceOnRestoreAndStaysStopped() {
        // Starts from a known foreground state, so the later change to hidden and back is a real
        // one.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        open();
        QVERIFY(m_screen->timerRunning());
        m_screen->togglePaused();
        QVERIFY(!m_screen->timerRunning());
        QCOMPARE(m_screen->pauseAction()->toolTip(), QStringLiteral("Resume live refresh"));
        // Counted after the pause, so the figure holds neither the opening refresh nor anything
        // the pause did.
        const int before = m_screen->refreshCount();
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        AppLifecycle::instance().post(AppLifecycleState::hidden);
        m_clock->advance(5000);
        // Coming back gives one refresh even while paused, so the player does not see old figures.
        // The five seconds after it must add none, which shows that the timer was not started
        // again.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        m_clock->advance(5000);
        QCOMPARE(m_screen->refreshCount(), before + 1);
        QVERIFY(!m_screen->timerRunning());
        QVERIFY(chipsIn(m_screen.get()).contains(QStringLiteral("paused")));
        m_screen->togglePaused();
        QVERIFY(m_screen->timerRunning());
        QVERIFY(!chipsIn(m_screen.get()).contains(QStringLiteral("paused")));
        QCOMPARE(m_screen->pauseAction()->toolTip(), QStringLiteral("Pause live refresh"));
    }

    void coachIsReadOnOpeningEveryFifthTickAndOnResume() {
        open();
        QCOMPARE(m_coachReads, 1);
        // Opening reads once. Ticks 1 to 4 add nothing and tick 5 reads again, as does tick 10
        // below.
        m_clock->advance(4000);
        QCOMPARE(m_coachReads, 1);
        m_clock->advance(1000);
        QCOMPARE(m_coachReads, 2);
        m_clock->advance(5000);
        QCOMPARE(m_coachReads, 3);
        AppLifecycle::instance().post(AppLifecycleState::inactive);
        QCOMPARE(m_coachReads, 3);
        // Coming back to the foreground reads at once, without waiting for the fifth tick; leaving
        // it above read nothing.
        AppLifecycle::instance().post(AppLifecycleState::resumed);
        QCOMPARE(m_coachReads, 4);
        // The first call pauses and the second resumes, and only resuming reads. Such extra reads
        // do not shift the count of five.
        m_screen->togglePaused();
        m_screen->togglePaused();
        QCOMPARE(m_coachReads, 5);
        // The tick count carried on: the next read is at tick 15.
        QCOMPARE(m_screen->tickCount(), 10);
        m_clock->advance(4000);
        QCOMPARE(m_coachReads, 5);
        m_clock->advance(1000);
        QCOMPARE(m_coachReads, 6);
    }

    void coachTileFollowsTheNewestFlightSample() {
        // The provider refers to this list, so filling it later changes what the next read
        // returns.
        QList<FlightRecorderSample> samples;
        open({}, [&samples]() -> QCoro::Task<QList<FlightRecorderSample>> { co_return samples; });
        QWidget* tiles = m_screen->findChild<QWidget*>(QStringLiteral("perf-stat-tiles"));
        QCOMPARE(tile(tiles, QStringLiteral("Coach self-report"))->detail(), std::optional<QString>(QStringLiteral("coach not reporting")));
        FlightRecorderSample older;
        older.rssMb = 100;
        FlightRecorderSample newer;
        // Shown as whole numbers: 812.6 becomes 813 MB and 4.4 becomes 4%. The newest sample is
        // the last of the list, so the 100 MB of the older one must not appear.
        newer.rssMb = 812.6;
        newer.cpuPct = 4.4;
        newer.providerInUse = 2;
        samples = {older, newer};
        // Five ticks lead to the next coach read; a shorter wait would leave the tile as it was.
        m_clock->advance(5000);
        // Looked up again, because the refresh may have built the tiles anew.
        tiles = m_screen->findChild<QWidget*>(QStringLiteral("perf-stat-tiles"));
        PerfStatTile* t = tile(tiles, QStringLiteral("Coach self-report (RSS · CPU)"));
        QVERIFY(t);
        QCOMPARE(t->value(), QStringLiteral("813 MB · 4%"));
        QCOMPARE(t->detail(), std::optional<QString>(QStringLiteral("dml")));
        QCOMPARE(t->designWidth(), 260.0);
    }

    void secondExportIsIgnoredAndCopyPathCopies() {
        PerfMonitor::instance().mark(QStringLiteral("main_start"));
        open();
        // A pipe nobody reads yet holds the export's write open.
        const QString dir = QDir(m_data->path()).filePath(QStringLiteral("Vexarin"));
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QStringLiteral("perf_report_20260305_090407.json"));
        // The screen's export will choose this very path, as the clock stands still. It cannot end
        // before the reader below opens the pipe, so the state during an export can be checked
        // without a race.
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        m_screen->exportAction()->click();
        QVERIFY(m_screen->exporting());
        QVERIFY(!m_screen->exportAction()->isEnabled());
        // Called past the disabled button, so the screen itself has to refuse a second export
        // while one runs.
        m_screen->exportJson();  // ignored
        m_screen->exportAction()->click();
        QByteArray received;
        // Reads on a second thread, since the event loop here must keep running for the export to
        // end.
        std::thread reader([&] {
            QFile pipe(path);
            if (pipe.open(QIODevice::ReadOnly)) received = pipe.readAll();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!m_screen->exporting(), 20000);
        // After the join, received belongs to this thread alone and may be read.
        reader.join();
        QVERIFY(m_screen->exportAction()->isEnabled());
        QVERIFY(received.startsWith("{\n  \"taken_at\""));
        OverlayRoute* route = m_screen->openDialog();
        QVERIFY(route);
        QVERIFY(shows(route, QStringLiteral("Performance report exported")));
        QVERIFY(shows(route, path));
        // The export that ran is the only one: no second file was started.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::System).size(), 1);
        // Emptied first, so the text found afterwards can only come from the button.
        QGuiApplication::clipboard()->clear();
        route->findChild<CustomButton*>(QStringLiteral("perf-export-copy-path"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        // Copying the path closes the dialog as well, and the notice on the screen confirms it.
        QVERIFY(!route->isOpen());
        QCOMPARE(m_screen->notice(), std::optional<QString>(QStringLiteral("Path copied to the clipboard.")));
    }

    void failedExportShowsTheErrorNotice() {
        // A regular file in place of the data directory makes the export fail, as no folder can be
        // created under it.
        QFile blocker(m_data->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
        open();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^exportJson failed: ")));
        QCoro::waitFor(m_screen->exportJson());
        QCOMPARE(m_screen->notice(), std::optional<QString>(QStringLiteral("The report could not be exported. Try again.")));
        QVERIFY(m_screen->noticeIsError());
        QVERIFY(!m_screen->exporting());
    }

    // Three rows leave the dialog without agreeing. The fourth, despite the test's name, confirms
    // the reset and shows that the same data then does go away.
    void resetDialogThatIsNotConfirmedChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("tap outside") << QStringLiteral("outside");
        QTest::newRow("reset") << QStringLiteral("reset");
    }
    void resetDialogThatIsNotConfirmedChangesNothing() {
        QFETCH(QString, how);
        PerfMonitor& m = PerfMonitor::instance();
        m.mark(QStringLiteral("main_start"));
        m.recordOperation(QStringLiteral("storage.flush"), 3.0);
        // Gives the reset something to clear in the process table and the coach trends, not only
        // in marks and operations.
        ProcessSample coach = coachSample(100, 41, 1.0, 300, false);
        m.recordProcessGroup(coach.name, {coach});
        open();
        m_screen->resetAction()->click();
        OverlayRoute* route = m_screen->openDialog();
        QVERIFY(route);
        QVERIFY(shows(route, QStringLiteral("Reset performance data?")));
        // Each row leaves the dialog by its own way; tryDismiss stands for the tap outside it.
        if (how == QLatin1String("cancel")) route->findChild<CustomButton*>(QStringLiteral("perf-reset-cancel"))->click();
        else if (how == QLatin1String("close")) QTest::mouseClick(route->findChild<DialogCloseButton*>(), Qt::LeftButton);
        else if (how == QLatin1String("outside")) QVERIFY(route->tryDismiss());
        else route->findChild<CustomButton*>(QStringLiteral("perf-reset-confirm"))->click();
        // The dialog may need a few turns of the event loop to go, so its end is waited for.
        QTRY_VERIFY(!m_screen->openDialog());
        // The rows without consent end here: the mark and the operation are still in the monitor,
        // and the screen does not claim otherwise.
        if (how != QLatin1String("reset")) {
            QCOMPARE(m.snapshot().marks.size(), 1);
            QCOMPARE(m.operationCount(QStringLiteral("storage.flush")), 1);
            QVERIFY(!shows(m_screen.get(), QStringLiteral("No startup marks recorded")));
            return;
        }
        QCOMPARE(m.snapshot().marks.size(), 0);
        QVERIFY(shows(m_screen.get(), QStringLiteral("No startup marks recorded")));
        QVERIFY(shows(m_screen.get(), QStringLiteral("No events yet")));
        QVERIFY(shows(m_screen.get(), QStringLiteral("no child processes seen yet (the coach appears once it is launched)")));
        // Trends are told apart by the perfTrend property. None whose name starts with coach may
        // be left, as their samples were cleared.
        for (auto* line : m_screen->findChildren<PerfSparkline*>()) QVERIFY(!line->property("perfTrend").toString().startsWith(QStringLiteral("coach")));
    }

    void copyReportAndNoticeTimes() {
        open();
        m_screen->copyAction()->click();
        // Compared with the snapshot the screen holds, not with a new one, so the copied report
        // matches what is on view.
        QCOMPARE(QGuiApplication::clipboard()->text(), m_screen->snapshot()->toReportText());
        QCOMPARE(m_screen->notice(), std::optional<QString>(QStringLiteral("Performance report copied to the clipboard.")));
        auto* line = m_screen->findChild<PerfNoticeLine*>(QStringLiteral("perf-monitor-notice"));
        QCOMPARE(line->text(), QStringLiteral("Performance report copied to the clipboard."));
        // A notice lasts two seconds. The first would end at 2000 ms, but the second replaces it
        // at 1500 and starts its own time: at 2500 it is still there, and at 3500 it is gone.
        m_clock->advance(1500);
        m_screen->showNotice(QStringLiteral("second"));
        m_clock->advance(1000);
        QCOMPARE(m_screen->notice(), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(line->text(), QStringLiteral("second"));
        m_clock->advance(1000);
        // The value is absent, not an empty text, once the time is over, while the line widget
        // stays and shows nothing.
        QCOMPARE(m_screen->notice(), std::optional<QString>());
        QCOMPARE(line->text(), QString());
    }

    void eventsTitleAndAlerts() {
        PerfSnapshot s = plainSnapshot();
        s.events = {PerfEvent{10, PerfEventKind::stall, QStringLiteral("/"), QStringLiteral("late"), 300.0}};
        s.alerts = {QStringLiteral("main_isolate_stall"), QStringLiteral("memory_high")};
        // The snapshot is copied into the provider, so each refresh shows the same data.
        open([s] { return s; });
        auto* events = m_screen->findChild<PerfSection*>(QStringLiteral("perf-events"));
        QCOMPARE(events->title(), QStringLiteral("Events (newest first, last 50)"));
        QVERIFY(shows(events, QStringLiteral("Alerts raised this session: main_isolate_stall, memory_high")));
        auto* table = events->findChild<PerfTable*>();
        QCOMPARE(table->rowCount(), 1);
        // Column 1 holds the kind with its icon and colour, column 3 the detail text.
        QCOMPARE(table->desc(0, 1).text, QStringLiteral("stall"));
        QCOMPARE(table->desc(0, 1).icon, QStringLiteral("perf-hourglass"));
        QCOMPARE(table->desc(0, 1).colour, std::optional<QColor>(PerfColors::c(PerfColors::warning)));
        QCOMPARE(table->label(0, 3)->text(), QStringLiteral("late"));
    }

    // A refresh with rows of the same shape updates the table's labels in place.
    void refreshKeepsTheTablesAndTheirLabels() {
        PerfSnapshot s = plainSnapshot();
        s.marks = {PerfMark{QStringLiteral("main_start"), 3}};
        // Held by reference, so changes to s below reach the screen with the next refresh.
        open([&s] { return s; });
        auto* marks = m_screen->findChild<PerfTable*>(QStringLiteral("perf-marks-table"));
        QVERIFY(marks);
        // Kept to compare the pointer later: the same label with a new text means that the row was
        // updated and not rebuilt.
        QLabel* name = marks->label(0, 0);
        s.marks = {PerfMark{QStringLiteral("storage_ready"), 9}};
        m_clock->advance(1000);
        QCOMPARE(m_screen->findChild<PerfTable*>(QStringLiteral("perf-marks-table")), marks);
        QCOMPARE(marks->label(0, 0), name);
        QCOMPARE(name->text(), QStringLiteral("storage_ready"));
        QCOMPARE(marks->desc(0, 1).text, QStringLiteral("9"));
        s.marks.clear();
        m_clock->advance(1000);
        // Without rows the table is removed and the placeholder takes its place, so a pointer to
        // the table must not be used after this refresh.
        QVERIFY(!m_screen->findChild<PerfTable*>(QStringLiteral("perf-marks-table")));
        QVERIFY(shows(m_screen.get(), QStringLiteral("No startup marks recorded")));
    }

    // Five seconds of live refreshes under a player scrolled to the foot of the page, while what
    // stands above the view grows (the phase table gains rows, the coach's tile arrives with the
    // fifth second's read and wraps the tiles onto a second row): what the player looks at stays
    // where it was in the view.
    void refreshesKeepThePlayersScroll() {
        PerfSnapshot s = plainSnapshot();
        // These rows only make the page much longer than the view, so there is something to
        // scroll.
        for (int i = 0; i < 12; ++i) s.operations << OperationSnapshot{QStringLiteral("http GET /player/:id/pga/%1").arg(i), 3, 0, 10, 9, 20, 30, 11};
        for (int i = 0; i < 7; ++i) s.marks << PerfMark{QStringLiteral("mark_%1").arg(i), 100 + i};
        for (int i = 0; i < 12; ++i) s.events << PerfEvent{1000 - i, PerfEventKind::mark, QStringLiteral("/"), QStringLiteral("event %1").arg(i), std::nullopt};
        int tick = 0;
        QList<FlightRecorderSample> coach;
        open(
            [&s, &tick] {
                // Opening calls the provider too, so tick is 1 before the first second, and the
                // phase rows of tick 3 arrive in second 2.
                ++tick;
                s.events.prepend(PerfEvent{2000 + tick, PerfEventKind::route, QStringLiteral("/performance-monitor"), QStringLiteral("tick %1").arg(tick),
                                           std::nullopt});
                // One event comes in and one goes out, so the event table keeps its 12 rows and
                // its height. Movement in the view can then only come from what stands above it.
                s.events.removeLast();
                if (tick == 3) s.phases << PhaseSnapshot{PerfPhase::unfocusedVisible, 500, 0, std::nullopt} << PhaseSnapshot{PerfPhase::hidden, 0, 0, std::nullopt};
                return s;
            },
            [&coach]() -> QCoro::Task<QList<FlightRecorderSample>> { co_return coach; });
        auto* scroll = m_screen->findChild<QScrollArea*>(QStringLiteral("perf-scroll"));
        auto* events = m_screen->findChild<QWidget*>(QStringLiteral("perf-events"));
        QVERIFY(scroll && events);
        QScrollBar* bar = scroll->verticalScrollBar();
        // The range of the bar is known only after the layout has run. The page must scroll well
        // past the view, or the test would prove nothing.
        QTRY_VERIFY(bar->maximum() > 300);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // Measured in the viewport and not in the page. When 40 pixels are added above, the
        // position in the page grows by 40, and the bar must move by the same 40 to keep this
        // value.
        const auto inView = [&] { return events->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
        const int where = inView();
        FlightRecorderSample sample;
        sample.rssMb = 424;
        sample.cpuPct = 8;
        // Set after the opening read, which found nothing, so the tile with data first appears
        // with the read of the fifth tick.
        coach = {sample};
        for (int second = 1; second <= 5; ++second) {
            m_clock->advance(PerformanceMonitorScreen::kRefreshMs);
            // Several rounds, since one layout pass can post the events for the next and the bar
            // is corrected only when the sizes are final.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            QVERIFY2(inView() == where, qPrintable(QStringLiteral("second %1: the events moved from %2 to %3 in the view").arg(second).arg(where).arg(inView())));
        }
        // Makes sure that the tile did arrive. Without it the loop could pass although the content
        // above had never grown that way.
        QVERIFY(tile(m_screen->findChild<QWidget*>(QStringLiteral("perf-stat-tiles")), QStringLiteral("Coach self-report (RSS · CPU)")));
    }

    // Every refresh brings new series, so each kept plot repaints once per refresh.
    void trendPlotsRepaintOncePerRefresh() {
        PerfSnapshot s = plainSnapshot();
        for (int i = 0; i < 3; ++i) s.frameSamples << FrameSample{i, 0, 4.0 + i, 3.0, 8.0};
        open([&s] { return s; });
        // Finds the plot anew each time by its perfTrend property, so a replaced widget would be
        // noticed in the comparison below.
        const auto workPlot = [this]() -> SparkPlot* {
            for (auto* line : m_screen->findChildren<PerfSparkline*>())
                if (line->property("perfTrend") == QStringLiteral("frame-work")) return line->plot();
            return nullptr;
        };
        SparkPlot* plot = workPlot();
        QVERIFY(plot);
        const int before = plot->updatesRequested();
        // The values have not changed, yet the refresh brings a new list, and that counts as new
        // input. Exactly one more repaint also shows that the layout work of a refresh asks for
        // none of its own.
        m_clock->advance(1000);
        QCOMPARE(workPlot(), plot);
        QCOMPARE(plot->updatesRequested(), before + 1);
        QCOMPARE(plot->painter().values(), QList<double>({4.0, 5.0, 6.0}));
    }

    void appCpuTrendOnlyAfterACpuSample() {
        PerfSnapshot s = plainSnapshot();
        // Two samples with memory but no CPU figure. The trend must wait for a real reading and
        // not draw zeros.
        s.resourceSamples = {ResourceSample{1, 100, PerfPhase::focused, std::nullopt}, ResourceSample{2, 110, PerfPhase::focused, std::nullopt}};
        open([&s] { return s; });
        const auto trends = [this] {
            QStringList out;
            for (auto* line : m_screen->findChildren<PerfSparkline*>()) out << line->property("perfTrend").toString();
            return out;
        };
        QVERIFY(!trends().contains(QStringLiteral("app-cpu")));
        s.resourceSamples << ResourceSample{3, 111, PerfPhase::focused, 2.5};
        m_clock->advance(1000);
        QVERIFY(trends().contains(QStringLiteral("app-cpu")));
        // Samples without a reading are left out of the series, so three samples give one value.
        QCOMPARE(m_screen->cpuSeries(), QList<double>{2.5});
    }

    // The screen's own reading of the shared runtime directory: a damaged recorder gives no coach
    // sample and no error; a readable one gives its newest sample.
    void damagedFlightRecorderGivesNoCoachSample() {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("VEXARIN_RUNTIME_DIR", runtime.path().toUtf8());
        QFile ring(runtime.filePath(QStringLiteral("flight_recorder.bin")));
        QVERIFY(ring.open(QIODevice::WriteOnly));
        // Bytes that are no recorder content, so the binary file cannot supply a sample.
        ring.write(QByteArray(5000, '\x7f'));
        ring.close();
        QFile lines(runtime.filePath(QStringLiteral("flight_recorder.ndjson")));
        QVERIFY(lines.open(QIODevice::WriteOnly));
        // Three kinds of damage: a JSON object cut off in the middle, control characters with
        // plain text, and a line that is valid JSON but an array instead of an object.
        lines.write("{\"ts\": 17727\n\x01\x02 not json\n[1,2]\n");
        lines.close();
        // Built without open(), which would put a counting coach provider in place of the screen's
        // own reading from disk.
        PerformanceMonitorScreen screen([] { return plainSnapshot(); });
        screen.show();
        QVERIFY(QCoro::waitFor(screen.readCoachFromDisk()).isEmpty());
        QVERIFY(!screen.coachSample());
        // The good line goes after the damaged ones, so the reader has to pass over each bad line
        // and go on, not give up at the first.
        QVERIFY(lines.open(QIODevice::Append));
        lines.write("{\"ts\": 1772701447.5, \"rss_mb\": 800.4, \"cpu_pct\": 5.2, \"provider_in_use\": 1}\n");
        lines.close();
        const QList<FlightRecorderSample> read = QCoro::waitFor(screen.readCoachFromDisk());
        QCOMPARE(read.size(), 1);
        QCOMPARE(*read.first().rssMb, 800.4);
        // cleanup does not know this variable, so the test removes it itself.
        qunsetenv("VEXARIN_RUNTIME_DIR");
    }

    // ---- blocks -----------------------------------------------------------------------------

    // A coach that idles at a few hundredths of a percent: its labels read 0.0 %, and its line
    // lies flat along the bottom with them instead of spiking to the top of the plot.
    void anIdleCoachDrawsItsCpuAsTheLabelsSay() {
        PerfSnapshot snapshot = plainSnapshot();
        // Each value is below 0.05 and so rounds to 0.0. Scaled to their own maximum of 0.04, the
        // second point would reach the top of the plot while both labels say 0.0.
        const QList<double> cpu{0.0, 0.04, 0.01, 0.03, 0.0};
        for (int i = 0; i < cpu.size(); ++i) snapshot.processSamples << coachSample(1000 * (i + 1), 41, cpu[i], 13, false);
        open([&snapshot] { return snapshot; });
        PerfSparkline* line = nullptr;
        for (auto* l : m_screen->findChildren<PerfSparkline*>())
            if (l->property("perfTrend") == QStringLiteral("coach-cpu")) line = l;
        QVERIFY(line && line->plot());
        QCOMPARE(line->findChild<KitText*>(QStringLiteral("perf-sparkline-max"))->text(), QStringLiteral("max 0.0%"));
        QCOMPARE(line->findChild<KitText*>(QStringLiteral("perf-sparkline-min"))->text(), QStringLiteral("min 0.0%"));
        // y grows downwards, so the bottom edge is 64 and each point must lie at 57.6 or below it
        // on the screen.
        const double h = 64;
        for (const QPointF& pt : line->plot()->painter().points(200, h))
            QVERIFY2(pt.y() >= h * 0.9, qPrintable(QStringLiteral("a point at %1 of %2 for a value the labels call 0.0").arg(pt.y()).arg(h)));
    }

    void coachTrendSumsOnePassAndKeepsTheLastHour() {
        // The newest sample is at 3601000 ms, so the hour begins at 1000 ms: the samples there are
        // just kept and the one at 0 is dropped.
        const QList<ProcessSample> samples{
            coachSample(0, 1, 50.0, 5000, false),  // more than an hour before the newest
            coachSample(1000, 1, 2.0, 300, false),
            coachSample(1000, 2, 1.5, 200, true, QStringLiteral("vexarin coach worker")),
            coachSample(1000, 3, 90.0, 900, true, QStringLiteral("xdg-open")),
            coachSample(3601000, 1, 4.0, 310, false),
        };
        // Samples of one time are added up into one point: 2.0 + 1.5 = 3.5 % and 300 + 200 = 500
        // MB. The worker counts although its name is written in small letters, while xdg-open does
        // not. One live process is enough to mark the whole point as in a match.
        const CoachTrend t = CoachTrend::from(samples);
        QCOMPARE(t.cpu, QList<double>({3.5, 4.0}));
        QCOMPARE(t.cpuInMatch, QList<bool>({true, false}));
        QCOMPARE(t.rss, QList<double>({500, 310}));
        QCOMPARE(t.rssInMatch, QList<bool>({true, false}));
        // No samples give an empty trend, so there need not be a newest time to count back from.
        QVERIFY(CoachTrend::from({}).isEmpty());
    }

    // Rows sit on both sides of each limit, because an error of one step there is the easiest one
    // to make. No accent is an absent colour, not a neutral one.
    void tileAccents_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<PerfSnapshot>("snapshot");
        QTest::addColumn<std::optional<QColor>>("accent");
        // Starts each row from its own plain snapshot, so a value set for one row cannot reach the
        // next.
        const auto with = [](std::function<void(PerfSnapshot&)> f) {
            PerfSnapshot s = plainSnapshot();
            f(s);
            return s;
        };
        const std::optional<QColor> none;
        const std::optional<QColor> warn = PerfColors::c(PerfColors::warning);
        const std::optional<QColor> alarm = PerfColors::c(PerfColors::alarm);
        const QString work = QStringLiteral("Frame work p95 (recent)");
        // The budget itself is still fine: 16.7 has no accent and 16.8 has the warning.
        QTest::newRow("work 16.7") << work << with([](PerfSnapshot& s) { s.recentWorkP95Ms = 16.7; }) << none;
        QTest::newRow("work 16.8") << work << with([](PerfSnapshot& s) { s.recentWorkP95Ms = 16.8; }) << warn;
        QTest::newRow("work 33.4") << work << with([](PerfSnapshot& s) { s.recentWorkP95Ms = 33.4; }) << alarm;
        const QString over = QStringLiteral("Over-budget frames");
        // Here the limit belongs to the warning: 9 of 100 is plain and 10 of 100 warns. The second
        // row splits the ten into 5 jank and 5 freeze frames, so both kinds must be counted.
        QTest::newRow("over 9%") << over << with([](PerfSnapshot& s) { s.framesTotal = 100; s.framesJank = 9; }) << none;
        QTest::newRow("over 10%") << over << with([](PerfSnapshot& s) { s.framesTotal = 100; s.framesJank = 5; s.framesFreeze = 5; }) << warn;
        const QString unf = QStringLiteral("Frames while unfocused");
        QTest::newRow("unfocused none") << unf << with([](PerfSnapshot&) {}) << none;
        // Any unfocused frame in the session warns, but only the last minute decides on the alarm.
        // With 400 in total, 299 recent ones still warn and 300 raise the alarm.
        QTest::newRow("unfocused some") << unf << with([](PerfSnapshot& s) { s.framesUnfocused = 400; s.unfocusedFramesLastMinute = 299; }) << warn;
        QTest::newRow("unfocused 300") << unf << with([](PerfSnapshot& s) { s.framesUnfocused = 400; s.unfocusedFramesLastMinute = 300; }) << alarm;
        const QString stalls = QStringLiteral("Main-isolate stalls");
        QTest::newRow("no stall") << stalls << with([](PerfSnapshot&) {}) << none;
        // One stall is enough for the warning, and the alarm depends on the length of the worst
        // one: 1999 ms is below it and 2000 ms reaches it.
        QTest::newRow("a stall") << stalls << with([](PerfSnapshot& s) { s.stallCount = 1; s.worstStallMs = 1999; }) << warn;
        QTest::newRow("a long stall") << stalls << with([](PerfSnapshot& s) { s.stallCount = 1; s.worstStallMs = 2000; }) << alarm;
        const QString rss = QStringLiteral("RSS (MB)");
        // The unrounded value is compared: 1499.9 stays plain even though it rounds to 1500.
        QTest::newRow("rss 1499") << rss << with([](PerfSnapshot& s) { s.rssMb = 1499.9; }) << none;
        QTest::newRow("rss 1500") << rss << with([](PerfSnapshot& s) { s.rssMb = 1500; }) << warn;
    }
    void tileAccents() {
        QFETCH(QString, label);
        QFETCH(PerfSnapshot, snapshot);
        QFETCH(std::optional<QColor>, accent);
        // The tiles are made without a parent, so the test owns and deletes them. No coach sample
        // is passed, as none of the rows is about the coach.
        std::unique_ptr<QWidget> tiles(makePerfStatTiles(snapshot, std::nullopt));
        PerfStatTile* t = tile(tiles.get(), label);
        QVERIFY(t);
        QCOMPARE(t->accent(), accent);
        // With no stall the tile must still say so, with 0 and "none", and not leave the detail
        // out.
        if (label == QLatin1String("Main-isolate stalls") && snapshot.stallCount == 0) {
            QCOMPARE(t->value(), QStringLiteral("0"));
            QCOMPARE(t->detail(), std::optional<QString>(QStringLiteral("none")));
        }
    }

    // Parts that are not known are left out, and "no GPU data" appears only when nothing is left
    // to show. Figures are rounded to whole numbers: 40.6 to 41%, 2048.4 to 2048 MB and 66.2 to
    // 66°C.
    void coachTileDetail_data() {
        QTest::addColumn<FlightRecorderSample>("sample");
        QTest::addColumn<QString>("detail");
        FlightRecorderSample dml;
        dml.providerInUse = 2;
        QTest::newRow("provider only") << dml << "dml";
        FlightRecorderSample nothing;
        // A provider number without a name counts as unknown, so it adds no part of its own.
        nothing.providerInUse = 9;
        QTest::newRow("nothing known") << nothing << "no GPU data";
        FlightRecorderSample full;
        full.gpuUtil = 40.6;
        full.gpuMemUsedMb = 2048.4;
        full.gpuTempC = 66.2;
        full.providerInUse = 3;
        QTest::newRow("no total") << full << "GPU 41% · VRAM 2048 MB · 66°C · cuda";
        // The row above already holds its own copy of the sample, so adding the total changes only
        // the next row.
        full.gpuMemTotalMb = 8192;
        QTest::newRow("all") << full << "GPU 41% · VRAM 2048/8192 MB · 66°C · cuda";
    }
    void coachTileDetail() {
        QFETCH(FlightRecorderSample, sample);
        QFETCH(QString, detail);
        // Calls the free function, which the test method of the same name hides without the ::.
        QCOMPARE(::coachTileDetail(sample), detail);
    }

    // Coach processes come first whatever they use, each group ordered by falling peak memory:
    // 3100 before 100, and then xdg-open although its 4000 is the largest of the three.
    void subprocessRowsCoachFirstAndBold() {
        const auto proc = [](const char* name, double max) {
            ProcessSnapshot p;
            p.name = QString::fromLatin1(name);
            p.residentMbMax = max;
            return p;
        };
        ProcessSnapshot big = proc("xdg-open", 4000);
        ProcessSnapshot coachSmall = proc("Vexarin Coach worker", 100);
        // Only this process has values for current memory, pid, threads and restarts. The others
        // show what the table prints when they are unknown.
        ProcessSnapshot coachBig = proc("Vexarin Coach", 3100);
        coachBig.residentMbNow = 2500;
        coachBig.pid = 9;
        coachBig.threads = 12;
        coachBig.restarts = 2;
        PerfSubprocessesCard card(4, {big, coachSmall, coachBig}, true, {});
        auto* table = card.findChild<PerfTable*>(QStringLiteral("perf-subprocess-table"));
        QVERIFY(table);
        const auto textOf = [table](int r, int c) { return table->desc(r, c).text; };
        QCOMPARE(textOf(0, 0), QStringLiteral("Vexarin Coach"));
        QCOMPARE(textOf(1, 0), QStringLiteral("Vexarin Coach worker"));
        QCOMPARE(textOf(2, 0), QStringLiteral("xdg-open"));
        // The name is selectable text; every cell of a coach row but the restarts is bold.
        QVERIFY(table->label(0, 0));
        QCOMPARE(table->label(0, 0)->textInteractionFlags() & Qt::TextSelectableByMouse, Qt::TextSelectableByMouse);
        for (int col = 0; col < 7; ++col) QVERIFY(table->desc(0, col).bold);
        QVERIFY(!table->desc(0, 7).bold);
        QVERIFY(!table->desc(2, 1).bold);
        // The cell shows current and peak memory. In the xdg-open row below, the unknown current
        // value becomes a dash and the peak is still shown.
        QCOMPARE(textOf(0, 5), QStringLiteral("2500 / 3100"));
        QCOMPARE(table->desc(0, 5).colour, std::optional<QColor>(PerfColors::c(PerfColors::alarm)));
        for (int col : {1, 6}) QCOMPARE(textOf(2, col), QStringLiteral("—"));
        QCOMPARE(textOf(2, 5), QStringLiteral("— / 4000"));
        QCOMPARE(textOf(0, 7), QStringLiteral("2 restarted"));
        QCOMPARE(table->desc(0, 7).icon, QStringLiteral("perf-warning"));
        // No restarts is a known figure, so it reads 0 and not a dash.
        QCOMPARE(textOf(2, 7), QStringLiteral("0"));
        QVERIFY(chipsIn(&card).contains(QStringLiteral("coach live")));
    }

    // ---- sparklines ---------------------------------------------------------------------------

    void sparklineNeedsTwoValues() {
        // One value gives no line, so the widget keeps its title and shows a text in place of the
        // plot.
        PerfSparklineConfig c;
        c.title = QStringLiteral("t");
        c.values = std::make_shared<const QList<double>>(QList<double>{5});
        PerfSparkline one(c);
        QVERIFY(!one.plot());
        QVERIFY(shows(&one, QStringLiteral("not enough samples yet")));
        // A new list, because the first widget may still share the old one, which is constant.
        c.values = std::make_shared<const QList<double>>(QList<double>{5, 7});
        c.colour = Qt::red;
        PerfSparkline two(c);
        QVERIFY(two.plot());
        QVERIFY(shows(&two, QStringLiteral("max 7.0")));
        QVERIFY(shows(&two, QStringLiteral("min 5.0")));
        // Drawn from the left edge to the right edge.
        QImage img(100, 40, QImage::Format_ARGB32_Premultiplied);
        // On a transparent image any pixel that was drawn has an alpha above zero, so the corners
        // can be tested without knowing the exact shade.
        img.fill(Qt::transparent);
        QPainter p(&img);
        two.plot()->painter().paint(p, img.size());
        p.end();
        QVERIFY(qAlpha(img.pixel(0, 39)) > 0);
        QVERIFY(qAlpha(img.pixel(99, 0)) > 0);
        const QList<QPointF> pts = two.plot()->painter().points(100, 40);
        // The smallest value, 5, lies on the bottom edge and the largest, 7, on the top. The first
        // and last points touch the sides, with no margin.
        QCOMPARE(pts.first(), QPointF(0, 40));
        QCOMPARE(pts.last(), QPointF(100, 0));
    }

    void sparkScaleAndGeometry() {
        // A constant series lies on the bottom edge.
        const auto flat = std::make_shared<const QList<double>>(QList<double>{3, 3, 3});
        const SparkScale fs = SparkScale::of(*flat, false, std::nullopt);
        // The range of equal values would be zero and could not be divided by, so it is widened to
        // one. Each point then lies at the bottom, at y 30 of 30.
        QCOMPARE(fs.high, fs.low + 1);
        const SparkPainter fp(flat, fs.low, fs.high, Qt::white);
        for (const QPointF& pt : fp.points(90, 30)) QCOMPARE(pt.y(), 30.0);
        // The frame-work plot reaches 16.7 x 1.2, so the budget line shows; dots above the limits.
        const auto work = std::make_shared<const QList<double>>(QList<double>{4, 16.7, 20, 40});
        // The flag makes the scale start at zero although the smallest value is 4. The budget asks
        // for at least 16.7 x 1.2 = 20.04, but 40 is larger and wins.
        const SparkScale ws = SparkScale::of(*work, true, 16.7);
        QCOMPARE(ws.low, 0.0);
        QCOMPARE(ws.high, 40.0);
        // Here the values stop at 8, so the budget sets the top at 20.04 and its line stays inside
        // the plot.
        QCOMPARE(SparkScale::of({4, 8}, true, 16.7).high, 16.7 * 1.2);
        const SparkPainter wp(work, ws.low, ws.high, Qt::white, 16.7, 16.7, 33.4);
        QVERIFY(*wp.budgetY(100) > 0 && *wp.budgetY(100) < 100);
        // Four values over a width of 30 are 10 apart, so the third, 20, is at x 20. The value
        // 16.7 equals the limit and gets no dot; 20 is above the first limit and warns, and 40 is
        // above 33.4 and gets the alarm colour.
        const QList<SparkPainter::Dot> dots = wp.dots(30, 100);
        QCOMPARE(dots.size(), 2);
        QCOMPARE(dots.at(0).centre.x(), 20.0);
        QCOMPARE(dots.at(0).colour, PerfColors::c(PerfColors::warning));
        QCOMPARE(dots.at(1).colour, PerfColors::c(PerfColors::alarm));
    }

    // The plot has three values. A longer mask counts only at indices 0 to 2, where two are true,
    // and a shorter one leaves the value beyond its end unshaded, so neither is read past its end.
    void maskShadesOnlySharedIndices_data() {
        QTest::addColumn<QList<bool>>("mask");
        QTest::addColumn<int>("rects");
        QTest::newRow("longer") << QList<bool>{true, false, true, true, true, true} << 2;
        QTest::newRow("shorter") << QList<bool>{true, true} << 2;
        QTest::newRow("none true") << QList<bool>{false, false, false} << 0;
    }
    void maskShadesOnlySharedIndices() {
        QFETCH(QList<bool>, mask);
        QFETCH(int, rects);
        const auto values = std::make_shared<const QList<double>>(QList<double>{1, 2, 3});
        const SparkPainter p(values, 0, 3, Qt::white, std::nullopt, std::nullopt, std::nullopt, std::make_shared<const QList<bool>>(mask));
        const QList<QRectF> r = p.shading(100, 10);
        QCOMPARE(r.size(), rects);
        // Points are 50 apart at width 100, and each shaded value covers half a step to either
        // side, or 25. The first has no room on the left, so its stripe runs from 0 to 25.
        if (!r.isEmpty()) QCOMPARE(r.first(), QRectF(0, 0, 25, 10));
    }

    // The list is compared by its shared pointer and not by its contents, so an equal copy counts
    // as new data and the same list does not. A caller that wants to spare the repaint has to pass
    // the same pointer again.
    void plotRepaintsOnlyForNewInputs() {
        const auto values = std::make_shared<const QList<double>>(QList<double>{1, 2});
        SparkPlot plot;
        plot.setPainter(SparkPainter(values, 0, 2, Qt::white, 1.0, 1.0));
        QCOMPARE(plot.updatesRequested(), 1);
        // A change of the dot limits alone asks for no repaint, so the count stays at 1.
        plot.setPainter(SparkPainter(values, 0, 2, Qt::white, 1.0, 5.0, 9.0));  // thresholds only
        QCOMPARE(plot.updatesRequested(), 1);
        plot.setPainter(SparkPainter(std::make_shared<const QList<double>>(*values), 0, 2, Qt::white, 1.0));
        QCOMPARE(plot.updatesRequested(), 2);
        const auto same = std::make_shared<const QList<double>>(*values);
        plot.setPainter(SparkPainter(same, 0, 2, Qt::white, 1.0));
        // The third request came from the new list just above and the fourth comes from the
        // changed top of the scale, with the list left as it was.
        plot.setPainter(SparkPainter(same, 0, 3, Qt::white, 1.0));  // another scale
        QCOMPARE(plot.updatesRequested(), 4);
    }

    // The top-level route builds the screen, outside the main layout.
    void routeBuildsTheScreen() {
        for (const RouteDef& def : RouterConfig::routes()) {
            if (def.pattern != QLatin1String("/performance-monitor")) continue;
            QCOMPARE(def.level, RouteLevel::top);
            // The route makes the widget without a parent here, so the test has to delete it.
            std::unique_ptr<QWidget> built(def.build(RouteMatch{}));
            QVERIFY(qobject_cast<PerformanceMonitorScreen*>(built.get()));
            return;
        }
        // Reached only when the loop has found no matching route; without it a removed route would
        // pass unnoticed.
        QFAIL("no /performance-monitor route");
    }

    // ---- settings row -------------------------------------------------------------------------

    void settingsRowLogsAndOpensTheMonitor() {
        FakePostHog posthog;
        QVERIFY(posthog.start());
        TelemetryService::instance().applyConsent(true);
        // Stands in for the stored identity: the two lambdas below read and write this local, so
        // nothing is kept after the test.
        QString identity = QStringLiteral("anon");
        AnalyticsService& analytics = AnalyticsService::instance();
        // A program that does not exist, so the result does not depend on the graphics hardware of
        // the machine.
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.init(QStringLiteral("phc_token"), posthog.host(), {[&] { return identity; }, [&](const QString& v) { identity = v; }},
                       m_data->filePath(QStringLiteral("q.jsonl")));
        QStringList pushed;
        // The row only calls the function it was given, so the test sees the wanted route without
        // a router.
        PerformanceMonitorWidget row([&pushed](const QString& to) { pushed << to; });
        row.show();
        QVERIFY(shows(&row, QStringLiteral("Performance monitor")));
        QVERIFY(shows(&row, QStringLiteral("Live frame, CPU, memory and stall data, to find where the app is slow.")));
        auto* link = row.findChild<QWidget*>(QStringLiteral("performance-monitor-row"));
        QTest::mouseClick(link, Qt::LeftButton);
        // The route is pushed at once; the event follows once the service has its system facts.
        QCOMPARE(pushed, QStringList{QStringLiteral("/performance-monitor")});
        // Looks for the event by name and not by position, as the service may log others of its
        // own.
        const auto logged = [&analytics] {
            for (const EventEntry& e : analytics.eventLog())
                if (e.name == QLatin1String("performance_monitor_opened")) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(logged(), 10000);
        // Being logged and being sent are two steps, so the arrival at the server is waited for
        // separately.
        QTRY_VERIFY(posthog.count() >= 1);
        QCOMPARE(QString::fromStdString(posthog.requests().constLast().body["event"].get<std::string>()), QStringLiteral("performance_monitor_opened"));
        // Takes back the consent given above, as the service is shared with the tests that follow.
        TelemetryService::instance().resetForTest();
    }

private:
    // Both providers may be left out. An empty snapshot provider is handed on as it is, and a
    // missing coach provider becomes one without samples, so the screen does not read the recorder
    // of the machine it runs on.
    void open(PerformanceMonitorScreen::SnapshotProvider provider = {}, PerformanceMonitorScreen::CoachProvider coach = {}) {
        if (!coach)
            coach = [this]() -> QCoro::Task<QList<FlightRecorderSample>> {
                ++m_coachReads;
                // A plain return, not a co_return: the wrapper is an ordinary function, so the
                // read is counted as soon as the screen calls it and not when the task ends.
                return noCoach();
            };
        else {
            // The copy is needed because coach is assigned next. A wrapper that called coach
            // itself would end up calling itself.
            auto inner = coach;
            coach = [this, inner]() -> QCoro::Task<QList<FlightRecorderSample>> {
                ++m_coachReads;
                return inner();
            };
        }
        m_screen = std::make_unique<PerformanceMonitorScreen>(std::move(provider), std::move(coach));
        // A fixed size, since the wrapping of the tiles and the length of the page depend on it.
        m_screen->resize(1440, 900);
        m_screen->show();
        // Delivers the events that show() has posted, so the first layout is done before the test
        // looks.
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so even without cleanup the screen would go before
    // the directory and the clock.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<PerformanceMonitorScreen> m_screen;
    // Goes up with each coach read of a screen made by open(), whichever provider the test gave,
    // and starts at 0 in each test.
    int m_coachReads = 0;
};

VEXARIN_TEST(PerfScreenTest)
#include "tst_perf_screen.moc"
