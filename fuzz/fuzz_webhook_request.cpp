// libFuzzer target: raw bytes from a client, split into arbitrary reads, through the request parser,
// the request guard and the body decoder, checking the bounds the server relies on.
#include "core/services/webhook/webhook_request_guard.h"
#include "core/services/webhook/webhook_request_parser.h"

#include <cstdint>
#include <cstdlib>

namespace {
struct FuzzAuth final : WebhookAuthSource {
    std::optional<QString> expectedWebhookToken() const override { return QStringLiteral("fuzz-token"); }
    bool requiresWebhookToken() const override { return policy != WebhookTokenPolicy::compatOlderCoach; }
    WebhookTokenPolicy webhookTokenPolicy() const override { return policy; }
    void noteValidWebhookToken() override { policy = WebhookTokenPolicy::requiredFromStart; }
    WebhookTokenPolicy policy = WebhookTokenPolicy::compatOlderCoach;
};

void check(bool condition) {
    if (!condition) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the read size, so boundaries fall everywhere.
    const qsizetype step = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype total = qsizetype(size - 1);

    FuzzAuth auth;
    WebhookRequestGuard guard(&auth);
    guard.log = [](const QString&) {};
    WebhookRequestParser parser(1024, 4096);
    parser.onHead = [&](const WebhookRequest& request) {
        if (guard.checkHostAndOrigin(request)) return false;
        if (request.method != "POST") return false;
        if (auto refused = guard.checkPost(request)) {
            check(refused->status == 415 || refused->status == 401 || refused->status == 413);
            return false;
        }
        // A body declared larger than the server's bound never gets past the guard.
        check(!request.declaredLength || *request.declaredLength <= quint64(WebhookRequestGuard::maxBodyBytes));
        return true;
    };

    qsizetype offset = 0;
    int messages = 0;
    while (offset < total && messages < 64) {
        const qsizetype len = qMin(step, total - offset);
        const qsizetype used = parser.feed(bytes + offset, len);
        check(used >= 0 && used <= len);
        offset += used;
        check(parser.body().size() <= 4096);
        const auto state = parser.state();
        if (state == WebhookRequestParser::State::complete) {
            ++messages;
            const QByteArray body = parser.takeBody();
            const auto json = decodeWebhookJson(body);
            if (json) (void)jr::textForm(*json);
            if (!parser.request().keepAlive) break;
            parser.reset();
        } else if (state == WebhookRequestParser::State::stopped || state == WebhookRequestParser::State::failed) {
            break;
        } else if (used == 0 && len > 0) {
            break; // no progress: the parser wants nothing more from this read
        }
    }
    return 0;
}
