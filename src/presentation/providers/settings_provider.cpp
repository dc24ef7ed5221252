#include "presentation/providers/settings_provider.h"

SettingsProvider::SettingsProvider(QObject* parent) : QObject(parent) {}

void SettingsProvider::updateAuth(const QString& apiKey) {
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    rebuildRepository();
}

void SettingsProvider::rebuildRepository() {
    // PLACEHOLDER: the diagnostics-upload data stack (remote source and repository) is built with
    // the diagnostics work; until then there is no repository to build, only the count of rebuilds.
    ++m_repositoryBuilds;
}
