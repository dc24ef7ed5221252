#pragma once
// The code-push patch client: a patch of the application's compiled code downloaded beside the
// installed build and activated at the next start. No client is shipped on this platform: the
// production build uses UnavailableCodePushClient, which reports itself unavailable, so no
// patch is ever fetched or run. Any client added later must verify a signed patch manifest and
// the payload's SHA-256 before it stages anything.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

enum class CodePushCheckResult { upToDate, outdated, restartRequired, unavailable };
enum class CodePushFailureReason { noUpdate, unknown, downloadFailed, installFailed };
QString reasonName(CodePushFailureReason r); // "downloadFailed"

class CodePushUpdateError : public std::runtime_error {
public:
    CodePushUpdateError(const QString& message, CodePushFailureReason reason)
        : std::runtime_error(message.toStdString()), m_message(message), m_reason(reason) {}
    const QString& message() const { return m_message; }
    CodePushFailureReason reason() const { return m_reason; }

private:
    QString m_message;
    CodePushFailureReason m_reason;
};

class CodePushReadPatchError : public std::runtime_error {
public:
    explicit CodePushReadPatchError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class CodePushClient {
public:
    virtual ~CodePushClient() = default;
    virtual bool isAvailable() = 0;
    // The patch the running code started with; the next one staged for the next start.
    virtual QCoro::Task<std::optional<int>> readCurrentPatch() = 0;
    virtual QCoro::Task<std::optional<int>> readNextPatch() = 0;
    virtual QCoro::Task<CodePushCheckResult> checkForUpdate(QString track) = 0;
    // Downloads and stages the newest patch of the track; throws CodePushUpdateError.
    virtual QCoro::Task<void> update(QString track) = 0;
};

class UnavailableCodePushClient final : public CodePushClient {
public:
    bool isAvailable() override { return false; }
    QCoro::Task<std::optional<int>> readCurrentPatch() override { co_return std::nullopt; }
    QCoro::Task<std::optional<int>> readNextPatch() override { co_return std::nullopt; }
    QCoro::Task<CodePushCheckResult> checkForUpdate(QString) override { co_return CodePushCheckResult::unavailable; }
    QCoro::Task<void> update(QString) override {
        throw CodePushUpdateError(QStringLiteral("code-push patches are not available in this build"), CodePushFailureReason::unknown);
        co_return;
    }
};

// Makes the client every checker and patch-number read uses. Production: UnavailableCodePushClient.
using CodePushClientFactory = std::function<std::unique_ptr<CodePushClient>()>;
std::unique_ptr<CodePushClient> createCodePushClient();
// Tests install a factory of their own; an empty one restores the production client.
void setCodePushClientFactory(CodePushClientFactory factory);
inline constexpr const char* kCodePushDisplayName = "Vexarin patches";
