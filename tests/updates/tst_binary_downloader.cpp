/*
 * Runs BinaryDownloader against a fake release host on this machine and checks the files left on
 * disk, the request headers and the failure that comes back. init() builds a new folder, host and
 * 5000-byte artifact for every test. A test then publishes bytes on the host, may add a fault or
 * plant a partial file, and starts a download into the staging folder. What the host serves and
 * what m_artifact promises are set separately, so a test gets a size or hash mismatch by changing
 * just one of them. Timeouts are reached by advancing a ManualClock while the download task is
 * still pending.
 */
#include "core/services/app_update/binary_downloader.h"
#include "core/services/app_update/download_helpers.h"
#include "core/utils/clock.h"
#include "fake_release_host.h"
#include "test_registry.h"
#include "updates_test_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace updates_test;
using Fault = FakeReleaseHost::Fault;

class BinaryDownloaderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeReleaseHost> m_host;
    const QString m_path = QStringLiteral("/builds/Vexarin.AppImage");
    const AppVersion m_version{1, 4, 0};
    QByteArray m_bytes;
    AppPlatformArtifact m_artifact;
    // Pairs of bytes received and total, in the order reported. The first pair shows whether
    // counting began at zero or at a resume offset.
    QList<QPair<qint64, qint64>> m_progress;
    // Counts the calls announcing verification. One is expected even when the final file was
    // already there and nothing had to be fetched.
    int m_verifying = 0;

    QString staging() const { return m_dir->filePath(QStringLiteral(".vexarin-update")); }
    // Worked out on each call from m_artifact, so a test that replaces the artifact also moves its
    // final, partial and validator paths, because the name holds part of the hash.
    QString finalPath() const { return staging() + QLatin1Char('/') + BinaryDownloader::finalFileName(m_artifact, m_version); }
    QString partialPath() const { return finalPath() + QStringLiteral(".part"); }
    QString validatorPath() const { return finalPath() + QStringLiteral(".part.etag"); }

    // Runs one attempt to its end. Staging stays in place between calls, so a second call acts as
    // the user's next attempt.
    DownloadResult download(DownloadLimits limits = {}) { return *run(startDownload(limits)); }
    // Hands back the unfinished task, so that a test can move the clock while the download hangs.
    // The callbacks write into this fixture, which therefore has to outlive the task.
    QCoro::Task<DownloadResult> startDownload(DownloadLimits limits = {}) {
        return BinaryDownloader(limits).download(
            m_artifact, staging(), m_version, [this](qint64 r, qint64 t) { m_progress.append({r, t}); }, [this] { ++m_verifying; });
    }
    // Leaves staging as an interrupted attempt would: the first length bytes plus the ETag they
    // came with. An empty etag writes no validator file. The added line end must not reach the
    // If-Range header, which resumeHeaders() compares exactly.
    void plantPartial(qint64 length, const QString& etag) {
        QVERIFY(QDir().mkpath(staging()));
        QVERIFY(writeFile(partialPath(), m_bytes.left(length)));
        if (!etag.isEmpty()) QVERIFY(writeFile(validatorPath(), etag.toLatin1() + "\n"));
    }
    // The inner quotes belong to the ETag value itself; a weak tag has W/ in front of them.
    void serve(const QString& etag = QStringLiteral("\"v1\"")) { m_host->setArtifact(m_path, m_bytes, etag); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_host = std::make_unique<FakeReleaseHost>();
        QVERIFY(m_host->start());
        m_bytes = content(5000);
        // Size and hash come from the same bytes that serve() publishes, so a download without a
        // fault has to succeed.
        m_artifact = AppPlatformArtifact{m_host->url(m_path), sha256Hex(m_bytes), 5000};
        m_progress.clear();
        m_verifying = 0;
    }
    void cleanup() {
        m_host->releaseStalls();
        m_host.reset();
        m_dir.reset();
    }

    // The name is built from the version, the first 12 hash digits in lower case and the last part
    // of the URL path. "My%20App%20(1).AppImage" is decoded first, then the space and both
    // brackets each turn into an underscore, giving "My_App__1_.AppImage"; the query is dropped.
    void fileNames() {
        AppPlatformArtifact a{QUrl(QStringLiteral("https://cdn.example.com/dl/My%20App%20(1).AppImage?x=1")),
                              QStringLiteral("ABCDEF0123456789") + QString(48, QLatin1Char('0')), 1};
        QCOMPARE(BinaryDownloader::finalFileName(a, m_version), QStringLiteral("vexarin-1.4.0-abcdef012345-My_App__1_.AppImage"));
        // This path has no last part to take a name from, so the fixed word "artifact" stands in.
        a.url = QUrl(QStringLiteral("https://cdn.example.com/"));
        QCOMPARE(BinaryDownloader::finalFileName(a, m_version), QStringLiteral("vexarin-1.4.0-abcdef012345-artifact"));
    }

    void freshDownload() {
        serve();
        const auto r = download();
        QVERIFY2(r.file, qPrintable(r.message.value_or(QString())));
        QCOMPARE(*r.file, finalPath());
        QCOMPARE(readFile(finalPath()), m_bytes);
        // Both helper files have to be gone after success; only the final file stays.
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(!QFileInfo::exists(validatorPath()));
        QCOMPARE(m_verifying, 1);
        QVERIFY(!m_progress.isEmpty());
        QCOMPARE(m_progress.last(), qMakePair(qint64(5000), qint64(5000)));
        const auto request = m_host->requestsFor(m_path).value(0);
        // With no partial on disk there is no offset to resume from, so the whole file is
        // requested.
        QVERIFY(!request.header(QStringLiteral("Range")));
        QVERIFY(*run(BinaryDownloader::isVerified(*r.file, m_artifact)));
    }

    void verifiedFinalFileNeedsNoRequest() {
        serve();
        QVERIFY(QDir().mkpath(staging()));
        QVERIFY(writeFile(finalPath(), m_bytes));
        const auto r = download();
        QCOMPARE(r.file, std::optional(finalPath()));
        QCOMPARE(m_host->requests().size(), 0);
        // The existing file is hashed before it is accepted, so the verifying callback still fires
        // once.
        QCOMPARE(m_verifying, 1);
    }

    void corruptedFinalFileIsFetchedAgain() {
        serve();
        QVERIFY(QDir().mkpath(staging()));
        QByteArray bad = m_bytes;
        // One flipped bit keeps the size at 5000, so only the hash can show that the file is bad.
        bad[10] = char(bad[10] ^ 1);
        QVERIFY(writeFile(finalPath(), bad));
        const auto r = download();
        QVERIFY(r.file);
        QCOMPARE(readFile(finalPath()), m_bytes);
        QCOMPARE(m_host->requests().size(), 1);
    }

    // A partial that already holds all 5000 bytes leaves nothing to ask the host for, so it goes
    // straight to the hash check. Good bytes become the final file; bad ones are deleted, or the
    // next attempt would fail on them again.
    void completePartialIsVerifiedWithoutRequest_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("good") << false;
        QTest::newRow("wrong hash") << true;
    }
    void completePartialIsVerifiedWithoutRequest() {
        QFETCH(bool, corrupt);
        serve();
        plantPartial(5000, QStringLiteral("\"v1\""));
        if (corrupt) {
            QByteArray bad = m_bytes;
            bad[0] = char(bad[0] ^ 0x55);
            // Replaces the planted bytes with the same number of bytes, so the partial still
            // counts as complete.
            QVERIFY(writeFile(partialPath(), bad));
        }
        const auto r = download();
        QCOMPARE(m_host->requests().size(), 0);
        if (corrupt) {
            QCOMPARE(r.failure, std::optional(DownloadFailure::shaMismatch));
            // The message puts the computed hash first and the expected one last.
            QVERIFY(r.message->startsWith(QStringLiteral("sha256 ")));
            QVERIFY(r.message->endsWith(QStringLiteral(" != ") + m_artifact.sha256));
            QVERIFY(!QFileInfo::exists(partialPath()));
        } else {
            QCOMPARE(r.file, std::optional(finalPath()));
        }
    }

    // Range is sent in all three cases, but If-Range only with a strong tag. HTTP does not allow a
    // weak tag there, because it does not promise identical bytes and a resumed file needs exactly
    // that.
    void resumeHeaders_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("ifRange");
        QTest::newRow("strong") << "\"v1\"" << true;
        QTest::newRow("weak") << "W/\"v1\"" << false;
        QTest::newRow("none") << "" << false;
    }
    void resumeHeaders() {
        QFETCH(QString, tag);
        QFETCH(bool, ifRange);
        serve(tag);
        plantPartial(1000, tag);
        const auto r = download();
        QVERIFY2(r.file, qPrintable(r.message.value_or(QString())));
        QCOMPARE(readFile(finalPath()), m_bytes);
        const auto request = m_host->requestsFor(m_path).value(0);
        QCOMPARE(request.header(QStringLiteral("Range")), std::optional(QStringLiteral("bytes=1000-")));
        QCOMPARE(request.header(QStringLiteral("If-Range")), ifRange ? std::optional(tag) : std::nullopt);
        // Counting starts at the resume point.
        QVERIFY(m_progress.first().first > 1000);
    }

    // The reply claims a different start than the 1000 that was asked for. Appending it would put
    // bytes in the wrong place, so the attempt fails and both helper files go, which makes the
    // next attempt start from zero.
    void wrongRangeStartFails() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::wrongRangeStart));
        plantPartial(1000, QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::network));
        QCOMPARE(r.message, std::optional(QStringLiteral("content-range does not match the resume offset")));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(!QFileInfo::exists(validatorPath()));
    }

    // The first 1000 bytes belong to the tag "v1" but the reply carries another one. Joining them
    // would mix two builds, so partial and validator are both dropped.
    void changedEtagFails() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::changedEtag));
        plantPartial(1000, QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.message, std::optional(QStringLiteral("artifact changed (ETag) since the partial was started")));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(!QFileInfo::exists(validatorPath()));
    }

    // A host may answer a range request with the whole file, as it does when the If-Range tag no
    // longer matches. The partial then has to be overwritten and not appended to. The planted 'z'
    // bytes prove it: if any of them survived, the final content would differ.
    void wholeFileToARangeRequestStartsOver() {
        serve(QStringLiteral("\"v2\""));
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::ignoreRange));
        plantPartial(1000, QStringLiteral("\"v1\""));
        QVERIFY(writeFile(partialPath(), QByteArray(1000, 'z'))); // not even the same bytes
        const auto r = download();
        QVERIFY2(r.file, qPrintable(r.message.value_or(QString())));
        QCOMPARE(readFile(finalPath()), m_bytes);
        // The first report holds at most one chunk, so the 1000 old bytes were not counted in.
        QVERIFY(m_progress.first().first <= kDownloadChunkBytes);
        // A first report of the full 5000 is fine only if the whole body arrived as a single
        // report.
        QVERIFY(m_progress.first().first < 5000 || m_progress.size() == 1);
    }

    // The host refuses the offset, so asking again with the same partial would be refused again.
    // Deleting both files lets the next attempt begin without a range.
    void unsatisfiableRangeDeletesBoth() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::status416));
        plantPartial(1000, QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.message, std::optional(QStringLiteral("HTTP 416 (partial larger than the artifact)")));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(!QFileInfo::exists(validatorPath()));
    }

    // A 503 says nothing about the bytes already on disk, so partial and validator stay for a
    // later resume.
    void otherStatusKeepsBoth() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault::withStatus(503));
        plantPartial(1000, QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::network));
        QCOMPARE(r.message.value_or(QString()), QStringLiteral("HTTP 503"));
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(1000));
        QVERIFY(QFileInfo::exists(validatorPath()));
    }

    // The transfer is given up once the count passes 5000, without waiting for the hash, and none
    // of the three files may remain.
    void moreBytesThanTheSizeAreCutOff() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault::withExtraBytes(10));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::sizeMismatch));
        QCOMPARE(r.message, std::optional(QStringLiteral("received more than 5000 bytes")));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(!QFileInfo::exists(validatorPath()));
        QVERIFY(!QFileInfo::exists(finalPath()));
    }

    void shorterFileIsSizeMismatch() {
        // The host's file is complete at 4000 bytes while m_artifact still promises 5000. The
        // transfer therefore ends normally and it is the size check that fails; compare
        // droppedConnectionKeepsThePartial(), where the cut is a network failure and the bytes are
        // kept.
        m_host->setArtifact(m_path, m_bytes.left(4000), QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::sizeMismatch));
        QCOMPARE(r.message, std::optional(QStringLiteral("got 4000 bytes, expected 5000")));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(QFileInfo::exists(validatorPath())); // rewritten or deleted at the next fresh start
    }

    void wrongHashAfterTransfer() {
        QByteArray other = m_bytes;
        // Only the last byte differs, so the size is right and just the hash can fail.
        other[4999] = char(other[4999] ^ 1);
        m_host->setArtifact(m_path, other, QStringLiteral("\"v1\""));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::shaMismatch));
        QCOMPARE(r.message, std::optional(QStringLiteral("sha256 %1 != %2").arg(sha256Hex(other), m_artifact.sha256)));
        QVERIFY(!QFileInfo::exists(partialPath()));
        QVERIFY(QFileInfo::exists(validatorPath()));
    }

    void stallKeepsThePartialAndTheNextAttemptResumes() {
        m_bytes = content(300000);
        // The new artifact has a new hash, so every path helper now points to different file
        // names.
        m_artifact = AppPlatformArtifact{m_host->url(m_path), sha256Hex(m_bytes), m_bytes.size()};
        serve();
        // once() limits the stall to the first request; the second attempt is then served in full.
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::stall, 70000).once());
        {
            // The manual clock ends with this block, before the second attempt starts.
            ManualClock clock;
            auto pending = start(startDownload());
            // Time may move only after all 70000 bytes are on disk, because the limit counts from
            // the last data received.
            QTRY_COMPARE(QFileInfo(partialPath()).size(), qint64(70000));
            // One millisecond short of the 60000 limit the download must still be pending; the
            // next one ends it.
            clock.advance(59999);
            QVERIFY(!pending->done);
            clock.advance(1);
            QTRY_VERIFY(pending->done);
            QCOMPARE(pending->value->failure, std::optional(DownloadFailure::network));
            QCOMPARE(pending->value->message, std::optional(QStringLiteral("download timed out: download stalled: no data for 60000 ms")));
        }
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(70000));
        // The downloader stores the tag without a line end, while plantPartial() adds one; both
        // forms can be read back.
        QCOMPARE(readFile(validatorPath()), QByteArray("\"v1\""));
        const auto r = download();
        QVERIFY2(r.file, qPrintable(r.message.value_or(QString())));
        QCOMPARE(readFile(finalPath()), m_bytes);
        const auto requests = m_host->requestsFor(m_path);
        QCOMPARE(requests.size(), 2);
        // The second request starts exactly where the stalled one stopped.
        QCOMPARE(requests[1].header(QStringLiteral("Range")), std::optional(QStringLiteral("bytes=70000-")));
        QCOMPARE(requests[1].header(QStringLiteral("If-Range")), std::optional(QStringLiteral("\"v1\"")));
    }

    // A connection cut after 2000 bytes is a network failure and not a size mismatch, so the
    // received bytes and their tag stay for a resume.
    void droppedConnectionKeepsThePartial() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::dropConnection, 2000));
        const auto r = download();
        QVERIFY2(r.failure == std::optional(DownloadFailure::network), qPrintable(r.message.value_or(QStringLiteral("no failure"))));
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(2000));
        QVERIFY(QFileInfo::exists(validatorPath()));
    }

    void slowHeadTimesOut() {
        serve();
        m_host->setArtifactFault(m_path, FakeReleaseHost::ArtifactFault(Fault::slowHead));
        ManualClock clock;
        auto pending = start(startDownload());
        // Waits until the host has the request, so the clock is not advanced before the download
        // is waiting for an answer. The response head has its own limit of 30 s, apart from the 60
        // s for stalled data.
        QTRY_COMPARE(m_host->requestsFor(m_path).size(), 1);
        clock.advance(30000);
        QTRY_VERIFY(pending->done);
        QCOMPARE(pending->value->message, std::optional(QStringLiteral("no response within 30 s")));
    }

    void longerPartialIsDroppedBeforeTheRequest() {
        serve();
        QVERIFY(QDir().mkpath(staging()));
        // With 5010 bytes the partial cannot be the beginning of a 5000-byte file, so it is
        // dropped and the request goes out without a range.
        QVERIFY(writeFile(partialPath(), m_bytes + QByteArray(10, 'x')));
        QVERIFY(writeFile(validatorPath(), "\"old\""));
        const auto r = download();
        QVERIFY(r.file);
        QVERIFY(!m_host->requestsFor(m_path).value(0).header(QStringLiteral("Range")));
    }

    void staleDownloadsOfOtherBuildsAreDeleted() {
        serve();
        // This folder's name begins like a download, yet it has to survive, as do the update
        // script, its log and the unrelated note.
        QVERIFY(QDir().mkpath(staging() + QStringLiteral("/vexarin-folder")));
        const QStringList stale = {QStringLiteral("vexarin-1.3.0-0123456789ab-Vexarin.AppImage.part"),
                                   QStringLiteral("vexarin-1.3.0-0123456789ab-Vexarin.AppImage.part.etag"),
                                   QStringLiteral("vexarin-1.3.0-0123456789ab-Vexarin.AppImage")};
        const QStringList kept = {QStringLiteral("apply-update.sh"), QStringLiteral("apply-update.log"), QStringLiteral("notes.txt")};
        for (const QString& name : stale + kept) QVERIFY(writeFile(staging() + QLatin1Char('/') + name, "x"));
        QVERIFY(download().file);
        for (const QString& name : stale) QVERIFY2(!QFileInfo::exists(staging() + QLatin1Char('/') + name), qPrintable(name));
        for (const QString& name : kept) QVERIFY2(QFileInfo::exists(staging() + QLatin1Char('/') + name), qPrintable(name));
        QVERIFY(QFileInfo(staging() + QStringLiteral("/vexarin-folder")).isDir());
    }

    void redirects_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("to another loopback host") << true;
        QTest::newRow("to plain http elsewhere") << false;
    }
    void redirects() {
        QFETCH(bool, allowed);
        // The mirror alone has the artifact; m_host only redirects. A finished download therefore
        // proves that the redirect was followed.
        FakeReleaseHost mirror;
        QVERIFY(mirror.start());
        mirror.setArtifact(m_path, m_bytes, QStringLiteral("\"v1\""));
        const QString target = allowed ? QStringLiteral("http://localhost:%1%2").arg(mirror.port()).arg(m_path)
                                       : QStringLiteral("http://example.com%1").arg(m_path);
        // Plain http is accepted to a loopback host but refused elsewhere, and the refusal is
        // reported as a network failure.
        m_host->setRedirect(m_path, target);
        const auto r = download();
        if (allowed) {
            QVERIFY2(r.file, qPrintable(r.message.value_or(QString())));
            QCOMPARE(mirror.requestsFor(m_path).size(), 1);
        } else {
            QCOMPARE(r.failure, std::optional(DownloadFailure::network));
            QVERIFY2(r.message->startsWith(QStringLiteral("refused redirect to ")), qPrintable(*r.message));
        }
    }

    void onlyAllowedAddresses() {
        // The rule for redirects holds for the first address too, so plain http to an outside host
        // is refused.
        m_artifact.url = QUrl(QStringLiteral("http://example.com/Vexarin.AppImage"));
        const auto r = download();
        QCOMPARE(r.failure, std::optional(DownloadFailure::network));
        QVERIFY(r.message->startsWith(QStringLiteral("refused address")));
    }

    void unwritableDirectoryIsIo() {
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("plain-file")), "x"));
        // A plain file stands where a parent folder is needed, so staging cannot be created. That
        // has to come out as an io failure before a request is sent. The two callbacks are left
        // out here, as they are optional.
        const auto r = *run(BinaryDownloader().download(m_artifact, m_dir->filePath(QStringLiteral("plain-file/sub")), m_version));
        QCOMPARE(r.failure, std::optional(DownloadFailure::io));
        QCOMPARE(m_host->requests().size(), 0);
    }

    void failureTextForm() { QCOMPARE(toString(DownloadFailure::shaMismatch), QStringLiteral("DownloadFailure.shaMismatch")); }
};
VEXARIN_TEST(BinaryDownloaderTest)

#include "tst_binary_downloader.moc"
