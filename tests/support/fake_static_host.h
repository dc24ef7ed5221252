#pragma once
// The public static shared-data host for tests: a FakeBackend whose routes serve the index
// "/shared-data/v1/index.json" and its files with scripted ETag and Cache-Control headers. A GET
// whose "If-None-Match" matches the file's ETag gets a 304; a file can also answer 404, 500 or be
// held (a stalled host). Every change is safe while requests are in flight.
//
//     FakeStaticHost host;
//     host.setIndex(fixtureText("static_data/index.json"));
//     host.setFile("/shared-data/v1/similar/carry.json", body, "\"v1\"", "max-age=60");
//     StaticDataClient client(host.indexUrl(), disk);
#include "fake_backend.h"

#include <mutex>
#include <string>

class FakeStaticHost {
public:
    static constexpr const char* kIndexPath = "/shared-data/v1/index.json";

    struct File {
        std::string body;
        std::string etag;          // empty: none sent
        std::string cacheControl;  // empty: none sent
        int status = 200;          // 404, 500, ... answer that status instead
        bool hold = false;
    };

    FakeStaticHost();
    // The routes read the files below, which go before the server would: it stops first.
    ~FakeStaticHost() { m_backend.stop(); }
    FakeBackend& backend() { return m_backend; }
    QString baseUrl() const { return m_backend.baseUrl(); }
    QString indexUrl() const { return baseUrl() + QString::fromLatin1(kIndexPath); }
    QString urlOf(const std::string& path) const { return baseUrl() + QString::fromStdString(path); }

    void setFile(const std::string& path, File file);
    void setFile(const std::string& path, std::string body, std::string etag = {}, std::string cacheControl = {});
    void setIndex(std::string body, std::string etag = {}, std::string cacheControl = {}) {
        setFile(kIndexPath, std::move(body), std::move(etag), std::move(cacheControl));
    }
    void setStatus(const std::string& path, int status);
    void setHold(const std::string& path, bool hold);

    int gets(const std::string& path) const { return m_backend.count("GET", path); }
    // "If-None-Match" of each GET of `path`, in order ("" when absent).
    std::vector<std::string> conditions(const std::string& path) const;

private:
    FakeBackend m_backend;
    mutable std::mutex m_mutex;
    std::map<std::string, File> m_files;
};

// A loopback listener whose accept queue is full: a connection to it never completes, so a client
// sees a connection that hangs until its own limit.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    QString baseUrl() const;

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};
