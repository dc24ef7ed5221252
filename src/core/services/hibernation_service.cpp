/*
 * Moves the app between awake and hibernating as matches start and end. Hibernating runs the purge
 * tasks, minimises the window, shrinks the renderer cache and, after a wait, may force the
 * lifecycle to hidden; waking restores the cache limit, the window and the lifecycle. A busy flag
 * lets one transition run at a time: a request arriving meanwhile is kept in a single pending
 * slot, where the latest overwrites the earlier, and is looked at when the running one ends.
 * Failures inside a transition are reported through the diagnostic callback and do not reach the
 * caller.
 */
#include "core/services/hibernation_service.h"

#include "core/utils/exception_text.h"

#include "core/services/performance/perf_monitor.h"
#include "core/services/window_bridge.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"

#include <QElapsedTimer>
#include <exception>

namespace {
} // namespace

QString hibernationStateText(HibernationState s) {
    return s == HibernationState::awake ? QStringLiteral("HibernationState.awake") : QStringLiteral("HibernationState.hibernating");
}

// True when this call itself brought the lifecycle to `state`. Being there already gives false, so
// hibernation does not later undo a hidden state it did not cause.
bool postLifecycleState(AppLifecycleState state) {
    AppLifecycle& lc = AppLifecycle::instance();
    if (lc.current() == state) return false;
    lc.post(state);
    return lc.current() == state;
}

HibernationService& HibernationService::instance() {
    static HibernationService service;
    return service;
}

void HibernationService::diag(const QString& line) const {
    if (diagnostic) diagnostic(QStringLiteral("[Hibernation] ") + line);
}

// The member is set before the signal goes out, so a slot that reads the state back sees the new
// one.
void HibernationService::setState(HibernationState s) {
    m_state = s;
    PerfMonitor::instance().setHibernating(s == HibernationState::hibernating);
    Q_EMIT stateChanged(s);
}

void HibernationService::addPurgeTask(const QString& name, std::function<QCoro::Task<void>()> action) {
    m_purgeTasks.push_back({name, std::move(action)});
}

// Subscribes before the monitor starts, so its first report finds a listener. A second call does
// nothing, which keeps one match from being handled twice. The coroutines are started and not
// awaited.
void HibernationService::start(const std::function<void(std::function<void(bool)>)>& subscribe, const std::function<void()>& startMonitor) {
    if (m_started) return;
    m_started = true;
    if (subscribe)
        subscribe([this](bool running) {
            if (running) hibernate(QStringLiteral("match started"));
            else wake(QStringLiteral("match ended"));
        });
    if (startMonitor) startMonitor();
}

// Scales the limit with the window: 12 screenfuls at 4 bytes a pixel. 1920 x 1080 is 2,073,600
// pixels, so 99,532,800 bytes. Without a view or a pixel count the default applies.
long long HibernationService::normalRendererCacheBytes() const {
    WindowBridge* w = WindowBridge::current();
    if (!w || !w->hasView()) return kDefaultCacheBytes;
    const long long px = w->physicalPixelCount();
    return px > 0 ? px * 12 * 4 : kDefaultCacheBytes;
}

// Errors stop here, so a failing cache handler cannot turn a window transition into a failed one.
void HibernationService::setRendererCacheBytes(long long bytes) {
    if (!setRendererCacheLimit) return; // no renderer handler: ignored silently
    try {
        setRendererCacheLimit(bytes);
    } catch (...) {
        diag(QStringLiteral("renderer cache %1 failed: %2").arg(bytes).arg(exceptionText()));
    }
}

// No window, or an error, counts as not minimised; callers then treat the app as visible and go to
// awake rather than stay hibernating.
bool HibernationService::isMinimizedSafe() const {
    try {
        WindowBridge* w = WindowBridge::current();
        return w && w->isMinimised();
    } catch (...) {
        return false;
    }
}

std::optional<bool> HibernationService::isFocusedSafe() const {
    try {
        WindowBridge* w = WindowBridge::current();
        return w ? w->isFocused() : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> HibernationService::hibernate(const QString& reason) {
    const bool autoHide = autoHideEnabled ? autoHideEnabled() : true;
    if (!autoHide) {
        diag(QStringLiteral("skipped (") + reason + QStringLiteral("): auto-hide disabled"));
        co_return;
    }
    // The slot is read once the running transition ends, by runPendingRequest.
    if (m_busy) {
        m_pending = HibernationState::hibernating;
        co_return;
    }
    if (m_state == HibernationState::hibernating) co_return;
    m_busy = true;
    QElapsedTimer sw;
    sw.start();
    diag(QStringLiteral("hibernating (") + reason + QLatin1Char(')'));
    bool failed = false;
    try {
        for (const auto& task : m_purgeTasks) {
            // Caught per task, so one failing purge neither skips the remaining ones nor stops the
            // window from being minimised.
            try {
                if (task.action) co_await task.action();
            } catch (...) {
                diag(QStringLiteral("purge task \"") + task.name + QStringLiteral("\" failed: ") + exceptionText());
            }
        }
        if (flushFrame) co_await flushFrame();
        if (WindowBridge* w = WindowBridge::current()) w->minimise();
        // Set after minimise(), so an error up to that point leaves the state awake.
        setState(HibernationState::hibernating);
        setRendererCacheBytes(kHibernatingCacheBytes);
    } catch (...) {
        failed = true;
        diag(QStringLiteral("hibernate failed: ") + exceptionText());
    }
    // Taken before the wait below, so the recorded time leaves out its 500 ms.
    PerfMonitor::instance().recordOperation(QStringLiteral("hibernate"), double(sw.elapsed()), failed);
    // Still busy here: a wake arriving during the wait goes to the pending slot, which the check
    // after the delay reads.
    if (!failed) co_await forceHiddenAfterMinimise();
    m_busy = false;
    co_await runPendingRequest();
}

QCoro::Task<void> HibernationService::forceHiddenAfterMinimise() {
    try {
        co_await Clock::instance().delay(500);
        // With a wake already queued, forcing hidden would only have to be undone at once.
        if (m_state != HibernationState::hibernating || m_pending == HibernationState::awake) co_return;
        if (!AppLifecycle::instance().isAppInForeground() && AppLifecycle::instance().current() != AppLifecycleState::inactive)
            co_return; // already out of the visible states on its own
        if (!isMinimizedSafe()) {
            diag(QStringLiteral("window shown again after minimise; leaving hibernation"));
            co_await markAwake();
            co_return;
        }
        const auto cur = AppLifecycle::instance().current();
        diag(QStringLiteral("engine left lifecycle at ") + (cur ? lifecycleStateName(*cur) : QStringLiteral("null")) +
             QStringLiteral(" after minimise; forcing hidden (#307)"));
        if (postLifecycleState(AppLifecycleState::hidden)) m_forcedHidden = true;
    } catch (...) {
        diag(QStringLiteral("forcing hidden failed: ") + exceptionText());
    }
}

QCoro::Task<void> HibernationService::wake(const QString& reason, bool deferWhileOccluded) {
    if (m_busy) {
        // A wake that is not deferred wins over a deferred one.
        bool flag = deferWhileOccluded;
        if (m_pending == HibernationState::awake && !m_pendingDefer) flag = false;
        m_pendingDefer = flag;
        m_pending = HibernationState::awake;
        co_return;
    }
    if (m_state == HibernationState::awake) co_return;
    m_busy = true;
    QElapsedTimer sw;
    sw.start();
    diag(QStringLiteral("waking (") + reason + QLatin1Char(')'));
    bool failed = false;
    try {
        // Raised before the window is shown, so the first frames are not drawn under the
        // hibernating limit.
        setRendererCacheBytes(normalRendererCacheBytes());
        WindowBridge* w = WindowBridge::current();
        if (w && w->isMinimised()) w->restore();
        if (w) {
            if (w->isMinimised()) w->restore();
            w->show();
        }
        co_await bringToFront();
        undoForcedHidden();
        setState(HibernationState::awake);
    } catch (...) {
        failed = true;
        diag(QStringLiteral("wake failed: ") + exceptionText());
    }
    // What the window really did decides the outcome. Still minimised: the state stays hibernating
    // and the small cache returns, so a later wake can try again. Otherwise the state follows the
    // window to awake.
    if (failed) {
        try {
            if (isMinimizedSafe()) {
                setRendererCacheBytes(kHibernatingCacheBytes);
            } else {
                undoForcedHidden();
                setState(HibernationState::awake);
            }
        } catch (...) {
            // Recorded below; never handed to webhook or stream callers.
            diag(QStringLiteral("wake recovery failed: ") + exceptionText());
        }
    }
    // Unlike hibernate, this time includes bringToFront: at least 400 ms on success, about 520
    // with the pulse.
    PerfMonitor::instance().recordOperation(QStringLiteral("wake"), double(sw.elapsed()), failed);
    m_busy = false;
    co_await runPendingRequest();
}

QCoro::Task<void> HibernationService::runPendingRequest() {
    if (!m_pending) co_return;
    const HibernationState p = *m_pending;
    // Emptied before the call below, because that transition ends by coming back here and would
    // find the same request again.
    m_pending.reset();
    // Opposite requests can cancel out: if a match ends and another starts during hibernate, the
    // slot ends as hibernating, which is already the state, and nothing runs.
    if (p == m_state) co_return;
    if (p == HibernationState::awake) co_await wake(QStringLiteral("coalesced request"), m_pendingDefer);
    else co_await hibernate(QStringLiteral("coalesced request"));
}

QCoro::Task<void> HibernationService::markAwake() {
    // A queued hibernate would otherwise run next and minimise the window the player has just
    // brought back.
    if (m_pending == HibernationState::hibernating) m_pending.reset();
    setState(HibernationState::awake);
    setRendererCacheBytes(normalRendererCacheBytes());
    undoForcedHidden();
    co_return;
}

QCoro::Task<void> HibernationService::onWindowRestored() {
    // During a transition the restore may be wake's own; hibernate checks the window itself after
    // its delay.
    if (m_state != HibernationState::hibernating || m_busy) co_return;
    diag(QStringLiteral("window restored by the player; leaving hibernation"));
    co_await markAwake();
}

void HibernationService::undoForcedHidden() {
    if (!m_forcedHidden) return;
    m_forcedHidden = false;
    const std::optional<bool> focused = isFocusedSafe();
    // If the lifecycle has moved on by itself, nothing is posted over it. Unknown focus counts as
    // unfocused and gives inactive.
    if (AppLifecycle::instance().current() == AppLifecycleState::hidden) {
        const AppLifecycleState s = focused == true ? AppLifecycleState::resumed : AppLifecycleState::inactive;
        diag(QStringLiteral("undoing forced hidden; posting ") + lifecycleStateName(s));
        postLifecycleState(s);
    }
}

QCoro::Task<void> HibernationService::bringToFront() {
    // Linux has no foreground request; the always-on-top pulse does the job.
    co_await Clock::instance().delay(400);
    const std::optional<bool> focused = isFocusedSafe();
    // Unknown focus returns too; the pulse is for a window known to lack focus.
    if (focused != false) co_return;
    try {
        WindowBridge* w = WindowBridge::current();
        if (!w) co_return;
        w->setAlwaysOnTop(true);
        co_await Clock::instance().delay(120);
        w->setAlwaysOnTop(false);
    } catch (...) {
        diag(QStringLiteral("always-on-top pulse failed: ") + exceptionText());
    }
}

// Assigns the state directly, so no signal is emitted and PerfMonitor is not told. Callbacks and
// purge tasks go as well, and start() can subscribe again.
void HibernationService::resetForTest() {
    m_state = HibernationState::awake;
    m_busy = false;
    m_started = false;
    m_pending.reset();
    m_pendingDefer = false;
    m_forcedHidden = false;
    m_purgeTasks.clear();
    autoHideEnabled = nullptr;
    setRendererCacheLimit = nullptr;
    diagnostic = nullptr;
    flushFrame = nullptr;
}
