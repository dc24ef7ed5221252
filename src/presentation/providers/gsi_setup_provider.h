#pragma once
// The state of the GSI set-up walk-through: finding Dota 2 (or taking the folder the player
// chose), writing the GSI file with short pauses so each step is visible, and recording the
// finished setup. The router re-checks its guard on every notification.
#include "core/services/gsi/gsi_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class StorageService;

enum class GsiSetupState { initial, permissionRequired, searching, creatingConfig, verifying, success, error };

class GsiSetupProvider : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 searchPauseMs = 500;
    static constexpr qint64 stepPauseMs = 300;

    // `gsi` defaults to GsiService::forApp().
    explicit GsiSetupProvider(StorageService& storage, std::shared_ptr<GsiService> gsi = nullptr, QObject* parent = nullptr);

    GsiSetupState state() const { return m_state; }
    bool isSuccess() const { return m_state == GsiSetupState::success; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& dotaPath() const { return m_dotaPath; }
    const std::optional<QString>& configPath() const { return m_configPath; }
    GsiService& gsiService() { return *m_gsiService; }

    // The screen shows its "Allow file access" dialog.
    void requestPermission();
    // Detection, then the file in the folder found. Never throws.
    QCoro::Task<void> startSetup();
    // Whether the folder is a Dota 2 installation; changes nothing.
    QCoro::Task<bool> validateManualPath(QString folder);
    // The file in a folder the player chose (validated first). Never throws.
    QCoro::Task<void> createConfigAt(QString folder);
    // Records a successful setup and resets; false (nothing written) outside success.
    QCoro::Task<bool> completeSetup();
    // Back to the start of the walk-through; notifies.
    void reset();

Q_SIGNALS:
    void changed();

private:
    void setState(GsiSetupState state);
    // creatingConfig .. success or error, shared by both ways in.
    QCoro::Task<void> writeConfig(QString folder);
    void fail(const QString& message);

    std::shared_ptr<GsiService> m_gsiService;
    StorageService& m_storage;
    GsiSetupState m_state = GsiSetupState::initial;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_dotaPath;
    std::optional<QString> m_configPath;
};
