/*
 * Checks what the performance monitor hands out: the JSON export, the shorter summary, the text
 * report, the context attached to crash events and the flushed session line. The formatting tests
 * build snapshots by hand or take the scripted one, so they need no running monitor. The export,
 * context and flush tests drive the single PerfMonitor instance, which init and cleanup reset
 * around each test together with the data directory in XDG_DATA_HOME. Tests of file names put a
 * ManualClock in place first, because the name comes from the clock.
 */
#include "test_registry.h"

#include "fake_sentry.h"
#include "perf_report_fixture.h"

#include "core/services/performance/perf_monitor.h"
#include "core/services/performance/perf_report.h"
#include "core/services/performance/perf_session_log.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/clock.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {
// An empty name gives the fixture folder itself, which compareGolden relies on to create it.
QString fixture(const QString& name) { return QStringLiteral(VEXARIN_FIXTURES_DIR "/perf/") + name; }

// A file that cannot be opened reads as empty bytes, the same as an empty file, so callers check
// for content before they compare.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares with a golden file; VEXARIN_WRITE_GOLDENS=1 writes it instead (review the diff).
void compareGolden(const QString& name, const QByteArray& actual) {
    // Write mode returns before any comparison, so a run with the variable set shows only that the
    // file could be opened. Any value counts, even 0, as only the presence of the variable is
    // asked.
    if (qEnvironmentVariableIsSet("VEXARIN_WRITE_GOLDENS")) {
        QDir().mkpath(fixture({}));
        QFile f(fixture(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(actual);
        return;
    }
    const QByteArray expected = readAll(fixture(name));
    // An empty golden counts as missing. Without this check a lost file would show up as a long
    // text difference instead of its name.
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("missing golden ") + name));
    QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(expected));
}

std::string dump(const Json& j) { return j.dump(); }

// A snapshot as of a monitor that has seen nothing: a fixed time and three phases with no wall
// time, no frames and no CPU reading. Tests add just the fields they look at, so a difference in
// the output comes from those fields.
PerfSnapshot emptySnapshot() {
    PerfSnapshot s;
    s.takenAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    s.phases = {PhaseSnapshot{PerfPhase::focused, 0, 0, std::nullopt}, PhaseSnapshot{PerfPhase::unfocusedVisible, 0, 0, std::nullopt},
                PhaseSnapshot{PerfPhase::hidden, 0, 0, std::nullopt}};
    return s;
}

// Text that ends in a line feed gives one more, empty, entry at the end. Line counts in the tests
// below include it.
QStringList lines(const QString& text) { return text.split(QLatin1Char('\n')); }
} // namespace

class PerfReportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. The monitor is one
    // instance for the whole process, so it is reset here as well as in cleanup, and no marks,
    // events or samples pass from one test to the next.
    void init() {
        // Assigning the new directory deletes the one of the test before, with the files in it.
        m_data = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
        PerfMonitor::instance().resetForTest();
    }
    // Runs after a failed test too, so an early return from a QVERIFY leaves neither monitor state
    // nor the variable behind.
    void cleanup() {
        PerfMonitor::instance().resetForTest();
        qunsetenv("XDG_DATA_HOME");
    }

    void goldens_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("snapshot") << QStringLiteral("snapshot.json");
        QTest::newRow("summary") << QStringLiteral("summary.json");
        QTest::newRow("report") << QStringLiteral("report.txt");
    }
    // The scripted monitor in every format, key order, rounding and text included.
    void goldens() {
        QFETCH(QString, name);
        const PerfSnapshot s = scriptedPerfSnapshot();
        QByteArray actual;
        // dump(2) ends without a line feed, so one is added to make the golden a normal text file.
        // The text report already ends in one and is taken as it is.
        if (name == QLatin1String("snapshot.json")) actual = QByteArray::fromStdString(s.toJson().dump(2)) + '\n';
        else if (name == QLatin1String("summary.json")) actual = QByteArray::fromStdString(s.toSummary().dump(2)) + '\n';
        else actual = s.toReportText().toUtf8();
        compareGolden(name, actual);
    }

    // Numbers whose written form matters are searched for in the dumped text: read back as a
    // double, 12.0 and 12 would be equal and the lost fraction would go unseen.
    void numbersAndKeys() {
        const PerfSnapshot s = scriptedPerfSnapshot();
        const Json j = s.toJson();
        // A whole real keeps its fraction; the ratio of 1 over 3 frames has three decimals.
        QVERIFY(dump(j["memory"]).find("\"rss_mb\":12.0") != std::string::npos);
        QVERIFY(dump(j["frames"]).find("\"over_budget_ratio\":0.333") != std::string::npos);
        // The time is written in UTC with three digits of milliseconds, whatever the time zone of
        // the machine.
        QCOMPARE(QString::fromStdString(j["taken_at"].get<std::string>()), QStringLiteral("2026-03-05T09:04:07.250Z"));
        QCOMPARE(QString::fromStdString(j["events"][1]["kind"].get<std::string>()), QStringLiteral("sleepGap"));
        QCOMPARE(j["events"][1]["value_ms"].get<double>(), 40000.5);
        QVERIFY(!j["events"][0].contains("value_ms"));
        // Unknown pid and threads: left out of "processes", null in the summary's "procs".
        QVERIFY(!j["processes"][1].contains("pid"));
        QVERIFY(!j["processes"][1].contains("threads"));
        QVERIFY(!j["processes"][1].contains("rss_mb"));
        const Json sum = s.toSummary();
        // Both halves are needed: the key must be there and its value must be null. Leaving the
        // key out is the rule for "processes" above, not for "procs".
        QVERIFY(sum["procs"][1].contains("pid") && sum["procs"][1]["pid"].is_null());
        QVERIFY(sum["procs"][1].contains("threads") && sum["procs"][1]["threads"].is_null());
        // The one-core figure comes from the unrounded value: 0.06 x 4 = 0.24 -> 0.2 (not 0.1 x 4).
        QCOMPARE(sum["procs"][0]["cpu_idle_pct"].get<double>(), 0.1);
        QCOMPARE(sum["procs"][0]["cpu_idle_one_core_pct"].get<double>(), 0.2);
        // Only a sample taken before the coach was ready says so.
        QCOMPARE(j["process_samples"][0]["coach_startup"].get<bool>(), true);
        QVERIFY(!j["process_samples"][1].contains("coach_startup"));
        QVERIFY(!j["process_samples"][1].contains("cpu_pct"));
    }

    // With no data, ratios and rates must come out as 0.0 rather than a division by zero, and
    // unknown CPU figures must be left out rather than shown as zero.
    void emptyMonitor() {
        const PerfSnapshot s = emptySnapshot();
        QCOMPARE(s.overBudgetRatio(), 0.0);
        const Json j = s.toJson();
        QVERIFY(dump(j["frames"]).find("\"over_budget_ratio\":0.0") != std::string::npos);
        QVERIFY(dump(j["phases"][0]).find("\"fps\":0.0") != std::string::npos);
        QVERIFY(!j.contains("cpu_pct"));
        const Json sum = s.toSummary();
        QVERIFY(!sum.contains("cpu_pct"));
        // The object itself stays, empty, because none of the three phases has a CPU time, while
        // the single figure "cpu_pct" above disappears with its key.
        QCOMPARE(dump(sum["phase_cpu_pct"]), std::string("{}"));
        const QString report = s.toReportText();
        QVERIFY(report.endsWith(QLatin1Char('\n')));
        QVERIFY(report.contains(QStringLiteral("  total 0  over-budget 0 (0.0%)  severe 0  freeze 0\n")));
        const QStringList l = lines(report);
        // The list lookup compares whole lines, indent included, so a placeholder with other text
        // on its line would not pass.
        for (const char* expected : {"  (none observed)", "  (no frames recorded)", "  (none recorded)", "  (none)"})
            QVERIFY2(l.contains(QString::fromLatin1(expected)), expected);
        // STARTUP and ALERTS vanish with their titles when they have nothing to show, unlike the
        // sections above, which keep the title and print a placeholder.
        QVERIFY(!report.contains(QStringLiteral("STARTUP")));
        QVERIFY(!report.contains(QStringLiteral("ALERTS")));
        QVERIFY(report.endsWith(QStringLiteral("RECENT EVENTS (newest first)\n  (none)\n")));
    }

    // The two lists are cut in different ways. Routes keep the snapshot's order, so /r0, /r1 and
    // /r2 stay. Operations are sorted by falling p95 first: the values 0 to 4 give op4, op3 and
    // op2, though op0 was added first.
    void onlyThreeWorstRoutesAndSlowestOps() {
        PerfSnapshot s = emptySnapshot();
        for (int i = 0; i < 5; ++i) {
            RouteSnapshot r;
            r.route = QStringLiteral("/r%1").arg(i);
            s.routes << r;
            OperationSnapshot o;
            o.name = QStringLiteral("op%1").arg(i);
            o.p95Ms = double(i);
            s.operations << o;
        }
        const Json sum = s.toSummary();
        QCOMPARE(int(sum["worst_routes"].size()), 3);
        QCOMPARE(QString::fromStdString(sum["worst_routes"][2]["route"].get<std::string>()), QStringLiteral("/r2"));
        QCOMPARE(int(sum["slowest_ops"].size()), 3);
        QCOMPARE(QString::fromStdString(sum["slowest_ops"][0]["name"].get<std::string>()), QStringLiteral("op4"));
        QCOMPARE(QString::fromStdString(sum["slowest_ops"][2]["name"].get<std::string>()), QStringLiteral("op2"));
    }

    // Units are cut, never rounded up: 1999 ms is 1s and 59999 ms is 59s. From a minute on two
    // units are shown, the second padded to two digits: 7500000 ms is 125 minutes, so 2h05m. From
    // an hour on the seconds are dropped.
    void formatPerfDuration_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0ms";
        QTest::newRow("999") << qint64(999) << "999ms";
        QTest::newRow("1999") << qint64(1999) << "1s";
        QTest::newRow("59999") << qint64(59999) << "59s";
        QTest::newRow("60000") << qint64(60000) << "1m00s";
        QTest::newRow("3599999") << qint64(3599999) << "59m59s";
        QTest::newRow("3600000") << qint64(3600000) << "1h00m";
        QTest::newRow("7500000") << qint64(7500000) << "2h05m";
    }
    void formatPerfDuration() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // The leading :: is needed, as the test method of the same name hides the free function.
        QCOMPARE(::formatPerfDuration(ms), text);
    }

    // The snapshot holds its events oldest first and the report turns them round. Of e0 to e59 it
    // prints e59 down to e20, because 59 - 39 = 20.
    void reportListsTheNewestFortyEvents() {
        PerfSnapshot s = emptySnapshot();
        for (int i = 0; i < 60; ++i) s.events << PerfEvent{qint64(i), PerfEventKind::route, QStringLiteral("/"), QStringLiteral("e%1").arg(i), {}};
        const QString report = s.toReportText();
        // Cutting the text at the title leaves only this section to count, which works because the
        // events are the last section of the report.
        const QString tail = report.mid(report.indexOf(QStringLiteral("RECENT EVENTS")));
        const QStringList l = lines(tail);
        QCOMPARE(l.size(), 1 + 40 + 1);  // the title, 40 events, the empty rest after the last line feed
        QVERIFY(l.at(1).endsWith(QStringLiteral(" e59")));
        QVERIFY(l.at(40).endsWith(QStringLiteral(" e20")));
    }

    // Padding never cuts, and names of any characters stay on their line and stay exact in JSON.
    void outsideNamesNeverBreakAReport() {
        PerfSnapshot s = emptySnapshot();
        ProcessSnapshot p;
        p.name = QStringLiteral("a-process-name-well-over-twenty-eight-characters");
        s.processes << p;
        ProcessSnapshot odd;
        // Holds a line feed, a tab and U+2028, which Unicode defines as a line separator. The
        // report writes these as escapes and leaves the quotes alone.
        odd.name = QStringLiteral("evil\nname \"quoted\"\t\u2028end");
        s.processes << odd;
        s.route = QStringLiteral("/x\r\ny");
        s.events << PerfEvent{1, PerfEventKind::alert, QStringLiteral("/a\nb"), QStringLiteral("line1\nline2"), {}};
        const QString report = s.toReportText();
        QVERIFY(report.contains(QStringLiteral("  a-process-name-well-over-twenty-eight-characters pid      -  cpu - now")));
        // The odd route stays on the line it already had, and the event takes the place of the
        // "(none)" line, so neither changes the count. An unescaped break in any of the names
        // would add a line and fail the comparison.
        const int expectedLines = lines(emptySnapshot().toReportText()).size() - 1 /* "(none observed)" */ + 2 /* two processes */;
        QCOMPARE(lines(report).size(), expectedLines);
        QVERIFY(report.contains(QStringLiteral("evil\\nname \"quoted\"\\t\\u2028end")));
        // The escapes belong to the text report only: after a round trip through JSON the names
        // must equal the originals, line breaks included.
        const Json back = Json::parse(s.toJson().dump());
        QCOMPARE(QString::fromStdString(back["processes"][1]["name"].get<std::string>()), odd.name);
        QCOMPARE(QString::fromStdString(back["route"].get<std::string>()), s.route);
    }

    // CPU time is divided by wall time times cores: 1000 / (1000 x 4) is 25 %, and 9000 / 4000
    // would be 225 %, so it is held at 100. A missing CPU time, or a zero wall time or core count,
    // gives no value instead of 0.
    void phaseCpuPct_data() {
        QTest::addColumn<std::optional<double>>("cpuMs");
        QTest::addColumn<qint64>("wallMs");
        QTest::addColumn<int>("cores");
        QTest::addColumn<std::optional<double>>("pct");
        QTest::newRow("quarter of four cores") << std::optional<double>(1000) << qint64(1000) << 4 << std::optional<double>(25);
        QTest::newRow("clamped") << std::optional<double>(9000) << qint64(1000) << 4 << std::optional<double>(100);
        QTest::newRow("no cpu") << std::optional<double>() << qint64(1000) << 4 << std::optional<double>();
        QTest::newRow("no wall") << std::optional<double>(10) << qint64(0) << 4 << std::optional<double>();
        QTest::newRow("no cores") << std::optional<double>(10) << qint64(1000) << 0 << std::optional<double>();
    }
    void phaseCpuPct() {
        QFETCH(std::optional<double>, cpuMs);
        QFETCH(qint64, wallMs);
        QFETCH(int, cores);
        QFETCH(std::optional<double>, pct);
        // The round brackets around the braced list keep its commas from splitting the arguments
        // of the QCOMPARE macro.
        QCOMPARE(PhaseSnapshot({PerfPhase::focused, wallMs, 0, cpuMs}).cpuPct(cores), pct);
    }

    void exportIsNamedFromTheLocalTimeAndReplacesTheSameSecond() {
        // The time is given as local time and then converted, so the expected name holds in any
        // time zone.
        ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7)).toUTC());
        PerfMonitor& m = PerfMonitor::instance();
        // The reset in init ran before the manual clock existed; this one comes after it.
        m.resetForTest();
        m.mark(QStringLiteral("main_start"));
        const std::optional<QString> first = QCoro::waitFor(m.exportJson());
        QVERIFY(first);
        QCOMPARE(QFileInfo(*first).fileName(), QStringLiteral("perf_report_20260305_090407.json"));
        QCOMPARE(QFileInfo(*first).absolutePath(), QDir(m_data->path()).filePath(QStringLiteral("Vexarin")));
        m.mark(QStringLiteral("second"));
        const std::optional<QString> second = QCoro::waitFor(m.exportJson());
        // The clock has not moved, so both exports get the same name. The two marks in the parsed
        // file show that the second replaced the first: appended text would not parse as one
        // document.
        QCOMPARE(second, first);
        const QByteArray text = readAll(*first);
        QVERIFY(text.startsWith("{\n  \"taken_at\": \""));
        QCOMPARE(int(Json::parse(text.toStdString())["marks"].size()), 2);
    }

    void exportFailureGivesNothing() {
        ManualClock clock;
        // The application-support directory cannot be made under a regular file.
        QFile blocker(m_data->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Takes the place of the directory set in init; cleanup removes the variable again.
        qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
        // The expected message must be announced before the export runs. Qt Test also fails the
        // test if it never comes, so this checks that the failure is logged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^exportJson failed: ")));
        QCOMPARE(QCoro::waitFor(PerfMonitor::instance().exportJson()), std::optional<QString>());
    }

    // The write runs on a worker: a file the UI cannot finish writing (a pipe nobody reads yet)
    // leaves a 10 ms UI timer ticking until the reader comes.
    void largeExportKeepsTheUiTicking() {
        ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7)).toUTC());
        PerfMonitor& m = PerfMonitor::instance();
        // Fills the event list to its limit with long texts, to make the report larger than a pipe
        // takes in at once.
        for (int i = 0; i < PerfMonitor::kMaxEvents; ++i) m.addEvent(PerfEventKind::operation, QString(400, QLatin1Char('x')));
        const QString dir = QDir(m_data->path()).filePath(QStringLiteral("Vexarin"));
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QStringLiteral("perf_report_20260305_090407.json"));
        // The pipe has to sit at the exact path the export will choose, which is why the clock is
        // fixed and the folder is made beforehand.
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);

        std::optional<QString> result;
        bool done = false;
        // The coroutine reaches the locals through this lambda object, so the lambda is kept in a
        // variable that lives until the export is done. A temporary would be gone at the first
        // suspension.
        auto run = [&]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> e = m.exportJson();
            result = co_await e;
            done = true;
        };
        // A QCoro task starts when it is called and runs on after its handle is dropped; the end
        // is seen through done. An export that wrote on this thread would hang here, as opening a
        // pipe for writing waits for a reader.
        run();
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        // The macro runs the event loop while it waits, so the ticks can only come if the UI
        // thread is free.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 10000);
        QVERIFY(!done);
        QByteArray received;
        // Reading needs a thread of its own: readAll returns only when the writer closes the pipe,
        // and the UI thread must meanwhile deliver the end of the export.
        std::thread reader([&] {
            QFile pipe(path);
            if (pipe.open(QIODevice::ReadOnly)) received = pipe.readAll();
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        // The reader fills received without a lock, so it may be looked at only after the join.
        reader.join();
        QCOMPARE(result, std::optional<QString>(path));
        QVERIFY(received.size() > 65536);
        QCOMPARE(int(Json::parse(received.toStdString())["events"].size()), PerfMonitor::kMaxEvents);
    }

    void sentrySummaryReadsTheLiveState() {
        PerfMonitor& m = PerfMonitor::instance();
        m.setRoute(QStringLiteral("/session"));
        ProcessSample coach;
        coach.pid = 77;
        coach.name = QStringLiteral("Vexarin Coach");
        coach.residentMb = 512.04;
        coach.cpuPct = 3.25;
        m.recordProcessGroup(coach.name, {coach});
        const Json sum = m.sentrySummary();
        QStringList keys;
        // Walks the keys in the order they are stored, so the comparison fixes their order as well
        // as their names. The coach object is there because a coach sample was recorded above.
        for (auto it = sum.begin(); it != sum.end(); ++it) keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"route", "phase", "hibernating", "uptime_ms", "recent_fps", "recent_frame_p95_ms", "over_budget_frames",
                                    "unfocused_frames", "stalls", "worst_stall_ms", "rss_mb", "rss_max_mb", "alerts", "coach"}));
        QCOMPARE(QString::fromStdString(sum["route"].get<std::string>()), QStringLiteral("/session"));
        QCOMPARE(sum["coach"]["rss_mb"].get<double>(), 512.0);
        // One decimal, with halves rounded away from zero: 3.25 becomes 3.3, and 512.04 above
        // becomes 512.0.
        QCOMPARE(sum["coach"]["cpu_pct"].get<double>(), 3.3);
    }

    // Off the UI thread the context is the copy of the last tick, never the live monitor.
    void contextOffTheUiThreadReadsTheTickCopy() {
        PerfMonitor& m = PerfMonitor::instance();
        m.setRoute(QStringLiteral("/settings"));
        QVariantMap offThread;
        // Joining at once means offThread is never touched by two threads at a time.
        std::thread([&] { offThread = perfSentryContext(); }).join();
        // Before the first tick there is no copy yet, so the other thread gets the error entry
        // rather than a look at the live monitor.
        QCOMPARE(offThread, QVariantMap({{QStringLiteral("error"), QStringLiteral("unavailable")}}));
        m.tick();
        // Changed after the tick on purpose: the copy must still say /settings, while the UI
        // thread, which reads the live state, sees /session.
        m.setRoute(QStringLiteral("/session"));
        std::thread([&] { offThread = perfSentryContext(); }).join();
        QCOMPARE(offThread.value(QStringLiteral("route")).toString(), QStringLiteral("/settings"));
        QCOMPARE(perfSentryContext().value(QStringLiteral("route")).toString(), QStringLiteral("/session"));
    }

    void crashEventWhileTheSummaryThrows() {
        FakeSentry fake;
        QVERIFY(fake.start());
        QTemporaryDir queue;
        TelemetryService::instance().applyConsent(true);
        SentryService svc;
        CrashReportingOptions o;
        o.dsn = fake.dsn();
        o.queueDir = queue.path();
        QVERIFY(svc.start(o));
        // The exception is thrown inside the context builder, which turns it into the error entry,
        // so the crash event is sent all the same.
        svc.perfSummary = [] { return perfSentryContextUsing([]() -> Json { throw std::runtime_error("monitor gone"); }); };
        svc.captureException(QStringLiteral("Exception"), QStringLiteral("boom"), {});
        svc.perfSummary = &perfSentryContext;
        svc.captureException(QStringLiteral("Exception"), QStringLiteral("boom again"), {});
        QTRY_COMPARE(fake.count(), 2);
        // The two envelopes may arrive in either order.
        Json failed;
        Json good;
        for (const FakeSentry::Envelope& env : fake.envelopes()) {
            // Searches for the longer message, since plain "boom" occurs in both events.
            const Json event = env.event();
            (event.dump().find("boom again") != std::string::npos ? good : failed) = event["contexts"]["vexarin"]["perf"];
        }
        QCOMPARE(dump(failed), std::string(R"({"error":"unavailable"})"));
        QVERIFY(good.contains("route"));
        svc.start(CrashReportingOptions{});
        // The telemetry service is shared by the whole process, so the consent given here must not
        // reach later tests.
        TelemetryService::instance().resetForTest();
    }

    // The flush sends the summary to the sink as one compact line with "fg_gate" last, and appends
    // it to the session log behind "ts".
    void flushWritesTheSinkLineAndTheSessionLog() {
        PerfMonitor& m = PerfMonitor::instance();
        QStringList sink;
        m.diagnosticSink = [&sink](const QString& line) { sink << line; };
        m.gateLineReader = [] { return QStringLiteral("breath=idle"); };
        m.start();
        QVERIFY(m.sessionLog());
        // Waiting for the flush to end puts the log line on disk before it is read below.
        QCoro::waitFor(m.flushSnapshot());
        QCOMPARE(sink.size(), 1);
        QVERIFY(sink.at(0).startsWith(QStringLiteral("[perf] {\"uptime_ms\":")));
        QVERIFY(sink.at(0).endsWith(QStringLiteral(",\"fg_gate\":\"breath=idle\"}")));
        const QByteArray log = readAll(QDir(m_data->path()).filePath(QStringLiteral("Vexarin/perf_session.jsonl")));
        QVERIFY(log.startsWith("{\"ts\":\""));
        QVERIFY(log.endsWith(",\"fg_gate\":\"breath=idle\"}\n"));
        QCOMPARE(log.count('\n'), 1);
        // Stops the monitor while the local list its diagnosticSink writes to still exists.
        m.stopRunning();
    }

private:
    // Made anew in init and kept after cleanup, so the directory goes with the next init or with
    // the test object.
    std::unique_ptr<QTemporaryDir> m_data;
};

VEXARIN_TEST(PerfReportTest)
#include "tst_perf_report.moc"
