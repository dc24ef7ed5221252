#pragma once
// Gets out of the way while Dota 2 is played: minimises the window, drops registered caches and
// makes sure no frames are produced; when the game ends it restores the window and brings it to
// the front. At most one sequence runs at a time; requests arriving meanwhile collapse into one
// pending request. Wake failures are caught here and recorded, never passed to callers.
#include "core/lifecycle/app_lifecycle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

enum class HibernationState { awake, hibernating };
QString hibernationStateText(HibernationState s); // "HibernationState.awake"

class HibernationService : public QObject {
    Q_OBJECT
public:
    static HibernationService& instance();

    static constexpr long long kHibernatingCacheBytes = 8388608;
    static constexpr long long kDefaultCacheBytes = 100663296;

    HibernationState state() const { return m_state; }
    bool isHibernating() const { return m_state == HibernationState::hibernating; }
    bool isBusy() const { return m_busy; }

    void addPurgeTask(const QString& name, std::function<QCoro::Task<void>()> action);
    // Subscribes to the game monitor's "Dota 2 is running" changes through `subscribe` and starts
    // the monitor; later calls do nothing.
    void start(const std::function<void(std::function<void(bool)>)>& subscribe, const std::function<void()>& startMonitor);
    QCoro::Task<void> hibernate(const QString& reason);
    QCoro::Task<void> wake(const QString& reason, bool deferWhileOccluded = false);
    QCoro::Task<void> onWindowRestored();

    // Hooks: the auto-hide setting (default true), the renderer cache limit (no handler on Qt
    // Widgets: ignored), and the diagnostic line sink.
    std::function<bool()> autoHideEnabled;
    std::function<void(long long bytes)> setRendererCacheLimit;
    std::function<void(const QString&)> diagnostic;
    // Draws one frame of the window and returns once it is out, so the minimised window's last
    // picture is current; none (or a window that produces no frames) skips the step.
    std::function<QCoro::Task<void>()> flushFrame;

    long long normalRendererCacheBytes() const;
    bool forcedHidden() const { return m_forcedHidden; }
    void resetForTest();

Q_SIGNALS:
    void stateChanged(HibernationState state);

private:
    HibernationService() = default;
    void diag(const QString& line) const;
    void setState(HibernationState s);
    QCoro::Task<void> runPendingRequest();
    QCoro::Task<void> forceHiddenAfterMinimise();
    QCoro::Task<void> markAwake();
    void undoForcedHidden();
    void setRendererCacheBytes(long long bytes);
    bool isMinimizedSafe() const;
    std::optional<bool> isFocusedSafe() const;
    QCoro::Task<void> bringToFront();

    struct PurgeTask {
        QString name;
        std::function<QCoro::Task<void>()> action;
    };
    HibernationState m_state = HibernationState::awake;
    bool m_busy = false;
    bool m_started = false;
    std::optional<HibernationState> m_pending;
    bool m_pendingDefer = false;
    bool m_forcedHidden = false;
    std::vector<PurgeTask> m_purgeTasks;
};

// Posts a lifecycle state to the app's lifecycle source; false when it already was that state.
bool postLifecycleState(AppLifecycleState state);
