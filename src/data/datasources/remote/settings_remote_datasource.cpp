/*
 * Collects up to three log files, redacts and compresses them, posts them with a small metadata
 * field and turns the HTTP answer into a ticket or an AppException. uploadDiagnostics drives it:
 * buildAndSend finds the files, prepares each through preparePart, sends the form and returns
 * status and body, and uploadDiagnostics then maps the status. A 503 runs buildAndSend once more
 * after a pause. A log that is missing or can't be prepared is left out, while a transport failure
 * ends the upload. Reading the log tail stays on the calling thread; redaction and compression go
 * to a worker.
 */
#include "data/datasources/remote/settings_remote_datasource.h"

#include "core/network/harness_hosts.h"
#include "core/errors/app_exception.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"
#include "core/services/app_update/download_helpers.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "core/utils/off_thread.h"
#include "core/json/json_read.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {
const QString kTag = QStringLiteral("[DiagnosticsUpload] ");
// Shown to the player for failures without a text of their own; the details go to the console log
// and the error report instead.
const QString kCouldNotSend = QStringLiteral("Could not send the report. Please try again, or contact support if it keeps failing.");

// One log ready to send. The bytes are already redacted and compressed, so nothing after
// preparePart handles the plain text.
struct FilePart {
    QString field;
    QString fileName;
    QByteArray gzip;
};

QString rule() { return QString(60, QChar(0x2550)); }

// Names the JSON type for the wrong-shape error. The integer test has to come before is_number,
// which is true for integers too: 3 gives "int", 3.5 gives "double". An object falls through to
// "Map".
QString jsonTypeName(const Json& value) {
    if (value.is_null()) return QStringLiteral("null");
    if (value.is_boolean()) return QStringLiteral("bool");
    if (value.is_number_integer() || value.is_number_unsigned()) return QStringLiteral("int");
    if (value.is_number()) return QStringLiteral("double");
    if (value.is_string()) return QStringLiteral("String");
    if (value.is_array()) return QStringLiteral("List");
    return QStringLiteral("Map");
}

// Part of the request's own failure: anything not already one of the data layer's kinds.
class UploadTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Yields nothing both for a missing file and for a failure while reading or compressing, so one
// bad log doesn't stop the others from being sent.
QCoro::Task<std::optional<FilePart>> preparePart(QString field, QString fileName, std::optional<QString> path) {
    if (!path || !QFileInfo::exists(*path)) co_return std::nullopt;
    try {
        // Stays -1 unless readLogTail cuts the file, since it writes the length only in that case;
        // the check below relies on this to log cuts alone.
        qint64 fullLength = -1;
        const QByteArray tail = readLogTail(*path, SettingsRemoteDatasourceImpl::kTailCap, &fullLength);
        if (fullLength >= 0)
            consoleLog(kTag + field + QStringLiteral(": tail-truncated ") + QString::number(fullLength) + QStringLiteral("B -> ") +
                       QString::number(tail.size()) + QStringLiteral("B (cap ") + QString::number(SettingsRemoteDatasourceImpl::kTailCap) +
                       QStringLiteral("B)"));
        // The worker gets its own copies: it shares nothing with the UI thread.
        const QStringList secrets = SecretRedactor::knownSecretsSnapshot();
        QCoro::Task<QByteArray> compressing = off_thread::run([tail, secrets] { return redactAndGzipLogBytes(tail, secrets); });
        QByteArray gzip = co_await std::move(compressing);
        co_return FilePart{field, fileName, std::move(gzip)};
    } catch (...) {
        consoleLog(kTag + QStringLiteral("Could not attach ") + field + QStringLiteral(": ") + exceptionText());
    }
    co_return std::nullopt;
}

// Header names are case-insensitive in HTTP, so the name is lowered before comparing: "X-API-Key"
// and "x-api-key" are both masked. A new header that carries a credential has to be added here
// before it is logged by printRequest.
QString shownHeaderValue(const QByteArray& name, const QByteArray& value) {
    const QByteArray lower = name.toLower();
    if (lower == "x-api-key" || lower == "authorization" || lower == "cookie") return SecretRedactor::kReplacement;
    return QString::fromLatin1(value);
}

// Logs the request as it is about to be sent. Files appear only with field, name and compressed
// size; header values pass through shownHeaderValue first.
void printRequest(const QUrl& url, const HttpHeaders& headers, const QString& metadata, const QList<FilePart>& parts) {
    QStringList lines;
    lines << kTag + rule();
    lines << kTag + QStringLiteral("POST ") + url.toString();
    lines << kTag + QStringLiteral("Headers:");
    for (const auto& [name, value] : headers)
        lines << kTag + QStringLiteral("  ") + QString::fromLatin1(name) + QStringLiteral(": ") + shownHeaderValue(name, value);
    lines << kTag + QStringLiteral("Fields:");
    lines << kTag + QStringLiteral("  metadata: ") + metadata;
    lines << kTag + QStringLiteral("Files:");
    for (const FilePart& p : parts)
        lines << kTag + QStringLiteral("  ") + p.field + QLatin1Char('=') + p.fileName + QStringLiteral(" (") +
                     QString::number(p.gzip.size()) + QStringLiteral("B)");
    lines << kTag + rule();
    for (const QString& line : lines) consoleLog(line);
}

// An HTTP answer of any status. Error statuses such as 413 or 503 are returned this way, not
// thrown, because uploadDiagnostics decides what each one means.
struct SendOutcome {
    int status = 0;
    QByteArray body;
};

// One complete attempt. The parameters are taken by value because the coroutine's frame must own
// them across its suspensions. Nothing is kept between attempts, so a second call searches for the
// logs again, rereads them and stamps a new time.
QCoro::Task<SendOutcome> buildAndSend(std::function<QString()> supportDir, std::shared_ptr<QNetworkAccessManager> network, QString apiKey) {
    const QUrl url(BackendEndpoints::current().diagnosticsUploadUrl);
    // Checked before the key is put into a header or a log is read, so a refused address ends the
    // attempt with nothing prepared.
    if (const auto refused = harnessRefusal(url, network.get())) throw UploadTransportError(refused->toStdString());
    HttpHeaders headers = ClientIdentity::headersFor(url);
    headers.append({QByteArrayLiteral("X-API-Key"), apiKey.toUtf8()});

    QJsonObject meta;
    meta.insert(QStringLiteral("client_timestamp"), Clock::instance().nowUtc().toString(Qt::ISODateWithMs));
    meta.insert(QStringLiteral("app_version"), QStringLiteral(VEXARIN_VERSION));
    meta.insert(QStringLiteral("os"), QStringLiteral("linux"));
    const QString metadata = QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact));

    const DiagnosticsLogFiles files = DiagnosticsLogFiles::find(supportDir());
    QList<FilePart> parts;
    // One file after another: at most one 5 MiB tail is held by a worker at a time.
    std::optional<FilePart> backend = co_await preparePart(QStringLiteral("vexarin_backend_log"), QStringLiteral("vexarin_backend_log.gz"), files.backendLog);
    if (backend) parts << std::move(*backend);
    std::optional<FilePart> mainLog = co_await preparePart(QStringLiteral("main_log"), QStringLiteral("main_log.gz"), files.mainLog);
    if (mainLog) parts << std::move(*mainLog);
    std::optional<FilePart> gsi = co_await preparePart(QStringLiteral("gsi_all_data"), QStringLiteral("gsi_all_data.gz"), files.gsiAllData);
    if (gsi) parts << std::move(*gsi);

    // Qt reads the multipart while it sends, so it has to live as long as the reply; it becomes
    // the reply's child right after the post and is freed together with it.
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart metaPart;
    metaPart.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"metadata\""));
    metaPart.setBody(metadata.toUtf8());
    multipart->append(metaPart);
    for (const FilePart& p : parts) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(p.field, p.fileName));
        part.setBody(p.gzip);
        multipart->append(part);
    }
    printRequest(url, headers, metadata, parts);

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // The request carries the player's key: it may follow a redirect only within its own origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QPointer<QNetworkReply> reply = network->post(request, multipart);
    multipart->setParent(reply.data());
    // Releases the reply on every way out, including the throws below. deleteLater is used because
    // the coroutine can be resumed from within one of the reply's own signals, where deleting it
    // directly would pull the object away under its caller.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) {
        if (r) r->deleteLater();
    });
    // The limit covers only the wait for the response head. Once that has arrived, the rest of the
    // body is awaited without this limit.
    const bool headArrived = co_await waitForResponseHead(reply.data(), SettingsRemoteDatasourceImpl::kResponseHeadMs);
    if (!headArrived) throw UploadTransportError("no response within 30 s");
    // The signal is awaited only while the reply is still running: if it had already fired, it
    // wouldn't come again and the coroutine would wait forever.
    if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, as with a refused connection, and only this counts
    // as a transport error. A 503 has a valid status and goes on to the caller.
    if (!status.isValid()) throw UploadTransportError(reply->errorString().toStdString());
    co_return SendOutcome{status.toInt(), reply->readAll()};
}

// Shared by the first attempt and the repeated one, which differ only in the prefix. With the
// first prefix, a body of [1] gives "Expected JSON object, got List" and the code
// BAD_RESPONSE_SHAPE.
DiagnosticsUploadResponse responseOf200(const QByteArray& body, const QString& shapePrefix) {
    const Json decoded = jr::parseJsonText(body); // not JSON: an ordinary error, mapped by the caller
    if (!decoded.is_object())
        throw ServerException(shapePrefix + jsonTypeName(decoded), QStringLiteral("BAD_RESPONSE_SHAPE"));
    DiagnosticsUploadResponse response = DiagnosticsUploadResponse::fromJson(decoded);
    consoleLog(kTag + QStringLiteral("ticket_id: ") + response.ticketId());
    consoleLog(kTag + QStringLiteral("files_received: [") + response.filesReceived().join(QStringLiteral(", ")) + QLatin1Char(']'));
    return response;
}
} // namespace

QByteArray redactAndGzipLogBytes(const QByteArray& bytes, const QStringList& secrets) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Redaction has to come before compression, because the secrets can't be found as text in the
    // compressed bytes.
    const QByteArray clean = SecretRedactor::redact(text, secrets).toUtf8();

    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("gzip: init failed");
    QByteArray out;
    // deflateBound gives the largest size the output can reach, so a single deflate call with
    // Z_FINISH is enough and no output loop is needed. With a smaller buffer the call could stop
    // early and be reported as a failure below.
    out.resize(qsizetype(deflateBound(&stream, uLong(clean.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(clean.constData()));
    stream.avail_in = uInt(clean.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    // Ended before the result is checked, so zlib's memory is released when compression failed as
    // well.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: compression failed");
    // Cuts the buffer from the upper bound down to the bytes really written; the rest would
    // otherwise be sent as junk after the gzip data.
    out.resize(qsizetype(written));
    return out;
}

QByteArray readLogTail(const QString& path, qint64 cap, qint64* truncatedFrom) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const qint64 length = file.size();
    if (length <= cap) {
        QByteArray all = file.readAll();
        // readAll has no return value for failure, so a read error shows only in the file's error
        // state.
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
        return all;
    }
    // For a file of 6000000 bytes and a cap of 5242880, reading starts at byte 757120.
    if (!file.seek(length - cap)) throw std::runtime_error(file.errorString().toStdString());
    QByteArray tail = file.read(cap);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    const qsizetype lf = tail.indexOf('\n');
    // The cut usually falls inside a line, so the piece up to the first line feed is dropped:
    // "ab\ncd\n" becomes "cd\n". If the only line feed is the last byte, as in "abc\n", the tail
    // is kept whole, since dropping the piece would leave nothing.
    if (lf >= 0 && lf < tail.size() - 1) tail.remove(0, lf + 1);
    if (truncatedFrom) *truncatedFrom = length;
    return tail;
}

DiagnosticsLogFiles DiagnosticsLogFiles::find(const QString& supportDir) {
    DiagnosticsLogFiles files;
    // Set without looking whether the file exists; preparePart makes that check. The other two
    // paths are filled in only for files that were found.
    files.backendLog = supportDir + QStringLiteral("/vexarin_backend.log");
    const QString root = supportDir + QStringLiteral("/vexarin_backend");
    if (!QFileInfo(root).isDir()) return files;
    // The build the spawn starts comes first, so support reads the log of the coach that ran rather
    // than that of a staged, previous or failed copy.
    const QString bundle = root + QStringLiteral("/vexarin-coach-linux");
    const QString mainLog = bundle + QStringLiteral("/Vexarin Coach/_internal/logs/main.log");
    const QString gsi = bundle + QStringLiteral("/gsi_all_data.jsonl");
    if (QFileInfo(mainLog).isFile()) files.mainLog = mainLog;
    if (QFileInfo(gsi).isFile()) files.gsiAllData = gsi;
    // With both files found in the preferred place, the walk through the whole install tree is
    // skipped.
    if (files.mainLog && files.gsiAllData) return files;
    try {
        // Fills only the slots still empty, so a file from the preferred build is never replaced.
        // The first match in directory order wins, and the walk stops once both are found.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext() && !(files.mainLog && files.gsiAllData)) {
            const QString path = it.next();
            // Matched by the end of its path and not by name alone, so a main.log lying in some
            // other folder isn't taken.
            if (!files.mainLog && path.endsWith(QStringLiteral("_internal/logs/main.log"))) files.mainLog = path;
            if (!files.gsiAllData && it.fileName() == QStringLiteral("gsi_all_data.jsonl")) files.gsiAllData = path;
        }
    } catch (...) {
        // A failing search attaches nothing more.
    }
    return files;
}

SettingsRemoteDatasourceImpl::SettingsRemoteDatasourceImpl(std::function<QString()> supportDir, QNetworkAccessManager* network)
    : m_supportDir(supportDir ? std::move(supportDir) : std::function<QString()>([] { return AppPaths::appSupportDir(); })) {
    // A manager passed in stays the caller's: the empty deleter means it is never freed here, so
    // it has to outlive the uploads that use it. A manager created here is freed when the last
    // holder lets go, which may be a running upload.
    if (network) m_network = std::shared_ptr<QNetworkAccessManager>(network, [](QNetworkAccessManager*) {});
    else m_network = std::make_shared<QNetworkAccessManager>();
}

SettingsRemoteDatasourceImpl::~SettingsRemoteDatasourceImpl() = default;

// Maps the status of the first attempt: 200 returns the ticket, 401, 413 and 429 get their own
// messages, 503 is tried once more, and the rest are reported and answered with the general
// message.
QCoro::Task<DiagnosticsUploadResponse> SettingsRemoteDatasourceImpl::uploadDiagnostics(QString apiKey) {
    // Copied into the frame: the data source may be rebuilt (a new key) while an upload runs.
    const std::function<QString()> supportDir = m_supportDir;
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    std::exception_ptr unexpected;
    try {
        SendOutcome first = co_await buildAndSend(supportDir, network, apiKey);
        consoleLog(kTag + QStringLiteral("Response ") + QString::number(first.status) + QStringLiteral(": ") + QString::fromUtf8(first.body));
        if (first.status == 200) co_return responseOf200(first.body, QStringLiteral("Expected JSON object, got "));
        if (first.status == 401)
            throw UnauthorizedException(QStringLiteral("Unauthorized. Please re-authenticate and try again."), QStringLiteral("UNAUTHORIZED"));
        if (first.status == 413) throw ServerException(QStringLiteral("Log files too large to upload."), QStringLiteral("413"));
        if (first.status == 429)
            throw ServerException(QStringLiteral("Upload limit reached (5/hour). Please try again later."), QStringLiteral("429"));
        // After the pause only a 200 counts. Any other status of the second attempt, even a 401 or
        // another 503, is reported with its real number but leaves as the general message with
        // code "503".
        if (first.status == 503) {
            consoleLog(kTag + QStringLiteral("503 received, retrying in 3s..."));
            co_await Clock::instance().delay(kRetryDelayMs);
            SendOutcome retry = co_await buildAndSend(supportDir, network, apiKey);
            const QString body = QString::fromUtf8(retry.body);
            consoleLog(kTag + QStringLiteral("Retry response ") + QString::number(retry.status) + QStringLiteral(": ") + body);
            if (retry.status == 200) co_return responseOf200(retry.body, QStringLiteral("Expected JSON object on retry, got "));
            reportException(QStringLiteral("Diagnostics upload 503 retry failed: ") + QString::number(retry.status) + QStringLiteral(" body=") + body,
                            QStringLiteral("SettingsRemoteDatasource.uploadDiagnostics:503-retry"));
            throw ServerException(kCouldNotSend, QStringLiteral("503"));
        }
        // A 500, for example, is reported under a name ending in ":500" and thrown with the code
        // "500".
        const QString status = QString::number(first.status);
        reportException(QStringLiteral("Diagnostics upload failed: ") + status + QStringLiteral(" body=") + QString::fromUtf8(first.body),
                        QStringLiteral("SettingsRemoteDatasource.uploadDiagnostics:") + status);
        throw ServerException(kCouldNotSend, status);
    } catch (const AppException&) {
        // Thrown by the mapping above with message and code already chosen; letting it reach the
        // next handler would turn a 401 into UNKNOWN.
        throw;
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Reached by errors outside the app's own kinds, such as a transport error from either attempt
    // or a 200 whose body is not JSON.
    reportException(exceptionText(unexpected), QStringLiteral("SettingsRemoteDatasource.uploadDiagnostics"), currentStackTrace());
    throw ServerException(kCouldNotSend, QStringLiteral("UNKNOWN"));
}
