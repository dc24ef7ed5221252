#pragma once
// A fake of the maker's backend: a real HTTP server (cpp-httplib) on 127.0.0.1, on an ephemeral port,
// running on its own threads. Tests register answers per method and path:
//
//     FakeBackend backend;
//     backend.reply("GET", "/player/1", FakeBackend::json(200, R"({"ok":true})"));
//     backend.script("GET", "/player/1/history", {FakeBackend::json(503, "{}"), FakeBackend::json(200, "[]")});
//     backend.route("POST", "/session-summary", [](const FakeBackend::Request& r) { return FakeBackend::json(202, r.body); });
//     ... backend.count("GET", "/player/1"), backend.requests() record every request with its headers.
//
// A route handler sees the request's raw target (undecoded), so tests can check what was really
// sent on the wire; the fake static host (fake_static_host.h) builds its files on `route`.
//
// A Reply can carry extra headers (Retry-After, ...), be held until releaseHeld() (a server that
// never answers), or drop the connection after the status line. Unknown routes answer 404.
//
// FakeBackendHosts makes the backend stand in for the maker's own hosts: it installs backend
// addresses on "http://<service>.vexarin.test" and a proxy that sends those hosts to this server, so
// clients see real host names (identity headers, origins) while every byte stays on loopback.
#include "request_contract.h"

#include <QNetworkProxyFactory>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

class FakeBackend {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        bool hold = false;   // answer only after releaseHeld() (or when the backend stops)
        bool drop = false;   // send the status line and headers, then close the connection
    };
    static Reply json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {});
    static Reply text(int status, std::string body);
    static Reply held();
    static Reply dropped();

    struct Request {
        std::string method;
        std::string host;    // from the absolute request target (through the proxy) or the Host header
        std::string path;    // without the query
        std::string query;
        std::string target;  // the raw request target as sent (undecoded path and query)
        std::string body;
        std::multimap<std::string, std::string> headers;   // names in lower case
        // The parts of a multipart/form-data body, by field name (the order of names, not the wire's).
        struct Part {
            std::string name;
            std::string filename;
            std::string contentType;
            std::string content;
        };
        std::vector<Part> parts;
        int clientPort = 0;  // the client's end of the connection: a request sent again comes on another
        const Part* part(const std::string& name) const;
        bool hasHeader(const std::string& name) const;
        std::string header(const std::string& name) const;
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeBackend();
    ~FakeBackend();
    // Ends serving: held requests are let go and no handler runs after this returns. For a fixture
    // whose routes capture objects that go before the backend does. The destructor calls it too.
    void stop();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const;   // "http://127.0.0.1:<port>"

    void route(const std::string& method, const std::string& path, Handler handler);
    // Every path under `prefix` ("/callouts/rules/custom/" answers ".../custom/c-1") that has no
    // route of its own; the longest matching prefix wins.
    void routePrefix(const std::string& method, const std::string& prefix, Handler handler);
    void reply(const std::string& method, const std::string& path, Reply reply);
    // Successive answers; the last one repeats.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);

    // Counts and lists the requests still kept (all of them unless a log limit is set).
    int count(const std::string& method, const std::string& path) const;
    std::vector<Request> requests() const;
    // Keeps only the latest `limit` requests (0, the default: every one), for a long run such as
    // the sandbox's, whose log would otherwise grow with every request the app makes.
    void setRequestLogLimit(size_t limit);
    // How many requests the limit has let go.
    size_t droppedRequests() const;
    int heldCount() const;
    // From now on every request is checked against `contract` before any route sees it: one that
    // does not fit is answered 400 naming the first difference and logged (request_contract.h).
    // The table outlives the backend.
    void setContract(const vexarin::test::RequestContract* contract);
    // Answers the requests received so far that are held; one that arrives later is held again. A
    // test waits until the request was seen (heldCount, count) before it releases.
    void releaseHeld();

private:
    // `generation`: the release generation when the request was recorded, so a release that a test
    // sends once it has seen the request frees it even if the hold starts later.
    Reply dispatch(const Request& request, int& generation);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_releaseGeneration = 0;
    int m_held = 0;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::map<std::pair<std::string, std::string>, Handler> m_prefixRoutes;
    std::deque<Request> m_requests;
    const vexarin::test::RequestContract* m_contract = nullptr;
    size_t m_requestLogLimit = 0;
    size_t m_droppedRequests = 0;
};

// How a recorded request reads in a failure message (list_compare.h's COMPARE_COUNT and COMPARE_LISTS).
inline QString describeItem(const FakeBackend::Request& r) {
    return QString::fromStdString(r.method + ' ' + r.path + (r.query.empty() ? std::string() : '?' + r.query)) +
           QStringLiteral(" (from port %1)").arg(r.clientPort);
}

// Cancels every API call of this thread still in flight and runs their callers' queued resumptions
// now, so a fixture that ends leaves no call behind: one would otherwise retry into the next
// fixture's servers, or end (logging its failure, answering into caches) inside the next fixture.
void endCallsLeftInFlight();

// While alive: backend addresses on *.vexarin.test, all proxied to `backend`; restores the previous
// addresses, identity and proxy factory on destruction.
class FakeBackendHosts {
public:
    explicit FakeBackendHosts(const FakeBackend& backend);
    ~FakeBackendHosts();
    // e.g. "http://functions.vexarin.test/stats-api-dev"
    static QString statsApiRoot();
    static QString cloudFunctionsRoot();
    static QString primaryApiHost();
    static QString publicStorageHost();   // not one of the maker's API hosts
};
