/*
 * Connects the webhook server with the coach service and the local-auth holder. The token source
 * keeps nothing itself and asks the holder on each call, so it follows the current launch. wire()
 * installs callbacks in both directions: the service's hooks hold the server, and the server's
 * hooks hold the service, so each must outlive the other's use of them.
 */
#include "presentation/providers/coached_session_webhook.h"

#include "core/services/coach/coach_local_auth.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/coach_ports.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/services/logging/secret_redactor.h"
#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/sentry_service.h"
#include "core/services/webhook/webhook_token_policy.h"

std::optional<QString> CoachLocalAuthWebhookSource::expectedWebhookToken() const {
    const std::optional<CoachLaunchAuth>& auth = CoachLocalAuth::instance().launchAuth();
    // Without a launch there is no token to expect, which differs from an empty one.
    if (!auth) return std::nullopt;
    return auth->webhookToken();
}

bool CoachLocalAuthWebhookSource::requiresWebhookToken() const { return CoachLocalAuth::instance().requiresWebhookToken(); }

WebhookTokenPolicy CoachLocalAuthWebhookSource::webhookTokenPolicy() const { return CoachLocalAuth::instance().policy(); }

void CoachLocalAuthWebhookSource::noteValidWebhookToken() { CoachLocalAuth::instance().noteValidWebhookToken(); }

// The server keeps the address of m_auth, so m_auth must stay declared before m_server: it is then
// built first and destroyed last.
CoachWebhookHost::CoachWebhookHost() : m_server(std::make_unique<WebhookServer>(&m_auth)) {}

CoachWebhookHost& CoachWebhookHost::instance() {
    // Lives until exit, like the coach service it serves.
    static CoachWebhookHost* host = new CoachWebhookHost;
    return *host;
}

void CoachWebhookHost::wire(VexarinBackendService& service, StorageService& storage) {
    WebhookServer* server = m_server.get();
    service.bindWebhookServer = [server] {
        // The port range is set only while unbound, so a later spawn leaves a bound server's range
        // alone. The port is published after start(), when the server has settled on one.
        if (!server->isBound()) server->setPortRange(static_cast<quint16>(CoachPorts::baseWebhook), WebhookServer::defaultPortCount);
        server->start();
        CoachPorts::webhook = server->port();
    };
    // The version read for the spawn is kept for the telemetry about a coach without the token.
    auto spawnedVersion = std::make_shared<std::optional<QString>>();
    // The shared value links two callbacks: this one writes it, and the `spawned` handler below
    // reads it.
    service.readCoachVersionText = [spawnedVersion](const QString& executable) {
        *spawnedVersion = ::readCoachVersionText(executable);
        return *spawnedVersion;
    };
    server->tokenlessTelemetry().setTag = [](const QString& key, const QString& value) {
        SentryService::instance().setScopeTag(key, value);
    };
    server->tokenlessTelemetry().sendEvent = [](const QString& name, const QVariantMap& properties) {
        AnalyticsService::instance().logEvent(name, properties);
    };
    // The server is the connection's context object, so the connection ends with it and the raw
    // pointer is not used afterwards.
    QObject::connect(&service, &VexarinBackendService::spawned, server, [server, spawnedVersion] {
        server->tokenlessTelemetry().report(CoachLocalAuth::instance().policy(), *spawnedVersion);
    });
    service.webhookTokenPolicyFor = [](const std::optional<QString>& versionText) { return ::webhookTokenPolicyFor(versionText); };
    service.secretRedactor = [](const QString& line) { return SecretRedactor::redact(line); };
    // Read on each call, so a changed setting is picked up; `storage` is held by reference and
    // must outlive the hook.
    service.coachInBotLobbies = [&storage] { return storage.getCoachInBotLobbies(); };
    server->backendLog = [&service](const QString& line) { service.log(line); };
    server->readHeartbeat = [&service]() -> std::optional<LiveHeartbeat> {
        // Built anew for each read, so it uses the service's runtime directory of that moment. No
        // heartbeat is passed on as none.
        const std::optional<CoachHeartbeat> beat = CoachPersistedState(service.runtimeDir()).readHeartbeat();
        if (!beat) return std::nullopt;
        LiveHeartbeat live;
        live.ts = beat->ts;
        live.matchId = beat->matchId;
        live.state = beat->state;
        return live;
    };
}
