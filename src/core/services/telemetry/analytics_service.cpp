/*
 * Reports product events to a PostHog endpoint over HTTP and keeps an in-memory log of them with
 * their delivery status. init settles the identity, then token, host and network access; until
 * that succeeds and consent is given, logEvent drops events. An accepted event waits for a
 * one-time system probe, gains the standard properties, is cleaned, logged as pending and posted.
 * The reply sets its status, and an event that got no HTTP answer goes to a queue file, which the
 * next init sends as one batch or deletes when consent is missing. Identity, session figures and
 * rank data are shared members that later events pick up and reset() renews.
 */
#include "core/services/telemetry/analytics_service.h"

#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/child_signals.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "core/json/json_read.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace {
// Passed to each request as its transfer timeout. A request cut off before any response arrives
// has no HTTP status and so counts as 0, which makes sendEntry queue the event.
constexpr int kTimeoutMs = 10'000;

// Rounds by way of decimal text, so the JSON shows two decimals at most: 4.6875 becomes "4.69" and
// then 4.69.
double round2(double v) { return QString::number(v, 'f', 2).toDouble(); }

// The text carries milliseconds, three decimals, and ends in Z because the time is converted to
// UTC first, as in 10:00:00.123Z.
QString isoUtcMicros(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Every text that leaves goes through the redactor; caller-supplied Steam id keys are dropped.
Json cleanProperties(const Json& value) {
    // Objects and arrays are rebuilt rather than edited, and nested values come back through this
    // function, so the key test and the redaction hold at every depth.
    if (value.is_object()) {
        Json o = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A blocked key goes together with its whole value; nothing below it is looked at or
            // kept.
            if (SentryService::isBlockedKey(QString::fromStdString(it.key()))) continue;
            o[it.key()] = cleanProperties(it.value());
        }
        return o;
    }
    if (value.is_array()) {
        Json a = Json::array();
        for (const auto& e : value) a.push_back(cleanProperties(e));
        return a;
    }
    if (value.is_string()) return jr::ss(SecretRedactor::redact(QString::fromStdString(value.get<std::string>())));
    // Numbers, booleans and null pass unchanged.
    return value;
}

// The process's resident memory in bytes, or none when it cannot be read.
std::optional<double> residentBytes() {
    // The second field of statm is the resident size in pages, not bytes. With 1200 pages of 4096
    // bytes the result is 4,915,200.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() < 2) return std::nullopt;
    bool ok = false;
    const qint64 pages = parts.at(1).toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // A field that is not a number or an unusable page size gives none, so a bad reading never
    // enters the averages as zero.
    if (!ok || pageSize <= 0) return std::nullopt;
    return double(pages) * double(pageSize);
}
} // namespace

QString eventStatusText(EventStatus status) {
    switch (status) {
    case EventStatus::pending: return QStringLiteral("EventStatus.pending");
    case EventStatus::sent: return QStringLiteral("EventStatus.sent");
    case EventStatus::failed: return QStringLiteral("EventStatus.failed");
    }
    return {};
}

AnalyticsService& AnalyticsService::instance() {
    static AnalyticsService* service = new AnalyticsService(); // lives until exit
    return *service;
}

AnalyticsService::AnalyticsService(QObject* parent) : QObject(parent) {}
AnalyticsService::~AnalyticsService() = default;

QString AnalyticsService::defaultQueueFile() { return AppPaths::appSupportDir() + QStringLiteral("/analytics_queue.jsonl"); }

// Clock milliseconds, an underscore and a random number from 0 to 2147483646. The random part
// keeps ids apart when two are made in the same millisecond.
QString AnalyticsService::newAnonymousId() {
    return QString::number(Clock::instance().nowMsSinceEpoch()) + QLatin1Char('_') +
           QString::number(QRandomGenerator::global()->bounded(2147483647));
}

// Consent is asked for afresh on each call, so a withdrawal takes effect without another init. The
// network manager is part of the test because post() uses it unchecked.
bool AnalyticsService::gateOpen() const {
    return m_initialized && !m_token.isEmpty() && m_nam && TelemetryService::instance().consentGiven();
}

// Under the test harness only these two loopback names may be contacted, compared exactly; any
// other host keeps events local. Callers test this before post(), which does not test it itself.
bool AnalyticsService::hostAllowed() const {
    if (!isTestHarness()) return true;
    const QString host = QUrl(m_host).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

// Never throws: a missing store takes the same path as a failed write. The id in memory stays in
// use either way, so a failure costs only its survival to the next run.
void AnalyticsService::persistIdentity() {
    try {
        if (!m_store.write) throw std::runtime_error("no identity store");
        m_store.write(m_distinctId);
        consoleLog(QStringLiteral("[PostHog] distinct_id persisted locally key=posthog_distinct_id value=") + m_distinctId);
    } catch (...) {
        consoleLog(QStringLiteral("[PostHog] Failed to persist distinct_id locally"));
    }
}

void AnalyticsService::init(const QString& token, const QString& host, IdentityStore store, const QString& queueFile) {
    m_store = std::move(store);
    m_queueFile = queueFile.isEmpty() ? defaultQueueFile() : queueFile;
    QString stored;
    try {
        if (m_store.read) stored = m_store.read();
    } catch (...) {
        // A failed read counts as no stored id, so a new one is made and written below.
        stored.clear();
    }
    // The identity is settled before the token is looked at, so there is a distinct id even when
    // the empty-token return below leaves the service uninitialised.
    if (!stored.isEmpty()) {
        m_distinctId = stored;
    } else {
        m_distinctId = newAnonymousId();
        persistIdentity();
    }
    const QString trimmedToken = token.trimmed();
    if (trimmedToken.isEmpty()) return;
    m_token = trimmedToken;
    // An empty host falls back to the default. Trailing slashes are then cut because the request
    // paths begin with one: "host//" plus "/capture/" has to become "host/capture/".
    m_host = host.trimmed().isEmpty() ? kDefaultHost : host.trimmed();
    while (m_host.endsWith(QLatin1Char('/'))) m_host.chop(1);
    m_nam = std::make_unique<QNetworkAccessManager>();
    // The project token is in the body; a redirect must not carry it elsewhere.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A start time that is already set is kept, so a repeated init does not restart the session
    // clock.
    if (!m_sessionStart) m_sessionStart = Clock::instance().nowUtc();
    m_initialized = true;
    // flushQueue() does not test consent itself, so it has to be tested here. The network manager
    // and host must be ready by this point too.
    if (TelemetryService::instance().consentGiven()) flushQueue();
    else QFile::remove(m_queueFile); // withdrawn consent: earlier events must never go out
}

// Runs `then` once the system facts are known: at once when they are, otherwise after the GPU
// probe ends, in order of arrival. The facts are gathered a single time and reused for later
// events.
void AnalyticsService::ensureSystemInfo(std::function<void()> then) {
    if (m_systemReady) {
        if (then) then();
        return;
    }
    // Stored before the test for a running probe, so callers that arrive during it are queued as
    // well and share its result instead of starting another process.
    if (then) m_systemWaiters.push_back(std::move(then));
    if (m_systemCollecting) return;
    m_systemCollecting = true;

    if (m_platform.isEmpty()) m_platform = QStringLiteral("linux");
    if (m_cpuCount == 0) m_cpuCount = QThread::idealThreadCount();
    try {
        m_displayCount = displayCount ? displayCount() : 1;
        if (m_displayCount <= 0) m_displayCount = 1;
    } catch (...) {
        // A display counter that throws, or answers zero or less, is taken as one display.
        m_displayCount = 1;
    }
    QFile meminfo(meminfoPath);
    if (meminfo.open(QIODevice::ReadOnly)) {
        static const QRegularExpression re(QStringLiteral("^MemTotal:\\s+(\\d+)\\s+kB"), QRegularExpression::MultilineOption);
        const auto m = re.match(QString::fromLatin1(meminfo.readAll()));
        if (m.hasMatch()) {
            // meminfo gives the total in units of 1024 bytes, so one division yields megabytes:
            // 16384000 becomes 16000. When the line is missing or zero the field stays unset and
            // the property is left out of events.
            const qint64 kb = m.captured(1).toLongLong();
            if (kb > 0) m_ramTotalMb = qRound64(double(kb) / 1024.0);
        }
    }
    if (m_appVersion.isEmpty()) {
        std::optional<QString> v;
        try {
            if (versionReader) v = versionReader();
            else if (!QCoreApplication::applicationVersion().isEmpty()) v = QCoreApplication::applicationVersion();
        } catch (...) {
            v.reset();
        }
        // "unknown" is stored like a real version, so the property always has a text.
        m_appVersion = v && !v->isEmpty() ? *v : QStringLiteral("unknown");
    }

    // The GPU line comes from lspci itself, filtered here: no shell is involved.
    auto* proc = new QProcess(this);
    ChildSignals::restoreOnStart(*proc);
    // Common end of the probe for success and failure. On failure m_gpu keeps the value it had,
    // and the waiting events still go ahead without a GPU line.
    auto finish = [this, proc](bool ok) {
        if (ok) {
            QStringList vga;
            const QStringList lines = QString::fromLocal8Bit(proc->readAllStandardOutput()).split(QLatin1Char('\n'));
            for (const QString& line : lines)
                if (line.contains(QLatin1String("vga"), Qt::CaseInsensitive)) vga << line;
            const QString text = vga.join(QLatin1Char('\n')).trimmed();
            m_gpu = text.isEmpty() ? QStringLiteral("unknown") : text;
        }
        proc->deleteLater();
        // Has to be set before the waiters run: one that calls ensureSystemInfo() again must be
        // served directly instead of being queued behind a probe that is over.
        m_systemReady = true;
        m_systemCollecting = false;
        // The list is moved out and cleared first, so the loop walks a local copy that calls made
        // by a waiter cannot change.
        auto waiters = std::move(m_systemWaiters);
        m_systemWaiters.clear();
        for (auto& w : waiters) w();
    };
    connect(proc, &QProcess::finished, this, [proc, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    // Only a failed start is handled here, because QProcess sends no finished() for it. A crash
    // does send finished(), and handling it here too would run the waiters' step twice.
    connect(proc, &QProcess::errorOccurred, this, [finish, proc](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            // Cuts the remaining connections so that finish cannot be reached a second time for
            // this process.
            proc->disconnect();
            finish(false);
        }
    });
    proc->start(gpuProbeProgram, {});
}

// Called once per logged event, so the session figures follow event activity and not a timer. The
// average is taken over all samples since the last reset().
void AnalyticsService::sampleMemory() {
    // A memory figure that cannot be read only costs this sample.
    const std::optional<double> bytes = residentBytes();
    if (!bytes) return;
    // Megabytes of 1024 x 1024 bytes: 4,915,200 bytes give 4.6875.
    const double mb = *bytes / 1048576.0;
    m_memorySamples.append(mb);
    double sum = 0;
    for (double v : m_memorySamples) sum += v;
    m_memoryAvg = sum / m_memorySamples.size();
    m_memoryMax = m_memoryMax ? std::max(*m_memoryMax, mb) : mb;
}

// Builds the properties that logEvent adds to every event. Optional figures are left out when
// unknown instead of being sent as zero, so a missing key means "not measured".
Json AnalyticsService::standardProperties(const QString& screen) const {
    Json p = Json::object();
    p["timestamp"] = jr::ss(isoUtcMicros(Clock::instance().nowUtc()));
    p["platform"] = "linux";
    p["app_version"] = jr::ss(m_appVersion.isEmpty() ? QStringLiteral("unknown") : m_appVersion);
    if (m_rankTier) p["rank_info"] = *m_rankTier;
    if (m_rankName && !m_rankName->isEmpty()) p["rank_name"] = jr::ss(*m_rankName);
    if (m_averageScore) p["average_vexarin_score"] = round2(*m_averageScore);
    p["system_cpu_cores"] = m_cpuCount;
    if (m_ramTotalMb) p["system_ram_total_mb"] = *m_ramTotalMb;
    p["system_gpu"] = jr::ss(m_gpu);
    p["system_display_count"] = m_displayCount;
    if (!m_memorySamples.isEmpty()) p["system_memory_current_mb"] = round2(m_memorySamples.last());
    if (m_uploadAvg) p["network_speed_avg_mbps_est"] = round2(*m_uploadAvg);
    if (m_fpsAvg) p["fps_with_app_running_avg"] = round2(*m_fpsAvg);
    if (m_fpsMax) p["fps_with_app_running_max"] = round2(*m_fpsMax);
    p["fps_without_app_running_avg"] = "unavailable_in_app";
    if (m_sessionStart) p["session_start_at"] = jr::ss(isoUtcMicros(*m_sessionStart));
    if (m_memoryAvg) p["session_memory_avg_mb"] = round2(*m_memoryAvg);
    if (m_memoryMax) p["session_memory_max_mb"] = round2(*m_memoryMax);
    if (!m_memorySamples.isEmpty()) {
        Json series = Json::array();
        for (int i = 0; i < m_memorySamples.size() && i < kMemorySeriesLength; ++i) series.push_back(round2(m_memorySamples.at(i)));
        // Sent as JSON text inside a string property, not as an array: samples 4.69 and 5.1 become
        // "[4.69,5.1]".
        p["session_memory_usage_over_time_mb"] = series.dump();
    }
    if (m_cpuAvg) p["session_cpu_used_avg_est_pct"] = round2(*m_cpuAvg);
    if (m_cpuMax) p["session_cpu_used_max_est_pct"] = round2(*m_cpuMax);
    // One screen name fills three keys; with no known screen all three are absent.
    if (!screen.isEmpty()) {
        p["screen_name"] = jr::ss(screen);
        p["$screen_name"] = jr::ss(screen);
        p["$current_url"] = jr::ss(screen);
    }
    return p;
}

void AnalyticsService::logEvent(const QString& eventName, const QVariantMap& parameters) {
    if (!gateOpen()) return;
    ensureSystemInfo([this, eventName, parameters] {
        // The probe may have taken a while, and consent can have been withdrawn in that time, so
        // the gate is tested again before anything is recorded.
        if (!gateOpen()) return;
        // Before standardProperties(), so this event already carries the new memory sample.
        sampleMemory();
        // The caller's "screen_name" comes first, then "$screen_name", then the screen last given
        // to logScreenView().
        QString screen = parameters.value(QStringLiteral("screen_name")).toString();
        if (screen.isEmpty()) screen = parameters.value(QStringLiteral("$screen_name")).toString();
        if (screen.isEmpty() && m_screen) screen = *m_screen;
        Json props = SentryService::toJson(QVariant(parameters));
        if (!props.is_object()) props = Json::object();
        const Json standard = standardProperties(screen);
        // Standard values replace caller parameters of the same name, so a caller cannot override
        // the timestamp or platform, for example.
        for (auto it = standard.begin(); it != standard.end(); ++it) props[it.key()] = it.value();
        // Cleaned after the merge, so the standard values are covered too. The log and the pending
        // reply share this one entry, which is how a later status change shows up in the log.
        auto entry = std::make_shared<EventEntry>(EventEntry{eventName, cleanProperties(props), EventStatus::pending});
        m_log.prepend(entry);
        notify();
        sendEntry(entry);
    });
}

void AnalyticsService::logScreenView(const QString& screenName) {
    // Remembered even when the gate is closed, so events sent once it opens still name the current
    // screen.
    m_screen = screenName;
    logEvent(screenName + QStringLiteral("_view"), {{QStringLiteral("screen_name"), screenName},
                                                    {QStringLiteral("$screen_name"), screenName},
                                                    {QStringLiteral("$current_url"), screenName}});
}

// Sends one logged event and records the outcome in it. Listeners are told again when the answer
// is in, after the first call that showed it as pending.
void AnalyticsService::sendEntry(const std::shared_ptr<EventEntry>& entry) {
    if (!gateOpen() || !hostAllowed()) return; // stays pending
    Json props = entry->properties;
    // Added to a copy and after the cleaning, so the identity goes out as it is while the logged
    // properties stay without it.
    props["distinct_id"] = jr::ss(m_distinctId);
    Json body = Json::object();
    body["api_key"] = jr::ss(m_token);
    body["event"] = jr::ss(SecretRedactor::redact(entry->name));
    body["distinct_id"] = jr::ss(m_distinctId);
    body["properties"] = props;
    // Basis of the upload estimate: 2,500 bytes are 20,000 bits, and over 100 ms that gives 0.02 /
    // 0.1 = 0.2 Mbps. The time includes the server's answer, so the figure is a low estimate.
    const qint64 bits = qint64(body.dump().size()) * 8;
    const qint64 started = Clock::instance().monotonicMs();
    post(QStringLiteral("/capture/"), body, [this, entry, body, bits, started](int status) {
        // At least one millisecond is assumed, which avoids dividing by zero on a very fast reply.
        // The monotonic clock keeps changes of the system time out of the result.
        const double seconds = std::max<qint64>(1, Clock::instance().monotonicMs() - started) / 1000.0;
        m_uploadCount += 1;
        m_uploadSum += double(bits) / 1'000'000.0 / seconds;
        m_uploadAvg = m_uploadSum / double(m_uploadCount);
        // Anything but 200 or 201 is marked failed, including an event queued for the next start.
        // An event the server answered with an error is not queued.
        entry->status = (status == 200 || status == 201) ? EventStatus::sent : EventStatus::failed;
        // No answer at all: the host was unreachable, so keep the event for the next start.
        if (status == 0) enqueue(body);
        notify();
    });
}

// Sends a JSON body and calls `done` with the HTTP status, or 0 when there was no HTTP answer.
// Callers must have made sure that m_nam exists.
void AnalyticsService::post(const QString& path, const Json& body, std::function<void(int)> done) {
    QNetworkRequest req(QUrl(m_host + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setTransferTimeout(kTimeoutMs);
    ++m_inFlight;
    QNetworkReply* reply = m_nam->post(req, QByteArray::fromStdString(body.dump()));
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        // Lowered before `done` runs, so the count no longer includes this request when the
        // callback looks at it.
        --m_inFlight;
        done(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    });
}

// Appends one event to the queue file, one JSON object per line. The body must hold "event",
// "distinct_id" and "properties"; only these are copied, so the project token is not written to
// disk.
void AnalyticsService::enqueue(const Json& captureBody) {
    Json event = Json::object();
    event["event"] = captureBody["event"];
    event["distinct_id"] = captureBody["distinct_id"];
    event["properties"] = captureBody["properties"];
    // Repeated at the top level so that a batch sent at a later start still carries the time at
    // which the event happened.
    event["timestamp"] = captureBody["properties"].value("timestamp", std::string());
    QStringList lines;
    QFile in(m_queueFile);
    if (in.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        in.close();
    }
    // dump() without indentation escapes line breaks inside texts, so an event always takes
    // exactly one line.
    lines.append(QString::fromStdString(event.dump()));
    while (lines.size() > kMaxQueued) lines.removeFirst(); // oldest go first
    AppPaths::ensurePrivateDir(QFileInfo(m_queueFile).absolutePath());
    QFile out(m_queueFile);
    // The whole file is rewritten, and a newly created one is readable and writable by the owner
    // alone. If it cannot be opened the event is not kept.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// Sends the queued events as one batch. The caller is responsible for consent and for a ready
// network manager.
void AnalyticsService::flushQueue() {
    if (!hostAllowed()) return;
    QFile in(m_queueFile);
    if (!in.open(QIODevice::ReadOnly)) return;
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    in.close();
    Json batch = Json::array();
    for (const QString& line : lines) {
        try {
            Json e = jr::parseJsonText(line.toUtf8());
            if (e.is_object()) batch.push_back(e);
        } catch (...) {
            // A damaged line is dropped; the rest still go.
        }
    }
    // Nothing usable was found, so the file is removed instead of being read again at every start.
    if (batch.empty()) {
        QFile::remove(m_queueFile);
        return;
    }
    Json body = Json::object();
    body["api_key"] = jr::ss(m_token);
    body["batch"] = batch;
    // The path is copied so that the answer removes the file that was read, even if m_queueFile
    // has changed by then.
    const QString file = m_queueFile;
    post(QStringLiteral("/batch/"), body, [this, file](int status) {
        // Success or a 4xx refusal ends the queue's life. No answer, a redirect or a server error
        // keeps the file, and the next init tries again.
        if (status >= 200 && status < 300) QFile::remove(file);
        else if (status >= 400 && status < 500) QFile::remove(file); // would never be taken
        Q_EMIT batchAnswered(status);
    });
}

// Switches the identity to the Steam id. With the gate closed this is a local change only; with it
// open, an event that links the former id to the new one is sent as well.
void AnalyticsService::identify(const QString& steamId) {
    if (!gateOpen()) {
        m_distinctId = steamId;
        persistIdentity();
        return;
    }
    // Repeated calls for the same player stop here, so the link is not sent again.
    if (m_distinctId == steamId) return;
    // Kept before the overwrite because the link event needs both ids.
    const QString old = m_distinctId;
    m_distinctId = steamId;
    persistIdentity();
    consoleLog(QStringLiteral("[PostHog] identify: ") + old + QStringLiteral(" → ") + steamId);
    if (!hostAllowed()) return;
    Json body = Json::object();
    body["api_key"] = jr::ss(m_token);
    body["event"] = "$identify";
    body["distinct_id"] = jr::ss(steamId);
    // The identity mapping itself: the Steam id is the identity here, so it is kept.
    body["properties"] = Json{{"$anon_distinct_id", jr::ss(old)}, {"$set", Json{{"steam_id", jr::ss(steamId)}}}};
    post(QStringLiteral("/capture/"), body, [](int) {});
}

// Replaces all three values together, so passing none removes the property from later events. It
// also starts the system probe early, which shortens the wait of the first event.
void AnalyticsService::setRankInfo(std::optional<int> rankTier, std::optional<QString> rankName,
                                   std::optional<double> averageScore) {
    m_rankTier = rankTier;
    m_rankName = std::move(rankName);
    m_averageScore = averageScore;
    ensureSystemInfo();
}

// Starts a new anonymous session, so later events carry neither the former id nor its rank and
// measurements. System facts, the current screen and the event log stay.
void AnalyticsService::reset() {
    m_distinctId = newAnonymousId();
    consoleLog(QStringLiteral("[PostHog] Generated distinct_id on reset: ") + m_distinctId);
    persistIdentity();
    m_rankTier.reset();
    m_rankName.reset();
    m_averageScore.reset();
    m_sessionStart = Clock::instance().nowUtc();
    m_memorySamples.clear();
    m_memoryAvg.reset();
    m_memoryMax.reset();
    // Has to be zeroed along with the averages, since recordFrame() uses this count as the weight
    // of the earlier frames.
    m_frameCount = 0;
    m_fpsSum = 0;
    m_fpsAvg.reset();
    m_fpsMax.reset();
    m_cpuAvg.reset();
    m_cpuMax.reset();
    m_uploadCount = 0;
    m_uploadSum = 0;
    m_uploadAvg.reset();
}

// Takes times in microseconds and updates the running frame-rate and load figures without storing
// single frames.
void AnalyticsService::recordFrame(qint64 vsyncStart, qint64 buildStart, qint64 buildFinish, qint64 rasterStart,
                                   qint64 rasterFinish) {
    const qint64 frameTime = rasterFinish - vsyncStart;
    // Zero or negative spans are ignored, which also prevents the division by zero below.
    if (frameTime < 1) return;
    ++m_frameCount;
    // A frame of 20,000 microseconds counts as 50 frames per second.
    const double fps = 1'000'000.0 / double(frameTime);
    m_fpsSum += fps;
    m_fpsAvg = m_fpsSum / double(m_frameCount);
    m_fpsMax = m_fpsMax ? std::max(*m_fpsMax, fps) : fps;
    // Build plus raster time as a share of a frame of about one sixtieth of a second: 4,000 +
    // 6,000 gives roughly 60 percent. Slow frames can exceed 100.
    const double load = double((buildFinish - buildStart) + (rasterFinish - rasterStart)) / 16666.0 * 100.0;
    // Running mean weighted by the frames before this one: an average of 50 after one frame and a
    // load of 70 give (50 x 1 + 70) / 2 = 60.
    m_cpuAvg = m_cpuAvg ? (*m_cpuAvg * double(m_frameCount - 1) + load) / double(m_frameCount) : load;
    m_cpuMax = m_cpuMax ? std::max(*m_cpuMax, load) : load;
}

// Returns copies, newest first. A status that changes later does not show in a list already handed
// out, so listeners have to fetch it again.
QList<EventEntry> AnalyticsService::eventLog() const {
    QList<EventEntry> out;
    for (const auto& e : m_log) out.append(*e);
    return out;
}

// Calls the listeners directly, before returning, and passes no data.
void AnalyticsService::notify() {
    for (const auto& l : m_listeners) l();
}
