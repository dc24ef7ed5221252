/*
 * Turns performance readings into alerts, giving no second alert of a kind that is already marked
 * as raised. Each check compares its reading with a limit, builds a message and passes it to
 * raise, which keeps the set of raised kinds. Route and phase travel with the alert but play no
 * part in that test, so an alert on one route also silences its kind on the others. checkCoach
 * judges two kinds and can return both at once.
 */
#include "core/services/performance/perf_alerts.h"

#include <cmath>

QString perfAlertWireName(PerfAlertKind kind) {
    // The words are spelled out, not derived from the enumerators, so renaming an enumerator
    // leaves the text unchanged.
    switch (kind) {
    case PerfAlertKind::animationLeak: return QStringLiteral("animation_leak");
    case PerfAlertKind::mainIsolateStall: return QStringLiteral("main_isolate_stall");
    case PerfAlertKind::memoryHigh: return QStringLiteral("memory_high");
    case PerfAlertKind::freezeFrame: return QStringLiteral("freeze_frame");
    case PerfAlertKind::coachMemoryHigh: return QStringLiteral("coach_memory_high");
    case PerfAlertKind::coachCpuIdleHigh: return QStringLiteral("coach_cpu_idle_high");
    }
    return QStringLiteral("unknown");
}

QString perfRoundedText(double value) {
    // Converting NaN or an infinity to an integer is undefined, so these read "0". Otherwise 2.5
    // gives "3" and -2.5 gives "-3".
    if (!std::isfinite(value)) return QStringLiteral("0");
    // std::round rounds halves away from zero.
    return QString::number(static_cast<qint64>(std::round(value)));
}

std::optional<PerfAlert> PerfAlertPolicy::raise(PerfAlertKind kind, const QString& message, PerfPhase phase, const QString& route,
                                                double value) {
    const int key = static_cast<int>(kind);
    // A repeat is discarded with its value, so the alert shows the first reading that reached the
    // limit, not the peak.
    if (m_raised.contains(key)) return std::nullopt;
    m_raised.insert(key);
    PerfAlert alert;
    alert.kind = kind;
    alert.route = route;
    alert.phase = phase;
    alert.message = message;
    alert.value = value;
    return alert;
}

std::optional<PerfAlert> PerfAlertPolicy::checkMemory(PerfPhase phase, const QString& route, double residentMb) {
    // Written as a negated >= so that NaN raises nothing; a plain < would let it through. A
    // reading equal to the limit does raise. The stall and frame checks use the same form.
    if (!(residentMb >= kMemoryHighMb)) return std::nullopt;
    return raise(PerfAlertKind::memoryHigh,
                 QStringLiteral("resident memory reached %1 MB on %2").arg(perfRoundedText(residentMb), route), phase, route,
                 residentMb);
}

std::optional<PerfAlert> PerfAlertPolicy::checkStall(PerfPhase phase, const QString& route, double stallMs) {
    if (!(stallMs >= kStallAlertMs)) return std::nullopt;
    return raise(PerfAlertKind::mainIsolateStall,
                 QStringLiteral("main isolate blocked for %1 ms on %2").arg(perfRoundedText(stallMs), route), phase, route, stallMs);
}

std::optional<PerfAlert> PerfAlertPolicy::checkFreezeFrame(PerfPhase phase, const QString& route, double spanMs) {
    if (!(spanMs >= kFreezeFrameMs)) return std::nullopt;
    return raise(PerfAlertKind::freezeFrame, QStringLiteral("a single frame took %1 ms on %2").arg(perfRoundedText(spanMs), route),
                 phase, route, spanMs);
}

std::optional<PerfAlert> PerfAlertPolicy::checkAnimationLeak(int count, const std::function<QVariantMap()>& driverSummary,
                                                             PerfPhase phase, const QString& route) {
    // Testing isRaised here, ahead of raise, keeps driverSummary from being called for an alert
    // that would be discarded.
    if (count < kAnimationLeakFrames || isRaised(PerfAlertKind::animationLeak)) return std::nullopt;
    const QVariantMap summary = driverSummary ? driverSummary() : QVariantMap();
    QStringList parts;
    if (summary.contains(QStringLiteral("driver"))) {
        parts << QStringLiteral("driven by %1 frames (ticker %2, rebuild %3)")
                     .arg(summary.value(QStringLiteral("driver")).toString())
                     .arg(summary.value(QStringLiteral("ticker_frames")).toInt())
                     .arg(summary.value(QStringLiteral("rebuild_frames")).toInt());
    }
    if (summary.contains(QStringLiteral("sources")))
        parts << QStringLiteral("pollers: ") + summary.value(QStringLiteral("sources")).toString();
    // The route goes in last, so a "%1" inside it stays as text.
    QString message = QStringLiteral("%1 frames rendered in one minute while unfocused on %2 (something is still animating behind the game)")
                          .arg(count)
                          .arg(route);
    if (!parts.isEmpty()) message += QStringLiteral("; ") + parts.join(QStringLiteral("; "));
    auto alert = raise(PerfAlertKind::animationLeak, message, phase, route, count);
    // The context is set only when there is a summary; without one the alert still goes out with
    // the plain message.
    if (alert && !summary.isEmpty()) alert->context = summary;
    return alert;
}

QList<PerfAlert> PerfAlertPolicy::checkCoach(const QString& groupName, const QVariantMap& coachContext, int cores,
                                             std::optional<double> idleAvg, int idleSamples, bool isCoachGroup, PerfPhase phase,
                                             const QString& route, std::optional<double> residentMb) {
    QList<PerfAlert> out;
    if (!isCoachGroup) return out;
    // The two coach checks are independent: an earlier memory alert does not hold back the
    // processor one.
    if (residentMb && *residentMb >= kCoachMemoryHighMb) {
        if (auto a = raise(PerfAlertKind::coachMemoryHigh,
                           QStringLiteral("subprocess %1 reached %2 MB resident").arg(groupName, perfRoundedText(*residentMb)), phase,
                           route, *residentMb))
            out << *a;
    }
    // idleAvg is a share of all cores, so multiplying by their number gives the load in terms of
    // one core: 5 % on 8 cores is 40 % of one. Too few samples, or a core count of zero, raise
    // nothing.
    if (idleAvg && cores > 0 && idleSamples >= kCoachIdleMinSamples && *idleAvg * cores >= kCoachIdleOneCorePct) {
        const double oneCore = *idleAvg * cores;
        // Each sample counts as 5 s, so 24 samples make 2 minutes. The message rounds to whole
        // minutes: 30 samples are 2.5 and read "3".
        const double minutes = double(idleSamples) * 5000.0 / 60000.0;
        // Built by concatenation: a process name may itself hold "%<n>".
        const QString message = QStringLiteral("subprocess ") + groupName + QStringLiteral(" averaged ") + perfRoundedText(oneCore) +
                                QStringLiteral(" % of one core (") + QString::number(*idleAvg, 'f', 1) + QStringLiteral(" % of ") +
                                QString::number(cores) + QStringLiteral(" cores) while idle for ") + perfRoundedText(minutes) +
                                QStringLiteral(" min on ") + route;
        if (auto a = raise(PerfAlertKind::coachCpuIdleHigh, message, phase, route, oneCore)) out << *a;
    }
    const QString state = coachContext.value(QStringLiteral("coach_state")).toString();
    // Runs after both checks so that each alert gets the same state and context. If coach_state is
    // missing, the text ends in "(coach state: )".
    for (auto& a : out) {
        a.message += QStringLiteral(" (coach state: ") + state + QLatin1Char(')');
        a.context = coachContext;
    }
    return out;
}
