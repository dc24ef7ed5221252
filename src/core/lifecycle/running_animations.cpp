/*
 * Adds the tokens' shared tally to the framework probe's yes-or-no answer, which counts as one
 * however many framework animations run.
 */
#include "core/lifecycle/running_animations.h"

#include <algorithm>

namespace {
int g_count = 0;
std::function<bool()>& probe() {
    static std::function<bool()> p;
    return p;
}
} // namespace

int RunningAnimations::count() {
    const bool framework = probe() && probe()();
    return std::max(0, g_count) + (framework ? 1 : 0);
}

void RunningAnimations::add(int delta) { g_count += delta; }

void RunningAnimations::setFrameworkProbe(std::function<bool()> p) { probe() = std::move(p); }
