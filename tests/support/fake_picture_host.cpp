/*
 * Serves drawn PNGs from an HTTP server on its own thread and misbehaves per path as the test
 * asks. The one GET handler logs the request, copies the path's state under the mutex, then acts
 * out the mode or sends a picture that is drawn once per version and kept. The setters write the
 * same state under the same mutex, so a change reaches the requests that take their copy after it.
 * stop() raises a flag and wakes the waiting handlers before it joins the thread.
 */
#include "fake_picture_host.h"
#include "request_contract.h"
#include "served_connections.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QLinearGradient>
#include <QPainter>
#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace {
// HTTP header names ignore case, so they are stored in lower case and must be looked up that way.
// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
std::string headerKey(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

QSize sizeOfKind(const std::string& kind) {
    if (kind == "heroes") return {256, 144};
    if (kind == "items") return {88, 64};
    return {128, 128};
}

QByteArray pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// "/apps/dota2/images/dota_react/<kind>/<name>.png" -> kind and name; false for any other path.
bool split(const std::string& path, std::string* kind, std::string* name) {
    const std::string prefix = FakePictureHost::kPrefix;
    // The size test asks for at least one character before ".png", so the lengths computed here
    // and below cannot underflow.
    if (path.rfind(prefix, 0) != 0 || path.size() < prefix.size() + 5 || path.substr(path.size() - 4) != ".png") return false;
    const std::string rest = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    const auto slash = rest.find('/');
    // Both halves must be non-empty: "heroes/axe" passes, "/axe" and "heroes/" do not.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size()) return false;
    *kind = rest.substr(0, slash);
    *name = rest.substr(slash + 1);
    // A further slash is refused only after both outputs are written, so they mean something only
    // when the result is true.
    return name->find('/') == std::string::npos;
}
// The image host serves pictures to a plain GET; "/moved/..." is where its own redirect leads.
const vexarin::test::RequestContract& pictureContract() {
    static const vexarin::test::RequestContract table = {
        {"GET", "/apps/dota2/images/dota_react/{kind}/{name}", {}, ""},
        {"GET", "/moved/apps/dota2/images/dota_react/{kind}/{name}", {}, ""},
    };
    return table;
}
} // namespace

FakePictureHost::FakePictureHost() : m_server(std::make_unique<httplib::Server>()) {
    m_server->set_tcp_nodelay(true);
    vexarin::test::serveManyConnections(*m_server);
    m_server->set_keep_alive_max_count(100);
    vexarin::test::holdToContract(*m_server, pictureContract());
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.path = req.path;
        for (const auto& [k, v] : req.headers) r.headers[headerKey(k)] = v;
        std::string path = req.path;
        const bool moved = path.rfind("/moved/", 0) == 0;
        // Drops six characters and keeps the second slash: "/moved/apps/..." becomes "/apps/...",
        // so the redirected request finds the same state as the first.
        if (moved) path = path.substr(6);
        PathState state;
        std::string cacheControl;
        QString redirectTarget;
        int delay = 0;
        {
            std::lock_guard lock(m_mutex);
            // The logged path is the one asked for, with "/moved" still on it, so the two halves
            // of a redirect are counted apart.
            m_requests.push_back(r);
            // A path not seen before gets a default state here. Working on a copy lets the rest
            // run without the lock, and a later setter does not alter a request under way.
            state = m_paths[path];
            cacheControl = m_cacheControl;
            redirectTarget = m_redirectTarget;
            delay = m_slowDelayMs;
        }
        std::string kind, name;
        if (!split(path, &kind, &name) || state.mode == Mode::notFound) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // Without this the target would see redirectHere again and send the client back to the
        // same address in a loop.
        if (moved) state.mode = Mode::picture;
        switch (state.mode) {
        case Mode::silent:
        case Mode::slow: {
            // Waiting releases the mutex, so other requests and the setters go on meanwhile.
            std::unique_lock lock(m_mutex);
            // Only the stop flag ends a silent wait. The predicate also covers spurious wake-ups
            // and a stop that came before the wait began.
            if (state.mode == Mode::silent) m_wake.wait(lock, [this] { return m_stopping; });
            else m_wake.wait_for(lock, std::chrono::milliseconds(delay), [this] { return m_stopping; });
            // Once the wait is over, both modes go on to the ordinary picture reply below.
            break;
        }
        case Mode::garbage:
            res.set_header("Cache-Control", cacheControl);
            // Labelled as a PNG, so the type header gives no hint and only decoding shows that it
            // is none.
            res.set_content("<html><body>this is no picture</body></html>", "image/png");
            return;
        case Mode::huge:
            // Streamed in chunks and counted as written: a client that stops reading stops it.
            res.set_content_provider(size_t(kHugeBytes), "image/png", [this, path](size_t offset, size_t length, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, '\x7f');
                // The declared length is met exactly: 50,000,000 bytes are 762 full chunks and a
                // last one of 61,568.
                const size_t n = std::min(length, chunk.size());
                if (!sink.write(chunk.data(), n)) return false;
                std::lock_guard lock(m_mutex);
                // offset + n is already the total for this request, so it is assigned, not added,
                // and a second request starts the count afresh.
                m_paths[path].bytesSent = qint64(offset + n);
                // Returning false breaks off the body, so a stop need not wait for the rest of it.
                return !m_stopping;
            });
            return;
        case Mode::hugeChunked:
            res.set_chunked_content_provider("image/png", [this, path](size_t offset, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, '\x7f');
                // With no declared length the end is decided here. Only whole chunks are written,
                // so the body overshoots to 763 chunks, 50,003,968 bytes.
                if (qint64(offset) >= kHugeBytes) {
                    sink.done();
                    return true;
                }
                if (!sink.write(chunk.data(), chunk.size())) return false;
                std::lock_guard lock(m_mutex);
                m_paths[path].bytesSent = qint64(offset + chunk.size());
                return !m_stopping;
            });
            return;
        case Mode::redirectAway:
            // The path is appended as it is, slash first, so the target must be a base URL without
            // a trailing slash.
            res.set_redirect(redirectTarget.toStdString() + path, 302);
            return;
        case Mode::redirectHere:
            res.set_redirect(baseUrl().toStdString() + "/moved" + path, 302);
            return;
        case Mode::picture:
        case Mode::notFound:
            break;
        }
        // Built from the path without "/moved", so a picture has the same tag at both addresses.
        const std::string etag = etagOf(path, state.version);
        res.set_header("ETag", etag);
        res.set_header("Cache-Control", cacheControl);
        res.set_header("Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT");
        // Hosts like this one set visitor cookies; a client that kept them would send them back.
        res.set_header("Set-Cookie", "visitor=" + std::to_string(state.version) + "; Path=/");
        // Compared as plain text, quotes included. If-Modified-Since makes a request count as
        // conditional but does not lead to a 304. The headers set above go out with the 304 too.
        if (r.header("if-none-match") == etag) {
            res.status = 304;
            return;
        }
        std::string body;
        {
            std::lock_guard lock(m_mutex);
            // The version is part of the key, so a changed picture misses the old body. Drawing
            // under the mutex means two simultaneous requests draw it once, while other users of
            // the lock wait.
            const std::string key = path + '#' + std::to_string(state.version);
            auto it = m_bodies.find(key);
            if (it == m_bodies.end()) it = m_bodies.emplace(key, pngOf(draw(kind, name, state.version)).toStdString()).first;
            body = it->second;
        }
        res.set_content(body, "image/png");
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // The port is bound and stored before the thread starts, so handlers that call baseUrl() find
    // it set.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::yield();
}

FakePictureHost::~FakePictureHost() { stop(); }

void FakePictureHost::stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex and before the notify, so a handler about to sleep cannot miss it.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_server->stop();
    vexarin::test::endServedConnections(m_port);
    // The joinable test lets the destructor call stop() again after a test already has.
    if (m_thread.joinable()) m_thread.join();
}

QString FakePictureHost::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

std::string FakePictureHost::pathOf(const std::string& kind, const std::string& name) {
    return std::string(kPrefix) + kind + '/' + name + ".png";
}

QString FakePictureHost::urlOf(const std::string& kind, const std::string& name) const {
    return baseUrl() + QString::fromStdString(pathOf(kind, name));
}

QString FakePictureHost::publicUrlOf(const std::string& kind, const std::string& name) {
    return QStringLiteral("https://cdn.cloudflare.steamstatic.com") + QString::fromStdString(pathOf(kind, name));
}

void FakePictureHost::setMode(const std::string& path, Mode mode) {
    std::lock_guard lock(m_mutex);
    // Expects the path without "/moved", because the handler strips that before it looks up the
    // state.
    m_paths[path].mode = mode;
}

void FakePictureHost::setMaxAge(int seconds) { setCacheControl("max-age=" + std::to_string(seconds)); }

void FakePictureHost::setCacheControl(const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_cacheControl = value;
}

void FakePictureHost::setSlowDelayMs(int ms) {
    std::lock_guard lock(m_mutex);
    m_slowDelayMs = ms;
}

void FakePictureHost::setRedirectTarget(const QString& baseUrl) {
    std::lock_guard lock(m_mutex);
    m_redirectTarget = baseUrl;
}

void FakePictureHost::changePicture(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // The drawing, the tag and the body's key all take in the version, so one step changes all
    // three.
    ++m_paths[path].version;
}

FakePictureHost::PathState FakePictureHost::stateOf(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_paths.find(path);
    // An unknown path reads as the defaults, version 1 in picture mode, without being added to the
    // map.
    return it == m_paths.end() ? PathState{} : it->second;
}

QImage FakePictureHost::pictureOf(const std::string& path) const {
    std::string kind, name;
    if (!split(path, &kind, &name)) return {};
    // stateOf takes the mutex, which is not recursive, so this must not be called with it held.
    return draw(kind, name, stateOf(path).version);
}

std::string FakePictureHost::etagOf(const std::string& path, int version) const {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(path + '#' + std::to_string(version)),
                                                     QCryptographicHash::Sha256).toHex().left(16);
    // The quotes belong to the tag's value; the client sends them back and the comparison counts
    // on them.
    return '"' + hash.toStdString() + '"';
}

QImage FakePictureHost::draw(const std::string& kind, const std::string& name, int version) {
    const QSize size = sizeOfKind(kind);
    QImage image(size, QImage::Format_ARGB32);
    // Colours from the name and the version, so two pictures (or two versions) never look alike.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(name + '#' + std::to_string(version)),
                                                     QCryptographicHash::Sha256);
    // Scales a byte to a hue from 0 to 359: 128 gives 128 * 359 / 255 = 180. The cast keeps bytes
    // above 127 from turning negative.
    const QColor from = QColor::fromHsv(quint8(hash[0]) * 359 / 255, 200, 220);
    const QColor to = QColor::fromHsv(quint8(hash[1]) * 359 / 255, 160, 90);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont font = p.font();
    // A sixth of the height, but at least 9 pixels: 128 gives 21 and 64 gives 10.
    font.setPixelSize(std::max(9, size.height() / 6));
    font.setBold(true);
    p.setFont(font);
    QString label = QString::fromStdString(name);
    if (version > 1) label += QStringLiteral(" v%1").arg(version);
    p.drawText(image.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, label);
    p.end();
    return image;
}

int FakePictureHost::requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) { return r.path == path; }));
}

int FakePictureHost::conditionalRequests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) { return r.path == path && r.conditional(); }));
}

int FakePictureHost::totalRequests() const {
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

FakePictureHost::Request FakePictureHost::lastRequest(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    // Searches from the newest back. A path never asked for gives an empty Request, with an empty
    // path and no headers.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->path == path) return *it;
    return {};
}

qint64 FakePictureHost::bytesSent(const std::string& path) const { return stateOf(path).bytesSent; }
