#pragma once
// A small client of Sentry's envelope endpoint: DSN parsing, envelope framing, the server's
// rate-limit answers, and an on-disk queue. Every envelope is written to the queue before it is
// posted and removed once the server has answered, so reports made while offline go out on the
// next start.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

struct SentryDsn {
    QString scheme;
    QString publicKey;
    QString host;
    int port = -1;
    QString pathPrefix; // "" or "/prefix"
    QString projectId;

    // {scheme}://{public key}[:{secret}]@{host}[:{port}][/{prefix}]/{project id}
    static std::optional<SentryDsn> parse(const QString& text);
    QUrl envelopeUrl() const;
    QString authHeader() const;
    QString text() const;
};

struct SentryEnvelopeItem {
    QString type; // "event", "transaction", "attachment"
    QByteArray payload;
    QString filename;    // attachments only
    QString contentType; // attachments only
};

QByteArray buildSentryEnvelope(const QString& eventId, const SentryDsn& dsn, const QList<SentryEnvelopeItem>& items,
                               const QDateTime& sentAt);

// What the server told us to hold back, per data category, in monotonic milliseconds.
class SentryRateLimits {
public:
    static constexpr qint64 kDefaultRetryAfterMs = 60'000;
    void update(int status, const QByteArray& retryAfter, const QByteArray& rateLimits, qint64 nowMs);
    bool isLimited(const QString& category, qint64 nowMs) const;
    // The data category of an envelope item type.
    static QString categoryOf(const QString& itemType);

private:
    qint64 m_allUntil = 0;
    QHash<QString, qint64> m_until;
};

class SentryTransport : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 50;

    SentryTransport(SentryDsn dsn, QString queueDir, QObject* parent = nullptr);

    // Queues the envelope on disk and posts it. `category` is the primary item's data category.
    void send(const QString& eventId, const QString& category, const QList<SentryEnvelopeItem>& items);
    // Posts every envelope left in the queue by earlier runs.
    void flushQueue();
    int queuedCount() const;
    int inFlightCount() const { return m_inFlight.size(); }
    const SentryRateLimits& rateLimits() const { return m_limits; }

    // Removes every queued envelope (consent withdrawn).
    static void clearQueue(const QString& queueDir);

Q_SIGNALS:
    // status is 0 when no answer arrived (the envelope stays queued).
    void envelopeAnswered(int status);

private:
    void post(const QString& file);
    void trimQueue();
    QStringList queuedFiles() const;

    QNetworkAccessManager m_nam;
    SentryDsn m_dsn;
    QString m_dir;
    SentryRateLimits m_limits;
    QSet<QString> m_inFlight;
};
