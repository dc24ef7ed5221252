/*
 * Serves scripted HTTP answers from a server thread and points the app's backend addresses at
 * them. Every request is turned into a Request, then dispatch() records it, checks it against the
 * contract and picks a route; the server's handler afterwards applies the hold or the drop.
 * Routes, the request log and the hold state are shared between the test's thread and the serving
 * threads, all under `m_mutex`. FakeBackendHosts adds the client side: it swaps the endpoints and
 * installs a proxy factory, and undoes both once pending calls are ended.
 */
#include "fake_backend.h"
#include "served_connections.h"

#include "core/network/api_client.h"
#include "core/network/backend_config.h"
#include "core/network/client_identity.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <httplib.h>

#include <algorithm>

namespace {
// Header names pass through here both when stored and when looked up, so "Retry-After" and
// "retry-after" meet. Taking each character as unsigned keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

FakeBackend::Reply FakeBackend::json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

FakeBackend::Reply FakeBackend::text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/plain";
    return r;
}

// Once let go, it answers 200 with an empty body, the defaults of Reply.
FakeBackend::Reply FakeBackend::held() {
    Reply r;
    r.hold = true;
    return r;
}

FakeBackend::Reply FakeBackend::dropped() {
    Reply r;
    r.drop = true;
    // The content is never sent; its size is the length the response announces, so the client is
    // left waiting for 64 bytes when the connection ends.
    r.body = std::string(64, 'x');
    return r;
}

bool FakeBackend::Request::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

// The pointer reaches into this request's own `parts`. requests() returns copies, so keep the copy
// alive while using the part.
const FakeBackend::Request::Part* FakeBackend::Request::part(const std::string& name) const {
    for (const Part& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// A missing header and an empty one both read as ""; hasHeader() tells them apart.
std::string FakeBackend::Request::header(const std::string& name) const {
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

FakeBackend::FakeBackend() : m_server(std::make_unique<httplib::Server>()) {
    m_server->set_tcp_nodelay(true);
    vexarin::test::serveManyConnections(*m_server);
    m_server->set_keep_alive_max_count(100);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        r.body = req.body;
        r.target = req.target;
        r.clientPort = req.remote_port;
        for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);
        for (const auto& [name, file] : req.files) r.parts.push_back({file.name, file.filename, file.content_type, file.content});
        // Through a proxy the target is absolute: "http://host:port/path".
        if (r.path.rfind("http://", 0) == 0 || r.path.rfind("https://", 0) == 0) {
            const auto authorityStart = r.path.find("//") + 2;
            const auto slash = r.path.find('/', authorityStart);
            r.host = r.path.substr(authorityStart, slash == std::string::npos ? std::string::npos : slash - authorityStart);
            r.path = slash == std::string::npos ? "/" : r.path.substr(slash);
        } else {
            r.host = r.header("host");
        }
        if (const auto q = r.path.find('?'); q != std::string::npos) {
            r.query = r.path.substr(q + 1);
            r.path = r.path.substr(0, q);
        }
        std::string query;
        for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
        // A query cut from the path wins; the one rebuilt from the parsed parameters is the
        // fallback. Those are decoded and sorted by name, so "b=2&a=1" reads "a=1&b=2" here;
        // `target` keeps the wire form.
        if (r.query.empty()) r.query = query;

        int generation = 0;
        const Reply reply = dispatch(r, generation);
        if (reply.hold) {
            std::unique_lock lock(m_mutex);
            ++m_held;
            // Compares with the generation taken when the request was recorded. If that was 0 and
            // releaseHeld() has already made it 1, the wait returns at once, so a release that
            // comes before the wait is not lost.
            m_released.wait(lock, [&] { return m_stopping || m_releaseGeneration != generation; });
            --m_held;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if (reply.drop) {
            const size_t length = reply.body.size();
            // The provider gives up before writing a byte, so the status and headers go out with a
            // length that the body never reaches.
            res.set_content_provider(length, reply.contentType,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(reply.body, reply.contentType);
    };
    // One catch-all pattern per method leaves the choice of route, and the 404, to dispatch(), so
    // requests without a route are recorded too.
    for (const char* pattern : {".*"}) {
        m_server->Get(pattern, handler);
        m_server->Post(pattern, handler);
        m_server->Put(pattern, handler);
        m_server->Patch(pattern, handler);
        m_server->Delete(pattern, handler);
    }
    // Binding here, before the thread starts, means the port is known by the time the constructor
    // returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs; a backend destroyed before then would never stop.
    while (!m_server->is_running()) std::this_thread::yield();
}

FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a handler between testing its condition and going to sleep
        // cannot miss the notification. Held handlers have to wake first, or the join below would
        // wait for them.
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    vexarin::test::endServedConnections(m_port);
    // The check lets the destructor call stop() again after a test already has.
    if (m_thread.joinable()) m_thread.join();
}

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeBackend::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    // Assignment replaces an earlier handler for the same method and path, so a test can change an
    // answer while the server runs.
    m_routes[{method, path}] = std::move(handler);
}

void FakeBackend::routePrefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_prefixRoutes[{method, prefix}] = std::move(handler);
}

void FakeBackend::reply(const std::string& method, const std::string& path, Reply reply) {
    route(method, path, [reply](const Request&) { return reply; });
}

void FakeBackend::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    // Requests are answered on several threads at once: each takes the next reply of the script.
    struct Script {
        std::mutex mutex;
        std::vector<Reply> list;
        size_t next = 0;
    };
    // dispatch() copies the handler for each request; the shared pointer makes all copies advance
    // one position. A position held by value would start over each time.
    auto state = std::make_shared<Script>();
    state->list = std::move(replies);
    route(method, path, [state](const Request&) {
        std::lock_guard lock(state->mutex);
        // With replies 503 and 200, `next` runs 0, 1, 2 and the index 0, 1, 1, so the third
        // request gets 200 again. The list needs at least one reply.
        const Reply r = state->list.at(std::min(state->next, state->list.size() - 1));
        ++state->next;
        return r;
    });
}

FakeBackend::Reply FakeBackend::dispatch(const Request& request, int& generation) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the contract and the routes are looked at, so refused and unrouted
        // requests count as well.
        m_requests.push_back(request);
        if (m_requestLogLimit > 0 && m_requests.size() > m_requestLogLimit) {
            m_droppedRequests += m_requests.size() - m_requestLogLimit;
            // With a limit of 3 and a fourth request just added, one is counted as dropped and the
            // oldest is erased.
            m_requests.erase(m_requests.begin(), m_requests.end() - std::ptrdiff_t(m_requestLogLimit));
        }
        generation = m_releaseGeneration;
        if (m_contract) {
            vexarin::test::ContractRequest r;
            r.method = request.method;
            r.path = request.path;
            r.headers.insert(request.headers.begin(), request.headers.end());
            r.body = request.body;
            r.query = request.query;
            if (const std::string difference = vexarin::test::contractDifference(*m_contract, r); !difference.empty()) {
                vexarin::test::logContractBreach(request.path, difference);
                return json(400, vexarin::test::contractRefusalBody(difference));
            }
        }
        auto it = m_routes.find({request.method, request.path});
        // HEAD is answered by the GET route unless it has one of its own.
        if (it == m_routes.end() && request.method == "HEAD") it = m_routes.find({"GET", request.path});
        if (it != m_routes.end()) {
            handler = it->second;
        } else {
            // For "/a/b/c" the prefix "/a/b/" beats "/a/", whichever was registered first. An
            // empty prefix never matches, since its size must exceed 0, and HEAD does not fall
            // back to GET prefixes.
            size_t longest = 0;
            for (const auto& [key, h] : m_prefixRoutes)
                if (key.first == request.method && key.second.size() > longest && request.path.rfind(key.second, 0) == 0) {
                    longest = key.second.size();
                    handler = h;
                }
        }
    }
    if (!handler) return json(404, R"({"error":"no route"})");
    // Runs on a copy and outside the lock, so a handler may call count() or register routes
    // without deadlocking, and a slow one does not block other requests. Handlers can therefore
    // run at the same time and must guard what they share.
    return handler(request);
}

int FakeBackend::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [&](const Request& r) { return r.method == method && r.path == path; }));
}

std::vector<FakeBackend::Request> FakeBackend::requests() const {
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so the test can walk it while server threads go on recording.
    return {m_requests.begin(), m_requests.end()};
}

void FakeBackend::setRequestLogLimit(size_t limit) {
    std::lock_guard lock(m_mutex);
    m_requestLogLimit = limit;
    if (limit > 0 && m_requests.size() > limit) {
        m_droppedRequests += m_requests.size() - limit;
        m_requests.erase(m_requests.begin(), m_requests.end() - std::ptrdiff_t(limit));
    }
}

size_t FakeBackend::droppedRequests() const {
    std::lock_guard lock(m_mutex);
    return m_droppedRequests;
}

// Only the pointer is kept; null turns the check off.
void FakeBackend::setContract(const vexarin::test::RequestContract* contract) {
    std::lock_guard lock(m_mutex);
    m_contract = contract;
}

int FakeBackend::heldCount() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

void FakeBackend::releaseHeld() {
    {
        std::lock_guard lock(m_mutex);
        // Changing the number, rather than setting a flag, frees the requests recorded so far and
        // leaves later ones to be held again.
        ++m_releaseGeneration;
    }
    m_released.notify_all();
}

// --- FakeBackendHosts --------------------------------------------------------------------------

namespace {
// Sends the test host names through the fake as an HTTP proxy and lets every other host connect
// directly. Proxied plain HTTP requests carry an absolute target, from which the server's handler
// recovers the host the client meant.
class TestHostProxyFactory final : public QNetworkProxyFactory {
public:
    explicit TestHostProxyFactory(int port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (query.peerHostName().endsWith(QLatin1String(".vexarin.test"), Qt::CaseInsensitive)) {
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port))};
        }
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    int m_port;
};

// There is one slot for the whole process, so these fixtures must follow one another, not nest.
BackendEndpoints g_savedEndpoints;
} // namespace

QString FakeBackendHosts::cloudFunctionsRoot() { return QStringLiteral("http://functions.vexarin.test"); }
QString FakeBackendHosts::statsApiRoot() { return cloudFunctionsRoot() + QStringLiteral("/stats-api-dev"); }
QString FakeBackendHosts::primaryApiHost() { return QStringLiteral("http://app-api.vexarin.test"); }
QString FakeBackendHosts::publicStorageHost() { return QStringLiteral("http://public-storage.vexarin.test"); }

FakeBackendHosts::FakeBackendHosts(const FakeBackend& backend) {
    g_savedEndpoints = BackendEndpoints::current();
    BackendEndpoints e;
    e.productionApiHost = QStringLiteral("http://api.vexarin.test");
    e.primaryApiHost = primaryApiHost();
    e.cloudFunctionsRoot = cloudFunctionsRoot();
    e.statsApiRoot = statsApiRoot();
    e.benchmarkApi = e.statsApiRoot + QStringLiteral("/v1/benchmark");
    e.metaService = e.cloudFunctionsRoot + QStringLiteral("/dota2-meta-dev");
    e.goalSettingService = QStringLiteral("http://goal-setting.vexarin.test");
    e.sessionSummaryService = QStringLiteral("http://session-summary.vexarin.test");
    e.diagnosticsUploadUrl = e.primaryApiHost + QStringLiteral("/diagnostics/upload");
    e.publicBenchmarkBucket = publicStorageHost() + QStringLiteral("/benchmarks/hero_specific/current_week");
    e.staticHost = QStringLiteral("http://static.vexarin.test");
    BackendEndpoints::install(e);
    // The same identity is taken out and installed again, this time with the new endpoints in
    // place; the destructor repeats this after putting the old ones back.
    const ClientIdentity identity = ClientIdentity::current();
    ClientIdentity::resetForTest();
    ClientIdentity::install(identity);
    // Qt takes ownership of the factory. The port is copied, so the backend has to keep running
    // while this fixture lives.
    QNetworkProxyFactory::setApplicationProxyFactory(new TestHostProxyFactory(backend.port()));
}

void endCallsLeftInFlight() {
    ApiClient::cancelEveryCallForTest();
    // A caller resumes through a queued call, and may itself be awaited by another: a few rounds
    // end every chain the fixtures build.
    for (int round = 0; round < 8; ++round) QCoreApplication::sendPostedEvents();
}

FakeBackendHosts::~FakeBackendHosts() {
    // The calls' host names stop meaning this fixture's backend here.
    endCallsLeftInFlight();
    // Clearing the factory also makes Qt delete the one installed by the constructor.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    BackendEndpoints::install(g_savedEndpoints);
    const ClientIdentity identity = ClientIdentity::current();
    ClientIdentity::resetForTest();
    ClientIdentity::install(identity);
}
