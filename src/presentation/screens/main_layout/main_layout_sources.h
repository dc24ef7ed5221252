#pragma once
// Where the main layout reads its record from, as plain readers and change sources, so the layout
// needs no more of the coach start, the public check and the coach updater than it shows.
//
// `fromProviders` reads the real providers. Three parts of it are stand-ins until their owners
// offer them (each is named in the reader's comment): the first-install download progress and text
// of the coached-session state, the updater's download counters, and the "start ended without a
// ready coach" flag, which `CoachStartWatch` works out from the coached-session state's status line
// until that state carries the flag itself.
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

// Follows the coached-session state's coach starts: whether the last one ended without a ready coach.
// A start is seen running while its status line shows progress; it ended without a coach when the
// line became the provider's failure text, or became empty while the coach is not ready. A start
// run through `restart` is followed exactly.
class CoachStartWatch : public QObject {
    Q_OBJECT
public:
    explicit CoachStartWatch(GoalSettingProvider* goals, QObject* parent = nullptr);
    bool startEndedNotReady() const { return m_failed; }
    bool isRestarting() const { return m_restarting; }
    // Starts the coach again (not awaited by the caller).
    QCoro::Task<void> restart();
    static bool isFailureText(const QString& status);
Q_SIGNALS:
    void changed();
private:
    void observe();
    QPointer<GoalSettingProvider> m_goals;
    bool m_sawRunning = false;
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
