#include "fake_release_host.h"
#include "unshared_copy.h"
#include "request_contract.h"
#include "served_connections.h"

#include <QFile>
#include <QMessageAuthenticationCode>

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>

namespace {
std::string s8(const QString& s) { return s.toStdString(); }

// Parses "bytes=N-" (the only form the downloader sends).
std::optional<qint64> rangeStart(const std::string& header) {
    // For "bytes=500-" the length is 10 and the prefix 6, so the substring has 10 - 6 - 1 = 3
    // characters and gives 500. "bytes=0-99" fails the test for a trailing dash, and "bytes=-"
    // leaves an empty string on which stoll throws; both give nullopt.
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.empty() || header.back() != '-') return std::nullopt;
    try {
        return std::stoll(header.substr(prefix.size(), header.size() - prefix.size() - 1));
    } catch (...) {
        return std::nullopt;
    }
}
// A chunked body: the server library applies request ranges to fixed-length bodies on its own,
// which would hide the status a test scripted.
void chunkedBody(httplib::Response& res, const std::string& text) {
    // The provider runs after the handler has returned, so the lambda shares ownership of the text
    // instead of referring to the caller's string.
    auto body = std::make_shared<std::string>(text);
    res.set_chunked_content_provider("text/plain", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        return sink.write(body->data() + offset, std::min<size_t>(16 * 1024, body->size() - offset));
    });
}
} // namespace

std::optional<QString> FakeReleaseHost::Request::header(const QString& name) const {
    // The first match wins, and nullopt tells an absent header from one sent with an empty value.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return std::nullopt;
}

FakeReleaseHost::FakeReleaseHost() = default;
// Destroying a std::thread that is still joinable ends the process, so the join in stop has to
// come first.
FakeReleaseHost::~FakeReleaseHost() { stop(); }

QString FakeReleaseHost::sign(const QByteArray& key, const QByteArray& body) {
    // Qt takes the message before the key, the reverse of this function's own parameters.
    return QString::fromLatin1(QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha256).toHex());
}

FakeReleaseHost::Ed25519KeyPair FakeReleaseHost::Ed25519KeyPair::generate() {
    Ed25519KeyPair pair;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1) {
        QByteArray priv(32, '\0'), pub(32, '\0');
        size_t privLen = size_t(priv.size()), pubLen = size_t(pub.size());
        if (EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(priv.data()), &privLen) == 1 &&
            EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pub.data()), &pubLen) == 1 && privLen == 32 && pubLen == 32) {
            // Assigned only once both halves have been extracted at full length, so a caller sees
            // either a complete pair or two empty arrays.
            pair.privateKey = priv;
            pair.publicKey = pub;
        }
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    return pair;
}

QString FakeReleaseHost::signEd25519(const QByteArray& privateKey, const QByteArray& body) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(privateKey.constData()),
                                                 size_t(privateKey.size()));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    QString out;
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 does its own hashing, so no digest is named and the body is signed in one call,
    // without update steps. The 64 signature bytes become 128 hex digits; if a step fails, out
    // stays empty.
    if (key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(body.constData()), size_t(body.size())) == 1 && length == 64)
        out = QString::fromLatin1(signature.toHex());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return out;
}

namespace {
// A static file host: manifests, signatures and artifacts are fetched with a plain GET (a resumed
// download adds Range and If-Range), never with a body.
const vexarin::test::RequestContract& releaseContract() {
    static const vexarin::test::RequestContract table = {
        {"GET", "/**", {}, ""},
    };
    return table;
}
} // namespace

bool FakeReleaseHost::start() {
    m_server = std::make_unique<httplib::Server>();
    m_server->set_tcp_nodelay(true);
    vexarin::test::serveManyConnections(*m_server);
    m_server->set_keep_alive_max_count(100);
    vexarin::test::holdToContract(*m_server, releaseContract());
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) return false;
    // The socket is already bound, so the port is valid before this thread runs. Waiting for
    // is_running makes sure that a stop right after start meets a running server.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::yield();
    return true;
}

// Wakes held handlers before the join, because a handler in an endless hold would otherwise keep
// the server thread from finishing. The server object is freed last, since that thread still uses
// it. A second call finds no server and no joinable thread, so the destructor may repeat it.
void FakeReleaseHost::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_server) m_server->stop();
    vexarin::test::endServedConnections(m_port);
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
}

QString FakeReleaseHost::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
QUrl FakeReleaseHost::url(const QString& path) const { return QUrl(baseUrl() + path); }

void FakeReleaseHost::setManifest(const QString& path, const QByteArray& body, const Signing& signing) {
    QList<QPair<QString, QString>> headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    // An explicit value wins over a key and is sent untouched, without the upper-casing or
    // padding. The Ed25519 header below follows the same order independently, so a manifest can
    // carry both signatures, one or none.
    if (signing.value) {
        headers.append({signing.headerName, *signing.value});
    } else if (!signing.key.isEmpty()) {
        QString hex = sign(signing.key, body);
        if (signing.upperCase) hex = hex.toUpper();
        headers.append({signing.headerName, signing.padding + hex + signing.padding});
    }
    if (signing.ed25519Value) {
        headers.append({signing.ed25519HeaderName(), *signing.ed25519Value});
    } else if (!signing.ed25519PrivateKey.isEmpty()) {
        QString hex = signEd25519(signing.ed25519PrivateKey, body);
        if (signing.upperCase) hex = hex.toUpper();
        headers.append({signing.ed25519HeaderName(), signing.padding + hex + signing.padding});
    }
    setResponse(path, 200, body, headers);
}

void FakeReleaseHost::setResponse(const QString& path, int status, const QByteArray& body, QList<QPair<QString, QString>> headers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Route& r = m_routes[path];
    // Only the delay outlives the reset, so setDelay works before or after this call. A fault, an
    // ETag and the artifact flag set earlier for the path are dropped.
    const int delay = r.delayMs;
    r = Route{};
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    r.delayMs = delay;
}

void FakeReleaseHost::setResponseForQuery(const QString& path, const QString& queryKey, int status, const QByteArray& body,
                                          QList<QPair<QString, QString>> headers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Route r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    // Kept apart from m_routes, but handle looks there first and answers 404 if the path is
    // missing, so the path needs an ordinary route too. The delay of this entry is 0, so one set
    // with setDelay does not apply to matching queries.
    m_queryRoutes[path] = {queryKey, r};
}

void FakeReleaseHost::setRedirect(const QString& path, const QString& location, int status) {
    setResponse(path, status, {}, {{QStringLiteral("Location"), location}});
}

void FakeReleaseHost::setDelay(const QString& path, int delayMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the route if the path is new, which then answers 200 with an empty body instead of
    // 404.
    m_routes[path].delayMs = delayMs;
}

void FakeReleaseHost::setArtifact(const QString& path, const QByteArray& content, const QString& etag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Updates the route in place, unlike setResponse: a fault or delay already set for the path
    // stays in force.
    Route& r = m_routes[path];
    r.artifact = true;
    r.body = content;
    r.etag = etag;
    r.status = 200;
}

void FakeReleaseHost::setArtifactFault(const QString& path, const ArtifactFault& fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path].fault = fault;
}

void FakeReleaseHost::releaseStalls() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stays set, so holds that begin after this call return at once as well.
        m_released = true;
    }
    m_cv.notify_all();
}

QList<FakeReleaseHost::Request> FakeReleaseHost::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return unsharedCopy(m_requests);
}

QList<FakeReleaseHost::Request> FakeReleaseHost::requestsFor(const QString& path) const {
    QList<Request> out;
    for (const Request& r : requests())
        if (r.path == path) out.append(r);
    return out;
}

void FakeReleaseHost::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void FakeReleaseHost::hold(int ms) {
    // Callers must not own m_mutex, which is not recursive. The wait gives the lock up while
    // sleeping, so other requests and the setters go on; the predicate covers a release that came
    // before the wait and spurious wake-ups.
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto done = [this] { return m_released || m_stopping; };
    if (ms < 0) m_cv.wait(lock, done);
    else m_cv.wait_for(lock, std::chrono::milliseconds(ms), done);
}

void FakeReleaseHost::handle(const httplib::Request& req, httplib::Response& res) {
    Request recorded;
    recorded.method = QString::fromStdString(req.method);
    recorded.path = QString::fromStdString(req.path);
    recorded.target = QString::fromStdString(req.target);
    for (const auto& h : req.headers) recorded.headers.append({QString::fromStdString(h.first), QString::fromStdString(h.second)});

    Route route;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the lookup and before any hold, so a test can see requests that end in
        // 404 or are still stalled.
        m_requests.append(recorded);
        auto it = m_routes.find(recorded.path);
        if (it == m_routes.end()) {
            res.status = 404;
            chunkedBody(res, "not found");
            return;
        }
        // A fault with a count is used up by this request.
        if (it->second.fault.times == 0) it->second.fault = ArtifactFault{};
        else if (it->second.fault.times > 0) --it->second.fault.times;
        // The copy is taken after the count drops but still holds the fault's kind. With times =
        // 1, this request lowers it to 0 and gets the fault, and the next one finds 0 and resets
        // the fault to none. A count of -1 is left alone.
        route = it->second;
        const auto q = m_queryRoutes.find(recorded.path);
        if (q != m_queryRoutes.end() && req.has_param(q->second.first.toStdString())) route = q->second.second;
    }
    if (route.delayMs != 0) hold(route.delayMs);
    const ArtifactFault& fault = route.fault;
    // A slowHead fault without a delay waits until released or stopped.
    if (fault.kind == Fault::slowHead) hold(fault.delayMs == 0 ? -1 : fault.delayMs);

    if (!route.artifact) {
        res.status = route.status;
        for (const auto& h : route.headers) res.set_header(s8(h.first), s8(h.second));
        if (!route.body.isEmpty()) chunkedBody(res, route.body.toStdString());
        return;
    }

    // Artifacts: chunked bodies, so the server library never applies ranges of its own.
    const auto content = std::make_shared<std::string>(route.body.toStdString());
    const qint64 size = qint64(content->size());
    if (fault.kind == Fault::status416) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        chunkedBody(res, "range not satisfiable");
        return;
    }
    if (fault.kind == Fault::status) {
        res.status = fault.status;
        chunkedBody(res, "scripted status");
        return;
    }
    qint64 start = 0;
    QString etag = route.etag;
    // An absent or unparsable Range becomes -1, which leads to the whole file with status 200. So
    // does an If-Range that differs from the route's ETag, except under changedEtag.
    const qint64 requested = req.has_header("Range") ? rangeStart(req.get_header_value("Range")).value_or(-1) : -1;
    const bool ifRangeHolds = !req.has_header("If-Range") || QString::fromStdString(req.get_header_value("If-Range")) == route.etag;
    res.status = 200;
    if (requested >= 0 && fault.kind != Fault::ignoreRange && (ifRangeHolds || fault.kind == Fault::changedEtag)) {
        if (requested >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            chunkedBody(res, "range not satisfiable");
            return;
        }
        res.status = 206;
        start = fault.kind == Fault::wrongRangeStart ? 0 : requested;
        // For 1000 bytes and a request from 400, the header reads "bytes 400-999/1000", or "bytes
        // 400-998/1000" under rangeShortEnd. Only the header changes in that case; the body still
        // runs to the end of the file.
        const qint64 end = fault.kind == Fault::rangeShortEnd ? size - 2 : size - 1;
        const std::string totalText = fault.kind == Fault::rangeNoTotal ? std::string("*") : std::to_string(size);
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + totalText);
        if (fault.kind == Fault::changedEtag) etag = fault.etag;
    }
    if (!etag.isEmpty()) res.set_header("ETag", s8(etag));
    const qint64 extra = fault.kind == Fault::extraBytes ? fault.extraBytes : 0;
    // Bytes to send from start on: 1000 stored, start 400 and 5 extra give 605. Content-Range does
    // not count the extra ones.
    const qint64 total = size - start + extra;
    const Fault kind = fault.kind;
    const qint64 after = fault.afterBytes;
    if (kind == Fault::earlyClose) {
        // Ended by closing the connection: the client cannot tell a short body from a whole one.
        res.set_content_provider("application/octet-stream", [content, start, total, after](size_t offset, httplib::DataSink& sink) {
            const qint64 limit = std::min(total, after);
            // Refusing more closes the socket at once; a finished body would first wait out the
            // idle keep-alive time before the close that ends it.
            if (qint64(offset) >= limit) return false;
            const qint64 n = std::min<qint64>(64 * 1024, limit - qint64(offset));
            return sink.write(content->data() + start + offset, size_t(n));
        });
        return;
    }
    if (kind == Fault::dropConnection) {
        // The length is declared, so the client can tell the cut: a cut at a chunk boundary of a
        // chunked body is sometimes taken for its end.
        res.set_content_provider(size_t(total), "application/octet-stream", [content, start, total, after](size_t offset, size_t, httplib::DataSink& sink) {
            const qint64 sent = qint64(offset);
            if (sent >= after) return false;
            // With total 200000 and after 100000, the calls send 65536 and then 34464 bytes; the
            // third finds sent at 100000 and returns false, which cuts the connection short of the
            // declared length.
            const qint64 n = std::min<qint64>(64 * 1024, std::min(total, after) - sent);
            std::string chunk;
            chunk.reserve(size_t(n));
            for (qint64 i = 0; i < n; ++i) {
                const qint64 at = start + sent + i;
                chunk.push_back(at < qint64(content->size()) ? (*content)[size_t(at)] : 'X');
            }
            return sink.write(chunk.data(), chunk.size());
        });
        return;
    }
    res.set_chunked_content_provider("application/octet-stream", [this, content, start, total, kind, after](size_t offset, httplib::DataSink& sink) {
        const qint64 sent = qint64(offset);
        if (sent >= total) {
            sink.done();
            return true;
        }
        // Tested after the end-of-body check, so a stall point at or beyond total never takes
        // effect. Once woken, the provider returns false and the body stays incomplete.
        if ((kind == Fault::stall || kind == Fault::dropConnection) && sent >= after) {
            if (kind == Fault::dropConnection) return false;
            hold(-1);
            return false;
        }
        qint64 n = std::min<qint64>(64 * 1024, total - sent);
        // Stops the chunk exactly at the stall point: with after = 1000 the first chunk is 1000
        // bytes, not 64 KiB.
        if (kind == Fault::stall || kind == Fault::dropConnection) n = std::min<qint64>(n, after - sent);
        std::string chunk;
        chunk.reserve(size_t(n));
        for (qint64 i = 0; i < n; ++i) {
            const qint64 at = start + sent + i;
            // Positions past the stored content, reached through extraBytes, are filled with 'X'.
            chunk.push_back(at < qint64(content->size()) ? (*content)[size_t(at)] : 'X');
        }
        return sink.write(chunk.data(), chunk.size());
    });
}

bool FakeReleaseHost::writeFakeAppImage(const QString& path, const QString& markerPath, const QString& version, int sleepSeconds) {
    // Closes the quotes, adds an escaped quote and reopens them, so it's becomes 'it'\''s' and the
    // shell expands nothing in a path or version.
    const auto quote = [](QString s) { return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\''); };
    QString script = QStringLiteral("#!/bin/sh\n");
    script += QStringLiteral("m=%1\n").arg(quote(markerPath));
    script += QStringLiteral("{ echo \"pid=$$\"; echo %1; env; } > \"$m.tmp\"\n").arg(quote(QStringLiteral("version=") + version));
    script += QStringLiteral("mv -f \"$m.tmp\" \"$m\"\n");
    // exec replaces the shell, so the pid already written to the marker is that of the sleeping
    // process.
    if (sleepSeconds > 0) script += QStringLiteral("exec sleep %1\n").arg(sleepSeconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(script.toUtf8());
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
