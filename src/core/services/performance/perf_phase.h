#pragma once
// The window phase the monitor attributes frames, wall time and CPU to.
#include <QString>

enum class PerfPhase { focused, unfocusedVisible, hidden };

inline QString perfPhaseText(PerfPhase phase) {
    switch (phase) {
    case PerfPhase::focused: return QStringLiteral("focused");
    case PerfPhase::unfocusedVisible: return QStringLiteral("unfocused");
    case PerfPhase::hidden: return QStringLiteral("hidden");
    }
    return QStringLiteral("hidden");
}
