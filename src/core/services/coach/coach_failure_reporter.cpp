/*
 * Turns coach failures into telemetry incidents. The per-failure methods gather evidence from the
 * coach's runtime folder, such as the heartbeat and fault-handler tail, pick a fingerprint, and
 * hand over to one central coroutine that adds tags and recorder data and passes the result to
 * SentryService. A second path relays JSON records that were left on disk: each file is renamed
 * while it is being sent, then deleted or put back. Boot forensics keeps its own small JSON file
 * of endings already reported, so one crash is not reported at every start. The recovery callbacks
 * at the end start reports detached, so whoever fires them does not wait.
 */
#include "core/services/coach/coach_failure_reporter.h"

#include "core/services/coach/flight_recorder.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/startup_initialiser.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/detached.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

namespace {
// The value travels inside a one-element array because a JSON document is parsed here as an object
// or array, not as a bare scalar. For example 5 is dumped as [5], parsed into a list, and item 0
// gives 5 back. Text that fails to parse yields an empty list and therefore an invalid QVariant.
QVariant toVariant(const Json& j) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Json::array({j}).dump())).toVariant().toList().value(0);
}

// Strings come out without JSON quotes; everything else as its JSON text, so "abc" gives abc, 3
// gives 3 and null gives the word null. Callers that want null treated as absent must test for it
// first.
QString jsonText(const Json& j) { return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump()); }

// The comparison ignores case, so "SteamID" and "Steam_Id" match as well, but only the whole key
// counts: "steam_id_hash" would be kept.
bool isSteamIdKey(const QString& key) {
    const QString k = key.toLower();
    return k == QLatin1String("steam_id") || k == QLatin1String("steamid");
}

// Coach-written values travel to a third party: scrub secrets and drop player identifiers.
QVariant scrubbed(const QVariant& v) {
    // Containers are walked recursively, so a secret inside a list inside a map is still redacted.
    // Numbers, booleans and nulls fall through to the end unchanged.
    if (v.typeId() == QMetaType::QString) return SecretRedactor::redact(v.toString());
    if (v.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        // A matching key is dropped together with its whole value, at whatever depth the map sits;
        // the other keys keep their names and only their values are scrubbed.
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            if (!isSteamIdKey(it.key())) out.insert(it.key(), scrubbed(it.value()));
        return out;
    }
    if (v.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& e : v.toList()) out << scrubbed(e);
        return out;
    }
    return v;
}

} // namespace

// These strings become the failure_class tag, so changing one splits new incidents from those
// already recorded under the old text.
QString wireName(CoachFailureClass c) {
    switch (c) {
    case CoachFailureClass::coachWontLaunch: return QString::fromUtf8("coach_wont_launch");
    case CoachFailureClass::coachWontStart: return QString::fromUtf8("coach_wont_start");
    case CoachFailureClass::coachCrashed: return QString::fromUtf8("coach_crashed");
    case CoachFailureClass::coachHung: return QString::fromUtf8("coach_hung");
    case CoachFailureClass::sentinelDead: return QString::fromUtf8("sentinel_dead");
    case CoachFailureClass::observabilityMisconfigured: return QString::fromUtf8("observability_misconfigured");
    case CoachFailureClass::coachRecovered: return QString::fromUtf8("coach_recovered");
    // Breaks out to the shared final return, which gives the function a result on every path.
    // Without a default label the compiler can still warn when a new enumerator has no case.
    case CoachFailureClass::coachRestartPaused: break;
    }
    return QString::fromUtf8("coach_restart_paused");
}

CoachFailureReporter& CoachFailureReporter::instance() {
    static CoachFailureReporter r;
    return r;
}

// Resolved on first use and cached, so later reports and relays from this instance keep using the
// same folder even if resolving would give another one by then.
CoachRuntimeDir CoachFailureReporter::runtimeDir() {
    if (!m_dir) m_dir = CoachRuntimeDir::resolve();
    return *m_dir;
}

// The arguments are taken by value because the coroutine suspends while the recorder is read, and
// references to a caller's temporaries would not survive that. Exceptions inside are swallowed: a
// failed report must not disturb the code that noticed the failure.
QCoro::Task<void> CoachFailureReporter::report(CoachFailureClass cls, QVariantMap extras, QStringList fingerprint, QString message,
                                               Options o) {
    try {
        const CoachPersistedState st = state();
        std::optional<Episode> episode;
        bool sentinelSeen = false;
        // For appOnly reports the episode and sentinel files are not read, so sentinel_seen is
        // "false" without a look at the disk. The session id and the recorder are still consulted
        // below.
        if (!o.appOnly) {
            episode = st.readEpisode();
            sentinelSeen = st.readSentinel().has_value();
        }
        // The recorder is read on a worker thread: a ring may be large and this runs on the UI thread.
        const FlightRecorderReading recorder = co_await FlightRecorderReader(runtimeDir()).read(300);
        // The persisted session id wins; an empty one counts as absent so that the recorder's id
        // can take its place. If neither exists, the incident_id tag is left out rather than sent
        // empty.
        std::optional<QString> incident = st.sessionId();
        if (incident && incident->isEmpty()) incident.reset();
        if (!incident && !recorder.incidentId().isEmpty()) incident = recorder.incidentId();
        const TrajectorySummary trajectory = summarizeTrajectory(recorder.samples);

        QVariantMap tags;
        tags.insert(QString::fromUtf8("reporter"), QString::fromLatin1(kReporter));
        tags.insert(QString::fromUtf8("component"), QString::fromUtf8("frontend_monitor"));
        tags.insert(QString::fromUtf8("failure_class"), wireName(cls));
        tags.insert(QString::fromUtf8("dedup_role"), QString::fromUtf8("primary"));
        tags.insert(QString::fromUtf8("sentinel_seen"), sentinelSeen ? QString::fromUtf8("true") : QString::fromUtf8("false"));
        if (episode && !episode->episodeId.isEmpty()) tags.insert(QString::fromUtf8("episode_id"), episode->episodeId);
        if (incident) tags.insert(QString::fromUtf8("incident_id"), *incident);
        if (o.coachState) tags.insert(QString::fromUtf8("coach_state"), *o.coachState);
        if (o.matchId) tags.insert(QString::fromUtf8("coach_match_id"), *o.matchId);
        // Caller tags go in last and replace a standard tag of the same name.
        for (auto it = o.tags.cbegin(); it != o.tags.cend(); ++it) tags.insert(it.key(), it.value());

        // Without samples no forensics are attached, which keeps an empty trajectory from looking
        // like a measured one.
        std::optional<QVariantMap> forensics;
        if (trajectory.sampleCount > 0) forensics = QVariantMap{{QStringLiteral("trajectory"), trajectory.toVariantMap()}};
        SentryService::instance().captureCoachIncident(message, extras, fingerprint, o.level, tags, o.faulthandlerTail,
                                                       forensics, o.heartbeat);
    } catch (...) {
    }
}

namespace {
std::optional<QVariantMap> heartbeatMap(const std::optional<CoachHeartbeat>& hb) {
    if (!hb) return std::nullopt;
    return toVariant(hb->toJson()).toMap();
}
} // namespace

// The binary did not start, so no coach state is collected: appOnly keeps files from an earlier
// run from being attached as if they belonged to this failure.
QCoro::Task<void> CoachFailureReporter::reportLaunchFailure(QString binaryPath, QString error) {
    Options o;
    o.appOnly = true;
    return report(CoachFailureClass::coachWontLaunch, {{QString::fromUtf8("os_error"), error}, {QString::fromUtf8("binary_path"), binaryPath}},
                    {QString::fromUtf8("coach_wont_launch")}, QString::fromUtf8("Coach failed to launch (Process.start threw)"), o);
}

QCoro::Task<void> CoachFailureReporter::reportWontStart(std::optional<QString> coachState, std::optional<QString> reason) {
    Options o;
    o.coachState = coachState;
    // The heartbeat is read here, before the report suspends, so it shows the coach at the time of
    // the call. If none can be read, the report goes out without one.
    o.heartbeat = heartbeatMap(state().readHeartbeat());
    QVariantMap extras;
    if (reason) extras.insert(QString::fromUtf8("reason"), *reason);
    return report(CoachFailureClass::coachWontStart, extras, {QString::fromUtf8("startup_timeout"), QString::fromUtf8("startup")},
                    QString::fromUtf8("Coach failed to reach ready within the startup deadline"), o);
}

QCoro::Task<void> CoachFailureReporter::reportUnexpectedExit(int exitCode) {
    const auto hb = state().readHeartbeat();
    // The last state the coach wrote becomes part of the fingerprint, so exits during different
    // states form separate groups. The exit code stays out of it and appears only in the extras
    // and the message.
    const QString st = hb && hb->state ? *hb->state : QString::fromUtf8("unknown");
    Options o;
    o.coachState = st;
    if (hb) o.matchId = hb->matchId;
    o.heartbeat = heartbeatMap(hb);
    o.faulthandlerTail = state().readFaulthandlerTail().value_or(QString());
    return report(CoachFailureClass::coachCrashed, {{QString::fromUtf8("exit_code"), exitCode}}, {QString::fromUtf8("coach_exit"), st},
                    QString::fromUtf8("Coach exited unexpectedly (code %1)").arg(exitCode), o);
}

// Looks at the files of an earlier run and reports a crash only when every gate passes: a
// heartbeat exists, the boot check agrees, no current clean-exit marker covers it, and this ending
// was not reported before. The heartbeat timestamp serves as the identity of the ending.
QCoro::Task<void> CoachFailureReporter::reportPreviousSessionExit() {
    try {
        const CoachPersistedState st = state();
        const auto hb = st.readHeartbeat();
        if (!hb) co_return;
        // Converted to seconds to match the heartbeat timestamp, keeping the fraction: 1500 ms
        // becomes 1.5.
        const double nowSec = Clock::instance().nowMsSinceEpoch() / 1000.0;
        if (!shouldRunBootForensics(st.hasCleanExitMarker(), hb->ts, nowSec, st.readSession().has_value())) co_return;
        // A missing marker timestamp is passed as 0. A marker that is current for this heartbeat
        // means the shutdown was expected, so nothing is reported.
        if (cleanExitMarkerIsCurrent(st.shutdownExpectedTs().value_or(0), hb->ts)) co_return;
        // The coach's files stay as they are until it runs again; one report per ending is enough.
        if (reportedEnding("previous_session_exit") == hb->ts) co_return;
        // Written before the report is awaited, so a second call that arrives while the first is
        // suspended finds the ending already recorded. The price is that a report failing
        // afterwards is not tried again.
        recordReportedEnding("previous_session_exit", hb->ts);
        const QString state = hb->state.value_or(QString::fromUtf8("unknown"));
        Options o;
        if (hb->state) o.coachState = hb->state;
        o.matchId = hb->matchId;
        o.heartbeat = heartbeatMap(hb);
        o.faulthandlerTail = st.readFaulthandlerTail().value_or(QString());
        QVariantMap extras;
        extras.insert(QString::fromUtf8("detected_at"), QString::fromUtf8("boot"));
        QStringList fingerprint;
        // The same fingerprint shape as for an exit seen live, so both kinds with the same state
        // group together; the detected_at extra tells them apart.
        fingerprint << QString::fromUtf8("coach_exit") << state;
        co_await report(CoachFailureClass::coachCrashed, extras, fingerprint,
                        QString::fromUtf8("Coach from a previous session exited without a clean marker"), o);
    } catch (...) {
    }
}

QCoro::Task<void> CoachFailureReporter::reportHung(std::optional<QString> coachState, QVariantMap extras,
                                                   std::optional<double> heartbeatAgeSec, std::optional<QString> matchId,
                                                   QString message) {
    const auto hb = state().readHeartbeat();
    QVariantMap all;
    if (heartbeatAgeSec) all.insert(QString::fromUtf8("hb_age_sec"), *heartbeatAgeSec);
    // Caller extras go in after the age, so an hb_age_sec among them replaces the one computed
    // from the argument.
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) all.insert(it.key(), it.value());
    Options o;
    // The caller's value wins, then the heartbeat's, then "unknown". The field is therefore set on
    // every path, which the dereference in the fingerprint below relies on.
    o.coachState = coachState ? coachState : (hb && hb->state ? hb->state : std::optional<QString>(QString::fromUtf8("unknown")));
    o.matchId = matchId ? matchId : (hb ? hb->matchId : std::nullopt);
    o.heartbeat = heartbeatMap(hb);
    o.faulthandlerTail = state().readFaulthandlerTail().value_or(QString());
    return report(CoachFailureClass::coachHung, all, {QString::fromUtf8("stall"), *o.coachState}, message, o);
}

// Takes no heartbeat and no fault-handler tail, since the report concerns the Sentinel process and
// not the coach.
QCoro::Task<void> CoachFailureReporter::reportSentinelDead() {
    Options o;
    o.appOnly = true;
    return report(CoachFailureClass::sentinelDead,
                    {{QString::fromUtf8("reason"), QString::fromUtf8("sentinel.json beacon stale/absent and the Sentinel pid is gone while a match is live")}},
                    {QString::fromUtf8("sentinel_dead")}, QString::fromUtf8("Coach Sentinel is dead or was never spawned"), o);
}

// The extras carry the app's runtime folder and, if known, the coach's, so that the two can be
// compared. The coach's key is left out when it is unknown.
QCoro::Task<void> CoachFailureReporter::reportObservabilityMisconfigured(QString appRuntimeDir, std::optional<QString> coachRuntimeDir,
                                                                         QStringList problems) {
    Options o;
    o.appOnly = true;
    QVariantMap extras{{QString::fromUtf8("problems"), problems}, {QString::fromUtf8("app_runtime_dir"), appRuntimeDir}};
    if (coachRuntimeDir) extras.insert(QString::fromUtf8("coach_runtime_dir"), *coachRuntimeDir);
    return report(CoachFailureClass::observabilityMisconfigured, extras, {QString::fromUtf8("observability_misconfigured")},
                    QString::fromUtf8("Coach observability misconfigured — app/coach runtime contract disagrees"), o);
}

// Sent at level info because it marks a success. The downtime is cut to whole seconds, so 59999 ms
// is reported as 59. The cause is part of the fingerprint, which gives each cause its own group.
QCoro::Task<void> CoachFailureReporter::reportRecovered(int attempts, QString causeName, qint64 downtimeMs) {
    Options o;
    o.appOnly = true;
    o.level = QString::fromUtf8("info");
    o.tags.insert(QString::fromUtf8("recovery_cause"), causeName);
    return report(CoachFailureClass::coachRecovered,
                    {{QString::fromUtf8("attempts"), attempts}, {QString::fromUtf8("downtime_sec"), downtimeMs / 1000}},
                    {QString::fromUtf8("coach_recovered"), causeName}, QString::fromUtf8("Coach recovered automatically after %1").arg(causeName), o);
}

// Grouped by the limit that was hit and not by the cause, so pauses from different causes under
// one cap fall together; the cause remains readable as a tag.
QCoro::Task<void> CoachFailureReporter::reportRestartPaused(QString causeName, QString limit, int count) {
    Options o;
    o.appOnly = true;
    o.tags.insert(QString::fromUtf8("recovery_cause"), causeName);
    o.tags.insert(QString::fromUtf8("restart_limit"), limit);
    return report(CoachFailureClass::coachRestartPaused, {{QString::fromUtf8("restarts_in_window"), count}},
                    {QString::fromUtf8("coach_restart_paused"), limit},
                    QString::fromUtf8("Coach automatic restart paused (%1 cap reached)").arg(limit), o);
}

// ---------------------------------------------------------------- relays

QCoro::Task<void> CoachFailureReporter::relaySpooledEvents(std::optional<OutboxSender> outboxSender) {
    // The spool goes to SentryService and the outbox to the given sender. Each has its own try
    // block, so a failure while relaying the first does not keep the second from running.
    const CoachRuntimeDir dir = runtimeDir();
    try {
        // The senders are named, not temporaries of the co_await: GCC 12 destroys such a temporary
        // twice, and a sender that owns a copy of another frees it twice.
        OutboxSender relaySpool = [this](const Json& record) -> QCoro::Task<bool> { co_return relaySpoolEvent(record); };
        QCoro::Task<int> spooled = relayFolder(dir.spool(), std::move(relaySpool));
        co_await std::move(spooled);
    } catch (...) {
    }
    // Without a sender the outbox is not touched, and its files wait for a later call that has
    // one.
    if (!outboxSender) co_return;
    try {
        OutboxSender send = *outboxSender;
        OutboxSender relayOutbox = [send](const Json& record) -> QCoro::Task<bool> {
            try {
                // A throwing sender counts as not delivered, which makes relayFolder put the file
                // back.
                co_return co_await send(record);
            } catch (...) {
                co_return false;
            }
        };
        // relayFolder takes the sender by value and so keeps it in its own frame across its
        // awaits. That matters because a coroutine lambda reads its captures from the lambda
        // object, which must outlive every suspended call.
        QCoro::Task<int> relayed = relayFolder(dir.outbox(), std::move(relayOutbox));
        co_await std::move(relayed);
    } catch (...) {
    }
}

// Sends the folder's JSON records one after another and gives the number delivered. A file goes
// from a.json to a.json.sending while in flight, then is deleted on success or renamed back on
// failure. A missing folder gives 0.
QCoro::Task<int> CoachFailureReporter::relayFolder(QString folder, OutboxSender sender) {
    QDir dir(folder);
    if (!dir.exists()) co_return 0;
    // Files an interrupted relay left behind would otherwise never be retried. A relay still running
    // in this process holds its file only across one await, and it restores or deletes the file itself.
    for (const QString& name : dir.entryList({QString::fromUtf8("*.json.sending")}, QDir::Files | QDir::NoSymLinks)) {
        // Cuts off the 8 characters of ".sending", so a.json.sending becomes a.json again. If
        // a.json already exists, the leftover stays where it is and the existing file is kept.
        const QString target = dir.filePath(name.chopped(8));
        if (!QFile::exists(target)) QFile::rename(dir.filePath(name), target);
    }
    QStringList paths;
    for (const QFileInfo& fi : dir.entryInfoList({QString::fromUtf8("*.json")}, QDir::Files | QDir::NoSymLinks))
        paths << fi.absoluteFilePath();
    // Path order makes the sending order predictable; it follows the file names, not the
    // modification times.
    std::sort(paths.begin(), paths.end());
    int delivered = 0;
    for (const QString& path : paths) {
        const QString sending = path + QString::fromUtf8(".sending");
        // The rename claims the file: the "*.json" filter no longer matches it, so another relay
        // listing the folder passes it by. If the rename fails, for instance because the file is
        // gone, it is skipped and the loop goes on.
        if (!QFile::rename(path, sending)) continue;
        const auto record = CoachPersistedState::readJsonObjectFile(sending);
        if (!record) {
            // A record that cannot be read as a JSON object would fail the same way on every
            // retry, so it is discarded and not counted as delivered.
            QFile::remove(sending);
            continue;
        }
        bool ok = false;
        try {
            ok = co_await sender(*record);
        } catch (...) {
            // One failing record must not stop those after it, so the exception ends here and the
            // file is put back below.
            ok = false;
        }
        if (ok) {
            QFile::remove(sending);
            ++delivered;
        } else {
            // QFile::rename does not overwrite. If a new file has taken the name meanwhile, the
            // record keeps its .sending name and a later relay tries to restore it.
            QFile::rename(sending, path);
        }
    }
    co_return delivered;
}

// Rebuilds an incident from a record on disk. True means it was handed to SentryService, and the
// file is then deleted; false keeps it for another try. Each key is tested before it is read,
// because indexing a const JSON object with a missing key is undefined.
bool CoachFailureReporter::relaySpoolEvent(const Json& r) {
    try {
        QStringList fingerprint;
        if (r.contains("fingerprint") && r["fingerprint"].is_array()) {
            for (const Json& e : r["fingerprint"]) fingerprint << jsonText(e);
        } else {
            // Records without a fingerprint array are grouped by failure class, or under "event"
            // when that is missing too.
            fingerprint << QString::fromUtf8("coach_spooled")
                        << (r.contains("failure_class") ? jsonText(r["failure_class"]) : QString::fromUtf8("event"));
        }
        const QString message = r.contains("message") && !r["message"].is_null() ? jsonText(r["message"])
                                                                                  : QString::fromUtf8("Relayed coach event (spooled)");
        QVariantMap tags{{QString::fromUtf8("reporter"), QString::fromLatin1(kReporter)},
                         {QString::fromUtf8("component"), QString::fromUtf8("frontend_monitor")},
                         {QString::fromUtf8("relayed_by"), QString::fromUtf8("frontend_monitor")}};
        if (r.contains("failure_class")) tags.insert(QString::fromUtf8("failure_class"), jsonText(r["failure_class"]));
        // The record's own tags come after the defaults and can replace them, including reporter
        // and failure_class.
        if (r.contains("tags") && r["tags"].is_object())
            for (auto it = r["tags"].begin(); it != r["tags"].end(); ++it)
                tags.insert(QString::fromStdString(it.key()), jsonText(it.value()));
        QVariantMap extras;
        if (r.contains("extra") && r["extra"].is_object())
            for (auto it = r["extra"].begin(); it != r["extra"].end(); ++it)
                extras.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        // Set after the record's extras so that these two keys describe the spooled record itself.
        // A missing id or ts is sent as an invalid value, leaving the key present.
        extras.insert(QString::fromUtf8("spooled_id"), r.contains("id") ? toVariant(r["id"]) : QVariant());
        extras.insert(QString::fromUtf8("spooled_ts"), r.contains("ts") ? toVariant(r["ts"]) : QVariant());
        const QString levelText = r.contains("level") ? jsonText(r["level"]) : QString();
        // Only "warning" and "fatal" pass; any other text, including "info" or a missing level,
        // becomes "error".
        const QString level = levelText == QLatin1String("warning") || levelText == QLatin1String("fatal") ? levelText : QString::fromUtf8("error");
        // Message, extras and tags are scrubbed at this last step, after merging, so values copied
        // from the record go through it too.
        SentryService::instance().captureCoachIncident(SecretRedactor::redact(message), scrubbed(extras).toMap(), fingerprint, level,
                                                       scrubbed(tags).toMap());
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- reported endings

QString CoachFailureReporter::reportedEndingsPath() {
    return AppPaths::appSupportDir() + QString::fromUtf8("/coach_reported_endings.json");
}

// A missing file, an absent key and a value that is not a number all give nullopt, which compares
// unequal to every timestamp and so reads as not yet reported.
std::optional<double> CoachFailureReporter::reportedEnding(const char* key) {
    const auto j = CoachPersistedState::readJsonObjectFile(reportedEndingsPath());
    if (!j || !j->contains(key) || !(*j)[key].is_number()) return std::nullopt;
    return (*j)[key].get<double>();
}

void CoachFailureReporter::recordReportedEnding(const char* key, double ts) {
    // Starts from the stored object so that entries under other keys survive the rewrite. If
    // nothing readable is there, a new object is begun.
    Json j = CoachPersistedState::readJsonObjectFile(reportedEndingsPath()).value_or(Json::object());
    j[key] = ts;
    // The folder must exist before the file inside it can be created, hence this order.
    AppPaths::ensurePrivateDir(AppPaths::appSupportDir());
    // The save-file keeps the mode of the file it replaces.
    AppPaths::ensurePrivateFile(reportedEndingsPath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so an interrupted
    // write leaves the previous content intact. If opening fails, nothing is recorded and the same
    // ending can be reported at the next start.
    QSaveFile f(reportedEndingsPath());
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QByteArray::fromStdString(j.dump()));
    f.commit();
}

// ---------------------------------------------------------------- supervisor's view

ReporterRecoveryTelemetry ReporterRecoveryTelemetry::forProcessReporter() {
    ReporterRecoveryTelemetry t;
    t.onRestartPaused = [](CoachRecoveryCause cause, const QString& limit, int count) {
        // The limit text arrives by reference but is copied into the coroutine's parameter, so the
        // detached report may outlive the callback.
        detached(CoachFailureReporter::instance().reportRestartPaused(coachRecoveryCauseName(cause), limit, count));
    };
    t.onRecovered = [](int attempts, CoachRecoveryCause cause, qint64 downtimeMs) {
        detached(CoachFailureReporter::instance().reportRecovered(attempts, coachRecoveryCauseName(cause), downtimeMs));
    };
    // State, match id and heartbeat age are passed as nullopt. The first two are then filled from
    // the last heartbeat, while the age is left out; silent_sec carries the silence in whole
    // seconds instead, so 2500 ms becomes 2.
    t.onWatchdogHang = [](int failedProbes, qint64 silenceMs) {
        detached(CoachFailureReporter::instance().reportHung(
            std::nullopt,
            {{QString::fromUtf8("detector"), QString::fromUtf8("http_watchdog")}, {QString::fromUtf8("silent_sec"), silenceMs / 1000},
             {QString::fromUtf8("failed_probes"), failedProbes}},
            std::nullopt, std::nullopt, QString::fromUtf8("Coach hung — HTTP server unresponsive while the process is alive")));
    };
    t.onUnexpectedExit = [](int exitCode) { detached(CoachFailureReporter::instance().reportUnexpectedExit(exitCode)); };
    return t;
}
