/*
 * Unpacks a downloaded coach archive into a fresh staging directory on a worker thread, within
 * limits on entry count and expanded size. extractCoachBundle prepares the directory, starts the
 * worker and awaits its outcome. On the worker, runExtractJob first checks what the archive
 * declares, then for each entry checks the name, opens the target and lets copyEntry inflate the
 * data into a LimitedOutput. Problems travel as exceptions, and extractCoachBundle alone cleans
 * up, so runExtractJob may leave a partly filled directory behind when it throws.
 */
#include "core/services/coach/coach_zip_extract.h"

#include "core/services/coach/coach_swap.h"
#include "core/utils/app_paths.h"
#include "core/utils/lazy_library.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {
// Size of both the input and the output buffer. It also bounds each count handed to zlib, which
// takes them as uInt.
constexpr qint64 kReadChunk = 256 * 1024;

// The archive reader is opened on the first extraction: only installs and updates of the coach
// read archives, and start-up should not pay for mapping it and what it links.
#define VEXARIN_ZIP_FUNCTIONS(X)                                                                           \
    X(zip_open) X(zip_discard) X(zip_fclose) X(zip_strerror) X(zip_fopen_index) X(zip_fread)                \
    X(zip_error_init_with_code) X(zip_error_strerror) X(zip_error_fini) X(zip_get_num_entries)              \
    X(zip_stat_init) X(zip_stat_index) X(zip_get_name) X(zip_file_get_external_attributes)

// The function list is expanded twice, here into one pointer per function and in zipApi() into the
// lookups, so a new libzip call needs only a new entry in the list. The :: makes decltype see
// libzip's declaration and not the member of the same name.
struct ZipApi {
#define VEXARIN_ZIP_MEMBER(f) decltype(&::f) f = nullptr;
    VEXARIN_ZIP_FUNCTIONS(VEXARIN_ZIP_MEMBER)
#undef VEXARIN_ZIP_MEMBER
    QString error;
};

const ZipApi& zipApi() {
    // Loaded once, and a failure is remembered too: the lambda returns a table with an error
    // instead of throwing, because an exception would make the static initialise again on the next
    // call.
    static const ZipApi api = [] {
        static LazyLibrary library(VEXARIN_LIBZIP_SONAME);
        ZipApi a;
        bool ok = true;
// After the first failure the && skips the remaining lookups.
#define VEXARIN_ZIP_RESOLVE(f) ok = ok && library.resolve(a.f, #f);
        VEXARIN_ZIP_FUNCTIONS(VEXARIN_ZIP_RESOLVE)
#undef VEXARIN_ZIP_RESOLVE
        if (!ok) {
            // Wipes the pointers already found, so testing zip_open alone is enough to know that
            // the whole table is usable.
            a = ZipApi{};
            a.error = library.errorString();
        }
        return a;
    }();
    if (!api.zip_open) throw ZipFormatError(("the archive reader is not available: " + api.error).toStdString());
    return api;
}

// Every extracted byte passes here before it reaches the file: the entry's declared size and the
// archive's remaining budget are enforced at the first byte past them.
class LimitedOutput {
public:
    LimitedOutput(int fd, QString name, qint64 declared, qint64 budget)
        : m_fd(fd), m_name(std::move(name)), m_declared(declared), m_budget(budget) {}

    void write(const char* data, qint64 n) {
        // Counts before writing, so a block that crosses a limit is refused whole. With 1000 bytes
        // declared and 900 written, a block of 200 gives 1100 and throws, and none of the 200
        // reaches the file.
        m_written += n;
        if (m_written > m_declared)
            throw ZipLimitException(QStringLiteral("entry %1 expands past its declared %2 bytes").arg(m_name).arg(m_declared));
        if (m_written > m_budget) throw ZipLimitException(QStringLiteral("archive expands past its size limit"));
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(data), uInt(n));
        // write() may accept only part of the block, so the loop advances by what was taken. An
        // interrupted call is simply repeated.
        while (n > 0) {
            const ssize_t w = ::write(m_fd, data, size_t(n));
            if (w < 0) {
                if (errno == EINTR) continue;
                // errno is saved first because building the message may change it.
                const int code = errno;
                throw ZipWriteError(QStringLiteral("cannot write %1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(code))), code);
            }
            data += w;
            n -= w;
        }
    }
    qint64 written() const { return m_written; }
    uLong crc() const { return m_crc; }

private:
    int m_fd;
    QString m_name;
    qint64 m_declared;
    qint64 m_budget;
    qint64 m_written = 0;
    uLong m_crc = crc32(0L, Z_NULL, 0);
};

struct ZipCloser {
    void operator()(zip_t* z) const {
        // Discard closes the archive without writing anything back. zipApi() cannot throw here, as
        // a handle exists only after the table was loaded.
        if (z) zipApi().zip_discard(z);
    }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const {
        if (f) zipApi().zip_fclose(f);
    }
};
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

QString zipErrorText(zip_t* za) { return QString::fromUtf8(zipApi().zip_strerror(za)); }

// The raw (still compressed) bytes are read from libzip and inflated here, so the size checks see
// every byte the data really expands to, not a count the archive claims.
void copyEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, LimitedOutput& out, const QString& name) {
    // Each field of st counts only if its bit in valid is set, which is why every use tests the
    // bit first.
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD && st.encryption_method != ZIP_EM_NONE)
        throw ZipFormatError(("encrypted entry not supported: " + name).toStdString());
    // An entry that records no method is read as stored.
    const int method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
    if (method != ZIP_CM_STORE && method != ZIP_CM_DEFLATE)
        throw ZipFormatError(QStringLiteral("unsupported compression method %1 in entry %2").arg(method).arg(name).toStdString());
    // ZIP_FL_COMPRESSED turns off libzip's own inflating. Without it the loop below would try to
    // inflate data that is already expanded.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zipApi().zip_fopen_index(za, index, ZIP_FL_COMPRESSED));
    if (!file) throw ZipFormatError(("cannot read entry " + name + ": " + zipErrorText(za)).toStdString());
    std::unique_ptr<char[]> in(new char[kReadChunk]);
    if (method == ZIP_CM_STORE) {
        for (;;) {
            const zip_int64_t n = zipApi().zip_fread(file.get(), in.get(), kReadChunk);
            if (n < 0) throw ZipFormatError(("cannot read entry " + name).toStdString());
            if (n == 0) break;
            out.write(in.get(), n);
        }
    } else {
        z_stream zs{};
        // Negative window bits select raw deflate data without a zlib header, which is how ZIP
        // stores it.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipFormatError("cannot start inflating");
        // Frees zlib's state on every way out, including the exceptions thrown by out.write().
        struct InflateEnd {
            z_stream* z;
            ~InflateEnd() { inflateEnd(z); }
        } ender{&zs};
        std::unique_ptr<char[]> outBuf(new char[kReadChunk]);
        bool ended = false;
        while (!ended) {
            const zip_int64_t n = zipApi().zip_fread(file.get(), in.get(), kReadChunk);
            if (n < 0) throw ZipFormatError(("cannot read entry " + name).toStdString());
            if (n == 0) break;
            zs.next_in = reinterpret_cast<Bytef*>(in.get());
            zs.avail_in = uInt(n);
            // One input block can expand to many output blocks, so the output buffer is emptied
            // and offered again until the input is used up or the stream ends.
            while (zs.avail_in > 0 && !ended) {
                zs.next_out = reinterpret_cast<Bytef*>(outBuf.get());
                zs.avail_out = uInt(kReadChunk);
                const int rc = inflate(&zs, Z_NO_FLUSH);
                // Z_BUF_ERROR only means that no progress was possible with these buffers. Other
                // codes, among them a request for a preset dictionary, count as corrupt data.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    throw ZipFormatError(("corrupt data in entry " + name).toStdString());
                // The space used is the buffer less what is left: with 200000 bytes still free,
                // 262144 - 200000 = 62144 bytes were produced.
                const qint64 produced = kReadChunk - zs.avail_out;
                if (produced > 0) out.write(outBuf.get(), produced);
                if (rc == Z_STREAM_END) ended = true;
                if (rc == Z_BUF_ERROR && produced == 0) break;
            }
        }
        // Output still held inside zlib once all input is in.
        while (!ended) {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.get());
            zs.avail_out = uInt(kReadChunk);
            const int rc = inflate(&zs, Z_FINISH);
            const qint64 produced = kReadChunk - zs.avail_out;
            if (produced > 0) out.write(outBuf.get(), produced);
            if (rc == Z_STREAM_END) break;
            // No more output and still no end marker means the compressed data stopped early. This
            // is also what ends the loop for such an entry.
            if (produced == 0) throw ZipFormatError(("truncated data in entry " + name).toStdString());
        }
    }
    // Only a shortfall can show up here, since LimitedOutput has already thrown for anything
    // longer.
    if ((st.valid & ZIP_STAT_SIZE) && zip_uint64_t(out.written()) != st.size)
        throw ZipFormatError(("entry " + name + " is shorter than its declared size").toStdString());
    // The checksum was taken over the expanded bytes on their way to the file, which is what the
    // ZIP entry records.
    if ((st.valid & ZIP_STAT_CRC) && out.crc() != st.crc) throw ZipFormatError(("CRC mismatch in entry " + name).toStdString());
}
} // namespace

// Works on the text of the path alone and does not look at the disk, so it cannot notice links.
// runExtractJob covers those by refusing symlink entries.
SafeZipEntry safeZipEntryPath(const QString& stagingRoot, const QString& entryName) {
    if (entryName.isEmpty() || entryName == QLatin1String("/") || entryName == QLatin1String("./"))
        return {std::nullopt, QStringLiteral("empty or root entry name")};
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:"));
    // Absolute forms are refused outright, as joining them to the root would quietly turn them
    // into relative ones. runExtractJob has already changed backslashes to slashes, so the last
    // test matters for other callers.
    if (entryName.startsWith(QLatin1Char('/')) || drive.match(entryName).hasMatch() || entryName.startsWith(QLatin1String("\\\\")))
        return {std::nullopt, QStringLiteral("absolute path entry: ") + entryName};
    // cleanPath resolves the ".." parts: with root /a/staging, the entry "x/../../b" becomes /a/b
    // and fails the test below.
    const QString canonical = QDir::cleanPath(QDir(stagingRoot).absolutePath() + QLatin1Char('/') + entryName);
    const QString root = QDir::cleanPath(QDir(stagingRoot).absolutePath());
    // The trailing slash keeps siblings out. "../staging2/x" gives /a/staging2/x, which begins
    // with /a/staging but not with /a/staging/.
    const QString rootWithSeparator = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (canonical == root || canonical.startsWith(rootWithSeparator)) return {canonical, std::nullopt};
    return {std::nullopt, QStringLiteral("entry escapes staging dir: %1 → %2").arg(entryName, canonical)};
}

ZipExtractResult runExtractJob(const ExtractJob& job) {
    const ZipApi& zip = zipApi();
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip.zip_open(QFile::encodeName(job.zipPath).constData(), ZIP_RDONLY, &err));
    if (!za) {
        zip_error_t ze;
        zip.zip_error_init_with_code(&ze, err);
        const std::string text = zip.zip_error_strerror(&ze);
        zip.zip_error_fini(&ze);
        throw ZipFormatError(text);
    }
    const zip_int64_t count = zip.zip_get_num_entries(za.get(), 0);
    if (count <= 0) throw ZipFormatError("not a ZIP archive, or an empty one");
    if (count > job.entryLimit)
        throw ZipLimitException(QStringLiteral("archive has %1 entries, limit %2").arg(count).arg(job.entryLimit));

    // Every declared size is added up before the first byte is written.
    std::vector<zip_stat_t> stats(static_cast<size_t>(count));
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip.zip_stat_init(&stats[size_t(i)]);
        if (zip.zip_stat_index(za.get(), zip_uint64_t(i), 0, &stats[size_t(i)]) != 0)
            throw ZipFormatError(("cannot read the zip directory: " + zipErrorText(za.get())).toStdString());
        const zip_stat_t& st = stats[size_t(i)];
        const bool isDir = (st.valid & ZIP_STAT_NAME) && st.name && std::strlen(st.name) > 0 && st.name[std::strlen(st.name) - 1] == '/';
        if (isDir || !(st.valid & ZIP_STAT_SIZE)) continue;
        // The unsigned comparison comes first, because a size above the signed range would turn
        // negative in the cast and slip under the sum. With a limit of 1000, entries of 600 and
        // 500 are refused at the second one.
        if (st.size > zip_uint64_t(job.byteLimit) || declared + qint64(st.size) > job.byteLimit)
            throw ZipLimitException(QStringLiteral("archive declares more than %1 expanded bytes").arg(job.byteLimit));
        declared += qint64(st.size);
    }

    ZipExtractResult result;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_stat_t& st = stats[size_t(i)];
        const char* raw = zip.zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        QString name = raw ? QString::fromUtf8(raw) : QString();
        // Done before the checks, so a name written with backslashes is split into folders and
        // tested like any other.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Skipped here because safeZipEntryPath reports such names as errors, and a harmless root
        // entry would then fail the whole archive.
        if (name.isEmpty() || name == QLatin1String("/") || name == QLatin1String("./")) continue;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // The upper 16 bits hold the Unix mode, whose top four bits are the file type. For
        // 0xA1FF0000 the shift gives 0xA1FF and the mask 0xA000, a symbolic link. Extracting one
        // could send later entries outside staging.
        if (zip.zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && ((attributes >> 16) & 0xF000) == 0xA000)
            throw ZipSlipException(QStringLiteral("symlink entry not allowed: ") + name, name, true);

        const SafeZipEntry safe = safeZipEntryPath(job.stagingRoot, name);
        if (!safe.path) throw ZipSlipException(*safe.reason, name, false);
        const QString target = *safe.path;

        // A trailing slash marks a directory entry, which has no data to copy.
        if (name.endsWith(QLatin1Char('/'))) {
            if (!AppPaths::makePrivatePath(target)) throw ZipWriteError(QStringLiteral("cannot create directory ") + name, errno);
            continue;
        }
        // Archives need not list a folder before the files in it, so the parent is created for
        // each file.
        if (!AppPaths::makePrivatePath(QFileInfo(target).absolutePath()))
            throw ZipWriteError(QStringLiteral("cannot create directory for ") + name, errno);
        // No permission bits from the archive: the player's alone, as everything under our folders.
        FdCloser fd{::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, AppPaths::kPrivateFileMode)};
        if (fd.fd < 0) {
            const int code = errno;
            throw ZipWriteError(QStringLiteral("cannot create %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(code))), code);
        }
        // An entry without a declared size gets 0, so its first byte of content is refused. Such
        // entries were left out of the sum above.
        const qint64 entryDeclared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        // Each entry may use only what the earlier ones left: with a limit of 1000 and 700
        // written, 300 remain.
        LimitedOutput out(fd.fd, name, entryDeclared, job.byteLimit - total);
        copyEntry(za.get(), zip_uint64_t(i), st, out, name);
        total += out.written();
        // Compares the file name alone, in any folder and without regard to case. If several
        // entries match, the last one wins; if none does, executablePath keeps its initial value
        // and no error is raised.
        if (QFileInfo(name).fileName().toLower() == job.executableName.toLower()) result.executablePath = target;
    }
    return result;
}

namespace {
// Carries either a result or the exception from the worker to the awaiting coroutine.
struct ExtractOutcome {
    ZipExtractResult result;
    std::exception_ptr error;
};
} // namespace

QCoro::Task<ZipExtractResult> extractCoachBundle(QString stagingDir, QString zipPath) {
    std::exception_ptr error;
    ZipExtractResult result;
    try {
        // Starts from an empty directory, so files of an earlier attempt cannot mix with the new
        // build.
        if (CoachFs::exists(stagingDir)) CoachFs::removeAll(stagingDir);
        if (!AppPaths::makePrivatePath(stagingDir)) throw ZipWriteError(QStringLiteral("cannot create ") + stagingDir, errno);
        ExtractJob job;
        job.zipPath = zipPath;
        job.stagingRoot = QDir::cleanPath(QDir(stagingDir).absolutePath());
        // Shared because QPromise cannot be copied and both this coroutine and the worker need to
        // hold it.
        auto promise = std::make_shared<QPromise<ExtractOutcome>>();
        QFuture<ExtractOutcome> future = promise->future();
        promise->start();
        // The worker gets its own copy of the job and hands back a plain result.
        std::unique_ptr<QThread> worker(QThread::create([job, promise] {
            ExtractOutcome outcome;
            try {
                outcome.result = runExtractJob(job);
            } catch (...) {
                // An exception that left the thread function would end the program, so it is
                // carried back and rethrown after the await.
                outcome.error = std::current_exception();
            }
            promise->addResult(outcome);
            promise->finish();
        }));
        worker->setObjectName(QStringLiteral("coach-zip-extract"));
        worker->start();
        const ExtractOutcome outcome = co_await future;
        // The future is finished slightly before the thread function returns, and destroying a
        // QThread that still runs is fatal, so the thread is joined first.
        worker->wait();
        if (outcome.error) std::rethrow_exception(outcome.error);
        result = outcome.result;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // A failed extraction leaves neither a partial staging directory nor the archive, so a new
        // attempt needs a new download. The quiet delete keeps a cleanup error from replacing the
        // original one.
        CoachFs::removeQuietly(stagingDir);
        QFile::remove(zipPath);
        std::rethrow_exception(error);
    }
    // The archive is used up on success as well; only the staging directory remains for the swap.
    QFile::remove(zipPath);
    co_return result;
}
