#include "core/services/gsi/gsi_service.h"

#include "core/services/coach/coach_launch_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/game_monitor.h"
#include "core/services/gsi/gsi_constants.h"
#include "core/services/gsi/steam_vdf.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "core/utils/constant_time.h"
#include "core/utils/exception_text.h"
#include "core/utils/off_thread.h"
#include "core/utils/side_effect_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
const QString kTmpSuffix = QStringLiteral(".vexarin-tmp");
const QString kGameDir = QStringLiteral("steamapps/common/dota 2 beta");

QString home() { return qEnvironmentVariable("HOME"); }

bool isDir(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool sameToken(const std::optional<QString>& inFile, const QString& token) {
    return inFile && constantTimeEquals(inFile->toUtf8(), token.toUtf8());
}

// Only a path of our own file name under a game cfg folder is ever rewritten from storage.
bool looksLikeGsiFile(const QString& path) {
    const QString normal = SideEffectGuard::normalForm(path);
    return normal == QDir::cleanPath(path) && normal.endsWith(QLatin1Char('/') + QLatin1String(GsiConstants::cfgDirRelative) + QLatin1Char('/')
                                             + QLatin1String(GsiConstants::fileName));
}

QString errnoText(const char* step, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

const QString& cfgSuffix() {
    static const QString suffix = QLatin1Char('/') + QLatin1String(GsiConstants::cfgDirRelative) + QLatin1Char('/')
                                  + QLatin1String(GsiConstants::fileName);
    return suffix;
}

// The Dota 2 folder a GSI file path names: what comes before "/game/dota/cfg/gamestate_integration/
// gamestate_integration_vexarin.cfg"; none for any other path.
std::optional<QString> dotaFolderOf(const QString& file) {
    const QString clean = QDir::cleanPath(file);
    if (!clean.endsWith(cfgSuffix()) || clean.size() == cfgSuffix().size()) return std::nullopt;
    return clean.left(clean.size() - cfgSuffix().size());
}

GsiWriteError leadsOutside(const QString& path) {
    return GsiWriteError(("the cfg folder leads outside the Dota 2 folder: " + path).toStdString());
}

// Opens `parts` one level at a time below `root` without following a link at any level.
Fd walkNoFollow(int root, const QStringList& parts, const QString& shown) {
    Fd current(::dup(root));
    if (!current.valid()) throw GsiWriteError(errnoText("open", shown).toStdString());
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) throw leadsOutside(shown);
        current = std::move(next);
    }
    return current;
}

// Opens "<folder>/game/dota/cfg/gamestate_integration" from the Dota 2 folder itself, one level at a
// time and never through a link at the moment of opening, so whatever is written through the
// descriptor lands inside the folder. A level that is a link is taken only when it resolves to a
// folder inside the Dota 2 folder (and is then walked link-free from the folder); with `create`,
// missing levels are made.
Fd openCfgDirInside(const QString& folder, bool create) {
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty()) throw GsiWriteError(("no such folder: " + folder).toStdString());
    const Fd root(::open(QFile::encodeName(realFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) throw GsiWriteError(errnoText("open", folder).toStdString());
    Fd current(::dup(root.get()));
    if (!current.valid()) throw GsiWriteError(errnoText("open", folder).toStdString());
    QString path = QDir::cleanPath(folder);
    for (const QString& part : QString::fromLatin1(GsiConstants::cfgDirRelative).split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(part);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(current.get(), name.constData(), flags));
        if (!next.valid() && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST)
                throw GsiWriteError(("could not create " + path).toStdString());
            next = Fd(::openat(current.get(), name.constData(), flags));
        }
        if (!next.valid()) {
            if (errno == ENOENT) throw GsiWriteError(errnoText("open", path).toStdString());
            // A link (or not a folder at all): only a folder that really lies inside the Dota 2
            // folder will do, reached again from the folder without following anything.
            const QFileInfo info(path);
            const QString real = info.canonicalFilePath();
            if (!info.isDir() || real.isEmpty() || !real.startsWith(realFolder + QLatin1Char('/'))) throw leadsOutside(path);
            next = walkNoFollow(root.get(), real.mid(realFolder.size() + 1).split(QLatin1Char('/')), path);
        }
        current = std::move(next);
    }
    return current;
}

// The GSI file's text when it is a regular file (not a link) inside its Dota 2 folder and at most
// the cfg cap; none otherwise. Throws GsiWriteError when its folder leads out of the Dota 2 folder.
std::optional<QString> readConfigInside(const QString& file) {
    const std::optional<QString> folder = dotaFolderOf(file);
    if (!folder) return std::nullopt;
    const Fd dir = openCfgDirInside(*folder, false);
    // Non-blocking, so a planted FIFO cannot hold the read; it is refused below as not a file.
    const Fd fd(::openat(dir.get(), GsiConstants::fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > GsiConstants::maxCfgBytes) return std::nullopt;
    QByteArray bytes(GsiConstants::maxCfgBytes + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += n;
    }
    if (done > GsiConstants::maxCfgBytes) return std::nullopt;
    bytes.truncate(done);
    return QString::fromUtf8(bytes);
}

// As readConfigInside, with any failure read as no file.
std::optional<QString> readConfigQuietly(const QString& file) {
    try {
        return readConfigInside(file);
    } catch (...) {
        return std::nullopt;
    }
}

// Generated once per run when no token can be stored, so every file of the run agrees.
const QString& runToken() {
    static const QString token = CoachLaunchAuth::generateLaunchToken();
    return token;
}
}  // namespace

GsiService::GsiService(std::shared_ptr<GsiAuthTokenStore> tokens, RunningCheck isDotaRunning, StorageService* storage)
    : m_tokens(std::move(tokens)), m_isDotaRunning(std::move(isDotaRunning)),
      m_storage(storage ? *storage : StorageService::instance()) {}

GsiService GsiService::forApp() {
    return GsiService(std::make_shared<LocalGsiAuthTokenStore>(), [] { return GameMonitor::isDotaRunning(); });
}

QString GsiService::configFileIn(const QString& folder) {
    return QDir::cleanPath(folder) + QLatin1Char('/') + QLatin1String(GsiConstants::cfgDirRelative) + QLatin1Char('/')
           + QLatin1String(GsiConstants::fileName);
}

QStringList GsiService::steamRoots() {
    const QString h = home();
    QStringList roots;
    QStringList seen;
    // The native installs first, then Steam as a Flatpak and as a Snap, which keep their whole
    // Steam folder inside their own sandbox home.
    for (const QString& rel : {QStringLiteral("/.steam/steam"), QStringLiteral("/.local/share/Steam"),
                               QStringLiteral("/.steam/debian-installation"),
                               QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"),
                               QStringLiteral("/snap/steam/common/.local/share/Steam")}) {
        const QString root = h + rel;
        if (!isDir(root)) continue;
        // "~/.steam/steam" is usually a link to one of the others: one root, searched once.
        const QString real = QFileInfo(root).canonicalFilePath();
        if (seen.contains(real)) continue;
        seen << real;
        roots << root;
    }
    return roots;
}

std::optional<QString> GsiService::steamRoot() {
    const QStringList roots = steamRoots();
    if (roots.isEmpty()) return std::nullopt;
    return roots.first();
}

QStringList GsiService::steamLibraries() {
    QStringList out;
    for (const QString& root : steamRoots()) out << librariesOf(root);
    return out;
}

QStringList GsiService::librariesOf(const QString& root) {
    QStringList out{root};
    const QString path = root + QStringLiteral("/steamapps/libraryfolders.vdf");
    const QFileInfo info(path);
    if (!info.exists()) return out;
    // Not a regular file (a FIFO would hold the read for ever), or far larger than any list Steam
    // writes (a few kilobytes, a library's every game included): the root alone is searched.
    if (!info.isFile()) {
        consoleLog(QStringLiteral("[GSI] libraryfolders.vdf is not a file; its libraries are not read: ") + path);
        return out;
    }
    QFile vdf(path);
    if (!vdf.open(QIODevice::ReadOnly)) {
        consoleLog(QStringLiteral("[GSI] libraryfolders.vdf unreadable: ") + vdf.errorString());
        return out;
    }
    const QByteArray bytes = vdf.read(maxLibraryFoldersBytes + 1);
    if (bytes.size() > maxLibraryFoldersBytes) {
        consoleLog(QStringLiteral("[GSI] libraryfolders.vdf is larger than %1 MiB; its libraries are not read: %2")
                       .arg(maxLibraryFoldersBytes / (1024 * 1024))
                       .arg(path));
        return out;
    }
    // Steam has written the list in two forms: the older "LibraryFolders" block with each library's
    // path under a number, and the newer "libraryfolders" block with a block per number that names
    // the library under "path" (the older form also had such blocks for a while).
    const QString text = QString::fromUtf8(bytes);
    const auto isNumber = [](const QString& key) {
        return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    for (const VdfNode& top : parseVdf(text)) {
        if (!top.isBlock || !top.keyIs(u"libraryfolders")) continue;
        for (const VdfNode& entry : top.children) {
            if (!isNumber(entry.key)) continue;
            const VdfNode* path = entry.isBlock ? entry.child(u"path") : &entry;
            if (path && !path->isBlock && !path->value.isEmpty() && isDir(path->value)) out << path->value;
        }
    }
    return out;
}

bool GsiService::validateDotaInstallation(const QString& folder) {
    try {
        if (folder.isEmpty()) return false;
        return isDir(folder) && isDir(folder + QStringLiteral("/game")) && isDir(folder + QStringLiteral("/game/dota"))
               && QFileInfo(folder + QStringLiteral("/game/bin/linuxsteamrt64/dota2")).isFile();
    } catch (...) {
        return false;
    }
}

std::optional<QString> GsiService::searchDotaInstallation() {
    try {
        for (const QString& library : steamLibraries()) {
            const QString candidate = library + QLatin1Char('/') + kGameDir;
            if (validateDotaInstallation(candidate)) return candidate;
        }
        const QString h = home();
        for (const QString& fallback : {h + QStringLiteral("/.local/share/Steam/") + kGameDir,
                                        h + QStringLiteral("/.steam/debian-installation/") + kGameDir})
            if (validateDotaInstallation(fallback)) return fallback;
    } catch (...) {
        consoleLog(QStringLiteral("[GSI] Dota 2 detection failed: ") + exceptionText());
    }
    return std::nullopt;
}

std::optional<QString> GsiService::detectDotaInstallation() const {
    if (!SideEffectGuard::allowsDetection()) return std::nullopt;
    return searchDotaInstallation();
}

QCoro::Task<std::optional<QString>> GsiService::detectDotaInstallationOffThread(std::shared_ptr<const GsiService> owner) const {
    // The task is made before it is awaited: a closure handed to a coroutine inside a co_await
    // expression is destroyed twice by this compiler (the owner it holds let go once too often).
    // Its console lines are printed here, on the awaiting thread, which the logger's sinks expect.
    struct Found {
        std::optional<QString> folder;
        QStringList lines;
    };
    QCoro::Task<Found> search = off_thread::run([this, owner = std::move(owner)] {
        ConsoleLinesHeld held;
        Found found;
        found.folder = detectDotaInstallation();
        found.lines = held.take();
        return found;
    });
    Found found = co_await std::move(search);
    for (const QString& line : found.lines) consoleLog(line);
    co_return found.folder;
}

std::optional<QString> GsiService::ensureAuthToken() {
    const std::optional<QString> stored = m_tokens->read();
    if (stored && GsiConstants::isValidToken(*stored)) return stored;
    const QString fresh = CoachLaunchAuth::generateLaunchToken();
    if (!m_tokens->write(fresh)) return std::nullopt;
    return fresh;
}

QString GsiService::tokenForConfig(const QString& file) {
    if (const auto token = ensureAuthToken()) return *token;
    try {
        if (const auto text = readConfigQuietly(file)) {
            const auto inFile = GsiConstants::tokenIn(*text);
            if (inFile && GsiConstants::isValidToken(*inFile)) {
                consoleLog(QStringLiteral("[GSI] token store unavailable; keeping the cfg token"));
                return *inFile;
            }
        }
    } catch (...) {
    }
    return runToken();
}

void GsiService::writeConfigAtomically(const QString& file, const QString& text) {
    if (!SideEffectGuard::allowsWrite(file))
        throw GsiWriteError(("GSI cfg write refused under the test harness: " + file).toStdString());
    const std::optional<QString> folder = dotaFolderOf(file);
    if (!folder) throw GsiWriteError(("not a GSI file path: " + file).toStdString());
    // Everything below goes through the descriptor of the cfg folder opened from the Dota 2 folder,
    // so a link at any level (or one planted after a check) cannot take the write elsewhere.
    const Fd dir = openCfgDirInside(*folder, false);
    const QString shownFile = QDir::cleanPath(file);
    const QString tmp = shownFile + kTmpSuffix;
    const QByteArray name(GsiConstants::fileName);
    const QByteArray tmpName = name + kTmpSuffix.toLatin1();
    const QByteArray bytes = text.toUtf8();
    // A leftover (or planted) temporary file is removed, never followed: the new one is created
    // exclusively, without following a link, and readable by this user only (it holds the token).
    ::unlinkat(dir.get(), tmpName.constData(), 0);
    const int fd = ::openat(dir.get(), tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw GsiWriteError(errnoText("create", tmp).toStdString());
    QString error;
    qsizetype done = 0;
    while (error.isEmpty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = errnoText("write", tmp);
        else done += n;
    }
    if (error.isEmpty() && ::fsync(fd) != 0) error = errnoText("flush", tmp);
    if (::close(fd) != 0 && error.isEmpty()) error = errnoText("close", tmp);
    // Renaming over a link replaces the link itself; whatever it pointed at is left alone.
    if (error.isEmpty() && ::renameat(dir.get(), tmpName.constData(), dir.get(), name.constData()) != 0)
        error = errnoText("rename", shownFile);
    if (!error.isEmpty()) {
        ::unlinkat(dir.get(), tmpName.constData(), 0);
        throw GsiWriteError(error.toStdString());
    }
}

GsiResult GsiService::createGsiConfig(const QString& folder) {
    const QString file = configFileIn(folder);
    if (!SideEffectGuard::allowsWrite(file)) return GsiResult::failure(QStringLiteral("GSI config write refused under the test harness."));
    try {
        openCfgDirInside(folder, true);
        const QString text = GsiConstants::configText(tokenForConfig(file), CoachPorts::gsi);
        writeConfigAtomically(file, text);
        if (QFileInfo(file).isFile()) return GsiResult::ok(folder, file);
        return GsiResult::failure(QStringLiteral("Failed to verify GSI configuration file creation."));
    } catch (...) {
        return GsiResult::failure(QStringLiteral("Error creating GSI config: ") + exceptionText());
    }
}

QCoro::Task<void> GsiService::autoSetupGsi() {
    try {
        const int port = CoachPorts::gsi;
        const std::optional<QString> storedFolder = m_storage.getDotaInstallPath();
        if (m_storage.isGsiConfigured() && storedFolder && !storedFolder->isEmpty()) {
            const QString file = configFileIn(*storedFolder);
            if (QFileInfo(file).isFile()) {
                const std::optional<QString> text = readConfigQuietly(file);
                if (text && text->contains(QStringLiteral("localhost:%1/").arg(port))) {
                    consoleLog(QStringLiteral("[GSI] Already configured ✅"));
                    co_return;
                }
                consoleLog(QStringLiteral("[GSI] cfg present but targets a different port — rewriting for GSI port %1...").arg(port));
            } else {
                consoleLog(QStringLiteral("[GSI] Stored setup points to a missing cfg file — recreating it..."));
            }
        }
        consoleLog(QStringLiteral("[GSI] Running auto GSI setup..."));
        QCoro::Task<std::optional<QString>> search = detectDotaInstallationOffThread();
        std::optional<QString> folder = co_await std::move(search);
        // A folder the player picked by hand is not found by detection; without this the file
        // would keep pointing at an old port and live coaching would stop silently.
        if (!folder && storedFolder && validateDotaInstallation(*storedFolder)) {
            consoleLog(QStringLiteral("[GSI] Dota 2 not detected; using the stored Dota 2 folder"));
            folder = storedFolder;
        }
        const GsiResult result = folder ? createGsiConfig(*folder) : GsiResult::failure(QStringLiteral("Dota 2 installation not found."));
        if (result.success) {
            m_storage.markGsiConfigured(*result.configPath, *result.dotaPath);
            consoleLog(QStringLiteral("[GSI] ✅ GSI auto setup complete: ") + *result.configPath);
        } else {
            consoleLog(QStringLiteral("[GSI] ⚠ Auto setup failed: ") + result.errorMessage.value_or(QString()));
        }
    } catch (...) {
        consoleLog(QStringLiteral("[GSI] ❌ Error during auto GSI setup: ") + exceptionText());
    }
}

QCoro::Task<std::optional<QString>> GsiService::migrateAuthToken(int gsiPort) {
    try {
        if (!m_storage.isGsiConfigured()) co_return std::nullopt;
        const std::optional<QString> file = m_storage.getGsiConfigPath();
        if (!file || file->isEmpty()) co_return std::nullopt;
        // The stored path is rewritten only where the stored Dota 2 folder puts the file.
        const std::optional<QString> folder = m_storage.getDotaInstallPath();
        if (!looksLikeGsiFile(*file) || (folder && !folder->isEmpty() && configFileIn(*folder) != QDir::cleanPath(*file))) {
            consoleLog(QStringLiteral("[GSI] auth migration skipped: the stored cfg path is not a GSI file"));
            co_return std::nullopt;
        }
        // Read (and later written) only inside its Dota 2 folder: a cfg folder that leads out of it
        // throws, and a file that is a link is not read.
        const std::optional<QString> text = readConfigInside(*file);
        if (!text) co_return std::nullopt;
        const std::optional<QString> token = ensureAuthToken();
        if (!token) co_return std::nullopt;
        if (sameToken(GsiConstants::tokenIn(*text), *token)) co_return token;
        const bool running = m_isDotaRunning ? co_await m_isDotaRunning() : false;
        if (running) {
            consoleLog(QStringLiteral("[GSI] cfg lacks this install token; Dota is running, so the rewrite waits for the next launch"));
            co_return std::nullopt;
        }
        writeConfigAtomically(*file, GsiConstants::configText(*token, gsiPort));
        const std::optional<QString> written = readConfigInside(*file);
        if (written && sameToken(GsiConstants::tokenIn(*written), *token)) {
            consoleLog(QStringLiteral("[GSI] cfg migrated to an authenticated GSI block"));
            co_return token;
        }
        co_return std::nullopt;
    } catch (...) {
        consoleLog(QStringLiteral("[GSI] auth migration skipped: ") + exceptionTypeName());
        co_return std::nullopt;
    }
}
