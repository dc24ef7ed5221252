/*
 * Reads the small JSON files a coach keeps in its runtime directory and delivers the entries
 * queued there. The JSON readers share readJsonObjectFile, which returns nothing for a file that
 * is missing, too large or not an object, and then pick out fields with helpers that treat each
 * one as optional. drainOutbox and drainSpool share drainFolder, which passes entries to a sender
 * one by one and deletes a file only once its entry is accepted.
 */
#include "core/services/coach/coach_persisted_state.h"
#include "core/json/json_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoroTask>

#include <algorithm>

namespace {
std::optional<double> numberOrNull(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}
// A fraction is cut toward zero, so 12.9 reads as 12. A number written as a quoted string gives no
// value.
std::optional<qint64> intOrNull(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (!v.is_number()) return std::nullopt;
    if (v.is_number_float()) return static_cast<qint64>(v.get<double>());
    return v.get<qint64>();
}
// Only null gives no value; other kinds are turned into text, so an id written as a number can
// still be used.
std::optional<QString> textOrNull(const Json& obj, const char* key) {
    const Json& v = jr::at(obj, key);
    if (v.is_null()) return std::nullopt;
    return jr::textForm(v);
}
// The last remaining character is kept, so "/" stays "/" while "/run/coach//" becomes
// "/run/coach".
QString trimSlashes(QString s) {
    s = s.trimmed();
    while (s.size() > 1 && (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\')))) s.chop(1);
    return s;
}
}  // namespace

// Collects all mismatches instead of stopping at the first; an empty list means agreement. A
// session that leaves out the injected flag or the schema version raises no problem for it, but
// one without a runtime_dir does.
QStringList CoachSession::contractProblems(const QString& appRuntimeDir) const {
    QStringList out;
    if (runtimeDirInjected && !*runtimeDirInjected)
        out << QStringLiteral("coach did not receive the injected runtime dir (fell back to its own)");
    if (runtimeDir && !runtimeDir->isEmpty()) {
        if (trimSlashes(*runtimeDir) != trimSlashes(appRuntimeDir))
            out << QStringLiteral("runtime dir mismatch: coach=\"%1\" app=\"%2\"").arg(*runtimeDir, appRuntimeDir);
    } else {
        out << QStringLiteral("coach did not report a runtime_dir");
    }
    if (schemaVersion && *schemaVersion != kAppSchemaVersion)
        out << QStringLiteral("schema mismatch: coach=%1 app=%2").arg(*schemaVersion).arg(kAppSchemaVersion);
    return out;
}

// Unset fields are left out, but a worker of unknown state is written as null so that its name
// survives; readHeartbeat turns that null back into an unknown state.
Json CoachHeartbeat::toJson() const {
    Json j = Json::object();
    j["ts"] = ts;
    if (pid) j["pid"] = *pid;
    if (matchId) j["match_id"] = *matchId;
    if (state) j["state"] = *state;
    if (clock) j["clock"] = *clock;
    if (rssMb) j["rss_mb"] = *rssMb;
    if (workers) {
        Json w = Json::object();
        for (auto it = workers->begin(); it != workers->end(); ++it)
            w[it.key().toStdString()] = it.value() ? Json(*it.value()) : Json();
        j["workers"] = w;
    }
    return j;
}

Json Episode::toJson() const {
    Json j = Json::object();
    j["episode_id"] = episodeId;
    if (owner) j["owner"] = *owner;
    if (killOwner) j["kill_owner"] = *killOwner;
    if (coachPid) j["coach_pid"] = *coachPid;
    if (detectedAt) j["detected_at"] = *detectedAt;
    if (failureClass) j["failure_class"] = *failureClass;
    j["reported_by"] = jr::fromStringList(reportedBy);
    return j;
}

// Every kind of failure gives the same empty result, so a caller cannot tell a missing file from a
// damaged one.
std::optional<Json> CoachPersistedState::readJsonObjectFile(const QString& path, qint64 maxBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // These files are read on every heartbeat and hold a few hundred bytes: read what the file
    // holds in small blocks rather than a buffer the size of the cap, and stop once past the cap
    // (the file may still be growing while it is read).
    const qint64 declared = f.size();
    if (declared > maxBytes) return std::nullopt;
    QByteArray raw;
    raw.reserve(qsizetype(std::max<qint64>(declared, 0)));
    char block[16 * 1024];
    for (;;) {
        const qint64 n = f.read(block, sizeof block);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        raw.append(block, qsizetype(n));
        // Checking after each block means that raw exceeds the cap by at most one block, 16384
        // bytes, before the read is given up.
        if (raw.size() > maxBytes) return std::nullopt;
    }
    const QByteArray text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    try {
        Json j = jr::parseJsonText(text);
        if (!j.is_object()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<CoachSession> CoachPersistedState::readSession() const {
    const auto j = readJsonObjectFile(m_dir.session());
    if (!j) return std::nullopt;
    CoachSession s;
    // incident_id is consulted only when session_id gives no value. With neither, the id stays
    // empty, which sessionId() reports as none.
    s.sessionId = textOrNull(*j, "session_id").value_or(textOrNull(*j, "incident_id").value_or(QString()));
    s.runtimeDir = textOrNull(*j, "runtime_dir");
    const Json& inj = jr::at(*j, "runtime_dir_injected");
    if (inj.is_boolean()) s.runtimeDirInjected = inj.get<bool>();
    s.schemaVersion = intOrNull(*j, "schema_version");
    return s;
}

std::optional<CoachHeartbeat> CoachPersistedState::readHeartbeat() const {
    const auto j = readJsonObjectFile(m_dir.heartbeat());
    if (!j) return std::nullopt;
    CoachHeartbeat h;
    // A missing or non-numeric ts becomes 0 and does not fail the read, so the heartbeat looks
    // very old instead of absent.
    h.ts = numberOrNull(*j, "ts").value_or(0);
    h.pid = intOrNull(*j, "pid");
    h.matchId = textOrNull(*j, "match_id");
    h.state = textOrNull(*j, "state");
    h.clock = intOrNull(*j, "clock");
    h.rssMb = numberOrNull(*j, "rss_mb");
    const Json& w = jr::at(*j, "workers");
    // An empty workers object leaves the field unset, the same as no object at all. Within a
    // filled one, a worker whose value is not a boolean keeps its name with no state.
    if (w.is_object() && !w.empty()) {
        QMap<QString, std::optional<bool>> m;
        for (auto it = w.begin(); it != w.end(); ++it)
            m.insert(QString::fromStdString(it.key()),
                     it.value().is_boolean() ? std::optional<bool>(it.value().get<bool>()) : std::nullopt);
        h.workers = m;
    }
    return h;
}

std::optional<CoachSentinelInfo> CoachPersistedState::readSentinel() const {
    const auto j = readJsonObjectFile(m_dir.sentinel());
    if (!j) return std::nullopt;
    return CoachSentinelInfo{numberOrNull(*j, "ts").value_or(0), intOrNull(*j, "sentinel_pid")};
}

std::optional<Json> CoachPersistedState::readEpisodeJson() const {
    return readJsonObjectFile(m_dir.episode());
}

std::optional<Episode> CoachPersistedState::readEpisode() const {
    const auto j = readEpisodeJson();
    if (!j) return std::nullopt;
    // The id is the one field an episode cannot do without; readEpisodeJson still returns the raw
    // object when it is missing.
    const auto id = textOrNull(*j, "episode_id");
    if (!id) return std::nullopt;
    Episode e;
    e.episodeId = *id;
    e.owner = textOrNull(*j, "owner");
    e.killOwner = textOrNull(*j, "kill_owner");
    e.coachPid = intOrNull(*j, "coach_pid");
    e.detectedAt = numberOrNull(*j, "detected_at");
    e.failureClass = textOrNull(*j, "failure_class");
    const Json& r = jr::at(*j, "reported_by");
    if (r.is_array())
        for (const Json& x : r) e.reportedBy << jr::textForm(x);
    return e;
}

std::optional<QString> CoachPersistedState::sessionId() const {
    // The flight-recorder header is the second source; it is read once the recorder exists.
    const auto s = readSession();
    if (s && !s->sessionId.isEmpty()) return s->sessionId;
    return std::nullopt;
}

std::optional<QString> CoachPersistedState::readFaulthandlerTail() const {
    QFile f(m_dir.faulthandlerDump());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = f.size();
    constexpr qint64 kTail = 16384;
    // Only the end of a long dump is read: for 20000 bytes reading starts at 3616. The cut can
    // fall inside a UTF-8 character, which then decodes to a replacement character.
    if (size > kTail) f.seek(size - kTail);
    const QString text = QString::fromUtf8(f.read(kTail)).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<double> CoachPersistedState::shutdownExpectedTs() const {
    const auto j = readJsonObjectFile(m_dir.shutdownExpectedMarker());
    if (!j) return std::nullopt;
    const auto ts = numberOrNull(*j, "ts");
    // A time of zero or below counts as no marker, as does a ts that is not a number.
    if (!ts || *ts <= 0) return std::nullopt;
    return ts;
}

// The file's existence is the whole signal; its content is not read.
bool CoachPersistedState::hasCleanExitMarker() const {
    return QFileInfo::exists(m_dir.cleanExitMarker());
}

QCoro::Task<int> CoachPersistedState::drainOutbox(EntrySender sender) const {
    co_return co_await drainFolder(m_dir.outbox(), std::move(sender));
}

QCoro::Task<int> CoachPersistedState::drainSpool(EntrySender sender) const {
    co_return co_await drainFolder(m_dir.spool(), std::move(sender));
}

// Folder and sender are taken by value because a coroutine keeps its own copies of such
// parameters, which stay valid across each co_await.
QCoro::Task<int> CoachPersistedState::drainFolder(QString folder, EntrySender sender) const {
    QDir dir(folder);
    // The list is taken once and sorted by name, so entries are sent in name order and files added
    // during the drain wait for the next one.
    QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    int delivered = 0;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const auto entry = readJsonObjectFile(path);
        // An unreadable entry stays in the folder and does not hold up those after it.
        if (!entry) continue;
        bool ok = false;
        // A sender that throws counts as a refusal, so one failure does not end the drain.
        try {
            ok = co_await sender(*entry);
        } catch (...) {
            ok = false;
        }
        // A refused entry keeps its file and is offered again at the next drain. If an accepted
        // entry's file cannot be removed, it is not counted and will be sent again, so a sender
        // must cope with repeats.
        if (ok && QFile::remove(path)) ++delivered;
    }
    co_return delivered;
}
