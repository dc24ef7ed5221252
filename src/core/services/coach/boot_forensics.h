#pragma once
// Classifies, once per application start, how the previous coach session ended when it did not shut
// down cleanly, and leaves "forensics_done.json" in the runtime directory shared with the coach.
#include "core/services/coach/coach_runtime_dir.h"

#include <QCoroTask>
#include <QString>
#include <optional>

enum class ShutdownReason {
    gpuTdr, bugcheck, hardwareFault, powerLoss, dirtyShutdown, nativeCrash,
    osDeclaredHang, oom, abnormalExit, userShutdown, suspend, none
};
QString shutdownReasonLabel(ShutdownReason r);  // "abnormal_exit"
QString toString(ShutdownReason r);             // "ShutdownReason.abnormalExit"
bool isReportable(ShutdownReason r);

class BootForensicsService {
public:
    static constexpr const char* kDoneBy = "vexarin_desktop";
    static BootForensicsService& instance();

    // The previous session's ending, or none when there is nothing (new) to classify. Never throws.
    QCoro::Task<std::optional<ShutdownReason>> run();

    void setRuntimeDirForTest(std::optional<CoachRuntimeDir> dir) { m_dir = std::move(dir); }

private:
    BootForensicsService() = default;
    CoachRuntimeDir runtimeDir();
    std::optional<CoachRuntimeDir> m_dir;
};
