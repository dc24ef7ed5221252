/*
 * Checks how process figures are read from stat files and turned into per-name snapshots by
 * PerfMonitor. Parser tests hand statLine text or fixture trees straight to the reading functions;
 * monitor tests write processes into a FakeProc, point the monitor at it through freshMonitor,
 * call sampleChildProcesses once per pass and look at the result with snapshotOf. A CPU share
 * needs an earlier reading of the process and wall time credited before the pass. The last two
 * tests measure live processes through the real /proc. The monitor is one shared object, so
 * cleanup resets it between tests.
 */
#include "test_registry.h"

#include "core/json/json_read.h"
#include "core/services/performance/perf_monitor.h"
#include "core/services/performance/perf_process.h"
#include "child_process.h"
#include "test_ports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {
// VEXARIN_FIXTURES_DIR has to be a string literal, as it is joined to the path at compile time.
QString fixtureProc(const QString& tree) { return QStringLiteral(VEXARIN_FIXTURES_DIR "/proc/") + tree; }

// Builds one stat line; fields counts what follows the parenthesised name. Counting from 0 there,
// utime is 11, stime 12, the thread count 17 and resident pages 21, so fields = 21 cuts off just
// the memory figure. The parent pid and utime are strings so that a test can pass something that
// is not a number.
QString statLine(qint64 pid, const QString& name, const QString& ppid, const QString& utime = QStringLiteral("10"),
                 int fields = 22, qint64 rssPages = 2560, int threads = 3, qint64 stime = 5) {
    QStringList f{QStringLiteral("S"), ppid};
    for (int i = 0; i < 9; ++i) f << QStringLiteral("0");
    f << utime << QString::number(stime) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("20")
      << QStringLiteral("0") << QString::number(threads) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0")
      << QString::number(rssPages);
    // Name and fields go into one arg call, so a percent sign in the name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2) %3\n").arg(pid).arg(name, f.mid(0, fields).join(QLatin1Char(' ')));
}

// A throwaway /proc without children files, so every pass takes the full scan.
class FakeProc {
public:
    static constexpr qint64 kRoot = 1000;
    FakeProc() { put(kRoot, QStringLiteral("vexarin"), 1, 0); }
    QString root() const { return m_dir.path(); }
    // Truncates the stat file, so a second put for the same pid acts as that process's next
    // reading. The ticks go in as utime with stime 0, which makes cpuTicks the whole CPU time. A
    // failing QVERIFY here leaves only this helper, not the test that called it.
    void put(qint64 pid, const QString& name, qint64 ppid, qint64 cpuTicks, qint64 rssPages = 2560, int threads = 3) {
        QDir().mkpath(QStringLiteral("%1/%2").arg(root()).arg(pid));
        QFile f(QStringLiteral("%1/%2/stat").arg(root()).arg(pid));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(statLine(pid, name, QString::number(ppid), QString::number(cpuTicks), 22, rssPages, threads, 0).toUtf8());
    }
    void remove(qint64 pid) { QDir(QStringLiteral("%1/%2").arg(root()).arg(pid)).removeRecursively(); }

private:
    QTemporaryDir m_dir;
};

// Hands out the shared monitor after a reset, watching the descendants of kRoot under procRoot. It
// is given a path, not the FakeProc, so the caller must keep the FakeProc alive while passes run:
// its directory goes with it.
PerfMonitor& freshMonitor(const QString& procRoot, int cores = 4) {
    auto& m = PerfMonitor::instance();
    m.resetForTest();
    m.setProcessSource(procRoot, FakeProc::kRoot);
    m.setCores(cores);
    m.setCoachFlagsForSampling(PerfPhase::focused, false, true);
    return m;
}

std::optional<ProcessSnapshot> snapshotOf(const QString& name) {
    for (const auto& s : PerfMonitor::instance().processSnapshots()) {
        if (s.name == name) return s;
    }
    return std::nullopt;
}

// The full scan is compared by which pids it finds, not by their order, hence the sorting.
QList<qint64> sortedPids(const QList<ProcessInfoSample>& samples) {
    QList<qint64> out;
    for (const auto& s : samples) out.append(s.pid);
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

// utime + stime of a live process, in clock ticks.
static double cpuTicksOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The name may itself hold spaces and parentheses, so splitting starts two characters after
    // the last ')'. Index 0 is then the state, 11 utime and 12 stime.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toDouble() + fields[12].toDouble() : 0;
}

class ProcessSamplingTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, also after a failure. It turns the monitor
    // back to this process in the real /proc, since a FakeProc directory is gone by then.
    void cleanup() {
        PerfMonitor::instance().resetForTest();
        PerfMonitor::instance().setProcessSource(QStringLiteral("/proc"), static_cast<qint64>(::getpid()));
    }

    void parseStat_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasCpu");
        QTest::newRow("name holding ') ('") << statLine(7, QStringLiteral("a) (b"), QStringLiteral("3")) << true
                                            << QStringLiteral("a) (b") << true;
        // One field short means no resident memory, and the whole line is refused. An unreadable
        // utime, two rows below, costs only the CPU time.
        QTest::newRow("21 fields") << statLine(7, QStringLiteral("x"), QStringLiteral("3"), QStringLiteral("10"), 21) << false
                                   << QString() << false;
        QTest::newRow("bad parent pid") << statLine(7, QStringLiteral("x"), QStringLiteral("p")) << false << QString() << false;
        QTest::newRow("bad utime") << statLine(7, QStringLiteral("x"), QStringLiteral("3"), QStringLiteral("u")) << true
                                   << QStringLiteral("x") << false;
        QTest::newRow("no parenthesis") << QStringLiteral("7 x S 3") << false << QString() << false;
    }
    // The expected numbers follow from the defaults of statLine: 10 + 5 ticks of 10 ms give 150000
    // us, and 2560 pages give 10 MB where a page is 4096 bytes.
    void parseStat() {
        QFETCH(QString, line);
        QFETCH(bool, parsed);
        QFETCH(QString, name);
        QFETCH(bool, hasCpu);
        const auto info = parseProcStat(line, 7);
        QCOMPARE(info.has_value(), parsed);
        if (!info) return;
        QCOMPARE(info->name, name);
        QCOMPARE(info->parentPid, qint64(3));
        QCOMPARE(info->cpuTimeUs.has_value(), hasCpu);
        QCOMPARE(info->threads, std::optional<int>(3));
        QCOMPARE(*info->residentMb, 2560.0 * pageSizeBytes() / 1048576.0);
        if (hasCpu) QCOMPARE(*info->cpuTimeUs, qint64(150000));
    }

    // The "tree" fixture can be walked through its children files. For "flat" the walk gives no
    // value, so sampling falls back to the full scan, which must find the same pids. A missing
    // proc directory gives no value at all, which differs from an empty list of descendants.
    void childrenWalkAndFullScanFindTheSameDescendants() {
        const auto walked = sampleDescendantProcesses(fixtureProc(QStringLiteral("tree")), 100);
        QVERIFY(walked.has_value());
        // Breadth first; the root, the unrelated process and the unparsable one are left out.
        QList<qint64> order;
        for (const auto& s : *walked) order.append(s.pid);
        QCOMPARE(order, (QList<qint64>{200, 201, 300}));
        QCOMPARE(walked->at(1).name, QStringLiteral("odd) (name"));

        QVERIFY(!walkDescendantPids(fixtureProc(QStringLiteral("flat")), 100).has_value());
        const auto scanned = sampleDescendantProcesses(fixtureProc(QStringLiteral("flat")), 100);
        QVERIFY(scanned.has_value());
        QCOMPARE(sortedPids(*scanned), sortedPids(*walked));
        QVERIFY(!sampleDescendantProcesses(QStringLiteral("/nonexistent/proc"), 100).has_value());
    }

    void ownCpuTimeAndPageSize() {
        QCOMPARE(readOwnCpuTime(fixtureProc(QStringLiteral("tree"))), std::optional<qint64>(3000000));
        QVERIFY(!readOwnCpuTime(QStringLiteral("/nonexistent/proc")).has_value());
        QVERIFY(readOwnCpuTime().has_value());
        // Zero and negative answers from sysconf fall back to 4096 bytes; a positive one is taken
        // as it is.
        QCOMPARE(pageSizeFromSysconf(0), qint64(4096));
        QCOMPARE(pageSizeFromSysconf(-1), qint64(4096));
        QCOMPARE(pageSizeFromSysconf(16384), qint64(16384));
    }

    void cpuPercent_data() {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("nowUs");
        QTest::addColumn<qint64>("beforeUs");
        QTest::addColumn<qint64>("wallMs");
        QTest::addColumn<double>("expected");  // negative: no reading
        // Share = CPU time / (wall time * cores): 2 s over 1 s on four cores is 50 %. The next row
        // works out at 500 % and is held at 100.
        QTest::newRow("two full cores of four") << 4 << qint64(2000000) << qint64(0) << qint64(1000) << 50.0;
        QTest::newRow("impossible value clamped") << 1 << qint64(5000000) << qint64(0) << qint64(1000) << 100.0;
        QTest::newRow("time going backwards") << 4 << qint64(0) << qint64(1000) << qint64(1000) << -1.0;
        QTest::newRow("no wall time") << 4 << qint64(10) << qint64(0) << qint64(0) << -1.0;
        QTest::newRow("no cores") << 0 << qint64(10) << qint64(0) << qint64(10) << -1.0;
    }
    void cpuPercent() {
        QFETCH(int, cores);
        QFETCH(qint64, nowUs);
        QFETCH(qint64, beforeUs);
        QFETCH(qint64, wallMs);
        QFETCH(double, expected);
        const auto pct = cpuPercentOfAllCores(cores, nowUs, beforeUs, wallMs);
        // A reading must be absent, not 0, when it cannot be computed, so that "unknown" is not
        // mistaken for "idle".
        if (expected < 0) QVERIFY(!pct.has_value());
        else QCOMPARE(*pct, expected);
    }

    void percentagesNeedAPreviousReadingOfTheSameProcess() {
        FakeProc proc;
        auto& m = freshMonitor(proc.root());
        proc.put(2000, QStringLiteral("vexarin coach"), FakeProc::kRoot, 0);
        m.creditChildWallMs(5000);
        m.sampleChildProcesses(5000);
        // The first pass has nothing to subtract from, so there is no percentage even though wall
        // time was credited.
        QVERIFY(!snapshotOf(QStringLiteral("vexarin coach"))->cpuPctNow.has_value());

        // Ten seconds of CPU over five of wall on four cores: two full cores, 50 %.
        proc.put(2000, QStringLiteral("vexarin coach"), FakeProc::kRoot, 1000);
        m.creditChildWallMs(5000);
        m.sampleChildProcesses(10000);
        QCOMPARE(snapshotOf(QStringLiteral("vexarin coach"))->cpuPctNow, std::optional<double>(50.0));
        // A good pass uses up the credited wall time; otherwise the next share would be divided by
        // too long an interval.
        QCOMPARE(m.childWallMs(), qint64(0));

        // A failed probe keeps the credited time: the next good pass measures the whole interval.
        m.creditChildWallMs(2500);
        m.setProcessSource(QStringLiteral("/nonexistent/proc"), FakeProc::kRoot);
        m.sampleChildProcesses(12500);
        QCOMPARE(m.childWallMs(), qint64(2500));
        m.setProcessSource(proc.root(), FakeProc::kRoot);
        m.creditChildWallMs(2500);
        // 500 more ticks are 5 s of CPU, over 2500 + 2500 ms on four cores: 25 %. Had the failed
        // pass dropped its credit, the same ticks would read as 50 %.
        proc.put(2000, QStringLiteral("vexarin coach"), FakeProc::kRoot, 1500);
        m.sampleChildProcesses(15000);
        QCOMPARE(snapshotOf(QStringLiteral("vexarin coach"))->cpuPctNow, std::optional<double>(25.0));

        // The same pid now running another program starts over.
        proc.put(2000, QStringLiteral("other"), FakeProc::kRoot, 2000);
        // The ticks rose by 500 here too, so comparing by pid alone would give 25 % for a program
        // that has only just been seen.
        m.creditChildWallMs(5000);
        m.sampleChildProcesses(20000);
        QVERIFY(!snapshotOf(QStringLiteral("other"))->cpuPctNow.has_value());
    }

    // A restart is counted when a name is seen again and shares no pid with its previous pass.
    // "single" goes from 2001 to 2002 and counts one. "pair" first keeps 3001 while 3002 is
    // replaced, which counts none; then both pids change, which counts one, not two.
    void restartsAreCountedPerName() {
        FakeProc proc;
        auto& m = freshMonitor(proc.root());
        proc.put(2001, QStringLiteral("single"), FakeProc::kRoot, 0);
        proc.put(3001, QStringLiteral("pair"), FakeProc::kRoot, 0);
        proc.put(3002, QStringLiteral("pair"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(1);
        QCOMPARE(snapshotOf(QStringLiteral("single"))->restarts, 0);

        proc.remove(2001);
        proc.put(2002, QStringLiteral("single"), FakeProc::kRoot, 0);
        proc.remove(3002);
        proc.put(3003, QStringLiteral("pair"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(2);
        QCOMPARE(snapshotOf(QStringLiteral("single"))->restarts, 1);
        QCOMPARE(snapshotOf(QStringLiteral("pair"))->restarts, 0);

        proc.remove(3001);
        proc.remove(3003);
        proc.put(3004, QStringLiteral("pair"), FakeProc::kRoot, 0);
        proc.put(3005, QStringLiteral("pair"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(3);
        QCOMPARE(snapshotOf(QStringLiteral("pair"))->restarts, 1);
        // One sample per pass, although two processes carried the name in each of the three.
        QCOMPARE(snapshotOf(QStringLiteral("pair"))->samples, 3);
    }

    void namesPastSixteenGoToOther() {
        FakeProc proc;
        auto& m = freshMonitor(proc.root());
        // Gives the names p00 to p17: sixteen get an entry of their own, the last two share
        // "(other)", which makes 17 snapshots.
        for (int i = 0; i < 18; ++i) proc.put(2000 + i, QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), FakeProc::kRoot, 0);
        m.sampleChildProcesses(1);
        const auto snaps = m.processSnapshots();
        QCOMPARE(snaps.size(), 17);
        QCOMPARE(snaps.last().name, QStringLiteral("(other)"));
        // Two groups landed in "(other)" in one pass, sharing no pid: that reads as a restart.
        QCOMPARE(snaps.last().restarts, 1);
        // Samples are added per name group, so the two groups leave two samples from a single
        // pass.
        QCOMPARE(snaps.last().samples, 2);
    }

    void ringsAreLimitedToEightAndEvictTheOldestDeadPid() {
        FakeProc proc;
        auto& m = freshMonitor(proc.root());
        for (int i = 0; i < 8; ++i) proc.put(2000 + i, QStringLiteral("w"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(1);
        // The ninth pid finds eight rings held by living processes. It gets no ring, yet its name
        // is still sampled in the snapshots.
        proc.put(2008, QStringLiteral("late"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(2);
        QCOMPARE(m.ringedPids().size(), 8);
        QVERIFY(!m.ringedPids().contains(2008));
        QCOMPARE(snapshotOf(QStringLiteral("late"))->samples, 1);

        // 2001 dies a pass after 2000; once both are gone 2000 holds the oldest newest sample and
        // is the one that loses its ring to the newcomer.
        proc.remove(2008);
        // From here the newest sample of 2000 stays that of pass 2, while 2001 is sampled once
        // more in pass 3. The passes are numbered by the time argument, which sets the order of
        // eviction.
        proc.remove(2000);
        m.sampleChildProcesses(3);
        proc.remove(2001);
        proc.put(2009, QStringLiteral("late"), FakeProc::kRoot, 0);
        m.sampleChildProcesses(4);
        QVERIFY(m.ringedPids().contains(2009));
        QVERIFY(!m.ringedPids().contains(2000));
        QVERIFY(m.ringedPids().contains(2001));
        // The newcomer starts with its own single sample; nothing of the evicted process is
        // carried over.
        QCOMPARE(m.processRing(2009)->length(), 1);
    }

    // Processes of one name are added up within a pass: 2 + 5 + 1 threads make 8, and 256 + 1024 +
    // 512 pages make 1792. The pid shown is 2001, the largest of the three. Two of them are
    // children of 2000, so deeper descendants count as well.
    void sameNameProcessesAreMergedPerPass() {
        FakeProc proc;
        auto& m = freshMonitor(proc.root());
        proc.put(2000, QStringLiteral("vexarin coach"), FakeProc::kRoot, 0, 256, 2);
        proc.put(2001, QStringLiteral("vexarin coach"), 2000, 0, 1024, 5);
        proc.put(2002, QStringLiteral("vexarin coach"), 2000, 0, 512, 1);
        m.sampleChildProcesses(1);
        const auto s = snapshotOf(QStringLiteral("vexarin coach"));
        QCOMPARE(s->samples, 1);
        QCOMPARE(s->pid, std::optional<qint64>(2001));
        QCOMPARE(s->threads, std::optional<int>(8));
        QCOMPARE(*s->residentMbNow, 1792.0 * pageSizeBytes() / 1048576.0);
    }

    // Compares the sampled share of a busy child with its own tick counters, read just before the
    // first pass and just after the second, so that both figures cover nearly the same interval.
    void realChildUsingOneCore() {
        QProcess yes;
        yes.setStandardOutputFile(QProcess::nullDevice());
        yes.start(QStringLiteral("yes"), {});
        QVERIFY(yes.waitForStarted());
        const qint64 pid = yes.processId();
        auto& m = PerfMonitor::instance();
        m.resetForTest();
        m.setProcessSource(QStringLiteral("/proc"), static_cast<qint64>(::getpid()));
        m.setCores(4);
        const double ticksBefore = cpuTicksOf(pid);
        m.sampleChildProcesses(0);
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1000);
        const qint64 wallMs = wall.elapsed();
        // Credits the measured time, as qWait may last longer than the 1000 ms asked for. The 1000
        // passed to the next call is only the time stamp of the pass.
        m.creditChildWallMs(wallMs);
        m.sampleChildProcesses(1000);
        const double ticks = cpuTicksOf(pid) - ticksBefore;
        const auto s = snapshotOf(QStringLiteral("yes"));
        QVERIFY(s.has_value());
        QCOMPARE(s->pid, std::optional<qint64>(pid));
        // The share of four cores the child really had, by its own counters: on a busy machine it
        // gets far less than one core, so the figure is checked against what it got.
        const double expected = ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK)) / (double(wallMs) * 4) * 100.0;
        // One busy thread on four assumed cores reaches about 25 %: 100 ticks at 100 per second
        // over 1000 ms. The limit of 30 leaves some room above that, and the tolerance of half the
        // expected value plus one point covers the small gaps between the two ways of reading.
        QVERIFY2(s->cpuPctNow && *s->cpuPctNow > 0.0 && *s->cpuPctNow <= 30.0 && std::abs(*s->cpuPctNow - expected) <= expected * 0.5 + 1.0,
                 qPrintable(QStringLiteral("sampled %1, the child's own counters give %2")
                                .arg(s->cpuPctNow.value_or(-1))
                                .arg(expected)));

        // Ended by its pid and started again: one restart.
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The old process must be finished before start is called again, because a QProcess runs
        // one program at a time.
        QVERIFY(yes.waitForFinished());
        yes.start(QStringLiteral("yes"), {});
        QVERIFY(yes.waitForStarted());
        m.sampleChildProcesses(2000);
        QCOMPARE(snapshotOf(QStringLiteral("yes"))->restarts, 1);
        ::kill(static_cast<pid_t>(yes.processId()), SIGKILL);
        QVERIFY(yes.waitForFinished());
    }

    // The coach's own resource report and the measurement by pid describe one process: the
    // resident memory it reports is the one read from outside.
    void aCoachReportsTheMemoryMeasuredOfIt() {
        // Declared before coach and so destroyed after it: if a check fails early, the process is
        // ended before its directory is removed.
        QTemporaryDir runtime;
        QProcess coach;
        vexarin::test::endWithThisProcess(coach);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXARIN_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("VEXARIN_COACH_HTTP_PORT"), QString::number(vexarin::test::freeSparePorts()));
        env.insert(QStringLiteral("FAKE_COACH_HEARTBEAT_MS"), QStringLiteral("100"));
        env.insert(QStringLiteral("FAKE_COACH_FLIGHT_RECORDER"), QStringLiteral("1"));
        coach.setProcessEnvironment(env);
        coach.setStandardOutputFile(QProcess::nullDevice());
        coach.start(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"), {});
        QVERIFY(coach.waitForStarted());
        const QString recorder = runtime.filePath(QStringLiteral("flight_recorder.ndjson"));
        // Reads the whole file anew at each poll. A file that is not there yet gives no lines, but
        // an empty one gives a single empty entry, so waiting for two lines also makes sure that
        // something was written.
        const auto lines = [&] {
            QFile f(recorder);
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>{};
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines().size() >= 2, 20000);
        const Json last = Json::parse(lines().last().toStdString(), nullptr, false);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(coach.processId()));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const std::optional<ProcessInfoSample> measured = parseProcStat(QString::fromUtf8(stat.readAll()), coach.processId());
        QVERIFY(measured && measured->residentMb);
        const double reported = last.value("rss_mb", -1.0);
        // The report and the outside reading are taken at different moments, so they may differ by
        // 8 MB or 30 %, whichever is more: 8 MB for a 10 MB process, 30 MB for one of 100 MB.
        QVERIFY2(std::abs(reported - *measured->residentMb) <= std::max(8.0, *measured->residentMb * 0.3),
                 qPrintable(QStringLiteral("the coach reports %1 MB, measured by pid %2 MB").arg(reported).arg(*measured->residentMb)));
        coach.terminate();
        QVERIFY(coach.waitForFinished(10000));
    }
};

VEXARIN_TEST(ProcessSamplingTest)
#include "tst_process_sampling.moc"
