/*
 * Picks the code-push client the patch updater works with: one made by an installed factory, or
 * else the client that reports itself unavailable.
 */
#include "core/services/self_update/code_push_client.h"

namespace {
CodePushClientFactory& factory() {
    static CodePushClientFactory f;
    return f;
}
} // namespace

QString reasonName(CodePushFailureReason r) {
    switch (r) {
    case CodePushFailureReason::noUpdate: return QStringLiteral("noUpdate");
    case CodePushFailureReason::unknown: return QStringLiteral("unknown");
    case CodePushFailureReason::downloadFailed: return QStringLiteral("downloadFailed");
    case CodePushFailureReason::installFailed: return QStringLiteral("installFailed");
    }
    return QStringLiteral("unknown");
}

std::unique_ptr<CodePushClient> createCodePushClient() {
    if (factory()) {
        std::unique_ptr<CodePushClient> c = factory()();
        // A factory that returns null falls through to the unavailable client, so callers get an
        // object either way.
        if (c) return c;
    }
    return std::make_unique<UnavailableCodePushClient>();
}

void setCodePushClientFactory(CodePushClientFactory f) { factory() = std::move(f); }
