#pragma once
// Product analytics: events to PostHog's capture endpoint with the player's identity and a fixed set
// of facts about the application, the machine and the session. Nothing is recorded or sent unless
// the service was started with a project token and the telemetry gate is open. Events that could
// not reach the host are kept in a small file and sent as one batch on the next start.
#include "core/json/json_read.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

enum class EventStatus { pending, sent, failed };
QString eventStatusText(EventStatus status);

struct EventEntry {
    QString name;
    Json properties;
    EventStatus status = EventStatus::pending;
};

class AnalyticsService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 200;
    static constexpr int kMemorySeriesLength = 60;
    static inline const QString kDefaultHost = QStringLiteral("https://us.i.posthog.com");
    static inline const QString kIdentityKey = QStringLiteral("posthog_distinct_id");

    // The stored identity (the storage service's cache box at start-up). `write` may throw.
    struct IdentityStore {
        std::function<QString()> read;
        std::function<void(const QString&)> write;
    };

    static AnalyticsService& instance();
    explicit AnalyticsService(QObject* parent = nullptr);
    ~AnalyticsService() override;

    // `host` is the configured "POSTHOG_HOST" (trimmed; the vendor's host when empty).
    void init(const QString& token, const QString& host, IdentityStore store, const QString& queueFile = {});
    void logEvent(const QString& eventName, const QVariantMap& parameters = {});
    void logScreenView(const QString& screenName);
    void identify(const QString& steamId);
    void setRankInfo(std::optional<int> rankTier, std::optional<QString> rankName, std::optional<double> averageScore);
    // Collects the system facts once per run; `then` runs when they are known.
    void ensureSystemInfo(std::function<void()> then = {});
    void reset();
    // One frame's timings in microseconds, from the UI's frame hook.
    void recordFrame(qint64 vsyncStart, qint64 buildStart, qint64 buildFinish, qint64 rasterStart, qint64 rasterFinish);

    bool initialized() const { return m_initialized; }
    QString distinctId() const { return m_distinctId; }
    QList<EventEntry> eventLog() const;
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }
    int inFlightCount() const { return m_inFlight; }
    static QString defaultQueueFile();
    static QString newAnonymousId();

    // Machine probes; start-up sets the display counter from the UI toolkit.
    std::function<int()> displayCount;
    std::function<std::optional<QString>()> versionReader;
    QString gpuProbeProgram = QStringLiteral("lspci");
    QString meminfoPath = QStringLiteral("/proc/meminfo");

Q_SIGNALS:
    void batchAnswered(int status);

private:
    bool gateOpen() const;
    void persistIdentity();
    void sampleMemory();
    Json standardProperties(const QString& screen) const;
    void sendEntry(const std::shared_ptr<EventEntry>& entry);
    void post(const QString& path, const Json& body, std::function<void(int status)> done);
    void notify();
    void enqueue(const Json& event);
    void flushQueue();
    bool hostAllowed() const;

    std::unique_ptr<QNetworkAccessManager> m_nam;
    QString m_token;
    QString m_host;
    QString m_queueFile;
    IdentityStore m_store;
    QString m_distinctId;
    bool m_initialized = false;

    bool m_systemReady = false;
    bool m_systemCollecting = false;
    std::vector<std::function<void()>> m_systemWaiters;
    QString m_platform;
    QString m_appVersion;
    int m_cpuCount = 0;
    int m_displayCount = 1;
    std::optional<qint64> m_ramTotalMb;
    QString m_gpu = QStringLiteral("unknown");

    std::optional<QString> m_screen;
    std::optional<int> m_rankTier;
    std::optional<QString> m_rankName;
    std::optional<double> m_averageScore;
    std::optional<QDateTime> m_sessionStart;
    QList<double> m_memorySamples;
    std::optional<double> m_memoryAvg;
    std::optional<double> m_memoryMax;
    qint64 m_frameCount = 0;
    double m_fpsSum = 0;
    std::optional<double> m_fpsAvg;
    std::optional<double> m_fpsMax;
    std::optional<double> m_cpuAvg;
    std::optional<double> m_cpuMax;
    qint64 m_uploadCount = 0;
    double m_uploadSum = 0;
    std::optional<double> m_uploadAvg;

    QList<std::shared_ptr<EventEntry>> m_log; // newest first
    std::vector<std::function<void()>> m_listeners;
    int m_inFlight = 0;
};
