#pragma once
// A Sentry ingest server on 127.0.0.1: records every envelope posted to /api/<project>/envelope/,
// checks its framing, and answers with a status and headers the test chooses.
#include "core/json/json_read.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib { class Server; }

class FakeSentry {
public:
    static constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kProjectId = "42";

    struct Item {
        Json header;
        QByteArray payload;
    };
    struct Envelope {
        QByteArray body;
        QString auth;
        QString contentType;
        Json header;
        QList<Item> items;
        bool wellFormed = false;
        Json event() const; // the first event or transaction payload, parsed
    };

    FakeSentry();
    ~FakeSentry();
    // Binds 127.0.0.1 on a free port (or `port`) and serves on its own thread.
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    QString dsn() const;

    void setResponse(int status, QList<QPair<QString, QString>> headers = {});
    QList<Envelope> envelopes() const;
    int count() const;

    static Envelope parse(const QByteArray& body);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QList<Envelope> m_envelopes;
    int m_status = 200;
    QList<QPair<QString, QString>> m_headers;
};
