/*
 * Downloads a 5000-byte bundle from a local fake release host and checks resumption, rejected
 * ranges, broken bodies and deadlines. init() gives each test a new directory and host; a test may
 * then plant a partial file with its tag and set a fault, and must do so before it starts the
 * download. start() launches the download and collect() turns its result or exception into an
 * Outcome, which run() waits for. The checks then compare the outcome with the files on disk and
 * with the requests the host recorded.
 */
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates/updates_test_helpers.h"

#include "core/services/app_update/download_helpers.h"
#include "core/services/coach/coach_bundle_installer.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Fault = FakeReleaseHost::Fault;
using ArtifactFault = FakeReleaseHost::ArtifactFault;

using updates_test::content;
using updates_test::readFile;
using updates_test::writeFile;

namespace {
struct Outcome {
    bool done = false;
    // Stays -1 until a download returns a length, so a failed or unfinished one cannot be mistaken
    // for an empty one.
    qint64 length = -1;
    QString error;
};
// Takes the task and the shared Outcome by value, because both must live in the coroutine frame:
// start() returns while the download is still running. An exception becomes text here, since
// nobody awaits this coroutine and it would otherwise be lost.
QCoro::Task<void> collect(QCoro::Task<qint64> task, std::shared_ptr<Outcome> out) {
    try {
        out->length = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    // Set last, after either branch, so a waiter that sees it can read the length or error at
    // once.
    out->done = true;
}

} // namespace

class CoachBundleDownloadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Rebuilt by init(), so its request list starts empty and the counts in a test refer to that
    // test's download alone.
    std::unique_ptr<FakeReleaseHost> m_host;
    const QString m_path = QStringLiteral("/coach/vexarin-coach-linux.zip");
    QByteArray m_bytes;
    qint64 m_lastReceived = 0;

    QString target() const { return m_tmp->path() + "/dl/backend_raw.zip"; }
    QString sidecar() const { return target() + ".etag"; }
    QString url() const { return m_host->url(m_path).toString(); }

    // Returns without waiting, which the deadline test needs in order to move the clock in
    // mid-download. The discarded collect() task does not stop the work, as a QCoro coroutine runs
    // on after its Task object is gone.
    std::shared_ptr<Outcome> start(std::optional<qint64> expected, bool resume, DownloadLimits limits = {}) {
        auto out = std::make_shared<Outcome>();
        collect(CoachBundleInstaller::download(target(), expected, [this](qint64 r, qint64) { m_lastReceived = r; }, url(), resume, limits), out);
        return out;
    }
    std::shared_ptr<Outcome> run(std::optional<qint64> expected = 5000, bool resume = true) {
        auto out = start(expected, resume);
        // Runs the event loop while waiting; the fake host and the download both need it to make
        // progress.
        QTest::qWaitFor([&] { return out->done; }, 30000);
        return out;
    }
    // Leaves the state of an interrupted download: the first bytes of the real content and, unless
    // the tag is empty, the sidecar. The newline after the tag is not part of it, and the If-Range
    // check in the resume test would fail if it were sent along.
    void plantPartial(qint64 length, const QString& etag) {
        QVERIFY(QDir().mkpath(QFileInfo(target()).absolutePath()));
        QVERIFY(writeFile(target(), m_bytes.left(length)));
        if (!etag.isEmpty()) QVERIFY(writeFile(sidecar(), etag.toLatin1() + "\n"));
    }
    QList<FakeReleaseHost::Request> requests() const { return m_host->requestsFor(m_path); }

private Q_SLOTS:
    void init() {
        setConsoleEcho(false);
        m_tmp = std::make_unique<QTemporaryDir>();
        m_host = std::make_unique<FakeReleaseHost>();
        QVERIFY(m_host->start());
        m_bytes = content(5000);
        m_host->setArtifact(m_path, m_bytes, "\"v1\"");
        m_lastReceived = 0;
    }
    void cleanup() {
        m_host->releaseStalls();
        m_host.reset();
        m_tmp.reset();
    }

    void aPartialResumesWithItsTag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("ifRange");
        QTest::newRow("strong") << "\"v1\"" << true;
        // HTTP allows only a strong tag in If-Range, so a weak one still resumes but without that
        // header.
        QTest::newRow("weak") << "W/\"v1\"" << false;
    }
    void aPartialResumesWithItsTag() {
        QFETCH(QString, tag);
        QFETCH(bool, ifRange);
        m_host->setArtifact(m_path, m_bytes, tag);
        plantPartial(1000, tag);
        const auto r = run();
        QCOMPARE(r->error, QString());
        QCOMPARE(r->length, 5000);
        QCOMPARE(readFile(target()), m_bytes);
        QCOMPARE(requests().size(), 1);
        // The 1000 bytes on disk are offsets 0 to 999, so the request continues at 1000.
        QCOMPARE(requests()[0].header("Range"), std::optional<QString>("bytes=1000-"));
        QCOMPARE(requests()[0].header("If-Range").has_value(), ifRange);
        if (ifRange) QCOMPARE(*requests()[0].header("If-Range"), tag);
    }

    void aPartialAsLongAsTheBuildStartsOver() {
        // A range from here would start at offset 5000, one past the last byte, so the whole file
        // is asked for again without a Range header.
        plantPartial(5000, "\"v1\"");
        const auto r = run();
        QCOMPARE(r->length, 5000);
        QVERIFY(!requests()[0].header("Range"));
    }

    void aServerIgnoringTheRangeRewritesFromZero_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("resumption on") << true;
        QTest::newRow("resumption off") << false;
    }
    void aServerIgnoringTheRangeRewritesFromZero() {
        QFETCH(bool, resume);
        // The planted tag differs from the host's "v1", so the sidecar check below can tell a
        // rewritten sidecar from the old one left lying.
        plantPartial(1000, "\"old\"");
        // The host answers the range request with the whole body. Appending that to the partial
        // would give 6000 bytes, so the file has to be rewritten from its beginning.
        m_host->setArtifactFault(m_path, ArtifactFault(Fault::ignoreRange));
        const auto r = run(5000, resume);
        QCOMPARE(r->error, QString());
        QCOMPARE(readFile(target()), m_bytes);
        QCOMPARE(requests().size(), 1);
        QCOMPARE(requests()[0].header("Range").has_value(), resume);
        // The first install (no resumption) never leaves a sidecar behind.
        if (resume) QCOMPARE(readFile(sidecar()), QByteArray("\"v1\""));
        else QVERIFY(!QFileInfo::exists(sidecar()));
    }

    void aBadPartialLeadsToOneFreshDownload_data() {
        // Faults travel as int because a test column needs a type known to the meta-type system.
        QTest::addColumn<int>("fault");
        QTest::newRow("wrong start") << int(Fault::wrongRangeStart);
        QTest::newRow("no total") << int(Fault::rangeNoTotal);
        QTest::newRow("short end") << int(Fault::rangeShortEnd);
        QTest::newRow("other tag") << int(Fault::changedEtag);
        QTest::newRow("416") << int(Fault::status416);
    }
    void aBadPartialLeadsToOneFreshDownload() {
        QFETCH(int, fault);
        plantPartial(1000, "\"v1\"");
        // The fault hits the first answer only; the second request, sent without a Range, gets a
        // proper one. Two requests in total show that there is one fallback.
        m_host->setArtifactFault(m_path, ArtifactFault(Fault(fault)).once());
        const auto r = run();
        QCOMPARE(r->error, QString());
        QCOMPARE(readFile(target()), m_bytes);
        QCOMPARE(requests().size(), 2);
        QVERIFY(requests()[0].header("Range"));
        QVERIFY(!requests()[1].header("Range"));
    }

    void statusesWithoutARangeFail_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("416") << 416;
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
    }
    void statusesWithoutARangeFail() {
        QFETCH(int, status);
        // A 416 to a ranged request leads to a second attempt in the test above. Here no range was
        // sent, so there is nothing to drop and it fails like the other statuses.
        m_host->setArtifactFault(m_path, status == 416 ? ArtifactFault(Fault::status416) : ArtifactFault::withStatus(status));
        const auto r = run(5000, false);
        QCOMPARE(r->error, QStringLiteral("download HTTP %1 for %2").arg(status).arg(url()));
        QCOMPARE(requests().size(), 1);
    }

    void oneByteTooManyLeavesNoPartial() {
        plantPartial(0, "");
        m_host->setArtifactFault(m_path, ArtifactFault::withExtraBytes(1));
        // The host sends 5001 bytes for an expected 5000. Unlike the early close below, this
        // leaves neither file, so a later run has nothing to resume from.
        const auto r = run(5000, true);
        QCOMPARE(r->error, QStringLiteral("server sent more than 5000 bytes for ") + url());
        QVERIFY(!QFileInfo::exists(target()));
        QVERIFY(!QFileInfo::exists(sidecar()));
    }

    void anEarlyCloseKeepsThePartial() {
        m_host->setArtifactFault(m_path, ArtifactFault(Fault::earlyClose, 3000));
        const auto r = run(5000, true);
        QCOMPARE(r->error, QStringLiteral("incomplete download: 3000 of 5000 bytes for ") + url());
        QCOMPARE(readFile(target()), m_bytes.left(3000));
        // The tag stays beside the 3000 bytes, so that a later run can ask for the rest from
        // offset 3000.
        QCOMPARE(readFile(sidecar()), QByteArray("\"v1\""));
    }

    void withNoSizesWhateverArrivesIsAccepted() {
        m_host->setArtifactFault(m_path, ArtifactFault(Fault::earlyClose, 3000));
        // Without an expected size there is nothing to hold the 3000 bytes against, so the early
        // close that failed above counts as a finished download.
        const auto r = run(std::nullopt, false);
        QCOMPARE(r->error, QString());
        QCOMPARE(r->length, 3000);
    }

    void deadlinesFireInVirtualTime_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("overallMs");
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<QString>("error");
        QTest::newRow("stall") << int(Fault::stall) << qint64(1800000) << qint64(60000) << "download stalled: no data for 60000 ms";
        // The overall limit is lowered to 45 s, below the 60 s of silence, so it fires first
        // although the host stalls in the same way as in the row above.
        QTest::newRow("overall") << int(Fault::stall) << qint64(45000) << qint64(45000) << "download did not finish within 45 s";
        // The address is filled in later: this table is built before init() has created the host
        // for the row.
        QTest::newRow("headers") << int(Fault::slowHead) << qint64(1800000) << qint64(30000) << "no response headers within 30 s for %1";
    }
    void deadlinesFireInVirtualTime() {
        QFETCH(int, fault);
        QFETCH(qint64, overallMs);
        QFETCH(qint64, advanceMs);
        QFETCH(QString, error);
        ManualClock clock;
        m_host->setArtifactFault(m_path, ArtifactFault(Fault(fault), 1000));
        DownloadLimits limits;
        limits.overallMs = overallMs;
        auto r = start(5000, false, limits);
        // The network part runs in real time while the virtual clock stands still. For a stall the
        // first 1000 bytes must have arrived, so that the silence is counted from them; for slow
        // headers the request must have reached the host.
        if (Fault(fault) == Fault::stall) QVERIFY(QTest::qWaitFor([&] { return m_lastReceived >= 1000; }, 10000));
        else QVERIFY(QTest::qWaitFor([&] { return requests().size() == 1; }, 10000));
        QTest::qWait(50);
        // One millisecond short of the deadline, at 59999 for the stall row, nothing may have
        // happened; the next millisecond must end it.
        clock.advance(advanceMs - 1);
        QVERIFY(!r->done);
        clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return r->done; }, 10000));
        // Only the header row has a placeholder; calling arg() on the others would make Qt warn
        // about a missing marker.
        QCOMPARE(r->error, error.contains("%1") ? error.arg(url()) : error);
    }
};

VEXARIN_TEST(CoachBundleDownloadTest)
#include "tst_coach_bundle_download.moc"
