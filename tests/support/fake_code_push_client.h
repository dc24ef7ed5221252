#pragma once
// A scriptable code-push patch client for tests: every client made while a script is installed
// reads and records through that one script, so the checker's own client and the fresh clients of
// the patch-number reads see the same patches.
//
//     auto script = FakeCodePushClient::install();   // until the script is destroyed
//     script->current = 2;
//     script->answer = CodePushCheckResult::outdated;
//     script->next = 3;
#include "core/services/self_update/code_push_client.h"

#include <QStringList>

#include <memory>
#include <optional>

struct FakeCodePushScript {
    bool available = true;
    std::optional<int> current;
    std::optional<int> next;
    CodePushCheckResult answer = CodePushCheckResult::upToDate;
    // What update() stages (next := it) unless it throws.
    std::optional<int> stagesOnUpdate;
    std::optional<CodePushFailureReason> updateFails;
    bool readsThrow = false;
    bool checkThrows = false;
    // Every call, as "checkForUpdate:<track>", "update:<track>", "readCurrentPatch", "readNextPatch".
    QStringList calls;
    ~FakeCodePushScript();
};

class FakeCodePushClient final : public CodePushClient {
public:
    explicit FakeCodePushClient(std::shared_ptr<FakeCodePushScript> script) : m_script(std::move(script)) {}
    // Installs the factory for the life of the returned script.
    static std::shared_ptr<FakeCodePushScript> install();

    bool isAvailable() override { return m_script->available; }
    QCoro::Task<std::optional<int>> readCurrentPatch() override;
    QCoro::Task<std::optional<int>> readNextPatch() override;
    QCoro::Task<CodePushCheckResult> checkForUpdate(QString track) override;
    QCoro::Task<void> update(QString track) override;

private:
    std::shared_ptr<FakeCodePushScript> m_script;
};
