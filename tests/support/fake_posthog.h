#pragma once
// A PostHog ingest server on 127.0.0.1: records every body posted to /capture/ and /batch/ and
// answers with the status the test chooses.
#include "core/json/json_read.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib { class Server; }

class FakePostHog {
public:
    struct Request {
        QString path;
        QString contentType;
        Json body; // null when the body was not JSON
    };

    FakePostHog();
    ~FakePostHog();
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void setStatus(int status);
    QList<Request> requests() const;
    int count() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    int m_status = 200;
};
