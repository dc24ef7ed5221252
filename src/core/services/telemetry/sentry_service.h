#pragma once
// The facade every layer reports crashes, warnings, breadcrumbs, coach incidents and performance
// alerts through. It keeps the process-wide facts written into every event (platform, version,
// user, pre-login id, sticky extras), shapes each event before it leaves, and hands it to the
// envelope client. Nothing passes without the player's telemetry consent, and every text that
// leaves is scrubbed by SecretRedactor with Steam id keys removed.
#include "core/services/telemetry/sentry_transport.h"
#include "core/json/json_read.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

struct CrashReportingOptions {
    QString dsn;     // "" disables reporting
    QString release; // "" leaves the default
    double tracesSampleRate = 0;
    double profilesSampleRate = 0;
    QString queueDir; // "" uses the application folder
};

// A performance alert as the performance monitor raises it.
struct SentryPerfAlert {
    QString kind;  // wire name: animation_leak, main_isolate_stall, memory_high, ...
    QString phase; // "focused", "unfocused" or "hidden"
    QString route;
    QString message;
    double value = 0;
    QVariantMap extra;
};

class SentryService : public QObject {
    Q_OBJECT
public:
    // The type name that marks errors raised by the UI toolkit itself.
    static inline const QString kUiFrameworkErrorType = QStringLiteral("UiFrameworkError");
    static constexpr int kMaxBreadcrumbs = 100;

    static SentryService& instance();
    explicit SentryService(QObject* parent = nullptr);
    ~SentryService() override;

    // The options of the run, read from the consent gate once: no DSN and no sampling without consent.
    static CrashReportingOptions configureCrashReporting(const QString& builtInDsn, const QString& versionWithBuild);
    // Starts the client. With a DSN, envelopes queued by earlier runs are sent; without one (no
    // consent) they are deleted. Returns false for a DSN that cannot be read.
    bool start(const CrashReportingOptions& options);
    // Every reportError from the lower layers becomes an event of this service.
    void installAsErrorReportHandler();
    static QString defaultQueueDir();

    // Process-wide facts (not gated; they only travel with events that pass the gate).
    void setExtra(const QString& key, const QVariant& value);
    void setUserId(const QString& id) { m_userId = id; }
    void setPreloginId(const QString& id) { m_preloginId = id; }
    void clearUser();
    void ensurePlatform();
    void ensureAppVersion();
    std::optional<QString> platform() const { return m_platform; }
    std::optional<QString> appVersion() const { return m_appVersion; }
    std::optional<QString> userId() const { return m_userId; }
    std::optional<QString> preloginId() const { return m_preloginId; }
    const Json& extras() const { return m_extras; }

    // Scope tags that travel with every later event.
    void setScopeTag(const QString& key, const QString& value);
    const Json& scopeTags() const { return m_scopeTags; }
    // Code-push tags: `patchNumber` empty means none installed; `track` empty means "stable".
    void applyPatchTags(const std::function<std::optional<int>()>& readPatchNumber,
                        const std::function<QString()>& readTrack);

    // Hooks wired by start-up: the package version (none when unreadable), the performance summary
    // (may throw) and the first window's display facts (may throw).
    std::function<std::optional<QString>()> versionReader;
    std::function<QVariantMap()> perfSummary;
    std::function<QVariantMap()> displayInfo;

    // Reporting (each reads the gate when called; none throws).
    void captureException(const QString& errorType, const QString& error, const QString& stackTrace,
                          const QString& reason = {}, const QVariantMap& tags = {});
    void captureWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& tags,
                        const QVariantMap& extras = {});
    // A message event at any level ("fatal", "error", "warning", "info").
    void captureMessage(const QString& message, const QString& level, const QStringList& fingerprint, const QVariantMap& tags,
                        const QVariantMap& extras = {});
    void addBreadcrumb(const QString& message, const QString& category, const QVariantMap& data,
                       const QString& level = QStringLiteral("info"));
    void addTelemetryBreadcrumb(const QString& message);
    void captureCoachIncident(const QString& message, const QVariantMap& incident, const QStringList& fingerprint,
                              const QString& level, const QVariantMap& tags, const QString& faulthandlerTail = {},
                              const std::optional<QVariantMap>& forensics = std::nullopt,
                              const std::optional<QVariantMap>& heartbeat = std::nullopt);
    void capturePerfAlert(const SentryPerfAlert& alert);
    // A finished performance trace, kept by the sample rate.
    void captureTransaction(const QString& name, const QString& op, const QDateTime& startUtc, const QDateTime& endUtc);

    // Event shaping: none when the event must be dropped.
    std::optional<Json> enrichCrashEvent(Json event);
    std::optional<Json> enrichCrashTransaction(Json transaction);
    QVariantMap displayTags() const;
    static QString eventLogId();
    static const QStringList& benignUiErrorTexts();

    static bool isBlockedKey(const QString& key);
    // Drops blocked keys at every depth and redacts every text value.
    static Json scrubForSending(const Json& value);
    static Json toJson(const QVariant& value);

    SentryTransport* transport() const { return m_transport.get(); }
    QList<Json> breadcrumbs() const { return m_breadcrumbs; }

private:
    Json baseEvent(const QString& level) const;
    Json scopedTags(const QVariantMap& tags) const;
    Json scrubbedMap(const QVariantMap& map) const;
    void send(Json event, const QList<SentryEnvelopeItem>& attachments, bool transaction = false);
    static bool consent();

    std::unique_ptr<SentryTransport> m_transport;
    CrashReportingOptions m_options;
    std::optional<QString> m_platform;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_userId;
    std::optional<QString> m_preloginId;
    Json m_extras = Json::object();
    Json m_scopeTags = Json::object();
    QList<Json> m_breadcrumbs;
    bool m_handlerInstalled = false;
};

// Module-level helpers the call sites use.
void reportException(const QString& error, const QString& context, const QString& stackTrace = {},
                     const QString& errorType = QStringLiteral("Exception"));
void reportCacheError(const QString& error, const QString& cacheKey, const QString& stackTrace = {});
void reportHandledWarning(const QString& message, const QStringList& fingerprint, const QVariantMap& extras = {},
                          const QVariantMap& tags = {});
void addTelemetryBreadcrumb(const QString& message);
// The current thread's call stack, one frame a line.
QString currentStackTrace();
