#pragma once
// Whether the internet is reachable now, for repositories choosing between the network and the cache.
//
// Every NetworkInfo wraps the one process-wide ReachabilityChecker. The default checker asks
// QNetworkInformation; where the platform has no reachability backend it answers true, so the
// repository tries the network and falls back to its cache when the call fails. Tests install a
// checker of their own with ReachabilityChecker::setShared.
#include <QCoroTask>
#include <memory>

class ReachabilityChecker {
public:
    virtual ~ReachabilityChecker() = default;
    virtual QCoro::Task<bool> isReachable() = 0;

    static std::shared_ptr<ReachabilityChecker> shared();
    // nullptr restores the platform checker.
    static void setShared(std::shared_ptr<ReachabilityChecker> checker);
};

class NetworkInfo {
public:
    NetworkInfo() : m_checker(ReachabilityChecker::shared()) {}
    explicit NetworkInfo(std::shared_ptr<ReachabilityChecker> checker) : m_checker(std::move(checker)) {}
    QCoro::Task<bool> isConnected();

private:
    std::shared_ptr<ReachabilityChecker> m_checker;
};
