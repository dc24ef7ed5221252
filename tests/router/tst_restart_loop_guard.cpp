/*
 * Plays a series of application starts against RestartLoopGuard and checks when it calls them a
 * loop, what it stores and what it reports. A loop here is three launches within 60 s, two of them
 * following a boot that never became stable. The guard keeps its launch times and boot flag in the
 * update guard box, so launches in one test build on each other through storage. ManualClock sets
 * their spacing, and guard reports caught by the replaced error handler land in m_reports.
 */
#include "test_registry.h"

#include "core/services/error_reporting.h"
#include "core/services/restart_loop_guard.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "storage/storage_fixture.h"

#include <QTemporaryDir>
#include <QTest>

// Each "launch" is what start-up does: record, check, report; "stable" is the 8 s mark after the
// first frame, and a launch that dies before it leaves its boot unfinished.
class RestartLoopGuardTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // One temporary directory serves all the tests of the class, while the store is opened anew
    // for each; entries written by one test would otherwise still be there for the next.
    std::unique_ptr<StorageService> m_store;
    QList<ErrorReport> m_reports;
    ErrorReportHandler m_previous;

    // What was reported, for a failure message that says what was seen.
    QString reasons() const {
        QStringList out;
        for (const ErrorReport& r : m_reports) out << r.reason + QStringLiteral(": ") + r.error;
        return out.join(QStringLiteral("; "));
    }

    // Returns whether this launch was found to be a loop. The launch is recorded before the check
    // so that it counts itself. Without becomesStable the stored boot flag stays set, and that
    // makes the next launch an unclean one; with it, the clock moves on by kBootStableMs, so a
    // stable launch also takes up time in the window.
    bool launch(ManualClock& clock, bool becomesStable) {
        RestartLoopGuard& g = RestartLoopGuard::instance();
        g.recordLaunch();
        const bool loop = g.isLoopDetected();
        if (loop) g.onLoopDetected();
        if (becomesStable) {
            g.scheduleBootStable();
            clock.advance(RestartLoopGuard::kBootStableMs);
        }
        return loop;
    }

private Q_SLOTS:
    void init() {
        // Set before the store is created, so that its database goes into the temporary directory
        // and not among the user's own data.
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        m_store = std::make_unique<StorageService>();
        m_store->init();
        // The database file survives from test to test, so the box is emptied before the guard
        // reads it in init.
        m_store->updateGuardBox().clear();
        RestartLoopGuard::instance().resetForTest();
        RestartLoopGuard::instance().init(m_store->updateGuardBox());
        m_reports.clear();
        // Only the guard's own reports count: the handler is process-wide, and a request left in
        // flight by an earlier test of this binary may time out and report while these run.
        m_previous = setErrorReportHandler([this](const ErrorReport& r) {
            if (r.reason.startsWith(QLatin1String("Restart loop")) || r.reason.startsWith(QLatin1String("RestartLoopGuard")))
                m_reports << r;
        });
    }
    void cleanup() {
        // The handler captures this fixture, so the previous one is put back before the fixture
        // can go. The guard is reset while the store behind its box still exists.
        setErrorReportHandler(m_previous);
        RestartLoopGuard::instance().resetForTest();
        m_store.reset();
    }

    void firstLaunchEver() {
        ManualClock clock;
        QVERIFY(!launch(clock, false));
        StorageBox box = m_store->updateGuardBox();
        QCOMPARE(box.get(QStringLiteral("launch_timestamps"))->size(), size_t(1));
        // With no earlier boot flag there is nothing to call unclean, so no such list is written.
        // The flag itself is now true, because this launch did not reach the stable mark.
        QVERIFY(!box.get(QStringLiteral("unclean_launch_timestamps")));
        QVERIFY(*box.get(QStringLiteral("boot_in_progress")) == Json(true));
    }

    // In seconds from the start: A at 0, stable at 8, B at 128, C at 133 and D at 138. For D the
    // window holds B, C and D, while A is long out of it. B follows a finished boot and is clean;
    // C and D each follow an unfinished one, which makes the two unclean boots in the report.
    void crashLoopAfterStableLaunch() {
        ManualClock clock;
        QVERIFY(!launch(clock, true));        // A: stays up
        clock.advance(120000);
        QVERIFY(!launch(clock, false));       // B: clean (A finished booting)
        clock.advance(5000);
        QVERIFY(!launch(clock, false));       // C: one unclean
        clock.advance(5000);
        QVERIFY(launch(clock, false));        // D: 3 launches, 2 unclean
        QVERIFY2(m_reports.size() == 1, qPrintable(reasons()));
        QVERIFY(m_reports[0].warning);
        QCOMPARE(m_reports[0].tags.value("codepush_patch_number").toString(), QStringLiteral("baseline"));
        const QVariantMap ctx = m_reports[0].extras.value("restart_loop").toMap();
        QCOMPARE(ctx.value("launches_in_window").toInt(), 3);
        QCOMPARE(ctx.value("unclean_boots_in_window").toInt(), 2);
        QVERIFY(RestartLoopGuard::instance().isLoopDetectedRecently());
        // The auto-clear check runs 60 s after start-up: the detection is no longer recent then.
        RestartLoopGuard::instance().scheduleAutoClear();
        clock.advance(60000);
        QVERIFY(!RestartLoopGuard::instance().isLoopDetectedRecently());
        // Being recent is judged by the age of the stored mark: 60 s later it no longer counts,
        // though the mark itself is still there. clearLoopState is what removes the launch
        // history.
        QVERIFY(m_store->updateGuardBox().get(QStringLiteral("loop_detected_at")).has_value());
        RestartLoopGuard::instance().clearLoopState();
        QVERIFY(!m_store->updateGuardBox().get(QStringLiteral("launch_timestamps")));
    }

    void spacedOutOrCleanLaunchesNeverLoop() {
        ManualClock clock;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!launch(clock, false));
            // One second more than the window, so each launch stands alone in it, however many of
            // them die early.
            clock.advance(61000);
        }
        // These come 8 s apart and crowd the window, yet only the first follows an unfinished
        // boot; many launches without a second unclean one are no loop.
        for (int i = 0; i < 5; ++i) QVERIFY(!launch(clock, true));
        for (int i = 0; i < 6; ++i) launch(clock, true);
        // 5 + 5 + 6 = 16 launches were recorded, but the list holds ten: its length is bounded,
        // however often the application starts.
        QCOMPARE(m_store->updateGuardBox().get(QStringLiteral("launch_timestamps"))->size(), size_t(10));
    }

    void malformedValueIsForgottenNotFatal() {
        ManualClock clock;
        ConsoleCapture console;
        // Valid JSON of the wrong type: a string where a list of times belongs. It must give way
        // to a list holding just this launch.
        m_store->updateGuardBox().put(QStringLiteral("launch_timestamps"), Json("garbage"));
        QVERIFY(!launch(clock, false));
        QVERIFY(*m_store->updateGuardBox().get(QStringLiteral("launch_timestamps")) == Json::array({clock.nowMsSinceEpoch()}));
        QVERIFY(console.contains(QStringLiteral("ignoring malformed \"launch_timestamps\"")));
        // The clock stands still, so all three launches carry the same time. Equal times must
        // count separately, or the third launch could not complete the loop.
        QVERIFY(!launch(clock, false));
        QVERIFY(launch(clock, false));
    }

    // A stored text no reader can decode is reset, not fatal: detection goes on from this launch.
    void undecodableValueIsResetNotFatal_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // 1e999 is well-formed as a number but beyond the range of a double; the cut-off rows are
        // not complete JSON. The rows cover the three stored keys, so each has to recover by
        // itself.
        QTest::newRow("launch timestamps 1e999") << "launch_timestamps" << "1e999";
        QTest::newRow("launch timestamps cut off") << "launch_timestamps" << "[1700000000000,17";
        QTest::newRow("unclean timestamps 1e999") << "unclean_launch_timestamps" << "[1e999]";
        QTest::newRow("boot flag cut off") << "boot_in_progress" << "tr";
    }
    void undecodableValueIsResetNotFatal() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        ManualClock clock;
        ConsoleCapture console;
        // Written straight into the database, since a box's put takes a Json value and could not
        // store text that doesn't parse.
        QVERIFY(plantRawValue(m_store->databasePath(), QStringLiteral("update_guard"), key, stored));
        QVERIFY(!launch(clock, false));
        QVERIFY(!launch(clock, false));
        QVERIFY(launch(clock, false));
        QVERIFY(console.contains(QStringLiteral("ignoring malformed \"%1\"").arg(key)));
        // The third launch also reports its loop, so resets are counted by reason. One reset over
        // three launches shows that the bad value was replaced and not merely skipped at each
        // read.
        int resets = 0;
        for (const ErrorReport& r : m_reports) resets += r.reason == QLatin1String("RestartLoopGuard malformed state");
        QCOMPARE(resets, 1);
        QCOMPARE(m_store->updateGuardBox().get(QStringLiteral("launch_timestamps"))->size(), size_t(3));
    }

    // The report names only what is installed: the patch when there is one, else nothing; its text
    // says what was seen.
    void loopBlamesOnlyWhatIsInstalled_data() {
        QTest::addColumn<int>("patch");
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        // The test makes three launches in a row, none stable: the first is clean and the other
        // two follow an unfinished boot, hence 3 and 2 in every row.
        const QString seen = QStringLiteral("3 starts within 60 s, 2 of them after a start that never became stable. ");
        QTest::newRow("nothing installed") << -1 << QString() << "Restart loop detected — no code-push patch installed" << "baseline"
                                           << seen + QStringLiteral("No code-push patch is installed; nothing installed to blame.");
        // A patch and a recent update are both given here, and the patch takes the blame; the
        // update is named only when no patch is there, as in the last row.
        QTest::newRow("patch 7") << 7 << QStringLiteral("1.4.0") << "Restart loop detected — installed code-push patch suspected" << "7"
                                 << seen + QStringLiteral("Recent updates look unstable; the installed code-push patch is suspected.");
        QTest::newRow("full update on probation") << -1 << QStringLiteral("1.4.0")
                                                  << "Restart loop detected — newly installed update 1.4.0 suspected" << "baseline"
                                                  << seen + QStringLiteral("No code-push patch is installed; the update to 1.4.0 is suspected.");
    }
    void loopBlamesOnlyWhatIsInstalled() {
        QFETCH(int, patch);
        QFETCH(QString, update);
        QFETCH(QString, reason);
        QFETCH(QString, tag);
        QFETCH(QString, text);
        RestartLoopGuard& g = RestartLoopGuard::instance();
        // The guard learns what is installed through these two readers, and nullopt means nothing
        // is. The table writes a missing patch as -1, which is turned into nullopt here and shows
        // up as the tag "baseline".
        g.patchNumberReader = [patch]() -> std::optional<int> { return patch >= 0 ? std::optional<int>(patch) : std::nullopt; };
        g.recentUpdateReader = [update]() -> std::optional<QString> {
            return update.isEmpty() ? std::nullopt : std::optional<QString>(update);
        };
        ManualClock clock;
        QVERIFY(!launch(clock, false));
        QVERIFY(!launch(clock, false));
        QVERIFY(launch(clock, false));
        QVERIFY2(m_reports.size() == 1, qPrintable(reasons()));
        QCOMPARE(m_reports[0].reason, reason);
        // What was seen, in words of its own: the report reads "reason: text", never one sentence twice.
        QCOMPARE(m_reports[0].error, text);
        QCOMPARE(m_reports[0].tags.value("codepush_patch_number").toString(), tag);
    }
};
VEXARIN_TEST(RestartLoopGuardTest)
#include "tst_restart_loop_guard.moc"
