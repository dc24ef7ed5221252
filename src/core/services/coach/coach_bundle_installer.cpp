/*
 * Downloads the coach bundle, checks it and swaps it in for the installed one. A download makes
 * one attempt, which may continue a partial file, and a second from zero when the partial turns
 * out to be unusable; an entity tag kept beside the file ties the partial to the server's version.
 * Installing unpacks into a staging folder and checks the executable before the running coach is
 * stopped, then swaps folders, restores the settings and writes the stamp. The first install
 * chains manifest, download, hash check and installation, and turns failures into one exception
 * type that carries the stage.
 */
#include "core/services/coach/coach_bundle_installer.h"

#include "core/network/harness_hosts.h"
#include "core/network/url_rule.h"
#include "core/services/app_update/download_helpers.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_zip_extract.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/later_delete.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace {
// The chunk callback's way of stopping a body that runs past its announced total.
struct Overflow {};

// A blank sidecar counts as a missing one. At most 4096 bytes are read, so a damaged file cannot
// put an endless value into a header.
std::optional<QString> readSidecar(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString tag = QString::fromLatin1(f.read(4096)).trimmed();
    if (tag.isEmpty()) return std::nullopt;
    return tag;
}

// Best effort: when the file cannot be opened the download goes on without it. A later resume then
// has no tag to compare, and partialMismatch refuses a 206 that carries one.
void writeSidecar(const QString& path, const QString& etag) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    f.write(etag.toLatin1());
    f.flush();
    ::fsync(f.handle());
}

// The settings both attempts share. The start time is taken once, so a restarted download gets
// what is left of the overall limit and not a fresh one.
struct DownloadCall {
    QString target;
    QString sidecar;
    qint64 expected = 0; // 0: unknown
    QUrl url;
    QString urlText;
    bool keepTag = true;
    CoachBundleInstaller::DownloadProgress onProgress;
    DownloadLimits limits;
    qint64 startedMs = 0;
    QNetworkAccessManager* manager = nullptr;

    // Zero or negative once the time is used up. With a limit of 600000 ms, a start at 5000 and
    // the clock at 65000, 540000 ms remain. The monotonic clock keeps changes of the wall clock
    // out of it.
    qint64 remainingMs() const { return limits.overallMs - (Clock::instance().monotonicMs() - startedMs); }
};

// With restart set, the partial and its tag have been deleted and length means nothing; otherwise
// length is the size of the finished file.
struct AttemptResult {
    bool restart = false;
    qint64 length = 0;
};

[[noreturn]] void httpFail(const DownloadCall& c, const QString& message) { throw CoachDownloadHttpError(message, c.urlText); }

// Why a 206 cannot be spliced onto the partial, or empty when it can.
QString partialMismatch(QNetworkReply* reply, const DownloadCall& c, qint64 offset, const std::optional<QString>& storedTag,
                        std::optional<ContentRange>& range) {
    // The parsed range is handed back through the parameter for the caller to take the total from.
    // With 400 bytes on disk of a 1000-byte file, "bytes 400-999/1000" and a Content-Length of 600
    // pass each check below.
    range = ContentRange::parse(QString::fromLatin1(reply->rawHeader("Content-Range")));
    if (!range) return QStringLiteral("content-range does not parse");
    if (range->start != offset) return QStringLiteral("content-range starts elsewhere");
    if (!range->total) return QStringLiteral("content-range has no total");
    // A server may answer with a shorter piece than was asked for. It is refused because an
    // attempt sends a single request, which has to reach the end of the file.
    if (*range->total != range->end + 1) return QStringLiteral("content-range stops before the end");
    if (c.expected > 0 && *range->total != c.expected) return QStringLiteral("content-range total differs from the expected size");
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length != range->end - range->start + 1) return QStringLiteral("content-length differs from the range");
    const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();
    // A tag in the reply must equal the stored one, so a tag with nothing stored is refused as
    // well. A reply without a tag is accepted on its sizes alone.
    if (!etag.isEmpty() && (!storedTag || etag != *storedTag)) return QStringLiteral("the entity tag changed");
    return {};
}

// Runs one request from start to end. Failures are thrown; a restart is returned only when a
// partial was being continued and the server's answer does not fit it.
QCoro::Task<AttemptResult> downloadAttempt(const DownloadCall& c, bool resume) {
    qint64 offset = 0;
    std::optional<QString> storedTag;
    const QFileInfo existing(c.target);
    if (resume && existing.exists()) {
        offset = existing.size();
        storedTag = readSidecar(c.sidecar);
        // A partial as large as the expected file, or larger, leaves nothing to ask for, so it is
        // dropped and fetched from zero.
        if (c.expected > 0 && offset >= c.expected) offset = 0;
    }
    // Covers a fresh start, an empty partial and an oversized one. File and tag go together, since
    // a tag left behind could be paired with the bytes of another version.
    if (offset == 0) {
        QFile::remove(c.target);
        QFile::remove(c.sidecar);
        storedTag.reset();
    }

    if (!isAllowedRemoteUrl(c.url)) httpFail(c, QStringLiteral("refused address ") + c.urlText);
    if (const auto refused = harnessRefusal(c.url, c.manager)) httpFail(c, *refused);
    QNetworkRequest request(c.url);
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
        // If-Range makes the server send the whole file with 200 when the tag no longer matches.
        // HTTP does not allow a weak tag there; without the header, partialMismatch still compares
        // the tags.
        if (storedTag && !isWeakEtag(*storedTag)) request.setRawHeader("If-Range", storedTag->toLatin1());
    }
    if (c.remainingMs() < 1)
        throw DownloadTimeoutException(QStringLiteral("download did not finish within %1 s").arg(c.limits.overallMs / 1000), c.limits.overallMs);

    auto refused = std::make_shared<QString>();
    QNetworkReply* reply = sendDownloadRequest(*c.manager, request, refused);
    LaterOwned<QNetworkReply> replyGuard(reply);
    // The wait for the headers may not exceed what is left of the overall limit.
    const qint64 headLimit = std::min(c.limits.headMs, c.remainingMs());
    if (!co_await waitForResponseHead(reply, headLimit)) {
        // Disconnected first, so that no redirect handler runs for a reply that is being aborted.
        QObject::disconnect(reply, &QNetworkReply::redirected, nullptr, nullptr);
        reply->abort();
        httpFail(c, QStringLiteral("no response headers within %1 s for %2").arg(headLimit / 1000).arg(c.urlText));
    }
    // Looked at before the status, so that the message names the refused address and not a general
    // network error.
    if (!refused->isEmpty()) httpFail(c, QStringLiteral("refused redirect to %1 for %2").arg(*refused, c.urlText));
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived, so the reply's own error text is the only
    // explanation.
    if (!statusAttr.isValid()) httpFail(c, QStringLiteral("%1 for %2").arg(reply->errorString(), c.urlText));
    const int status = statusAttr.toInt();

    bool lengthKnown = false;
    const qint64 contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    qint64 total = 0;
    if (status == 200) {
        // A size that differs from the manifest's is refused before a body byte is written to the
        // file.
        if (c.expected > 0 && lengthKnown && contentLength != c.expected) {
            co_await cancelDownloadStream(reply);
            httpFail(c, QStringLiteral("server sends %1 bytes, expected %2 for %3").arg(contentLength).arg(c.expected).arg(c.urlText));
        }
        total = lengthKnown ? contentLength : c.expected;
        // A 200 carries the whole file even if a range was asked for. Resetting the offset makes
        // the open below truncate the partial, where appending would put a full copy behind it.
        offset = 0;
    } else if (status == 206 && offset == 0) {
        // No Range header was sent at offset 0, so a partial answer cannot be placed in the file.
        co_await cancelDownloadStream(reply);
        httpFail(c, QStringLiteral("unrequested 206 for ") + c.urlText);
    } else if (status == 206) {
        std::optional<ContentRange> range;
        const QString mismatch = partialMismatch(reply, c, offset, storedTag, range);
        if (!mismatch.isEmpty()) {
            consoleLog(QStringLiteral("[Backend] partial response refused (%1); downloading afresh").arg(mismatch));
            co_await cancelDownloadStream(reply);
            QFile::remove(c.target);
            QFile::remove(c.sidecar);
            co_return AttemptResult{true, 0};
        }
        total = *range->total;
    } else if (status == 416 && offset > 0) {
        // The server has no bytes at that offset, so the partial does not belong to its current
        // file; delete it and let the caller start over.
        co_await cancelDownloadStream(reply, c.limits.drainMs);
        QFile::remove(c.target);
        QFile::remove(c.sidecar);
        co_return AttemptResult{true, 0};
    } else {
        co_await cancelDownloadStream(reply, c.limits.drainMs);
        httpFail(c, QStringLiteral("download HTTP %1 for %2").arg(status).arg(c.urlText));
    }

    // The tag is written before the body, so a download cut off midway leaves a partial that can
    // be matched later. A continued partial keeps the sidecar it has.
    if (offset == 0) {
        const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();
        if (c.keepTag && !etag.isEmpty()) writeSidecar(c.sidecar, etag);
        else QFile::remove(c.sidecar);
    }

    QFile file(c.target);
    const QIODevice::OpenMode mode = offset > 0 ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file.open(mode | QIODevice::Unbuffered, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Saved before the await, during which other code may overwrite errno.
        const int code = errno;
        co_await cancelDownloadStream(reply);
        throw CoachFileSystemError(QStringLiteral("cannot open %1: %2").arg(c.target, file.errorString()), code);
    }
    // Counts from the offset, so that progress and the overflow check refer to the whole file and
    // not just to this response.
    qint64 received = offset;
    const std::function<void(qint64)> onChunk = [&received, total, &c](qint64 n) {
        received += n;
        // With a total of 1000, a chunk of 20 after 990 bytes gives 1010 and stops the transfer. A
        // total of 0 means unknown and switches the check off.
        if (total > 0 && received > total) throw Overflow{};
        if (c.onProgress) c.onProgress(received, total);
    };
    // Held until the file is closed, so that the handlers below work on a closed file.
    std::exception_ptr error;
    try {
        const qint64 budget = c.remainingMs();
        co_await runWithDownloadDeadlines(reply, onChunk, file, budget, c.limits.idleMs);
    } catch (...) {
        error = std::current_exception();
    }
    file.close();
    if (error) {
        // An overflow deletes the file, since its bytes do not match the announced size. Other
        // errors, such as a timeout, pass through with the partial and its tag left on disk, where
        // a resuming call can pick them up.
        try {
            std::rethrow_exception(error);
        } catch (const Overflow&) {
            QFile::remove(c.target);
            QFile::remove(c.sidecar);
            httpFail(c, QStringLiteral("server sent more than %1 bytes for %2").arg(total).arg(c.urlText));
        } catch (const DownloadFileError& e) {
            throw CoachFileSystemError(QString::fromUtf8(e.what()), e.osError());
        }
    }
    // The size on disk decides, not the counter. If neither the server nor the caller gave a size,
    // any length is accepted here and the caller's own check has to catch a short file.
    const qint64 length = QFileInfo(c.target).size();
    const qint64 wanted = total > 0 ? total : c.expected;
    if (wanted < 1 || wanted == length) co_return AttemptResult{false, length};
    httpFail(c, QStringLiteral("incomplete download: %1 of %2 bytes for %3").arg(length).arg(wanted).arg(c.urlText));
}

// Counts in units of 1048576 bytes with one decimal: 15728640 gives "15.0".
QString mib(qint64 bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1); }

// Gives 0 for an error that carries no system code, so callers can compare the result with a
// number without knowing the type.
int osErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoachFileSystemError& e) {
        return e.osError();
    } catch (const ZipWriteError& e) {
        return e.osError();
    } catch (const DownloadFileError& e) {
        return e.osError();
    } catch (...) {
        return 0;
    }
}

// The install exception is tried first, so its message is used rather than its what() text.
QString textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoachInstallException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Written beside the stamp and then renamed over it, so a stop before the rename leaves the old
// stamp as it was. Throws when the file cannot be opened.
void writeStamp(const QString& stampFile, const QString& appVersion) {
    const QString tmp = stampFile + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw CoachFileSystemError(QStringLiteral("cannot write %1: %2").arg(tmp, f.errorString()), errno);
    f.write(appVersion.toUtf8());
    f.flush();
    ::fsync(f.handle());
    f.close();
    CoachFs::rename(tmp, stampFile);
}
} // namespace

QCoro::Task<qint64> CoachBundleInstaller::download(QString target, std::optional<qint64> expectedSize, DownloadProgress onProgress,
                                                   QString url, bool resumePartial, DownloadLimits limits) {
    AppPaths::makePrivatePath(QFileInfo(target).absolutePath());
    LaterOwned<QNetworkAccessManager> manager(new QNetworkAccessManager);
    DownloadCall call;
    call.target = target;
    call.sidecar = target + QStringLiteral(".etag");
    // A missing, zero or negative size becomes 0, which downloadAttempt reads as unknown.
    call.expected = expectedSize && *expectedSize > 0 ? *expectedSize : 0;
    call.url = QUrl(url);
    call.urlText = url;
    // A caller that does not resume has no use for the tag, so none is kept.
    call.keepTag = resumePartial;
    call.onProgress = std::move(onProgress);
    call.limits = limits;
    call.startedMs = Clock::instance().monotonicMs();
    call.manager = manager.get();
    const AttemptResult first = co_await downloadAttempt(call, resumePartial);
    if (!first.restart) co_return first.length;
    // Runs without resume and so at offset 0, where a 206 or 416 throws instead of asking for
    // another restart. That bounds the download to two requests, redirects aside.
    const AttemptResult second = co_await downloadAttempt(call, false);
    if (second.restart) throw CoachDownloadHttpError(QStringLiteral("download restarted twice for ") + url, url);
    co_return second.length;
}

// Unpacks the bundle and returns the executable's path, or none if the bundle has none. Rejections
// for path escapes, symlinks and size limits are reported to Sentry; the other errors are not.
QCoro::Task<std::optional<QString>> CoachBundleInstaller::reportRejection(QString stagingDir, QString zipPath, QString sentryTag) {
    std::exception_ptr error;
    try {
        const ZipExtractResult result = co_await extractCoachBundle(stagingDir, zipPath);
        co_return result.executablePath;
    } catch (...) {
        error = std::current_exception();
    }
    try {
        std::rethrow_exception(error);
    } catch (const ZipSlipException& e) {
        const QString value = e.isSymlink() ? QStringLiteral("zip_symlink_rejected") : QStringLiteral("zip_slip_rejected");
        SentryService::instance().captureWarning(
            e.isSymlink() ? QStringLiteral("Coach bundle contains symlink entry — rejected") : QStringLiteral("Coach bundle Zip-Slip attempt — rejected"),
            {value}, {{sentryTag, value}}, {{QStringLiteral("entry_name"), e.entryName()}, {QStringLiteral("reason"), e.message()}});
    } catch (const ZipLimitException& e) {
        SentryService::instance().captureWarning(QStringLiteral("Coach bundle exceeds extraction limits — rejected"),
                                                 {QStringLiteral("zip_limit_rejected")},
                                                 {{sentryTag, QStringLiteral("zip_limit_rejected")}}, {{QStringLiteral("reason"), e.message()}});
    } catch (...) {
    }
    // The original exception goes on with its type, which installStagedBundle needs to read the
    // system error from it.
    std::rethrow_exception(error);
}

// Looks at the file without starting it: 1023 bytes are refused, 1024 pass. On success it also
// sets the execute permission, so it must run before the bundle is used.
bool CoachBundleInstaller::smokeCheckBinary(const QString& executablePath, const std::function<void(const QString&)>& onReason) {
    const QFileInfo info(executablePath);
    if (!info.exists() || !info.isFile()) {
        if (onReason) onReason(QStringLiteral("binary does not exist at ") + executablePath);
        return false;
    }
    if (info.size() < 1024) {
        if (onReason) onReason(QStringLiteral("binary suspiciously small (%1 bytes)").arg(info.size()));
        return false;
    }
    QFile exe(executablePath);
    // The player's alone: read, written and run by the owner only.
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

// None when there is no readable settings file, as on a first install; restoreConfigJson then
// leaves the new bundle's own file in place.
std::optional<QByteArray> snapshotConfigJson(const QString& coachDir) {
    QFile f(coachDir + QStringLiteral("/Vexarin Coach/_internal/config.json"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

void restoreConfigJson(const QString& coachDir, const std::optional<QByteArray>& bytes) {
    if (!bytes) return;
    const QString path = coachDir + QStringLiteral("/Vexarin Coach/_internal/config.json");
    AppPaths::makePrivatePath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A file that cannot be opened is passed over in silence, so lost settings do not fail an
    // install whose swap is already done.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    f.write(*bytes);
}

// Up to the stop of the running coach, a failure costs only the staging folder and the installed
// coach is untouched. The steps after it must keep their order.
QCoro::Task<QString> CoachBundleInstaller::installStagedBundle(QString appVersion, LogFn log, CoachSwapPaths paths, QString stampFile,
                                                               std::function<QCoro::Task<void>()> stopRunningCoach, QString zipPath) {
    std::optional<QString> executable;
    std::exception_ptr error;
    try {
        const QString staging = paths.staging;
        const QString tag = QStringLiteral("coach_updater");
        executable = co_await reportRejection(staging, zipPath, tag);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        CoachFs::removeQuietly(paths.staging);
        // A system error of 28 is reported as diskSpace; another code, or 0 for an error without
        // one, as extract.
        throw CoachInstallException(osErrorOf(error) == 28 ? CoachInstallStage::diskSpace : CoachInstallStage::extract, textOf(error));
    }
    if (!executable) {
        CoachFs::removeQuietly(paths.staging);
        throw CoachInstallException(CoachInstallStage::extract, QStringLiteral("Vexarin Coach not found in the downloaded bundle"));
    }
    QString reason;
    if (!smokeCheckBinary(*executable, [&reason](const QString& r) { reason = r; })) {
        CoachFs::removeQuietly(paths.staging);
        throw CoachInstallException(CoachInstallStage::verify, reason.isEmpty() ? QStringLiteral("staged Coach failed its smoke check") : reason);
    }
    if (log) log(QStringLiteral("[Backend] new Coach staged and verified at ") + paths.staging);
    // Stopped only once the new bundle has passed its checks, and before the settings are read, so
    // the old coach is not left running while its folder is replaced.
    if (stopRunningCoach) co_await stopRunningCoach();
    // Must come before the swap, after which this path holds the new bundle and its default
    // settings.
    const std::optional<QByteArray> settings = snapshotConfigJson(paths.current);
    const SwapResult swap = co_await performCoachSwap(paths);
    if (!swap.ok) {
        CoachFs::removeQuietly(paths.staging);
        throw CoachInstallException(CoachInstallStage::swap, swap.error.value_or(QStringLiteral("swap failed")));
    }
    restoreConfigJson(paths.current, settings);
    // Written after the swap, so a failed swap does not leave a stamp that claims this version.
    writeStamp(stampFile, appVersion);
    // The previous bundle is kept until the settings and stamp are done; a failure in writing the
    // stamp leaves it on disk.
    CoachFs::removeQuietly(paths.previous);
    // The executable was found under staging, so its relative path is carried over: staging/A/b
    // becomes current/A/b.
    const QString installed = paths.current + QLatin1Char('/') + QDir(paths.staging).relativeFilePath(*executable);
    if (log) log(QStringLiteral("[Backend] Coach installed at %1 (stamp %2)").arg(installed, appVersion));
    co_return installed;
}

// Returns normally only after a complete install. A floor conflict leaves as its own exception
// type; other failures leave as CoachInstallException with a stage.
QCoro::Task<void> CoachBundleInstaller::installFirstCoach(VexarinBackendService& service, InstallProgress progress) {
    const auto report = [&progress](double fraction, const QString& text) {
        if (progress) progress(fraction, text);
    };
    CoachInstallTree& tree = CoachInstallTree::instance();
    // Made by the download: an install that stops before it (no manifest, nothing to trust) leaves
    // no folder behind.
    const QString root = tree.rootPath();
    const QString zip = root + QStringLiteral("/backend_raw.zip");
    report(0.0, QStringLiteral("Starting download..."));
    CoachLifecycleLog::instance().record(QStringLiteral("[Backend] Coach download starting"));

    std::exception_ptr error;
    try {
        const QString appVersion = tree.appVersion();
        CoachPlatformEntry entry;
        try {
            entry = co_await CoachBootstrap::resolveManifestEntry(appVersion);
        } catch (const CoachInstallException&) {
            // Already carries its stage, so it passes unchanged; the handler below gives other
            // errors the manifest stage.
            throw;
        } catch (const std::exception& e) {
            throw CoachInstallException(CoachInstallStage::manifest, QString::fromUtf8(e.what()));
        }
        const QString bundle = tree.coachBundleDir();
        // Checked before the download, since fetching a version that is already on disk and below
        // the floor would change nothing and be tried again at each start.
        if (const auto conflict = CoachFloorGuard(bundle, entry.version())) {
            const QString line = QStringLiteral("[VexarinBackendService] Manifest version %1 == on-disk version; floor mismatch expected=%2. "
                                                "Skipping re-download to avoid unbounded loop (rollback below floor).")
                                     .arg(conflict->manifest, conflict->floor);
            consoleLog(line);
            CoachLifecycleLog::instance().record(line);
            SentryService::instance().captureWarning(
                QStringLiteral("Coach rollback below floor — skipping re-download"), {QStringLiteral("floor_conflict_rollback")},
                {{QStringLiteral("coach_bootstrap"), QStringLiteral("floor_conflict_rollback")}},
                {{QStringLiteral("floor"), conflict->floor}, {QStringLiteral("on_disk"), conflict->onDisk}, {QStringLiteral("manifest"), conflict->manifest}});
            report(1.0, QStringLiteral("Ready!"));
            // Nothing was installed: the caller keeps the build on disk and says so.
            throw *conflict;
        }
        const QString expectedSha = entry.verifiedSha256();
        const std::optional<qint64> expectedSize = entry.sizeBytes() >= 1 ? std::optional<qint64>(entry.sizeBytes()) : std::nullopt;
        qint64 bytes = 0;
        try {
            // Named arguments: GCC 12 can destroy a temporary of an awaited call twice.
            const DownloadProgress onProgress = [&report](qint64 received, qint64 total) {
                // The download fills the first 60 percent of the bar: 50 of 100 MB reports 0.3.
                // Without a known total no fraction can be formed and nothing is reported.
                if (total > 0)
                    report(double(received) / double(total) * 0.6, QStringLiteral("Downloading... %1 MB / %2 MB").arg(mib(received), mib(total)));
            };
            const QString url = entry.url();
            const DownloadLimits limits;
            // Passes false for resuming, so a zip left by an earlier run is deleted and fetched
            // again.
            bytes = co_await download(zip, expectedSize, onProgress, url, false, limits);
        } catch (const CoachFileSystemError&) {
            throw;
        } catch (const std::exception& e) {
            throw CoachInstallException(CoachInstallStage::download, QString::fromUtf8(e.what()));
        }
        CoachLifecycleLog::instance().record(QStringLiteral("[Backend] Coach download complete (%1 bytes)").arg(bytes));

        report(0.58, QStringLiteral("Verifying download..."));
        const QString actual = co_await sha256OfFile(zip);
        // Compared before anything is unpacked; a mismatch never reaches the extractor or the
        // running coach.
        if (actual != expectedSha.toLower()) {
            SentryService::instance().captureMessage(QStringLiteral("Coach first-launch SHA-256 mismatch — bundle rejected"), QStringLiteral("fatal"),
                                                     {QStringLiteral("sha_mismatch")},
                                                     {{QStringLiteral("backend_first_launch"), QStringLiteral("sha_mismatch")}},
                                                     {{QStringLiteral("expected_sha"), expectedSha}, {QStringLiteral("actual_sha"), actual}});
            throw CoachInstallException(CoachInstallStage::verify, QStringLiteral("SHA-256 mismatch: expected=%1 actual=%2").arg(expectedSha, actual));
        }
        consoleLog(QStringLiteral("✅ SHA-256 verified against manifest"));

        report(0.75, QStringLiteral("Installing..."));
        const LogFn log = [](const QString& line) { CoachLifecycleLog::instance().record(line); };
        const CoachSwapPaths paths = CoachSwapPaths::forBootstrap(bundle);
        const QString stampFile = tree.stampFile();
        // Holds the service by reference, so the service must live until the install has finished.
        const std::function<QCoro::Task<void>()> stopCoach = [&service]() -> QCoro::Task<void> { co_await service.killExistingBackendProcess(); };
        co_await installStagedBundle(appVersion, log, paths, stampFile, stopCoach, zip);
        // Cleared only after the install succeeded, so a failed one leaves the upgrade pending.
        service.coachUpgradePending = false;
        report(1.0, QStringLiteral("Ready!"));
        consoleLog(QStringLiteral("✅ Backend prepared and ready"));
        co_return;
    } catch (const FloorConflictRollback&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // The zip goes on every failure that gets here, whether it is incomplete, has the wrong hash
    // or could not be installed.
    QFile::remove(zip);
    CoachInstallException failure(CoachInstallStage::download, QString());
    try {
        std::rethrow_exception(error);
    } catch (const CoachInstallException& e) {
        failure = e;
    } catch (...) {
        // Errors that reach this point without a stage are sorted by their system code: 28 becomes
        // diskSpace, the rest download.
        failure = CoachInstallException(osErrorOf(error) == 28 ? CoachInstallStage::diskSpace : CoachInstallStage::download, textOf(error));
    }
    CoachLifecycleLog::instance().record(QStringLiteral("[Backend] Coach install failed: ") + QString::fromUtf8(failure.what()));
    throw failure;
}
