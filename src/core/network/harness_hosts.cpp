#include "core/network/harness_hosts.h"

#include "core/network/backend_config.h"
#include "core/network/host_lookup.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPair>

namespace {
QString hostOf(const QString& address) { return QUrl(address).host().toLower(); }

bool isReservedName(const QString& host) { return host.endsWith(QLatin1String(".invalid")) || host.endsWith(QLatin1String(".test")); }

bool isLoopbackHost(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// Which of the endpoints' built-in hosts `host` is, as the field a test installs and the setting
// that overrides it; empty for a host the endpoints don't hold.
QString standInFor(const QString& host) {
    const BackendEndpoints built = BackendEndpoints::defaults();
    const QList<QPair<QString, QString>> fields{
        {built.productionApiHost, QStringLiteral("productionApiHost (PRODUCTION_API_HOST)")},
        {built.primaryApiHost, QStringLiteral("primaryApiHost (PRIMARY_API_HOST)")},
        {built.cloudFunctionsRoot, QStringLiteral("cloudFunctionsRoot, statsApiRoot, benchmarkApi, metaService (CLOUD_FUNCTIONS_ROOT)")},
        {built.goalSettingService, QStringLiteral("goalSettingService (GOAL_SETTING_SERVICE)")},
        {built.sessionSummaryService, QStringLiteral("sessionSummaryService (SESSION_SUMMARY_SERVICE)")},
        {built.publicBenchmarkBucket, QStringLiteral("publicBenchmarkBucket (PUBLIC_STORAGE_HOST)")},
        {built.staticHost, QStringLiteral("staticHost (STATIC_HOST)")},
        {built.staticContentHost, QStringLiteral("staticContentHost (STATIC_CONTENT_HOST)")},
        {built.pictureHost, QStringLiteral("pictureHost (PICTURE_HOST)")},
    };
    for (const auto& [address, name] : fields)
        if (!address.isEmpty() && hostOf(address) == host) return name;
    return {};
}

QString refusalLine(const QString& host, const QString& scheme, const QString& when, const QString& why) {
    // The host alone: a path or query may carry a player's id.
    const QString line = QStringLiteral("[Harness] Refused a request to %1 %2: nothing leaves this machine under "
                                        "VEXARIN_TEST_HARNESS, and %3")
                             .arg(host.isEmpty() ? scheme + QStringLiteral(" (no host)") : host, when, why);
    consoleLog(line);
    return line;
}
}  // namespace

bool goesThroughLoopbackProxy(const QNetworkAccessManager* manager, const QUrl& url) {
    QList<QNetworkProxy> proxies;
    const QNetworkProxyQuery query(url);
    if (manager && manager->proxyFactory()) proxies = manager->proxyFactory()->queryProxy(query);
    else if (manager && manager->proxy().type() != QNetworkProxy::DefaultProxy) proxies = {manager->proxy()};
    else proxies = QNetworkProxyFactory::proxyForQuery(query);
    if (proxies.isEmpty()) return false;
    // The first is the one taken. It must take the name as it is: a proxy that wants addresses
    // would have the name looked up here first.
    const QNetworkProxy& first = proxies.first();
    const bool carriesNames = first.type() == QNetworkProxy::HttpProxy || first.type() == QNetworkProxy::HttpCachingProxy ||
                              first.type() == QNetworkProxy::Socks5Proxy;
    return carriesNames && first.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability) && isLoopbackHost(first.hostName());
}

std::optional<QString> harnessRefusal(const QUrl& url, const QNetworkAccessManager* manager, HarnessLookup lookup) {
    if (!isTestHarness()) return std::nullopt;
    const QString host = url.host().toLower();
    if (!host.isEmpty() && isLoopbackHost(host)) return std::nullopt;
    const bool name = hostNeedsLookup(host);
    if (name && goesThroughLoopbackProxy(manager, url)) return std::nullopt;
    // Looked up by the client itself, through the harness's own name server only, and only a name
    // under a reserved domain, which no resolver anywhere answers for a public host.
    if (name && lookup == HarnessLookup::ownFirst && testNameServer() && isReservedName(host)) return std::nullopt;
    const QString field = standInFor(host);
    QString why;
    if (!field.isEmpty())
        why = QStringLiteral("the test left BackendEndpoints %1 at the built-in host: install loopback or .test endpoints first "
                             "(BackendEndpoints::install, as FakeBackendHosts does)")
                  .arg(field);
    else if (name)
        why = QStringLiteral("the test gave no loopback stand-in for this host: a name goes only to a proxy on loopback "
                             "(as FakeBackendHosts sets up), never to this machine's resolver");
    else
        why = QStringLiteral("the test gave no loopback stand-in for this host");
    return refusalLine(host, url.scheme(), QStringLiteral("before any lookup"), why);
}

std::optional<QString> harnessRefusalOfAnswer(const QUrl& url) {
    if (!isTestHarness()) return std::nullopt;
    return refusalLine(url.host().toLower(), url.scheme(), QStringLiteral("after the harness's name server answered"),
                       QStringLiteral("the harness's name server gave this name an address that no loopback stand-in carries: "
                                      "handing the request on would ask this machine's resolver"));
}
