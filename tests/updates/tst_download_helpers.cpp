/*
 * Checks the helpers behind a resumable download: parsing a Content-Range header, spotting weak
 * ETags, hashing a file off the calling thread, and writing a reply body to disk under deadlines.
 * The header checks are plain data tables, while the download checks fetch from a fake local host
 * through a real QNetworkAccessManager and drive QCoro coroutines to their end. Host and manager
 * are rebuilt around each test function, but the temporary directory is shared, so tests use
 * different file names. A test that expects an exception catches it inside its own coroutine and
 * copies the details into locals, which are compared once the coroutine has ended.
 */
#include "core/services/app_update/download_helpers.h"
#include "core/utils/clock.h"
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates_test_helpers.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace updates_test;

class ContentRangeTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        // Optional, so that a missing header and a header with an empty value are separate rows;
        // both must be rejected.
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("total"); // -1: none
        QTest::newRow("blanks around") << std::optional<QString>(QStringLiteral("  bytes 0-99/100 ")) << true << 0LL << 99LL << 100LL;
        QTest::newRow("resume") << std::optional<QString>(QStringLiteral("bytes 1000-1999/5000")) << true << 1000LL << 1999LL << 5000LL;
        QTest::newRow("unknown total") << std::optional<QString>(QStringLiteral("bytes 0-99/*")) << true << 0LL << 99LL << -1LL;
        // Positions are zero-based and the end is inclusive, so a body of 100 bytes ends at 99 and
        // an end of 100 is already outside it.
        QTest::newRow("end at total") << std::optional<QString>(QStringLiteral("bytes 0-100/100")) << false << 0LL << 0LL << 0LL;
        QTest::newRow("end below start") << std::optional<QString>(QStringLiteral("bytes 5-4/10")) << false << 0LL << 0LL << 0LL;
        QTest::newRow("unsatisfied") << std::optional<QString>(QStringLiteral("bytes */100")) << false << 0LL << 0LL << 0LL;
        QTest::newRow("capital B") << std::optional<QString>(QStringLiteral("Bytes 0-1/2")) << false << 0LL << 0LL << 0LL;
        QTest::newRow("absent") << std::optional<QString>() << false << 0LL << 0LL << 0LL;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false << 0LL << 0LL << 0LL;
        QTest::newRow("negative") << std::optional<QString>(QStringLiteral("bytes -1-5/10")) << false << 0LL << 0LL << 0LL;
        // These are 2^64, 2^64+1 and 2^64+2. Arithmetic that wrapped at 64 bits would read them as
        // 0-1/2, a perfectly valid range, so overflow has to be detected rather than ignored.
        QTest::newRow("start past 64 bits") << std::optional<QString>(QStringLiteral("bytes 18446744073709551616-18446744073709551617/18446744073709551618"))
                                            << false << 0LL << 0LL << 0LL;
        // The range 0-1 is fine by itself; the overflowing total alone must reject the header, not
        // turn into an unknown total.
        QTest::newRow("total past 64 bits") << std::optional<QString>(QStringLiteral("bytes 0-1/99999999999999999999")) << false << 0LL << 0LL << 0LL;
        // The total is the largest qint64 and the end is one less, so the overflow check must not
        // reject the last values that still fit.
        QTest::newRow("largest") << std::optional<QString>(QStringLiteral("bytes 0-9223372036854775806/9223372036854775807"))
                                 << true << 0LL << 9223372036854775806LL << 9223372036854775807LL;
        // A valid range at the front is not enough: the whole header has to match.
        QTest::newRow("trailing junk") << std::optional<QString>(QStringLiteral("bytes 0-1/2, bytes 3-4/5")) << false << 0LL << 0LL << 0LL;
        QTest::newRow("newline injected") << std::optional<QString>(QStringLiteral("bytes 0-1/2\nX: y")) << false << 0LL << 0LL << 0LL;
        // U+0661 is a decimal digit in Unicode, and QChar::isDigit accepts it; the parser must
        // take ASCII digits alone.
        QTest::newRow("other digits") << std::optional<QString>(QString::fromUtf8("bytes \u0661-2/3")) << false << 0LL << 0LL << 0LL;
    }
    void parse() {
        QFETCH(std::optional<QString>, header);
        QFETCH(bool, parses);
        const auto range = ContentRange::parse(header);
        QCOMPARE(range.has_value(), parses);
        // Rejected rows hold zeros as filler, and there is no range to dereference.
        if (!parses) return;
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, total);
        QCOMPARE(range->start, start);
        QCOMPARE(range->end, end);
        // The table's -1 becomes an empty optional here, which is how the parser reports a total
        // of "*".
        QCOMPARE(range->total, total < 0 ? std::nullopt : std::optional<qint64>(total));
    }

    void weakEtags_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("weak");
        QTest::newRow("weak") << "W/\"abc\"" << true;
        QTest::newRow("weak after blanks") << "  W/\"abc\"" << true;
        QTest::newRow("strong") << "\"abc\"" << false;
        QTest::newRow("lower-case w") << "w/\"abc\"" << false;
        QTest::newRow("empty") << "" << false;
        // Too short to hold the "W/" prefix, so the first letter must not decide the result.
        QTest::newRow("W alone") << "W" << false;
    }
    void weakEtags() {
        QFETCH(QString, tag);
        QFETCH(bool, weak);
        QCOMPARE(isWeakEtag(tag), weak);
    }
};
VEXARIN_TEST(ContentRangeTest)

class DownloadHelpersTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<FakeReleaseHost> m_host;
    std::unique_ptr<QNetworkAccessManager> m_manager;

    // The reply is a child of the manager, so one left behind by a failed check is deleted when
    // cleanup() resets the manager. Tests that reach their end release it with deleteLater().
    QNetworkReply* get(const QString& path) {
        QNetworkRequest request(m_host->url(path));
        QNetworkReply* reply = m_manager->get(request);
        // Caps what Qt holds in memory for a reader that lags behind. It is set before control
        // returns to the event loop, so it applies before body data arrives.
        reply->setReadBufferSize(kDownloadReadBufferBytes);
        return reply;
    }

private slots:
    void init() {
        m_host = std::make_unique<FakeReleaseHost>();
        QVERIFY(m_host->start());
        m_manager = std::make_unique<QNetworkAccessManager>();
    }
    void cleanup() {
        // The client side goes first, so no reply is still open when its host is destroyed.
        m_manager.reset();
        m_host.reset();
    }

    void digestOfAFile() {
        const QString path = m_dir.filePath(QStringLiteral("digest.bin"));
        // The odd 17 bytes keep the size from being a multiple of a power-of-two block, so the
        // hash has to handle a short last read.
        const QByteArray bytes = content(3 * 1024 * 1024 + 17);
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(*run(sha256OfFile(path)), sha256Hex(bytes));
        QVERIFY(writeFile(path, QByteArray()));
        // An empty file must give a digest, not an error. The expected value is a literal, so this
        // check does not depend on sha256Hex.
        QCOMPARE(*run(sha256OfFile(path)), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void digestOfAMissingFileFails() {
        bool failed = false;
        // A coroutine lambda's captures live in the closure object, not in the coroutine frame.
        // Keeping the closure in a named local makes them outlast the run.
        auto task = [&]() -> QCoro::Task<bool> {
            try {
                co_await sha256OfFile(m_dir.filePath(QStringLiteral("nope")));
            } catch (const std::runtime_error&) {
                failed = true;
            }
            co_return true;
        };
        QVERIFY(run(task()));
        QVERIFY(failed);
    }

    void hashingLeavesTheUiThreadFree() {
        // A sparse 256 MiB file: the hash reads every byte, the disk holds none.
        const QString path = m_dir.filePath(QStringLiteral("big.bin"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(256LL * 1024 * 1024));
        }
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        // Starts the hash without waiting for it; the wait below turns the event loop, which is
        // what lets the timer fire.
        auto pending = start(sha256OfFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(pending->done, 120000);
        timer.stop();
        // A hash that blocked this thread would be done before the wait began, leaving the ticks
        // near zero. Three ticks of 10 ms is a low bar, so a fast disk still passes.
        QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        QCOMPARE(pending->value->size(), 64);
    }

    void deadlineAlreadyPassed() {
        m_host->setArtifact(QStringLiteral("/a"), content(100));
        QNetworkReply* reply = get(QStringLiteral("/a"));
        QFile file(m_dir.filePath(QStringLiteral("passed.part")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString message;
        // Starts at 1 so that the 0 compared below can come only from the exception.
        qint64 duration = 1;
        auto task = [&]() -> QCoro::Task<bool> {
            try {
                co_await runWithDownloadDeadlines(reply, [](qint64) {}, file, 0);
            } catch (const DownloadTimeoutException& e) {
                message = e.message();
                duration = e.durationMs();
            }
            co_return true;
        };
        QVERIFY(run(task()));
        QCOMPARE(message, QStringLiteral("download deadline already passed"));
        QCOMPARE(duration, qint64(0));
        QCOMPARE(file.size(), qint64(0));
        reply->abort();
        reply->deleteLater();
    }

    void writesTheBodyAndCountsChunks() {
        const QByteArray bytes = content(1024 * 1024 + 5);
        m_host->setArtifact(QStringLiteral("/a"), bytes);
        QNetworkReply* reply = get(QStringLiteral("/a"));
        QFile file(m_dir.filePath(QStringLiteral("whole.part")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        qint64 announced = 0;
        qint64 largest = 0;
        // The callback gets the size of a chunk, not a running total, so the sizes must add up to
        // the 1048581 bytes of the body.
        const auto written = run(runWithDownloadDeadlines(reply, [&](qint64 n) { announced += n; largest = std::max(largest, n); }, file, 60000));
        file.close();
        QCOMPARE(*written, qint64(bytes.size()));
        QCOMPARE(announced, qint64(bytes.size()));
        QVERIFY(largest <= kDownloadChunkBytes);
        QCOMPARE(readFile(file.fileName()), bytes);
        reply->deleteLater();
    }

    void overallAndIdleDeadlines_data() {
        QTest::addColumn<qint64>("overallMs");
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<QString>("message");
        // The overall limit of 30 minutes is far off, so the 60000 ms without data must end the
        // transfer first.
        QTest::newRow("stall") << qint64(1800000) << qint64(60000) << "download stalled: no data for 60000 ms";
        // 30000 ms is below the idle limit of 60000 ms, so here the overall limit must win; its
        // message gives seconds.
        QTest::newRow("overall") << qint64(30000) << qint64(30000) << "download did not finish within 30 s";
    }
    void overallAndIdleDeadlines() {
        QFETCH(qint64, overallMs);
        QFETCH(qint64, advanceMs);
        QFETCH(QString, message);
        ManualClock clock;
        m_host->setArtifact(QStringLiteral("/a"), content(200000));
        m_host->setArtifactFault(QStringLiteral("/a"), FakeReleaseHost::ArtifactFault(FakeReleaseHost::Fault::stall, 1000));
        QNetworkReply* reply = get(QStringLiteral("/a"));
        QFile file(m_dir.filePath(QStringLiteral("stall.part")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QString got;
        bool done = false;
        auto task = [&]() -> QCoro::Task<bool> {
            try {
                co_await runWithDownloadDeadlines(reply, [](qint64) {}, file, overallMs);
            } catch (const DownloadTimeoutException& e) {
                got = e.message();
            }
            done = true;
            co_return true;
        };
        auto pending = start(task());
        // Waits until the 1000 bytes sent before the stall are on disk. Advancing the clock
        // earlier could let late data restart the idle period.
        QTRY_COMPARE(file.size(), qint64(1000));
        // Approaches the limit in two steps: in the stall row, 59999 ms must leave the task
        // pending and the last 1 ms must end it.
        clock.advance(advanceMs - 1);
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);
        QCOMPARE(got, message);
        m_host->releaseStalls();
        reply->deleteLater();
    }

    void aThrowingChunkCallbackStopsTheTransfer() {
        m_host->setArtifact(QStringLiteral("/a"), content(500000));
        QNetworkReply* reply = get(QStringLiteral("/a"));
        QFile file(m_dir.filePath(QStringLiteral("stop.part")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QString got;
        qint64 seen = 0;
        auto task = [&]() -> QCoro::Task<bool> {
            try {
                co_await runWithDownloadDeadlines(reply, [&seen](qint64 n) {
                    seen += n;
                    // Throws on the chunk that crosses 100000. With 98304 bytes seen, for example,
                    // a chunk of 16384 makes 114688 and throws.
                    if (seen > 100000) throw std::runtime_error("enough");
                }, file, 60000);
            } catch (const std::runtime_error& e) {
                got = QString::fromUtf8(e.what());
            }
            co_return true;
        };
        QVERIFY(run(task()));
        QCOMPARE(got, QStringLiteral("enough"));
        // Holds only if the callback runs before its chunk is written, so the chunk that was
        // refused never reaches the file.
        QVERIFY(file.size() <= 100000);
        // The test does not abort the reply itself, so this error shows that the helper did so
        // before passing the exception on.
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        reply->deleteLater();
    }

    void cancelWithDrainLetsAShortBodyEnd() {
        m_host->setResponse(QStringLiteral("/gone"), 404, QByteArray(300, 'x'));
        QNetworkReply* reply = get(QStringLiteral("/gone"));
        // The unnamed closure lives until the end of this full expression, and run() finishes the
        // coroutine within it, so the captured reply stays valid.
        QVERIFY(run([&]() -> QCoro::Task<bool> {
            co_await cancelDownloadStream(reply, 5000);
            co_return true;
        }()));
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError); // ended by itself, not aborted
        reply->deleteLater();
    }
};
VEXARIN_TEST(DownloadHelpersTest)

#include "tst_download_helpers.moc"
