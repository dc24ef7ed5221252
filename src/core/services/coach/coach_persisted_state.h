#pragma once
// Typed reads of the files the coach leaves in the runtime directory. Every read swallows its
// errors: a missing, partial or malformed file reads as "nothing there".
#include "core/services/coach/coach_runtime_dir.h"
#include "core/json/json_fwd.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct CoachSession {
    QString sessionId;
    std::optional<QString> runtimeDir;
    std::optional<bool> runtimeDirInjected;
    std::optional<qint64> schemaVersion;

    static constexpr int kAppSchemaVersion = 1;
    QStringList contractProblems(const QString& appRuntimeDir) const;
};

struct CoachHeartbeat {
    double ts = 0;
    std::optional<qint64> pid;
    std::optional<QString> matchId;
    std::optional<QString> state;
    std::optional<qint64> clock;
    std::optional<double> rssMb;
    std::optional<QMap<QString, std::optional<bool>>> workers;
    Json toJson() const;
};

struct CoachSentinelInfo {
    double ts = 0;
    std::optional<qint64> sentinelPid;
};

struct Episode {
    QString episodeId;
    std::optional<QString> owner;
    std::optional<QString> killOwner;
    std::optional<qint64> coachPid;
    std::optional<double> detectedAt;
    std::optional<QString> failureClass;
    QStringList reportedBy;
    Json toJson() const;
};

class CoachPersistedState {
public:
    explicit CoachPersistedState(CoachRuntimeDir dir) : m_dir(std::move(dir)) {}
    const CoachRuntimeDir& runtimeDir() const { return m_dir; }

    std::optional<CoachSession> readSession() const;
    std::optional<CoachHeartbeat> readHeartbeat() const;
    std::optional<CoachSentinelInfo> readSentinel() const;
    std::optional<Episode> readEpisode() const;
    std::optional<Json> readEpisodeJson() const;
    std::optional<QString> sessionId() const;
    std::optional<QString> readFaulthandlerTail() const;
    std::optional<double> shutdownExpectedTs() const;
    bool hasCleanExitMarker() const;

    // Hands each "*.json" entry of the folder (in path order) to `sender`; an entry the sender
    // delivered is removed, one it could not deliver (or that does not decode) is kept.
    using EntrySender = std::function<QCoro::Task<bool>(const Json& entry)>;
    QCoro::Task<int> drainOutbox(EntrySender sender) const;
    QCoro::Task<int> drainSpool(EntrySender sender) const;

    // A JSON object file, or none (missing, empty, not an object, not decodable).
    static std::optional<Json> readJsonObjectFile(const QString& path, qint64 maxBytes = 4 * 1024 * 1024);

private:
    QCoro::Task<int> drainFolder(QString folder, EntrySender sender) const;
    CoachRuntimeDir m_dir;
};
