#pragma once
// What the provider tests share: the data-stack environment (a fresh storage, the fake backend, a
// settable reachability answer, collected reports and console lines) with the maker's hosts sent
// to the fake backend, so providers build their real clients and repositories, plus a clean
// application lifecycle.
#include "../data/data_test_support.h"
#include "event_wait.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"

#include <QSignalSpy>

// Every statistics path sits under the statistics root of the fake hosts.
inline std::string statsPath(const std::string& rest) { return "/stats-api-dev" + rest; }
inline std::string playerPath(const std::string& rest) { return statsPath("/player/76561198000000001" + rest); }

struct ProviderEnv : DataStackEnv {
    FakeBackendHosts hosts{backend};
    ProviderEnv() { AppLifecycle::instance().resetForTest(); }
    ~ProviderEnv() { AppLifecycle::instance().resetForTest(); }
    int requestsTo(const std::string& path) const { return backend.count("GET", path); }
};

// Waits on the event loop (real loopback replies) until `done` holds; virtual time stays put.
template <class Pred>
bool settle(Pred done, int timeoutMs = 20000) {
    QDeadlineTimer guard(timeoutMs);
    while (!done()) {
        if (guard.hasExpired()) return false;
        waitForEvents(20);
    }
    return true;
}
