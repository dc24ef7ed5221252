#pragma once
// Finds the Dota 2 installation through the Steam library folders, writes the app's GSI file into
// it (the coach's GSI port on localhost and this installation's token), keeps that file current
// when the port changes or the token is missing, and hands the token to each coach spawn.
#include "core/services/gsi/gsi_auth_token_store.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class StorageService;

struct GsiResult {
    bool success = false;
    std::optional<QString> dotaPath;
    std::optional<QString> configPath;
    std::optional<QString> errorMessage;

    static GsiResult ok(const QString& dota, const QString& file) { return {true, dota, file, std::nullopt}; }
    static GsiResult failure(const QString& message) { return {false, std::nullopt, std::nullopt, message}; }
};

// A failed write of the GSI file; the text names the path.
class GsiWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GsiService {
public:
    using RunningCheck = std::function<QCoro::Task<bool>()>;

    // `storage` defaults to the process-wide instance.
    GsiService(std::shared_ptr<GsiAuthTokenStore> tokens, RunningCheck isDotaRunning, StorageService* storage = nullptr);
    virtual ~GsiService() = default;
    // Over the stored token and GameMonitor::isDotaRunning: what every user of the app builds.
    static GsiService forApp();

    // The Dota 2 folder, or none; none at once under the test harness (a test that confined HOME
    // may answer with searchDotaInstallation instead).
    virtual std::optional<QString> detectDotaInstallation() const;
    // detectDotaInstallation on a worker: the search reads folders and libraryfolders.vdf, which the
    // UI thread must not wait on. The service must outlive the call, as it must every coroutine of
    // its own; `owner`, when given, keeps it alive for the worker (a caller that may go first).
    QCoro::Task<std::optional<QString>> detectDotaInstallationOffThread(std::shared_ptr<const GsiService> owner = nullptr) const;
    // The same search without the harness gate, for callers that already confined HOME.
    static std::optional<QString> searchDotaInstallation();
    // Holds game/, game/dota/ and the Linux game binary; any error gives false.
    static bool validateDotaInstallation(const QString& folder);
    GsiResult createGsiConfig(const QString& folder);
    // Run by the coached-session flow once the coach is ready; never fails, only prints.
    QCoro::Task<void> autoSetupGsi();
    // The token the current file carries for this installation, or none; rewrites the file with it
    // when the game is not running. Only the stored Dota 2 folder's own file is read or written,
    // never through a link that leads out of that folder. Never fails.
    QCoro::Task<std::optional<QString>> migrateAuthToken(int gsiPort);
    // The stored token when it follows the rule; otherwise a new one, stored; none when storing fails.
    std::optional<QString> ensureAuthToken();
    // The token for a new file at `file` (falls back to the file's own token, then a per-run one).
    QString tokenForConfig(const QString& file);
    // "<file>.vexarin-tmp" written 0600, flushed and renamed over `file`; throws GsiWriteError and
    // leaves no temporary file behind. `file` must be the GSI file of a Dota 2 folder; every level
    // from that folder down is opened without following a link out of it, so the write never lands
    // outside the folder ("the cfg folder leads outside the Dota 2 folder").
    static void writeConfigAtomically(const QString& file, const QString& text);

    // Every Steam root under $HOME that is a directory, in search order: "~/.steam/steam",
    // "~/.local/share/Steam", "~/.steam/debian-installation", then the Flatpak's and the Snap's;
    // a root that is a link to one already listed is left out.
    static QStringList steamRoots();
    // The first of those, or none; the folder picker opens there.
    static std::optional<QString> steamRoot();
    // For each root: the root, then every existing library folder listed in its libraryfolders.vdf.
    static QStringList steamLibraries();
    // A libraryfolders.vdf larger than this is not read (the root alone is searched), and says so.
    static constexpr qint64 maxLibraryFoldersBytes = 4LL * 1024 * 1024;
    static QStringList librariesOf(const QString& root);
    // "<folder>/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg".
    static QString configFileIn(const QString& folder);

private:
    std::shared_ptr<GsiAuthTokenStore> m_tokens;
    RunningCheck m_isDotaRunning;
    StorageService& m_storage;
};
