#pragma once
// The application's one loopback webhook server for the coach's game events, with the per-spawn
// token check read from the coach's local-auth holder, and the coach service's hooks that need it.
#include "core/services/webhook/webhook_request_guard.h"
#include "core/services/webhook/webhook_server.h"

#include <memory>

class StorageService;
class VexarinBackendService;

// The webhook token of the coach spawned last, as the guard asks for it.
class CoachLocalAuthWebhookSource final : public WebhookAuthSource {
public:
    std::optional<QString> expectedWebhookToken() const override;
    bool requiresWebhookToken() const override;
    WebhookTokenPolicy webhookTokenPolicy() const override;
    void noteValidWebhookToken() override;
};

class CoachWebhookHost {
public:
    // The app's one host; tests build their own.
    static CoachWebhookHost& instance();
    CoachWebhookHost();
    WebhookServer& server() { return *m_server; }

    // Sets the coach service's hooks: binding this server (and its port for the spawn), the coach's
    // version and token policy, the secret redactor and the bot-lobby setting; and the server's
    // heartbeat read and backend log.
    void wire(VexarinBackendService& service, StorageService& storage);

private:
    CoachLocalAuthWebhookSource m_auth;
    std::unique_ptr<WebhookServer> m_server;
};
