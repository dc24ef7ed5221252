/*
 * Finds out whether a host name gives an address, handing back only yes or no. lookUpHost() picks
 * the way: the harness's loopback name server through NameServerQuery, a plain no under the
 * harness for a name without one, else Qt's resolver. HostLookupWait puts the lookup and a give-up
 * behind one signal, and hostLookupFailure() words the outcome as an error. Results come through
 * the event loop, and destroying the context drops a pending one.
 */
#include "core/network/host_lookup.h"

#include "core/utils/test_harness.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QUrl>
#include <QtEndian>

namespace {
constexpr quint16 kDnsTypeA = 1;
constexpr quint16 kDnsClassIn = 1;
constexpr quint16 kDnsRecursionDesired = 0x0100;
constexpr quint16 kDnsResponseBit = 0x8000;

void appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

// There is no bounds check: the caller must know that two bytes exist at this offset, as
// readAnswers() does by demanding 12.
quint16 readU16(const QByteArray& bytes, int at) { return qFromBigEndian<quint16>(bytes.constData() + at); }

// A standard query for the name's IPv4 address; empty when the name can't be put in one.
QByteArray dnsQuery(quint16 id, const QString& host) {
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty() || name.size() > 253) return {};
    QByteArray out;
    appendU16(out, id);
    appendU16(out, kDnsRecursionDesired);
    appendU16(out, 1); // one question
    appendU16(out, 0);
    appendU16(out, 0);
    appendU16(out, 0);
    // Each label goes out behind its length: "a.test" becomes 1, "a", 4, "test", 0, which is 8
    // bytes, so the whole query takes 12 + 8 + 4 = 24.
    for (const QByteArray& label : name.split('.')) {
        if (label.isEmpty()) continue; // the root's empty label after a trailing dot
        // A length byte above 63 would run into the top two bits, which DNS uses to mark
        // compression pointers.
        if (label.size() > 63) return {};
        out.append(char(label.size()));
        out.append(label);
    }
    out.append('\0');
    appendU16(out, kDnsTypeA);
    appendU16(out, kDnsClassIn);
    return out;
}

// One question to one name server. Lives as a child of the caller's context and goes with it.
class NameServerQuery final : public QObject {
public:
    // No timer runs here: a server that stays silent leaves the query pending until its context is
    // destroyed, so a time limit is up to the caller, as with HostLookupWait::giveUp().
    NameServerQuery(const NameServerAddress& server, const QString& host, QObject* context, std::function<void(bool)> done)
        : QObject(context), m_server(server), m_done(std::move(done)) {
        m_id = quint16(QRandomGenerator::global()->bounded(0x10000));
        const QByteArray query = dnsQuery(m_id, host);
        const QHostAddress local = server.address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                                                              : QHostAddress(QHostAddress::LocalHost);
        connect(&m_socket, &QUdpSocket::readyRead, this, &NameServerQuery::readAnswers);
        if (query.isEmpty() || !m_socket.bind(local, 0) || m_socket.writeDatagram(query, server.address, server.port) != query.size()) {
            // Told later, as every lookup is.
            QMetaObject::invokeMethod(this, [this] { finish(false); }, Qt::QueuedConnection);
        }
    }

private:
    void readAnswers() {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            // Datagrams that come from another sender, are too short or carry another id are
            // passed over, and the wait for the real answer goes on.
            if (datagram.senderAddress().isEqual(m_server.address, QHostAddress::TolerantConversion) &&
                quint16(datagram.senderPort()) == m_server.port) {
                const QByteArray answer = datagram.data();
                if (answer.size() < 12 || readU16(answer, 0) != m_id) continue;
                // Flags 0x8180 with an answer count of 1 mean found; 0x8183 carries error code 3
                // in its low four bits and means not found.
                const quint16 flags = readU16(answer, 2);
                if (!(flags & kDnsResponseBit)) continue;
                // A name error, a failure or a refusal of the server: the name gave no address.
                const bool found = (flags & 0x000f) == 0 && readU16(answer, 6) > 0;
                finish(found);
                return;
            }
        }
    }

    void finish(bool found) {
        if (m_finished) return;
        m_finished = true;
        m_socket.close();
        // The callback may destroy the context and this query with it, so it is moved to a local
        // and run last; no member is touched afterwards.
        auto done = std::move(m_done);
        deleteLater();
        if (done) done(found);
    }

    NameServerAddress m_server;
    std::function<void(bool)> m_done;
    QUdpSocket m_socket;
    quint16 m_id = 0;
    bool m_finished = false;
};
} // namespace

bool hostNeedsLookup(const QString& host) {
    if (host.isEmpty()) return false;
    // Always this machine, whatever any resolver says.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return false;
    return QHostAddress(host).isNull();
}

bool goesThroughProxy(const QNetworkAccessManager& manager, const QUrl& url) {
    const QNetworkProxy set = manager.proxy();
    // A proxy set on the manager wins, NoProxy included; DefaultProxy leaves the choice to the
    // application's settings. Only the first entry counts.
    const QList<QNetworkProxy> proxies =
        set.type() != QNetworkProxy::DefaultProxy ? QList<QNetworkProxy>{set} : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy && proxies.first().type() != QNetworkProxy::DefaultProxy;
}

std::optional<NameServerAddress> testNameServer() {
    if (!isTestHarness()) return std::nullopt;
    const QString text = qEnvironmentVariable("VEXARIN_TEST_NAMESERVER").trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(QStringLiteral("dns://") + text);
    const QHostAddress address(url.host());
    const int port = url.port();
    // Nothing but a stand-in on this machine is ever asked.
    if (address.isNull() || !address.isLoopback() || port <= 0 || port > 65535) return std::nullopt;
    return NameServerAddress{address, quint16(port)};
}

void lookUpHost(const QString& host, QObject* context, std::function<void(bool found)> done) {
    if (const auto server = testNameServer()) {
        new NameServerQuery(*server, host, context, std::move(done));
        return;
    }
    // Under the harness a name is asked only of its own name server (harness_hosts.h refuses the
    // request first; this holds for any caller that did not ask).
    if (isTestHarness() && hostNeedsLookup(host)) {
        QMetaObject::invokeMethod(context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
}

void HostLookupWait::start(const QString& host) {
    lookUpHost(host, this, [this](bool found) {
        // giveUp() doesn't stop the lookup, so its answer can still arrive afterwards and must not
        // signal a second time.
        if (m_settled) return;
        m_found = found;
        settle();
    });
}

void HostLookupWait::giveUp() {
    if (m_settled) return;
    m_gaveUp = true;
    settle();
}

void HostLookupWait::settle() {
    // Set before the signal, so a slot that calls giveUp() finds the wait settled and returns at
    // once.
    m_settled = true;
    Q_EMIT settled();
}

HttpClientError hostLookupFailure(const HttpRequest& request, const QString& host, bool gaveUp, qint64 limitMs) {
    const QString notFound = QStringLiteral("Host %1 not found").arg(host);
    // The two cases stay apart by kind: an expired wait is a connectionTimeout that names the
    // limit, a name without an address a connectionError with a socketError cause, for which
    // limitMs is unused.
    HttpClientError error =
        gaveUp ? HttpClientError(request, HttpErrorKind::connectionTimeout, std::nullopt, HttpErrorCause::none, {},
                                 QStringLiteral("The name lookup of %1 took longer than %2 ms").arg(host).arg(limitMs))
               : HttpClientError(request, HttpErrorKind::connectionError, std::nullopt, HttpErrorCause::socketError, notFound, notFound);
    error.setOffline(true);
    return error;
}
