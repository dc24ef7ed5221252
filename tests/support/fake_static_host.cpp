/*
 * Serves scripted files over a FakeBackend and sets up a loopback port where connections hang.
 * setFile stores a file under the mutex and adds a GET route; the route's handler looks the file
 * up again at each request, so later status and hold changes reach it without a new route.
 * conditions reads the backend's request log to show how a client revalidated. StalledListener
 * stands apart: it uses up its own accept queue with connections it never accepts.
 */
#include "fake_static_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Public files, fetched with a plain GET (a revalidation adds If-None-Match).
const vexarin::test::RequestContract& staticContract() {
    static const vexarin::test::RequestContract table = {
        {"GET", "/**", {}, ""},
    };
    return table;
}
} // namespace

// The backend gets a pointer, so the table is a function static that outlives every host.
FakeStaticHost::FakeStaticHost() { m_backend.setContract(&staticContract()); }

void FakeStaticHost::setFile(const std::string& path, File file) {
    {
        // The lock ends before route() is called, so the backend is never entered with m_mutex
        // held; the handler takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(file);
    }
    m_backend.route("GET", path, [this, path](const FakeBackend::Request& request) {
        File f;
        {
            std::lock_guard lock(m_mutex);
            // Copied out so the reply is built without the lock. The entry exists because setFile
            // stores it before adding the route, and nothing here erases entries.
            f = m_files.at(path);
        }
        FakeBackend::Reply reply;
        reply.hold = f.hold;
        // A scripted status wins over revalidation: a file set to 500 answers 500 even when the
        // client's tag matches, and sends neither caching header.
        if (f.status != 200) {
            reply.status = f.status;
            reply.body = R"({"error":"scripted"})";
            return reply;
        }
        if (!f.cacheControl.empty()) reply.headers.emplace_back("Cache-Control", f.cacheControl);
        if (!f.etag.empty()) reply.headers.emplace_back("ETag", f.etag);
        // An empty tag never gives a 304, so a request without the condition still gets the body.
        // The headers were added above, so a 304 carries them too.
        if (!f.etag.empty() && request.header("if-none-match") == f.etag) {
            reply.status = 304;
            return reply;
        }
        reply.status = 200;
        reply.body = f.body;
        return reply;
    });
}

void FakeStaticHost::setFile(const std::string& path, std::string body, std::string etag, std::string cacheControl) {
    File f;
    f.body = std::move(body);
    f.etag = std::move(etag);
    f.cacheControl = std::move(cacheControl);
    // Replaces the whole entry: an earlier setStatus or setHold on this path falls back to 200 and
    // not held.
    setFile(path, std::move(f));
}

void FakeStaticHost::setStatus(const std::string& path, int status) {
    std::lock_guard lock(m_mutex);
    m_files[path].status = status;
}

void FakeStaticHost::setHold(const std::string& path, bool hold) {
    std::lock_guard lock(m_mutex);
    m_files[path].hold = hold;
}

std::vector<std::string> FakeStaticHost::conditions(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : m_backend.requests())
        if (r.method == "GET" && r.path == path) out.push_back(r.header("if-none-match"));
    return out;
}

StalledListener::StalledListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose, so getsockname has to read the real port back before the
    // fillers can connect to it.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listener, 0) != 0)
        qFatal("cannot set up the stalled listener");
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Nothing is ever accepted: a few connections fill the queue, later ones stay unanswered.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, or the connect that finds the queue full would hang this constructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        m_fillers.push_back(fd);
    }
    ::usleep(20000);
}

StalledListener::~StalledListener() {
    for (int fd : m_fillers) ::close(fd);
    ::close(m_listener);
}

QString StalledListener::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
