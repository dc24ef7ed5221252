/*
 * Takes snapshots of the session, the GSI setup and the running services, and turns them into the
 * text a player pastes into a support request. The factories fill plain structs, lookupApiHost
 * resolves the host that connections really go to, and buildDiagnosticsReport joins the four
 * results, reading the disk itself for the paths it is given. The text is also a format: the
 * diagnostics screen parses it back into sections and rows, so a change of layout here has to be
 * matched there.
 */
#include "presentation/screens/diagnostics/diagnostics_report.h"

#include "core/network/harness_hosts.h"
#include "core/network/backend_config.h"
#include "core/network/host_lookup.h"
#include "core/services/coach/coach_install.h"
#include "core/services/coach/coach_health_service.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/webhook/webhook_server.h"
#include "presentation/providers/coached_session_webhook.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/icon_helpers.h"
#include "core/utils/test_harness.h"
#include "core/json/json_read.h"
#include "presentation/providers/goal_setting_provider.h"

#include <QCoroSignal>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {
QString yesNo(bool v) { return v ? QStringLiteral("✅ Yes") : QStringLiteral("❌ No"); }
QString presentMissing(bool v) { return v ? QStringLiteral("✅ Present") : QStringLiteral("❌ Missing"); }

// Walks the whole tree and counts files, hidden ones too. Folders are entered but not counted,
// links to folders are not followed, and a folder that does not exist gives 0.
int countFilesBelow(const QString& dir) {
    int n = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Turns the QHostInfo callback into a signal that a coroutine can await.
class HostLookupWaiter : public QObject {
    Q_OBJECT
public:
    void answered(const QHostInfo& info) {
        // Stored before the signal goes out: the waiting coroutine may resume inside the emit and
        // reads the result there.
        result = info;
        Q_EMIT done();
    }
    QHostInfo result;
Q_SIGNALS:
    void done();
};
} // namespace

// Without a provider the defaults stand (empty Steam ID, flags false, no matches), and a report
// can still be built from them.
DiagnosticsSession DiagnosticsSession::of(const GoalSettingProvider* provider) {
    DiagnosticsSession s;
    if (!provider) return s;
    s.steamId = provider->steamId();
    // Only whether a key exists is taken over, so its text has no way into a report meant for
    // pasting.
    s.hasApiKey = !provider->apiKey().isEmpty();
    s.backendReady = provider->isBackendReady();
    s.playerConfigured = provider->isPlayerConfigured();
    s.currentMatchId = provider->currentMatchId();
    // The provider's order is kept, and the builder relies on it: it lists the first three entries
    // as the recent matches.
    for (const MatchEndModel& m : provider->matchHistory()) s.matchHistory << DiagnosticsMatch{m.matchId(), m.heroId(), m.result(), m.date()};
    s.hasSessionAnalytics = provider->sessionAnalytics().has_value();
    s.sessionMatchCount = int(provider->sessionMatches().size());
    return s;
}

DiagnosticsGsi DiagnosticsGsi::of(StorageService& storage) {
    DiagnosticsGsi g;
    g.configured = storage.isGsiConfigured();
    g.dotaPath = storage.getDotaInstallPath();
    g.configPath = storage.getGsiConfigPath();
    g.setupDate = storage.getGsiSetupDate();
    return g;
}

// Reads the live services at the moment of the call. An unset coachExecutable is not an error: it
// tells the builder to look for the bundle below supportDir.
DiagnosticsEnvironment DiagnosticsEnvironment::current() {
    DiagnosticsEnvironment env;
    env.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion() + QLatin1Char(')');
    env.supportDir = CoachInstallTree::instance().supportDir();
    // What really runs: the server's bound port (none until it binds), the coach the service
    // starts (a custom binary wins over the bundle) and whether that coach is up.
    WebhookServer& webhook = CoachWebhookHost::instance().server();
    env.webhookPort = webhook.isBound() ? int(webhook.port()) : 0;
    const std::optional<QString>& custom = VexarinBackendService::instance().customBinaryPath;
    if (custom && !custom->isEmpty()) env.coachExecutable = *custom;
    env.coachRunning = CoachHealthService::instance().lifecycle().value() == CoachLifecycle::ready;
    // Gives no name when the hero is unknown or its entry holds no string; the builder then prints
    // the numeric id. The lambda captures nothing, so the struct can be copied and used after this
    // call.
    env.heroName = [](qint64 heroId) -> std::optional<QString> {
        const std::optional<Json> info = HeroIconHelper::heroInfo(heroId);
        if (!info) return std::nullopt;
        const Json& name = jr::at(*info, "hero_name");
        if (!name.is_string()) return std::nullopt;
        return jr::textForm(name);
    };
    return env;
}

// Collects lines in a list and joins them at the end. On the screen an unindented "Label: value"
// line becomes a labelled row, an indented line a note, and an emoji followed by capitals and a
// colon starts a section. Empty entries only space the pasted text; the screen skips them.
QString buildDiagnosticsReport(const DiagnosticsSession& session, const DiagnosticsGsi& gsi, const DiagnosticsEnvironment& env,
                               const DiagnosticsLookup& lookup) {
    QStringList out;
    const QString rule(35, QChar(0x2550));
    out << rule << QStringLiteral("VEXARIN DIAGNOSTICS") << rule << QString();

    out << QStringLiteral("📱 SYSTEM INFO:") << QStringLiteral("Platform: linux") << QStringLiteral("OS Version: ") + env.osVersion
        << QStringLiteral("Steam ID: ") + session.steamId << QStringLiteral("Auth Token: ") + presentMissing(session.hasApiKey) << QString();

    out << QStringLiteral("\n📍 GSI CONFIGURATION:") << QStringLiteral("GSI Configured: ") + yesNo(gsi.configured);
    if (gsi.configured) {
        out << QStringLiteral("Dota 2 Path: ") + gsi.dotaPath.value_or(QStringLiteral("Not set"));
        out << QStringLiteral("Config File: ") + gsi.configPath.value_or(QStringLiteral("Not set"));
        if (gsi.setupDate) out << QStringLiteral("Setup Date: ") + *gsi.setupDate;
        if (gsi.dotaPath) out << QStringLiteral("Dota Directory Exists: ") + yesNo(QFileInfo(*gsi.dotaPath).isDir());
        if (gsi.configPath) {
            const bool exists = QFileInfo::exists(*gsi.configPath);
            out << QStringLiteral("Config File Exists: ") + yesNo(exists);
            if (exists) {
                QFile file(*gsi.configPath);
                // A file can exist and still refuse to open, for example for lack of read
                // permission, so the error text takes the place of the line count.
                if (file.open(QIODevice::ReadOnly)) {
                    const QString text = QString::fromUtf8(file.readAll());
                    // Counts the pieces between newlines: two lines give 2, a closing newline adds
                    // an empty piece and makes it 3, and an empty file gives 1.
                    out << QStringLiteral("Config Lines: ") + QString::number(text.split(QLatin1Char('\n')).size());
                } else {
                    out << QStringLiteral("Config Read Error: ") + file.errorString();
                }
            }
        }
    } else {
        out << QStringLiteral("Status: Setup required");
    }
    out << QString();

    out << QStringLiteral("🔧 BACKEND STATUS:") << QStringLiteral("Backend Ready: ") + yesNo(session.backendReady)
        << QStringLiteral("Player Configured: ") + yesNo(session.playerConfigured)
        << QStringLiteral("Current Match ID: ") + session.currentMatchId.value_or(QStringLiteral("None")) << QString();

    // The executable the spawn starts, not any file of that name in the install tree: a staged or
    // failed copy must not read as present.
    const bool custom = env.coachExecutable && !env.coachExecutable->isEmpty();
    // A custom coach at /opt/coach/run gives the folder /opt/coach. Without one, the location
    // shown is the vexarin_backend folder and the executable lies deeper inside it.
    const QString folder = custom ? QFileInfo(*env.coachExecutable).absolutePath() : env.supportDir + QStringLiteral("/vexarin_backend");
    const QString executable = custom ? *env.coachExecutable : folder + QStringLiteral("/vexarin-coach-linux/Vexarin Coach/Vexarin Coach");
    const bool found = QFileInfo(executable).isFile();
    // Looked for beside the executable, not in the folder shown as the location, which for the
    // bundle is two levels higher.
    const QString internal = QFileInfo(executable).absolutePath() + QStringLiteral("/_internal");
    // A custom coach is a program of its own: it has no bundle folder to look for.
    const bool internalPresent = found && (custom || QFileInfo(internal).isDir());
    out << QStringLiteral("📁 BINARY:") << QStringLiteral("Location: ") + folder;
    if (custom) out << QStringLiteral("Custom binary: ") + executable;
    out << QStringLiteral("Executable: ") + presentMissing(found);
    // None means the state is not known, and the line is left out rather than printed as No.
    if (env.coachRunning) out << QStringLiteral("Running: ") + yesNo(*env.coachRunning);
    if (found) {
        // Divided in floating point to keep the fraction: 5767168 bytes print as 5.50 MB.
        out << QStringLiteral("Size: ") + QString::number(double(QFileInfo(executable).size()) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB");
        if (!custom) {
            out << QStringLiteral("_internal folder: ") + presentMissing(internalPresent);
            if (internalPresent) out << QStringLiteral("_internal files: ") + QString::number(countFilesBelow(internal));
        }
    }
    out << QString();

    // Counted from the coach's match-end reports in this run of the app, not the match history.
    out << QStringLiteral("🎮 SESSION INFO:") << QStringLiteral("Matches Reported This Run: ") + QString::number(session.matchHistory.size())
        << QStringLiteral("Has Session Analytics: ") + yesNo(session.hasSessionAnalytics)
        << QStringLiteral("Session Matches: ") + QString::number(session.sessionMatchCount) << QString();

    // The port the server really bound: a conflict that moved it is what this section must show.
    out << QStringLiteral("🌐 WEBHOOK SERVER:");
    if (env.webhookPort > 0) {
        const QString port = QString::number(env.webhookPort);
        out << QStringLiteral("Port: ") + port << QStringLiteral("Expected URL: http://localhost:") + port;
    } else {
        out << QStringLiteral("Port: Not listening (it opens when the coach starts)");
    }
    out << QString();

    out << QStringLiteral("🌍 NETWORK:");
    // An error wins over the count, and zero addresses without an error still read as No. The
    // answer rests on the name lookup; no connection is opened here.
    if (lookup.error) out << QStringLiteral("API Reachable: ❌ No (") + *lookup.error + QLatin1Char(')');
    else out << QStringLiteral("API Reachable: ") + yesNo(lookup.addresses > 0);
    out << QString();

    if (!session.matchHistory.isEmpty()) {
        out << QStringLiteral("📊 RECENT MATCHES:");
        for (int i = 0; i < qMin(3, int(session.matchHistory.size())); ++i) {
            const DiagnosticsMatch& m = session.matchHistory[i];
            // heroName may be unset, and calling an empty std::function throws, so it is tested
            // first.
            const std::optional<QString> hero = env.heroName ? env.heroName(m.heroId) : std::nullopt;
            // The leading spaces matter to the screen too: they keep a line such as the hero's one
            // note instead of a label and value pair.
            out << QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". Match ") + m.matchId;
            out << QStringLiteral("     Hero: ") + hero.value_or(QString::number(m.heroId));
            out << QStringLiteral("     Result: ") + m.result;
            out << QStringLiteral("     Date: ") + m.date;
        }
        out << QString();
    }

    out << QStringLiteral("💡 TROUBLESHOOTING:");
    if (!found)
        out << QStringLiteral("❌ Binary not extracted yet:") << QStringLiteral("   Issue: Vexarin Coach executable not found in app support directory")
            << QStringLiteral("   Solution:") << QStringLiteral("   1. Restart the app — extraction runs on first launch")
            << QStringLiteral("   2. If the issue persists, reinstall the app") << QString();
    // internalPresent is false whenever the executable is missing, so found is asked as well;
    // otherwise one missing binary would give both hints.
    if (found && !internalPresent)
        out << QStringLiteral("❌ _internal folder missing:") << QStringLiteral("   Issue: Backend dependencies not found")
            << QStringLiteral("   Solution:") << QStringLiteral("   1. Restart the app to trigger re-extraction")
            << QStringLiteral("   2. If the issue persists, reinstall the app") << QString();
    if (!session.backendReady)
        out << QStringLiteral("❌ Backend not ready:") << QStringLiteral("   1. Close Dota 2") << QStringLiteral("   2. Restart Vexarin")
            << QStringLiteral("   3. Click \"Launch Game\"") << QString();
    if (!session.playerConfigured)
        out << QStringLiteral("❌ Player not configured:") << QStringLiteral("   1. Make sure you're signed in")
            << QStringLiteral("   2. Try launching game again") << QString();
    if (session.matchHistory.isEmpty())
        out << QStringLiteral("ℹ️ No matches reported in this run yet:") << QStringLiteral("   1. Launch game from Vexarin")
            << QStringLiteral("   2. Play a full match") << QStringLiteral("   3. Return to Vexarin after match ends") << QString();

    QString text;
    for (const QString& line : out) text += line + QLatin1Char('\n');
    return text;
}

QString diagnosticsApiHostName() { return diagnosticsConnectHost(QUrl(BackendEndpoints::current().primaryApiHost)); }

QString diagnosticsConnectHost(const QUrl& apiHost) {
    // The app's requests follow the application's proxy setting: behind a proxy the machine never
    // resolves the API host's name itself, and looking it up would report a failure that none of
    // the requests sees.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(apiHost));
    if (!proxies.isEmpty()) {
        // Qt lists the proxies in order of preference, so the first one decides. If it is of
        // another type than these three, or has no host name, the URL's own host is used.
        const QNetworkProxy& first = proxies.first();
        const bool viaProxy = first.type() == QNetworkProxy::HttpProxy || first.type() == QNetworkProxy::HttpCachingProxy ||
                              first.type() == QNetworkProxy::Socks5Proxy;
        if (viaProxy && !first.hostName().isEmpty()) return first.hostName();
    }
    return apiHost.host();
}

// Takes the host by value because the coroutine goes on after the caller's string may be gone. A
// failure comes back as text in error, with the address count left at 0.
QCoro::Task<DiagnosticsLookup> lookupApiHost(QString host) {
    DiagnosticsLookup lookup;
    if (host.isEmpty()) {
        lookup.error = QStringLiteral("no API host configured");
        co_return lookup;
    }
    // `host` is where connections go (a proxy's host when there is one): it is looked up here, so
    // under the harness a name is asked only of the harness's own name server.
    const QUrl target(QStringLiteral("https://") + host);
    // Has to come before both lookups below: a refusal ends the task before the name is asked for.
    if (const auto refused = harnessRefusal(target, nullptr, HarnessLookup::ownFirst)) {
        lookup.error = *refused;
        co_return lookup;
    }
    if (isTestHarness() && hostNeedsLookup(host)) {
        auto waiter = std::make_unique<HostLookupWait>();
        waiter->start(host);
        // The wait may be settled as soon as start returns, and awaiting a signal that has already
        // gone out would never end.
        if (!waiter->isSettled()) co_await qCoro(waiter.get(), &HostLookupWait::settled);
        // 1 stands for found, not for a count; the report only asks whether the number is above 0.
        if (waiter->found()) lookup.addresses = 1;
        else lookup.error = QStringLiteral("Host %1 not found").arg(host);
        co_return lookup;
    }
    auto waiter = std::make_unique<HostLookupWaiter>();
    // The raw pointer stays good during the wait because the waiter belongs to the coroutine's
    // frame. Qt delivers the answer through the event loop, so the await below is in place before
    // it arrives.
    QHostInfo::lookupHost(host, waiter.get(), &HostLookupWaiter::answered);
    co_await qCoro(waiter.get(), &HostLookupWaiter::done);
    const QHostInfo& info = waiter->result;
    if (info.error() != QHostInfo::NoError) lookup.error = info.errorString();
    else lookup.addresses = int(info.addresses().size());
    co_return lookup;
}

#include "diagnostics_report.moc"
