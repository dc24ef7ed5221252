#include "core/services/coach/coach_health_service.h"

#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/detached.h"


CoachHealthService& CoachHealthService::instance() {
    static CoachHealthService* s = new CoachHealthService(VexarinBackendService::instance());
    return *s;
}

CoachHealthService::CoachHealthService(VexarinBackendService& service, QObject* parent)
    : QObject(parent), m_service(service), m_notifier(new CoachLifecycleNotifier(this)) {
    // The launch failure is reported before the supervisor hears of it (it connects below).
    connect(&service, &VexarinBackendService::launchFailed, this, [](const QString& executable, const QString& error) {
        detached(CoachFailureReporter::instance().reportLaunchFailure(executable, error));
    });

    m_recovery = CoachRecoverySupervisor::attachTo(service, m_notifier, [this]() -> std::optional<qint64> {
        return m_monitor ? m_monitor->lastLiveHeartbeatAtMonotonicMs() : std::nullopt;
    });
    VexarinBackendService* s = &service;
    m_recovery->statusLine = [s](const QString& text) { s->emitStoredStatus(text); };
    m_monitor = std::make_unique<CoachHeartbeatMonitor>(service, m_recovery.get(), m_notifier);

    // Any answer of the coach proves it alive, so the watchdog need not probe for a while.
    CoachRecoverySupervisor* recovery = m_recovery.get();
    connect(&service, &VexarinBackendService::coachAnswered, recovery, [recovery] { recovery->noteAnswered(); });

    service.relaySpooledEvents = [](std::optional<CoachPersistedState::EntrySender> outboxSender) {
        detached(CoachFailureReporter::instance().relaySpooledEvents(std::move(outboxSender)));
    };

    // The voice warm-up progress only means something while the coach is ready.
    connect(m_notifier, &CoachLifecycleNotifier::changed, this, [s](CoachLifecycle value) {
        if (value != CoachLifecycle::ready) s->setVoiceWarmup(Json());
    });
}

CoachHealthService::~CoachHealthService() {
    m_service.relaySpooledEvents = {};
    // The monitor refers to the supervisor: it goes first.
    m_monitor.reset();
    m_recovery.reset();
}

QCoro::Task<void> CoachHealthService::retryCoach() { co_await m_recovery->retryByUser(); }
