/*
 * Shows the state of the coach's patches and runs three actions on it: check for a patch, reset
 * the patches, switch the channel. Status comes from a state file in the plugins cache, then from
 * the running coach, whose answers take precedence. Each action asks the coach over HTTP and, if
 * that restarts it, waits until it is ready before reading the status again. Reset and switch
 * change the files themselves and restart the coach when it does not take the request, while a
 * check retries once if the coach seems to be restarting. A shared flag marks a running action,
 * and state changes are published through one signal.
 */
#include "core/services/app_update/coach_patch_service.h"

#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_http_client.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/exception_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

namespace {
// Malformed JSON and valid JSON that is not an object both give none, so callers have one failure
// case to handle.
std::optional<QJsonObject> jsonObject(const QByteArray& body) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Brings a loosely typed field to text: true becomes "true", 12 becomes "12", and arrays and
// objects become compact JSON. An empty string counts as absent, the same as null or a missing
// key.
std::optional<QString> textOrNull(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (v.isString()) return v.toString().isEmpty() ? std::nullopt : std::optional<QString>(v.toString());
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toDouble());
    return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject())).toJson(QJsonDocument::Compact));
}

// Tries the form with milliseconds first, then the one without. A time that names no zone is read
// as local; one with an offset is converted to local time.
std::optional<QDateTime> parseIsoLocal(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt.toLocalTime();
}

bool isAbsoluteDir(const QString& p) { return !p.isEmpty() && QDir::isAbsolutePath(p); }

// Two minutes after a restart, install or spawn, during which an unreachable coach is taken to be
// still coming up.
constexpr qint64 kGraceMs = 120000;
// Six hours between two telemetry warnings for the same type of error.
constexpr qint64 kReportThrottleSecs = 6 * 3600;
} // namespace

// ---------------------------------------------------------------- texts

CoachUpdateReply classifyUpdateReply(int status, const QByteArray& body) {
    // The HTTP status decides first and the body is read for 200 alone, so a "status" text in an
    // error page has no effect.
    if (status == 401 || status == 403) return CoachUpdateReply::unauthorized;
    if (status == 429) return CoachUpdateReply::busy;
    if (status != 200) return CoachUpdateReply::error;
    const std::optional<QJsonObject> o = jsonObject(body);
    if (!o) return CoachUpdateReply::error;
    const QString s = o->value(QStringLiteral("status")).toString();
    if (s == QLatin1String("restarting")) return CoachUpdateReply::restarting;
    if (s == QLatin1String("busy")) return CoachUpdateReply::busy;
    if (s == QLatin1String("unavailable")) return CoachUpdateReply::unavailable;
    if (s == QLatin1String("kill_switch")) return CoachUpdateReply::killSwitch;
    if (s == QLatin1String("skipped")) return CoachUpdateReply::skipped;
    if (s == QLatin1String("fault")) return CoachUpdateReply::fault;
    if (s == QLatin1String("current")) {
        // "current" is believed when "updated" is absent or an empty array. A reply that says
        // current yet lists something contradicts itself and counts as an error.
        const QJsonValue updated = o->value(QStringLiteral("updated"));
        if (updated.isUndefined() || (updated.isArray() && updated.toArray().isEmpty())) return CoachUpdateReply::current;
        return CoachUpdateReply::error;
    }
    return CoachUpdateReply::error;
}

// Folds line breaks and runs of blanks into single spaces so the text fits one line. Text over 160
// characters is cut to 157 plus three dots, which makes 160 again.
QString compactText(const QString& text) {
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    QString out = QString(text).replace(ws, QStringLiteral(" ")).trimmed();
    if (out.size() > 160) out = out.left(157) + QStringLiteral("...");
    return out;
}

// Gives an empty text for a broken body, a missing key or a value that is not a string, so message
// builders can simply test for empty.
QString replyText(const QByteArray& body, const char* key) {
    const std::optional<QJsonObject> o = jsonObject(body);
    if (!o) return {};
    const QJsonValue v = o->value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QString describeError(std::exception_ptr error) {
    const QString type = exceptionTypeName(error);
    const QString text = compactText(exceptionText(error));
    if (text.isEmpty()) return type;
    // Some exception texts already begin with their type name; adding it again would give "Type:
    // Type: text".
    if (text.startsWith(type)) return text;
    return type + QStringLiteral(": ") + text;
}

QString notCheckedMessage(CoachUpdateReply reply, const QString& reason) {
    switch (reply) {
    case CoachUpdateReply::busy: return QStringLiteral("The coach is busy with another update. Try again in a minute.");
    case CoachUpdateReply::unavailable: return QStringLiteral("Couldn't reach the patch server. Check your connection and try again.");
    case CoachUpdateReply::killSwitch:
        return QStringLiteral("Coach patches are paused right now. The coach will pick up the latest patch on a later launch.");
    default: break;
    }
    // Reached for a skipped check, the one case here that passes on the coach's own reason. The
    // cases above have fixed texts and ignore it.
    const QString r = compactText(reason);
    return r.isEmpty() ? QStringLiteral("The coach skipped the patch check.") : QStringLiteral("The coach skipped the patch check (") + r + QStringLiteral(").");
}

// Adds each part only when it is there: fault "timeout" with detail "zip" gives "Patch check
// failed: timeout (zip)", and two empty texts give the bare sentence.
QString faultMessage(const QString& fault, const QString& detail) {
    const QString f = compactText(fault);
    const QString d = compactText(detail);
    QString out = f.isEmpty() ? QStringLiteral("Patch check failed") : QStringLiteral("Patch check failed: ") + f;
    if (!d.isEmpty()) out += QStringLiteral(" (") + d + QLatin1Char(')');
    return out;
}

// Explains two numbers that differ on screen. One leading "v" is ignored, so marker "v12" with
// version "12" needs no note, while "v13" with "12" gets one. If either is absent there is nothing
// to compare.
std::optional<QString> patchNumberingNote(const std::optional<QString>& patchVersion, const std::optional<QString>& patchMarker) {
    if (!patchVersion || !patchMarker || patchVersion->isEmpty() || patchMarker->isEmpty()) return std::nullopt;
    QString marker = *patchMarker;
    if (marker.startsWith(QLatin1Char('v'))) marker = marker.mid(1);
    if (marker == *patchVersion) return std::nullopt;
    return QStringLiteral("Patch release counts patches published on this channel; code build is the coach code's own marker. They are "
                          "numbered separately.");
}

// Goes by elapsed seconds with whole-number division: 3599 gives "59m ago" and 7200 gives "2h
// ago". "Yesterday" means 24 to under 48 hours ago, whatever the calendar says. A moment in the
// future is shown as a date and time instead of a negative age.
QString formatPatchTime(const std::optional<QDateTime>& moment, const QDateTime& now) {
    if (!moment || !moment->isValid()) return QStringLiteral("Never");
    const QDateTime t = moment->toLocalTime();
    const QDateTime n = now.toLocalTime();
    // The C locale keeps the month names English, like the fixed words around them.
    const QLocale c = QLocale::c();
    const qint64 secs = t.secsTo(n);
    if (secs < 0) return c.toString(t, QStringLiteral("MMM d, h:mm AP"));
    if (secs < 60) return QStringLiteral("Just now");
    if (secs < 3600) return QString::number(secs / 60) + QStringLiteral("m ago");
    if (secs < 86400) return QString::number(secs / 3600) + QStringLiteral("h ago");
    const qint64 days = secs / 86400;
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QString::number(days) + QStringLiteral("d ago");
    return c.toString(t, QStringLiteral("MMM d, yyyy"));
}

// Looks in XDG_CACHE_HOME, then HOME, then the user database, and skips relative paths, which
// would depend on the working directory. An empty result means no cache folder is known; the
// status read treats that as no patch state, and the reset leaves the folder alone.
QString defaultPluginsCacheDir() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!isAbsoluteDir(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (isAbsoluteDir(home)) {
            base = home + QStringLiteral("/.cache");
        } else {
            // getpwuid returns null when the user has no entry, so the pointer is tested before
            // its field.
            const passwd* pw = ::getpwuid(::getuid());
            base = pw && pw->pw_dir && isAbsoluteDir(QString::fromLocal8Bit(pw->pw_dir)) ? QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/.cache")
                                                                                        : QString();
        }
    }
    if (base.isEmpty()) return {};
    return QDir::cleanPath(base + QStringLiteral("/vexarin/plugins"));
}

// ---------------------------------------------------------------- the service

CoachPatchService& CoachPatchService::instance() {
    static CoachPatchService s;
    return s;
}

// Construction and the test reset share one routine, so a reset service has the same hooks, waits
// and empty fields as a new one.
CoachPatchService::CoachPatchService() { resetForTest(); }

// Puts the real implementations behind the replaceable hooks and empties the state. It writes the
// state field directly and emits no signal, so listeners are not told of a reset.
void CoachPatchService::resetForTest() {
    lifecycleProbe = [] { return CoachHealthService::instance().lifecycle().value(); };
    spawnTimeProbe = []() -> std::optional<QDateTime> {
        const qint64 ms = VexarinBackendService::instance().spawnedAtMs();
        // Zero or less stands for no known spawn, which must not turn into a date in 1970.
        if (ms <= 0) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(ms);
    };
    log = [](const QString& line) { VexarinBackendService::instance().log(QStringLiteral("[CoachPatch] ") + line); };
    waitForCoachReady = [this] { return defaultWaitForCoachReady(); };
    refreshStatus = [this] { return fetchStatus(); };
    pluginsCacheDir = [] { return defaultPluginsCacheDir(); };
    pluginEnvFile = [] {
        return CoachInstallTree::instance().supportDir()
               + QStringLiteral("/vexarin_backend/vexarin-coach-linux/Vexarin Coach/_internal/plugin_env.json");
    };
    restartCoachOp = []() -> QCoro::Task<void> {
        co_await VexarinBackendService::instance().stopBackend();
        // Read when the restart runs, not when the hook is made, so a changed pause takes effect.
        // The order is stop, wait, start.
        const qint64 pause = CoachPatchService::instance().restartPauseMs;
        co_await Clock::instance().delay(pause);
        const VexarinBackendService::StatusLineFn noStatus;
        co_await VexarinBackendService::instance().startBackend(false, noStatus);
    };
    readyWaitMs = 120000;
    restartPauseMs = 3000;
    m_state = CoachPatchState::idle;
    clearStatus();
    m_hasPluginState = false;
    m_lastError.reset();
    m_lastCheckOutcome = CoachPatchCheckOutcome::none;
    m_checkOutcomeMessage.reset();
    m_lastActionAt.reset();
    m_waitingForRestart = false;
    m_actionRunning = false;
    m_unreachableReportedAt.clear();
}

// Emits even when the state stays the same. Callers rely on this to publish errors and outcomes,
// so they set those fields before calling it.
void CoachPatchService::setPatchState(CoachPatchState s) {
    m_state = s;
    Q_EMIT changed();
}

// Clears just what describes the patch. The last error, the outcome and the plugin-state flag are
// left to the caller, and no signal is sent.
void CoachPatchService::clearStatus() {
    m_binaryVersion.reset();
    m_patchVersion.reset();
    m_env.reset();
    m_lastCheck.reset();
    m_installedAt.reset();
    m_patchSha256.reset();
    m_patchMarker.reset();
    m_killSwitchActive.reset();
    m_statusReachable = false;
}

// Lays the running coach's answers over the values read from disk. The marker and the kill switch
// have no source on disk, so they are cleared first; otherwise old values would linger when the
// coach is down. Failures are silent because the file's values are still good to show.
QCoro::Task<void> CoachPatchService::queryPatchStatus() {
    m_statusReachable = false;
    m_patchMarker.reset();
    m_killSwitchActive.reset();
    try {
        const QUrl url = coachUrl(QStringLiteral("/patch_status"));
        const CoachHttpResponse r = co_await CoachHttpClient::instance().get(url, 3000);
        if (r.status != 200) co_return;
        const std::optional<QJsonObject> o = jsonObject(r.body);
        if (!o) co_return;
        m_statusReachable = true;
        m_patchMarker = textOrNull(o->value(QStringLiteral("patch_marker")));
        const QJsonValue ks = o->value(QStringLiteral("kill_switch_active"));
        if (ks.isBool()) m_killSwitchActive = ks.toBool();
        // Overwrites a field only when the coach sent a value, so a missing key or null keeps what
        // the state file said.
        const auto take = [&o](const char* key, std::optional<QString>& field) {
            const std::optional<QString> v = textOrNull(o->value(QLatin1String(key)));
            if (v) field = v;
        };
        take("binary_version", m_binaryVersion);
        take("patch_version", m_patchVersion);
        take("env", m_env);
        take("last_check", m_lastCheck);
        take("patch_sha256", m_patchSha256);
        // Replaces the zip's file time with the coach's own install time when that can be parsed.
        if (const std::optional<QDateTime> at = parseIsoLocal(o->value(QStringLiteral("installed_at")).toString())) m_installedAt = at;
    } catch (...) {
    }
}

QCoro::Task<void> CoachPatchService::fetchStatus() {
    // While an action runs, a refresh (the card opening) updates the fields but not the state, so
    // the card's controls stay disabled until the action ends.
    const bool ownsState = !m_actionRunning;
    if (ownsState) setPatchState(CoachPatchState::checking);
    try {
        const QString dir = pluginsCacheDir();
        const QString stateFile = dir + QStringLiteral("/plugin_state.json");
        // No state file means there is no patch to describe, which is an ordinary idle state and
        // not a failure. Old fields are cleared so they do not outlive the file.
        if (dir.isEmpty() || !QFileInfo(stateFile).isFile()) {
            clearStatus();
            m_hasPluginState = false;
            if (ownsState) {
                m_lastError.reset();
                setPatchState(CoachPatchState::idle);
            } else {
                Q_EMIT changed();
            }
            co_return;
        }
        m_hasPluginState = true;
        QFile f(stateFile);
        // A file that cannot be opened yields empty bytes, which then fail to parse and take the
        // same path as broken JSON.
        const QByteArray raw = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const std::optional<QJsonObject> o = jsonObject(raw);
        if (!o) {
            if (ownsState) {
                m_lastError = QStringLiteral("plugin_state.json is not a JSON object");
                setPatchState(CoachPatchState::failed);
            }
            co_return;
        }
        m_binaryVersion = textOrNull(o->value(QStringLiteral("binary_version")));
        m_patchVersion = textOrNull(o->value(QStringLiteral("patch_version")));
        m_env = textOrNull(o->value(QStringLiteral("env")));
        m_lastCheck = textOrNull(o->value(QStringLiteral("last_check")));
        m_patchSha256 = textOrNull(o->value(QStringLiteral("patch_sha256")));
        const QFileInfo zip(dir + QStringLiteral("/patch.zip"));
        // The zip's modification time serves as the install time until the coach reports one. It
        // also feeds the restart grace check, so it is cleared when the zip is gone.
        if (zip.isFile()) m_installedAt = zip.lastModified().toLocalTime();
        else m_installedAt.reset();
        // Has to come after the file is read, since the coach's answers are meant to win over it.
        co_await queryPatchStatus();
        if (ownsState) {
            m_lastError.reset();
            setPatchState(CoachPatchState::idle);
        } else {
            Q_EMIT changed();
        }
    } catch (...) {
        // During an action the error is dropped, so a background refresh cannot put the action's
        // state to failed.
        if (ownsState) {
            m_lastError = QStringLiteral("Failed to read Coach patch state: ") + exceptionText();
            setPatchState(CoachPatchState::failed);
        }
    }
}

// Polls /ready with half a second between tries until the wait is used up. Refused connections are
// expected while the coach starts and count as not ready yet. The limit is checked before each
// try, so a try begun just in time may finish after it.
QCoro::Task<bool> CoachPatchService::defaultWaitForCoachReady() {
    const qint64 started = Clock::instance().monotonicMs();
    while (Clock::instance().monotonicMs() - started < readyWaitMs) {
        bool ready = false;
        try {
            const QUrl url = coachUrl(QStringLiteral("/ready"));
            const CoachHttpResponse r = co_await CoachHttpClient::instance().get(url, 2000);
            if (r.status == 200) {
                QJsonParseError err{};
                const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
                // Needs a real boolean true: the text "true" or the number 1 does not pass. Valid
                // JSON that is not an object does not count as ready either.
                if (err.error == QJsonParseError::NoError && doc.isObject()) ready = doc.object().value(QStringLiteral("ready")) == QJsonValue(true);
                // An older coach answers /ready with plain text: it counts once it has had a minute.
                else if (err.error != QJsonParseError::NoError) ready = Clock::instance().monotonicMs() - started >= 60000;
            }
        } catch (...) {
        }
        if (ready) co_return true;
        const qint64 pause = 500;
        co_await Clock::instance().delay(pause);
    }
    co_return false;
}

// Publishes the restarting state before the slow stop and start, so listeners see it throughout.
// The caller still has to wait for readiness afterwards.
QCoro::Task<void> CoachPatchService::restartCoach() {
    setPatchState(CoachPatchState::restarting);
    if (restartCoachOp) co_await restartCoachOp();
}

// Asks the coach to reset itself; if it does not confirm with "restarting", deletes the cache here
// and restarts it. Either way the action ends with a wait for readiness and then a status refresh
// or a failure.
QCoro::Task<void> CoachPatchService::resetPatches() {
    if (!canStartAction()) co_return;
    m_actionRunning = true;
    setPatchState(CoachPatchState::resetting);
    m_lastActionAt = Clock::instance().nowUtc();
    try {
        bool selfRestart = false;
        try {
            const QUrl url = coachUrl(QStringLiteral("/patch_reset"));
            const QByteArray none;
            const CoachHeaders headers;
            const CoachHttpResponse r = co_await CoachHttpClient::instance().post(url, none, headers, true, 10000);
            // Everything but a 200 with "restarting" leaves this false, including an exception, so
            // an unreachable or older coach is reset through the files.
            selfRestart = r.status == 200 && replyText(r.body, "status") == QLatin1String("restarting");
        } catch (...) {
        }
        if (!selfRestart) {
            const QString dir = pluginsCacheDir();
            // Only our own cache folder, by an absolute path; a link there is removed, not followed.
            const QFileInfo info(dir);
            // Guards a recursive delete. The path is cleaned first, so ".." parts are resolved
            // before the ending is compared: "/x/vexarin/plugins/.." becomes "/x/vexarin" and does
            // not pass.
            if (isAbsoluteDir(dir) && QDir::cleanPath(dir).endsWith(QLatin1String("vexarin/plugins"))) {
                // The link test comes first because isDir follows links and would also be true for
                // a link to a folder.
                if (info.isSymLink()) QFile::remove(dir);
                else if (info.isDir()) QDir(dir).removeRecursively();
            }
            // This is the file a channel switch writes, so the chosen channel is dropped along
            // with the patches.
            const QString envFile = pluginEnvFile();
            if (QFileInfo::exists(envFile)) QFile::remove(envFile);
            co_await restartCoach();
        }
        const bool ready = co_await waitForCoachReady();
        // Cleared before the refresh, because fetchStatus leaves the state alone while an action
        // runs. With the flag still set, the state would stay at resetting or restarting.
        m_actionRunning = false;
        if (ready) {
            co_await refreshStatus();
        } else {
            m_lastError = QStringLiteral("Coach did not come back after reset");
            setPatchState(CoachPatchState::failed);
        }
    } catch (...) {
        m_actionRunning = false;
        m_lastError = QStringLiteral("Patch reset failed: ") + exceptionText();
        setPatchState(CoachPatchState::failed);
    }
}

// Follows the same two ways as a reset: the coach switches itself, or the choice is written to its
// file and it is restarted. An unknown channel, a running action or the channel already in use
// ends the call without a change.
QCoro::Task<void> CoachPatchService::switchEnv(QString channel) {
    if (channel != QLatin1String("staging") && channel != QLatin1String("production")) co_return;
    if (!canStartAction()) co_return;
    // An unknown current channel counts as production, so asking for production then does nothing.
    if (channel == m_env.value_or(QStringLiteral("production"))) co_return;
    m_actionRunning = true;
    setPatchState(CoachPatchState::switching);
    m_lastActionAt = Clock::instance().nowUtc();
    try {
        bool selfRestart = false;
        // The same bytes serve as the request body and as the file's content, so both ways give
        // the coach the same setting.
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("env"), channel}}).toJson(QJsonDocument::Compact);
        try {
            const CoachHeaders headers = jsonContentHeaders();
            const QUrl url = coachUrl(QStringLiteral("/patch_env"));
            const CoachHttpResponse r = co_await CoachHttpClient::instance().post(url, body, headers, true, 10000);
            selfRestart = r.status == 200 && replyText(r.body, "status") == QLatin1String("restarting");
        } catch (...) {
        }
        if (!selfRestart) {
            const QString envFile = pluginEnvFile();
            // Opening a file does not create its folder, so the folder is prepared first.
            AppPaths::makePrivatePath(QFileInfo(envFile).absolutePath());
            QFile f(envFile);
            // The exception goes to the outer handler, which clears the action flag and shows the
            // text. Restarting without the file written would bring the coach back on the old
            // channel.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) throw std::runtime_error(f.errorString().toStdString());
            f.write(body);
            f.close();
            co_await restartCoach();
        }
        const bool ready = co_await waitForCoachReady();
        m_actionRunning = false;
        if (!ready) {
            m_lastError = QStringLiteral("Coach did not come back after env switch");
            setPatchState(CoachPatchState::failed);
        } else {
            co_await refreshStatus();
        }
    } catch (...) {
        m_actionRunning = false;
        m_lastError = QStringLiteral("Env switch failed: ") + exceptionText();
        setPatchState(CoachPatchState::failed);
    }
}

// Tells a coach that is coming up from one that is really gone. Degraded means no grace, starting
// or reconnecting means grace, and any other state is decided by time. A lifecycle probe that
// throws counts as stopped, so time decides then too.
bool CoachPatchService::inRestartGrace() const {
    CoachLifecycle lc = CoachLifecycle::stopped;
    try {
        lc = lifecycleProbe ? lifecycleProbe() : CoachLifecycle::stopped;
    } catch (...) {
    }
    if (lc == CoachLifecycle::degraded) return false;
    if (lc == CoachLifecycle::starting || lc == CoachLifecycle::reconnecting) return true;
    const QDateTime now = Clock::instance().nowUtc();
    // A spawn 90 s ago gives 90000 ms and is recent; exactly 120 s is not. A missing moment is not
    // recent.
    const auto recent = [&now](const std::optional<QDateTime>& t) { return t && t->msecsTo(now) < kGraceMs; };
    std::optional<QDateTime> spawn;
    try {
        if (spawnTimeProbe) spawn = spawnTimeProbe();
    } catch (...) {
    }
    return recent(m_lastActionAt) || recent(m_installedAt) || recent(spawn);
}

// Sends one update request and turns the answer into state, outcome and text. An error is returned
// only when the request failed without timing out; it is left unpublished so the caller can choose
// between waiting and reporting. An empty error means the result has already been published.
QCoro::Task<CoachPatchService::RequestError> CoachPatchService::requestUpdateAndRestart() {
    CoachHttpResponse r;
    std::exception_ptr failure;
    try {
        const QUrl url = coachUrl(QStringLiteral("/update_and_restart"));
        const QByteArray none;
        const CoachHeaders headers;
        r = co_await CoachHttpClient::instance().post(url, none, headers, true, 30000);
    } catch (const CoachHttpError& e) {
        // A timeout is final here: it is published as a failed check and returned without an
        // error, so the caller does not send the request again.
        if (!e.timedOut()) failure = std::current_exception();
        else {
            m_lastError = QStringLiteral("Patch check timed out");
            m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
            setPatchState(CoachPatchState::failed);
            co_return RequestError{};
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return RequestError{failure};

    const CoachUpdateReply reply = classifyUpdateReply(r.status, r.body);
    switch (reply) {
    case CoachUpdateReply::current:
        m_lastCheckOutcome = CoachPatchCheckOutcome::upToDate;
        // The flag is cleared ahead of the refresh so that fetchStatus may move the state itself;
        // the caller clears it again, which changes nothing.
        m_actionRunning = false;
        setPatchState(CoachPatchState::idle);
        co_await refreshStatus();
        break;
    case CoachUpdateReply::restarting: {
        // Starts the grace period anew from this restart, so a check made shortly afterwards waits
        // for the coach instead of reporting it missing.
        m_lastActionAt = Clock::instance().nowUtc();
        setPatchState(CoachPatchState::restarting);
        const bool ready = co_await waitForCoachReady();
        if (ready) {
            // Counts as updated only once the coach is ready again; a restart that does not come
            // back is a failed check.
            m_lastCheckOutcome = CoachPatchCheckOutcome::updated;
            m_actionRunning = false;
            setPatchState(CoachPatchState::idle);
            co_await refreshStatus();
        } else {
            m_lastError = QStringLiteral("Coach did not come back after restart");
            m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
            setPatchState(CoachPatchState::failed);
        }
        break;
    }
    case CoachUpdateReply::unauthorized:
        m_lastError = QStringLiteral("Coach needs a restart to accept updates");
        m_lastCheckOutcome = CoachPatchCheckOutcome::unauthorized;
        setPatchState(CoachPatchState::failed);
        break;
    case CoachUpdateReply::busy:
    case CoachUpdateReply::unavailable:
    case CoachUpdateReply::killSwitch:
    case CoachUpdateReply::skipped:
        // These answers mean that no check took place, which is neither success nor failure. The
        // state returns to idle, and the message is set first so that the signal already carries
        // it.
        m_checkOutcomeMessage = notCheckedMessage(reply, replyText(r.body, "reason"));
        m_lastCheckOutcome = CoachPatchCheckOutcome::notChecked;
        setPatchState(CoachPatchState::idle);
        break;
    case CoachUpdateReply::fault:
        m_lastError = faultMessage(replyText(r.body, "fault"), replyText(r.body, "detail"));
        m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
        setPatchState(CoachPatchState::failed);
        break;
    case CoachUpdateReply::error:
        // Also covers a 200 whose body is broken or unknown, so the number in the message can be
        // 200.
        m_lastError = QStringLiteral("Patch check failed (Coach answered %1)").arg(r.status);
        m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
        setPatchState(CoachPatchState::failed);
        break;
    }
    co_return RequestError{};
}

// Waits for the coach and sends the request one more time. A second failure is reported straight
// away without another grace test, so the wait cannot repeat endlessly.
QCoro::Task<void> CoachPatchService::waitRestartThenRetry(std::exception_ptr error) {
    if (log) log(QStringLiteral("patch check reached a restarting coach (") + describeError(error) + QStringLiteral("); waiting for /ready"));
    m_waitingForRestart = true;
    setPatchState(CoachPatchState::restarting);
    bool ready = false;
    try {
        ready = co_await waitForCoachReady();
    } catch (...) {
        // A wait that throws is treated like one that ran out, so the waiting flag below is
        // cleared in both cases.
        ready = false;
    }
    m_waitingForRestart = false;
    if (!ready) {
        m_lastError = QStringLiteral("Coach did not come back after restart");
        m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
        setPatchState(CoachPatchState::failed);
        co_return;
    }
    setPatchState(CoachPatchState::checking);
    const RequestError again = co_await requestUpdateAndRestart();
    if (again.error) reportUnreachable(again.error);
}

// Publishes and logs each failure, but sends a telemetry warning at most once per error type in
// six hours. The probes are guarded so that a fault in one does not hide the failure being
// reported.
void CoachPatchService::reportUnreachable(std::exception_ptr error) {
    QString lifecycle = QStringLiteral("unknown");
    try {
        if (lifecycleProbe) lifecycle = toString(lifecycleProbe());
    } catch (...) {
    }
    const QDateTime now = Clock::instance().nowUtc();
    const auto since = [&now](const std::optional<QDateTime>& t) -> std::optional<qint64> {
        if (!t) return std::nullopt;
        return t->secsTo(now);
    };
    std::optional<QDateTime> spawn;
    try {
        if (spawnTimeProbe) spawn = spawnTimeProbe();
    } catch (...) {
    }
    const std::optional<qint64> sinceInstall = since(m_installedAt), sinceSpawn = since(spawn), sinceAction = since(m_lastActionAt);
    const QString description = describeError(error);
    m_lastError = QStringLiteral("Coach not reachable — cannot check for patches now (") + description + QLatin1Char(')');
    m_lastCheckOutcome = CoachPatchCheckOutcome::failed;
    setPatchState(CoachPatchState::failed);
    // A dash marks an unknown time in the log, which keeps it apart from 0 seconds.
    const auto secs = [](const std::optional<qint64>& s) { return s ? QString::number(*s) : QStringLiteral("-"); };
    if (log)
        log(QStringLiteral("patch check failed: %1 (coach_http=%2, lifecycle=%3, since_install=%4s, since_spawn=%5s)")
                .arg(description)
                .arg(CoachPorts::coachHttp)
                .arg(lifecycle, secs(sinceInstall), secs(sinceSpawn)));
    // Keyed by type and not by text, since texts can vary from one failure to the next and would
    // slip past the limit.
    const QString type = exceptionTypeName(error);
    const auto last = m_unreachableReportedAt.constFind(type);
    // After a report at 08:00 the same type is silent at 13:59 and reported again at 14:00, when
    // 21600 seconds have passed. A different type has its own clock.
    if (last != m_unreachableReportedAt.constEnd() && last->secsTo(now) < kReportThrottleSecs) return;
    // Noted before sending, so a warning that fails to go out also uses up the interval and is not
    // tried on each check.
    m_unreachableReportedAt.insert(type, now);
    try {
        const QString port = QString::number(CoachPorts::coachHttp);
        // An unknown time is sent as an empty value instead of 0, which would read as just now.
        const auto orNull = [](const std::optional<qint64>& s) { return s ? QVariant(*s) : QVariant(); };
        SentryService::instance().captureWarning(
            QStringLiteral("Coach patch check: coach not reachable"), {QStringLiteral("coach-patch-check-unreachable"), type},
            {{QStringLiteral("coach_http"), port}, {QStringLiteral("coach_lifecycle"), lifecycle}, {QStringLiteral("error_type"), type}},
            {{QStringLiteral("error"), SecretRedactor::redact(description)}, {QStringLiteral("coach_http"), port},
             {QStringLiteral("coach_lifecycle"), lifecycle}, {QStringLiteral("seconds_since_patch_install"), orNull(sinceInstall)},
             {QStringLiteral("seconds_since_spawn"), orNull(sinceSpawn)}, {QStringLiteral("seconds_since_restart_request"), orNull(sinceAction)}});
    } catch (...) {
    }
}

// Clears the last outcome, sends the request and handles an unreachable coach by waiting or
// reporting. The flag set at the start stops a status refresh from changing the state in between.
QCoro::Task<void> CoachPatchService::checkForPatch() {
    if (!canStartAction()) co_return;
    m_actionRunning = true;
    m_lastCheckOutcome = CoachPatchCheckOutcome::none;
    m_checkOutcomeMessage.reset();
    setPatchState(CoachPatchState::checking);
    // Gives a check a minimum length of 700 ms. If the answer is in after 200 ms, the remaining
    // 500 ms are waited out before the last signal.
    const qint64 shownUntil = Clock::instance().monotonicMs() + 700;
    const RequestError request = co_await requestUpdateAndRestart();
    if (request.error) {
        // The grace test runs after the failure, so it sees the lifecycle as it is now and not as
        // it was when the check began.
        if (inRestartGrace()) co_await waitRestartThenRetry(request.error);
        else reportUnreachable(request.error);
    }
    // Several branches of the request publish their state with the flag still set, so it is
    // cleared here for all of them.
    m_actionRunning = false;
    const qint64 rest = shownUntil - Clock::instance().monotonicMs();
    if (rest > 0) {
        co_await Clock::instance().delay(rest);
        // The earlier signals may have gone out while the action was still running; this one lets
        // listeners read the state again with the flag cleared.
        Q_EMIT changed();
    }
}
