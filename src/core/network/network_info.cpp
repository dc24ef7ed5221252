/*
 * Answers whether the network is worth trying and tells listeners when that answer may have
 * changed. ReachabilityChecker::shared() picks a checker on first use and keeps it until
 * setShared() replaces it; NetworkInfo asks the one it was built with. Missing information and
 * exceptions count as connected, so the caller goes on to try the network.
 */
#include "core/network/network_info.h"

#include "core/utils/test_harness.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInformation>

namespace {
QNetworkInformation* platformNetworkInformation() {
    // The backend is loaded once; if that fails, later calls return null without trying again.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

class PlatformReachabilityChecker final : public ReachabilityChecker {
public:
    QCoro::Task<bool> isReachable() override {
        auto* info = platformNetworkInformation();
        if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) co_return true;
        const auto r = info->reachability();
        // Disconnected, Local and Site count as offline, since none of them promises the internet.
        co_return r == QNetworkInformation::Reachability::Online || r == QNetworkInformation::Reachability::Unknown;
    }
};

// Under the test harness every host the app reads is a stand-in on this machine, so whether the
// machine itself has a network says nothing about them: a test or a sandbox on a machine without a
// default route would otherwise read as offline. Tests that are about being offline set their own.
class HarnessReachabilityChecker final : public ReachabilityChecker {
public:
    QCoro::Task<bool> isReachable() override { co_return true; }
};

QMutex g_infoMutex;
std::shared_ptr<ReachabilityChecker> g_checker;
} // namespace

std::shared_ptr<ReachabilityChecker> ReachabilityChecker::shared() {
    QMutexLocker lock(&g_infoMutex);
    if (!g_checker) {
        if (isTestHarness()) g_checker = std::make_shared<HarnessReachabilityChecker>();
        else g_checker = std::make_shared<PlatformReachabilityChecker>();
    }
    return g_checker;
}

void ReachabilityChecker::setShared(std::shared_ptr<ReachabilityChecker> checker) {
    {
        QMutexLocker lock(&g_infoMutex);
        g_checker = std::move(checker);
    }
    // Announced after the lock is released: a directly connected slot may call shared(), which
    // takes the same non-recursive mutex. NetworkInfo objects built earlier keep their old
    // checker.
    ReachabilityWatch::instance().notifyChanged();
}

ReachabilityWatch& ReachabilityWatch::instance() {
    // Never deleted, so it stays valid during static destruction.
    static ReachabilityWatch* watch = new ReachabilityWatch;
    return *watch;
}

void ReachabilityWatch::followPlatform() {
    if (m_following) return;
    // Set before the backend check, so later calls do nothing even where there was no signal to
    // connect.
    m_following = true;
    QNetworkInformation* info = platformNetworkInformation();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &ReachabilityWatch::notifyChanged);
}

bool networkErrorMeansOffline(QNetworkReply::NetworkError error, const QString& errorString) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    case QNetworkReply::UnknownNetworkError:
        return errorString.contains(QLatin1String("unreachable"), Qt::CaseInsensitive);
    default:
        return false;
    }
}

QCoro::Task<bool> NetworkInfo::isConnected() {
    // The copy keeps the checker alive across the await even if this NetworkInfo is destroyed
    // meanwhile.
    auto checker = m_checker;
    if (!checker) co_return true;
    try {
        co_return co_await checker->isReachable();
    } catch (...) {
        co_return true;
    }
}
