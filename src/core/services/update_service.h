#pragma once
// PLACEHOLDER for the code-push updater: no patch is ever staged. The updates work replaces it.
#include <QCoroTask>
#include <QObject>
#include <optional>

enum class UpdateServiceState { idle, checking, downloading, ready, error };

class UpdateService : public QObject {
    Q_OBJECT
public:
    static UpdateService& instance() {
        static UpdateService s;
        return s;
    }
    QCoro::Task<void> initialize() { co_return; }
    UpdateServiceState state() const { return UpdateServiceState::idle; }
    std::optional<int> currentPatchNumber() const { return std::nullopt; }

Q_SIGNALS:
    void stateChanged(UpdateServiceState state);

private:
    UpdateService() = default;
};
