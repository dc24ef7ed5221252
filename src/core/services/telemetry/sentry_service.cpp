/*
 * Builds error, warning, message, performance and transaction events as JSON and hands them to the
 * transport that start() creates. A capture call asks for consent, fills a base event, merges the
 * scope tags with its own and passes the result to send(), which attaches breadcrumbs, enriches,
 * scrubs and wraps it as an envelope item. User ids, extras, scope tags and breadcrumbs live on
 * the service and flow into later events. Until start() has produced a transport, tags, extras and
 * breadcrumbs still collect, but events are dropped. The free functions at the end route through
 * the shared instance.
 */
#include "core/services/telemetry/sentry_service.h"

#include "core/services/error_reporting.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/telemetry_service.h"
#include "core/json/json_read.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <exception>
#include <execinfo.h>

namespace {
// 32 hex digits: a UUID without braces or dashes, the form Sentry uses for event and trace ids.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')); }

QString isoUtc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Each non-blank line becomes one frame, with the whole trimmed line as its function name. A trace
// "a\nb\nc" gives the frames c, b, a. An empty trace gives an empty array, which makes
// captureException leave the stack trace out.
Json frames(const QString& stackTrace) {
    Json out = Json::array();
    QStringList lines = stackTrace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sentry lists the oldest frame first; a printed trace starts with the newest.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (!line.isEmpty()) out.push_back(Json{{"function", jr::ss(line)}});
    }
    return out;
}

// shapeCommon copies a context only if its name is in this list or the next. A capture method that
// writes a context under a new name must add that name, or the context is lost before sending.
const QStringList kStandardContexts = {QStringLiteral("os"),      QStringLiteral("device"),
                                       QStringLiteral("app"),     QStringLiteral("browser"),
                                       QStringLiteral("gpu"),     QStringLiteral("runtime")};
// Contexts this facade writes itself; rebuilding the contexts keeps them.
const QStringList kFacadeContexts = {QStringLiteral("handled_warning"), QStringLiteral("coach_incident"),
                                     QStringLiteral("coach_heartbeat"), QStringLiteral("coach_forensics"),
                                     QStringLiteral("perf_alert"),      QStringLiteral("trace")};
} // namespace

// The object is never deleted, so its destructor does not run at exit and late reports can still
// reach it.
SentryService& SentryService::instance() {
    static SentryService* service = new SentryService(); // lives until exit
    return *service;
}

SentryService::SentryService(QObject* parent) : QObject(parent) {}

// The installed handler captures `this`, so it has to be removed before the object goes away.
SentryService::~SentryService() {
    if (m_handlerInstalled) setErrorReportHandler(nullptr);
}

// Asked afresh on each call and not cached here, so a change of consent takes effect at the next
// capture.
bool SentryService::consent() { return TelemetryService::instance().consentGiven(); }

QString SentryService::defaultQueueDir() { return AppPaths::appSupportDir() + QStringLiteral("/sentry_queue"); }

CrashReportingOptions SentryService::configureCrashReporting(const QString& builtInDsn, const QString& versionWithBuild) {
    CrashReportingOptions o;
    const bool on = consent();
    o.dsn = on ? builtInDsn : QString();
    if (!versionWithBuild.isEmpty()) o.release = QStringLiteral("vexarin-linux@") + versionWithBuild;
    o.tracesSampleRate = on ? 0.25 : 0;
    o.profilesSampleRate = on ? 0.1 : 0;
    return o;
}

// Can be called again with new options: the old transport goes first, so no path out of here
// leaves one with an outdated DSN. Returns false only for a DSN that cannot be parsed; an empty
// one is a deliberate "off" and counts as success.
bool SentryService::start(const CrashReportingOptions& options) {
    m_options = options;
    const QString dir = options.queueDir.isEmpty() ? defaultQueueDir() : options.queueDir;
    m_options.queueDir = dir;
    m_transport.reset();
    if (options.dsn.isEmpty()) {
        // Without consent nothing from earlier runs may go out either.
        SentryTransport::clearQueue(dir);
        return true;
    }
    const auto dsn = SentryDsn::parse(options.dsn);
    if (!dsn) {
        consoleLog(QStringLiteral("[Sentry] DSN cannot be read; crash reporting is off"));
        return false;
    }
    m_transport = std::make_unique<SentryTransport>(*dsn, dir);
    // Consent is read again because the options may have been built earlier. The transport is kept
    // either way, since the capture methods ask for consent themselves; only what is left from
    // earlier runs is sent or discarded here.
    if (consent()) m_transport->flushQueue();
    else SentryTransport::clearQueue(dir);
    return true;
}

void SentryService::installAsErrorReportHandler() {
    m_handlerInstalled = true;
    setErrorReportHandler([this](const ErrorReport& r) {
        // The console keeps every report, whatever the consent.
        consoleLog(QStringLiteral("[Report] %1: %2").arg(r.reason, r.error));
        if (r.warning) {
            // The fingerprint is the reason alone, so warnings with the same reason group together
            // even when their error texts differ.
            captureWarning(r.reason + QStringLiteral(": ") + r.error, {r.reason},
                           r.tags, r.extras);
            return;
        }
        // These extras join the service-wide set, because captureException takes none;
        // productContext then copies that set into the event's "vexarin" context.
        for (auto it = r.extras.cbegin(); it != r.extras.cend(); ++it) setExtra(it.key(), it.value());
        captureException(QStringLiteral("Exception"), r.error, currentStackTrace(), r.reason, r.tags);
    });
}

// Case does not matter: "SteamID" becomes "steamid" and matches. The whole key is compared, not a
// part of it.
bool SentryService::isBlockedKey(const QString& key) {
    const QString k = key.toLower();
    return k == QLatin1String("steam_id") || k == QLatin1String("steamid");
}

// Maps and lists convert recursively. A type without its own case falls back to its string form,
// which is empty if QVariant cannot convert it.
Json SentryService::toJson(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return nullptr;
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // JSON has no NaN or infinity, so such numbers become null.
        return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case QMetaType::QVariantMap: {
        Json o = Json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) o[jr::ss(it.key())] = toJson(it.value());
        return o;
    }
    case QMetaType::QVariantHash: {
        Json o = Json::object();
        const QVariantHash m = v.toHash();
        for (auto it = m.cbegin(); it != m.cend(); ++it) o[jr::ss(it.key())] = toJson(it.value());
        return o;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json a = Json::array();
        for (const QVariant& e : v.toList()) a.push_back(toJson(e));
        return a;
    }
    default: return jr::ss(v.toString());
    }
}

// Rebuilds the value instead of editing it: blocked keys vanish at any depth, strings pass through
// the redactor, and numbers, booleans and null are returned as they are.
Json SentryService::scrubForSending(const Json& value) {
    if (value.is_object()) {
        Json o = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (isBlockedKey(key)) continue;
            o[it.key()] = scrubForSending(it.value());
        }
        return o;
    }
    if (value.is_array()) {
        Json a = Json::array();
        for (const auto& e : value) a.push_back(scrubForSending(e));
        return a;
    }
    if (value.is_string()) return jr::ss(SecretRedactor::redact(QString::fromStdString(value.get<std::string>())));
    return value;
}

// Drops blocked keys at the top level only; those in nested maps go when send() runs
// scrubForSending over the finished event.
Json SentryService::scrubbedMap(const QVariantMap& map) const {
    Json o = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isBlockedKey(it.key())) o[jr::ss(it.key())] = toJson(it.value());
    }
    return o;
}

// Setting a key again replaces its value. Extras are kept whatever the consent, since consent is
// checked when an event is captured.
void SentryService::setExtra(const QString& key, const QVariant& value) {
    if (isBlockedKey(key)) return;
    m_extras[jr::ss(key)] = toJson(value);
}

void SentryService::clearUser() {
    m_userId.reset();
    m_preloginId.reset();
}

void SentryService::ensurePlatform() {
    if (!m_platform) m_platform = QStringLiteral("linux");
}

// The version is settled at the first call and then reused. A reader, when set, takes the place of
// Qt's application version entirely; if it throws or returns nothing or an empty string, the
// version stays "unknown".
void SentryService::ensureAppVersion() {
    if (m_appVersion) return;
    std::optional<QString> v;
    try {
        if (versionReader) v = versionReader();
        else if (!QCoreApplication::applicationVersion().isEmpty()) v = QCoreApplication::applicationVersion();
    } catch (...) {
        v.reset();
    }
    m_appVersion = v && !v->isEmpty() ? *v : QStringLiteral("unknown");
}

void SentryService::setScopeTag(const QString& key, const QString& value) {
    if (!isBlockedKey(key)) m_scopeTags[jr::ss(key)] = jr::ss(value);
}

// Both values are read before either tag is set, so a reader that throws leaves the previous tags
// untouched. Patch 7 gives "7", no patch gives "baseline", and an empty track gives "stable".
void SentryService::applyPatchTags(const std::function<std::optional<int>()>& readPatchNumber,
                                   const std::function<QString()>& readTrack) {
    try {
        const std::optional<int> patch = readPatchNumber ? readPatchNumber() : std::nullopt;
        QString track = readTrack ? readTrack() : QString();
        if (track.isEmpty()) track = QStringLiteral("stable");
        const QString number = patch ? QString::number(*patch) : QStringLiteral("baseline");
        setScopeTag(QStringLiteral("codepush_patch_number"), number);
        setScopeTag(QStringLiteral("codepush_track"), track);
        consoleLog(QStringLiteral("[Sentry] patch tags: codepush_patch_number=%1 codepush_track=%2").arg(number, track));
    } catch (const std::exception& e) {
        consoleLog(QStringLiteral("[Sentry] patch tagging failed (non-fatal): ") + QString::fromUtf8(e.what()));
    } catch (...) {
        consoleLog(QStringLiteral("[Sentry] patch tagging failed (non-fatal): unknown error"));
    }
}

// The common start of events and transactions, with a fresh id and the current time on each call.
// Callers overwrite what differs: the capture methods replace the tags, and a transaction drops
// the level and sets its own timestamp.
Json SentryService::baseEvent(const QString& level) const {
    Json e = Json::object();
    e["event_id"] = jr::ss(newId());
    e["timestamp"] = jr::ss(isoUtc(Clock::instance().nowUtc()));
    e["platform"] = "native";
    e["level"] = jr::ss(level);
    e["logger"] = "vexarin";
    if (!m_options.release.isEmpty()) e["release"] = jr::ss(m_options.release);
    e["sdk"] = Json{{"name", "vexarin.native"}, {"version", "1.0"}};
    e["contexts"] = Json{{"os", Json{{"name", "Linux"}}}};
    e["tags"] = m_scopeTags;
    return e;
}

// Starts from a copy of the scope tags, so on the same key the event's own tag wins and the stored
// scope does not change. Values are sent as strings.
Json SentryService::scopedTags(const QVariantMap& tags) const {
    Json t = m_scopeTags;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (!isBlockedKey(it.key())) t[jr::ss(it.key())] = jr::ss(it.value().toString());
    }
    return t;
}

void SentryService::captureException(const QString& errorType, const QString& error, const QString& stackTrace,
                                     const QString& reason, const QVariantMap& tags) {
    if (!consent()) return;
    try {
        ensurePlatform();
        ensureAppVersion();
        Json e = baseEvent(QStringLiteral("error"));
        Json ex = Json{{"type", jr::ss(errorType)}, {"value", jr::ss(error)}};
        const Json fr = frames(stackTrace);
        // The stack trace is left out altogether when there are no frames, rather than sent empty.
        if (!fr.empty()) ex["stacktrace"] = Json{{"frames", fr}};
        e["exception"] = Json{{"values", Json::array({ex})}};
        e["tags"] = scopedTags(tags);
        // shapeCommon later merges this object into the full product context, so the reason
        // survives the rebuilding of the contexts.
        if (!reason.isEmpty()) e["contexts"]["vexarin"] = Json{{"reason", jr::ss(reason)}};
        send(std::move(e), {});
    } catch (...) {
        // Reporting must never break the caller.
    }
}

void SentryService::captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                                   const QVariantMap& extras) {
    captureMessage(message, QStringLiteral("warning"), fingerprint, tags, extras);
}

void SentryService::captureMessage(const QString& message, const QString& level, const QStringList& fingerprint,
                                   const QVariantMap& tags, const QVariantMap& extras) {
    if (!consent()) return;
    try {
        Json e = baseEvent(level);
        e["message"] = Json{{"formatted", jr::ss(message)}};
        // With no fingerprint the field is omitted, and Sentry falls back to its own grouping.
        if (!fingerprint.isEmpty()) e["fingerprint"] = toJson(QVariant(fingerprint));
        e["tags"] = scopedTags(tags);
        if (!extras.isEmpty()) e["contexts"]["handled_warning"] = scrubbedMap(extras);
        send(std::move(e), {});
    } catch (...) {
    }
}

// Keeps the newest kMaxBreadcrumbs entries, dropping the oldest. They are not cleared after an
// event, so consecutive events can carry the same breadcrumbs.
void SentryService::addBreadcrumb(const QString& message, const QString& category, const QVariantMap& data,
                                  const QString& level) {
    if (!consent()) return;
    try {
        Json b = Json::object();
        b["message"] = jr::ss(message);
        if (!category.isEmpty()) b["category"] = jr::ss(category);
        if (!data.isEmpty()) b["data"] = scrubbedMap(data);
        b["timestamp"] = jr::ss(isoUtc(Clock::instance().nowUtc()));
        b["level"] = jr::ss(level);
        // Redacted when kept, so a secret never sits in memory waiting for the next event either.
        m_breadcrumbs.append(scrubForSending(b));
        while (m_breadcrumbs.size() > kMaxBreadcrumbs) m_breadcrumbs.removeFirst();
    } catch (...) {
    }
}

void SentryService::addTelemetryBreadcrumb(const QString& message) {
    if (!consent()) return;
    m_breadcrumbs.append(scrubForSending(Json{{"message", jr::ss(message)}, {"timestamp", jr::ss(isoUtc(Clock::instance().nowUtc()))}}));
    while (m_breadcrumbs.size() > kMaxBreadcrumbs) m_breadcrumbs.removeFirst();
}

// Heartbeat and forensics become contexts only when given, so a missing context means the caller
// had none, while an empty map still shows up as an empty object.
void SentryService::captureCoachIncident(const QString& message, const QVariantMap& incident,
                                         const QStringList& fingerprint, const QString& level, const QVariantMap& tags,
                                         const QString& faulthandlerTail, const std::optional<QVariantMap>& forensics,
                                         const std::optional<QVariantMap>& heartbeat) {
    if (!consent()) return;
    try {
        Json e = baseEvent(level);
        e["message"] = Json{{"formatted", jr::ss(message)}};
        e["fingerprint"] = toJson(QVariant(fingerprint));
        e["tags"] = scopedTags(tags);
        e["contexts"]["coach_incident"] = scrubbedMap(incident);
        if (heartbeat) e["contexts"]["coach_heartbeat"] = scrubbedMap(*heartbeat);
        if (forensics) e["contexts"]["coach_forensics"] = scrubbedMap(*forensics);
        QList<SentryEnvelopeItem> attachments;
        if (!faulthandlerTail.isEmpty()) {
            // Attachments bypass scrubForSending, which sees only the event's JSON, so the dump
            // text has to be redacted here.
            attachments.append({QStringLiteral("attachment"), SecretRedactor::redact(faulthandlerTail).toUtf8(),
                                QStringLiteral("faulthandler.dump"), QStringLiteral("text/plain")});
        }
        send(std::move(e), attachments);
    } catch (...) {
    }
}

void SentryService::capturePerfAlert(const SentryPerfAlert& alert) {
    if (!consent()) return;
    try {
        Json e = baseEvent(QStringLiteral("warning"));
        e["message"] = Json{{"formatted", jr::ss(QStringLiteral("[perf] ") + alert.message)}};
        // Alerts group by kind and route; value, phase and message may differ within a group.
        e["fingerprint"] = Json::array({"perf", jr::ss(alert.kind), jr::ss(alert.route)});
        QVariantMap tags{{QStringLiteral("perf_alert"), alert.kind},
                         {QStringLiteral("perf_route"), alert.route},
                         {QStringLiteral("perf_phase"), alert.phase}};
        const QVariant state = alert.extra.value(QStringLiteral("coach_state"));
        // A missing key yields an invalid QVariant, whose type is not a string, so no tag is
        // added; the same holds for the driver below.
        if (state.typeId() == QMetaType::QString) tags.insert(QStringLiteral("perf_coach_state"), state);
        const QVariant driver = alert.extra.value(QStringLiteral("driver"));
        if (driver.typeId() == QMetaType::QString) tags.insert(QStringLiteral("perf_frame_driver"), driver);
        e["tags"] = scopedTags(tags);
        Json ctx = Json{{"value", alert.value}, {"message", jr::ss(alert.message)}};
        // The extra facts are written last, so an entry called "value" or "message" replaces the
        // one set above.
        for (auto it = alert.extra.cbegin(); it != alert.extra.cend(); ++it) ctx[jr::ss(it.key())] = toJson(it.value());
        e["contexts"]["perf_alert"] = ctx;
        send(std::move(e), {});
    } catch (...) {
    }
}

void SentryService::captureTransaction(const QString& name, const QString& op, const QDateTime& startUtc,
                                       const QDateTime& endUtc) {
    if (!consent() || !m_transport) return;
    // generateDouble() lies in [0, 1). At a rate of 0.25 a draw of 0.1 is sent and 0.3 is dropped;
    // at 0 every draw is dropped, because even 0 is not below the rate.
    if (QRandomGenerator::global()->generateDouble() >= m_options.tracesSampleRate) return;
    try {
        Json t = baseEvent(QStringLiteral("info"));
        t.erase("level");
        t["type"] = "transaction";
        t["transaction"] = jr::ss(name);
        t["start_timestamp"] = jr::ss(isoUtc(startUtc));
        t["timestamp"] = jr::ss(isoUtc(endUtc));
        // Span ids are half as long as trace ids: 16 hex digits, cut from a new 32-digit id.
        t["contexts"]["trace"] = Json{{"trace_id", jr::ss(newId())}, {"span_id", jr::ss(newId().left(16))}, {"op", jr::ss(op)}};
        send(std::move(t), {}, true);
    } catch (...) {
    }
}

// Milliseconds, an underscore, then the remaining microseconds: 1700000000123456 µs gives
// "1700000000123_456". The remainder has no leading zeros, and the underscore keeps the two parts
// apart.
QString SentryService::eventLogId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return QString::number(us / 1000) + QLatin1Char('_') + QString::number(us % 1000);
}

// A probe that throws costs the event its display tags, not the event itself.
QVariantMap SentryService::displayTags() const {
    if (!displayInfo) return {};
    try {
        return displayInfo();
    } catch (...) {
        return {};
    }
}

// Fragments searched for anywhere in the error text, case-sensitively. They apply only to errors
// of type kUiFrameworkErrorType, and a match lowers the level to warning without dropping the
// event.
const QStringList& SentryService::benignUiErrorTexts() {
    static const QStringList texts = {
        QStringLiteral("A layout overflowed its available space by"), // flex overflow, four forms
        QStringLiteral("A layout overflowed by"),
        QStringLiteral("overflowed by"),
        QStringLiteral("pixels"),
        QStringLiteral("constraints forced an infinite size"),
        QStringLiteral("Vertical viewport was given unbounded height"),
        QStringLiteral("was not laid out"),
        QStringLiteral("Incorrect use of a parent layout item"),
        QStringLiteral("state changed after the widget was destroyed"),
        QStringLiteral("update requested during a layout pass"),
        QStringLiteral("Looking up an ancestor of a deactivated widget"),
        QStringLiteral("scroll area used while not attached"),
        QStringLiteral("hit test on a widget without a size"),
        QStringLiteral("Duplicate object key"),
        QStringLiteral("Multiple widgets used the same key"),
        QStringLiteral("No screen ancestor found"),
        QStringLiteral("No layout direction ancestor found"),
        QStringLiteral("assertion was thrown during layout"),
        QStringLiteral("assertion was thrown during build"),
        QStringLiteral("assertion was thrown during paint"),
        QStringLiteral("Invalid scroll geometry"),
        QStringLiteral("does not support returning intrinsic dimensions"),
        QStringLiteral("QImageReader: error"),
        QStringLiteral("Failed to decode image"),
        QStringLiteral("Exception: Invalid image data"),
    };
    return texts;
}

namespace {
// Later writes win: the fixed facts come first, then the service's extras, then what the event
// already held. An extra named "app_version" therefore replaces the detected one, and the reason
// from captureException outranks an extra of that name.
Json productContext(SentryService& svc, const Json& existing) {
    Json ctx = Json::object();
    ctx["platform"] = jr::ss(svc.platform().value_or(QString()));
    ctx["app_version"] = jr::ss(svc.appVersion().value_or(QString()));
    ctx["timestamp"] = jr::ss(isoUtc(Clock::instance().nowUtc()));
    ctx["log_id"] = jr::ss(SentryService::eventLogId());
    if (svc.userId() && !svc.userId()->isEmpty()) ctx["user_id"] = jr::ss(*svc.userId());
    // This placeholder stays when no summary source is set or when it throws, so "perf" is present
    // in either case.
    Json perf = Json{{"error", "unavailable"}};
    if (svc.perfSummary) {
        try {
            perf = SentryService::toJson(svc.perfSummary());
        } catch (...) {
            perf = Json{{"error", "unavailable"}};
        }
    }
    ctx["perf"] = perf;
    for (auto it = svc.extras().begin(); it != svc.extras().end(); ++it) ctx[it.key()] = it.value();
    if (existing.is_object())
        for (auto it = existing.begin(); it != existing.end(); ++it) ctx[it.key()] = it.value();
    return ctx;
}

// Shared by events and transactions. It needs platform and version to be settled first, which is
// why both enrich methods call the ensure functions before it.
void shapeCommon(SentryService& svc, Json& event) {
    const Json oldContexts = event.value("contexts", Json::object());
    Json contexts = Json::object();
    for (auto it = oldContexts.begin(); it != oldContexts.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (kStandardContexts.contains(key) || kFacadeContexts.contains(key)) contexts[it.key()] = it.value();
    }
    // The old "vexarin" context is in neither list, so the loop skips it; it is carried over here
    // by merging.
    contexts["vexarin"] = productContext(svc, oldContexts.value("vexarin", Json::object()));
    event["contexts"] = contexts;

    Json tags = event.value("tags", Json::object());
    const QVariantMap display = svc.displayTags();
    // Display tags overwrite event tags of the same name.
    for (auto it = display.cbegin(); it != display.cend(); ++it) tags[jr::ss(it.key())] = jr::ss(it.value().toString());
    if (svc.preloginId() && !svc.preloginId()->isEmpty()) tags["prelogin_id"] = jr::ss(*svc.preloginId());
    event["tags"] = tags;

    if (svc.userId() && !svc.userId()->isEmpty()) event["user"] = Json{{"id", jr::ss(*svc.userId())}};
}
} // namespace

// Returns nothing without consent, which tells send() to drop the event. Type and text are copied
// out of the exception before shapeCommon changes the event.
std::optional<Json> SentryService::enrichCrashEvent(Json event) {
    if (!consent()) return std::nullopt;
    ensurePlatform();
    ensureAppVersion();
    QString text;
    QString type;
    const Json* values = nullptr;
    // The contains checks come before each operator[], which would otherwise insert a missing key
    // into the event.
    if (event.contains("exception") && event["exception"].is_object() && event["exception"].contains("values"))
        values = &event["exception"]["values"];
    if (values && values->is_array() && !values->empty()) {
        const Json& ex = values->back(); // the outermost throwable
        text = QString::fromStdString(ex.value("value", std::string()));
        type = QString::fromStdString(ex.value("type", std::string()));
    }
    bool benign = false;
    if (type == kUiFrameworkErrorType) {
        for (const QString& t : benignUiErrorTexts()) {
            if (text.contains(t)) {
                benign = true;
                break;
            }
        }
    }
    // Unlike the benign texts, an assertion counts for any error type: "Failed assertion: x > 0"
    // on a plain "Exception" also ends up as a warning. Events without an exception have an empty
    // text and keep their level.
    const bool assertion = text.contains(QLatin1String("Failed assertion:")) || text.contains(QLatin1String("Assertion failed"));
    shapeCommon(*this, event);
    if (benign || assertion) event["level"] = "warning";
    return event;
}

std::optional<Json> SentryService::enrichCrashTransaction(Json transaction) {
    if (!consent()) return std::nullopt;
    ensurePlatform();
    ensureAppVersion();
    shapeCommon(*this, transaction);
    return transaction;
}

// The single way out for all captures. Breadcrumbs go in before enrichment and scrubbing comes
// last, so extras, display tags and the performance summary added on the way are scrubbed too.
// Transactions carry no breadcrumbs.
void SentryService::send(Json event, const QList<SentryEnvelopeItem>& attachments, bool transaction) {
    if (!m_transport) return;
    if (!m_breadcrumbs.isEmpty() && !transaction) {
        Json crumbs = Json::array();
        for (const Json& b : m_breadcrumbs) crumbs.push_back(b);
        event["breadcrumbs"] = Json{{"values", crumbs}};
    }
    const std::optional<Json> shaped = transaction ? enrichCrashTransaction(std::move(event)) : enrichCrashEvent(std::move(event));
    if (!shaped) return;
    // From here on only the scrubbed copy is used; anything added to the event after this point
    // would go out unredacted.
    const Json clean = scrubForSending(*shaped);
    const QString eventId = QString::fromStdString(clean.value("event_id", std::string()));
    QList<SentryEnvelopeItem> items;
    // The event or transaction is the first item of the envelope, followed by its attachments. The
    // type name passed to the transport below is "error" even for warnings and messages.
    items.append({transaction ? QStringLiteral("transaction") : QStringLiteral("event"),
                  QByteArray::fromStdString(clean.dump()), {}, {}});
    items += attachments;
    m_transport->send(eventId, transaction ? QStringLiteral("transaction") : QStringLiteral("error"), items);
}

void reportException(const QString& error, const QString& context, const QString& stackTrace, const QString& errorType) {
    // An empty trace is replaced by the stack at this point, and the context is passed as the
    // event's reason.
    SentryService::instance().captureException(errorType, error, stackTrace.isEmpty() ? currentStackTrace() : stackTrace,
                                               context);
}

void reportCacheError(const QString& error, const QString& cacheKey, const QString& stackTrace) {
    reportException(error, QStringLiteral("Cache Error - Key: ") + cacheKey, stackTrace);
}

void reportHandledWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& extras,
                          const QVariantMap& tags) {
    SentryService::instance().captureWarning(message, fingerprint, tags, extras);
}

void addTelemetryBreadcrumb(const QString& message) { SentryService::instance().addTelemetryBreadcrumb(message); }

// Newest frame first, at most 64 including this function, the order that frames() reverses. If the
// symbols cannot be obtained, the result is an empty string.
QString currentStackTrace() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    QStringList lines;
    if (symbols) {
        // Entry 0 is this function itself, so the loop starts at 1.
        for (int i = 1; i < n; ++i) lines << QString::fromLocal8Bit(symbols[i]);
        // backtrace_symbols returns the pointers and their strings in one allocated block, so only
        // the outer pointer is freed, after the strings have been copied.
        std::free(symbols);
    }
    return lines.join(QLatin1Char('\n'));
}
