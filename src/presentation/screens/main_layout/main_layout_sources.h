#pragma once
// Where the main layout reads its record from, as plain readers and change sources, so the layout
// needs no more of the coach start, the public check and the coach updater than it shows.
//
// `fromProviders` reads the real providers: the coached-session state (status line, first-install
// download, readiness and whether its last start ended without a ready coach), the public check,
// the coach updater's state and download counters, and the coach health service.
#include "presentation/screens/main_layout/main_layout_status.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class CoachHealthService;
class CoachUpdaterService;
class GameAnalysisProvider;
class GoalSettingProvider;
class PerformanceProvider;
class ProfileProvider;

// Follows the coached-session state's coach starts: whether the last one ended without a ready coach,
// as that state records it (never read from its status text). A start run through `restart` is
// followed exactly.
class CoachStartWatch : public QObject {
    Q_OBJECT
public:
    explicit CoachStartWatch(GoalSettingProvider* goals, QObject* parent = nullptr);
    bool startEndedNotReady() const { return m_failed; }
    bool isRestarting() const { return m_restarting; }
    // Starts the coach again (not awaited by the caller).
    QCoro::Task<void> restart();
Q_SIGNALS:
    void changed();
private:
    void observe();
    QPointer<GoalSettingProvider> m_goals;
    bool m_failed = false;
    bool m_restarting = false;
};

struct MainLayoutSources {
    std::function<QString()> backendStatus;
    std::function<double()> downloadProgress;
    std::function<QString()> downloadStatus;
    std::function<bool()> isBackendReady;
    std::function<bool()> coachStartFailed;
    std::function<bool()> coachDegraded;
    std::function<bool()> coachRestarting;
    std::function<std::optional<CoachRecoveryCause>()> coachRestartCause;
    std::function<bool()> coachRetryOffered;
    std::function<bool()> hasChecked;
    std::function<bool()> hasError;
    std::function<std::optional<qint64>()> status;
    std::function<CoachUpdaterState()> updaterState;
    std::function<double()> updaterProgress;
    std::function<qint64()> updaterBytesReceived;
    std::function<qint64()> updaterBytesTotal;
    // Objects whose `changed()` (or other notifying signal) means "select again": connect(context, onChange).
    QList<std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>> notifiers;

    // Starts the coach again after a failed start (the health service's retry first when degraded).
    std::function<void()> retryCoach;
    // Re-runs the public-profile check; does nothing without a repository or Steam id.
    std::function<void()> retryPublicCheck;
    // Pull-to-refresh of the first two tabs.
    std::function<void()> refreshProfileTab;
    std::function<void()> refreshHistoryTab;

    MainLayoutStatus select() const;

    // Reads the providers (any may be null). `owner` keeps the helper objects the readers need.
    static MainLayoutSources fromProviders(QObject* owner, GoalSettingProvider* goals, ProfileProvider* profile,
                                           PerformanceProvider* performance, GameAnalysisProvider* gameAnalysis,
                                           CoachUpdaterService* updater, CoachHealthService* health);
};
