#pragma once
// A reachability checker whose answer the test sets; install it with ReachabilityChecker::setShared
// so every NetworkInfo built afterwards sees it.
#include "core/network/network_info.h"

#include <atomic>

class FixedReachability final : public ReachabilityChecker {
public:
    explicit FixedReachability(bool online = true) : m_online(online) {}
    void setOnline(bool online) { m_online = online; }
    QCoro::Task<bool> isReachable() override { co_return m_online.load(); }

private:
    std::atomic<bool> m_online;
};
