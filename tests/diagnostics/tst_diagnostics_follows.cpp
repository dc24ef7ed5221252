// The diagnostics page agrees with the app's state: it follows the coach, the player and the
// network without a "Refresh", and checks the host the app's requests really go to.
#include "../session/session_env.h"
#include "fixed_reachability.h"
#include "test_registry.h"

#include "core/network/network_info.h"
#include "presentation/screens/diagnostics/diagnostics_report.h"
#include "presentation/screens/diagnostics/diagnostics_screen.h"

#include <QNetworkProxy>
#include <QTest>

namespace {
bool reportHas(const DiagnosticsScreen& screen, const QString& line) { return screen.report().split(QLatin1Char('\n')).contains(line); }

DiagnosticsEnvironment quietEnvironment() {
    DiagnosticsEnvironment env;
    env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    env.supportDir = QStringLiteral("/nowhere");
    env.heroName = [](qint64) { return std::optional<QString>(); };
    return env;
}
} // namespace

class DiagnosticsFollowsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        ReachabilityChecker::setShared(nullptr);
    }

    void looksUpTheHostConnectionsReallyGoTo_data() {
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no proxy: the API host") << int(QNetworkProxy::NoProxy) << "app-api.vexarin.test";
        QTest::newRow("http proxy: the proxy") << int(QNetworkProxy::HttpProxy) << "proxy.lan.test";
        QTest::newRow("socks proxy: the proxy") << int(QNetworkProxy::Socks5Proxy) << "proxy.lan.test";
    }
    void looksUpTheHostConnectionsReallyGoTo() {
        QFETCH(int, proxyType);
        QFETCH(QString, expected);
        QNetworkProxy proxy{QNetworkProxy::ProxyType(proxyType)};
        if (proxyType != QNetworkProxy::NoProxy) {
            proxy.setHostName(QStringLiteral("proxy.lan.test"));
            proxy.setPort(3128);
        }
        QNetworkProxy::setApplicationProxy(proxy);
        QCOMPARE(diagnosticsConnectHost(QUrl(QStringLiteral("http://app-api.vexarin.test"))), expected);
    }

    // Behind a proxy on loopback, the line says reachable, as the requests find it.
    void reachableThroughTheAppsProxy() {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128);
        QNetworkProxy::setApplicationProxy(proxy);
        const DiagnosticsLookup lookup = QCoro::waitFor(lookupApiHost(diagnosticsConnectHost(QUrl(QStringLiteral("http://app-api.vexarin.invalid")))));
        QCOMPARE(lookup.error, std::nullopt);
        QCOMPARE(lookup.addresses, 1);
    }

    // Opened before the coach is up, the page shows the coach ready and the player configured
    // once they are, without a "Refresh"; the host is looked up again only for a network change.
    void followsTheCoachThePlayerAndTheNetwork() {
        SessionEnv env;
        GoalSettingProvider goals(env.services());
        int lookups = 0;
        DiagnosticsScreen::Sources sources;
        sources.environment = [] { return quietEnvironment(); };
        sources.lookup = [&lookups]() -> QCoro::Task<DiagnosticsLookup> {
            ++lookups;
            co_return DiagnosticsLookup{1, std::nullopt};
        };
        auto screen = std::make_unique<DiagnosticsScreen>(&goals, std::function<void()>{}, sources);
        QTRY_VERIFY(!screen->loading());
        QVERIFY(reportHas(*screen, QStringLiteral("Steam ID: ")));
        QVERIFY(reportHas(*screen, QStringLiteral("Player Configured: ❌ No")));
        QCOMPARE(lookups, 1);

        QVERIFY(startSession(goals));
        QTRY_VERIFY(reportHas(*screen, QStringLiteral("Backend Ready: ✅ Yes")));
        QTRY_VERIFY(reportHas(*screen, QStringLiteral("Player Configured: ✅ Yes")));
        QVERIFY(reportHas(*screen, QStringLiteral("Steam ID: ") + kSteam));
        QVERIFY(reportHas(*screen, QStringLiteral("Auth Token: ✅ Present")));
        QVERIFY(!screen->report().contains(QStringLiteral("Player not configured")));
        QCOMPARE(lookups, 1);

        // The network changes: the page looks the host up again, once for the burst.
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(false));
        ReachabilityChecker::setShared(std::make_shared<FixedReachability>(true));
        QTRY_COMPARE(lookups, 2);
        QCoreApplication::processEvents();
        QCOMPARE(lookups, 2);

        // Signing out shows at once, as the provider does.
        goals.updateAuth({QString(), QString()});
        QTRY_VERIFY(reportHas(*screen, QStringLiteral("Auth Token: ❌ Missing")));
        QVERIFY(reportHas(*screen, QStringLiteral("Steam ID: ")));
        screen.reset();
    }
};

VEXARIN_TEST(DiagnosticsFollowsTest)
#include "tst_diagnostics_follows.moc"
