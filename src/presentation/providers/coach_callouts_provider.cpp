#include "presentation/providers/coach_callouts_provider.h"

#include "core/errors/app_exception.h"
#include "core/utils/exception_text.h"
#include "data/datasources/remote/coach_callouts_remote_datasource.h"

#include <QPointer>

CoachCalloutsProvider::CoachCalloutsProvider(QObject* parent)
    : QObject(parent), m_source(std::make_unique<CoachCalloutsRemoteDatasourceImpl>()) {}

CoachCalloutsProvider::~CoachCalloutsProvider() = default;

void CoachCalloutsProvider::updateAuth(const QString& apiKey) {
    if (apiKey == m_apiKey) return;
    m_apiKey = apiKey;
    m_loadedRules.reset();
    m_pendingBuiltinOverrides.clear();
}

QCoro::Task<void> CoachCalloutsProvider::loadRules() {
    QPointer<CoachCalloutsProvider> self(this);
    const QString key = m_apiKey;
    m_isLoading = true;
    Q_EMIT changed();
    std::optional<Json> rules;
    QString error;
    try {
        rules = co_await m_source->fetchRules(key);
    } catch (const AppException& e) {
        error = e.message();
    } catch (...) {
        error = exceptionText();
    }
    // A key that changed meanwhile makes the answer someone else's.
    if (!self) co_return;
    m_isLoading = false;
    if (key != m_apiKey) {
        Q_EMIT changed();
        co_return;
    }
    m_loadError = error;
    if (rules) m_loadedRules = std::move(rules);
    Q_EMIT changed();
}
