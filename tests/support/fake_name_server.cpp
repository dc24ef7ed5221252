/*
 * Answers DNS queries over a loopback UDP socket on a thread of its own. The constructor binds the
 * socket and starts the loop. There a datagram goes through readQuestion, which yields a name or a
 * problem; the outcome is logged under the mutex, and answer builds a reply if the mode calls for
 * one. An eventfd polled beside the socket lets the destructor end a wait that has no timeout.
 */
#include "fake_name_server.h"
#include "unshared_copy.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kFormatError = 1;
constexpr int kNameError = 3;

quint16 u16At(const QByteArray& bytes, int at) { return qFromBigEndian<quint16>(bytes.constData() + at); }
} // namespace

FakeNameServer::FakeNameServer(Mode mode) : m_mode(mode) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname below reads back which one. If
    // either call fails, m_port stays 0.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_port = ntohs(addr.sin_port);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { serve(); });
}

FakeNameServer::~FakeNameServer() {
    const quint64 one = 1;
    // Makes the eventfd readable, which wakes poll. The descriptors are closed only after the
    // join, because the thread uses them until then.
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof one);
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) ::close(m_socket);
    if (m_wake >= 0) ::close(m_wake);
}

QStringList FakeNameServer::questions() const {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, since the server thread appends to the same list.
    return unsharedCopy(m_questions);
}

QStringList FakeNameServer::refusals() const {
    std::lock_guard lock(m_mutex);
    return unsharedCopy(m_refusals);
}

FakeNameServer::Installed::Installed(const FakeNameServer& server) { qputenv("VEXARIN_TEST_NAMESERVER", server.address().toLatin1()); }
// Unsets the variable instead of restoring an earlier value, so two guards must not overlap.
FakeNameServer::Installed::~Installed() { qunsetenv("VEXARIN_TEST_NAMESERVER"); }

void FakeNameServer::serve() {
    if (m_socket < 0 || m_wake < 0) return;
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake descriptor is tested first, so shutdown wins over datagrams still queued.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got <= 0) continue;
        const QByteArray query(buffer, int(got));
        QString problem;
        const QString name = readQuestion(query, problem);
        // -1 means no reply. It stays so for a well-formed question in silent mode, while a
        // malformed datagram gets a format error in every mode.
        int rcode = -1;
        {
            std::lock_guard lock(m_mutex);
            if (!problem.isEmpty()) {
                m_refusals << problem;
                rcode = kFormatError;
            } else {
                m_questions << name;
                if (m_mode == Mode::nameError) rcode = kNameError;
                else if (m_mode == Mode::loopbackAddress) rcode = 0;
            }
        }
        if (rcode < 0 || query.size() < 2) continue; // no id to answer to
        const QByteArray reply = answer(query, rcode);
        ::sendto(m_socket, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

QString FakeNameServer::readQuestion(const QByteArray& query, QString& problem) const {
    if (query.size() < 12) {
        problem = QStringLiteral("dns: %1 bytes is shorter than a header").arg(query.size());
        return {};
    }
    const quint16 flags = u16At(query, 2);
    if (flags & 0x8000) {
        problem = QStringLiteral("dns: the query bit says answer");
        return {};
    }
    // The opcode is the four bits from bit 11 up: flags 0x0100 give 0 and pass, 0x2800 give 5 and
    // are refused.
    if ((flags >> 11) & 0xf) {
        problem = QStringLiteral("dns: opcode %1 is not a standard query").arg((flags >> 11) & 0xf);
        return {};
    }
    // The four counts are questions, answers, authority and additional records, so a query with an
    // EDNS record in the last section is refused too.
    if (u16At(query, 4) != 1 || u16At(query, 6) || u16At(query, 8) || u16At(query, 10)) {
        problem = QStringLiteral("dns: a query holds one question and no records");
        return {};
    }
    QStringList labels;
    int at = 12;
    int nameLength = 0;
    for (;;) {
        if (at >= query.size()) {
            problem = QStringLiteral("dns: the name runs past the datagram");
            return {};
        }
        // A label is a length byte and then that many bytes, and a zero length ends the name: 3,
        // 'w', 'w', 'w', 0 reads as "www".
        const int length = quint8(query.at(at++));
        if (length == 0) break;
        if (length > 63) {
            problem = QStringLiteral("dns: a label of %1 bytes (compressed or too long)").arg(length);
            return {};
        }
        // The length byte counts too: "api.test" comes to 4 + 5 = 9.
        nameLength += length + 1;
        if (at + length > query.size() || nameLength > 255) {
            problem = QStringLiteral("dns: the name runs past the datagram");
            return {};
        }
        labels << QString::fromLatin1(query.mid(at, length)).toLower();
        at += length;
    }
    if (labels.isEmpty()) {
        problem = QStringLiteral("dns: a question for the root");
        return {};
    }
    // Exactly four bytes must remain, which also keeps the two reads below inside the query.
    if (at + 4 != query.size()) {
        problem = QStringLiteral("dns: %1 bytes after the name, not a type and a class").arg(query.size() - at);
        return {};
    }
    const quint16 type = u16At(query, at);
    const quint16 klass = u16At(query, at + 2);
    if (type != 1 && type != 28) {
        problem = QStringLiteral("dns: type %1 is not an address").arg(type);
        return {};
    }
    if (klass != 1) {
        problem = QStringLiteral("dns: class %1 is not IN").arg(klass);
        return {};
    }
    return labels.join(QLatin1Char('.'));
}

QByteArray FakeNameServer::answer(const QByteArray& query, int rcode) const {
    // The query's id, the answer bit, its recursion wish, recursion available and the code. A name
    // error echoes the question; a format error carries nothing after the header.
    QByteArray reply = rcode == kFormatError ? query.left(2).leftJustified(12, '\0', true) : query;
    const quint16 asked = query.size() >= 4 ? u16At(query, 2) : 0;
    // For a name error with recursion asked: 0x8000 | 0x0100 | 0x0080 | 3 = 0x8183.
    const quint16 flags = quint16(0x8000 | (asked & 0x0100) | 0x0080 | rcode);
    reply[2] = char(flags >> 8);
    reply[3] = char(flags & 0xff);
    // An IPv4 question answered with one address record (its name a pointer to the question's);
    // an IPv6 one with none.
    if (rcode == 0 && m_mode == Mode::loopbackAddress && reply.size() >= 16 && u16At(query, query.size() - 4) == 1) {
        // Sets the answer count to 1. The test above finds the type four bytes from the end, which
        // holds because readQuestion refuses anything after the class.
        reply[6] = 0;
        reply[7] = 1;
        // In order: a pointer to offset 12, where the question's name starts, type A, class IN, a
        // lifetime of 60 seconds, a data length of 4 and the address 127.0.0.2.
        const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 2};
        reply.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    return reply;
}
