#include "presentation/providers/gsi_setup_provider.h"

GsiSetupProvider::GsiSetupProvider(StorageService& storage, QObject* parent) : QObject(parent), m_storage(storage) {}

void GsiSetupProvider::reset() {
    m_state = GsiSetupState::initial;
    m_errorMessage.reset();
    m_dotaPath.reset();
    m_configPath.reset();
    Q_EMIT changed();
}
