/*
 * Runs a loopback HTTP server that accepts Sentry envelopes, checks them and keeps them for a test
 * to inspect. A posted body passes the request contract, then parse, then envelopeDifference; the
 * first two kinds of mismatch found there end the request, and only an envelope that passes is
 * stored and given the scripted response. Stored envelopes and the response are shared between
 * server threads and the test under m_mutex. Call start before dsn, which contains the bound port.
 */
#include "fake_sentry.h"
#include "unshared_copy.h"
#include "request_contract.h"
#include "served_connections.h"

#include <httplib.h>

Json FakeSentry::Envelope::event() const {
    // Returns the first event or transaction and skips other item types; without one the result is
    // a null Json.
    for (const Item& item : items) {
        const std::string type = item.header.value("type", std::string());
        if (type == "event" || type == "transaction") return jr::parseJsonText(item.payload);
    }
    return Json();
}

FakeSentry::Envelope FakeSentry::parse(const QByteArray& body) {
    Envelope env;
    env.body = body;
    try {
        // The first line is the envelope header; after it, each item is a header line followed by
        // exactly "length" payload bytes. With a length of 12, the next 12 bytes are taken whole,
        // newlines included. An early return keeps the items read so far but never reaches the
        // assignment of wellFormed.
        qsizetype pos = body.indexOf('\n');
        if (pos < 0) return env;
        env.header = jr::parseJsonText(body.left(pos));
        ++pos;
        while (pos < body.size()) {
            const qsizetype end = body.indexOf('\n', pos);
            if (end < 0) return env;
            Item item;
            item.header = jr::parseJsonText(body.mid(pos, end - pos));
            if (!item.header.contains("length") || !item.header["length"].is_number_integer()) return env;
            const qsizetype length = item.header["length"].get<qint64>();
            pos = end + 1;
            if (pos + length > body.size()) return env;
            item.payload = body.mid(pos, length);
            pos += length;
            // The newline after a payload may be missing only at the very end of the body.
            if (pos < body.size()) {
                if (body.at(pos) != '\n') return env;
                ++pos;
            }
            env.items.append(item);
        }
        // Reached only when the whole body has been consumed; an envelope with a header but no
        // items does not count as well formed.
        env.wellFormed = env.header.is_object() && !env.items.isEmpty();
    } catch (...) {
        env.wellFormed = false;
    }
    return env;
}

namespace {
// The envelope endpoint of the project, with the DSN's key in the auth header. The body is an
// envelope, not JSON: its framing is checked by `parse`.
const vexarin::test::RequestContract& sentryContract() {
    static const vexarin::test::RequestContract table = {
        {"POST", "/api/42/envelope/",
         {{"X-Sentry-Auth", "Sentry sentry_version=7, *"}, {"Content-Type", "application/x-sentry-envelope"}}, nullptr},
    };
    return table;
}

// What the framing and the items of an envelope lack, empty when it is one Sentry takes: a header
// naming the event, and items that each say their type, an event's or a transaction's being a
// JSON object with that same id.
std::string envelopeDifference(const FakeSentry::Envelope& env) {
    if (!env.wellFormed) return "the body is not an envelope (a JSON header line, then items framed by their length)";
    const std::string id = env.header.value("event_id", std::string());
    if (id.empty()) return "the envelope header has no event_id";
    for (const FakeSentry::Item& item : env.items) {
        const Json& type = jr::at(item.header, "type");
        if (!type.is_string()) return "an item header has no type";
        // Other item types need only a type; their payloads are not parsed.
        if (type != "event" && type != "transaction") continue;
        Json payload;
        try {
            payload = jr::parseJsonText(item.payload);
        } catch (...) {
            return "the " + type.get<std::string>() + " item is not JSON";
        }
        if (!payload.is_object()) return "the " + type.get<std::string>() + " item is not a JSON object";
        if (payload.value("event_id", std::string()) != id) return "the " + type.get<std::string>() + " item's event_id is not the envelope's";
    }
    return {};
}
} // namespace

FakeSentry::FakeSentry() = default;

FakeSentry::~FakeSentry() { stop(); }

bool FakeSentry::start(int port) {
    m_server = std::make_unique<httplib::Server>();
    m_server->set_tcp_nodelay(true);
    vexarin::test::serveManyConnections(*m_server);
    const std::string path = std::string("/api/") + kProjectId + "/envelope/";
    m_server->Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        if (vexarin::test::refuseOffContract(sentryContract(), req, res)) return;
        Envelope env = parse(QByteArray::fromStdString(req.body));
        // A refused envelope gets 400 with the reason and is not stored, so count and envelopes
        // cover accepted ones only.
        if (const std::string difference = envelopeDifference(env); !difference.empty()) {
            vexarin::test::logContractBreach(req.path, difference);
            res.status = 400;
            res.set_content(vexarin::test::contractRefusalBody(difference), "application/json");
            return;
        }
        env.auth = QString::fromStdString(req.get_header_value("X-Sentry-Auth"));
        env.contentType = QString::fromStdString(req.get_header_value("Content-Type"));
        // Taken after the parsing, and held over both the append and the reading of the response,
        // so a status is never paired with headers from another setResponse call.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored whatever the scripted status is, so a test that answers with an error still sees
        // what was sent.
        m_envelopes.append(env);
        res.status = m_status;
        for (const auto& h : m_headers) res.set_header(h.first.toStdString(), h.second.toStdString());
        res.set_content("{}", "application/json");
    });
    // Port 0 lets the system choose a free port. A fixed one fails if it cannot be bound, but
    // keeps dsn the same across a stop and a new start.
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) return false;
    } else {
        if (!m_server->bind_to_port("127.0.0.1", port)) return false;
        m_port = port;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server, so hand it back once the accept loop has begun.
    while (!m_server->is_running()) std::this_thread::yield();
    return true;
}

// The join comes before the reset because the thread runs inside the server object. Envelopes and
// the scripted response are kept, so they carry over to a later start.
void FakeSentry::stop() {
    if (m_server) m_server->stop();
    vexarin::test::endServedConnections(m_port);
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
}

QString FakeSentry::dsn() const {
    return QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(QLatin1String(kPublicKey)).arg(m_port).arg(QLatin1String(kProjectId));
}

// Applies to every accepted envelope from now on, until the next call replaces both the status and
// the headers.
void FakeSentry::setResponse(int status, QList<QPair<QString, QString>> headers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_headers = std::move(headers);
}

QList<FakeSentry::Envelope> FakeSentry::envelopes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return unsharedCopy(m_envelopes);
}

int FakeSentry::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_envelopes.size();
}
