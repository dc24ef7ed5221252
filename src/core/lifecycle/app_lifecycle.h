#pragma once
// The one application-lifecycle source. The UI adapter feeds it from the window system; the
// hibernation service and the initial focus seed post states too; tests drive it directly.
//
// Foreground rule: resumed, or no state reported yet, is foreground; inactive, hidden, paused and
// detached are not.
#include "core/utils/clock.h"

#include <QAbstractAnimation>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString lifecycleStateName(AppLifecycleState s);

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();
    std::optional<AppLifecycleState> current() const { return m_state; }
    // Records the state and notifies when it changed.
    void post(AppLifecycleState state);
    static bool isForegroundState(std::optional<AppLifecycleState> state) {
        return !state || *state == AppLifecycleState::resumed;
    }
    bool isAppInForeground() const { return isForegroundState(m_state); }
    void resetForTest() { m_state.reset(); }

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);

private:
    AppLifecycle() = default;
    std::optional<AppLifecycleState> m_state;
};

// Stops a host's looping animations outside the foreground and resumes them when it comes back.
// The host passes its stop and resume actions; the gate follows AppLifecycle for its lifetime.
class ForegroundAnimationGate : public QObject {
    Q_OBJECT
public:
    ForegroundAnimationGate(std::function<void()> stopLoops, std::function<void()> resumeLoops, QObject* parent = nullptr);
    // The usual gate of one looping animation: paused outside the foreground, resumed (or started
    // when it is not running) on return, and started now when the app is in front.
    static ForegroundAnimationGate* forLoop(QAbstractAnimation* loop, QObject* parent);
    bool inForeground() const { return m_inForeground; }
    static bool isAppInForeground() { return AppLifecycle::instance().isAppInForeground(); }

private:
    void onLifecycle();
    std::function<void()> m_stop;
    std::function<void()> m_resume;
    bool m_inForeground;
};

// Whether animations may run at all: off at once when hidden/paused/detached, 500 ms after the
// window goes inactive unless it is back in front by then.
class TickersEnabled : public QObject {
    Q_OBJECT
public:
    enum class Decision { run, muteNow, muteAfterDelay };
    static TickersEnabled& instance();
    static bool exists();
    bool value() const { return m_value; }
    static Decision decide(std::optional<AppLifecycleState> state);
    static QString decisionText(Decision d);
    static constexpr int kMuteDelayMs = 500;

Q_SIGNALS:
    void valueChanged(bool value);

private:
    TickersEnabled();
    void recompute();
    void setValue(bool v);
    bool m_value = true;
    std::unique_ptr<ClockTimer> m_muteTimer;
};

// A named periodic timer that ticks only in the foreground, with one catch-up tick on return.
class FocusGatedPeriodic : public QObject {
    Q_OBJECT
public:
    FocusGatedPeriodic(QString name, qint64 intervalMs, std::function<void()> callback, QObject* parent = nullptr);
    ~FocusGatedPeriodic() override;
    void start();
    void stop();
    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }
    QString name() const { return m_name; }

private:
    void onLifecycle();
    void startTimer();
    void tick();
    QString m_name;
    qint64 m_interval;
    std::function<void()> m_callback;
    std::unique_ptr<ClockTimer> m_timer;
    QMetaObject::Connection m_observer;
    bool m_started = false;
    bool m_paused = false;
};

// Process-wide reader of the breathing animation's state, and the line the performance monitor
// shows as its gate diagnostics.
class ForegroundGateDiagnostics {
public:
    using BreathReader = std::function<QString()>;
    static void setBreathReader(const void* owner, BreathReader reader);
    static void clearBreathReader(const void* owner);
    static QString line();
};
