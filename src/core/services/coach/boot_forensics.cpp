/*
 * Works out at start-up whether the last coach session ended without a clean exit, from what it
 * left in the runtime directory. One coroutine on a shared instance does the work: the heartbeat,
 * session and clean-exit marker decide whether to go on, and the flight recorder stands in for a
 * missing heartbeat. The time of the last sign of life then identifies the ending, so that the
 * same one is not classified twice. An ending that is not reportable is closed here with a small
 * JSON marker.
 */
#include "core/services/coach/boot_forensics.h"
#include "core/utils/app_paths.h"
#include "core/json/json_read.h"

#include "core/services/coach/coach_failure_reporter.h"
#include "core/services/coach/coach_persisted_state.h"
#include "core/services/coach/flight_recorder.h"
#include "core/services/startup_initialiser.h"
#include "core/utils/clock.h"

#include <QSaveFile>
#include <cmath>

QString shutdownReasonLabel(ShutdownReason r) {
    // The none case leaves the switch and shares the final return with a value outside the enum.
    switch (r) {
    case ShutdownReason::gpuTdr: return QStringLiteral("gpu_tdr");
    case ShutdownReason::bugcheck: return QStringLiteral("bugcheck");
    case ShutdownReason::hardwareFault: return QStringLiteral("hardware_fault");
    case ShutdownReason::powerLoss: return QStringLiteral("power_loss");
    case ShutdownReason::dirtyShutdown: return QStringLiteral("dirty_shutdown");
    case ShutdownReason::nativeCrash: return QStringLiteral("native_crash");
    case ShutdownReason::osDeclaredHang: return QStringLiteral("os_declared_hang");
    case ShutdownReason::oom: return QStringLiteral("oom");
    case ShutdownReason::abnormalExit: return QStringLiteral("abnormal_exit");
    case ShutdownReason::userShutdown: return QStringLiteral("user_shutdown");
    case ShutdownReason::suspend: return QStringLiteral("suspend");
    case ShutdownReason::none: break;
    }
    return QStringLiteral("none");
}

QString toString(ShutdownReason r) {
    // Indexed by the enum's value, so these names must stay in the order of ShutdownReason:
    // abnormalExit is 8 and picks the ninth name.
    static const char* names[] = {"gpuTdr", "bugcheck", "hardwareFault", "powerLoss", "dirtyShutdown", "nativeCrash",
                                  "osDeclaredHang", "oom", "abnormalExit", "userShutdown", "suspend", "none"};
    return QStringLiteral("ShutdownReason.") + QLatin1String(names[static_cast<int>(r)]);
}

bool isReportable(ShutdownReason r) {
    return r != ShutdownReason::none && r != ShutdownReason::suspend && r != ShutdownReason::userShutdown
           && r != ShutdownReason::abnormalExit;
}

BootForensicsService& BootForensicsService::instance() {
    static BootForensicsService s;
    return s;
}

CoachRuntimeDir BootForensicsService::runtimeDir() {
    // Resolved on first use and then kept; a directory set for a test beforehand is used instead.
    if (!m_dir) m_dir = CoachRuntimeDir::resolve();
    return *m_dir;
}

QCoro::Task<std::optional<ShutdownReason>> BootForensicsService::run() {
    try {
        const CoachPersistedState st(runtimeDir());
        const auto hb = st.readHeartbeat();
        const bool hasSession = st.readSession().has_value();
        const double nowSec = Clock::instance().nowMsSinceEpoch() / 1000.0;
        // A missing heartbeat is passed as time 0. This first check needs no recorder data, so
        // most of the work is skipped when it says no.
        if (!shouldRunBootForensics(st.hasCleanExitMarker(), hb ? hb->ts : 0, nowSec, hasSession)) co_return std::nullopt;

        // Without a heartbeat the recorder's newest sample is the last sign of life (read off the UI thread).
        const FlightRecorderReading recorder = co_await FlightRecorderReader(runtimeDir()).read(300);
        double lastSignOfLife = 0;
        if (hb) lastSignOfLife = hb->ts;
        else if (!recorder.samples.isEmpty()) lastSignOfLife = recorder.samples.last().ts;
        // The expected-shutdown time is weighed against the last sign of life, which may have come
        // from the recorder; a missing time counts as 0.
        if (cleanExitMarkerIsCurrent(st.shutdownExpectedTs().value_or(0), lastSignOfLife)) co_return std::nullopt;
        // The coach's files only change when it runs again: classify each ending once.
        if (CoachFailureReporter::reportedEnding("boot_forensics") == lastSignOfLife) co_return std::nullopt;
        // Recorded before the marker is written, so a failure further down does not bring the same
        // ending back.
        CoachFailureReporter::recordReportedEnding("boot_forensics", lastSignOfLife);

        // No operating-system shutdown or crash records exist to read here.
        const ShutdownReason reason = ShutdownReason::abnormalExit;
        // abnormalExit is not reportable, so the marker is written for it.
        if (!isReportable(reason)) {
            Json marker = Json::object();
            marker["boot_time"] = nullptr;
            marker["done_by"] = kDoneBy;
            // Seconds rounded to the millisecond: 1700000000123 ms is stored as 1700000000.123.
            marker["ts"] = std::round(nowSec * 1000.0) / 1000.0;
            // The save-file keeps the mode of the file it replaces.
            AppPaths::ensurePrivateFile(runtimeDir().forensicsDone());
            QSaveFile f(runtimeDir().forensicsDone());
            if (f.open(QIODevice::WriteOnly)) {
                f.write(QByteArray::fromStdString(marker.dump()));
                f.commit();
            }
        }
        co_return reason;
    } catch (...) {
        // An exception from the reads or the write ends here as "nothing to classify", which keeps
        // start-up going.
        co_return std::nullopt;
    }
}
