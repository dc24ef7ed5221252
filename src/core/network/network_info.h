#pragma once
// Whether the internet is reachable now, for repositories choosing between the network and the cache.
//
// Every NetworkInfo wraps the one process-wide ReachabilityChecker. The default checker asks
// QNetworkInformation; where the platform has no reachability backend it answers true, so the
// repository tries the network and falls back to its cache when the call fails. Tests install a
// checker of their own with ReachabilityChecker::setShared.
#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <memory>

// Whether a transfer's platform error says the machine is offline: the host name does not resolve,
// there is no route to the network or host, or the network session is gone. A refused connection,
// a dropped answer or a time-out come from a host that was reached (or may have been) and are not
// offline. `errorString` is the reply's text: the socket layer reports "Network unreachable" and
// "Host unreachable" only there, under the generic UnknownNetworkError.
bool networkErrorMeansOffline(QNetworkReply::NetworkError error, const QString& errorString);

class ReachabilityChecker {
public:
    virtual ~ReachabilityChecker() = default;
    virtual QCoro::Task<bool> isReachable() = 0;

    static std::shared_ptr<ReachabilityChecker> shared();
    // nullptr restores the platform checker (under the test harness: one that answers true).
    // Announced through ReachabilityWatch.
    static void setShared(std::shared_ptr<ReachabilityChecker> checker);
};

// Says when the answer of the shared checker may have changed: the platform's network came or
// went, or another checker was installed. Views that show reachability follow it.
class ReachabilityWatch : public QObject {
    Q_OBJECT
public:
    static ReachabilityWatch& instance();
    // Connects the platform's reachability signal once, where the platform has one.
    void followPlatform();
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    bool m_following = false;
};

class NetworkInfo {
public:
    NetworkInfo() : m_checker(ReachabilityChecker::shared()) {}
    explicit NetworkInfo(std::shared_ptr<ReachabilityChecker> checker) : m_checker(std::move(checker)) {}
    QCoro::Task<bool> isConnected();

private:
    std::shared_ptr<ReachabilityChecker> m_checker;
};
