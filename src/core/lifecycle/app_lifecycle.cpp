/*
 * Spreads one application state to everything that must slow down or stop when the window is not
 * in front. AppLifecycle::post stores the state and signals the change; the animation gates, the
 * ticker switch and the periodic timers then read the state back from the singleton instead of
 * using the signal's argument. Each of them keeps its own last decision, so moving between two
 * background states does not stop anything twice. The diagnostics only read, joining the state,
 * the ticker switch and a registered breath reader into one line.
 */
#include "core/lifecycle/app_lifecycle.h"

#include "core/services/performance/perf_monitor.h"
#include "core/utils/clock.h"

#include <QPointer>

QString lifecycleStateName(AppLifecycleState s) {
    switch (s) {
    case AppLifecycleState::resumed: return QStringLiteral("resumed");
    case AppLifecycleState::inactive: return QStringLiteral("inactive");
    case AppLifecycleState::hidden: return QStringLiteral("hidden");
    case AppLifecycleState::paused: return QStringLiteral("paused");
    case AppLifecycleState::detached: return QStringLiteral("detached");
    }
    return QStringLiteral("null");
}

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle lifecycle;
    return lifecycle;
}

void AppLifecycle::post(AppLifecycleState state) {
    if (m_state == state) return;
    // Stored before the signal, because the slots ask the singleton for the current state and
    // would otherwise decide on the old one.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// The starting state is only recorded and neither action runs here, so a host must start its own
// loops when the app is already in front, as forLoop does.
ForegroundAnimationGate::ForegroundAnimationGate(std::function<void()> stopLoops, std::function<void()> resumeLoops, QObject* parent)
    : QObject(parent), m_stop(std::move(stopLoops)), m_resume(std::move(resumeLoops)), m_inForeground(isAppInForeground()) {
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &ForegroundAnimationGate::onLifecycle);
}

ForegroundAnimationGate* ForegroundAnimationGate::forLoop(QAbstractAnimation* loop, QObject* parent) {
    // The gate can outlive the animation, so both actions hold a guarded pointer and do nothing
    // once the loop is destroyed.
    QPointer<QAbstractAnimation> a = loop;
    auto* gate = new ForegroundAnimationGate([a] { if (a) a->pause(); },
                                             [a] {
                                                 if (!a) return;
                                                 // A loop paused by the gate continues where it was,
                                                 // while one created in the background was never
                                                 // started and needs start().
                                                 if (a->state() == QAbstractAnimation::Paused) a->resume();
                                                 else if (a->state() == QAbstractAnimation::Stopped) a->start();
                                             },
                                             parent);
    if (gate->inForeground()) loop->start();
    return gate;
}

void ForegroundAnimationGate::onLifecycle() {
    const bool fg = isAppInForeground();
    // Going from inactive to hidden changes the state but not the foreground answer, so the stop
    // action is not repeated.
    if (fg == m_inForeground) return;
    m_inForeground = fg;
    if (fg) {
        if (m_resume) m_resume();
    } else if (m_stop) {
        m_stop();
    }
}

namespace {
// Stays null until the first TickersEnabled::instance() call, which lets exists() answer without
// creating the object.
TickersEnabled* g_tickers = nullptr;
}

TickersEnabled& TickersEnabled::instance() {
    static TickersEnabled t;
    return t;
}

bool TickersEnabled::exists() { return g_tickers != nullptr; }

TickersEnabled::TickersEnabled() {
    g_tickers = this;
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &TickersEnabled::recompute);
    // A state posted before construction sends no further signal, so it has to be taken up here.
    recompute();
}

TickersEnabled::Decision TickersEnabled::decide(std::optional<AppLifecycleState> state) {
    if (AppLifecycle::isForegroundState(state)) return Decision::run;
    // A missing state has already returned run above, so state holds a value from here on.
    if (*state == AppLifecycleState::inactive) return Decision::muteAfterDelay;
    return Decision::muteNow;
}

QString TickersEnabled::decisionText(Decision d) {
    switch (d) {
    case Decision::run: return QStringLiteral("_Decision.run");
    case Decision::muteNow: return QStringLiteral("_Decision.muteNow");
    case Decision::muteAfterDelay: return QStringLiteral("_Decision.muteAfterDelay");
    }
    return QString();
}

void TickersEnabled::setValue(bool v) {
    if (v == m_value) return;
    m_value = v;
    Q_EMIT valueChanged(v);
}

void TickersEnabled::recompute() {
    switch (decide(AppLifecycle::instance().current())) {
    case Decision::run:
        m_muteTimer.reset();
        setValue(true);
        break;
    case Decision::muteNow:
        m_muteTimer.reset();
        setValue(false);
        break;
    case Decision::muteAfterDelay:
        // Arms the delay only while tickers are on and no delay is pending. Going inactive at 0 ms
        // and resumed at 300 ms drops the timer with no valueChanged; staying inactive switches
        // off at 500 ms. Coming from hidden, the value is already false and no timer is needed.
        if (m_value && !m_muteTimer) {
            m_muteTimer = Clock::instance().createTimer();
            m_muteTimer->setSingleShot(true);
            connect(m_muteTimer.get(), &ClockTimer::timeout, this, [this] {
                // The timer is the sender of the running signal, so its deletion is put off to the
                // event loop. Releasing it also empties m_muteTimer, so that a later inactive
                // state can arm a new delay.
                m_muteTimer.release()->deleteLater();
                if (decide(AppLifecycle::instance().current()) != Decision::run) setValue(false);
            });
            m_muteTimer->start(kMuteDelayMs);
        }
        break;
    }
}

FocusGatedPeriodic::FocusGatedPeriodic(QString name, qint64 intervalMs, std::function<void()> callback, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_interval(intervalMs), m_callback(std::move(callback)) {}

FocusGatedPeriodic::~FocusGatedPeriodic() { stop(); }

void FocusGatedPeriodic::startTimer() {
    m_timer = Clock::instance().createTimer();
    connect(m_timer.get(), &ClockTimer::timeout, this, &FocusGatedPeriodic::tick);
    m_timer->start(m_interval);
}

void FocusGatedPeriodic::start() {
    if (m_started) return;
    m_started = true;
    m_observer = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &FocusGatedPeriodic::onLifecycle);
    // Starting makes no immediate tick in the foreground. In the background no timer is created,
    // and the paused mark makes the first return to the front start one and tick at once.
    if (AppLifecycle::instance().isAppInForeground()) startTimer();
    else m_paused = true;
}

void FocusGatedPeriodic::stop() {
    if (!m_started) return;
    m_started = false;
    m_paused = false;
    m_timer.reset();
    disconnect(m_observer);
}

void FocusGatedPeriodic::onLifecycle() {
    if (!m_started) return;
    const bool fg = AppLifecycle::instance().isAppInForeground();
    if (fg && m_paused) {
        m_paused = false;
        // The timer starts before the catch-up tick so that a callback calling stop() ends it too;
        // in the reverse order a stopped object would get a running timer. However many intervals
        // were missed, one tick makes up for them.
        startTimer();
        tick();
    } else if (!fg && !m_paused) {
        m_paused = true;
        m_timer.reset();
    }
}

void FocusGatedPeriodic::tick() {
    if (!m_started) return;
    PerfMonitor::instance().notePollerTick(m_name);
    if (m_callback) m_callback();
}

namespace {
// Compared as an identity only and not dereferenced.
const void* g_breathOwner = nullptr;
ForegroundGateDiagnostics::BreathReader g_breathReader;
} // namespace

void ForegroundGateDiagnostics::setBreathReader(const void* owner, BreathReader reader) {
    g_breathOwner = owner;
    g_breathReader = std::move(reader);
}

void ForegroundGateDiagnostics::clearBreathReader(const void* owner) {
    // When a second owner has registered in the meantime, the first one's late clear must leave
    // the newer reader in place.
    if (g_breathOwner != owner) return;
    g_breathOwner = nullptr;
    g_breathReader = nullptr;
}

QString ForegroundGateDiagnostics::line() {
    try {
        const auto state = AppLifecycle::instance().current();
        // Asking exists() first keeps a diagnostics read from creating the ticker switch. With
        // nothing set up the line reads "lifecycle=null focus=none tickers=unset breath=none".
        const QString tickers = TickersEnabled::exists() ? (TickersEnabled::instance().value() ? QStringLiteral("on") : QStringLiteral("off"))
                                                         : QStringLiteral("unset");
        const QString breath = g_breathReader ? g_breathReader() : QStringLiteral("none");
        return QStringLiteral("lifecycle=") + (state ? lifecycleStateName(*state) : QStringLiteral("null")) +
               QStringLiteral(" focus=none tickers=") + tickers + QStringLiteral(" breath=") + breath;
    } catch (...) {
        return QStringLiteral("unavailable");
    }
}
