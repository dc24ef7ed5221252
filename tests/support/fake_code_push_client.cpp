/*
 * Plays a code-push client from a script that the test owns. install() registers a factory, and
 * the clients it makes log their calls to the script and answer from its fields. The factory holds
 * the script only weakly, so it does not keep it alive.
 */
#include "fake_code_push_client.h"

#include <stdexcept>

// Clears the factory whichever script set it, so one script must be gone before the next is
// installed.
FakeCodePushScript::~FakeCodePushScript() { setCodePushClientFactory({}); }

std::shared_ptr<FakeCodePushScript> FakeCodePushClient::install() {
    auto script = std::make_shared<FakeCodePushScript>();
    std::weak_ptr<FakeCodePushScript> weak = script;
    setCodePushClientFactory([weak]() -> std::unique_ptr<CodePushClient> {
        if (auto s = weak.lock()) return std::make_unique<FakeCodePushClient>(s);
        return nullptr;
    });
    return script;
}

QCoro::Task<std::optional<int>> FakeCodePushClient::readCurrentPatch() {
    // The coroutine takes its own reference here and does not read the client again.
    auto s = m_script;
    s->calls << QStringLiteral("readCurrentPatch");
    if (s->readsThrow) throw CodePushReadPatchError(QStringLiteral("patch store unreadable"));
    co_return s->current;
}

QCoro::Task<std::optional<int>> FakeCodePushClient::readNextPatch() {
    auto s = m_script;
    s->calls << QStringLiteral("readNextPatch");
    if (s->readsThrow) throw CodePushReadPatchError(QStringLiteral("patch store unreadable"));
    co_return s->next;
}

QCoro::Task<CodePushCheckResult> FakeCodePushClient::checkForUpdate(QString track) {
    auto s = m_script;
    s->calls << QStringLiteral("checkForUpdate:") + track;
    if (s->checkThrows) throw std::runtime_error("patch server unreachable");
    co_return s->answer;
}

QCoro::Task<void> FakeCodePushClient::update(QString track) {
    auto s = m_script;
    s->calls << QStringLiteral("update:") + track;
    // Throws before next is touched, so a failed update stages nothing.
    if (s->updateFails) throw CodePushUpdateError(QStringLiteral("patch download failed"), *s->updateFails);
    if (s->stagesOnUpdate) s->next = s->stagesOnUpdate;
    co_return;
}
