#include "core/services/webhook/webhook_server.h"
#include "core/json/json_read.h"

#include "core/services/game_monitor.h"
#include "core/services/webhook/webhook_request_parser.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QEvent>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>

#include <cxxabi.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

namespace {

QString typeNameOf(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(type.name());
    std::free(demangled);
    return name;
}

QString currentExceptionTypeName() {
    try {
        throw;
    } catch (const std::exception& e) {
        return typeNameOf(typeid(e));
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

WebhookResponse jsonReply(const Json& value) { return WebhookResponse::json(200, jr::toJsonText(value)); }

// Hands each accepted descriptor straight to the server. A socket object per connection would cost
// every request one more call to the kernel (asking how much is there), two more copies (into the
// socket's buffer and out of it) and a signal; the connection reads into its own buffer instead.
class AcceptingServer final : public QTcpServer {
public:
    AcceptingServer(WebhookServer* owner, void (WebhookServer::*take)(qintptr))
        : QTcpServer(owner), m_owner(owner), m_take(take) {}

protected:
    void incomingConnection(qintptr descriptor) override { (m_owner->*m_take)(descriptor); }

private:
    WebhookServer* m_owner;
    void (WebhookServer::*m_take)(qintptr);
};

} // namespace

// Readiness of a connection's descriptor, handled where it is delivered: one fires for every
// request, and the signals a plain notifier emits on the way cost more than the call itself.
class ConnectionNotifier final : public QSocketNotifier {
public:
    ConnectionNotifier(qintptr descriptor, Type type, QObject* parent, WebhookConnection* connection,
                       void (WebhookConnection::*onReady)())
        : QSocketNotifier(descriptor, type, parent), m_connection(connection), m_onReady(onReady) {}

protected:
    bool event(QEvent* e) override;

private:
    WebhookConnection* m_connection;
    void (WebhookConnection::*m_onReady)();
};

// One accepted socket. Owns the descriptor, the parser, the head and body deadlines and the reply;
// deletes itself when the socket is done.
class WebhookConnection : public QObject {
public:
    WebhookConnection(WebhookServer* server, qintptr descriptor)
        : QObject(server), m_server(server), m_fd(int(descriptor)),
          m_parser(WebhookServer::maxHeaderBytes, WebhookRequestGuard::maxBodyBytes) {
        // The descriptor comes close-on-exec but blocking: every read and write here asks not to wait.
        ++m_server->m_connections;
        m_server->m_live.push_back(this);
        m_parser.onHead = [this](const WebhookRequest& request) { return onHead(request); };
        // One timer serves the head, body and drain deadlines. Moving a deadline later leaves the
        // timer running; when it fires early it re-arms for what is left. A keep-alive request
        // then costs no timer operation at all, where starting and stopping two timers per request
        // was a measurable share of the reply.
        m_timer = Clock::instance().createTimer(this);
        m_timer->setSingleShot(true);
        // A request completed within its bound is served: no deadline may fire before its time.
        m_timer->setPrecise(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { onTimer(); });
        m_readNotifier = std::make_unique<ConnectionNotifier>(m_fd, QSocketNotifier::Read, this, this,
                                                              &WebhookConnection::onReadable);
        setDeadline(Deadline::head, WebhookServer::headerTimeoutMs);
        coverDeadline();
    }

    ~WebhookConnection() override {
        setReadingBody(false);
        releaseSlot();
        closeDescriptor();
    }

    void refuseBusy() {
        sendAndClose(WebhookResponse::text(503, "Too many connections"));
    }

    // Kept alive after a reply and waiting for nothing: the first to go when every slot is taken.
    bool isIdleKeptAlive() const {
        return m_served && m_phase == Phase::reading && !m_parser.started() && m_buffer.isEmpty();
    }
    qint64 idleSince() const { return m_idleSince; }

    // Closes an idle kept-alive connection at once, so its slot is free for the one just accepted.
    void evict() { finish(); }

private:
    enum class Phase { reading, handling, closing, done };
    enum class Deadline { none, head, body, drain };

    void setDeadline(Deadline kind, qint64 ms) {
        m_deadline = kind;
        m_deadlineAt = Clock::instance().monotonicMs() + ms;
    }

    void clearDeadline() { m_deadline = Deadline::none; }

    // Makes sure the timer fires no later than the current deadline.
    void coverDeadline() {
        if (m_deadline == Deadline::none) return;
        if (m_timer->isActive() && m_timerDueAt <= m_deadlineAt) return;
        m_timerDueAt = m_deadlineAt;
        m_timer->start(std::max<qint64>(0, m_deadlineAt - Clock::instance().monotonicMs()));
    }

    void onTimer() {
        if (m_deadline == Deadline::none) return;
        if (m_deadlineAt > Clock::instance().monotonicMs()) {
            coverDeadline();
            return;
        }
        const Deadline due = m_deadline;
        m_deadline = Deadline::none;
        switch (due) {
        case Deadline::head:
            onHeadTimeout();
            break;
        case Deadline::body:
            onBodyTimeout();
            break;
        case Deadline::drain:
            finish();
            break;
        case Deadline::none:
            break;
        }
    }

    void setReadingBody(bool reading) {
        if (reading == m_readingBody || !m_server) return;
        m_readingBody = reading;
        m_server->m_bodyReads += reading ? 1 : -1;
    }

    bool onHead(const WebhookRequest& request) {
        clearDeadline();
        std::optional<WebhookResponse> early;
        try {
            early = m_server->handleHead(request);
        } catch (...) {
            consoleLog(QStringLiteral("[Webhook] Error handling webhook %1: %2")
                           .arg(request.path.mid(1), currentExceptionTypeName()));
            early = WebhookResponse::text(500, "Internal error");
        }
        if (early) {
            m_early = std::move(early);
            return false;
        }
        // The body clock starts once the request is accepted for reading. The timer is set only if
        // the body is still incomplete when the bytes at hand are used up.
        setReadingBody(true);
        setDeadline(Deadline::body, WebhookRequestGuard::bodyReadTimeoutMs);
        // A client that waits to be asked for its body is asked now. A head refused above gets its
        // final answer instead, and whatever body still follows it is drained unread.
        if (request.expectsContinue && request.hasBody()) {
            writeBytes(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
            if (m_fd < 0) return false;  // the socket is gone: nothing more is read
        }
        return true;
    }

    // One read per wake-up, of whatever is there up to a chunk: a request nearly always comes in
    // one, and a read that finds nothing more would be a call for nothing. More waiting in the
    // kernel wakes the loop again.
    void onReadable() {
        if (m_fd < 0) return;
        if (m_phase == Phase::closing) {
            drain();
            return;
        }
        const qsizetype held = m_buffer.size();
        m_buffer.resize(held + readChunk);
        const ssize_t n = ::recv(m_fd, m_buffer.data() + held, size_t(readChunk), MSG_DONTWAIT);
        m_buffer.resize(held + std::max<ssize_t>(n, 0));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The client closed or reset: nothing more will come, and no reply can reach it.
            onDisconnected();
            return;
        }
        if (n < 0) return;
        if (m_phase != Phase::reading) {
            // Pipelined bytes wait until the current reply is out, bounded like a head and a body.
            if (m_buffer.size() > WebhookServer::maxHeaderBytes + WebhookRequestGuard::maxBodyBytes) finish();
            return;
        }
        process();
    }

    void onWritable() {
        if (m_fd < 0) return;
        if (!sendNow(m_outgoing.constData(), m_outgoing.size(), m_outgoingSent)) {
            onDisconnected();
            return;
        }
        if (m_outgoingSent < m_outgoing.size()) return;
        m_outgoing.clear();
        m_outgoingSent = 0;
        m_writeNotifier->setEnabled(false);
        onBytesWritten();
    }

    // Hands bytes to the kernel from `sent` on until it takes no more; false on a failed socket.
    bool sendNow(const char* data, qsizetype size, qsizetype& sent) {
        while (sent < size) {
            const ssize_t n = ::send(m_fd, data + sent, size_t(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void closeDescriptor() {
        if (m_fd < 0) return;
        // Out of the loop's poll set before the descriptor goes. They are switched off, not deleted:
        // this may run inside one of their own deliveries; they go with the connection.
        m_readNotifier->setEnabled(false);
        if (m_writeNotifier) m_writeNotifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        m_outgoing.clear();
        m_outgoingSent = 0;
    }

    // Feeds what is buffered. A request answered at once leaves the loop reading again, so
    // pipelined requests are taken in turn here rather than by recursion.
    void process() {
        if (m_processing) return;
        m_processing = true;
        const QPointer<WebhookConnection> self(this);
        while (m_phase == Phase::reading && !m_buffer.isEmpty()) {
            const qsizetype used = m_parser.feed(m_buffer);
            if (used >= m_buffer.size())
                m_buffer.resize(0); // its room is kept for the next read
            else
                m_buffer.remove(0, used);
            const WebhookRequestParser::State state = m_parser.state();
            if (state == WebhookRequestParser::State::head || state == WebhookRequestParser::State::body) {
                if (used == 0) break;
                continue;
            }
            if (state == WebhookRequestParser::State::stopped) {
                sendAndClose(m_early.value_or(WebhookResponse::text(500, "Internal error")));
                break;
            }
            if (state == WebhookRequestParser::State::failed) {
                onParseFailure();
                break;
            }
            dispatch();
            if (!self) return;
        }
        m_processing = false;
        if (m_phase == Phase::reading) coverDeadline();
    }

    void onParseFailure() {
        switch (m_parser.failure()) {
        case WebhookRequestParser::Failure::bodyTooLarge:
            sendAndClose(WebhookResponse::text(413, "Request body too large"));
            break;
        case WebhookRequestParser::Failure::headerTooLarge:
            sendAndClose(WebhookResponse::text(431, "Request header too large"));
            break;
        default:
            sendAndClose(WebhookResponse::text(400, "Bad request"));
            break;
        }
    }

    void dispatch() {
        setReadingBody(false);
        m_phase = Phase::handling;
        const WebhookRequest& request = m_parser.request();
        // Chunked framing is where two readers most often disagree: nothing after it is read.
        m_keepAlive = request.keepAlive && !request.chunked;
        const QStringView path = QStringView(request.path).mid(1);
        std::optional<Json> decoded;
        if (std::optional<WebhookResponse> now = m_server->handleBodyNow(path, m_parser.body(), decoded)) {
            onHandled(*now);
            return;
        }
        clearDeadline();
        QPointer<WebhookConnection> self(this);
        QCoro::connect(m_server->handleGatedBody(path.toString(), std::move(*decoded)), this, [self](WebhookResponse response) {
            if (self) self->onHandled(response);
        });
    }

    void onHandled(const WebhookResponse& response) {
        if (m_phase != Phase::handling) return;
        if (!m_keepAlive || m_fd < 0) {
            writeReply(response, false);
            closeAfterWrite();
            return;
        }
        // The reply leaves first. The client needs a while to read it and send its next request;
        // freeing the request just served and setting the next deadline fit in that while, where
        // before the reply they only delayed it.
        writeReply(response, true);
        // A socket that failed on the write has been dropped already.
        if (m_phase != Phase::handling) return;
        m_parser.reset();
        m_phase = Phase::reading;
        m_served = true;
        m_idleSince = Clock::instance().monotonicMs();
        setDeadline(Deadline::head, WebhookServer::headerTimeoutMs);
        process();
    }

    void onHeadTimeout() {
        if (m_phase != Phase::reading) return;
        // An idle connection (kept alive, or never used) just ends; a stalled head is told why.
        if (m_parser.started() || !m_buffer.isEmpty())
            sendAndClose(WebhookResponse::text(408, "Request header timeout"));
        else
            finish();
    }

    void onBodyTimeout() {
        if (m_phase != Phase::reading) return;
        m_server->writeBackendLog(
            QStringLiteral("[Webhook] %1: body not received in time").arg(m_parser.request().path.mid(1)));
        sendAndClose(WebhookResponse::text(408, "Request body timeout"));
    }

    void sendAndClose(const WebhookResponse& response) {
        clearDeadline();
        setReadingBody(false);
        writeReply(response, false);
        closeAfterWrite();
    }

    // Status line, headers and body leave in one buffer, handed to the kernel at once rather than
    // on a later turn of the event loop. With nothing queued before it the reply goes straight to
    // the socket: the socket's own buffer would arm and disarm a write notifier (two wake-ups of
    // the event loop) for a reply that nearly always fits at once. What does not fit waits for the
    // socket to take more; a failed socket ends the connection.
    void writeReply(const WebhookResponse& response, bool keepAlive) {
        if (m_fd < 0) return;
        writeBytes(m_server ? m_server->replyBytes(response, keepAlive) : response.serialize(keepAlive));
    }

    void writeBytes(const QByteArray& bytes) {
        if (m_fd < 0) return;
        if (!m_outgoing.isEmpty()) {
            m_outgoing.append(bytes);
            return;
        }
        qsizetype sent = 0;
        if (!sendNow(bytes.constData(), bytes.size(), sent)) {
            onDisconnected();
            return;
        }
        if (sent == bytes.size()) return;
        m_outgoing = bytes.sliced(sent);
        m_outgoingSent = 0;
        if (!m_writeNotifier)
            m_writeNotifier = std::make_unique<ConnectionNotifier>(m_fd, QSocketNotifier::Write, this, this,
                                                                   &WebhookConnection::onWritable);
        m_writeNotifier->setEnabled(true);
    }

    // Half-close once the reply is written, then discard whatever the client still sends so the
    // kernel does not reset the connection before the client has read the reply.
    void closeAfterWrite() {
        if (m_phase == Phase::done) return; // the write found the socket gone
        m_phase = Phase::closing;
        m_buffer.clear();
        setDeadline(Deadline::drain, WebhookServer::drainTimeoutMs);
        coverDeadline();
        onBytesWritten();
        drain();
    }

    void onBytesWritten() {
        if (m_phase != Phase::closing || m_halfClosed || !m_outgoing.isEmpty()) return;
        m_halfClosed = true;
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
    }

    void drain() {
        if (m_fd < 0) return;
        char discarded[readChunk];
        const ssize_t n = ::recv(m_fd, discarded, sizeof discarded, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            finish();
            return;
        }
        if (n > 0) m_drained += n;
        if (m_drained > WebhookServer::maxDrainBytes) finish();
    }

    void onDisconnected() {
        if (m_phase == Phase::handling) {
            // The reply has nowhere to go; it is dropped when the handler finishes.
            m_phase = Phase::done;
            closeDescriptor();
            deleteLater();
            return;
        }
        finish();
    }

    void finish() {
        if (m_phase == Phase::done) return;
        m_phase = Phase::done;
        clearDeadline();
        m_timer->stop();
        setReadingBody(false);
        closeDescriptor();
        // The slot is free now, not when the object is deleted on a later turn of the loop.
        releaseSlot();
        deleteLater();
    }

    void releaseSlot() {
        if (m_slotReleased || !m_server) return;
        m_slotReleased = true;
        --m_server->m_connections;
        auto& live = m_server->m_live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }

    static constexpr qsizetype readChunk = 16 * 1024;

    QPointer<WebhookServer> m_server;
    int m_fd;
    std::unique_ptr<ConnectionNotifier> m_readNotifier;
    std::unique_ptr<ConnectionNotifier> m_writeNotifier;  // made when a reply first does not fit at once
    QByteArray m_outgoing;        // the part of a reply the socket has not taken yet
    qsizetype m_outgoingSent = 0;
    WebhookRequestParser m_parser;
    std::unique_ptr<ClockTimer> m_timer;
    Deadline m_deadline = Deadline::none;
    qint64 m_deadlineAt = 0;
    qint64 m_timerDueAt = 0;
    bool m_processing = false;
    QByteArray m_buffer;
    std::optional<WebhookResponse> m_early;
    Phase m_phase = Phase::reading;
    bool m_keepAlive = false;
    bool m_readingBody = false;
    bool m_halfClosed = false;
    qint64 m_drained = 0;
    bool m_served = false;      // answered at least one request and kept open
    qint64 m_idleSince = 0;     // monotonic time of the last reply
    bool m_slotReleased = false;
};

bool ConnectionNotifier::event(QEvent* e) {
    if (e->type() == QEvent::SockAct || e->type() == QEvent::SockClose) {
        (m_connection->*m_onReady)();
        return true;
    }
    return QSocketNotifier::event(e);
}

WebhookServer::WebhookServer(WebhookAuthSource* auth, QObject* parent) : QObject(parent), m_guard(auth) {
    m_guard.log = [this](const QString& line) { writeBackendLog(line); };
    m_telemetry.log = [this](const QString& line) { writeBackendLog(line); };
    m_gate.log = [this](const QString& text) { writeBackendLog(QStringLiteral("[Webhook] ") + text); };
    m_gate.evidenceProvider = [this]() { return gatherLiveMatchEvidence(); };
    m_gate.deliverMatchEnd = [this](const Json& payload) {
        flushMatchStarted();
        return onMatchEnded ? onMatchEnded(payload) : MatchEndDisposition::noHandler;
    };
    m_gate.deliverSessionEnd = [this](const Json& payload) {
        flushMatchStarted();
        if (onSessionEnded) onSessionEnded(payload);
    };
}

WebhookServer::~WebhookServer() {
    // Owned here, not by the children loop below (which takes every direct child).
    m_matchStartTimer.reset();
    // Connections are children; they must not touch the counters of a server being torn down.
    // Told apart by their own type: the class has no meta-object of its own, so findChildren would
    // take every child (the listening sockets too) for a connection.
    const QObjectList children = this->children();
    for (QObject* child : children)
        if (auto* connection = dynamic_cast<WebhookConnection*>(child)) delete connection;
}

void WebhookServer::writeBackendLog(const QString& line) const {
    if (backendLog)
        backendLog(line);
    else
        consoleLog(line);
}

QByteArray WebhookServer::replyBytes(const WebhookResponse& response, bool keepAlive) {
    // Compared by value, which for these short replies costs less than writing them out again.
    LastReply& last = m_lastReply;
    if (last.bytes.isEmpty() || last.status != response.status || last.keepAlive != keepAlive ||
        last.body != response.body || last.contentType != response.contentType)
        last = LastReply{response.status, keepAlive, response.contentType, response.body, response.serialize(keepAlive)};
    return last.bytes;
}

void WebhookServer::setPortRange(quint16 first, int count) {
    m_firstPort = first;
    m_portCount = count;
}

void WebhookServer::start() {
    if (!m_subscribed) {
        m_subscribed = true;
        connect(&GameMonitor::instance(), &GameMonitor::changed, this, [this](bool running) {
            if (!running) releaseHeldDetached(QStringLiteral("Dota exited"));
        });
    }
    bind();
}

QCoro::Task<void> WebhookServer::releaseHeldDetached(QString trigger) {
    try {
        co_await m_gate.releaseHeld(trigger);
    } catch (...) {
        consoleLog(QStringLiteral("[Webhook] Error releasing held events (%1): %2").arg(trigger, currentExceptionTypeName()));
    }
}

quint16 WebhookServer::bind() {
    if (m_server) {
        consoleLog(QStringLiteral("[Webhook] Webhook server already running"));
        return m_port;
    }
    QString lastError;
    for (int i = 0; i < m_portCount; ++i) {
        const quint16 port = quint16(m_firstPort + i);
        auto* server = new AcceptingServer(this, &WebhookServer::onIncomingConnection);
        server->setMaxPendingConnections(maxConnections);
        // A burst of connects up to the cap is queued by the kernel rather than dropped at its default.
        server->setListenBacklogSize(maxConnections);
        if (!server->listen(QHostAddress::LocalHost, port)) {
            lastError = server->errorString();
            delete server;
            continue;
        }
        m_server = server;
        m_port = port;
        consoleLog(QStringLiteral("[Webhook] Webhook server listening on port %1").arg(port));
        if (port != m_firstPort)
            writeBackendLog(QStringLiteral("⚠ Port %1 was busy — webhook server bound to fallback port %2 (another app is "
                                           "holding %1).")
                                .arg(m_firstPort)
                                .arg(port));
        return port;
    }
    consoleLog(QStringLiteral("[Webhook] Failed to start webhook server on any port: %1").arg(lastError));
    throw WebhookBindError(QStringLiteral("Could not bind the Vexarin webhook server on ports %1–%2. Another application "
                                          "is holding all of them. Last error: %3")
                               .arg(m_firstPort)
                               .arg(m_firstPort + m_portCount - 1)
                               .arg(lastError)
                               .toStdString());
}

void WebhookServer::onIncomingConnection(qintptr descriptor) {
    if (m_connections >= maxConnections) {
        // Idle kept-alive connections would otherwise hold every slot for their whole keep-alive
        // time: the one idle longest makes room, so a fresh post from the coach is served.
        WebhookConnection* oldest = nullptr;
        for (WebhookConnection* c : m_live)
            if (c->isIdleKeptAlive() && (!oldest || c->idleSince() < oldest->idleSince())) oldest = c;
        if (oldest) oldest->evict();
    }
    const bool full = m_connections >= maxConnections;
    auto* connection = new WebhookConnection(this, descriptor);
    if (full) connection->refuseBusy();
}

std::optional<WebhookResponse> WebhookServer::handleHead(const WebhookRequest& request) {
    if (auto refused = m_guard.checkHostAndOrigin(request)) return refused;
    if (request.method == "GET") {
        Json health = Json::object();
        health["status"] = "ok";
        health["message"] = "Vexarin webhook server is running";
        health["port"] = m_port;
        return jsonReply(health);
    }
    if (request.method != "POST")
        return WebhookResponse::text(405, "Method not allowed. Use POST for webhooks, GET for health check.");
    if (auto refused = m_guard.checkPost(request)) return refused;
    return std::nullopt;
}

std::optional<WebhookResponse> WebhookServer::handleBodyNow(QStringView path, const QByteArray& body,
                                                           std::optional<Json>& decoded) {
    if (body.isEmpty()) return WebhookResponse::text(400, "Empty request body");
    // The coach's usual match start is answered without a JSON tree; every other body is decoded.
    const std::optional<QString> plainId =
        path == QLatin1String("match_started") ? plainMatchStartedId(body) : std::optional<QString>();
    if (!plainId) {
        // Malformed UTF-8 is a client error like any other undecodable body.
        decoded = decodeWebhookJson(body);
        if (!decoded) return WebhookResponse::text(400, "Body is not valid JSON");
        if (path == QLatin1String("match_end") || path == QLatin1String("session_end")) return std::nullopt;
    }
    try {
        return plainId ? matchStartedReply(*plainId) : routeNow(path, *decoded);
    } catch (...) {
        consoleLog(QStringLiteral("[Webhook] Error handling webhook %1: %2").arg(path.toString(), currentExceptionTypeName()));
    }
    return WebhookResponse::text(500, "Internal error");
}

QCoro::Task<WebhookResponse> WebhookServer::handleGatedBody(QString path, Json body) {
    std::optional<WebhookResponse> reply;
    try {
        reply = co_await routeGated(path, std::move(body));
    } catch (...) {
        consoleLog(QStringLiteral("[Webhook] Error handling webhook %1: %2").arg(path, currentExceptionTypeName()));
    }
    co_return reply.value_or(WebhookResponse::text(500, "Internal error"));
}

QCoro::Task<WebhookResponse> WebhookServer::handleBody(WebhookRequest request, QByteArray body) {
    const QString path = request.path.mid(1);
    std::optional<Json> decoded;
    if (std::optional<WebhookResponse> now = handleBodyNow(path, body, decoded)) co_return *now;
    WebhookResponse reply = co_await handleGatedBody(path, std::move(*decoded));
    co_return reply;
}

WebhookResponse WebhookServer::routeNow(QStringView path, const Json& body) {
    if (path == QLatin1String("match_started")) {
        const Json& value = jr::at(body, "match_id");
        return matchStartedReply(jr::isAbsent(value) ? QString() : jr::textForm(value).trimmed());
    }
    return WebhookResponse::text(404, "Not found. Valid paths: /match_started, /match_end, /session_end");
}

WebhookResponse WebhookServer::matchStartedReply(const QString& matchId) {
    if (matchId.isEmpty()) {
        Json ignored = Json::object();
        ignored["status"] = "ignored";
        ignored["reason"] = "missing match_id";
        return jsonReply(ignored);
    }
    queueMatchStarted(matchId);
    // The most frequent reply of all: its bytes are the same every time.
    static const QByteArray ok = jr::toJsonText(Json{{"status", "ok"}});
    return WebhookResponse::json(200, ok);
}

void WebhookServer::queueMatchStarted(const QString& matchId) {
    m_pendingMatchStart = matchId;
    if (m_matchStartQueued || (m_matchStartTimer && m_matchStartTimer->isActive())) return;
    const qint64 now = Clock::instance().monotonicMs();
    const qint64 since = m_lastMatchStartDeliveryMs ? now - *m_lastMatchStartDeliveryMs : matchStartCoalesceMs;
    if (since >= 0 && since < matchStartCoalesceMs) {
        // Made afresh for each window, so it runs on the clock of the moment.
        m_matchStartTimer = Clock::instance().createTimer(this);
        m_matchStartTimer->setSingleShot(true);
        connect(m_matchStartTimer.get(), &ClockTimer::timeout, this, [this] { deliverMatchStarted(); });
        m_matchStartTimer->start(matchStartCoalesceMs - since);
        return;
    }
    // The handler's work (state, hibernation, every page that follows the session) runs once the
    // reply is out, not on its path.
    m_matchStartQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_matchStartQueued = false;
            deliverMatchStarted();
        },
        Qt::QueuedConnection);
}

void WebhookServer::flushMatchStarted() {
    if (!m_pendingMatchStart) return;
    if (m_matchStartTimer) m_matchStartTimer->stop();
    deliverMatchStarted();
}

void WebhookServer::deliverMatchStarted() {
    if (!m_pendingMatchStart) return;
    const QString matchId = *std::exchange(m_pendingMatchStart, std::nullopt);
    m_lastMatchStartDeliveryMs = Clock::instance().monotonicMs();
    if (!onMatchStarted) return;
    try {
        onMatchStarted(matchId);
    } catch (...) {
        consoleLog(QStringLiteral("[Webhook] Error handling webhook match_started: %1").arg(currentExceptionTypeName()));
    }
}

QCoro::Task<WebhookResponse> WebhookServer::routeGated(const QString& pathArg, Json body) {
    const QString path = pathArg; // copied: the caller's text does not outlive a suspension
    if (path == QLatin1String("match_end")) {
        if (!body.is_object()) body = Json::object();
        const auto [outcome, disposition] = co_await m_gate.gateMatchEnd(std::move(body));
        Json reply = Json::object();
        if (outcome == GatedMatchEnd::dispatched) {
            const MatchEndDisposition d = disposition.value_or(MatchEndDisposition::noHandler);
            reply["status"] = d == MatchEndDisposition::recorded ? "ok" : "ignored";
            reply["disposition"] = jr::ss(matchEndDispositionName(d));
        } else {
            reply["status"] = "ignored";
            reply["disposition"] = jr::ss(gatedMatchEndName(outcome));
        }
        co_return jsonReply(reply);
    }
    consoleLog(QStringLiteral("[Webhook] Session ended (Dota 2 closed)"));
    if (!body.is_object()) body = Json::object();
    const GatedSessionEnd outcome = co_await m_gate.gateSessionEnd(std::move(body));
    Json reply = Json::object();
    if (outcome == GatedSessionEnd::dispatched) {
        reply["status"] = "ok";
    } else {
        reply["status"] = "ignored";
        reply["disposition"] = jr::ss(gatedSessionEndName(outcome));
    }
    co_return jsonReply(reply);
}

QCoro::Task<LiveMatchEvidence> WebhookServer::gatherLiveMatchEvidence() {
    LiveMatchEvidence evidence;
    // A check that fails says nothing about the game: the monitor's last answer stands instead.
    const std::optional<bool> fresh = co_await GameMonitor::checkDotaRunning();
    evidence.dotaRunning = fresh.value_or(GameMonitor::instance().dotaRunning());
    try {
        if (readHeartbeat) evidence.heartbeat = readHeartbeat();
    } catch (...) {
        evidence.heartbeat.reset();
    }
    evidence.at = Clock::instance().nowUtc();
    co_return evidence;
}
