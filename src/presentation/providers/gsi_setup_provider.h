#pragma once
// The state of the GSI set-up walk-through. This header holds what the provider tree and the route
// guard need: the state, read by the guard's set-up success check. The set-up steps and the GSI
// service that performs them come with the GSI set-up screen.
#include <QObject>
#include <QString>
#include <optional>

class StorageService;

enum class GsiSetupState { initial, permissionRequired, searching, creatingConfig, verifying, success, error };

class GsiSetupProvider : public QObject {
    Q_OBJECT
public:
    explicit GsiSetupProvider(StorageService& storage, QObject* parent = nullptr);

    GsiSetupState state() const { return m_state; }
    bool isSuccess() const { return m_state == GsiSetupState::success; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& dotaPath() const { return m_dotaPath; }
    const std::optional<QString>& configPath() const { return m_configPath; }

    // Back to the start of the walk-through; notifies.
    void reset();

Q_SIGNALS:
    void changed();

private:
    StorageService& m_storage;
    GsiSetupState m_state = GsiSetupState::initial;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_dotaPath;
    std::optional<QString> m_configPath;
};
