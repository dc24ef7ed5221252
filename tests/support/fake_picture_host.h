#pragma once
// The game's public image host for tests and the sandbox: a real HTTP server on 127.0.0.1 (an
// ephemeral port) serving GET /apps/dota2/images/dota_react/<kind>/<name>.png as a PNG it draws
// itself (a gradient with the name written on it; clearly not the game's art), with an ETag, a
// Last-Modified, Cache-Control: max-age and a visitor cookie, and 304 to a request whose
// If-None-Match matches.
//
//     FakePictureHost host;
//     PictureSource::instance().configure({host.baseUrl(), cacheDir});
//     host.setMode(FakePictureHost::pathOf("heroes", "axe"), FakePictureHost::Mode::notFound);
//     ... host.requests(path), host.conditionalRequests(path), host.lastRequest(path).headers
//
// Switches per path: 404, a body that is no image, silent (never answers until the host stops),
// slow (answers after a delay), huge (50 MB streamed, counted as it is written; hugeChunked without
// a length), redirect to
// another host, redirect within this host ("/moved" + the path serves the picture). A changed
// picture (changePicture) draws differently under a new ETag. Safe to change while serving.
#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class FakePictureHost {
public:
    static constexpr const char* kPrefix = "/apps/dota2/images/dota_react/";
    static constexpr qint64 kHugeBytes = 50LL * 1000 * 1000;

    enum class Mode { picture, notFound, garbage, silent, slow, huge, hugeChunked, redirectAway, redirectHere };

    struct Request {
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        bool conditional() const { return headers.count("if-none-match") || headers.count("if-modified-since"); }
        std::string header(const std::string& name) const {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    FakePictureHost();
    ~FakePictureHost();
    FakePictureHost(const FakePictureHost&) = delete;
    FakePictureHost& operator=(const FakePictureHost&) = delete;
    // Ends serving: silent and slow requests are let go. The destructor calls it too.
    void stop();

    int port() const { return m_port; }
    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    static std::string pathOf(const std::string& kind, const std::string& name);
    QString urlOf(const std::string& kind, const std::string& name) const;
    // The address the lookup tables give for it, on the game's public host.
    static QString publicUrlOf(const std::string& kind, const std::string& name);

    void setMode(const std::string& path, Mode mode);
    void setMaxAge(int seconds);                  // every picture; 3600 unless set
    void setCacheControl(const std::string& value);  // the whole header, replacing max-age
    void setSlowDelayMs(int ms);
    void setRedirectTarget(const QString& baseUrl);  // where redirectAway sends
    void changePicture(const std::string& path);  // a new drawing under a new ETag

    // What a picture of `path` looks like now (the body served decodes to this).
    QImage pictureOf(const std::string& path) const;
    static QImage draw(const std::string& kind, const std::string& name, int version);

    int requests(const std::string& path) const;
    int conditionalRequests(const std::string& path) const;
    int totalRequests() const;
    Request lastRequest(const std::string& path) const;
    // Bytes of the huge body actually written to the connection.
    qint64 bytesSent(const std::string& path) const;

private:
    struct PathState {
        Mode mode = Mode::picture;
        int version = 1;
        qint64 bytesSent = 0;
    };
    std::string etagOf(const std::string& path, int version) const;
    PathState stateOf(const std::string& path) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<std::string, PathState> m_paths;
    std::map<std::string, std::string> m_bodies;  // path + version -> PNG
    std::string m_cacheControl = "max-age=3600";
    int m_slowDelayMs = 200;
    QString m_redirectTarget;
    std::vector<Request> m_requests;
};
