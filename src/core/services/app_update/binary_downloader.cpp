/*
 * Fetches one artifact into a staging directory and hands it out once its length and SHA-256 fit
 * the manifest. An attempt first tries a finished file, then a partial one, and asks the network
 * for what is still lacking. The partial and the ETag stored beside it carry the progress from one
 * attempt to the next, so each failure path decides whether they stay for a resume or are deleted
 * for a fresh start. Both the network path and a partial that is already complete end in the same
 * verify-and-rename step. Failures come back as results with a kind and a text.
 */
#include "core/services/app_update/binary_downloader.h"

#include "core/network/harness_hosts.h"
#include "core/network/url_rule.h"
#include "core/services/app_update/download_helpers.h"
#include "core/utils/clock.h"
#include "core/utils/later_delete.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <memory>

QString toString(DownloadFailure f) {
    // Indexed by the enum's value, so the order here has to follow the declaration of
    // DownloadFailure.
    static const char* names[] = {"network", "io", "sizeMismatch", "shaMismatch"};
    return QStringLiteral("DownloadFailure.") + QLatin1String(names[static_cast<int>(f)]);
}

namespace {
// The chunk callback's way of stopping a transfer that passed the manifest's size.
struct TooManyBytes {};

// Deletions ignore errors and missing files.
void removeQuietly(const QString& path) { QFile::remove(path); }

// The three names share one stem, so a partial and its validator belong to one build: "x",
// "x.part" and "x.part.etag".
struct StagingNames {
    QString finalPath;
    QString partialPath;
    QString validatorPath;
};

StagingNames namesFor(const QString& directory, const QString& finalName) {
    const QDir dir(directory);
    const QString finalPath = dir.filePath(finalName);
    return {finalPath, finalPath + QStringLiteral(".part"), finalPath + QStringLiteral(".part.etag")};
}

// Removes downloads of other builds, told by the common prefix, and spares the three names of the
// current one. A fault here is swallowed, since leftover files cost space but do not hinder the
// download.
void removeStaleDownloads(const QString& directory, const StagingNames& keep) {
    try {
        const QFileInfoList entries =
            QDir(directory).entryInfoList({QStringLiteral("vexarin-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
        const QStringList kept = {QFileInfo(keep.finalPath).fileName(), QFileInfo(keep.partialPath).fileName(),
                                  QFileInfo(keep.validatorPath).fileName()};
        for (const QFileInfo& entry : entries) {
            if (!entry.isFile() || entry.isSymLink() || kept.contains(entry.fileName())) continue;
            removeQuietly(entry.filePath());
        }
    } catch (...) {
    }
}

// Reads at most 4096 bytes. A missing, unreadable or blank file gives none, and the resume then
// goes ahead without an ETag comparison.
std::optional<QString> readValidator(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString tag = QString::fromLatin1(file.read(4096)).trimmed();
    if (tag.isEmpty()) return std::nullopt;
    return tag;
}

// Errors are ignored on purpose: without a stored ETag a resume loses its early check for a
// changed file, but the hash at the end still decides.
void storeValidator(const QString& path, const QString& etag) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
        file.write(etag.toLatin1());
        file.flush();
        file.close();
    } catch (...) {
    }
}

QString textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Step 11: the partial becomes the final file only with the manifest's size and hash.
QCoro::Task<DownloadResult> verifyAndPromote(StagingNames names, AppPlatformArtifact artifact, BinaryDownloader::Verifying onVerifying) {
    // The cheap length check comes before the hash, which has to read the whole file. A size of 0
    // skips the length check and leaves the decision to the hash.
    try {
        if (onVerifying) onVerifying();
        const qint64 length = QFileInfo(names.partialPath).size();
        if (artifact.size > 0 && length != artifact.size) {
            removeQuietly(names.partialPath);
            co_return DownloadResult::failed(DownloadFailure::sizeMismatch,
                                             QStringLiteral("got %1 bytes, expected %2").arg(length).arg(artifact.size));
        }
        const QString actual = co_await sha256OfFile(names.partialPath);
        const QString expected = artifact.sha256.toLower();
        if (actual != expected) {
            // A partial with wrong content has to go. If it stayed at full length, the next
            // attempt would find it complete, skip the request and fail on the same hash again.
            removeQuietly(names.partialPath);
            co_return DownloadResult::failed(DownloadFailure::shaMismatch, QStringLiteral("sha256 %1 != %2").arg(actual, expected));
        }
        // QFile::rename does not overwrite an existing file, so the old final file is removed
        // first. If the rename fails, the checked partial stays and a later attempt can promote it
        // without a transfer when the manifest gives a size.
        removeQuietly(names.finalPath);
        if (!QFile::rename(names.partialPath, names.finalPath))
            co_return DownloadResult::failed(DownloadFailure::io,
                                             QStringLiteral("cannot move %1 to %2").arg(names.partialPath, names.finalPath));
        removeQuietly(names.validatorPath);
        co_return DownloadResult::ok(names.finalPath);
    } catch (const std::exception& e) {
        co_return DownloadResult::failed(DownloadFailure::io, QString::fromUtf8(e.what()));
    }
}
} // namespace

QString BinaryDownloader::finalFileName(const AppPlatformArtifact& artifact, const AppVersion& version) {
    // The path is decoded before it is split, so an encoded slash separates segments too and
    // cannot end up in the file name. A path without segments falls back to "artifact".
    const QStringList segments = artifact.url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString name = segments.isEmpty() ? QStringLiteral("artifact") : segments.last();
    // Every UTF-16 unit outside the plain ASCII set becomes one underscore: "My App.AppImage"
    // turns into "My_App.AppImage".
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (!safe) c = QLatin1Char('_');
    }
    // The hash digits keep two builds of one version apart, so a partial of the first is not
    // continued with bytes of the second.
    return QStringLiteral("vexarin-%1-%2-%3").arg(version.toString(), artifact.sha256.toLower().left(12), name);
}

// Compares length before hash, so a file of the wrong length is turned down without being read.
// Any exception counts as not verified, and the caller then fetches the file anew.
QCoro::Task<bool> BinaryDownloader::isVerified(QString file, AppPlatformArtifact artifact) {
    try {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile()) co_return false;
        if (artifact.size > 0 && info.size() != artifact.size) co_return false;
        const QString actual = co_await sha256OfFile(file);
        co_return actual == artifact.sha256.toLower();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<DownloadResult> BinaryDownloader::download(AppPlatformArtifact artifact, QString stagingDirectory, AppVersion version,
                                                       Progress onProgress, Verifying onVerifying) const {
    // Copied before the first suspension: the downloader may be a temporary of the caller.
    const DownloadLimits limits = m_limits;
    // The same artifact and version give the same names on each attempt, which is how a later run
    // finds the partial again.
    const StagingNames names = namesFor(stagingDirectory, finalFileName(artifact, version));
    try {
        // 1. The directory.
        if (!QDir().mkpath(stagingDirectory))
            co_return DownloadResult::failed(DownloadFailure::io, QStringLiteral("cannot create the directory %1").arg(stagingDirectory));

        // 2. A final file of an earlier run.
        if (QFileInfo::exists(names.finalPath)) {
            // Hashing a large file takes time, so the caller is told first. The callback can run
            // twice in one attempt: here, and again after a transfer when this file turns out bad.
            if (onVerifying) onVerifying();
            if (co_await isVerified(names.finalPath, artifact)) co_return DownloadResult::ok(names.finalPath);
            removeQuietly(names.finalPath);
        }

        // 3. Partials of other builds.
        removeStaleDownloads(stagingDirectory, names);

        // 4. The resume point.
        qint64 resumeAt = 0;
        std::optional<QString> validator;
        try {
            const QFileInfo partial(names.partialPath);
            if (partial.exists()) {
                resumeAt = partial.size();
                // A partial longer than the manifest's size cannot be the start of this artifact,
                // so it is dropped and the download begins at 0.
                if (artifact.size > 0 && resumeAt > artifact.size) {
                    removeQuietly(names.partialPath);
                    resumeAt = 0;
                } else if (artifact.size > 0 && resumeAt == artifact.size) {
                    // All bytes are there, perhaps because an earlier run ended before the check.
                    // A request from this offset would ask for nothing but bytes past the end, so
                    // verification follows at once.
                    co_return co_await verifyAndPromote(names, artifact, onVerifying);
                }
            }
            if (resumeAt > 0) validator = readValidator(names.validatorPath);
        } catch (...) {
            // If the partial cannot be examined, the attempt goes on as a fresh start instead of
            // failing.
            resumeAt = 0;
            validator.reset();
        }

        // 5. The request, on a client of this attempt only.
        if (!isAllowedRemoteUrl(artifact.url))
            co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("refused address ") + artifact.url.toDisplayString());
        if (const auto refused = harnessRefusal(artifact.url)) co_return DownloadResult::failed(DownloadFailure::network, *refused);
        QNetworkRequest request(artifact.url);
        if (resumeAt > 0) {
            // Offsets count from 0, so a partial of 1000 bytes holds 0 to 999 and asks for
            // "bytes=1000-".
            request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeAt) + "-");
            // With If-Range a server whose file has changed sends the whole new file with status
            // 200 instead of a tail that does not fit. HTTP allows only strong ETags there, so a
            // weak one is left out and compared with the reply's ETag further down.
            if (validator && !isWeakEtag(*validator)) request.setRawHeader("If-Range", validator->toLatin1());
        }
        LaterOwned<QNetworkAccessManager> manager(new QNetworkAccessManager);
        // Shared with the sending helper, which records the address of a redirect it turned down.
        // It is read after the head has arrived, to tell that case from an ordinary network error.
        auto refused = std::make_shared<QString>();
        QNetworkReply* reply = sendDownloadRequest(*manager, request, refused);
        LaterOwned<QNetworkReply> replyGuard(reply);

        if (!co_await waitForResponseHead(reply, limits.headMs)) {
            QObject::disconnect(reply, &QNetworkReply::redirected, nullptr, nullptr);
            // Giving up on the head leaves the partial and its validator in place, so the next
            // attempt can resume.
            reply->abort();
            co_return DownloadResult::failed(DownloadFailure::network,
                                             QStringLiteral("no response within %1 s").arg(limits.headMs / 1000));
        }
        if (!refused->isEmpty())
            co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("refused redirect to ") + *refused);
        // Without a status there was no HTTP answer at all, as with a failed connection, so the
        // reply's own error text is reported.
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid())
            co_return DownloadResult::failed(DownloadFailure::network, reply->errorString());
        const int status = statusAttr.toInt();
        const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();

        if (status == 200) {
            // 6. The whole file: start over.
            resumeAt = 0;
        } else if (status == 206) {
            // 7. The rest of the file, from exactly where the partial ends, of the same file.
            const auto range = ContentRange::parse(QString::fromLatin1(reply->rawHeader("Content-Range")));
            // Appending a range that starts elsewhere would corrupt the file. With 1000 bytes on
            // disk, a reply starting at 900 is refused, and both files are deleted so the next
            // attempt starts clean.
            if (!range || range->start != resumeAt) {
                co_await cancelDownloadStream(reply);
                removeQuietly(names.partialPath);
                removeQuietly(names.validatorPath);
                co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("content-range does not match the resume offset"));
            }
            // Covers the cases If-Range does not: a weak ETag that was not sent, or a server that
            // ignores the header. If either side has no ETag the comparison is skipped and the
            // final hash decides.
            if (!etag.isEmpty() && validator && etag != *validator) {
                co_await cancelDownloadStream(reply);
                removeQuietly(names.partialPath);
                removeQuietly(names.validatorPath);
                co_return DownloadResult::failed(DownloadFailure::network,
                                                 QStringLiteral("artifact changed (ETag) since the partial was started"));
            }
        } else if (status == 416) {
            // 8. The partial is longer than what the server has.
            co_await cancelDownloadStream(reply, limits.drainMs);
            // Keeping the partial would repeat the same unanswerable range on each attempt, so the
            // next one starts at 0.
            removeQuietly(names.partialPath);
            removeQuietly(names.validatorPath);
            co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("HTTP 416 (partial larger than the artifact)"));
        } else {
            // Other statuses say nothing about the bytes on disk, so the partial and its validator
            // remain for a later resume.
            co_await cancelDownloadStream(reply, limits.drainMs);
            co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("HTTP ") + QString::number(status));
        }

        // 9. The validator of a fresh start.
        if (resumeAt == 0) {
            // Stored before the body arrives, so that even a transfer cut off early leaves the
            // ETag its partial belongs to. Without an ETag the old validator is removed, since it
            // would describe a different download.
            if (!etag.isEmpty()) storeValidator(names.validatorPath, etag);
            else removeQuietly(names.validatorPath);
        }

        // 10. The transfer.
        qint64 expectedTotal = 0;
        // The manifest's size wins. Otherwise Content-Length covers just this reply, so the offset
        // is added: 4000 bytes to come after 1000 on disk make 5000. A total of 0 tells the
        // progress callback that it is unknown.
        if (artifact.size > 0) {
            expectedTotal = artifact.size;
        } else {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length >= 0) expectedTotal = length + resumeAt;
        }
        QFile partial(names.partialPath);
        // Appending keeps the bytes already fetched. Truncating also covers a server that answered
        // a range request with the whole file. Unbuffered writes keep the length on disk in step
        // with what was received, and that length is the next resume point.
        const QIODevice::OpenMode mode = resumeAt > 0 ? (QIODevice::WriteOnly | QIODevice::Append)
                                                      : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!partial.open(mode | QIODevice::Unbuffered)) {
            co_await cancelDownloadStream(reply);
            co_return DownloadResult::failed(DownloadFailure::io, partial.errorString());
        }
        qint64 received = resumeAt;
        const qint64 size = artifact.size;
        // The references point into this coroutine's frame, which stays alive because the transfer
        // is awaited below. The size test comes before the progress call, so progress is not
        // reported beyond a known size.
        const auto onChunk = [&received, size, expectedTotal, &onProgress](qint64 length) {
            received += length;
            if (size > 0 && received > size) throw TooManyBytes{};
            if (onProgress) onProgress(received, expectedTotal);
        };
        std::exception_ptr error;
        try {
            co_await runWithDownloadDeadlines(reply, onChunk, partial, limits.overallMs, limits.idleMs);
        } catch (...) {
            // The error is held until the partial is closed, so that the branches below can delete
            // the file or leave it complete for a resume.
            error = std::current_exception();
        }
        partial.close();
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const TooManyBytes&) {
                // Too many bytes mean the content is not the artifact, so nothing is kept. The
                // timeout, file and network branches below leave the partial for the next attempt.
                removeQuietly(names.partialPath);
                removeQuietly(names.validatorPath);
                co_return DownloadResult::failed(DownloadFailure::sizeMismatch, QStringLiteral("received more than %1 bytes").arg(size));
            } catch (const DownloadTimeoutException& e) {
                co_return DownloadResult::failed(DownloadFailure::network, QStringLiteral("download timed out: ") + e.message());
            } catch (const DownloadFileError& e) {
                co_return DownloadResult::failed(DownloadFailure::io, QString::fromUtf8(e.what()));
            } catch (...) {
                co_return DownloadResult::failed(DownloadFailure::network, textOf(error));
            }
        }

        // 11. Verify and promote.
        co_return co_await verifyAndPromote(names, artifact, onVerifying);
    } catch (const std::exception& e) {
        co_return DownloadResult::failed(DownloadFailure::io, QString::fromUtf8(e.what()));
    } catch (...) {
        co_return DownloadResult::failed(DownloadFailure::io, QStringLiteral("unknown error"));
    }
}
