#include "core/network/harness_hosts.h"

#include "core/network/backend_config.h"
#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QList>
#include <QPair>

namespace {
QString hostOf(const QString& address) { return QUrl(address).host().toLower(); }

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
}  // namespace

std::optional<QString> harnessRefusal(const QUrl& url) {
    if (!isTestHarness() || isStandInHost(url)) return std::nullopt;
    const QString host = url.host().toLower();
    // A name under the reserved ".invalid" never gives an address anywhere: tests ask their own
    // name server about such names to play a host that does not exist.
    if (host.endsWith(QLatin1String(".invalid"))) return std::nullopt;
    const QString field = standInFor(host);
    // The host alone: a path or query may carry a player's id.
    const QString missing = field.isEmpty()
                                ? QStringLiteral("the test gave no loopback stand-in for this host")
                                : QStringLiteral("the test left BackendEndpoints %1 at the built-in host: install loopback or .test endpoints first "
                                                 "(BackendEndpoints::install, as FakeBackendHosts does)")
                                      .arg(field);
    const QString line = QStringLiteral("[Harness] Refused a request to %1 before any lookup: nothing leaves this machine under "
                                        "VEXARIN_TEST_HARNESS, and %2")
                             .arg(host.isEmpty() ? url.scheme() + QStringLiteral(" (no host)") : host, missing);
    consoleLog(line);
    return line;
}
