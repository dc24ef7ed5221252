#pragma once
// Keeps the coach's health for the whole run: the lifecycle notifier the rest of the application
// watches, the recovery supervisor (restarts with back-off, the 20 s HTTP watchdog, the player's
// retry) and the 5 s heartbeat monitor, all fed by the coach service's events. It also routes the
// coach service's failure hooks (launch failure, spool relay) to the failure reporter.
#include "core/services/coach/coach_heartbeat_monitor.h"
#include "core/services/coach/coach_lifecycle.h"
#include "core/services/coach/coach_recovery_supervisor.h"

#include <QCoroTask>
#include <QObject>
#include <memory>

class VexarinBackendService;

class CoachHealthService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance over VexarinBackendService::instance(); it must exist before the
    // first coach start so that no spawn goes unwatched.
    static CoachHealthService& instance();

    explicit CoachHealthService(VexarinBackendService& service, QObject* parent = nullptr);
    ~CoachHealthService() override;

    CoachLifecycleNotifier& lifecycle() { return *m_notifier; }
    const CoachLifecycleNotifier& lifecycle() const { return *m_notifier; }
    CoachRecoverySupervisor& recovery() { return *m_recovery; }
    CoachHeartbeatMonitor& heartbeatMonitor() { return *m_monitor; }

    bool isDegraded() const { return m_notifier->value() == CoachLifecycle::degraded; }
    // The health indicator's retry: clears the restart caps and spawns the coach again.
    QCoro::Task<void> retryCoach();
    bool recoveryRetryOffered() const { return m_recovery->retryOffered(); }

private:
    VexarinBackendService& m_service;
    CoachLifecycleNotifier* m_notifier;
    std::unique_ptr<CoachRecoverySupervisor> m_recovery;
    std::unique_ptr<CoachHeartbeatMonitor> m_monitor;
};
