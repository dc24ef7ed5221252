#include "core/services/gsi/gsi_service.h"

#include "core/services/coach/coach_launch_auth.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/game_monitor.h"
#include "core/services/gsi/gsi_constants.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/console_log.h"
#include "core/utils/constant_time.h"
#include "core/utils/exception_text.h"
#include "core/utils/side_effect_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kTmpSuffix = QStringLiteral(".vexarin-tmp");
const QString kGameDir = QStringLiteral("steamapps/common/dota 2 beta");

QString home() { return qEnvironmentVariable("HOME"); }

bool isDir(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The file's text when it exists and is at most the cfg cap; none otherwise.
std::optional<QString> readCapped(const QString& path) {
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > GsiConstants::maxCfgBytes) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.read(GsiConstants::maxCfgBytes + 1);
    if (bytes.size() > GsiConstants::maxCfgBytes) return std::nullopt;
    return QString::fromUtf8(bytes);
}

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

// Creates "game/dota/cfg/gamestate_integration" one level at a time, refusing any level that is (or
// links to) a folder outside `folder`, so nothing is created or written outside the chosen folder.
void makeCfgDirInside(const QString& folder) {
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty()) throw GsiWriteError(("no such folder: " + folder).toStdString());
    QString path = QDir::cleanPath(folder);
    for (const QString& part : QString::fromLatin1(GsiConstants::cfgDirRelative).split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            if (!QDir().mkdir(path)) throw GsiWriteError(("could not create " + path).toStdString());
            continue;
        }
        const QString real = info.canonicalFilePath();
        if (!info.isDir() || real.isEmpty() || !real.startsWith(realFolder + QLatin1Char('/')))
            throw GsiWriteError(("the cfg folder leads outside the Dota 2 folder: " + path).toStdString());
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

std::optional<QString> GsiService::steamRoot() {
    const QString h = home();
    for (const QString& rel : {QStringLiteral("/.steam/steam"), QStringLiteral("/.local/share/Steam"),
                               QStringLiteral("/.steam/debian-installation")})
        if (isDir(h + rel)) return h + rel;
    return std::nullopt;
}

QStringList GsiService::steamLibraries() {
    const std::optional<QString> root = steamRoot();
    if (!root) return {};
    QStringList out{*root};
    QFile vdf(*root + QStringLiteral("/steamapps/libraryfolders.vdf"));
    if (!vdf.exists()) return out;
    if (!vdf.open(QIODevice::ReadOnly)) {
        consoleLog(QStringLiteral("[GSI] libraryfolders.vdf unreadable: ") + vdf.errorString());
        return out;
    }
    const QString text = QString::fromUtf8(vdf.readAll());
    static const QRegularExpression pathEntry(QStringLiteral(R"re("path"\s+"([^"]+)")re"));
    for (auto it = pathEntry.globalMatch(text); it.hasNext();) {
        QString value = it.next().captured(1);
        value.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
        if (isDir(value)) out << value;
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
        if (const auto text = readCapped(file)) {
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
    const QString tmp = file + kTmpSuffix;
    const QByteArray tmpPath = QFile::encodeName(tmp);
    const QByteArray bytes = text.toUtf8();
    // A leftover (or planted) temporary file is removed, never followed: the new one is created
    // exclusively, without following a link, and readable by this user only (it holds the token).
    ::unlink(tmpPath.constData());
    const int fd = ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (error.isEmpty() && ::rename(tmpPath.constData(), QFile::encodeName(file).constData()) != 0)
        error = errnoText("rename", file);
    if (!error.isEmpty()) {
        ::unlink(tmpPath.constData());
        throw GsiWriteError(error.toStdString());
    }
}

GsiResult GsiService::createGsiConfig(const QString& folder) {
    const QString file = configFileIn(folder);
    if (!SideEffectGuard::allowsWrite(file)) return GsiResult::failure(QStringLiteral("GSI config write refused under the test harness."));
    try {
        makeCfgDirInside(folder);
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
                const std::optional<QString> text = readCapped(file);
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
        std::optional<QString> folder = detectDotaInstallation();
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
        if (!looksLikeGsiFile(*file)) {
            consoleLog(QStringLiteral("[GSI] auth migration skipped: the stored cfg path is not a GSI file"));
            co_return std::nullopt;
        }
        const std::optional<QString> text = readCapped(*file);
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
        const std::optional<QString> written = readCapped(*file);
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
