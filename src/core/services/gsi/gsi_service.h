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
    // The same search without the harness gate, for callers that already confined HOME.
    static std::optional<QString> searchDotaInstallation();
    // Holds game/, game/dota/ and the Linux game binary; any error gives false.
    static bool validateDotaInstallation(const QString& folder);
    GsiResult createGsiConfig(const QString& folder);
    // Run by the coached-session flow once the coach is ready; never fails, only prints.
    QCoro::Task<void> autoSetupGsi();
    // The token the current file carries for this installation, or none; rewrites the file with it
    // when the game is not running. Never fails.
    QCoro::Task<std::optional<QString>> migrateAuthToken(int gsiPort);
    // The stored token when it follows the rule; otherwise a new one, stored; none when storing fails.
    std::optional<QString> ensureAuthToken();
    // The token for a new file at `file` (falls back to the file's own token, then a per-run one).
    QString tokenForConfig(const QString& file);
    // "<file>.vexarin-tmp" written 0600, flushed and renamed over `file`; throws GsiWriteError and
    // leaves no temporary file behind.
    static void writeConfigAtomically(const QString& file, const QString& text);

    // The first of the three Steam roots under $HOME that is a directory, or none.
    static std::optional<QString> steamRoot();
    // The root, then every existing library folder listed in its libraryfolders.vdf.
    static QStringList steamLibraries();
    // "<folder>/game/dota/cfg/gamestate_integration/gamestate_integration_vexarin.cfg".
    static QString configFileIn(const QString& folder);

private:
    std::shared_ptr<GsiAuthTokenStore> m_tokens;
    RunningCheck m_isDotaRunning;
    StorageService& m_storage;
};
