#include "presentation/providers/coach_callouts_provider.h"

CoachCalloutsProvider::CoachCalloutsProvider(QObject* parent) : QObject(parent) {}

void CoachCalloutsProvider::updateAuth(const QString& apiKey) {
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    m_loadedRules.reset();
    m_pendingBuiltinOverrides.clear();
}
