#pragma once
// A release host on 127.0.0.1 for the updaters: signed manifests (HMAC and Ed25519; the signature
// header's name, casing, blanks or value scriptable), artifacts with ETag, Range and If-Range, plain responses and
// redirects, and scripted faults. Bodies are streamed in chunks. Every request line and header is
// recorded.
//
//     FakeReleaseHost host;
//     host.start();
//     host.setManifest("/app/manifest.json", body, FakeReleaseHost::Signing(key));
//     host.setArtifact("/builds/app.AppImage", bytes, "\"v1\"");
//     host.setArtifactFault("/builds/app.AppImage", {FakeReleaseHost::Fault::stall, 1000});
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class FakeReleaseHost {
public:
    struct Request {
        QString method;
        QString path;
        QString target; // path with the query
        QList<QPair<QString, QString>> headers;
        std::optional<QString> header(const QString& name) const; // case-insensitive
    };

    // An Ed25519 key pair made for one run, as raw bytes (32 each).
    struct Ed25519KeyPair {
        QByteArray privateKey;
        QByteArray publicKey;
        static Ed25519KeyPair generate(); // empty on failure
    };

    struct Signing {
        Signing(QByteArray signingKey = {}) : key(std::move(signingKey)) {}
        // Both signatures: the HMAC under `hmacKey` and Ed25519 under `pair` (either may be empty).
        static Signing both(const QByteArray& hmacKey, const Ed25519KeyPair& pair) {
            Signing s(hmacKey);
            s.ed25519PrivateKey = pair.privateKey;
            return s;
        }
        QByteArray key;                                        // empty: no HMAC header at all
        QString headerName = QStringLiteral("x-app-manifest-signature");
        bool upperCase = false;                                // the hex in capitals
        QString padding;                                       // put before and after the value
        std::optional<QString> value;                          // sent as it is instead of the HMAC
        QByteArray ed25519PrivateKey;                          // empty: no Ed25519 header
        std::optional<QString> ed25519Value;                   // sent as it is instead of the signature
        // headerName + "-ed25519"
        QString ed25519HeaderName() const { return headerName + QStringLiteral("-ed25519"); }
    };

    enum class Fault {
        none,
        ignoreRange,     // 200 with the whole file to a range request
        wrongRangeStart, // 206 that starts at 0 whatever was asked
        changedEtag,     // 206 carrying another ETag (If-Range ignored)
        status416,       // 416 to every request
        status,          // `status` with a short body
        stall,           // stops sending after `afterBytes` until released or stopped
        slowHead,        // holds the status line back for `delayMs` (or until released)
        extraBytes,      // sends `extraBytes` bytes more than the file
        dropConnection,  // declares the whole length, then closes the connection after `afterBytes`
        earlyClose,      // a body without length or chunks that ends cleanly after `afterBytes`
        rangeNoTotal,    // 206 whose Content-Range gives "*" as the total
        rangeShortEnd,   // 206 whose Content-Range stops one byte before the end
    };
    struct ArtifactFault {
        ArtifactFault(Fault faultKind = Fault::none, qint64 after = 0) : kind(faultKind), afterBytes(after) {}
        static ArtifactFault withStatus(int code) {
            ArtifactFault f(Fault::status);
            f.status = code;
            return f;
        }
        static ArtifactFault withExtraBytes(qint64 n) {
            ArtifactFault f(Fault::extraBytes);
            f.extraBytes = n;
            return f;
        }
        // The same fault for the next request only.
        ArtifactFault once() const {
            ArtifactFault f = *this;
            f.times = 1;
            return f;
        }
        Fault kind = Fault::none;
        int status = 500;
        qint64 afterBytes = 0;
        qint64 extraBytes = 0;
        int delayMs = 0;
        QString etag = QStringLiteral("\"changed\"");
        int times = -1; // how many requests the fault applies to; -1 = all
    };

    FakeReleaseHost();
    ~FakeReleaseHost();
    bool start();
    void stop();
    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString& path) const;

    // A 200 with the body and, unless the key is empty, its signature header.
    void setManifest(const QString& path, const QByteArray& body, const Signing& signing);
    // Any response at the path.
    void setResponse(const QString& path, int status, const QByteArray& body = {}, QList<QPair<QString, QString>> headers = {});
    // A response at the path only for requests whose query carries `queryKey` (a cache-busted retry).
    void setResponseForQuery(const QString& path, const QString& queryKey, int status, const QByteArray& body = {},
                             QList<QPair<QString, QString>> headers = {});
    void setRedirect(const QString& path, const QString& location, int status = 302);
    // Holds every response at the path back by delayMs (or until releaseStalls).
    void setDelay(const QString& path, int delayMs);
    // A downloadable file; an empty etag sends none.
    void setArtifact(const QString& path, const QByteArray& content, const QString& etag = {});
    void setArtifactFault(const QString& path, const ArtifactFault& fault);
    // Lets every stalled or delayed response go on.
    void releaseStalls();

    QList<Request> requests() const;
    QList<Request> requestsFor(const QString& path) const;
    void clearRequests();

    // The HMAC-SHA256 hex signature of body under key, as the publisher sends it.
    static QString sign(const QByteArray& key, const QByteArray& body);
    // The Ed25519 signature of body under the raw 32-byte private key, as 128 lower-case hex digits
    // (empty when the key is unusable).
    static QString signEd25519(const QByteArray& privateKey, const QByteArray& body);

    // A stand-in AppImage: a shell script that writes "pid=<pid>", "version=<version>" and its
    // environment to `markerPath` (complete, through a rename), then sleeps `sleepSeconds` as the
    // same process (so it can be ended by that pid) or exits at once when 0.
    static bool writeFakeAppImage(const QString& path, const QString& markerPath, const QString& version, int sleepSeconds);

private:
    struct Route {
        int status = 200;
        QByteArray body;
        QList<QPair<QString, QString>> headers;
        int delayMs = 0;
        bool artifact = false;
        QString etag;
        ArtifactFault fault;
    };
    void handle(const httplib::Request& request, httplib::Response& response);
    // Waits ms (for ever with -1) unless released or stopping.
    void hold(int ms);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    bool m_stopping = false;
    std::map<QString, Route> m_routes;
    std::map<QString, std::pair<QString, Route>> m_queryRoutes;
    QList<Request> m_requests;
};
