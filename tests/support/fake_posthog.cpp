/*
 * Accepts analytics events over HTTP on a loopback port and keeps them for a test to read. start()
 * sets one handler on both endpoints and returns once the accept loop runs. The handler turns away
 * what breaks the contract, then stores the parsed body and answers with the scripted status.
 * stop() frees the server but keeps the recorded requests. The mutex guards the list and the
 * status, which the server's threads share with the test.
 */
#include "fake_posthog.h"
#include "unshared_copy.h"
#include "request_contract.h"
#include "served_connections.h"

#include <httplib.h>

namespace {
// One event on "/capture/": its properties carry the identity too, except the identify event's,
// which carry the previous identity and the Steam id only. The events kept while the host was
// unreachable go on "/batch/".
const vexarin::test::RequestContract& postHogContract() {
    static const vexarin::test::HeaderRule json{"Content-Type", "application/json*"};
    static const vexarin::test::RequestContract table = {
        {"POST", "/capture/", {json},
         R"({"api_key": "string", "event": "string", "distinct_id": "string",
             "properties": {"distinct_id": "string", "*": "any"}})"},
        {"POST", "/capture/", {json},
         R"({"api_key": "string", "event": "=$identify", "distinct_id": "string",
             "properties": {"$anon_distinct_id": "string", "$set": {"steam_id": "string"}}})"},
        {"POST", "/batch/", {json},
         R"({"api_key": "string", "batch": [{"event": "string", "distinct_id": "string", "properties": {"*": "any"},
                                             "timestamp?": "string"}]})"},
    };
    return table;
}
} // namespace

FakePostHog::FakePostHog() = default;

FakePostHog::~FakePostHog() { stop(); }

bool FakePostHog::start(int port) {
    m_server = std::make_unique<httplib::Server>();
    m_server->set_tcp_nodelay(true);
    vexarin::test::serveManyConnections(*m_server);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        // A refused request is not recorded, so requests() and count() cover only those that kept
        // to the contract.
        if (vexarin::test::refuseOffContract(postHogContract(), req, res)) return;
        Request r;
        r.path = QString::fromStdString(req.path);
        r.contentType = QString::fromStdString(req.get_header_value("Content-Type"));
        try {
            r.body = jr::parseJsonText(QByteArray::fromStdString(req.body));
        } catch (...) {
            // A body that fails to parse is still recorded, with null in its place.
            r.body = nullptr;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(r);
        // The request is stored whatever the status, so a test of a failing host can still see
        // what was sent.
        res.status = m_status;
        res.set_content("{\"status\":1}", "application/json");
    };
    m_server->Post("/capture/", handler);
    m_server->Post("/batch/", handler);
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        // On a failed bind no thread has been started, and stop() still frees the server.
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

void FakePostHog::stop() {
    if (m_server) m_server->stop();
    vexarin::test::endServedConnections(m_port);
    if (m_thread.joinable()) m_thread.join();
    // Comes after the join, because the thread runs inside the server object until then.
    m_server.reset();
}

void FakePostHog::setStatus(int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
}

QList<FakePostHog::Request> FakePostHog::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return unsharedCopy(m_requests);
}

int FakePostHog::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}
