#pragma once
// How a request's host name is looked up before the transfer starts.
//
// The client looks the name up itself, so that a lookup that fails or never ends is known for what
// it is: no way to the host at all, which the player is told as being offline. A transfer that
// started with the name unresolved could only say that its connect phase ran out of time, the same
// as a host that does not accept. The system's resolver answers; its result lands in the platform's
// host cache, where the transfer finds it again.
//
// Under the test harness, VEXARIN_TEST_NAMESERVER ("127.0.0.1:PORT", a loopback address only) names
// the one name server to ask instead, over UDP: tests hand the client a stand-in of their own and
// never depend on how this machine's resolver fails. Without one, a name is not looked up at all
// under the harness (it gives no address); this machine's resolver is never asked there.
#include "core/errors/http_client_error.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Whether `host` is a name to look up: not empty and not an address literal.
bool hostNeedsLookup(const QString& host);

// Whether `manager` sends a request for `url` through a proxy, which looks the name up itself
// (this machine may have no resolver of its own).
bool goesThroughProxy(const QNetworkAccessManager& manager, const QUrl& url);

// Starts looking `host` up. `done` runs once, later, on `context`'s thread, with whether the name
// gave an address; never when `context` is gone first (which is how a caller that stopped waiting
// drops the lookup).
void lookUpHost(const QString& host, QObject* context, std::function<void(bool found)> done);

// The error of a request whose host name gave no address (`gaveUp`: whose lookup was still running
// after `limitMs`): no way to the host at all, so it is marked offline whatever the platform says.
HttpClientError hostLookupFailure(const HttpRequest& request, const QString& host, bool gaveUp, qint64 limitMs);

// The name server the test harness names, when it names a valid loopback one.
struct NameServerAddress {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<NameServerAddress> testNameServer();

// One lookup that a transfer waits on: `settled` comes once, when the name answered or when the
// waiter gave up (its connect time ran out, the call was dropped). Release it with deleteLater: it
// may settle from inside its own lookup's signal.
class HostLookupWait : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void start(const QString& host);
    void giveUp();
    bool isSettled() const { return m_settled; }
    bool gaveUp() const { return m_gaveUp; }
    bool found() const { return m_found; }

Q_SIGNALS:
    void settled();

private:
    void settle();

    bool m_settled = false;
    bool m_gaveUp = false;
    bool m_found = false;
};
