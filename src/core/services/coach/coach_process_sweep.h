#pragma once
// Ending coach processes left from an earlier run, and the guard that keeps sweeps away from a
// machine running our automated tests.
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

enum class CoachSweepOutcome { exited, exitedAfterKill, survived, probeFailed };
QString toString(CoachSweepOutcome o);

namespace ProcessKillGuard {
// False under the test harness (the first refusal is printed once).
bool allowsSweep();
// Whether `pid` may be signalled: always outside the test harness; under it only processes this
// run spawned itself.
bool allowsKill(qint64 pid);
void noteSpawnedChild(qint64 pid);
}

namespace CoachProcessSweep {
inline constexpr const char* kCoachExecutableName = "Vexarin Coach";
// Processes of our real uid whose executable is a "Vexarin Coach" inside `installRoot`.
QList<qint64> matchingPids(const QString& installRoot);
// The executable of `pid` (resolved /proc/<pid>/exe), empty when unreadable.
QString executableOf(qint64 pid);
bool isInside(const QString& path, const QString& root);
// SIGTERM to every match we may signal, up to 3 s to go, then SIGKILL and up to 1 s more.
QCoro::Task<CoachSweepOutcome> sweep(QString installRoot);
}

// Alive and not a zombie.
bool isPidAlive(qint64 pid);
