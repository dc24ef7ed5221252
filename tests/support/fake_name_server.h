#pragma once
// A DNS name server on 127.0.0.1 (UDP) for the client's name lookups, handed to the app through
// VEXARIN_TEST_NAMESERVER while an instance is `installed()`. It reads every datagram as a standard
// query: a header with the query bit clear, opcode 0, one question and no records, then a
// well-formed name and the class IN. A datagram of another shape is answered "format error" and
// noted in refusals(). A well-formed question is recorded, then:
//   silent     never answered, as a resolver behind a network that drops everything;
//   nameError  answered "no such name";
//   loopbackAddress  answered with the address 127.0.0.2 for every name, as a resolver that sends
//              every host to a listener of the test.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

class FakeNameServer {
public:
    enum class Mode { silent, nameError, loopbackAddress };

    explicit FakeNameServer(Mode mode);
    ~FakeNameServer();
    FakeNameServer(const FakeNameServer&) = delete;
    FakeNameServer& operator=(const FakeNameServer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:PORT", the form the app reads.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The names asked for, in order (lower case, without a trailing dot).
    QStringList questions() const;
    QStringList refusals() const;

    // Makes this server the app's only resolver until the guard goes.
    struct Installed {
        explicit Installed(const FakeNameServer& server);
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
    };

private:
    void serve();
    // The question's name, or an empty text and `problem` set.
    QString readQuestion(const QByteArray& query, QString& problem) const;
    QByteArray answer(const QByteArray& query, int rcode) const;

    Mode m_mode;
    int m_socket = -1;
    int m_wake = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QStringList m_questions;
    QStringList m_refusals;
};
