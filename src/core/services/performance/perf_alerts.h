#pragma once
// One-shot performance alerts: each kind is raised at most once per run (until a reset), with a
// fixed message built from the measured value, and handed to the crash reporter by the shell.
#include "core/services/performance/perf_phase.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

enum class PerfAlertKind { animationLeak, mainIsolateStall, memoryHigh, freezeFrame, coachMemoryHigh, coachCpuIdleHigh };

QString perfAlertWireName(PerfAlertKind kind);

struct PerfAlert {
    PerfAlertKind kind = PerfAlertKind::animationLeak;
    QString route;
    PerfPhase phase = PerfPhase::focused;
    QString message;
    double value = 0;
    QVariantMap context;
};

// A value as alert texts write it: a whole number, halves away from zero.
QString perfRoundedText(double value);

class PerfAlertPolicy {
public:
    static constexpr double kMemoryHighMb = 1500;
    static constexpr double kStallAlertMs = 2000;
    static constexpr double kFreezeFrameMs = 1000;
    static constexpr int kAnimationLeakFrames = 300;
    static constexpr double kCoachMemoryHighMb = 3000;
    static constexpr int kCoachIdleMinSamples = 24;
    static constexpr double kCoachIdleOneCorePct = 50;

    std::optional<PerfAlert> raise(PerfAlertKind kind, const QString& message, PerfPhase phase, const QString& route, double value);
    bool isRaised(PerfAlertKind kind) const { return m_raised.contains(static_cast<int>(kind)); }
    void clear() { m_raised.clear(); }

    std::optional<PerfAlert> checkMemory(PerfPhase phase, const QString& route, double residentMb);
    std::optional<PerfAlert> checkStall(PerfPhase phase, const QString& route, double stallMs);
    std::optional<PerfAlert> checkFreezeFrame(PerfPhase phase, const QString& route, double spanMs);
    // The driver summary is made only when the count reaches the threshold and the alert is still open.
    std::optional<PerfAlert> checkAnimationLeak(int count, const std::function<QVariantMap()>& driverSummary, PerfPhase phase,
                                                const QString& route);
    QList<PerfAlert> checkCoach(const QString& groupName, const QVariantMap& coachContext, int cores, std::optional<double> idleAvg,
                                int idleSamples, bool isCoachGroup, PerfPhase phase, const QString& route,
                                std::optional<double> residentMb);

private:
    QSet<int> m_raised;
};
