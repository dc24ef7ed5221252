/*
 * Frames event parts into one envelope body, saves it as a file in the queue folder and posts that
 * file to the URL built from the DSN. A new report goes through send, which writes the file and
 * then calls post; files left on disk go through flushQueue, which calls post directly. The file
 * name carries the category, so post needs only the path. Each answer updates the shared rate
 * limits, which send and post both check before going on.
 */
#include "core/services/telemetry/sentry_transport.h"

#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "core/json/json_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
const QString kSuffix = QStringLiteral(".envelope");
constexpr int kSendTimeoutMs = 10'000;
} // namespace

// Fails on a scheme other than http or https, and on a missing key, host or numeric project id. A
// secret after the key is not kept, so text() writes the DSN back without it.
std::optional<SentryDsn> SentryDsn::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    SentryDsn dsn;
    dsn.scheme = url.scheme().toLower();
    if (dsn.scheme != QLatin1String("http") && dsn.scheme != QLatin1String("https")) return std::nullopt;
    dsn.publicKey = url.userName();
    dsn.host = url.host();
    // -1 stands for no port in the text; envelopeUrl and text() then leave the port out.
    dsn.port = url.port(-1);
    if (dsn.publicKey.isEmpty() || dsn.host.isEmpty()) return std::nullopt;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // The last path segment is the project id and the rest is the prefix: "/pre/42/" has lost its
    // final slash by now and gives "/pre" and "42", while "/42" gives an empty prefix.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    dsn.projectId = path.mid(slash + 1);
    dsn.pathPrefix = path.left(slash);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(dsn.projectId).hasMatch()) return std::nullopt;
    return dsn;
}

QUrl SentryDsn::envelopeUrl() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (port >= 0) url.setPort(port);
    url.setPath(pathPrefix + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    return url;
}

QString SentryDsn::authHeader() const {
    return QStringLiteral("Sentry sentry_version=7, sentry_client=vexarin-native/1.0, sentry_key=") + publicKey;
}

QString SentryDsn::text() const {
    QString t = scheme + QStringLiteral("://") + publicKey + QLatin1Char('@') + host;
    if (port >= 0) t += QLatin1Char(':') + QString::number(port);
    return t + pathPrefix + QLatin1Char('/') + projectId;
}

QByteArray buildSentryEnvelope(const QString& eventId, const SentryDsn& dsn, const QList<SentryEnvelopeItem>& items,
                               const QDateTime& sentAt) {
    Json header = Json::object();
    header["event_id"] = eventId.toStdString();
    header["dsn"] = dsn.text().toStdString();
    header["sent_at"] = sentAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    QByteArray out = QByteArray::fromStdString(header.dump()) + '\n';
    for (const auto& item : items) {
        Json h = Json::object();
        h["type"] = item.type.toStdString();
        // The length counts the payload's bytes without the newline added after it, so a payload
        // may itself contain newlines and still be read back whole.
        h["length"] = item.payload.size();
        if (!item.filename.isEmpty()) h["filename"] = item.filename.toStdString();
        if (!item.contentType.isEmpty()) h["content_type"] = item.contentType.toStdString();
        out += QByteArray::fromStdString(h.dump()) + '\n';
        out += item.payload + '\n';
    }
    return out;
}

QString SentryRateLimits::categoryOf(const QString& itemType) {
    if (itemType == QLatin1String("event")) return QStringLiteral("error");
    return itemType;
}

// A rate-limits header decides alone, whatever the status; Retry-After counts only without it and
// only on 429. With nowMs 1000, "60:error;transaction:key" holds both categories until 61000, and
// "5::key" holds everything until 6000. An entry whose first part is not a non-negative number is
// skipped and the others still apply.
void SentryRateLimits::update(int status, const QByteArray& retryAfter, const QByteArray& rateLimits, qint64 nowMs) {
    if (!rateLimits.trimmed().isEmpty()) {
        // "retry_after:categories:scope[:reason[:namespaces]]", comma separated; no categories means all.
        for (const QByteArray& rawLimit : rateLimits.split(',')) {
            const QList<QByteArray> parts = rawLimit.trimmed().split(':');
            if (parts.isEmpty()) continue;
            bool ok = false;
            const double seconds = parts.at(0).trimmed().toDouble(&ok);
            if (!ok || seconds < 0) continue;
            const qint64 until = nowMs + qint64(seconds * 1000);
            const QByteArray categories = parts.size() > 1 ? parts.at(1).trimmed() : QByteArray();
            if (categories.isEmpty()) {
                // Taking the maximum means a later, shorter limit cannot cut an earlier one short.
                m_allUntil = std::max(m_allUntil, until);
                continue;
            }
            for (const QByteArray& c : categories.split(';')) {
                const QString cat = QString::fromLatin1(c.trimmed());
                if (!cat.isEmpty()) m_until[cat] = std::max(m_until.value(cat), until);
            }
        }
        return;
    }
    if (status == 429) {
        bool ok = false;
        const double seconds = retryAfter.trimmed().toDouble(&ok);
        // Retry-After may also be an HTTP date, which does not read as a number and so gets the
        // default wait.
        const qint64 wait = ok && seconds >= 0 ? qint64(seconds * 1000) : kDefaultRetryAfterMs;
        m_allUntil = std::max(m_allUntil, nowMs + wait);
    }
}

// The limit ends exactly at its stored time. A category never named by the server reads as 0,
// which leaves only the general limit to hold it.
bool SentryRateLimits::isLimited(const QString& category, qint64 nowMs) const {
    if (nowMs < m_allUntil) return true;
    return nowMs < m_until.value(category, 0);
}

SentryTransport::SentryTransport(SentryDsn dsn, QString queueDir, QObject* parent)
    : QObject(parent), m_dsn(std::move(dsn)), m_dir(std::move(queueDir)) {
    // The DSN key travels in a header; never follow a redirect with it.
    m_nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Sorting by name puts the oldest first, because send starts each name with a zero-padded time of
// fixed width. trimQueue relies on this order.
QStringList SentryTransport::queuedFiles() const {
    QDir d(m_dir);
    QStringList out;
    for (const QString& name : d.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name))
        out << d.filePath(name);
    return out;
}

int SentryTransport::queuedCount() const { return queuedFiles().size(); }

// Static, so the queue can be emptied without a transport. Only files with the envelope suffix are
// touched.
void SentryTransport::clearQueue(const QString& queueDir) {
    QDir d(queueDir);
    for (const QString& name : d.entryList({QStringLiteral("*") + kSuffix}, QDir::Files))
        QFile::remove(d.filePath(name));
}

// Deletes from the oldest end until the newest kMaxQueued remain: with 52 files, indexes 0 and 1
// go. A file being posted is passed over, so the queue can stay above the limit for a while.
void SentryTransport::trimQueue() {
    QStringList files = queuedFiles();
    for (int i = 0; i + kMaxQueued < files.size(); ++i) {
        if (!m_inFlight.contains(files.at(i))) QFile::remove(files.at(i));
    }
}

void SentryTransport::send(const QString& eventId, const QString& category, const QList<SentryEnvelopeItem>& items) {
    const qint64 now = Clock::instance().monotonicMs();
    if (m_limits.isLimited(category, now)) return; // the server asked us to hold these back
    if (!AppPaths::ensurePrivateDir(m_dir)) {
        consoleLog(QStringLiteral("[Sentry] queue folder unavailable; report dropped"));
        return;
    }
    // The name orders the queue by age and records the category for later runs.
    const QString file = m_dir + QLatin1Char('/') + QString::number(Clock::instance().nowMsSinceEpoch()).rightJustified(15, QLatin1Char('0')) +
                         QLatin1Char('_') + category + QLatin1Char('_') + eventId + kSuffix;
    QFile f(file);
    // Reports are readable and writable by the owner alone.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        consoleLog(QStringLiteral("[Sentry] could not queue report: ") + f.errorString());
        return;
    }
    f.write(buildSentryEnvelope(eventId, m_dsn, items, Clock::instance().nowUtc()));
    f.close();
    trimQueue();
    post(file);
}

// Works on a listing taken once and starts the posts without waiting for answers, so a limit
// learned from the first answer does not stop the others already under way.
void SentryTransport::flushQueue() {
    for (const QString& file : queuedFiles()) {
        if (!m_inFlight.contains(file)) post(file);
    }
}

void SentryTransport::post(const QString& file) {
    // Reads the category back from the name: "001700000000000_error_ab12.envelope" splits into
    // three parts and the second is "error". A category must therefore contain no underscore. A
    // name with fewer parts counts as "error".
    const QStringList nameParts = QFileInfo(file).completeBaseName().split(QLatin1Char('_'));
    const QString category = nameParts.size() >= 3 ? nameParts.at(1) : QStringLiteral("error");
    if (m_limits.isLimited(category, Clock::instance().monotonicMs())) return; // stays queued
    const QUrl url = m_dsn.envelopeUrl();
    // Under the test harness only a local server is contacted; for other hosts the file simply
    // stays queued.
    if (isTestHarness() && url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost")) return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray body = f.readAll();
    f.close();

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    req.setRawHeader("X-Sentry-Auth", m_dsn.authHeader().toUtf8());
    req.setTransferTimeout(kSendTimeoutMs);
    // Marked before the post starts, so that trimQueue does not delete the file and flushQueue
    // does not send it twice.
    m_inFlight.insert(file);
    QNetworkReply* reply = m_nam.post(req, body);
    // With this as the context, the handler does not run once the transport is destroyed; the file
    // then stays on disk for a later flush.
    connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
        reply->deleteLater();
        m_inFlight.remove(file);
        // Without an HTTP answer, as after a timeout or a failed connection, the attribute is
        // empty and the status becomes 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Limits are updated before the signal, so its receivers already see the new state.
        m_limits.update(status, reply->rawHeader("Retry-After"), reply->rawHeader("X-Sentry-Rate-Limits"),
                        Clock::instance().monotonicMs());
        // No answer or a server fault: keep it for the next start. Anything else was either taken
        // or will never be (a rate-limited envelope is dropped, as the server asks).
        if (status != 0 && !(status >= 500 && status < 600)) QFile::remove(file);
        Q_EMIT envelopeAnswered(status);
    });
}
