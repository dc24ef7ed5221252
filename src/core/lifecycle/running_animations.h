#pragma once
// Process-wide count of running animations, which the frame timing adapter reads to tell frames an
// animation asked for from plain rebuilds. Animations on the injectable Clock (Lottie, spinners)
// hold a RunningAnimationToken while they play; Qt's animation framework is counted through a
// probe the UI layer installs.
#include <functional>

class RunningAnimations {
public:
    static int count();
    static bool any() { return count() > 0; }
    static void add(int delta);
    // Reports whether Qt's animation framework has animations running; unset means it is not watched.
    static void setFrameworkProbe(std::function<bool()> probe);
};

// Counts one animation while it is active; moving it keeps the count.
class RunningAnimationToken {
public:
    RunningAnimationToken() = default;
    ~RunningAnimationToken() { setActive(false); }
    RunningAnimationToken(const RunningAnimationToken&) = delete;
    RunningAnimationToken& operator=(const RunningAnimationToken&) = delete;
    void setActive(bool active) {
        if (active == m_active) return;
        m_active = active;
        RunningAnimations::add(active ? 1 : -1);
    }
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
